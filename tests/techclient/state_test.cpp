#include <gtest/gtest.h>

#include <semaphore>

#include "clientfixture.h"
#include "techclient/recordfields.h"
#include "techclient/statereader.h"

namespace {

using kvntest::Eventually;
using kvntest::TFakeSession;
using nlohmann::json;

// A row as the server sends it. lport and pport are the server's numbers here; the client hands
// out local ports in their place, which is why the test with a connection compares ports with each
// other and not with 101 or 900.
json Target(const std::string& customer, const std::string& tname, int lport, int pport = 0) {
    return {{"tid", 7},       {"customer", customer}, {"has", true},    {"tname", tname},
            {"rhost", "pbx"}, {"rport", 443},         {"lport", lport}, {"pport", pport}};
}

// One message fills every kind of record, with odd values among them, and a second, nearly empty
// one shows what is reset.
TEST(State, RecordsAndDefaults) {
    kvn::TTechClient client(8443);
    client.ApplyState(
        {{"mt", "state"},
         {"rows",
          {{{"tid", 3},
            {"customer", "Müller"},
            {"peer", "1.2.3.4"},
            {"secure", true},
            {"mode", "perm"},
            {"since", "2026-03-04 05:06:07"},
            {"tname", "Drucker"},
            {"rhost", "printer"},
            {"rport", 631},
            {"open", "2"},
            {"total", 9},
            {"bin", 5000000000LL},
            {"bout", 12}}}},
         {"customers", {{{"cid", "c1"}, {"name", "Müller"}, {"otpLeft", 30}, {"connected", true}}}},
         {"pairs", {{{"tid", 4}, {"code", "12-34"}, {"replaces", true}, {"since", "gestern"}}}},
         {"users", {{{"name", "anna"}, {"cred", 2}, {"online", true}}}},
         {"techs", 3},
         {"custlogDays", 30},
         {"serverLang", " en "},
         {"stats", {{"cpu", 12.5}, {"mem", 1024}, {"hCpu", {1, 2.5, "x"}}}},
         {"proxy", {{"enabled", true}}},
         {"apps",
          {{{"name", ".hidden.zip"}, {"size", 1}, {"sha", std::string(64, 'a')}},
           {{"name", "a..zip"}, {"size", 1}, {"sha", std::string(64, 'a')}},
           {{"name", std::string(101, 'a')}, {"size", 1}, {"sha", std::string(64, 'a')}},
           {{"name", "zero.zip"}, {"size", 0}, {"sha", std::string(64, 'a')}},
           {{"name", "app.zip"}, {"size", 10}, {"sha", std::string(64, 'F')}}}}});

    // Rows are filed but handed out only while logged in.
    EXPECT_TRUE(client.GetTargets().empty());
    const auto customers = client.GetCustomers();
    ASSERT_EQ(customers.size(), 1u);
    EXPECT_EQ(customers[0].name, "Müller");
    EXPECT_EQ(customers[0].otpLeft, 30);
    EXPECT_TRUE(customers[0].connected);
    const auto pairs = client.GetPairs();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].code, "12-34");
    EXPECT_TRUE(pairs[0].replaces);
    // "gestern" is no timestamp, so the time becomes 0 while the pair itself is kept.
    EXPECT_EQ(pairs[0].since, 0);
    EXPECT_EQ(client.GetUsers()[0].cred, 2);
    EXPECT_EQ(client.Techs(), 3);
    EXPECT_EQ(client.GetCustlogDays(), 30);
    // The blanks around the value sent are trimmed.
    EXPECT_EQ(client.GetServerLang(), "en");
    const kvn::TTechStats stats = client.GetStats();
    EXPECT_TRUE(stats.valid);
    EXPECT_EQ(stats.cpu, 12.5);
    // The "x" becomes 0 and is not dropped, so the later values of a series would keep their
    // positions.
    EXPECT_EQ(stats.hCpu, (std::vector<double>{1, 2.5, 0}));
    const kvn::TTechProxy proxy = client.GetProxy();
    EXPECT_TRUE(proxy.valid);
    // The message gave only "enabled"; the mode is the default.
    EXPECT_EQ(proxy.mode, "acme");
    const auto apps = client.GetApps();
    // Four of the five packages are dropped: a name with a leading dot, one containing "..", one
    // of 101 characters, and one of size 0.
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].name, "app.zip");
    // The digest was sent as capital F and is stored in lower case.
    EXPECT_EQ(apps[0].sha, std::string(64, 'f'));

    // A later state without lists empties them, keeps stats, proxy and server language.
    client.ApplyState({{"mt", "state"}});
    EXPECT_TRUE(client.GetCustomers().empty());
    EXPECT_TRUE(client.GetApps().empty());
    EXPECT_TRUE(client.GetStats().valid);
    EXPECT_EQ(client.GetStats().cpu, 12.5);
    EXPECT_EQ(client.GetServerLang(), "en");
    // Unlike the server language, the number of days does not survive a state without it and goes
    // back to -1.
    EXPECT_EQ(client.GetCustlogDays(), -1);
}

