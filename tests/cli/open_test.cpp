// kvn open and kvn credentials against kvn-devserver: the browser's command line, and the rules of
// the credentials dialog.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "cli/fixture.h"
#include "integration/localhttp.h"
#include "techclient/zkpin.h"

namespace {

using kvntest::CliFixture;
using kvntest::KvnProcess;
using kvntest::KvnRun;

// Tests two commands that act on one customer: opening a target in a browser and showing stored
// credentials. The browser is replaced by a shell script whose path is written into the settings
// file after the login, so that the saved address and user stay in place. The credentials tests
// use accounts with different rights and second factors instead, and pass the login on each
// command line. XDG_DATA_HOME points into the test's folder, which keeps browser profiles and key
// files away from the real user's data.
class CliOpen : public CliFixture {};

// A stand-in browser that writes down its arguments, one per line.
TEST_F(CliOpen, StartsTheBrowserWithTheCustomersProfileAndProxyAndKeepsThePortsOpen) {
    LogIn("tom");
    // The arguments go to a temporary file that is then renamed, so once "args" exists it is
    // complete. Writing to it directly would let the wait below find it half written.
    dir.Write("browser", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + dir.File("args.tmp") + " && mv " +
                             dir.File("args.tmp") + " " + dir.File("args") + "\n");
    // Without the execute permission the script could not be started as a program.
    std::filesystem::permissions(dir.File("browser"), std::filesystem::perms::owner_all);
    kvn::TIniFile ini(Ini());
    ini.WriteString("Browser", "Path", dir.File("browser"));
    ASSERT_TRUE(ini.Save());

    const std::string environment = "KVN_PASSWORD=Passwort-1 XDG_DATA_HOME=" + dir.File("home");
    KvnProcess open(dir.path(), "open 'autohaus berger' pbx --ini " + Ini(), environment);
    const std::string line = open.LineStarting("Autohaus Berger\tPBX\thttp://127.0.0.1:");
    ASSERT_FALSE(line.empty()) << kvntest::ReadFile(dir.File("stderr-long.txt"));
    ASSERT_TRUE(kvntest::Eventually([&] { return std::filesystem::exists(dir.File("args")); }));

    const std::string args = dir.Read("args");
    // The space in the customer's name becomes an underscore in the folder name. The newline at
    // the end makes the whole argument match, not just its beginning.
    EXPECT_NE(args.find("--user-data-dir=" + dir.File("home") + "/kvn-client/browser/Autohaus_Berger\n"),
              std::string::npos)
        << args;
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("home") + "/kvn-client/browser/Autohaus_Berger"));
    EXPECT_NE(args.find("--proxy-server=http://127.0.0.1:"), std::string::npos) << args;
    // The browser gets the target's own address as its last argument, not the local port; the
    // proxy is what makes that address reachable.
    EXPECT_TRUE(args.ends_with("\nhttp://pbx.berger.demo\n")) << args;
    // The browser's way through the proxy port it was given.
    const size_t at = args.find("--proxy-server=http://127.0.0.1:") + 32;
    const auto proxy = static_cast<uint16_t>(std::stoi(args.substr(at, args.find('\n', at) - at)));
    kvntest::LocalHttp http(
        proxy, "GET http://pbx.berger.demo/ HTTP/1.1\r\nHost: pbx.berger.demo\r\nConnection: close\r\n\r\n");
    EXPECT_NE(http.Response().find("<title>Autohaus Berger – PBX</title>"), std::string::npos);

    // The program was still serving the request after the browser script had ended, and stops only
    // on the signal.
    EXPECT_EQ(open.Wait(SIGTERM), 0);
}

TEST_F(CliOpen, WithoutABrowserOrATargetNothingStarts) {
    LogIn("tom");
    kvn::TIniFile ini(Ini());
    ini.WriteString("Browser", "Path", dir.File("browser"));
    ASSERT_TRUE(ini.Save());
    // This script leaves a file behind when it runs, so the file's absence at the end shows that
    // none of the three runs started it.
    dir.Write("browser", "#!/bin/sh\ntouch " + dir.File("started") + "\n");
    std::filesystem::permissions(dir.File("browser"), std::filesystem::perms::owner_all);
    // Each of these ends with 1, unlike forward --once, where a customer that doesn't exist gives
    // 0.
    for (const char* words : {"'Stadtwerke Nordheim'", "'Autohaus Berger' Telefon", "'Kein Kunde'"}) {
        const KvnRun run = Kvn(std::string("open ") + words, "",
                               "KVN_PASSWORD=Passwort-1 XDG_DATA_HOME=" + dir.File("home"));
        EXPECT_EQ(run.code, 1) << words << "\n" << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("started")));
}

