/*
 * Takes a server address apart from the outside in: scheme, then path, then port, and what is left
 * is the host. The results are written along the way, so after a false return some of them may
 * already have changed.
 */
#include "kvnnet/wsurl.h"

#include <algorithm>
#include <charconv>

#include "kvnlang/asciitext.h"

namespace kvn {

namespace {

// 0 when the text is not a decimal number from 1 to 65535.
uint16_t ReadPort(const std::string& text) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that is no digit, so the end check is what rejects
    // "80x". A literal 0 comes back as 0 too and is refused by the caller.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535) return 0;
    return static_cast<uint16_t>(value);
}

}  // namespace

bool ParseWsUrl(const std::string& url, std::string& host, uint16_t& port, bool& secure, std::string& path) {
    std::string rest = TrimBlanksAndControls(url);
    if (std::any_of(rest.begin(), rest.end(), IsBlankOrControl)) return false;

    if (EqualsNoCase(std::string_view(rest).substr(0, 6), "wss://")) {
        secure = true;
        port = 443;
        rest.erase(0, 6);
    } else if (EqualsNoCase(std::string_view(rest).substr(0, 5), "ws://")) {
        secure = false;
        port = 80;
        rest.erase(0, 5);
    } else {
        return false;
    }

    size_t slash = rest.find('/');
    path = slash == std::string::npos ? "/" : rest.substr(slash);
    rest = rest.substr(0, slash);

    size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        port = ReadPort(rest.substr(colon + 1));
        if (port == 0) return false;
        rest.erase(colon);
    }
    host = rest;
    return !host.empty();
}

}  // namespace kvn
