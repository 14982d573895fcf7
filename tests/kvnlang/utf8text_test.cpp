#include "kvnlang/utf8text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

// Whether a JSON message could carry the bytes: the check exists to refuse exactly what the
// library's text output refuses.
bool JsonTakes(const std::string& bytes) {
    try {
        (void)nlohmann::json(bytes).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

TEST(Utf8TextTest, AcceptsExactlyWellFormedText) {
    struct Case {
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"", true},
        {"-----BEGIN CERTIFICATE-----\r\nMIIB\r\n", true},
        {"Prüfcode für Größe", true},
        {"\xE2\x82\xAC \xF0\x9F\x94\x91", true},              // € and a four-byte emoji
        {"\xF4\x8F\xBF\xBF", true},                           // U+10FFFF, the last code point
        {std::string("a\0b", 3), true},                       // NUL is a character
        {"\x80", false},                                      // stray continuation byte
        {"\xC3", false},                                      // cut off at the end
        {"\xC3(", false},                                     // second byte no continuation
        {"\xC0\xAF", false},                                  // overlong '/'
        {"\xE0\x80\xAF", false},                              // overlong, three bytes
        {"\xED\xA0\x80", false},                              // a surrogate
        {"\xF4\x90\x80\x80", false},                          // above U+10FFFF
        {"\xF5\x80\x80\x80", false},                          // no such lead byte
        {"\xFF\xFE", false},                                  // a UTF-16 byte-order mark
        {"\x30\x82\x01\x0A\x02\x82\x01\x01\x00\xC3", false},  // the head of a DER file
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvn::IsUtf8(c.bytes), c.utf8) << testing::PrintToString(c.bytes);
        EXPECT_EQ(JsonTakes(c.bytes), c.utf8) << testing::PrintToString(c.bytes);
    }
}

}  // namespace
