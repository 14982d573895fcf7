#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvn {

// A small INI file reader/writer that keeps the file as the user wrote it: lines the program
// does not change (unknown sections and keys, comments, blank lines, key spelling) are written
// back byte for byte. Section and key names compare case-insensitively (ASCII); the value is
// the text after the first "=", unchanged. Of duplicate keys the first one counts.
class TIniFile {
  public:
    // Loads the file; a missing or unreadable file gives an empty document.
    explicit TIniFile(std::string path);

    const std::string& Path() const { return path_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // The value as a decimal integer (surrounding blanks allowed); def when missing or not a number.
    int64_t ReadInteger(const std::string& section, const std::string& key, int64_t def) const;
    bool HasKey(const std::string& section, const std::string& key) const;
    // The key names of a section, in file order.
    std::vector<std::string> ReadKeys(const std::string& section) const;

    // Sets a value in memory; Save writes it out. Refused (false, nothing changed) when the value,
    // the key or the section holds a line break, the key an "=" or the section a "]": such a
    // text would end its line and start keys or sections of its own.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, int64_t value);
    void DeleteKey(const std::string& section, const std::string& key);

    // Writes the document through WriteFileAtomic. False when that fails; the file on disk is
    // then unchanged.
    bool Save() const;

    // The document as it would be saved.
    std::string Text() const;

  private:
    struct Line {
        std::string raw;  // the line as read or written, without its line ending
        std::string key;  // trimmed key name; empty for comments, blank and section lines
    };
    struct Section {
        std::string name;  // empty for the lines before the first section header
        std::vector<Line> lines;
    };

    void Parse(const std::string& text);
    static constexpr size_t kNone = static_cast<size_t>(-1);
    size_t SectionIndex(const std::string& name) const;  // kNone when missing
    Section& SectionFor(const std::string& name);        // creates the section when missing
    static size_t LineIndex(const Section& section, const std::string& key);  // kNone when missing

    std::string path_;
    std::string eol_ = "\n";
    std::vector<Section> sections_;
};

}  // namespace kvn
