// Every German literal the program hands to a translation function has an English rendering in the
// built-in table, exactly or inside a "%s" template.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvnlang/kvnlang.h"
#include "kvnlang/translator.h"

namespace {

namespace fs = std::filesystem;

struct TLiteral {
    std::string text, where;
};

bool IsIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

void SkipBlanks(const std::string& src, size_t& at) {
    while (at < src.size() && std::isspace(static_cast<unsigned char>(src[at]))) ++at;
}

// One or more adjacent string literals from at on, joined, with their escapes resolved; false when
// no literal starts there.
bool ReadLiterals(const std::string& src, size_t& at, std::string& text) {
    text.clear();
    bool any = false;
    for (SkipBlanks(src, at); at < src.size() && src[at] == '"'; SkipBlanks(src, at)) {
        any = true;
        for (++at; at < src.size() && src[at] != '"'; ++at) {
            if (src[at] != '\\' || at + 1 >= src.size()) {
                text += src[at];
                continue;
            }
            const char escaped = src[++at];
            text += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped;
        }
        ++at;  // the closing quote
    }
    return any;
}

// The literal arguments of T(, TQ(, MessageDlgT( and QuestionDlgT( calls: the first argument, and
// the second one too when it is a literal as well (caption and text of a message box).
std::vector<TLiteral> TranslatedLiterals(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string src = buffer.str();
    std::vector<TLiteral> found;
    for (const std::string name : {"T(", "TQ(", "MessageDlgT(", "QuestionDlgT("}) {
        for (size_t at = src.find(name); at != std::string::npos; at = src.find(name, at + 1)) {
            if (at > 0 && IsIdentifierChar(src[at - 1])) continue;
            size_t pos = at + name.size();
            std::string text;
            const auto where = [&] {
                return file.filename().string() + ":" +
                       std::to_string(std::count(src.begin(), src.begin() + static_cast<long>(at), '\n') + 1);
            };
            if (!ReadLiterals(src, pos, text)) continue;
            found.push_back({text, where()});
            SkipBlanks(src, pos);
            if (pos < src.size() && src[pos] == ',' && ReadLiterals(src, ++pos, text))
                found.push_back({text, where()});
        }
    }
    return found;
}

bool HasWord(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (std::isalpha(static_cast<unsigned char>(text[i])) &&
            std::isalpha(static_cast<unsigned char>(text[i + 1])))
            return true;
    return false;
}

// Literals that read the same in both languages: units and a status word of the proxy report.
const std::set<std::string> kNeutral = {"%.1f kB", "%.1f MB", "%.1f GB", "-60 min", "-30 min", " ok   "};

TEST(SourceTexts, EveryTranslatedLiteralHasAnEnglishPair) {
    // A translator whose every English text is a marker: a text the table covers comes back with it.
    kvn::TTranslator marked;
    std::vector<std::pair<std::string, std::string>> pairs = kvn::BuiltInPairs();
    for (auto& [german, english] : pairs) english = "\x01";
    marked.AddPairs(pairs);

    size_t checked = 0;
    std::string missing;
    for (const auto& entry : fs::recursive_directory_iterator(KVN_SOURCE_DIR)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        for (const TLiteral& literal : TranslatedLiterals(entry.path())) {
            if (!HasWord(literal.text) || kNeutral.count(literal.text) != 0) continue;
            ++checked;
            if (marked.Translate(literal.text).find('\x01') == std::string::npos)
                missing += "  " + literal.where + "  \"" + literal.text + "\"\n";
        }
    }
    EXPECT_GT(checked, 500u);  // the scan found the program's texts
    EXPECT_TRUE(missing.empty()) << "without an English pair:\n" << missing;
}

}  // namespace
