/*
 * Lists the files of a folder with their hashes and versions and makes an update offer from them.
 * ListOfferedFiles takes the previous list as known and calls HashOfferedFile only for new or
 * changed files, as hashing reads the whole file. OfferOfFiles then picks the file whose version
 * stands for the whole offer.
 */
#include "kvnupdate/clientfolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "kvncryptb/sha256stream.h"

namespace kvn {

namespace {

constexpr char kMarker[] = "KVN-CLIENT-VERSION:";
// Without the terminating zero that sizeof counts.
constexpr size_t kMarkerSize = sizeof kMarker - 1;
constexpr size_t kMostVersionChars = 32;

// The version after the first marker in text whose version is all digits and dots up to a ";".
bool FindMarkedVersion(std::string_view text, std::string& version) {
    // A marker without a valid version, such as one followed by a zero byte, does not end the
    // search.
    for (size_t at = text.find(kMarker); at != std::string_view::npos; at = text.find(kMarker, at + 1)) {
        const size_t start = at + kMarkerSize;
        size_t end = start;
        while (end < text.size() && end - start <= kMostVersionChars &&
               ((text[end] >= '0' && text[end] <= '9') || text[end] == '.'))
            ++end;
        // "KVN-CLIENT-VERSION:1.4.2;" gives 1.4.2. Without the ";" the version may be cut off at
        // the end of the text, so it does not count yet.
        if (end > start && end < text.size() && text[end] == ';') {
            version = std::string(text.substr(start, end - start));
            return true;
        }
    }
    return false;
}

int64_t ModificationTime(const std::filesystem::directory_entry& entry) {
    std::error_code ec;
    return static_cast<int64_t>(entry.last_write_time(ec).time_since_epoch().count());
}

}  // namespace

// Returns false when the file cannot be opened or a read fails; sha is set only on success. An
// empty version is no failure: the file just has no marker.
bool HashOfferedFile(const std::string& path, std::string& sha, std::string& version) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    TSha256Stream digest;
    version.clear();
    // The marker may straddle two pieces: the tail of the last piece is searched again.
    const size_t overlap = kMarkerSize + kMostVersionChars + 1;
    std::string window, piece(256 * 1024, '\0');
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        // The last piece is usually shorter and puts the stream in a failed state, but its bytes
        // still count; the loop ends afterwards.
        const size_t got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        const std::string_view bytes(piece.data(), got);
        digest.Add(bytes);
        if (version.empty()) {
            window.append(bytes);
            FindMarkedVersion(window, version);
            // Keeps 19 + 32 + 1 = 52 bytes for marker, version and ";", so the window does not
            // grow with the file.
            if (window.size() > overlap) window.erase(0, window.size() - overlap);
        }
    }
    // Reaching the end of the file does not set bad(); a read error does.
    if (in.bad()) return false;
    sha = digest.FinishHex();
    return true;
}

std::vector<TOfferedFile> ListOfferedFiles(const std::string& dir, const std::vector<TOfferedFile>& known) {
    namespace fs = std::filesystem;
    std::vector<TOfferedFile> found;
    std::error_code ec;
    // The error code replaces exceptions: a folder that cannot be read gives an empty list, and a
    // later error ends the walk with the files found so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        // Separate from ec, so that trouble with one file skips that file and not the rest.
        std::error_code fileEc;
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file(fileEc) || !IsSafeFileName(name)) continue;
        TOfferedFile file;
        file.file.name = name;
        file.file.size = static_cast<int64_t>(entry.file_size(fileEc));
        file.path = entry.path().string();
        file.mtime = ModificationTime(entry);
        if (fileEc) continue;
        auto same = std::find_if(known.begin(), known.end(), [&](const TOfferedFile& k) {
            return k.file.name == name && k.file.size == file.file.size && k.mtime == file.mtime;
        });
        if (same != known.end()) {
            // Takes over the hash and version found earlier without reading the file.
            found.push_back(*same);
            continue;
        }
        if (!HashOfferedFile(file.path, file.file.sha, file.version)) continue;
        found.push_back(std::move(file));
    }
    // The directory order is unspecified; sorting makes the list, and the choice in OfferOfFiles,
    // repeatable.
    std::sort(found.begin(), found.end(),
              [](const TOfferedFile& a, const TOfferedFile& b) { return a.file.name < b.file.name; });
    return found;
}

bool OfferOfFiles(const std::vector<TOfferedFile>& files, TUpdateOffer& offer) {
    const TOfferedFile* main = nullptr;
    // The first file with a version is taken unless a kvnclient with a version follows: of a 1.0,
    // kvnclient 2.0 and z 3.0, kvnclient wins.
    for (const TOfferedFile& f : files)
        if (!f.version.empty() && (!main || f.file.name == "kvnclient")) main = &f;
    if (!main) return false;
    offer = {main->version, main->file.name, {}};
    for (const TOfferedFile& f : files) offer.files.push_back(f.file);
    return true;
}

}  // namespace kvn
