// The credential vault end to end: up to three protocol clients with their own device keys on one
// kvn-devserver, walking zero knowledge from off through set-up, approval, revocation, recovery,
// tampering and back to off.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "devserver/store/timetext.h"
#include "devserver/store/totp.h"
#include "kvncryptb/hex.h"
#include "kvncryptb/random.h"
#include "kvncryptb/x25519.h"
#include "localhttp.h"
#include "platform/paths.h"
#include "support/devserver.h"
#include "support/tempdir.h"
#include "techclient/devicekey.h"
#include "techclient/techclient.h"
#include "techclient/zkpin.h"
#include "zeroknowledge/zkcipher.h"
#include "zeroknowledge/zkcodes.h"
#include "zeroknowledge/zkwrap.h"

namespace {

using kvntest::Eventually;
using nlohmann::json;

// These names are also the keys of the "creds" object in the server's vault answer, so they must
// match the demo server's spelling to the letter.
const std::string kBerger = "Autohaus Berger", kLange = "Praxis Dr. Lange", kRoth = "Kanzlei Roth & Partner";

// Binary mode keeps every byte as stored, so contents can be compared and searched exactly. A file
// that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One technician PC: a protocol client with its own key folder, logged in with the second factor.
struct TPc {
    std::unique_ptr<kvn::TTechClient> client;
    // The folder is empty until the first login and then stays, which lets a later login find the
    // same key file. priv is the device's private key as 64 hex digits, that is 32 bytes.
    std::string folder, user, priv;
};

// Account must run before LogIn for a user, because LogIn computes the code from the secret kept
// there. LogIn in turn sets serverKey, user and folder, which the pin helpers need.
class ZkVaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<kvntest::TestDevServer>();
        dataDir = DataDir();
    }
    // The clock offset belongs to the whole process, not to the fixture. Without the reset, the
    // next test would begin in shifted time while its own offset starts at 0.
    void TearDown() override {
        // A PC that never logged in has no client. Only the three members are covered: a test that
        // makes a further TPc disconnects it itself.
        for (TPc* pc : {&a, &b, &c})
            if (pc->client) pc->client->Disconnect();
        kvn::dev::SetClockOffset(0);
    }
    std::string DataDir() {
        // The data folder is the one the server printed at start.
        const std::string out = server->Output();
        // Cuts out what stands between "data " (5 characters) and the end of that line. For "data
        // /tmp/x\n" at position 0 the line break is at 11, so 11 - 0 - 5 = 6 characters are taken:
        // "/tmp/x".
        const size_t at = out.find("data ");
        return out.substr(at + 5, out.find('\n', at) - at - 5);
    }
    // An account with a second factor; its secret.
    std::string Account(const std::string& user, const std::string& role) {
        // "totp" asks for the second factor; the answer then carries its secret in Base32, which
        // LogIn decodes.
        const json answer = server->Control(
            {{"cmd", "account"}, {"user", user}, {"pass", "Passwort-1"}, {"role", role}, {"totp", true}});
        EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
        secrets[user] = answer.value("secret", "");
        return secrets[user];
    }
    // Logs the PC in with password and code (a fresh time step each time: a code counts once) and
    // announces its device key from its key folder.
    void LogIn(TPc& pc, const std::string& user) {
        // One offset serves all PCs and only grows, so two PCs of the same user never share a time
        // step either. The third login of a test runs three steps ahead of real time.
        offset += kvn::dev::kTotpStepSeconds;
        kvn::dev::SetClockOffset(offset);
        pc.user = user;
        // The offset in the name gives a second PC of the same user a folder of its own, and so
        // its own device key.
        if (pc.folder.empty()) pc.folder = keys.File("zk-" + user + std::to_string(offset));
        if (pc.client) pc.client->Disconnect();
        // Each client its own range of local ports for the demo targets.
        const auto firstPort = static_cast<uint16_t>(40000 + (getpid() % 200) * 100 + (logins++ % 5) * 20);
        // With getpid() % 200 == 7 the fourth login gets 40000 + 700 + 60 = 40760; the highest
        // possible value, 40000 + 19900 + 80 = 59980, still fits a port number. The timeouts are
        // handed over here, so a test sets them before it calls LogIn.
        pc.client = std::make_unique<kvn::TTechClient>(firstPort, timeouts);
        std::string key, error, raw;
        ASSERT_TRUE(pc.client->Connect(server->Url(), key, error)) << error;
        serverKey = key;
        // The right password alone does not log in an account with a second factor: Login returns
        // false, and only AwaitingCode tells this from a refusal.
        EXPECT_FALSE(pc.client->Login(user, "Passwort-1", error));
        ASSERT_TRUE(pc.client->AwaitingCode()) << error;
        ASSERT_TRUE(kvn::dev::Base32Decode(secrets[user], raw));
        // The code is computed from the decoded secret bytes, not the Base32 text, and from the
        // shifted clock, so that it belongs to the step chosen above.
        const std::string code = kvn::dev::TotpCode(raw, kvn::dev::UnixNow() / kvn::dev::kTotpStepSeconds);
        ASSERT_TRUE(pc.client->LoginCode(code, error)) << error;
        ASSERT_TRUE(Eventually([&] { return pc.client->CredTfa(); }));
        // The key file depends on server key and user, so this can only follow Connect, which
        // delivers the server key.
        pc.priv = kvn::LoadOrMakeDeviceKey(pc.folder, serverKey, user);
        ASSERT_EQ(pc.priv.size(), 64u);
        // The pin file is set before the device key is announced, so the client already has its
        // memory of this server when zero knowledge comes into play.
        pc.client->Vault().UsePinFile(PinFile(pc));
        pc.client->SetDeviceKey(pc.priv, "PC " + user);
    }
    std::string PinFile(const TPc& pc) {
        return kvn::JoinPath(pc.folder, kvn::ZkPinFileName(serverKey, pc.user));
    }
    // Reads the file itself instead of asking the client, so the checks see what would survive a
    // restart. If reading fails, the test is marked failed and a default pin comes back.
    kvn::TZkPin Pin(const TPc& pc) {
        kvn::TZkPin pin;
        EXPECT_EQ(kvn::ReadZkPin(PinFile(pc), pin), kvn::TZkPinRead::Read);
        return pin;
    }
    // For checks that need only the text or the refusal; who changed it, when, and the edit flag
    // are dropped.
    bool Get(TPc& pc, const std::string& customer, std::string& text, std::string& error) {
        std::string changed, by;
        bool edit = false;
        return pc.client->GetCredentials(customer, nullptr, text, changed, by, edit, error);
    }
    std::string GetText(TPc& pc, const std::string& customer) {
        std::string text, error;
        EXPECT_TRUE(Get(pc, customer, text, error)) << error;
        return text;
    }
    bool Set(TPc& pc, const std::string& customer, const std::string& text, std::string& error) {
        std::string changed, by;
        return pc.client->SetCredentials(customer, text, nullptr, changed, by, error);
    }
    // Remembers each saved text in written, which the later search for leaked secrets goes
    // through. A text saved with plain Set is not searched for.
    void SetOk(TPc& pc, const std::string& customer, const std::string& text) {
        std::string error;
        ASSERT_TRUE(Set(pc, customer, text, error)) << error;
        written.push_back(text);
    }
    // The server's own view, fetched past the clients, so it shows what is really stored and not
    // what a client decrypts.
    json Vault() { return server->Control({{"cmd", "vault"}})["vault"]; }
    // The data key the server holds wrapped for this PC (as the PC would unwrap it).
    std::string KeyOf(const TPc& pc) {
        // Kept in a local because the loop walks a reference into it. The result is empty when the
        // PC is not listed or its wrapped key does not open with its private key; callers waiting
        // for a new key must rule that out.
        const json vault = Vault();
        for (const json& p : vault["pcs"])
            if (p.value("pub", "") == pc.client->GetDevicePub()) {
                std::string key;
                if (kvn::ZkUnwrap(p.value("wrapped", ""), pc.priv, key)) return key;
            }
        return {};
    }
    kvn::TZkDeviceArray List(TPc& pc) {
        kvn::TZkDeviceArray devices;
        std::string state, rpub, rwrapped, error;
        EXPECT_TRUE(pc.client->ZkList(nullptr, devices, state, rpub, rwrapped, error)) << error;
        return devices;
    }
    // The result points into the array passed in, so the array must outlive its use. With a
    // temporary list, only the comparison with nullptr is allowed.
    const kvn::TZkDevice* Find(const kvn::TZkDeviceArray& devices, const std::string& pub) {
        for (const auto& d : devices)
            if (d.pub == pub) return &d;
        return nullptr;
    }

    // Declared before the PCs and therefore destroyed after them: no client outlives its server.
    std::unique_ptr<kvntest::TestDevServer> server;
    kvn::TTechTimeouts timeouts;
    kvntest::TempDir keys;
    std::string dataDir, serverKey;
    std::map<std::string, std::string> secrets;
    int64_t offset = 0;
    int logins = 0;
    TPc a, b, c;
    // What must never show up in the clear on the server: texts saved through SetOk and each data
    // key in use so far.
    std::vector<std::string> written, dataKeys;
};