class CliCredentials : public CliFixture {};

TEST_F(CliCredentials, TheDialogsRulesDecideAndOnlyShowPrintsTheText) {
    constexpr char kText[] = "admin / geheim-4711";
    // Filled in by the administrator's connection and needed again further down, where the name of
    // the key file is formed from it.
    std::string key;
    {
        // Stored the desktop client's way: an administrator with a second factor saves the text.
        const std::string secret = Account("boss", "admin", true);
        kvn::TTechClient admin(0);
        std::string error, changed, by;
        ASSERT_TRUE(admin.Connect(url, key, error)) << error;
        // The password alone gives false because the account has a second factor; LoginCode then
        // completes the same login.
        EXPECT_FALSE(admin.Login("boss", "Passwort-1", error));
        ASSERT_TRUE(admin.LoginCode(TotpNow(secret), error)) << error;
        // Waits until the client reports the second factor for credentials, since this may come
        // only after the login call has returned.
        ASSERT_TRUE(kvntest::Eventually([&] { return admin.CredTfa(); }));
        ASSERT_TRUE(admin.SetCredentials("Autohaus Berger", kText, nullptr, changed, by, error)) << error;
        admin.Disconnect();
    }
    // The right and the second factor are each refused with 7 when the other is missing. With both
    // the command succeeds, but the text is printed only when --show is given as well.
    const struct {
        const char* name;
        int right;
        bool secondFactor;
        const char* options;
        int exit;
        bool textShown;
    } cases[] = {
        {"no right", 0, true, "", 7, false},
        {"right but no second factor", 1, false, "", 7, false},
        {"right and second factor", 1, true, "", 0, false},
        {"right, second factor and --show", 1, true, " --show", 0, true},
    };
    // Holds only the address: the user, the password and the fingerprint come with each command
    // below.
    dir.Write("kvnclient.ini", "[Server]\nUrl=" + url + "\n");
    int accounts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string user = "cred" + std::to_string(++accounts);
        const std::string secret = Account(user, "tech", c.secondFactor);
        server->Control(nlohmann::json{{"cmd", "cred-right"}, {"user", user}, {"right", c.right}}.dump());
        std::string args = "credentials 'Autohaus Berger' --user " + user +
                           " --password-stdin --fingerprint " + fingerprint + c.options;
        // Made right before the run, as the code is valid only for a short time.
        if (c.secondFactor) args += " --code " + TotpNow(secret);
        const KvnRun run = Kvn(args, "Passwort-1\n", "XDG_DATA_HOME=" + dir.File("home"));
        EXPECT_EQ(run.code, c.exit) << run.err;
        EXPECT_EQ(run.out.find(kText) != std::string::npos, c.textShown) << run.out;
        // The stored text must not reach the error output, not even when it is shown.
        EXPECT_EQ(run.err.find(kText), std::string::npos) << run.err;
    }

    // This PC saw zero knowledge on for the account, and the server now has it off: the text is
    // shown, and the warning says why nothing will be sent in the clear.
    const std::string user = "cred" + std::to_string(++accounts);
    const std::string secret = Account(user, "tech", true);
    server->Control(nlohmann::json{{"cmd", "cred-right"}, {"user", user}, {"right", 1}}.dump());
    const std::string keys = dir.File("home") + "/kvn-client/zk";
    std::filesystem::create_directories(keys);
    // The file name is formed from the server's key and the user, so the entry counts for this
    // account on this server. It lies under the same folder that the run below gets as
    // XDG_DATA_HOME.
    ASSERT_TRUE(kvn::WriteZkPin(keys + "/" + kvn::ZkPinFileName(key, user), {true, "", ""}));
    // No fingerprint is given here, unlike in the loop; the settings file those runs used is still
    // in place.
    const KvnRun run = Kvn(
        "credentials 'Autohaus Berger' --show --user " + user + " --password-stdin --code " + TotpNow(secret),
        "Passwort-1\n", "XDG_DATA_HOME=" + dir.File("home"));
    EXPECT_EQ(run.code, 0) << run.err;
    // The warning goes to the error output and doesn't stop the command, so the text and exit code
    // 0 are expected along with it.
    EXPECT_NE(run.out.find(kText), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Der Server meldet Zero Knowledge als ausgeschaltet"), std::string::npos)
        << run.err;
}

}  // namespace
