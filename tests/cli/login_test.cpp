// kvn login against kvn-devserver: trust on first use, a changed key, passwords and second factors.
#include <gtest/gtest.h>

#include <cctype>

#include "cli/fixture.h"

namespace {

using kvntest::CliFixture;
using kvntest::KvnRun;

// A fingerprint as someone might type it: small letters, no dashes.
std::string Lower(const std::string& fingerprint) {
    std::string text;
    for (char c : fingerprint)
        if (c != '-') text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return text;
}

// Has the form of a server key, 64 hex characters, but is not the key of the server under test.
constexpr char kOtherKey[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Unknown leaves [Known] empty, Same enters the key the fixture read from the server, and Other
// enters kOtherKey.
enum class Trust { Unknown, Same, Other };
enum class Code { None, Right, Wrong };

// The exit code and the remembered key are checked separately because they don't go together: a
// refused password ends with 3, yet the key confirmed by the fingerprint stays stored.
struct LoginCase {
    const char* name;
    const char* password;
    bool secondFactor;
    Code code;
    const char* fingerprint;  // "" none, "right", or the text given
    Trust known;              // what [Known] holds for the address before
    int exit;
    bool trusted;  // [Known] holds the server's key afterwards
};

class CliLogin : public CliFixture {};

TEST_F(CliLogin, TrustPasswordAndSecondFactorGiveTheirExitCodes) {
    // Code 5 stands for a server that isn't trusted and 3 for a login that is refused. A given
    // fingerprint outranks the stored key in both directions: a wrong one stops the login although
    // the key is known, and the right one replaces a key that has changed. Without one, an unknown
    // key can't be confirmed, since standard input is a file and there is nobody to ask.
    const LoginCase cases[] = {
        {"right fingerprint", "Passwort-1", false, Code::None, "right", Trust::Unknown, 0, true},
        {"fingerprint in small letters without dashes", "Passwort-1", false, Code::None, "lower",
         Trust::Unknown, 0, true},
        {"wrong fingerprint", "Passwort-1", false, Code::None, "0000-0000-0000-0000", Trust::Unknown, 5,
         false},
        {"no fingerprint and nobody to ask", "Passwort-1", false, Code::None, "", Trust::Unknown, 5, false},
        {"key known from before", "Passwort-1", false, Code::None, "", Trust::Same, 0, true},
        {"known key but another fingerprint given", "Passwort-1", false, Code::None, "0000-0000-0000-0000",
         Trust::Same, 5, true},
        {"changed key", "Passwort-1", false, Code::None, "", Trust::Other, 5, false},
        {"changed key confirmed by its fingerprint", "Passwort-1", false, Code::None, "right", Trust::Other,
         0, true},
        {"wrong password", "Passwort-2", false, Code::None, "right", Trust::Unknown, 3, true},
        {"second factor with the right code", "Passwort-1", true, Code::Right, "right", Trust::Unknown, 0,
         true},
        {"second factor with a wrong code", "Passwort-1", true, Code::Wrong, "right", Trust::Unknown, 3,
         true},
        {"second factor without a code", "Passwort-1", true, Code::None, "right", Trust::Unknown, 3, true},
    };
    int accounts = 0;
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An account per case: a code counts only once.
        const std::string user = "case" + std::to_string(++accounts);
        // Empty for an account without a second factor; the cases that use the secret all have
        // one.
        const std::string secret = Account(user, "tech", c.secondFactor);
        const std::string known = c.known == Trust::Unknown ? ""
                                  : c.known == Trust::Same  ? serverKey
                                                            : kOtherKey;
        // The settings file is written anew for each case, so no key, address or user saved by the
        // case before can decide this one.
        dir.Write("kvnclient.ini", known.empty() ? "" : "[Known]\n" + url + "=" + known + "\n");

        std::string args = "login " + url + " --user " + user + " --password-stdin";
        const std::string fp = c.fingerprint;
        // "right" and "lower" are markers for the server's real fingerprint in two spellings;
        // other text that isn't empty is passed on as it stands.
        if (fp == "right") args += " --fingerprint " + fingerprint;
        if (fp == "lower") args += " --fingerprint " + Lower(fingerprint);
        if (!fp.empty() && fp != "right" && fp != "lower") args += " --fingerprint " + fp;
        // The code is worked out just before the run because it depends on the current time step.
        // WrongCode also avoids the codes of the steps before and after, so a step change in
        // between can't make it right.
        if (c.code == Code::Right) args += " --code " + TotpNow(secret);
        if (c.code == Code::Wrong) args += " --code " + WrongCode(secret);
        const KvnRun run = Kvn(args, std::string(c.password) + "\n");

        EXPECT_EQ(run.code, c.exit) << run.err;
        const kvn::TIniFile ini(Ini());
        EXPECT_EQ(ini.ReadString("Known", url, "") == serverKey, c.trusted);
        // Address and user are saved only by a login that succeeds, while the key above may be
        // stored even when the login fails.
        EXPECT_EQ(ini.ReadString("Server", "User", ""), c.exit == 0 ? user : "");
        EXPECT_EQ(ini.ReadString("Server", "Url", ""), c.exit == 0 ? url : "");
        // The password must not show up in either output, whatever the result.
        EXPECT_EQ(run.err.find(c.password), std::string::npos);
        EXPECT_EQ(run.out.find(c.password), std::string::npos);
    }
}

TEST_F(CliLogin, AChangedKeyIsNamedWithBothFingerprints) {
    // The language is set to English because the check below searches for English words in the
    // message.
    dir.Write("kvnclient.ini", "[Client]\nSprache=en\n[Known]\n" + url + "=" + kOtherKey + "\n");
    const KvnRun run = Kvn("login " + url + " --user tom --password-stdin", "Passwort-1\n");
    EXPECT_EQ(run.code, 5);
    EXPECT_NE(run.err.find("DIFFERENT server"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(fingerprint), std::string::npos) << run.err;
}

TEST_F(CliLogin, TheSavedAddressAndUserServeTheNextLoginWithThePasswordFromTheEnvironment) {
    LogIn("tom");
    // The input is empty and no password is in the environment, so the run stops with 2 although
    // address, user and key are all saved.
    const KvnRun withoutPassword = Kvn("login");
    EXPECT_EQ(withoutPassword.code, 2) << withoutPassword.err;
    const KvnRun run = Kvn("login", "", "KVN_PASSWORD=Passwort-1");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("tom (tech)"), std::string::npos) << run.out;
}

TEST(CliLoginPlain, AnUnreachableServerAndOneNotSetUpAreRefused) {
    kvntest::TempDir dir;
    // This server is reachable and its fingerprint is right, so the refusal with 3 comes from its
    // having no account. Declared after the folder, it is destroyed before it.
    kvntest::DevServerProcess fresh(KVN_DEVSERVER_EXE, dir.File("data"));  // no account yet
    const std::string fp = fresh.Value("fingerprint");
    const struct {
        // A port where nothing answers and an address with the http scheme both end with 4, before
        // any login.
        std::string url;
        int exit;
    } cases[] = {{"ws://127.0.0.1:1/kvn-tech", 4}, {"http://127.0.0.1/", 4}, {fresh.Url(), 3}};
    for (const auto& c : cases) {
        const KvnRun run = kvntest::RunKvn(dir.path(),
                                           "login " + c.url + " --user tom --password-stdin --fingerprint " +
                                               fp + " --ini " + dir.File("k.ini"),
                                           "Passwort-1\n");
        EXPECT_EQ(run.code, c.exit) << c.url << "\n" << run.err;
    }
}

// What the server asks for before it gives access (a second factor to set up under a policy that
// wants one) is done in the desktop client only.
TEST(CliLoginPlain, ASecondFactorStillToSetUpIsLeftToTheDesktopClient) {
    kvntest::TempDir dir;
    // The policy asks every account for a second factor, and the account made below has none, so
    // the password alone can't complete the login.
    kvntest::DevServerProcess server(KVN_DEVSERVER_EXE, dir.File("data"), "--tfa all");
    ASSERT_NE(
        server.Control(R"({"cmd":"account","user":"tom","pass":"Passwort-1","role":"tech"})").find("true"),
        std::string::npos);
    const KvnRun run =
        kvntest::RunKvn(dir.path(),
                        "login " + server.Url() + " --user tom --password-stdin --fingerprint " +
                            server.Value("fingerprint") + " --ini " + dir.File("k.ini"),
                        "Passwort-1\n");
    EXPECT_EQ(run.code, 3) << run.err;
    // The message has to name the desktop program, where the setup can be done.
    EXPECT_NE(run.err.find("kvnclient"), std::string::npos) << run.err;
}

}  // namespace
