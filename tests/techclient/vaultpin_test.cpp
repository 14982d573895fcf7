// Zero knowledge held against a server that changes its story: the pin file, the statuses that
// pin, announce or count as a downgrade, a save refused while the server claims zero knowledge is
// off, this PC's own switching off, and a rotation that wraps only for the PCs kept and the
// recovery key remembered.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "clientfixture.h"
#include "kvncryptb/random.h"
#include "kvncryptb/x25519.h"
#include "support/tempdir.h"
#include "techclient/zkpin.h"
#include "zeroknowledge/fields.h"
#include "zeroknowledge/zkcipher.h"
#include "zeroknowledge/zkwrap.h"

namespace {

using nlohmann::json;

const char* const kDowngrade = "Zero Knowledge: Der Server meldet Zero Knowledge als ausgeschaltet";
const char* const kNewCheck = "Zero Knowledge: Der Schlüssel der Zugangsdaten auf dem Server ist ein anderer";
const char* const kNewRecovery =
    "Zero Knowledge: Der Wiederherstellungsschlüssel auf dem Server ist nicht mehr";
const std::string kCustomer = "Kunde A";

json Status(const std::string& state, const std::string& wrapped = "", const std::string& check = "") {
    return {{"mt", "zk"},     {"state", state}, {"dev", wrapped.empty() ? "wait" : "ok"},
            {"check", check}, {"pending", 0},   {"wrapped", wrapped}};
}

// A PC's device key pair and the statuses a server gives it.
struct TPcKeys {
    std::string priv = kvn::RandomHex(32), pub = kvn::X25519PublicHex(priv);
    json Approved(const std::string& dataKey) const {
        return Status("on", kvn::ZkWrap(dataKey, pub), kvn::ZkCheckValue(dataKey));
    }
};

std::vector<std::string> Announcements(kvn::TTechClient& client) {
    std::vector<std::string> all;
    for (std::string text; client.Vault().TakeZkAnnouncement(text);) all.push_back(text);
    return all;
}

bool Logged(kvn::TTechClient& client, const std::string& part) {
    std::vector<std::string> lines;
    client.TakeLog(lines);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

kvn::TZkPin PinIn(const std::string& path) {
    kvn::TZkPin pin;
    kvn::ReadZkPin(path, pin);
    return pin;
}

TEST(VaultPin, StatusesPinAnnounceOnceAndCountAsDowngrade) {
    kvntest::TempDir dir;
    const std::string path = dir.File("pc.pin");
    const TPcKeys pc;
    const std::string k1 = kvn::RandomHex(32), k2 = kvn::RandomHex(32), k3 = kvn::RandomHex(32);
    const std::string c1 = kvn::ZkCheckValue(k1), c2 = kvn::ZkCheckValue(k2);
    const json unverifiable =
        Status("on", kvn::ZkWrap(k3, kvn::X25519PublicHex(kvn::RandomHex(32))), kvn::ZkCheckValue(k3));
    kvn::TTechClient client(0, kvntest::ShortTimeouts());
    client.Vault().UsePinFile(path);
    client.SetDeviceKey(pc.priv, "PC");
    struct {
        const char* what;
        json status;
        bool downgraded;
        const char* announced;  // the start of the one announcement, or none
        std::string pinned;     // the check value pinned, empty: not pinned
    } steps[] = {
        {"on, not approved: nothing verified", Status("on", "", c1), false, nullptr, ""},
        {"off before anything was pinned", Status("off"), false, nullptr, ""},
        {"on with a key this PC verifies", pc.Approved(k1), false, nullptr, c1},
        {"off", Status("off"), true, kDowngrade, c1},
        {"off again: announced once", Status("off"), true, nullptr, c1},
        {"on again", pc.Approved(k1), false, nullptr, c1},
        {"waiting for a new set-up", Status("init"), true, kDowngrade, c1},
        {"another key this PC verifies", pc.Approved(k2), false, kNewCheck, c2},
        {"a check value this PC cannot verify", unverifiable, false, kNewCheck, c2},
        {"the same again: announced once", unverifiable, false, nullptr, c2},
        {"no state at all", json{{"mt", "zk"}}, true, kDowngrade, c2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        client.Dispatch(step.status.dump());
        EXPECT_EQ(client.Vault().ZkDowngraded(), step.downgraded);
        const std::vector<std::string> announced = Announcements(client);
        ASSERT_EQ(announced.size(), step.announced ? 1u : 0u);
        if (step.announced) {
            EXPECT_TRUE(announced[0].starts_with(step.announced)) << announced[0];
        }
        EXPECT_EQ(client.Vault().ZkPinnedOn(), !step.pinned.empty());
        const kvn::TZkPin stored = PinIn(path);
        EXPECT_EQ(stored.on, !step.pinned.empty());
        EXPECT_EQ(stored.check, step.pinned);
    }

    // The next run of the client on this PC starts from the file.
    kvn::TTechClient next(0, kvntest::ShortTimeouts());
    next.Vault().UsePinFile(path);
    EXPECT_TRUE(next.Vault().ZkDowngraded());  // no "on" from the server yet
    next.Dispatch(Status("off").dump());
    EXPECT_EQ(Announcements(next).size(), 1u);
    // Only public values lie in the file, readable by its owner only.
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string text = dir.Read("pc.pin");
    for (const std::string& secret : {pc.priv, k1, k2}) EXPECT_EQ(text.find(secret), std::string::npos);
}

// A damaged pin file must not forget that zero knowledge was on.
TEST(VaultPin, AFileThatIsNoPinReadsAsOn) {
    kvntest::TempDir dir;
    const std::string key = kvn::RandomHex(32);
    const struct {
        const char* what;
        std::string text;
    } broken[] = {
        {"empty", ""},
        {"not JSON", "on\n"},
        {"no members", "{}"},
        {"on not a boolean", R"({"on":"yes","check":"","rpub":""})"},
        {"check missing", R"({"on":false,"rpub":""})"},
        {"check not hex", R"({"on":false,"check":"xyz","rpub":""})"},
        {"rpub in capitals", R"({"on":false,"check":"","rpub":")" + kvn::UpperAscii(key) + "\"}"},
        {"longer than a pin can be", R"({"on":false,"check":"","rpub":""})" + std::string(5000, ' ')},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.what);
        dir.Write("broken.pin", b.text);
        kvn::TZkPin pin;
        EXPECT_EQ(kvn::ReadZkPin(dir.File("broken.pin"), pin), kvn::TZkPinRead::Broken);
        EXPECT_TRUE(pin.on);
        EXPECT_TRUE(pin.check.empty() && pin.rpub.empty());
        kvn::TTechClient client(0, kvntest::ShortTimeouts());
        client.Vault().UsePinFile(dir.File("broken.pin"));
        EXPECT_TRUE(client.Vault().ZkPinnedOn());
        EXPECT_TRUE(Logged(client, "beschädigt"));
    }

    // Something at the name that cannot be read as a file is not known to be off either.
    std::filesystem::create_directory(dir.File("folder.pin"));
    kvn::TZkPin pin;
    EXPECT_EQ(kvn::ReadZkPin(dir.File("folder.pin"), pin), kvn::TZkPinRead::Broken);
    EXPECT_TRUE(pin.on);

    pin = {true, "x", "y"};
    EXPECT_EQ(kvn::ReadZkPin(dir.File("missing.pin"), pin), kvn::TZkPinRead::Missing);
    EXPECT_FALSE(pin.on);
    ASSERT_TRUE(kvn::WriteZkPin(dir.File("off.pin"), {false, kvn::ZkCheckValue(key), ""}));
    EXPECT_EQ(kvn::ReadZkPin(dir.File("off.pin"), pin), kvn::TZkPinRead::Read);
    EXPECT_FALSE(pin.on);
    EXPECT_EQ(pin.check, kvn::ZkCheckValue(key));
    // Each server and account its own file, beside the device key's.
    EXPECT_NE(kvn::ZkPinFileName(key, "anna"), kvn::ZkPinFileName(key, "tom"));
    EXPECT_TRUE(kvn::ZkPinFileName(key, "anna").ends_with(".pin"));
}

// A client logged in to a scripted server that first gives it a data key it verifies.
class VaultPinRequests : public kvntest::LoggedInTest {
  protected:
    void StartPinned(std::function<void(kvntest::TFakeSession&)> afterKey) {
        // The script answers every request; the limits only guard against a broken one.
        timeouts.CredReplyMs = timeouts.ZkReplyMs = 20000;
        Start([this, afterKey](kvntest::TFakeSession& s) {
            json hello;
            if (!s.ReceiveRequest(hello) || hello.value("mt", "") != "zk-hello") return;
            s.Send(pc.Approved(dataKey));
            afterKey(s);
        });
        client->SetDeviceKey(pc.priv, "PC");
        ASSERT_TRUE(kvntest::Eventually([&] { return client->HasDataKey(); }));
        ASSERT_TRUE(client->Vault().ZkPinnedOn());
    }
    static json Reply(const std::string& op, json members = json::object()) {
        members["mt"] = "zk-reply";
        members["op"] = op;
        return members;
    }
    static json Device(const std::string& pub, const std::string& state) {
        return {{"pub", pub}, {"user", "tom"}, {"device", "PC " + pub.substr(0, 4)}, {"state", state}};
    }

