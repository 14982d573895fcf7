// The on-demand reader of state messages on its own: what it hands on, and which texts it leaves to
// simdjson's DOM (whose answers the state reader's tests and its fuzz target hold it to).
#include "techclient/ondemandstate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The events as lines of text.
class TRecordedEvents final : public kvn::TStateEvents {
  public:
    std::vector<std::string> lines;
    std::vector<std::string> known;  // record texts to leave out

    bool IsList(std::string_view name) const override { return name == "rows" || name == "users"; }
    bool KnownRecord(std::string_view json) override {
        const std::string text(json.substr(0, json.find_last_not_of(' ') + 1));
        if (std::find(known.begin(), known.end(), text) == known.end()) return false;
        lines.push_back("known " + text);
        return true;
    }
    void BeginList(std::string_view name) override { lines.push_back("list " + std::string(name)); }
    void BeginRecord() override { lines.push_back("record"); }
    void RecordMembers(const kvn::TNamedScalar* members, size_t count) override {
        std::string line = "members";
        for (size_t i = 0; i < count; ++i) {
            const kvn::TJsonScalar& v = members[i].value;
            line += " " + std::string(members[i].name) + "=";
            switch (v.kind) {
                case kvn::TJsonScalar::TKind::Text:
                    line += "'" + std::string(v.text) + "'";
                    break;
                case kvn::TJsonScalar::TKind::Integer:
                    line += std::to_string(v.integer);
                    break;
                case kvn::TJsonScalar::TKind::Flag:
                    line += v.flag ? "true" : "false";
                    break;
                case kvn::TJsonScalar::TKind::Other:
                    line += "-";
                    break;
            }
        }
        lines.push_back(line);
    }
    void EndRecord() override { lines.push_back("end"); }
    bool OtherMember(std::string_view name, std::string_view json) override {
        // Scalars come with any blanks after them.
        lines.push_back("other " + std::string(name) + " " +
                        std::string(json.substr(0, json.find_last_not_of(' ') + 1)));
        return true;
    }
};

bool Read(const std::string& text, TRecordedEvents& events) {
    std::string padded = text;
    padded.reserve(text.size() + 64);
    kvn::TOnDemandParser parser;
    return kvn::ReadStateOnDemand(parser, padded, events);
}

class OnDemandState : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "built for processors with AVX2";
    }
};

TEST_F(OnDemandState, HandsOnListsRecordsAndTheOtherMembersInTheirOrder) {
    std::string many = R"({"mt":"state","users":[{)";
    for (int i = 0; i < 40; ++i) many += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    many += R"("name":"e"}]})";
    TRecordedEvents events;
    ASSERT_TRUE(Read(R"({"mt":"state", "rows":[{"tid":7,"customer":"M\u00fcller","has":true,"pbx":null},{}],)"
                     R"("stats":{"cpu":1.5},"techs":3 ,"n\u0061me":"x"})",
                     events));
    const std::vector<std::string> expected = {
        R"(other mt "state")",
        "list rows",
        "record",
        "members tid=7 customer='Müller' has=true pbx=-",
        "end",
        "record",
        "end",
        R"(other stats {"cpu":1.5})",
        "other techs 3",
        R"(other name "x")",
    };
    EXPECT_EQ(events.lines, expected);

    // A record's members come in batches.
    TRecordedEvents batched;
    ASSERT_TRUE(Read(many, batched));
    ASSERT_EQ(batched.lines.size(), 6u);
    EXPECT_TRUE(batched.lines[3].ends_with(" m31=31")) << batched.lines[3];
    EXPECT_TRUE(batched.lines[4].starts_with("members m32=32 ")) << batched.lines[4];
    EXPECT_TRUE(batched.lines[4].ends_with(" name='e'")) << batched.lines[4];
}

// A known record is left out whole; the records after it are read, and what follows it is checked.
TEST_F(OnDemandState, LeavesOutKnownRecords) {
    TRecordedEvents events;
    events.known = {R"({"tid":1, "x":[{"y":2}]})", "{}"};
    ASSERT_TRUE(Read(R"({"rows":[{"tid":1, "x":[{"y":2}]} ,{"tid":2},{}],"users":[{}]})", events));
    const std::vector<std::string> expected = {
        "list rows",  R"(known {"tid":1, "x":[{"y":2}]})",
        "record",     "members tid=2",
        "end",        "known {}",
        "list users", "known {}",
    };
    EXPECT_EQ(events.lines, expected);

    for (const char* text : {R"({"rows":[{} {}]})", R"({"rows":[{}}]})", R"({"rows":[{},]})"}) {
        TRecordedEvents odd;
        odd.known = {"{}"};
        EXPECT_FALSE(Read(text, odd)) << text;
    }
}

// Anything the DOM might read otherwise, or refuse, is left to it.
TEST_F(OnDemandState, LeavesToTheDomWhatItMightReadOtherwise) {
    const char* const cases[] = {
        R"({"rows":[{"bin":1.5}]})",                    // numbers the records take as missing
        R"({"rows":[{"bin":1e2}]})",                    //
        R"({"rows":[{"tid":-0}]})",                     //
        R"({"rows":[{"bout":18446744073709551615}]})",  //
        R"({"rows":[{"bout":18446744073709551616}]})",  // beyond 64 bits: the DOM refuses it
        R"({"rows":[{"x":[1]}]})",                      // lists and objects in a record
        R"({"rows":[{"x":{}}]})",                       //
        R"({"rows":[1]})",                              // an element that is no object
        R"({"rows":{"tid":1}})",                        // a list that is no array
        R"({"mt":"state"} {})",                         // text after the message
        R"({"mt":"state","x":"a":1})",                  // what follows a value is checked
        R"({"rows":[{"tid":1,}]})",                     // records are checked
        R"({"rows":[{"n\x":1}]})",                      // escapes are checked
        R"(["state"])",                                 //
    };
    for (const char* text : cases) {
        TRecordedEvents events;
        EXPECT_FALSE(Read(text, events)) << text;
    }
    // A text without room after it.
    const std::string unpadded(R"({"mt":"state","rows":[]})");
    kvn::TOnDemandParser parser;
    TRecordedEvents events;
    EXPECT_FALSE(kvn::ReadStateOnDemand(parser, std::string(unpadded.data(), unpadded.size()), events));
}

}  // namespace
