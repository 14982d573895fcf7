/*
 * Moves a data folder still named after a program title to the path from UserDataFolder and
 * returns translated log lines about it. A target that already exists ends the call, so nothing in
 * use is replaced and a repeated call after a move does nothing. If the rename fails, the titled
 * folder stays where it was.
 */
#include "clientform/shared/datafolder.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "clientform/customers/customertexts.h"
#include "kvnlang/kvnlang.h"
#include "platform/paths.h"

namespace kvn {

namespace {

// The folder names earlier versions used: the program title in German and in English.
constexpr char kGermanTitle[] = "KVN-Client für innovaphone-Anlagen";
constexpr char kEnglishTitle[] = "KVN client for innovaphone systems";

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

bool Exists(const std::string& path) {
    std::error_code ec;
    // Looks at the entry itself without following links, so even a dangling link at the target
    // stops the move.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

std::vector<std::string> AdoptTitledDataFolder() {
    const std::string target = UserDataFolder();
    if (Exists(target)) return {};
    std::array<const char*, 2> titles{kGermanTitle, kEnglishTitle};
    // Puts the current language's title first: titled.front() is the folder moved, and with two
    // hits titled.back() is the one left behind.
    if (IsEnglish()) std::swap(titles[0], titles[1]);
    std::vector<std::string> titled;
    for (const char* title : titles)
        if (const std::string path = AppDataDir(title); IsFolder(path)) titled.push_back(path);
    if (titled.empty()) return {};

    std::error_code ec;
    std::filesystem::rename(titled.front(), target, ec);
    if (ec)
        return {FillText(T("Der Datenordner %s ließ sich nicht nach %s verschieben: %s"),
                         {titled.front(), target, ec.message()})};
    std::vector<std::string> lines{
        FillText(T("Datenordner %s verschoben nach %s."), {titled.front(), target})};
    if (titled.size() > 1)
        lines.push_back(FillText(T("Der ältere Datenordner %s bleibt unverändert liegen."), {titled.back()}));
    return lines;
}

}  // namespace kvn
