#pragma once

#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "techclient/records.h"

namespace kvn {

// Opening a customer's target: in Edge, Chrome or Chromium with a profile of its own per customer
// and the customer's local proxy port, or the plain local link with the default URL handler.

// Where Edge, then Chrome, then Chromium are looked for: each browser's usual places below root
// ("" for the real file system), then its program names in the folders of pathList (as $PATH).
std::vector<std::string> BrowserCandidates(const std::string& root, const std::string& pathList);

// browserPath when it names an existing file, else the first candidate that is an executable
// file; empty when there is none.
std::string FindBrowserIn(const std::string& browserPath, const std::vector<std::string>& candidates);

// The same on this PC.
std::string FindBrowser(const std::string& browserPath);

// The customer name as a folder name: every byte outside A–Z, a–z, 0–9, "-" and "_" becomes "_";
// "kunde" when the name is empty.
std::string ProfileName(const std::string& customer);

// The customer's browser profile below the client's per-user data folder.
std::string BrowserProfileFolder(const std::string& customer);

// The browser's command line after the program, in this order.
QStringList BrowserArguments(const std::string& profileFolder, uint16_t proxyPort, const std::string& url);

// Starts the browser found by FindBrowser for the target, through the customer's local proxy port.
// Without a browser (exe empty) it tells the user where to set one; false when nothing started.
bool OpenInBrowser(const TTargetInfo& target, const std::string& exe);

// Opens the target's local link with the default handler for URLs.
bool OpenLocalLink(const TTargetInfo& target);

}  // namespace kvn
