// The credential vault of kvn-devserver at message level: rights and second factor, the stored
// form, the zero-knowledge requests' checks (all or nothing), the modes and the answer limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "devserver/store/totp.h"
#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"
#include "kvncryptb/x25519.h"
#include "serverfixture.h"
#include "zeroknowledge/zkcipher.h"
#include "zeroknowledge/zkwrap.h"

namespace {

using kvntest::TTechPeer;
using nlohmann::json;

const std::string kCustomer = "Autohaus Berger";

// Binary mode keeps the bytes as stored for searching and comparing. A file that cannot be opened
// reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test starts its own server in SetUp, so vault contents, modes and accounts do not carry
// over from one test to the next. The helpers use non-fatal EXPECT checks: a failure inside them
// is reported, but the test goes on.
class VaultTest : public kvntest::DevServerTest {
  protected:
    void SetUp() override { StartServer(); }

    // A peer logged in with its second factor (a fresh time step each time, so codes count once).
    std::unique_ptr<TTechPeer> WithFactor(const std::string& user, const std::string& role,
                                          int32_t right = 2) {
        std::string secret, raw;
        AddAccount(user, "Passwort1", role, true, &secret);
        // Administrators get no explicit right here; the me-cred test expects 2 for them all the
        // same.
        if (role != "admin") {
            std::string error;
            EXPECT_TRUE(server->Accounts().SetRights(user, right, -1, error)) << error;
        }
        auto peer = std::make_unique<TTechPeer>();
        json answer;
        EXPECT_TRUE(peer->Connect(Port()));
        EXPECT_TRUE(peer->Send({{"mt", "login"}, {"user", user}, {"pass", "Passwort1"}}));
        EXPECT_TRUE(peer->Expect("login-2fa", answer));
        EXPECT_TRUE(kvn::dev::Base32Decode(secret, raw));
        // The integer division turns seconds into the number of the time step, so every second
        // within one step gives the same code. The secret has to be Base32-decoded first, since
        // the code is computed from the raw bytes.
        const int64_t now = kvn::dev::UnixNow();
        EXPECT_TRUE(peer->Send(
            {{"mt", "login-code"}, {"code", kvn::dev::TotpCode(raw, now / kvn::dev::kTotpStepSeconds)}}));
        // Reading stops right at "login-ok". Messages the server sends after it are still unread,
        // which lets a test expect "me-cred" from the returned peer.
        EXPECT_TRUE(peer->Expect("login-ok", answer));
        return peer;
    }
    // Sends one request and takes the next message of the given type as its answer. Other types
    // arriving in between are dropped, so a test that needs such a message has to send and expect
    // by hand.
    json Ask(TTechPeer& peer, const json& request, const std::string& answerType) {
        json answer;
        EXPECT_TRUE(peer.Send(request));
        EXPECT_TRUE(peer.Expect(answerType, answer)) << request.dump();
        return answer;
    }
    json Cred(TTechPeer& peer, const json& request) { return Ask(peer, request, "cred"); }
    json Zk(TTechPeer& peer, const json& request) { return Ask(peer, request, "zk-reply"); }
    std::string DataDir() const { return dir.path() + "/data"; }
};

TEST_F(VaultTest, RightsAndTheSecondFactorDecideWhoReadsAndWrites) {
    AddAccount("ohne", "Passwort1", "admin");  // an administrator without a second factor
    auto noFactor = LoggedIn("ohne", "Passwort1");
    auto admin = WithFactor("chef", "admin");
    auto none = WithFactor("t0", "tech", 0);
    auto view = WithFactor("t1", "tech", 1);
    auto edit = WithFactor("t2", "tech", 2);

    // Has to come before the table below, whose reads expect this text to be stored already.
    EXPECT_EQ(Cred(*admin, {{"mt", "cred-set"}, {"name", kCustomer}, {"text", "PBX admin / geheim-1"}})
                  .value("error", ""),
              "");
    struct TCase {
        TTechPeer* peer;
        std::string op;
        bool refused;
    } cases[] = {
        {noFactor.get(), "cred-get", true}, {none.get(), "cred-get", true},  {view.get(), "cred-get", false},
        {view.get(), "cred-set", true},     {edit.get(), "cred-get", false}, {edit.get(), "cred-set", false},
    };
    for (const TCase& c : cases) {
        // Lower case and a trailing space on purpose: the lookup must still find the customer,
        // while "req" returns the name exactly as asked and "name" gives the stored spelling.
        json request = {{"mt", c.op}, {"name", "autohaus berger "}};
        // The same text the administrator stored, so a permitted write does not alter what the
        // reading rows expect, whatever their order.
        if (c.op == "cred-set") request["text"] = "PBX admin / geheim-1";
        const json answer = Cred(*c.peer, request);
        EXPECT_EQ(answer.contains("error"), c.refused) << c.op << answer.dump();
        EXPECT_EQ(answer.value("req", ""), "autohaus berger ");
        EXPECT_EQ(answer.value("op", ""), c.op);
        if (!c.refused && c.op == "cred-get") {
            EXPECT_EQ(answer.value("text", ""), "PBX admin / geheim-1");
            // Right 1 opens the text but reports edit as false; right 2 reports true.
            EXPECT_EQ(answer.value("edit", false), c.peer == edit.get());
            EXPECT_EQ(answer.value("name", ""), kCustomer);
        }
    }
    // An unknown customer is an error, not an empty text, even for an administrator.
    EXPECT_TRUE(Cred(*admin, {{"mt", "cred-get"}, {"name", "Gibt es nicht"}}).contains("error"));

    // Stored encrypted under the vault key, never the channel key; the text is nowhere in the folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(DataDir()))
        EXPECT_EQ(ReadFile(entry.path()).find("geheim-1"), std::string::npos) << entry.path();
    EXPECT_TRUE(std::filesystem::exists(DataDir() + "/vault-key.json"));
    // Each opening and change is in the customer's event log, without the text.
    const std::string events = ReadFile(DataDir() + "/custlog.jsonl");
    // The search strings contain no spaces around the colon, so they match only while the log is
    // written as compact JSON.
    EXPECT_NE(events.find("\"kind\":\"zugriff\""), std::string::npos);
    EXPECT_NE(events.find("\"kind\":\"aenderung\""), std::string::npos);
}

TEST_F(VaultTest, StoredCredentialsFollowARenamedCustomer) {
    auto admin = WithFactor("chef", "admin");
    ASSERT_FALSE(Cred(*admin, {{"mt", "cred-set"}, {"name", kCustomer}, {"text", "PBX admin / geheim-1"}})
                     .contains("error"));
    // Both requests that can change a name are covered, and their order matters: the second starts
    // from the name the first one gave. The credentials must follow from "Autohaus Berger" through
    // "Autohaus Berger GmbH" to "Berger".
    const std::pair<json, std::string> renames[] = {
        {{{"mt", "cust-rename"}, {"name", "AUTOHAUS BERGER"}, {"new", "Autohaus Berger GmbH"}},
         "Autohaus Berger GmbH"},
        {{{"mt", "cust-config"}, {"name", "Autohaus Berger GmbH"}, {"newname", "Berger"}, {"url", ""}},
         "Berger"},
    };
    for (const auto& [request, newName] : renames) {
        json result;
        EXPECT_TRUE(admin->Send(request));
        ASSERT_TRUE(admin->Expect("result", result));
        ASSERT_TRUE(result.value("ok", false)) << result.dump();
        EXPECT_EQ(Cred(*admin, {{"mt", "cred-get"}, {"name", newName}}).value("text", ""),
                  "PBX admin / geheim-1");
    }
    // The credentials moved and were not copied: the first name no longer leads to them.
    EXPECT_TRUE(Cred(*admin, {{"mt", "cred-get"}, {"name", kCustomer}}).contains("error"));
}

TEST_F(VaultTest, MeCredFollowsEveryLoginOk) {
    auto admin = WithFactor("chef", "admin");
    json meCred;
    ASSERT_TRUE(admin->Expect("me-cred", meCred));
    // The defaults here and below differ from the expected values, so a missing field fails the
    // check instead of passing unnoticed.
    EXPECT_EQ(meCred.value("right", -1), 2);
    EXPECT_EQ(meCred.value("tfa", false), true);
    AddAccount("t", "Passwort1", "tech");
    // Logs in by hand because TTechPeer::Login reads on to the first state and would drop a
    // "me-cred" arriving before it.
    auto tech = std::make_unique<TTechPeer>();
    json answer;
    ASSERT_TRUE(tech->Connect(Port()));
    ASSERT_TRUE(tech->Send({{"mt", "login"}, {"user", "t"}, {"pass", "Passwort1"}}));
    ASSERT_TRUE(tech->Expect("me-cred", meCred));
    EXPECT_EQ(meCred.value("right", -1), 0);
    EXPECT_EQ(meCred.value("tfa", true), false);
}

// Malformed and mismatching zero-knowledge requests change nothing and are answered with "error".
TEST_F(VaultTest, ZeroKnowledgeRequestsAreAllOrNothing) {
    auto admin = WithFactor("chef", "admin");
    const std::string priv = kvn::RandomHex(32), pub = kvn::X25519PublicHex(priv);
    ASSERT_TRUE(admin->Send({{"mt", "zk-hello"}, {"pub", pub}, {"device", "PC-A"}}));
    json status;
    ASSERT_TRUE(admin->Expect("zk", status));
    EXPECT_EQ(status.value("state", ""), "off");
    // Puts at least one non-empty text into the vault, so the requests built below have something
    // to encrypt, leave out or replace.
    Cred(*admin, {{"mt", "cred-set"}, {"name", kCustomer}, {"text", "alt"}});

    const std::string key = kvn::RandomHex(32), rpriv = kvn::RandomHex(32),
                      rpub = kvn::X25519PublicHex(rpriv);
    // A set-up request from the vault as zk-all gives it.
    const auto build = [&](const json& all) {
        // Works on a copy, so the fetched answer stays usable for its "rev". Each non-empty text
        // goes from hex to bytes and is encrypted under the new key; empty ones stay empty. The
        // key itself travels only wrapped, once for this PC and once for the recovery key.
        json items = all["items"];
        for (json& item : items)
            if (!item["data"].get<std::string>().empty())
                item["data"] = kvn::ZkEncrypt(key, kvn::HexDecode(item["data"].get<std::string>()));
        return json{{"mt", "zk-init"},
                    {"rev", all["rev"]},
                    {"items", items},
                    {"keys", {{{"pub", pub}, {"wrapped", kvn::ZkWrap(key, pub)}}}},
                    {"rpub", rpub},
                    {"rwrapped", kvn::ZkWrap(key, rpub)},
                    {"check", std::string(64, 'a')}};
    };
    // The vault changes between fetching and sending: refused.
    json stale = build(Zk(*admin, {{"mt", "zk-all"}}));
    Cred(*admin, {{"mt", "cred-set"}, {"name", kCustomer}, {"text", "neu"}});
    // Taken after the change to "neu", so the comparison shows that the refused request left the
    // newer text alone.
    const json beforeStale = server->Vault().Stored();
    EXPECT_TRUE(Zk(*admin, stale).contains("error"));
    EXPECT_EQ(server->Vault().Stored(), beforeStale);

    const json all = Zk(*admin, {{"mt", "zk-all"}});
    ASSERT_TRUE(all.value("plain", false));
    const json good = build(all);
    json items = good["items"];
    // Replaces a single field of the good request, so a refusal can be traced to that field alone.
    const auto with = [&good](const char* key, json value) {
        json request = good;
        request[key] = std::move(value);
        return request;
    };
    json fewer = items, plainText = items;
    fewer.erase(fewer.begin());
    // Valid hex, but not something ZkEncrypt produced, so the server has to look at the form of
    // the text and not just at its presence.
    plainText[0]["data"] = "6869";
    const std::string other = kvn::X25519PublicHex(kvn::RandomHex(32));
    // In order: a revision one ahead, an item missing, an unencrypted item, no keys at all, a key
    // for a PC other than the caller's, a broken wrapping, a malformed recovery key, a check of
    // the wrong type, and a request with nothing but its name.
    const json bad[] = {
        with("rev", all["rev"].get<int64_t>() + 1),
        with("items", fewer),
        with("items", plainText),
        with("keys", json::array()),
        with("keys", {{{"pub", other}, {"wrapped", kvn::ZkWrap(key, other)}}}),
        with("keys", {{{"pub", pub}, {"wrapped", "w1:kaputt"}}}),
        with("rpub", "ABC"),
        with("check", 5),
        json{{"mt", "zk-init"}},
    };
    // One snapshot serves the whole loop, the bare requests after it and the attempts without a
    // second factor. A change by any of them would show in one of the two comparisons.
    const json before = server->Vault().Stored();
    for (const json& request : bad) {
        const json reply = Zk(*admin, request);
        EXPECT_EQ(reply.value("op", ""), "zk-init");
        EXPECT_TRUE(reply.contains("error")) << request.dump();
    }
    EXPECT_EQ(server->Vault().Stored(), before);
    for (const char* mt : {"zk-approve", "zk-revoke", "zk-rotate", "zk-off", "zk-recovery-set"})
        EXPECT_TRUE(Zk(*admin, {{"mt", mt}}).contains("error")) << mt;

    // A technician, or an administrator without the second factor, gets nothing.
    AddAccount("ohne", "Passwort1", "admin");
    auto noFactor = LoggedIn("ohne", "Passwort1");
    EXPECT_TRUE(Zk(*noFactor, {{"mt", "zk-list"}}).contains("error"));
    // The vault has not changed since this request was built, so its revision still fits and the
    // missing second factor is what gets it refused.
    EXPECT_TRUE(Zk(*noFactor, good).contains("error"));
    EXPECT_EQ(server->Vault().Stored(), before);

    // The well-formed request goes through: the texts as sent, the caller's PC approved, the
    // vault key file gone and the server key untouched.
    const std::string serverKey = ReadFile(DataDir() + "/server-key.json");
    // Not sent through Zk, which would skip the "zk" status on its way to the reply; the status is
    // examined below.
    ASSERT_TRUE(admin->Send(good));
    ASSERT_TRUE(admin->Expect("zk", status));  // every PC hears of the change, then the answer comes
    json reply;
    ASSERT_TRUE(admin->Expect("zk-reply", reply));
    EXPECT_FALSE(reply.contains("error")) << reply.dump();
    EXPECT_EQ(status.value("state", ""), "on");
    EXPECT_EQ(status.value("dev", ""), "ok");
    std::string unwrapped;
    // Unwrapping with the private half of the announced key shows that the server hands this PC
    // its own copy of the vault key, unaltered.
    EXPECT_TRUE(kvn::ZkUnwrap(status.value("wrapped", ""), priv, unwrapped));
    EXPECT_EQ(unwrapped, key);
    EXPECT_FALSE(std::filesystem::exists(DataDir() + "/vault-key.json"));
    EXPECT_EQ(ReadFile(DataDir() + "/server-key.json"), serverKey);
    // While zero knowledge is on, plain texts are refused.
    EXPECT_TRUE(Cred(*admin, {{"mt", "cred-set"}, {"name", kCustomer}, {"text", "klar"}}).contains("error"));
    // Setting the "zk" flag does not help: the text itself must be encrypted, and "klar" is not.
    EXPECT_TRUE(Cred(*admin, {{"mt", "cred-set"}, {"name", kCustomer}, {"text", "klar"}, {"zk", true}})
                    .contains("error"));
}

TEST_F(VaultTest, ModeNoneActsLikeAnOlderServer) {
    json reply;
    std::string error;
    // Set before anyone logs in, so the whole session runs under this mode. The attempt to set
    // "on" afterwards must fail and leave "none" in force, as the checks below rely on it.
    ASSERT_TRUE(server->Vault().SetMode("none", error)) << error;
    EXPECT_FALSE(server->Vault().SetMode("on", error));
    auto admin = WithFactor("chef", "admin");
    ASSERT_TRUE(admin->Send(
        {{"mt", "zk-hello"}, {"pub", kvn::X25519PublicHex(kvn::RandomHex(32))}, {"device", "A"}}));
    // Silence can only be shown by waiting, so this uses the full 500 ms when it passes; the
    // default would take 5000. The explicit zk-list after it does get an answer, an error.
    EXPECT_FALSE(admin->Expect("zk", reply, 500));
    EXPECT_TRUE(Zk(*admin, {{"mt", "zk-list"}}).contains("error"));
    // Credentials work as with zero knowledge off.
    EXPECT_FALSE(Cred(*admin, {{"mt", "cred-set"}, {"name", kCustomer}, {"text", "x"}}).contains("error"));
}

// An answer that would not fit into one message is refused instead of sent.
TEST_F(VaultTest, AnswersOverTheMessageLimitBecomeErrors) {
    auto admin = WithFactor("chef", "admin");
    // 1,572,864 bytes per customer. One such text fits into an answer, as the cred-get at the end
    // shows, but zk-all has to carry both, at least 3,145,728 bytes.
    const std::string big(1536 * 1024, 'x');
    for (const char* name : {"Autohaus Berger", "Hotel Seeblick"})
        EXPECT_FALSE(Cred(*admin, {{"mt", "cred-set"}, {"name", name}, {"text", big}}).contains("error"))
            << name;
    const json all = Zk(*admin, {{"mt", "zk-all"}});
    EXPECT_EQ(all.value("op", ""), "zk-all");
    EXPECT_TRUE(all.contains("error"));
    // The error takes the place of the list; no shortened list comes with it that a client could
    // mistake for the whole vault.
    EXPECT_FALSE(all.contains("items"));
    // The refusal concerns that one answer: the connection stays usable and the stored text comes
    // back at full length.
    EXPECT_EQ(Cred(*admin, {{"mt", "cred-get"}, {"name", kCustomer}}).value("text", "").size(), big.size());
}

}  // namespace
