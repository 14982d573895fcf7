/*
 * Edits an INI file while keeping its comments, blank lines and spelling. Parse stores each line
 * as raw text plus the key found in it, grouped into sections whose first line is their header.
 * Reads and writes look a line up by section and key; changes stay in memory until Save writes
 * Text back in one step. Where a section or key occurs twice, the first one counts.
 */
#include "platform/inifile.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/atomicfile.h"

namespace kvn {

namespace {

bool SameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        // Folds ASCII letters only, so the result does not depend on the locale; other bytes must
        // match exactly.
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

std::string TrimBlanks(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

// The one initial section has no name and takes the lines before the first header. A file that
// cannot be opened leaves just this section, so reads give their defaults.
TIniFile::TIniFile(std::string path) : path_(std::move(path)), sections_(1) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    Parse(text.str());
}

void TIniFile::Parse(const std::string& text) {
    size_t pos = 0;
    bool first = true;
    // A line feed at the very end starts no further line, because pos has then reached the size.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string raw = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (!raw.empty() && raw.back() == '\r') {
            raw.pop_back();
            // The first line decides the line ending for the whole file when it is written back.
            if (first) eol_ = "\r\n";
        }
        std::string content = raw;
        // The byte order mark is dropped for parsing alone; raw keeps it, so it is written back.
        if (first && content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
        first = false;

        std::string trimmed = TrimBlanks(content);
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
            // The header is stored as a line without a key: it is written back as it was but does
            // not match a key lookup.
            sections_.push_back(Section{TrimBlanks(trimmed.substr(1, trimmed.size() - 2)), {Line{raw, {}}}});
            continue;
        }
        Line line{raw, {}};
        size_t eq = content.find('=');
        bool comment = !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#');
        // Comments and lines without "=" keep an empty key, which marks them as text to carry
        // along.
        if (eq != std::string::npos && !comment) line.key = TrimBlanks(content.substr(0, eq));
        sections_.back().lines.push_back(std::move(line));
    }
}

size_t TIniFile::SectionIndex(const std::string& name) const {
    // Starts at 1 to pass over the unnamed section, whose lines are thus kept but cannot be read
    // or changed by name.
    for (size_t i = 1; i < sections_.size(); ++i)
        if (SameName(sections_[i].name, name)) return i;
    return kNone;
}

// The reference points into sections_ and is valid only until another section is added.
TIniFile::Section& TIniFile::SectionFor(const std::string& name) {
    if (size_t i = SectionIndex(name); i != kNone) return sections_[i];
    // A new section is separated from the one before it by a blank line.
    std::vector<Line>& last = sections_.back().lines;
    // In an empty file there is nothing to separate, so the header becomes its first line.
    if (!last.empty() && !last.back().raw.empty()) last.push_back(Line{});
    sections_.push_back(Section{name, {Line{"[" + name + "]", {}}}});
    return sections_.back();
}

size_t TIniFile::LineIndex(const Section& section, const std::string& key) {
    for (size_t i = 0; i < section.lines.size(); ++i)
        if (!section.lines[i].key.empty() && SameName(section.lines[i].key, key)) return i;
    return kNone;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    size_t s = SectionIndex(section);
    size_t l = s == kNone ? kNone : LineIndex(sections_[s], key);
    if (l == kNone) return def;
    const std::string& raw = sections_[s].lines[l].raw;
    // The value starts right after the first "=" and is not trimmed: "Port = 80" gives " 80", and
    // "a=b=c" gives "b=c".
    return raw.substr(raw.find('=') + 1);
}

int64_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int64_t def) const {
    // Trimmed here because ReadString keeps blanks.
    std::string text = TrimBlanks(ReadString(section, key, {}));
    int64_t value = 0;
    const char* begin = text.data();
    if (!text.empty() && text[0] == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), value);
    // The number must fill the whole text, so "80x", an empty value and one beyond 64 bits all
    // give def.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return def;
    return value;
}

bool TIniFile::HasKey(const std::string& section, const std::string& key) const {
    size_t s = SectionIndex(section);
    return s != kNone && LineIndex(sections_[s], key) != kNone;
}

std::vector<std::string> TIniFile::ReadKeys(const std::string& section) const {
    std::vector<std::string> keys;
    if (size_t s = SectionIndex(section); s != kNone)
        for (const Line& line : sections_[s].lines)
            if (!line.key.empty()) keys.push_back(line.key);
    return keys;
}

bool TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    // These characters would change the structure when the file is parsed again: a line break
    // would begin a new line, and "=" in a key would cut the key short. The check comes before
    // SectionFor, so a refused call adds no section.
    if (HasLineBreak(section) || section.find(']') != std::string::npos || HasLineBreak(key) ||
        key.find('=') != std::string::npos || HasLineBreak(value))
        return false;
    Section& s = SectionFor(section);
    if (size_t l = LineIndex(s, key); l != kNone) {
        std::string& raw = s.lines[l].raw;  // keeps the key as the file spells it
        // Everything up to and including "=" stays: "Port = 80" set to "90" becomes "Port =90".
        raw = raw.substr(0, raw.find('=') + 1) + value;
        return true;
    }
    // New keys go after the section's last line that is not blank.
    auto pos = s.lines.end();
    while (pos != s.lines.begin() + 1 && std::prev(pos)->raw.empty()) --pos;
    // With the lines "[a]", "x=1" and a blank one, the new key lands before the blank, which keeps
    // separating the sections. The header at index 0 is never passed.
    s.lines.insert(pos, Line{key + "=" + value, key});
    return true;
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int64_t value) {
    return WriteString(section, key, std::to_string(value));
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    size_t s = SectionIndex(section);
    if (s == kNone) return;
    std::vector<Line>& lines = sections_[s].lines;
    if (size_t l = LineIndex(sections_[s], key); l != kNone)
        lines.erase(lines.begin() + static_cast<long>(l));
}

std::string TIniFile::Text() const {
    std::string out;
    for (const Section& s : sections_)
        for (const Line& line : s.lines) out += line.raw + eol_;
    // Each line gets an ending, so a file whose last line had none gains one.
    return out;
}

bool TIniFile::Save() const {
    return WriteFileAtomic(path_, Text());
}

}  // namespace kvn
