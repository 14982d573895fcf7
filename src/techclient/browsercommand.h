#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "techclient/records.h"

namespace kvn {

// Opening a customer's target in Edge, Chrome or Chromium with a profile of its own per customer
// and the customer's local proxy port: the browser search and the command line.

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
std::vector<std::string> BrowserArguments(const std::string& profileFolder, uint16_t proxyPort,
                                          const std::string& url);

// Makes the customer's profile folder and starts the browser exe for the target through the
// customer's local proxy port. False with the system's error text when it did not start.
bool StartBrowser(const TTargetInfo& target, const std::string& exe, std::string& error);

}  // namespace kvn
