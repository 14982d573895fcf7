/*
 * Holds the process's language flag and its one translator, and routes translations through both.
 * T passes the current language to TranslateTo, which consults the translator only for English.
 * LoadTable reads the flag, so SetLanguage has to run first or no built-in pairs are added.
 */
#include "kvnlang/kvnlang.h"

#include <atomic>

namespace kvn {

namespace {

std::atomic<bool> g_english{false};

}  // namespace

TTranslator& GlobalTranslator() {
    static TTranslator translator;
    return translator;
}

std::string NormalizeLanguage(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text.size() - first < 2) return "de";
    // Setting bit 0x20 lowers an ASCII letter, 'E' (0x45) to 'e' (0x65), so " EN-us" gives "en".
    char a = static_cast<char>(text[first] | 0x20);
    char b = static_cast<char>(text[first + 1] | 0x20);
    return a == 'e' && b == 'n' ? "en" : "de";
}

void SetLanguage(const std::string& text) {
    g_english = NormalizeLanguage(text) == "en";
}

std::string Language() {
    return g_english ? "en" : "de";
}

bool IsEnglish() {
    return g_english;
}

std::string TranslateTo(const std::string& language, const std::string& german) {
    if (NormalizeLanguage(language) != "en" || german.empty()) return german;
    return GlobalTranslator().Translate(german);
}

std::string T(const std::string& german) {
    return TranslateTo(Language(), german);
}

void AddPairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    GlobalTranslator().AddPairs(pairs);
}

void LoadTable() {
    if (IsEnglish()) AddPairs(BuiltInPairs());
}

}  // namespace kvn
