/*
 * Runs a logged-in client against a scripted fake server and checks both directions of the plain
 * request traffic. One test fires a table of calls and compares the bytes the server received with
 * literal JSON; the others script server answers and check how the client hands them out. Each
 * script passed to Start records into variables of the test body, so a test reads them only after
 * server->Wait() or after an answer that the script sent later than the recording.
 */
#include <gtest/gtest.h>

#include "clientfixture.h"

namespace {

using kvntest::TFakeSession;
using nlohmann::json;

class RequestsTest : public kvntest::LoggedInTest {};

TEST_F(RequestsTest, EveryRequestArrivesAsExactJson) {
    // Only three members are set; the expected policy-set text therefore also pins the defaults of
    // the others: lower, digit and special false, maxAge 0, lockTries 5, lockMinutes 15.
    kvn::TPolicy policy;
    policy.minLen = 10;
    policy.upper = true;
    policy.tfa = "admin";
    const std::string cfg = R"({"a":1,"b":[true]})";
    // One call and the exact text it must produce. Some neighbouring rows differ only in an
    // optional member: a null cfg pointer leaves "cfg" out while an empty url is still sent, and
    // SetUserRights with -1 leaves "cfg" out while 0 sends it.
    struct Case {
        std::function<void(kvn::TTechClient&)> send;
        const char* json;
    } cases[] = {
        {[](auto& c) { c.DisconnectTunnel(5); }, R"({"mt":"disconnect","tid":5})"},
        {[](auto& c) { c.ApprovePairing(6); }, R"({"mt":"pair-approve","tid":6})"},
        {[](auto& c) { c.DenyPairing(7); }, R"({"mt":"pair-deny","tid":7})"},
        {[](auto& c) { c.DeleteCustomer("Müller \"GmbH\""); },
         R"({"mt":"cust-delete","name":"Müller \"GmbH\""})"},
        {[](auto& c) { c.RenameCustomer("a", "b"); }, R"({"mt":"cust-rename","name":"a","new":"b"})"},
        {[](auto& c) { c.ConfigureCustomer("a", "b", "wss://x", nullptr); },
         R"({"mt":"cust-config","name":"a","newname":"b","url":"wss://x"})"},
        {[&](auto& c) { c.ConfigureCustomer("a", "b", "", &cfg); },
         R"({"mt":"cust-config","name":"a","newname":"b","url":"","cfg":{"a":1,"b":[true]}})"},
        {[](auto& c) { c.UpdateCustomerApp("a"); }, R"({"mt":"cust-appupdate","name":"a"})"},
        {[](auto& c) { c.MoveCustomer("a", "wss://y"); }, R"({"mt":"cust-move","name":"a","url":"wss://y"})"},
        {[](auto& c) { c.SetUser("bob", "pw", "tech"); },
         R"({"mt":"user-set","name":"bob","pass":"pw","role":"tech"})"},
        {[](auto& c) { c.DeleteUser("bob"); }, R"({"mt":"user-del","name":"bob"})"},
        {[](auto& c) { c.SetUserRights("bob", 2, -1); }, R"({"mt":"user-cred","name":"bob","right":2})"},
        {[](auto& c) { c.SetUserRights("bob", 2, 0); },
         R"({"mt":"user-cred","name":"bob","right":2,"cfg":0})"},
        {[](auto& c) { c.ResetUserTotp("bob"); }, R"({"mt":"user-totp-reset","name":"bob"})"},
        {[](auto& c) { c.UnlockUser("bob"); }, R"({"mt":"user-unlock","name":"bob"})"},
        {[](auto& c) { c.ChangePassword("o", "n"); }, R"({"mt":"pass-change","old":"o","new":"n"})"},
        {[&](auto& c) { c.SetPolicy(policy); },
         R"({"mt":"policy-set","minLen":10,"upper":true,"lower":false,"digit":false,"special":false,"maxAge":0,"lockTries":5,"lockMinutes":15,"tfa":"admin"})"},
        {[](auto& c) { c.ConfirmTotp("123456"); }, R"({"mt":"totp-confirm","code":"123456"})"},
        {[](auto& c) { c.RemoveTotp("pw"); }, R"({"mt":"totp-remove","password":"pw"})"},
        {[](auto& c) { c.SetProxy(true, "d", "acme", "e", "c", "k", false); },
         R"({"mt":"proxy-set","enabled":true,"domain":"d","mode":"acme","email":"e","cert":"c","key":"k","lan":false})"},
        {[](auto& c) { c.RequestProxyStatus(true); }, R"({"mt":"proxy-test"})"},
        {[](auto& c) { c.RequestProxyStatus(false); }, R"({"mt":"proxy-status"})"},
        {[](auto& c) { c.SetServerUrl("wss://z"); }, R"({"mt":"server-url-set","url":"wss://z"})"},
        {[](auto& c) { c.SetServerLang("en"); }, R"({"mt":"server-lang-set","lang":"en"})"},
        {[](auto& c) { c.SetServerName("N"); }, R"({"mt":"server-name-set","name":"N"})"},
        {[](auto& c) { c.RequestCustlog("c1", 1700000000000LL, 1800000000000LL, "ab", "t", 3); },
         R"({"mt":"custlog","cid":"c1","from":1700000000000,"to":1800000000000,"kinds":"ab","text":"t","req":3})"},
        {[](auto& c) { c.RequestRemovedCustlog(); }, R"({"mt":"custlog-removed"})"},
        {[](auto& c) { c.SetCustlogDays(0); }, R"({"mt":"custlog-days-set","days":0})"},
    };
    std::vector<std::string> received;
    const size_t expected = std::size(cases);
    Start([&](TFakeSession& s) {
        // The loop ends at the expected count or when receiving fails, so a lost request shows up
        // below as a size mismatch.
        json m;
        while (received.size() < expected && s.ReceiveRequest(m)) received.push_back(s.LastText);
        s.ClientClosed();
    });
    // Bytes that are not UTF-8 cannot go into JSON: such a request is refused, nothing goes out
    // (else it would arrive ahead of the cases) and nothing throws.
    EXPECT_FALSE(client->SendJson({{"mt", "cust-rename"}, {"name", "a"}, {"new", "\xC3("}}));
    EXPECT_NO_THROW(client->ImportBackup("pw", "backup-pw", std::string("\x30\x82\xFF", 3)));
    EXPECT_NO_THROW(client->SetProxy(true, "d", "own", "", "\xFF", "k", false));
    for (auto& c : cases) c.send(*client);
    // The first text is broken JSON. The second is well formed, 40000 arrays nested in each other,
    // and must be refused as well. Only its first 8 characters go into the failure message.
    for (const std::string& bad : {std::string("{broken"), std::string(40000, '[') + std::string(40000, ']')})
        EXPECT_THROW(client->ConfigureCustomer("a", "b", "", &bad), std::exception) << bad.substr(0, 8);
    client->Disconnect();
    server->Wait();
    // Must stop the test on a mismatch, because the loop after it indexes received up to expected.
    ASSERT_EQ(received.size(), expected);
    // Compared as text and not as parsed JSON, so member order and spacing count too.
    for (size_t i = 0; i < expected; ++i) EXPECT_EQ(received[i], cases[i].json);
}

// BeginTotp waits for an answer, and a result left over from an earlier request must not be taken
// for it. The script queues such a result first, then answers one call with a secret and the next
// with a refusal.
TEST_F(RequestsTest, BeginTotpDropsStaleResultsAndWaitsForTheSecret) {
    std::string request;
    Start([&](TFakeSession& s) {
        json m;
        s.Send({{"mt", "result"}, {"ok", false}, {"text", "alt"}});
        s.Send({{"mt", "error"}, {"text", "marker"}});  // once logged, the stale result is queued
        if (!s.ReceiveRequest(m)) return;
        request = s.LastText;
        s.Send({{"mt", "totp-secret"}, {"secret", "JBSWY3DP"}, {"uri", "otpauth://totp/x"}});
        // The second request is the one with the wrong password; its result with ok false has to
        // end the wait and supply the error text.
        if (!s.ReceiveRequest(m)) return;
        s.Send({{"mt", "result"}, {"ok", false}, {"text", "Falsches Passwort."}});
        s.ClientClosed();
    });
    std::vector<std::string> log;
    // Messages arrive in the order sent, so the log line of the second one proves that the first
    // was handled. Without this wait the old result could arrive while BeginTotp is already
    // waiting.
    ASSERT_TRUE(kvntest::Eventually([&] { return client->TakeLog(log); }));
    std::string secret, uri, error;
    ASSERT_TRUE(client->BeginTotp("pw", secret, uri, error)) << error;
    // Safe to compare here: the script stored the text before it sent the secret that let
    // BeginTotp return.
    EXPECT_EQ(request, R"({"mt":"totp-begin","password":"pw"})");
    EXPECT_EQ(secret, "JBSWY3DP");
    EXPECT_EQ(uri, "otpauth://totp/x");
    EXPECT_FALSE(client->BeginTotp("falsch", secret, uri, error));
    EXPECT_EQ(error, "Falsches Passwort.");
}

// Each answer kind has its own counter, and a newer answer replaces the older one: after two
// proxy-status messages the count is 2 and the text is the one with n 2.
TEST_F(RequestsTest, MailboxesCountTheirAnswers) {
    Start([](TFakeSession& s) {
        s.Send({{"mt", "proxy-status"}, {"n", 1}});
        s.Send({{"mt", "proxy-status"}, {"n", 2}});
        s.Send({{"mt", "custlog"}, {"rows", json::array()}});
        s.ClientClosed();
    });
    std::string raw;
    int32_t seq = 0;
    // custlog is sent last, so once its count is 1 both proxy-status messages have been handled
    // and need no wait of their own.
    ASSERT_TRUE(kvntest::Eventually([&] {
        client->GetCustlog(raw, seq);
        return seq == 1;
    }));
    client->GetProxyStatus(raw, seq);
    EXPECT_EQ(seq, 2);
    EXPECT_EQ(json::parse(raw)["n"], 2);
}

}  // namespace
