// kvn list against kvn-devserver's demo world: each list as a table and as JSON lines.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/fixture.h"

namespace {

using kvntest::CliFixture;
using kvntest::KvnRun;

// Checks the list command in both output forms against the known content of the demo server. Each
// test logs in through the fixture, runs kvn as a process and splits its output into lines, which
// are counted and, for JSON, parsed one by one. The row counts depend on the demo customers and
// the two accounts the fixture creates, so a change to either has to be followed in the table of
// cases.
constexpr char kPassword[] = "KVN_PASSWORD=Passwort-1";

// A newline at the end adds no empty element: "a\nb\n" gives two lines, so the size can be
// compared with the number of rows directly.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct ListCase {
    const char* kind;
    size_t rows;          // in the demo world with the fixture's two accounts
    const char* heading;  // the table's first heading
    const char* field;    // a field of every JSON line
    const char* value;    // a value that field has in one of them
};

class CliList : public CliFixture {};

TEST_F(CliList, EachListAsTableAndAsJsonLines) {
    LogIn("chef");
    const ListCase cases[] = {
        {"customers", 5, "Kunde", "customer", "Autohaus Berger"},
        {"connections", 4, "Kunde", "target", "Gateway"},
        {"pairings", 1, "Kunde", "code", "482913"},
        {"accounts", 2, "Benutzername", "user", "tom"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.kind);
        const KvnRun table = Kvn(std::string("list ") + c.kind, "", kPassword);
        ASSERT_EQ(table.code, 0) << table.err;
        const std::vector<std::string> rows = Lines(table.out);
        // The table has one heading line above its rows, so 5 customers make 6 lines. The JSON
        // form has no heading and must give exactly 5.
        ASSERT_EQ(rows.size(), c.rows + 1) << table.out;
        EXPECT_TRUE(rows[0].starts_with(c.heading)) << rows[0];
        EXPECT_NE(table.out.find(c.value), std::string::npos) << table.out;

        const KvnRun json = Kvn(std::string("list ") + c.kind + " --json", "", kPassword);
        ASSERT_EQ(json.code, 0) << json.err;
        const std::vector<std::string> lines = Lines(json.out);
        ASSERT_EQ(lines.size(), c.rows) << json.out;
        bool valueSeen = false;
        for (const std::string& line : lines) {
            // With exceptions turned off, text that isn't JSON becomes a discarded value, which
            // fails the is_object check and gets the line printed.
            const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
            ASSERT_TRUE(object.is_object()) << line;
            ASSERT_TRUE(object.contains(c.field)) << line;
            // The const operator[] needs the key to exist, which the contains check above ensures.
            valueSeen = valueSeen || object[c.field] == c.value;
        }
        EXPECT_TRUE(valueSeen) << json.out;
    }
}

TEST_F(CliList, ConnectionsNameTheLocalPortsAndTheFilterKeepsMatchingRows) {
    LogIn("chef");
    const KvnRun run = Kvn("list connections --json --filter 'autohaus BERGER'", "", kPassword);
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;  // PBX and Gateway
    for (const std::string& line : lines) {
        const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        EXPECT_EQ(object.value("customer", ""), "Autohaus Berger");
        // A missing field fails here too: the defaults "" and 0 satisfy neither check.
        EXPECT_TRUE(object.value("localLink", "").starts_with("http://localhost:")) << line;
        EXPECT_GT(object.value("proxyPort", 0), 0) << line;
    }
}

TEST_F(CliList, OnlyAnAdministratorListsTheAccounts) {
    LogIn("tom");
    const KvnRun accounts = Kvn("list accounts", "", kPassword);
    EXPECT_EQ(accounts.code, 7) << accounts.err;
    EXPECT_EQ(accounts.out, "");
    // The same account may list customers, so the 7 above comes from the kind of list and not from
    // the login.
    EXPECT_EQ(Kvn("list customers", "", kPassword).code, 0);
}

}  // namespace
