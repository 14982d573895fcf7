#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kvnlang/translator.h"

namespace kvn {

// "en" when the first two characters of the trimmed text are "en" in any case, else "de".
std::string NormalizeLanguage(const std::string& text);

// The process's language and its translator. Set the language and load the table at start-up,
// before other threads translate.
void SetLanguage(const std::string& text);
std::string Language();
bool IsEnglish();

// Translation into the current language: German texts pass through unchanged.
std::string T(const std::string& german);
std::string TranslateTo(const std::string& language, const std::string& german);

void AddPairs(const std::vector<std::pair<std::string, std::string>>& pairs);
// Adds the built-in table when the current language is English.
void LoadTable();

// The built-in German/English pairs, in table order.
std::vector<std::pair<std::string, std::string>> BuiltInPairs();

// The process's translator, for the few places that need its counters.
TTranslator& GlobalTranslator();

}  // namespace kvn
