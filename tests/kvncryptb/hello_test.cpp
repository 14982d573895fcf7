/*
 * Runs both sides of the "t-hello" exchange: StartClientHello makes the client's message,
 * AnswerClientHello turns it into a reply and a server channel, and FinishClientHello turns the
 * reply into the client's channel. With the fixed keys of the wire vectors, both sides must
 * reproduce a recorded frame; with fresh keys they must understand each other. Bad messages must
 * yield no channel on either side.
 */
#include "kvncryptb/hello.h"

#include <gtest/gtest.h>

#include <string>

#include "kvncryptb/random.h"
#include "kvncryptb/wirevectors.h"
#include "kvncryptb/x25519.h"

namespace {

using nlohmann::json;

// Expected when the reply is not a well-formed technician hello, which includes keys with the
// wrong length or letter case.
const char kNoServer[] = "Unter dieser Adresse antwortet kein KVN-Server fuer Techniker.";
// Expected when both keys are well formed but one is a point that no key agreement can use.
const char kBadKey[] = "Ungueltiger Schluessel vom Server.";

class Hello : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so a missing "channel" section is
    // reported once and S() is not called on a null value.
    void SetUp() override { ASSERT_TRUE(v_.is_object()); }
    std::string S(const char* name) const { return v_.value(name, ""); }
    // A json object writes its members sorted by name, so "pub" comes before "ver" here. The
    // client has to find them by name and not by position.
    std::string Reply(const std::string& pub, const std::string& spub) const {
        return json{{"mt", "t-hello"}, {"ver", "2.5.0"}, {"pub", pub}, {"spub", spub}, {"setup", true}}
            .dump();
    }
    std::string FirstClientFrame() const { return v_.at("client_frames").at(0).at("frame"); }
    std::string FirstClientText() const { return v_.at("client_frames").at(0).at("text"); }

    json v_ = kvntest::WireVectors().value("channel", json());
};

TEST_F(Hello, ClientMessageHasTheMembersInOrder) {
    const kvn::TClientHello hello = kvn::StartClientHello("2.4.4", S("client_priv"));
    EXPECT_EQ(hello.PubHex, S("client_pub"));
    // Compared as raw text because the order mt, ver, pub is part of the format; comparing parsed
    // JSON would not notice a change of order.
    EXPECT_EQ(hello.Text, R"({"mt":"t-hello","ver":"2.4.4","pub":")" + S("client_pub") + R"("})");

    // Without a private key argument the call draws a new one, so only the relation between the
    // two halves can be checked.
    const kvn::TClientHello fresh = kvn::StartClientHello("2.4.4");
    EXPECT_EQ(fresh.PubHex, kvn::X25519PublicHex(fresh.PrivateHex));
    EXPECT_NE(fresh.PrivateHex, hello.PrivateHex);
}

TEST_F(Hello, ClientReachesTheWireChannel) {
    const kvn::TClientHello hello = kvn::StartClientHello("2.4.4", S("client_priv"));
    kvn::TClientHelloResult result;
    std::string error;
    ASSERT_TRUE(kvn::FinishClientHello(hello, Reply(S("server_pub"), S("server_static_pub")), result, error))
        << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(result.ServerStaticPub, S("server_static_pub"));
    EXPECT_EQ(result.ServerVersion, "2.5.0");
    EXPECT_TRUE(result.Setup);
    ASSERT_TRUE(result.Channel);
    // The recorded frame is the first one from the client, so it has to be sealed on a channel
    // that has sent nothing yet. Equal text shows that the derived keys and the framing both
    // match.
    EXPECT_EQ(result.Channel->SealMessage(FirstClientText()), FirstClientFrame());
}

TEST_F(Hello, ServerReachesTheWireChannelAndTheClientAcceptsItsReply) {
    const kvn::TClientHello hello = kvn::StartClientHello("2.4.4", S("client_priv"));
    kvn::TServerHelloResult server;
    // The fixed ephemeral key makes the server's side repeatable. Without it the server would
    // derive other keys and could not open the recorded frame.
    ASSERT_TRUE(kvn::AnswerClientHello(hello.Text, {S("server_static_priv"), "2.5.0", false},
                                       S("server_eph_priv"), server));
    EXPECT_EQ(server.ClientVersion, "2.4.4");
    std::string text;
    ASSERT_TRUE(server.Channel->OpenMessage(FirstClientFrame(), text));
    EXPECT_EQ(text, FirstClientText());

    kvn::TClientHelloResult client;
    std::string error;
    ASSERT_TRUE(kvn::FinishClientHello(hello, server.Reply, client, error)) << error;
    // The false in the server identity above has travelled through the reply to the client.
    EXPECT_FALSE(client.Setup);
    EXPECT_EQ(client.ServerStaticPub, S("server_static_pub"));
}