// The blocks are one story and cannot be reordered or run singly: each starts from the accounts,
// keys and stored texts the one before left behind.
TEST_F(ZkVaultTest, WalksZeroKnowledgeFromOffToOnAndBack) {
    Account("anna", "admin");
    Account("tom", "tech");
    Account("carl", "admin");
    server->Account("olaf", "Passwort-1", "tech");  // no second factor
    std::string text, error;

    {
        SCOPED_TRACE("zk off: rights 0/1/2 and the second factor");
        LogIn(a, "anna");
        ASSERT_TRUE(Eventually([&] { return a.client->GetZkState() == "off"; }));
        SetOk(a, kBerger, "Berger: admin / Passwort-Berger-1");
        EXPECT_EQ(GetText(a, kBerger), "Berger: admin / Passwort-Berger-1");
        LogIn(b, "tom");
        EXPECT_FALSE(Get(b, kBerger, text, error));  // right 0
        EXPECT_FALSE(error.empty());
        ASSERT_TRUE(
            server->Control({{"cmd", "cred-right"}, {"user", "tom"}, {"right", 1}}).value("ok", false));
        ASSERT_TRUE(Eventually([&] { return b.client->CredRight() == 1; }));
        std::string changed, by;
        // Starts as true so that the check for false below proves the call wrote it.
        bool edit = true;
        EXPECT_TRUE(b.client->GetCredentials(kBerger, nullptr, text, changed, by, edit, error)) << error;
        EXPECT_EQ(text, "Berger: admin / Passwort-Berger-1");
        EXPECT_FALSE(edit);
        EXPECT_EQ(by, "anna");
        EXPECT_FALSE(Set(b, kBerger, "nein", error));
        server->Control({{"cmd", "cred-right"}, {"user", "tom"}, {"right", 2}});
        SetOk(b, kLange, "Lange: root / Lange-Geheim-2");
        EXPECT_EQ(GetText(a, kLange), "Lange: root / Lange-Geheim-2");

        // Logs in without the fixture's LogIn, which insists on a code. Right 2 is granted on
        // purpose: the refusal must then come from the missing second factor alone.
        kvn::TTechClient olaf(0);
        std::string key;
        ASSERT_TRUE(olaf.Connect(server->Url(), key, error)) << error;
        ASSERT_TRUE(olaf.Login("olaf", "Passwort-1", error)) << error;
        server->Control({{"cmd", "cred-right"}, {"user", "olaf"}, {"right", 2}});
        std::string changed2, by2;
        bool edit2 = false;
        EXPECT_FALSE(olaf.GetCredentials(kBerger, nullptr, text, changed2, by2, edit2, error));
        EXPECT_NE(error.find("2FA"), std::string::npos) << error;
        olaf.Disconnect();
    }

    // Taken before set-up, to show afterwards that switching zero knowledge on removes the vault
    // key file but leaves the server's channel key as it was.
    const std::string channelKey = ReadFile(dataDir + "/server-key.json");
    std::string recoveryText, recoveryPriv;
    {
        SCOPED_TRACE("admin PC A sets zero knowledge up");
        // The two are one key in two forms: set-up takes the private key, while the text is what a
        // person types in to recover.
        kvn::TTechClient::NewRecoveryKey(recoveryText, recoveryPriv);
        ASSERT_TRUE(a.client->ZkInit(recoveryPriv, nullptr, error)) << error;
        ASSERT_TRUE(Eventually([&] { return a.client->HasDataKey(); }));
        EXPECT_EQ(a.client->GetZkState(), "on");
        dataKeys.push_back(KeyOf(a));
        const json vault = Vault();
        // The texts for Berger and Lange were saved before set-up, so this shows that set-up also
        // encrypts what was already there.
        for (const auto& [name, cred] : vault["creds"].items())
            EXPECT_TRUE(kvn::IsZkCipher(cred.value("text", ""))) << name;
        EXPECT_FALSE(std::filesystem::exists(dataDir + "/vault-key.json"));
        EXPECT_EQ(ReadFile(dataDir + "/server-key.json"), channelKey);
        EXPECT_EQ(GetText(a, kLange), "Lange: root / Lange-Geheim-2");
        // This PC remembers it: on, the key's check value and the recovery key it set up.
        const kvn::TZkPin pin = Pin(a);
        EXPECT_TRUE(pin.on);
        EXPECT_EQ(pin.check, kvn::ZkCheckValue(dataKeys.back()));
        EXPECT_EQ(pin.rpub, kvn::X25519PublicHex(recoveryPriv));
        // A second set-up is refused without sending anything further.
        EXPECT_FALSE(a.client->ZkInit(recoveryPriv, nullptr, error));
        EXPECT_EQ(error, "Zero Knowledge ist schon eingerichtet.");
    }
    {
        SCOPED_TRACE("PC B waits, then A approves it after comparing the code");
        // B logged in while zero knowledge was off. Announcing its key again makes the server list
        // it as waiting.
        b.client->SendDeviceHello();
        ASSERT_TRUE(Eventually([&] { return b.client->GetZkState() == "on"; }));
        EXPECT_FALSE(b.client->HasDataKey());
        EXPECT_FALSE(Get(b, kBerger, text, error));
        // The refusal itself carries the check code, so the user has it at hand for the comparison
        // with the admin's list.
        EXPECT_NE(error.find(b.client->GetDeviceCheckCode()), std::string::npos) << error;
        EXPECT_FALSE(Set(b, kBerger, "ohne Schlüssel", error));
        ASSERT_TRUE(Eventually([&] { return a.client->ZkPendingCount() == 1; }));
        const auto devices = List(a);
        const kvn::TZkDevice* waiting = Find(devices, b.client->GetDevicePub());
        ASSERT_NE(waiting, nullptr);
        EXPECT_EQ(waiting->code, b.client->GetDeviceCheckCode());
        EXPECT_EQ(waiting->state, "wait");
        EXPECT_EQ(waiting->user, "tom");
        ASSERT_TRUE(a.client->ZkApprove(waiting->pub, nullptr, error)) << error;
        ASSERT_TRUE(Eventually([&] { return b.client->HasDataKey(); }));
        EXPECT_EQ(GetText(b, kBerger), "Berger: admin / Passwort-Berger-1");
        // Written by B and read by A: the approved PC holds the same data key, not just one that
        // opens older texts.
        SetOk(b, kRoth, "Roth: sip / Roth-Geheim-3");
        EXPECT_EQ(GetText(a, kRoth), "Roth: sip / Roth-Geheim-3");
        SetOk(a, kBerger, "   ");  // only blanks: stored empty
        // The default "x" keeps a missing field from passing as an empty one.
        EXPECT_EQ(Vault()["creds"][kBerger].value("text", "x"), "");
        EXPECT_EQ(GetText(b, kBerger), "");
        SetOk(a, kBerger, "Berger: admin / Passwort-Berger-4");
    }
    {
        SCOPED_TRACE("A revokes B (rotation) and rejects a waiting PC (no rotation)");
        // Must be read before the revocation, since afterwards the server no longer holds a key
        // for B.
        const std::string oldKey = KeyOf(b);
        ASSERT_TRUE(a.client->ZkRevoke(b.client->GetDevicePub(), nullptr, error)) << error;
        // Revoking takes away B's wrapped copy, but B may still know the key itself. Only the
        // rotation, which encrypts the texts under a new key, makes the old one worthless, as the
        // failed ZkDecrypt below shows.
        ASSERT_TRUE(a.client->ZkRotate({}, nullptr, error)) << error;
        ASSERT_TRUE(Eventually([&] { return !b.client->HasDataKey(); }));
        // An empty result also differs from the old key, so the second condition is needed to wait
        // for a real new one.
        ASSERT_TRUE(Eventually([&] { return KeyOf(a) != oldKey && !KeyOf(a).empty(); }))
            << oldKey << " " << KeyOf(a) << Vault().dump();
        dataKeys.push_back(KeyOf(a));
        EXPECT_EQ(Pin(a).check, kvn::ZkCheckValue(dataKeys.back()));  // its own rotation, no news
        std::string announced;
        EXPECT_FALSE(a.client->Vault().TakeZkAnnouncement(announced)) << announced;
        const std::string stored = Vault()["creds"][kRoth].value("text", "");
        std::string plain;
        EXPECT_FALSE(kvn::ZkDecrypt(oldKey, stored, plain));
        EXPECT_EQ(GetText(a, kRoth), "Roth: sip / Roth-Geheim-3");
        EXPECT_FALSE(Get(b, kRoth, text, error));

        TPc other;  // tom's second PC asks and is rejected
        LogIn(other, "tom");
        ASSERT_TRUE(Eventually([&] { return Find(List(a), other.client->GetDevicePub()) != nullptr; }));
        // A rotation would have rewritten the cipher texts; unchanged entries show that rejecting
        // a PC that never had the key causes none.
        const json before = Vault()["creds"];
        ASSERT_TRUE(a.client->ZkRevoke(other.client->GetDevicePub(), nullptr, error)) << error;
        EXPECT_EQ(Vault()["creds"], before);
        EXPECT_EQ(Find(List(a), other.client->GetDevicePub()), nullptr);
        other.client->Disconnect();
    }
    {
        SCOPED_TRACE("admin PC C recovers with the recovery text");
        LogIn(c, "carl");
        ASSERT_TRUE(Eventually([&] { return c.client->GetZkState() == "on"; }));
        std::string typo = recoveryText;
        // Picks a replacement that always differs: 'A' becomes 'B', anything else becomes 'A'.
        typo[10] = typo[10] == 'A' ? 'B' : 'A';
        std::string otherText, otherPriv;
        kvn::TTechClient::NewRecoveryKey(otherText, otherPriv);
        // Two different refusals: a text that is damaged in itself, and a well-formed one that
        // belongs to another key pair.
        struct {
            std::string text, error;
        } refused[] = {
            {typo, "Das ist kein gültiger Wiederherstellungsschlüssel (Tippfehler?)."},
            {otherText,
             "Dieser Wiederherstellungsschlüssel gehört nicht zu diesem Server (oder wurde ersetzt)."},
        };
        for (const auto& r : refused) {
            EXPECT_FALSE(c.client->ZkRecover(r.text, nullptr, error));
            EXPECT_EQ(error, r.error);
        }
        std::string typed;  // lowercase, spaces and a line break
        // Puts a space after each character and a line break after the one at index 40, so "AB"
        // turns into "a b ". Recovery must ignore both case and white space.
        for (size_t i = 0; i < recoveryText.size(); ++i)
            typed +=
                std::string(1, static_cast<char>(std::tolower(recoveryText[i]))) + (i == 40 ? "\r\n" : " ");
        ASSERT_TRUE(c.client->ZkRecover(typed, nullptr, error)) << error;
        ASSERT_TRUE(Eventually([&] { return c.client->HasDataKey(); }));
        EXPECT_EQ(GetText(c, kLange), "Lange: root / Lange-Geheim-2");

        std::string newText, newPriv;
        kvn::TTechClient::NewRecoveryKey(newText, newPriv);
        // Replacing the recovery key makes the old text useless; it is then refused just like a
        // foreign one.
        ASSERT_TRUE(a.client->ZkSetRecovery(newPriv, nullptr, error)) << error;
        EXPECT_FALSE(c.client->ZkRecover(recoveryText, nullptr, error));
        EXPECT_EQ(error,
                  "Dieser Wiederherstellungsschlüssel gehört nicht zu diesem Server (oder wurde ersetzt).");
        // Now holds both private keys as 64 digits, a bar and 64 digits, 129 characters in all.
        // The search for secrets takes them apart again at 0 and 65.
        recoveryPriv += "|" + newPriv;
    }
    {
        SCOPED_TRACE("tampered cipher text; a wrapped key made for another PC");
        const json before = Vault();
        const std::string stored = before["creds"][kLange].value("text", "");
        std::string tampered = stored;
        // Changes exactly one character: '0' becomes '1', anything else becomes '0'.
        tampered[40] = tampered[40] == '0' ? '1' : '0';
        ASSERT_TRUE(server->Control({{"cmd", "cred-store"}, {"customer", kLange}, {"text", tampered}})
                        .value("ok", false));
        EXPECT_FALSE(Get(a, kLange, text, error));
        EXPECT_EQ(error,
                  "Die Zugangsdaten lassen sich nicht entschlüsseln (falscher Schlüssel oder verändert).");
        // Taken after the tampering. Rotation and switching off both have to decrypt every text,
        // so one unreadable entry must stop them, name the customer and leave the whole vault as
        // it is, with no half-converted state.
        const json tamperedVault = Vault();
        EXPECT_FALSE(a.client->ZkRotate({}, nullptr, error));
        EXPECT_NE(error.find(kLange), std::string::npos) << error;
        EXPECT_FALSE(a.client->ZkOff(nullptr, error));
        EXPECT_NE(error.find(kLange), std::string::npos) << error;
        EXPECT_EQ(Vault(), tamperedVault);
        // Puts the good text back; otherwise the later switch-off would be refused for this
        // customer.
        server->Control({{"cmd", "cred-store"}, {"customer", kLange}, {"text", stored}});

        // A valid wrapping of the right data key, but for A's public key. Stored under C it cannot
        // be opened with C's private key, which C must report as a mismatch. A new approval wraps
        // the key for C and clears it.
        const std::string wrappedForA = kvn::ZkWrap(KeyOf(a), a.client->GetDevicePub());
        server->Control({{"cmd", "zk-wrapped"}, {"pub", c.client->GetDevicePub()}, {"wrapped", wrappedForA}});
        ASSERT_TRUE(Eventually([&] { return c.client->ZkKeyMismatch(); }));
        EXPECT_FALSE(c.client->HasDataKey());
        ASSERT_TRUE(a.client->ZkApprove(c.client->GetDevicePub(), nullptr, error)) << error;
        ASSERT_TRUE(Eventually([&] { return c.client->HasDataKey() && !c.client->ZkKeyMismatch(); }));
    }
    {
        SCOPED_TRACE("a key file of garbage gives a new key pair, waiting again");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // LogIn reads it. The prefix is the usual one; only what follows is garbage.
        std::ofstream(kvn::JoinPath(b.folder, kvn::DeviceKeyFileName(serverKey, "tom")), std::ios::trunc)
            << "dpapi:" << kvn::RandomHex(80) << "\n";
        // Must be read first: LogIn replaces the client and with it the public key.
        const std::string oldPub = b.client->GetDevicePub();
        LogIn(b, "tom");
        EXPECT_NE(b.client->GetDevicePub(), oldPub);
        ASSERT_TRUE(Eventually([&] {
            const auto devices = List(a);
            const kvn::TZkDevice* d = Find(devices, b.client->GetDevicePub());
            return d != nullptr && d->state == "wait";
        }));
        // The file now holds the new key: the next login keeps it.
        EXPECT_EQ(kvn::LoadOrMakeDeviceKey(b.folder, serverKey, "tom"), b.priv);
        // Only in the protected form, readable by its owner only, in a private folder.
        namespace fs = std::filesystem;
        const std::string file = kvn::JoinPath(b.folder, kvn::DeviceKeyFileName(serverKey, "tom"));
        EXPECT_TRUE(ReadFile(file).starts_with("dpapi:"));
        EXPECT_EQ(ReadFile(file).find(b.priv), std::string::npos);
        // The mask leaves the nine permission bits: the file must have 0600 and its folder 0700.
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(b.folder).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    {
        SCOPED_TRACE("nothing secret lies in the data folder or the output");
        std::vector<std::string> secretsToFind = written;
        // Each text is also searched for in hex, since a plain text stored that way would slip
        // past a search for its letters.
        for (const std::string& w : written)
            if (!w.empty() && w.find_first_not_of(' ') != std::string::npos)
                secretsToFind.push_back(kvn::HexEncode(w));
        for (const std::string& k : dataKeys) secretsToFind.push_back(k);
        secretsToFind.push_back(recoveryPriv.substr(0, 64));
        secretsToFind.push_back(recoveryPriv.substr(65));
        // Server output and every regular file under the data folder go into one string, so a new
        // file is covered without a change here.
        std::string everything = server->Output();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDir))
            if (entry.is_regular_file()) everything += ReadFile(entry.path());
        for (const std::string& s : secretsToFind) {
            // The blank text saved earlier is in the list too. Blanks occur in ordinary output and
            // an empty string is found at position 0 of any text, so neither says anything about a
            // leak.
            if (s.find_first_not_of(' ') == std::string::npos) continue;
            EXPECT_EQ(everything.find(s), std::string::npos) << s;
        }
        const json vault = Vault();
        for (const auto& [name, cred] : vault["creds"].items()) {
            const std::string stored = cred.value("text", "");
            EXPECT_TRUE(stored.empty() || kvn::IsZkCipher(stored)) << name;
        }
    }
    {
        SCOPED_TRACE("zk off again, then a server without zero knowledge");
        ASSERT_TRUE(a.client->ZkOff(nullptr, error)) << error;
        ASSERT_TRUE(Eventually([&] { return a.client->GetZkState() == "off" && !a.client->HasDataKey(); }));
        const json vault = Vault();
        EXPECT_TRUE(vault["pcs"].empty());
        EXPECT_EQ(vault.value("rpub", "x"), "");
        EXPECT_TRUE(std::filesystem::exists(dataDir + "/vault-key.json"));
        EXPECT_EQ(GetText(c, kRoth), "Roth: sip / Roth-Geheim-3");
        // B's new key pair was never approved, yet B can read: with zero knowledge off no device
        // key is needed, only the right.
        EXPECT_EQ(GetText(b, kLange), "Lange: root / Lange-Geheim-2");
        // Switched off from PC A: A forgets its pin and saves plain texts again; C, which saw zero
        // knowledge on and did not switch it off itself, sends no text in the clear.
        EXPECT_FALSE(Pin(a).on);
        SetOk(a, kLange, "Lange: root / Lange-Geheim-5");
        EXPECT_TRUE(Pin(c).on);
        EXPECT_FALSE(Set(c, kRoth, "Roth: sip / nie im Klartext", error));
        EXPECT_TRUE(error.starts_with("Zero Knowledge war für diesen Server eingeschaltet")) << error;
        // The old text is still there, so the refused save did not reach the vault.
        EXPECT_EQ(GetText(c, kRoth), "Roth: sip / Roth-Geheim-3");

        ASSERT_TRUE(server->Control({{"cmd", "zk-mode"}, {"mode", "none"}}).value("ok", false));
        LogIn(c, "carl");
        // An empty state means the server does not know zero knowledge at all, unlike "off".
        // Device listing then fails, while credentials still work.
        EXPECT_EQ(c.client->GetZkState(), "");
        kvn::TZkDeviceArray devices;
        std::string state, rpub, rwrapped;
        EXPECT_FALSE(c.client->ZkList(nullptr, devices, state, rpub, rwrapped, error));
        EXPECT_EQ(GetText(c, kRoth), "Roth: sip / Roth-Geheim-3");
    }
}