    const TPcKeys pc;
    const std::string dataKey = kvn::RandomHex(32);
    std::string changed, by, error;
};

// The case of the report: zero knowledge on, then the server says "off"; the next save must not
// go out in the clear.
TEST_F(VaultPinRequests, AfterTheServerSaysOffNoTextGoesOutInTheClear) {
    json next;
    StartPinned([&](kvntest::TFakeSession& s) {
        json request;
        if (!s.ReceiveRequest(request)) return;  // "go"
        s.Send(Status("off"));
        // A save in the clear would be the next thing to arrive.
        if (!s.ReceiveRequest(next)) return;
        s.Send({{"mt", "cred"}, {"name", kCustomer}, {"op", "cred-get"}, {"text", "PBX: admin / klar"}});
    });
    client->SendJson({{"mt", "go"}});
    ASSERT_TRUE(kvntest::Eventually([&] { return client->GetZkState() == "off"; }));

    EXPECT_FALSE(client->SetCredentials(kCustomer, "PBX: admin / geheim", nullptr, changed, by, error));
    EXPECT_TRUE(error.starts_with("Zero Knowledge war für diesen Server eingeschaltet")) << error;
    EXPECT_TRUE(Logged(*client, "Die Zugangsdaten von Kunde A wurden nicht gesendet"));

    // Reading still works; the text the server now sends in the clear is logged as such.
    std::string text;
    bool edit = false;
    EXPECT_TRUE(client->GetCredentials(kCustomer, nullptr, text, changed, by, edit, error)) << error;
    EXPECT_EQ(next.value("mt", ""), "cred-get");
    EXPECT_EQ(text, "PBX: admin / klar");
    EXPECT_TRUE(client->Vault().ZkDowngraded());
    EXPECT_TRUE(Logged(*client, "Die Zugangsdaten von Kunde A kamen unverschlüsselt"));
    const std::vector<std::string> announced = Announcements(*client);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_TRUE(announced[0].starts_with(kDowngrade));
}

// This PC's own switching off forgets the pin, even when the server's "off" comes before its
// answer; the next save goes out as plain text as asked.
TEST_F(VaultPinRequests, OwnSwitchingOffForgetsThePin) {
    json saved;
    StartPinned([&](kvntest::TFakeSession& s) {
        json request;
        if (!s.ReceiveRequest(request) || request.value("mt", "") != "zk-all") return;
        s.Send(Reply("zk-all", {{"rev", 4}, {"plain", false}, {"items", json::array()}}));
        if (!s.ReceiveRequest(request) || request.value("mt", "") != "zk-off") return;
        s.Send(Status("off"));
        s.Send(Reply("zk-off"));
        if (!s.ReceiveRequest(saved)) return;
        s.Send({{"mt", "cred"}, {"name", kCustomer}, {"op", "cred-set"}, {"by", "anna"}});
    });
    ASSERT_TRUE(client->ZkOff(nullptr, error)) << error;
    EXPECT_FALSE(client->Vault().ZkPinnedOn());
    EXPECT_FALSE(client->Vault().ZkDowngraded());
    EXPECT_TRUE(Announcements(*client).empty());
    EXPECT_TRUE(client->SetCredentials(kCustomer, "PBX: admin / klar", nullptr, changed, by, error)) << error;
    EXPECT_EQ(saved.value("text", ""), "PBX: admin / klar");
    EXPECT_FALSE(saved.contains("zk"));
}

// A recovery key the server lists is never taken on its word: without one set here, no rotation.
// Then the server lists a PC nobody confirmed and a recovery key of its own: the new key goes to
// the kept PCs and this one, and to the recovery key set here. The status that follows this PC's
// own rotation is no news.
TEST_F(VaultPinRequests, ARotationWrapsOnlyForTheKeptPcsAndTheRememberedRecoveryKey) {
    const TPcKeys kept, slipped, waiting;
    const std::string recoveryPriv = kvn::RandomHex(32), recoveryPub = kvn::X25519PublicHex(recoveryPriv);
    const std::string serversPub = kvn::X25519PublicHex(kvn::RandomHex(32));
    json rotate;
    StartPinned([&](kvntest::TFakeSession& s) {
        json request;
        const auto list = [&](const std::string& rpub, json items) {
            if (!s.ReceiveRequest(request) || request.value("mt", "") != "zk-list") return false;
            return s.Send(
                Reply("zk-list", {{"state", "on"}, {"rpub", rpub}, {"rwrapped", ""}, {"items", items}}));
        };
        // The list the administrator opens; then a recovery key set from this PC.
        if (!list(serversPub, json::array({Device(pc.pub, "ok"), Device(kept.pub, "ok")}))) return;
        if (!s.ReceiveRequest(request) || request.value("mt", "") != "zk-recovery-set" ||
            request.value("rpub", "") != recoveryPub)
            return;
        s.Send(Reply("zk-recovery-set"));
        // The list inside the rotation: a PC slipped in and another recovery key.
        if (!list(serversPub, json::array({Device(pc.pub, "ok"), Device(kept.pub, "ok"),
                                           Device(slipped.pub, "ok"), Device(waiting.pub, "wait")})))
            return;
        if (!s.ReceiveRequest(request) || request.value("mt", "") != "zk-all") return;
        s.Send(Reply("zk-all",
                     {{"rev", 7},
                      {"plain", false},
                      {"items", {{{"name", kCustomer}, {"data", kvn::ZkEncrypt(dataKey, "geheim")}}}}}));
        if (!s.ReceiveRequest(rotate) || rotate.value("mt", "") != "zk-rotate") return;
        s.Send(Reply("zk-rotate"));
        for (const json& k : rotate["keys"])
            if (k.value("pub", "") == pc.pub)
                s.Send(Status("on", k.value("wrapped", ""), rotate.value("check", "")));
        s.Send({{"mt", "result"}, {"ok", true}, {"text", "done"}});
    });
    const std::string unknown = "Dieser PC kennt den Wiederherstellungsschlüssel nicht";
    EXPECT_FALSE(client->ZkRotate({kept.pub}, nullptr, error));
    EXPECT_TRUE(error.starts_with(unknown)) << error;
    kvn::TZkDeviceArray devices;
    std::string state, rpub, rwrapped;
    ASSERT_TRUE(client->ZkList(nullptr, devices, state, rpub, rwrapped, error)) << error;
    EXPECT_FALSE(client->ZkRotate({kept.pub}, nullptr, error));
    EXPECT_TRUE(error.starts_with(unknown)) << error;
    ASSERT_TRUE(client->ZkSetRecovery(recoveryPriv, nullptr, error)) << error;
    ASSERT_TRUE(client->ZkRotate({kept.pub, waiting.pub}, nullptr, error)) << error;
    bool ok = false;
    std::string notice;
    ASSERT_TRUE(client->WaitResult(ok, notice, 5000));

    std::set<std::string> wrappedFor;
    for (const json& k : rotate["keys"]) wrappedFor.insert(k.value("pub", ""));
    EXPECT_EQ(wrappedFor, (std::set<std::string>{pc.pub, kept.pub}));
    EXPECT_EQ(rotate.value("rpub", ""), recoveryPub);
    std::string newKey, plain;
    ASSERT_TRUE(kvn::ZkUnwrap(rotate.value("rwrapped", ""), recoveryPriv, newKey));
    EXPECT_EQ(kvn::ZkCheckValue(newKey), rotate.value("check", ""));
    ASSERT_TRUE(kvn::ZkDecrypt(newKey, rotate["items"][0].value("data", ""), plain));
    EXPECT_EQ(plain, "geheim");

    EXPECT_TRUE(client->HasDataKey());
    const std::vector<std::string> announced = Announcements(*client);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_TRUE(announced[0].starts_with(kNewRecovery)) << announced[0];
}

}  // namespace
