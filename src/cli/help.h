#pragma once

#include <string>

namespace kvn::cli {

// The overview: the verbs, the options every login takes and the exit codes.
std::string GeneralHelp();

// The help of one verb; empty for a name that is no verb.
std::string VerbHelp(const std::string& verb);

// "kvn 2.4.4".
std::string VersionText();

}  // namespace kvn::cli
