/*
 * Writes one content-free ZIP file per branch into a new folder, each padded to the same size by a
 * long archive comment.
 */
#include "devserver/demo/demoapps.h"

#include <filesystem>
#include <fstream>

namespace kvn::dev {

namespace {

// An empty ZIP archive whose comment says what it stands for: any ZIP tool opens it.
std::string DemoZip(const std::string& comment) {
    std::string zip = std::string("PK\x05\x06", 4) + std::string(16, '\0');
    // The comment length is a 16-bit field, low byte first: 60000 is 0xEA60, stored as 0x60, 0xEA.
    // A comment above 65535 bytes would not fit.
    zip += static_cast<char>(comment.size() & 0xff);
    zip += static_cast<char>((comment.size() >> 8) & 0xff);
    return zip + comment;
}

}  // namespace

bool WriteDemoAppPackages(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // An existing folder is refused, so packages already in it are not overwritten.
    if (fs::exists(dir, ec) || !fs::create_directories(dir, ec)) return false;
    for (const char* branch : {"13r2", "13r3"}) {
        const std::string name = std::string("kvn-app_") + branch + "_1.12.4.zip";
        std::ofstream out(dir + "/" + name, std::ios::binary);
        std::string comment =
            "KVN-App 1.12.4 fuer " + std::string(branch) +
            " - Demo-Paket von kvn-devserver, ohne Inhalt. Ein echtes Paket enthaelt je einen "
            "Ordner fuer arm, arm64 und x86_64 und eine LIESMICH.txt.\n";
        while (comment.size() < 60000) comment += comment.substr(0, 200);
        out << DemoZip(comment.substr(0, 60000));
        if (!out) return false;
    }
    return true;
}

}  // namespace kvn::dev
