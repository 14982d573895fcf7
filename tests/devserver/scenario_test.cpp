/*
 * Checks how a scenario, the JSON description of a demo world, is read, written and loaded.
 * ParseScenario turns JSON into a TScenario or names what is wrong with it, ScenarioToJson goes
 * the other way, and TWorld::Load gives the customers' services their numbers. The last two tests
 * follow that path with generated customers, first within the range of numbers and then beyond it.
 */
#include <gtest/gtest.h>

#include "devserver/core/world.h"
#include "devserver/store/scenario.h"
#include "support/tempdir.h"

namespace {

using namespace kvn::dev;
using nlohmann::json;

TEST(Scenario, BuiltInDemoHasCustomersOfEveryModeAndAPairing) {
    TScenario demo = BuiltInDemoScenario();
    ASSERT_GE(demo.customers.size(), 4u);
    std::set<std::string> modes;
    for (const auto& c : demo.customers) modes.insert(c.mode);
    // The parser also knows the mode "off"; the demo has no customer with it.
    EXPECT_EQ(modes, (std::set<std::string>{"perm", "dialin", "devices"}));
    EXPECT_EQ(demo.pairs.size(), 1u);
    // Written out and read back, it stays the same world.
    TScenario again;
    std::string error;
    // Comparing the JSON of both covers every member that is written, without listing them here.
    ASSERT_TRUE(ParseScenario(ScenarioToJson(demo), again, error)) << error;
    EXPECT_EQ(ScenarioToJson(again), ScenarioToJson(demo));
}

TEST(Scenario, NamesTheFirstUnusableMember) {
    // Customers, targets and pairs are counted from 1 in the messages. A customer with only a name
    // is complete, so the cases leave out what they don't test. Hosts and customer names that
    // differ only in case count as the same.
    const std::pair<const char*, const char*> cases[] = {
        {R"([])", "a scenario must be a JSON object"},
        {R"({"customers":{}})", "scenario: \"customers\" must be an array"},
        {R"({"customers":[1]})", "customer 1 is not an object"},
        {R"({"customers":[{"mode":"perm"}]})", "customer 1: \"name\" is missing or empty"},
        {R"({"customers":[{"name":"A","mode":"weekly"}]})",
         "customer 1: \"mode\" must be perm, dialin, devices or off"},
        {R"({"customers":[{"name":"A","connected":"yes"}]})", "customer 1: \"connected\" has the wrong type"},
        {R"({"customers":[{"name":"A","targets":[{"name":"PBX","host":"h","port":0}]}]})",
         "customer 1 target 1: \"port\" must be from 1 to 65535"},
        {R"({"customers":[{"name":"A","targets":[{"name":"P","host":"H"},{"name":"Q","host":"h"}]}]})",
         "customer 1: \"targets\" name the host h twice"},
        {R"({"customers":[{"name":"A"},{"name":"a"}]})", "the customer name \"a\" occurs twice"},
        {R"({"pairs":[{"customer":"X"}]})", "pair 1: \"code\" is missing or empty"},
        {R"({"generate":{"customers":100000}})", "generate: \"customers\" must be from 0 to 10000"},
    };
    for (auto [text, expected] : cases) {
        TScenario s;
        std::string error;
        EXPECT_FALSE(ParseScenario(json::parse(text), s, error)) << text;
        EXPECT_EQ(error, expected) << text;
    }
}

TEST(Scenario, GeneratesLargeWorldsWithServiceNumbersForEveryTargetAndProxy) {
    TScenario s;
    std::string error;
    ASSERT_TRUE(ParseScenario(json::parse(R"({"generate":{"customers":3000,"targets":2}})"), s, error))
        << error;
    ASSERT_EQ(s.customers.size(), 3000u);
    kvntest::TempDir dir;
    TWorld world(dir.File("customers.json"));
    ASSERT_TRUE(world.Load(s, 0, error)) << error;
    TWorld::TStateParts parts = world.StateParts(0);
    EXPECT_EQ(parts.customers.size(), 3000u);
    // Three quarters of the 3000 customers are connected, and each of these has two rows: 2250 * 2
    // = 4500.
    EXPECT_EQ(parts.connected, 2250);
    EXPECT_EQ(parts.rows.size(), 4500u);
    std::set<int> numbers;
    for (const auto& row : parts.rows) {
        numbers.insert(row["lport"].get<int>());
        numbers.insert(row["pport"].get<int>());
    }
    // Each row has its own lport, while the two rows of a customer share one pport. That makes
    // 4500 + 2250 = 6750 different numbers; a number given out twice would make the set smaller.
    EXPECT_EQ(numbers.size(), 4500u + 2250u);
}

TEST(Scenario, MoreServicesThanNumbersIsAnError) {
    TScenario s;
    std::string error;
    ASSERT_TRUE(ParseScenario(json::parse(R"({"generate":{"customers":10000,"targets":5}})"), s, error));
    // The parser takes at most 10000 customers, and with five targets and a proxy each they need
    // no more than 60000 numbers. Copies of the first customer bring it to 11000, which asks for
    // 66000 and passes 65535.
    s.customers.resize(11000, s.customers.front());
    kvntest::TempDir dir;
    TWorld world(dir.File("customers.json"));
    EXPECT_FALSE(world.Load(s, 0, error));
    EXPECT_NE(error.find("65535"), std::string::npos);
}

}  // namespace
