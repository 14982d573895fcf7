/*
 * Holds the server-wide settings in memory and mirrors them to a JSON file. Load fills them once
 * the file has been read, and Get hands out a copy. The setters check their value and pass a small
 * change function to Save, which writes the file before the change shows up in Get. Load is
 * lenient with single values and falls back to defaults, while the setters refuse bad ones.
 */
#include "devserver/store/serversettings.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "devserver/store/asciitext.h"
#include "devserver/store/jsonfile.h"

namespace kvn::dev {

namespace {

// Works on unsigned bytes: as signed char the bytes of a UTF-8 umlaut would be negative and count
// as below 0x20.
bool HasControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Code points of UTF-8 text: every byte that does not continue a sequence.
size_t CodePoints(const std::string& text) {
    size_t n = 0;
    // Example: "ü" is the bytes C3 BC; C3 & C0 is C0 and counts, BC & C0 is 80 and does not, so
    // the result is 1.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::string TextMember(const nlohmann::json& doc, const char* key) {
    auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? TrimBlanks(it->get<std::string>()) : std::string();
}

}  // namespace

bool TServerSettingsStore::Load(std::string& error) {
    nlohmann::json doc;
    switch (ReadJsonFile(path_, doc)) {
        case TJsonRead::Missing:
            return true;
        case TJsonRead::Broken:
            error = path_ + " is not readable JSON";
            return false;
        case TJsonRead::Ok:
            break;
    }
    if (!doc.is_object()) {
        error = path_ + " is not a JSON object";
        return false;
    }
    // Starts from the defaults, so a member that is missing or of the wrong type keeps its
    // default. For custlogDays, 4000 becomes 3650, -5 becomes 0, and the text "30" leaves 90.
    TServerSettings loaded;
    loaded.techUrl = TextMember(doc, "techUrl");
    loaded.serverNameOwn = TextMember(doc, "serverNameOwn");
    if (TextMember(doc, "serverLang") == "en") loaded.serverLang = "en";
    auto days = doc.find("custlogDays");
    if (days != doc.end() && days->is_number_integer())
        loaded.custlogDays = static_cast<int>(
            std::clamp<int64_t>(days->get<int64_t>(), 0, TServerSettingsStore::kMaxCustlogDays));
    if (HasControlCharacter(loaded.techUrl)) loaded.techUrl.clear();
    if (CodePoints(loaded.serverNameOwn) > kMaxNameChars) loaded.serverNameOwn.clear();
    std::lock_guard<std::mutex> guard(lock_);
    settings_ = loaded;
    return true;
}

TServerSettings TServerSettingsStore::Get() const {
    std::lock_guard<std::mutex> guard(lock_);
    return settings_;
}

template <typename TChange>
bool TServerSettingsStore::Save(TChange change, std::string& error) {
    // Held from the copy to the final assignment; otherwise two setters running at once could
    // start from the same copy and the later one would undo the other's field.
    std::lock_guard<std::mutex> writer(writeLock_);
    TServerSettings next = Get();
    change(next);
    nlohmann::json doc = {{"techUrl", next.techUrl},
                          {"serverNameOwn", next.serverNameOwn},
                          {"serverLang", next.serverLang},
                          {"custlogDays", next.custlogDays}};
    if (!WriteJsonFile(path_, doc)) {
        error = "Die Servereinstellungen ließen sich nicht speichern.";
        return false;
    }
    // Taken after the file is written, so Get waits for an assignment at most. Get has released
    // this mutex by now, which matters because it is not recursive.
    std::lock_guard<std::mutex> guard(lock_);
    settings_ = next;
    return true;
}

bool TServerSettingsStore::SetTechUrl(const std::string& url, std::string& error) {
    std::string trimmed = TrimBlanks(url);
    if (HasControlCharacter(trimmed)) {
        error = "Die Serveradresse enthält Steuerzeichen.";
        return false;
    }
    return Save([&](TServerSettings& s) { s.techUrl = trimmed; }, error);
}

bool TServerSettingsStore::SetServerLang(const std::string& lang, std::string& error) {
    if (lang != "de" && lang != "en") {
        error = "Unbekannte Sprache - erlaubt sind de und en.";
        return false;
    }
    return Save([&](TServerSettings& s) { s.serverLang = lang; }, error);
}

bool TServerSettingsStore::SetServerNameOwn(const std::string& name, std::string& error) {
    std::string trimmed = TrimBlanks(name);
    if (CodePoints(trimmed) > kMaxNameChars) {
        error = "Der Anzeigename ist zu lang (höchstens " + std::to_string(kMaxNameChars) + " Zeichen).";
        return false;
    }
    return Save([&](TServerSettings& s) { s.serverNameOwn = trimmed; }, error);
}

bool TServerSettingsStore::SetCustlogDays(int days, std::string& error) {
    if (days < 0 || days > kMaxCustlogDays) {
        error = "Die Aufbewahrung muss eine ganze Zahl von 0 bis " + std::to_string(kMaxCustlogDays) +
                " Tagen sein.";
        return false;
    }
    return Save([&](TServerSettings& s) { s.custlogDays = days; }, error);
}

}  // namespace kvn::dev
