#pragma once

#include <string>

#include "techclient/browsercommand.h"
#include "techclient/records.h"

namespace kvn {

// Opening a customer's target: in the browser found by FindBrowser (techclient/browsercommand.h),
// or the plain local link with the default URL handler.

// Starts the browser found by FindBrowser for the target, through the customer's local proxy port.
// Without a browser (exe empty) it tells the user where to set one; false when nothing started.
bool OpenInBrowser(const TTargetInfo& target, const std::string& exe);

// Opens the target's local link with the default handler for URLs.
bool OpenLocalLink(const TTargetInfo& target);

}  // namespace kvn