// The protocol client's own edge cases against the server: a second operation while one runs,
// and the answer of another customer.
TEST_F(ZkVaultTest, OneOperationAtATimeAndOnlyItsOwnAnswer) {
    Account("anna", "admin");
    // Keeps the wait for the withheld answer at 1.5 seconds. It must be set before LogIn, which
    // hands the timeouts to the client.
    timeouts.ZkReplyMs = 1500;
    LogIn(a, "anna");
    ASSERT_TRUE(Eventually([&] { return a.client->GetZkState() == "off"; }));
    std::string error, inner;
    kvn::TZkDeviceArray devices;
    std::string state, rpub, rwrapped;
    bool nested = false;
    // The progress callback runs while the first request waits: a second one is refused at once.
    server->Control({{"cmd", "silent"}, {"on", true}});
    // Progress may be reported more than once, so nested lets only the first call try the second
    // request. That one gets its own error string, because the outer call is still using error.
    kvn::TProgressCallback progress = [&](int64_t, int64_t) {
        if (!nested) {
            nested = true;
            EXPECT_FALSE(a.client->ZkList(nullptr, devices, state, rpub, rwrapped, inner));
            // Answers are allowed again from here, but the outer request has already been
            // swallowed and still runs into its time limit.
            server->Control({{"cmd", "silent"}, {"on", false}});
        }
        return true;
    };
    EXPECT_FALSE(
        a.client->ZkList(progress, devices, state, rpub, rwrapped, error));  // its answer was not sent
    EXPECT_EQ(inner, "Es läuft schon eine Anfrage.");
    // A request that timed out must free the client: the next one goes through and gets its own
    // answer.
    EXPECT_TRUE(a.client->ZkList(nullptr, devices, state, rpub, rwrapped, error)) << error;
    EXPECT_EQ(state, "off");
}

}  // namespace
