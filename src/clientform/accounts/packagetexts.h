#pragma once

#include <string>

namespace kvn {

// The texts of a client package for a technician: its settings file and what the administrator
// is told. Fixed pieces are translated here.

// The address the package points to: the one the server pushes to its clients, else the login's.
std::string PackageAddress(const std::string& techUrl, const std::string& loginUrl);

// The proposed file name: "KVN-Client_" + the account name as it is + ".zip".
std::string PackageFileName(const std::string& user);

// The package's kvnclient.ini: UTF-8 without byte-order mark, CR LF after every line, the server
// key under [Known] only when there is one. False with the German error text when the address
// or the name holds a control character: it would end its line and add settings of its own.
bool PackageIniText(const std::string& address, const std::string& user, const std::string& serverKey,
                    std::string& text, std::string& error);

// The [Update] section that follows: the packing technician's publisher key, so the package's client
// trusts the same signed updates; empty when that is no key.
std::string PackageUpdateSection(const std::string& publisherKey);

// The information box after saving, with the number of libraries the package took along.
std::string PackageSavedText(const std::string& zipPath, int libraryCount, const std::string& user,
                             const std::string& address);

}  // namespace kvn