TEST_F(Hello, FreshKeysOnBothSidesAgree) {
    const std::string staticPriv = kvn::RandomHex(32);
    const kvn::TClientHello hello = kvn::StartClientHello("2.4.4");
    kvn::TServerHelloResult server;
    ASSERT_TRUE(kvn::AnswerClientHello(hello.Text, {staticPriv, "2.5.0", true}, server));
    kvn::TClientHelloResult client;
    std::string error, text;
    ASSERT_TRUE(kvn::FinishClientHello(hello, server.Reply, client, error));
    EXPECT_TRUE(client.Setup);
    EXPECT_EQ(client.ServerStaticPub, kvn::X25519PublicHex(staticPriv));
    // Both directions are tried, since a channel that mixed up its sending and receiving sides
    // could still pass one of them.
    ASSERT_TRUE(server.Channel->OpenMessage(client.Channel->SealMessage("hin"), text));
    EXPECT_EQ(text, "hin");
    ASSERT_TRUE(client.Channel->OpenMessage(server.Channel->SealMessage("her"), text));
    EXPECT_EQ(text, "her");
}

TEST_F(Hello, ClientRefusesBadReplies) {
    const std::string pub = S("server_pub"), spub = S("server_static_pub");
    std::string upper = pub;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    // The u-coordinates 0 and 1, little-endian. Both have low order, so the agreement is all zeros
    // whatever the private key is.
    const std::string zero(64, '0'), one = "01" + std::string(62, '0');
    // The first nine replies fail on form: no JSON object, a wrong "mt", or a key that is missing,
    // not a string, in uppercase, or 31 or 33 bytes long. The last two pass those checks and fail
    // in the agreement, one through each key.
    const struct {
        std::string reply;
        const char* error;
    } cases[] = {
        {"", kNoServer},
        {"nicht json", kNoServer},
        {"[]", kNoServer},
        {json{{"mt", "hello"}, {"pub", pub}, {"spub", spub}}.dump(), kNoServer},
        {json{{"mt", "t-hello"}, {"pub", pub}}.dump(), kNoServer},
        {json{{"mt", "t-hello"}, {"pub", 12}, {"spub", spub}}.dump(), kNoServer},
        {Reply(upper, spub), kNoServer},
        {Reply(pub, spub.substr(0, 62)), kNoServer},
        {Reply(pub, spub + "00"), kNoServer},
        {Reply(zero, spub), kBadKey},
        {Reply(pub, one), kBadKey},
    };
    const kvn::TClientHello hello = kvn::StartClientHello("2.4.4", S("client_priv"));
    for (const auto& c : cases) {
        // A new result for each case, so a channel left by an earlier one cannot hide a mistake.
        kvn::TClientHelloResult result;
        std::string error;
        EXPECT_FALSE(kvn::FinishClientHello(hello, c.reply, result, error)) << c.reply;
        EXPECT_EQ(error, c.error) << c.reply;
        EXPECT_FALSE(result.Channel);
    }
}

TEST_F(Hello, SetupFlagOfAnotherTypeCountsAsMissing) {
    const kvn::TClientHello hello = kvn::StartClientHello("2.4.4", S("client_priv"));
    json reply = json::parse(Reply(S("server_pub"), S("server_static_pub")));
    // A string, a number and null: none is a JSON boolean, so Setup stays false, even for "true"
    // and 1. The numeric version likewise becomes empty, and the hello still succeeds.
    for (const json& setup : {json("true"), json(1), json()}) {
        reply["setup"] = setup;
        reply["ver"] = 7;
        kvn::TClientHelloResult result;
        std::string error;
        ASSERT_TRUE(kvn::FinishClientHello(hello, reply.dump(), result, error));
        EXPECT_FALSE(result.Setup);
        EXPECT_EQ(result.ServerVersion, "");
    }
}

TEST_F(Hello, ServerRefusesBadHellos) {
    const kvn::TServerIdentity identity{S("server_static_priv"), "2.5.0", false};
    // 64 hex digits, the right length for a key, so only the letter case can be the reason for
    // refusal.
    const std::string upper = "72AA7A5DD424989EBA6188B4FE05CF46AC26666ECDC156AEC1E2E6F657D0414C";
    // In order: broken JSON, another message type, an uppercase key, the zero point and no key at
    // all.
    for (const std::string& text :
         {std::string("{"), json{{"mt", "login"}, {"pub", S("client_pub")}}.dump(),
          json{{"mt", "t-hello"}, {"pub", upper}}.dump(),
          json{{"mt", "t-hello"}, {"pub", std::string(64, '0')}}.dump(), json{{"mt", "t-hello"}}.dump()}) {
        kvn::TServerHelloResult result;
        EXPECT_FALSE(kvn::AnswerClientHello(text, identity, result)) << text;
        EXPECT_FALSE(result.Channel);
        EXPECT_EQ(result.Reply, "");
    }
    kvn::TServerHelloResult result;
    const std::string hello = kvn::StartClientHello("2.4.4").Text;
    // Here the hello is good and the server's own static key is too short, which must fail as
    // well.
    EXPECT_FALSE(kvn::AnswerClientHello(hello, {"abc", "2.5.0", false}, result));
}

}  // namespace
