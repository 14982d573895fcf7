#pragma once

#include <string>

namespace kvntest {

// A settings file's text without its [Ports] section and the blank line the writer puts before a
// new section: what must stay byte for byte while the port memory changes.
inline std::string WithoutPortsSection(const std::string& text) {
    const size_t section = text.find("[Ports]");
    if (section == std::string::npos) return text;
    const size_t start = section >= 2 && text.compare(section - 2, 2, "\n\n") == 0 ? section - 1 : section;
    const size_t end = text.find("\n[", section);
    return text.substr(0, start) + (end == std::string::npos ? "" : text.substr(end + 1));
}

}  // namespace kvntest
