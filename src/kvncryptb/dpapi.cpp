/*
 * Turns a text into a prefixed hex string through the platform's per-user protection calls and
 * reverses it; failures in either direction come back as an empty string.
 */
#include "kvncryptb/dpapi.h"

#include <string_view>

#include "kvncryptb/hex.h"
#include "platform/secretstore.h"

namespace kvn {

namespace {

constexpr std::string_view kPrefix = "dpapi:";

}  // namespace

std::string DpapiProtect(const std::string& text) {
    std::string blob;
    if (text.empty() || !ProtectForUser(text, blob)) return {};
    return std::string(kPrefix) + HexEncode(blob);
}

std::string DpapiUnprotect(const std::string& protectedText) {
    if (protectedText.compare(0, kPrefix.size(), kPrefix) != 0) return {};
    const std::string blob = HexDecode(std::string_view(protectedText).substr(kPrefix.size()));
    std::string text;
    // A bare prefix decodes to nothing and is turned away before the platform is asked.
    if (blob.empty() || !UnprotectForUser(blob, text)) return {};
    return text;
}

}  // namespace kvn
