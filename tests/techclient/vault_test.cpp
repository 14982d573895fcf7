// The protocol client's side of the credential vault against a scripted server: the "zk" status
// and the data key it gives, and which "cred" answers a waiting request takes.
#include <gtest/gtest.h>

#include "clientfixture.h"
#include "kvncryptb/random.h"
#include "kvncryptb/x25519.h"
#include "zeroknowledge/zkcipher.h"
#include "zeroknowledge/zkwrap.h"

namespace {

using nlohmann::json;

const std::string kDataKey = kvn::RandomHex(32);

json ZkStatus(const std::string& dev, const std::string& wrapped, const std::string& check) {
    return {{"mt", "zk"},     {"state", "on"}, {"dev", dev},
            {"check", check}, {"pending", 2},  {"wrapped", wrapped}};
}

TEST(VaultStatus, TheDataKeyComesOnlyFromAVerifiedWrappedKey) {
    kvn::TTechClient client(0, kvntest::ShortTimeouts());
    const std::string priv = kvn::RandomHex(32), pub = kvn::X25519PublicHex(priv);
    const std::string otherPub = kvn::X25519PublicHex(kvn::RandomHex(32));
    client.SetDeviceKey(priv, "PC");  // not logged in: nothing is sent
    const std::string check = kvn::ZkCheckValue(kDataKey), mine = kvn::ZkWrap(kDataKey, pub);
    struct {
        const char* what;
        json message;
        bool key, mismatch;
    } steps[] = {
        {"approved", ZkStatus("ok", mine, check), true, false},
        // The same wrapped key again is not unwrapped again, even beside another check value.
        {"repeated", ZkStatus("ok", mine, std::string(64, '0')), true, false},
        {"waiting", ZkStatus("wait", "", check), false, false},
        {"wrapped for another PC", ZkStatus("ok", kvn::ZkWrap(kDataKey, otherPub), check), false, true},
        {"check value of another key", ZkStatus("ok", kvn::ZkWrap(kvn::RandomHex(32), pub), check), false,
         true},
        {"standing gone", ZkStatus("", "", check), false, false},
        {"approved again", ZkStatus("ok", kvn::ZkWrap(kDataKey, pub), check), true, false},
    };
    for (const auto& step : steps) {
        client.Dispatch(step.message.dump());
        EXPECT_EQ(client.HasDataKey(), step.key) << step.what;
        EXPECT_EQ(client.ZkKeyMismatch(), step.mismatch) << step.what;
    }
    EXPECT_EQ(client.GetZkState(), "on");
    EXPECT_EQ(client.ZkPendingCount(), 2);
    EXPECT_EQ(client.GetDevicePub(), pub);
    // A key that is not 64 lowercase hex characters is ignored.
    client.SetDeviceKey("ABC", "PC");
    EXPECT_EQ(client.GetDevicePub(), pub);
}

class VaultRequests : public kvntest::LoggedInTest {};

TEST_F(VaultRequests, ACredAnswerCountsOnlyForItsOwnRequest) {
    const std::string priv = kvn::RandomHex(32), pub = kvn::X25519PublicHex(priv);
    json sentSet;
    Start([&](kvntest::TFakeSession& s) {
        json request;
        // The answer names another customer: the waiting request ignores it.
        if (!s.ReceiveRequest(request)) return;
        s.Send({{"mt", "cred"},
                {"name", "Kunde B"},
                {"req", "Kunde B"},
                {"op", "cred-get"},
                {"text", "falsch"}});
        // Case and blanks aside the same customer; the stored text is empty, so no key is needed.
        if (!s.ReceiveRequest(request)) return;
        s.Send({{"mt", "cred"},
                {"name", "Kunde A"},
                {"req", "KUNDE A"},
                {"op", "cred-get"},
                {"text", ""},
                {"zk", true}});
        // zk-hello, then the key; a text of blanks goes out empty with "zk".
        if (!s.ReceiveRequest(request) || request.value("mt", "") != "zk-hello") return;
        s.Send(ZkStatus("ok", kvn::ZkWrap(kDataKey, pub), kvn::ZkCheckValue(kDataKey)));
        if (!s.ReceiveRequest(sentSet)) return;
        s.Send({{"mt", "cred"},
                {"name", "Kunde A"},
                {"op", "cred-set"},
                {"changed", "2026-12-14 10:00:00"},
                {"by", "anna"}});
    });
    std::string text, changed, by, error;
    bool edit = false;
    EXPECT_FALSE(client->GetCredentials("Kunde A", nullptr, text, changed, by, edit, error));
    EXPECT_EQ(error, "Der Server antwortet nicht.");
    EXPECT_TRUE(client->GetCredentials(" kunde a", nullptr, text, changed, by, edit, error)) << error;
    EXPECT_EQ(text, "");
    client->SetDeviceKey(priv, "PC");
    ASSERT_TRUE(kvntest::Eventually([&] { return client->HasDataKey(); }));
    EXPECT_TRUE(client->SetCredentials("Kunde A", " \t ", nullptr, changed, by, error)) << error;
    EXPECT_EQ(sentSet.value("text", "x"), "");
    EXPECT_EQ(sentSet.value("zk", false), true);
    EXPECT_EQ(by, "anna");
}

// A "zk-reply" answers the waiting operation only when it names it. Each candidate answer is
// followed by a notice; once the waiting client has seen the notice, the candidate has been
// filed or ignored, and the client asks for the right answer.
TEST_F(VaultRequests, AZkReplyCountsOnlyWhenItNamesTheWaitingOperation) {
    struct Case {
        const char* what;
        json op;  // null: no "op" member
        bool filed;
    };
    const Case cases[] = {
        {"same operation", "zk-revoke", true},
        {"another operation", "zk-list", false},
        {"no operation", nullptr, false},
        {"operation not a text", 7, false},
    };
    timeouts.ZkReplyMs = 600000;  // the cases never wait for the limit
    Start([&](kvntest::TFakeSession& s) {
        json request;
        for (size_t next = 0; s.ReceiveRequest(request);) {
            const std::string mt = request.value("mt", "");
            if (mt == "zk-revoke" && next < std::size(cases)) {
                json candidate = {{"mt", "zk-reply"}, {"error", "candidate"}};
                if (!cases[next].op.is_null()) candidate["op"] = cases[next].op;
                s.Send(candidate);
                s.Send({{"mt", "result"}, {"ok", true}, {"text", cases[next++].what}});
            } else if (mt == "go") {
                s.Send({{"mt", "zk-reply"}, {"op", "zk-revoke"}, {"error", "right"}});
            }
        }
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        std::string notice, error;
        while (client->TakeNotice(ok, notice)) {
        }
        const auto progress = [&](int64_t, int64_t) {
            if (client->TakeNotice(ok, notice) && notice == c.what) client->SendJson({{"mt", "go"}});
            return true;
        };
        EXPECT_FALSE(client->ZkRevoke(std::string(64, 'a'), progress, error));
        EXPECT_EQ(error, c.filed ? "candidate" : "right");
    }
}

}  // namespace
