#include "kvnnet/wsurl.h"

#include <algorithm>
#include <charconv>

namespace kvn {

namespace {

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) < 33; }

bool StartsWithNoCase(const std::string& text, const std::string& lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    return std::equal(lowerPrefix.begin(), lowerPrefix.end(), text.begin(), [](char p, char c) {
        return p == (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    });
}

// 0 when the text is not a decimal number from 1 to 65535.
uint16_t ReadPort(const std::string& text) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535) return 0;
    return static_cast<uint16_t>(value);
}

}  // namespace

bool ParseWsUrl(const std::string& url, std::string& host, uint16_t& port, bool& secure, std::string& path) {
    auto first = std::find_if_not(url.begin(), url.end(), IsBlankOrControl);
    auto last = std::find_if_not(url.rbegin(), url.rend(), IsBlankOrControl).base();
    std::string rest = first < last ? std::string(first, last) : std::string();
    if (std::any_of(rest.begin(), rest.end(), IsBlankOrControl)) return false;

    if (StartsWithNoCase(rest, "wss://")) {
        secure = true;
        port = 443;
        rest.erase(0, 6);
    } else if (StartsWithNoCase(rest, "ws://")) {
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