TEST(State, TargetRowMapping) {
    const kvn::TStateLists lists = kvn::ParseStateLists({{"rows",
                                                          {{{"rhost", "printer"},
                                                            {"rport", 631},
                                                            {"since", "2026-03-04 05:06:07"},
                                                            {"lport", 70000},
                                                            {"open", "2"},
                                                            {"bin", 5000000000LL}}}}});
    ASSERT_EQ(lists.targets.size(), 1u);
    const kvn::TTargetInfo& t = lists.targets[0];
    EXPECT_EQ(t.addr, "printer:631");
    EXPECT_EQ(t.since, kvn::ParseLocalTime("2026-03-04 05:06:07"));
    EXPECT_EQ(t.lport, 0);  // out of range counts as missing
    EXPECT_EQ(t.open, 0);   // a string where a number belongs counts as missing
    EXPECT_EQ(t.bin, 5000000000LL);
}

// Only the exact form "YYYY-MM-DD hh:mm:ss" with a real date and time is accepted; everything else
// gives 0. The digits are counted as they stand, with no time zone offset: one day and one second
// after the epoch is 86400 + 1 = 86401. February 29 passes in 2024 but not in 2026.
TEST(State, LocalTimes) {
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {
        {"1970-01-01 00:00:00", 0},
        {"1970-01-02 00:00:01", 86401},
        {"2026-02-29 10:00:00", 0},
        {"2026-03-04T05:06:07", 0},
        {"2026-03-04 05:06", 0},
        {"2026-13-01 00:00:00", 0},
        {"2024-02-29 23:59:59", 1709251199},
        {"", 0},
        {"2026-03- 4 05:06:07", 0},
        {"+026-03-04 05:06:07", 0},
        {"2026-03-04 24:00:00", 0},
        {"2026-03-04 05:60:07", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(kvn::ParseLocalTime(c.text), c.value) << c.text;
}

// Covers three fallbacks: a wrong type gives the default, a number outside its range is moved to
// the nearest limit, and tfa depends on whether it is missing or unknown.
TEST(State, PolicyMembersOfTheWrongTypeCountAsMissing) {
    kvn::TTechClient client(8443);
    EXPECT_EQ(client.GetPolicy().minLen, 8);
    client.ApplyPolicy(
        {{"minLen", "12"}, {"lockTries", 2}, {"lockMinutes", 0}, {"maxAge", -5}, {"tfa", "x"}});
    kvn::TPolicy p = client.GetPolicy();
    // minLen was a string and stays 8, lockTries 2 is raised to 3, lockMinutes 0 to 1, maxAge -5
    // to 0, and the unknown tfa word "x" becomes "optional".
    EXPECT_EQ(std::tie(p.minLen, p.lockTries, p.lockMinutes, p.maxAge, p.tfa),
              std::make_tuple(8, 3, 1, 0, std::string("optional")));
    client.ApplyPolicy(json::array());  // not an object: nothing changes
    client.ApplyPolicy({{"minLen", 100}, {"upper", true}});
    p = client.GetPolicy();
    // 100 is cut to the upper limit of 64.
    EXPECT_EQ(p.minLen, 64);
    EXPECT_TRUE(p.upper);
    // A missing tfa gives "all", whereas the unknown word above gave "optional".
    EXPECT_EQ(p.tfa, "all");
}

class StateTest : public kvntest::LoggedInTest {};

TEST_F(StateTest, TargetsCarryLocalPortsAndVanishAfterTheConnection) {
    Start([](TFakeSession& s) {
        s.Send({{"mt", "state"},
                {"rows",
                 {Target("A", "PBX", 101, 900), Target("A", "Drucker", 102, 900),
                  json{{"tid", 8}, {"customer", "B"}, {"has", false}}}}});
        s.ClientClosed();
    });
    // The three rows come from one message, so waiting for the count is enough before looking at
    // single rows.
    ASSERT_TRUE(Eventually([&] { return client->GetTargets().size() == 3; }));
    const auto targets = client->GetTargets();
    EXPECT_NE(targets[0].lport, 0);
    EXPECT_NE(targets[1].lport, targets[0].lport);
    EXPECT_EQ(targets[0].pport, targets[1].pport);  // one proxy forward per customer
    EXPECT_NE(targets[0].pport, 0);
    // The row of customer B has "has" false and no target, so no local port is opened for it.
    EXPECT_EQ(targets[2].lport, 0);
    // The proxy port is found under a key made from the customer alone, which is what lets both
    // rows share it.
    EXPECT_EQ(client->FindLocalPort(kvn::TTechClient::ProxyKey("A")), targets[0].pport);
    client->Disconnect();
    EXPECT_TRUE(client->GetTargets().empty());
}

// A state of customers named after it, with one target row each.
json NamedState(const std::string& name, int customers = 50) {
    json list = json::array(), rows = json::array();
    for (int i = 0; i < customers; ++i) {
        const std::string customer = name + " " + std::to_string(i);
        list.push_back({{"cid", "c" + std::to_string(i)}, {"name", customer}});
        rows.push_back({{"tid", i + 1}, {"customer", customer}, {"has", false}});
    }
    return {{"mt", "state"}, {"customers", list}, {"rows", rows}};
}

void ExpectNamed(const kvn::TTechLists& lists, const std::string& name, int customers = 50) {
    ASSERT_EQ(lists.customers.size(), static_cast<size_t>(customers));
    ASSERT_EQ(lists.targets.size(), static_cast<size_t>(customers));
    for (int i = 0; i < customers; ++i) {
        EXPECT_EQ(lists.customers[i].name, name + " " + std::to_string(i));
        EXPECT_EQ(lists.targets[i].customer, name + " " + std::to_string(i));
    }
}

// The reader leaves out the records it read before at the same place: a state that came by the
// general path between two equal ones is no "before" for the second, and a copy refilled after
// each state holds what a fresh one holds.
TEST_F(StateTest, EveryStateShowsWholeWhicheverPathTheOneBeforeTook) {
    std::binary_semaphore next{0};
    Start([&](TFakeSession& s) {
        s.Send(NamedState("A"));
        next.acquire();
        std::string general = NamedState("B").dump();
        general.replace(general.find("\"state\""), 7, "\"st\\u0061te\"");  // the general path reads it
        s.SendRaw(s.Channel().SealMessage(general));
        s.Send(NamedState("A"));
        next.acquire();
        s.Send(NamedState("A", 40));
        s.ClientClosed();
    });
    kvn::TTechLists copy;
    ASSERT_TRUE(Eventually([&] { return client->StatesApplied() == 1; }));
    client->GetLists(copy);
    ExpectNamed(copy, "A");
    next.release();
    ASSERT_TRUE(Eventually([&] { return client->StatesApplied() == 3; }));
    client->GetLists(copy);
    ExpectNamed(copy, "A");
    next.release();
    ASSERT_TRUE(Eventually([&] { return client->StatesApplied() == 4; }));
    client->GetLists(copy);
    ExpectNamed(copy, "A", 40);
    ExpectNamed(client->GetLists(), "A", 40);
}

// After a new login the first state is read whole, although it repeats the last of the session
// before, whose lists ended with it.
TEST_F(StateTest, TheFirstStateOfANewSessionIsReadWhole) {
    Start([](TFakeSession& s) {
        s.Send(NamedState("A"));
        s.ClientClosed();
    });
    ASSERT_TRUE(Eventually([&] { return client->StatesApplied() == 1; }));
    client->Disconnect();
    server->Wait();
    server = std::make_unique<kvntest::TFakeServer>([](TFakeSession& s) {
        json login;
        if (!s.Hello() || !s.Receive(login)) return;
        s.Send(kvntest::LoginOk());
        s.Send(NamedState("A"));
        s.ClientClosed();
    });
    std::string key, error;
    ASSERT_TRUE(client->Connect(server->Url(), key, error)) << error;
    ASSERT_TRUE(client->Login("anna", "pw", error)) << error;
    ASSERT_TRUE(Eventually([&] { return client->StatesApplied() == 2; }));
    ExpectNamed(client->GetLists(), "A");
}

}  // namespace
