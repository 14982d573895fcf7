#pragma once

#include <string>
#include <vector>

namespace kvn {

// One file of a ZIP: where its bytes come from, its name inside, and whether unpacking makes it
// an executable program.
struct TZipEntry {
    std::string source;
    std::string name;
    bool executable = false;
};

// Writes the entries, deflated, into a new ZIP at zipPath (replacing a file there). Entries carry
// Unix permissions (0755 for executables, else 0644) and the source's modification time. False
// with the error text, which names the file and gives the system's reason; a ZIP begun is
// removed again.
bool WriteZip(const std::string& zipPath, const std::vector<TZipEntry>& entries, std::string& error);

// The shared libraries beside the executable: the files named *.so or *.so.* in its folder (not
// in sub-folders, no folders), in the order the folder listing gives them.
std::vector<std::string> LibrariesBeside(const std::string& exePath);

// The client package: the executable as KVN-Client/kvnclient, the libraries beside it (none for a
// client installed by the package manager), and the settings text, written to a temporary file
// (system temporary folder, name beginning "kvn") that is removed again in every case, as
// KVN-Client/kvnclient.ini. libraryCount tells how many libraries went in.
bool WriteClientPackage(const std::string& zipPath, const std::string& exePath, const std::string& iniText,
                        int& libraryCount, std::string& error);

}  // namespace kvn
