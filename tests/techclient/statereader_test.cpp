// The fast reader of state messages, on demand and through simdjson's DOM, against the record
// parsers over nlohmann::json: the same records from the same text, also where the text is odd or
// hostile, and the general path for whatever it refuses.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "techclient/recordfields.h"
#include "techclient/statereader.h"

namespace {

using nlohmann::json;

// The two ways the fast reader takes a text: as it stands, without room after it (simdjson's DOM
// reads it), and with room after it, as the reader thread hands it over (read on demand where the
// processor can).
std::string Unpadded(const std::string& text) {
    return std::string(text.data(), text.size());  // as large as the text
}

std::string Padded(const std::string& text) {
    std::string padded = text;
    padded.reserve(text.size() + kvn::kStateTextPadding);
    return padded;
}

// Every reader, the fast one both ways and the one over a parsed document, gives the expected
// lists; the members beside the lists reach the rest unchanged.
void ExpectLists(const std::string& text, const kvn::TStateLists& expected) {
    SCOPED_TRACE(text);
    kvn::TStateParser parser;
    kvn::TStateLists dom, onDemand;
    json domRest, onDemandRest;
    ASSERT_TRUE(kvn::ReadStateMessage(parser, Unpadded(text), dom, domRest));
    ASSERT_TRUE(kvn::ReadStateMessage(parser, Padded(text), onDemand, onDemandRest));
    json full = json::parse(text);
    const kvn::TStateLists general = kvn::ParseStateLists(full);
    const kvn::TStateLists* const readers[] = {&dom, &onDemand, &general};
    for (const kvn::TStateLists* lists : readers) {
        EXPECT_EQ(lists->targets, expected.targets);
        EXPECT_EQ(lists->customers, expected.customers);
        EXPECT_EQ(lists->pairs, expected.pairs);
        EXPECT_EQ(lists->users, expected.users);
    }
    for (const char* list : {"rows", "customers", "pairs", "users"}) full.erase(list);
    EXPECT_EQ(domRest, full);
    EXPECT_EQ(onDemandRest, full);
}

// A target row as read from a row with only these members: its address has the form host:port.
kvn::TTargetInfo Row(int32_t tid = 0, int64_t bin = 0) {
    kvn::TTargetInfo t;
    t.tid = tid;
    t.bin = bin;
    t.addr = ":0";
    return t;
}

kvn::TTechUser User(const std::string& name, const std::string& role = {}) {
    kvn::TTechUser u;
    u.name = name;
    u.role = role;
    return u;
}

// A user record with more members before its name than the reader remembers places for.
std::string ManyMembers() {
    std::string text = R"({"mt":"state","users":[{)";
    for (int i = 0; i < 100; ++i) text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    return text + R"("name":"e","role":"r"}]})";
}

kvn::TStateLists EveryMember() {
    kvn::TStateLists lists;
    kvn::TTargetInfo& t = lists.targets.emplace_back();
    t.tid = 3;
    t.customer = std::string("Müller ä\0x", 12);
    t.peer = "1.2.3.4";
    t.secure = true;
    t.mode = "perm";
    t.since = kvn::ParseLocalTime("2026-03-04 05:06:07");
    t.has = true;
    t.tname = "PBX";
    t.addr = "pbx:443";
    t.rhost = "pbx";
    t.rport = 443;
    t.pport = 9000;
    t.lport = 12;
    t.open = 1;
    t.total = 9;
    t.bin = 5000000000;
    t.bout = 12;
    t.pbx = "13r3";
    t.appver = "1.12.3";
    lists.customers.push_back({"c1",   "Müller", "+49",     "dialin", "p",          "u",  "123456",
                               "x",    "m",      "wss://a", "1.0",    R"({"a":1})", "n",  "2.0",
                               "13r3", "c",      "note",    true,     30,           true, true});
    kvn::TPairInfo& p = lists.pairs.emplace_back();
    p.tid = 4;
    p.customer = "Neu";
    p.code = "12-34";
    p.peer = "p";
    p.number = "n";
    p.replaces = true;
    lists.users.push_back({"anna", "admin", "c", "p", "l", 2, 1, true, false, true});
    return lists;
}

kvn::TStateLists Edges() {
    kvn::TStateLists lists;
    kvn::TTargetInfo& first = lists.targets.emplace_back(Row(2147483647, 9223372036854775807));
    first.lport = 65535;
    first.open = -2147483647 - 1;
    lists.targets.push_back(Row(0, -9223372036854775807 - 1));
    return lists;
}

TEST(StateReader, RecordsFromTheirMembers) {
    const std::string target =
        R"({"tid":3,"customer":"Müller \u00e4\u0000x","peer":"1.2.3.4","secure":true,"mode":"perm",)"
        R"("since":"2026-03-04 05:06:07","has":true,"tname":"PBX","rhost":"pbx","rport":443,"pport":9000,)"
        R"("lport":12,"open":1,"total":9,"bin":5000000000,"bout":12,"pbx":"13r3","appver":"1.12.3"})";
    const std::string customer =
        R"({"cid":"c1","name":"Müller","number":"+49","mode":"dialin","peer":"p","updated":"u","otp":"123456",)"
        R"("pbx":"x","move":"m","url":"wss://a","appver":"1.0","appinfo":"{\"a\":1}","updnote":"n",)"
        R"("applatest":"2.0","apptarget":"13r3","appcfg":"c","cfgnote":"note","cfgpending":true,"otpLeft":30,)"
        R"("callerCheck":true,"connected":true})";
    const std::string pair =
        R"({"tid":4,"customer":"Neu","code":"12-34","peer":"p","number":"n","replaces":true,"since":"gestern"})";
    const std::string user =
        R"({"name":"anna","role":"admin","created":"c","pwChanged":"p","lastActive":"l","cred":2,"cfgedit":1,)"
        R"("tfa":true,"locked":false,"online":true})";
    const struct {
        std::string text;
        kvn::TStateLists lists;
    } cases[] = {
        // every member of every record as it should be, with the small members beside them
        {R"({"mt":"state","rows":[)" + target + R"(],"customers":[)" + customer + R"(],"pairs":[)" + pair +
             R"(],"users":[)" + user + R"(],"techs":3,"stats":{"cpu":1.5,"hCpu":[1,2.5,"x"]},"log":["a"]})",
         EveryMember()},
        // members of the wrong type count as missing
        {R"({"mt":"state","rows":[{"tid":"3","customer":5,"secure":1,"has":"true","since":20260304,"rport":1.0,)"
         R"("lport":"12","pport":null,"bin":[1],"bout":{"a":1},"pbx":false,"appver":[]}],)"
         R"("customers":[{"name":null,"otpLeft":"30","connected":1,"cfgpending":null}],)"
         R"("pairs":[{"tid":4.5,"replaces":"yes"}],"users":[{"cred":true,"tfa":0}]})",
         {{Row()}, {{}}, {{}}, {{}}}},
        // integers at and beyond the edges of their records' types
        {R"({"mt":"state","rows":[{"tid":2147483647,"rport":2147483648,"open":-2147483648,"total":-2147483649,)"
         R"("bin":9223372036854775807,"bout":18446744073709551615,"lport":65535,"pport":65536},)"
         R"({"tid":-0,"lport":-1,"pport":0,"bin":-9223372036854775808,"bout":1e2,"open":-0.0}]})",
         Edges()},
        // a member given twice counts with its last value; so does a list
        {R"({"mt":"state","rows":[{"tid":1,"tid":2,"customer":"a","customer":7}],"rows":[{"tid":3,"tid":"x"}],)"
         R"("users":[],"users":[{"name":"b","name":"c"}]})",
         {{Row()}, {}, {}, {User("c")}}},
        // lists of another type, empty and missing lists, empty records
        {R"({"mt":"state","rows":{"tid":1},"customers":"Kunde","pairs":[],"users":[{}]})",
         {{}, {}, {}, {{}}}},
        {R"({"users":[{"name":"a"}],"mt":"state"})", {{}, {}, {}, {User("a")}}},
        // a message that names its type twice is the type it names last
        {R"({"mt":"x","mt":"state","rows":[{"tid":1}]})", {{Row(1)}, {}, {}, {}}},
        // records that bring their members in another order than the one before, unknown ones among them
        {R"({"mt":"state","users":[{"name":"a","x":1,"role":"r"},{"role":"s","name":"b"},)"
         R"({"y":[1],"name":"c","z":{},"name":"d"},{"name":"f","role":"t"}]})",
         {{}, {}, {}, {User("a", "r"), User("b", "s"), User("d"), User("f", "t")}}},
        {ManyMembers(), {{}, {}, {}, {User("e", "r")}}},
    };
    for (const auto& c : cases) ExpectLists(c.text, c.lists);
}

// The reader thread keeps room after the text in the same buffer: what the room still holds of a
// longer message before is no part of this one.
TEST(StateReader, ReadsInPlaceUpToTheTextsEnd) {
    const std::string shorter = R"({"mt":"state","users":[{"name":"a"}]})";
    std::string text = shorter + R"(,{"name":"b"}],"rows":[{"tid":9}]})";
    text.reserve(text.size() + kvn::kStateTextPadding);
    text.resize(shorter.size());
    kvn::TStateParser parser;
    kvn::TStateLists lists;
    json rest;
    ASSERT_TRUE(kvn::ReadStateMessage(parser, text, lists, rest));
    EXPECT_EQ(lists.users, kvn::TTechUserArray{User("a")});
    EXPECT_TRUE(lists.targets.empty());
}

TEST(StateReader, ElementsThatAreNoObjectsRefuseTheMessageAsTheGeneralPathDoes) {
    for (const std::string text :
         {R"({"mt":"state","rows":[{"tid":1},2]})", R"({"mt":"state","customers":["a"]})",
          R"({"mt":"state","pairs":[null]})", R"({"mt":"state","users":[[]]})"}) {
        SCOPED_TRACE(text);
        kvn::TStateParser parser;
        kvn::TStateLists lists;
        json rest;
        EXPECT_THROW(kvn::ReadStateMessage(parser, Unpadded(text), lists, rest), std::runtime_error);
        EXPECT_THROW(kvn::ReadStateMessage(parser, Padded(text), lists, rest), std::runtime_error);
        EXPECT_THROW(kvn::ParseStateLists(json::parse(text)), std::runtime_error);
    }
}

// These go the general path, which decides about them as before: other messages, and texts the
// fast parser refuses although nlohmann::json may take them.
TEST(StateReader, LeavesOtherMessagesAndRefusedTextsToTheGeneralPath) {
    const std::string cases[] = {
        R"({"mt":"result","ok":true,"text":"state"})",
        R"({"mt":"state","mt":"result","text":"x"})",
        R"({"mt":"st\u0061te","rows":[{"tid":1}]})",
        R"({"mt":["state"]})",
        R"(["state"])",
        R"({"mt":"state","rows":[{"bin":18446744073709551616}]})",
        std::string(R"({"mt":"state"})") + '\0',
        R"({"mt":"state","rows":[)",
        R"({"mt":"state","stats":[1,]})",
        R"({"mt":"state","stats":"a":1,"rows":[]})",
        R"({"mt":"state","rows":["\ud800"]})",
        R"({"mt":"state"} {})",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        kvn::TStateParser parser;
        kvn::TStateLists lists;
        json rest;
        EXPECT_FALSE(kvn::ReadStateMessage(parser, Unpadded(text), lists, rest));
        EXPECT_FALSE(kvn::ReadStateMessage(parser, Padded(text), lists, rest));
    }
}

// The client keeps the lists the reader returned and brings them up with UpdateList; the reader
// leaves out the records it returned before at the same place. Step by step, the lists held must
// be those of each text, with only the records that may differ read.
TEST(StateReader, LeavesOutWhatItReturnedBeforeAndTheListsHeldFollowEveryText) {
    const bool onDemand = __builtin_cpu_supports("avx2");
    const std::string a = R"({"name":"a","role":"r"})", b = R"({"name":"b"})", c = R"({"name":"c"})";
    const auto users = [](const std::string& list) {
        return R"({"mt":"state","techs":1,"rows":[{"tid":1},{"tid":2}],"users":[)" + list + "]}";
    };
    enum TStep { Read, Forget, Other };
    const struct {
        TStep step;
        std::string text;
        size_t usersRead;  // on demand, where the processor can; the DOM reads them all
        bool changed;      // the users held changed
    } steps[] = {
        {Read, users(a + "," + b), 2, true},             // nothing before: all read
        {Read, users(a + "," + b), 0, false},            // the same again
        {Read, users(a + "," + c), 1, true},             // one changed
        {Read, users(a + " ,\n" + c), 1, false},         // the same record written otherwise
        {Read, users(c + "," + a + "," + c), 3, true},   // one put in front: the places differ
        {Read, users(c), 0, true},                       // shorter
        {Read, R"({"mt":"state","techs":2})", 0, true},  // no list at all
        {Read, users(b) + R"( )", 1, true},              // a list again
        {Read, R"({"mt":"state","users":[{"name":"b","tid":1.5}]})", 1, false},  // the DOM's: forgotten
        {Read, users(b), 1, false},                                              // so read whole
        {Other, R"({"mt":"result","users":[{"name":"z"}]})", 0, false},          // another kind: remembered
        {Read, users(b), 0, false},                                              //
        {Read, users(b).substr(0, users(b).size() - 1) + R"(,"users":[{"name":"b"},{"name":"d"}]})", 1,
         true},                     // a list given twice: the last counts
        {Forget, "", 0, false},     // the caller took another path
        {Read, users(b), 1, true},  // all read again
    };
    kvn::TStateParser parser;
    kvn::TStateLists held;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        if (step.step == Forget) {
            parser.Forget();
            continue;
        }
        kvn::TStateLists lists;
        json rest;
        const bool read = kvn::ReadStateMessage(parser, Padded(step.text), lists, rest);
        ASSERT_EQ(read, step.step == Read);
        if (!read) continue;
        if (onDemand && lists.changes) {
            EXPECT_EQ(lists.users.size(), step.usersRead);
        }
        EXPECT_EQ(kvn::UpdateList(held.users, lists.users, lists.changes, &kvn::TStateChanges::users),
                  step.changed);
        kvn::UpdateList(held.targets, lists.targets, lists.changes, &kvn::TStateChanges::targets);
        const kvn::TStateLists expected = kvn::ParseStateLists(json::parse(step.text));
        EXPECT_EQ(held.users, expected.users);
        EXPECT_EQ(held.targets, expected.targets);
    }
}

}  // namespace
