#pragma once

#include <string>

#include "kvnupdate/policy.h"

namespace kvn {

// The texts about passwords and the second factor that the account views show.

// The policy's rule text, with the sharp s where the server and the policy text write "ss"
// ("Großbuchstabe"): every translation of "Gross" becomes the translation of "Groß".
std::string PolicyRuleText(const TPolicy& policy);
// The same replacement on any text, for the server's refusals.
std::string WithSharpS(const std::string& text);

// Why the login asks for a new password, from the server's ASCII text: the first "aelter" becomes
// "älter", every "Gross" "Groß"; then translated.
std::string NewPasswordReason(const std::string& why);

// A second-factor secret in groups of four characters, one blank apart.
std::string GroupedSecret(const std::string& secret);

}  // namespace kvn
