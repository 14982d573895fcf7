// A client package made by the administrator's window of a packaged install, unpacked with unzip
// into an empty folder and started there under Xvfb: the unpacked program runs, has the server and
// the technician from its settings file and logs in without asking about the server's fingerprint.
// xdotool types the password, which the package does not carry.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <filesystem>
#include <fstream>

#include "clientform/accounts/clientpackagesaver.h"
#include "clientform/loggedinform.h"
#include "clientform/update/clientupdate.h"
#include "support/xserver.h"

namespace {

namespace fs = std::filesystem;
using kvntest::Answer;
using kvntest::TempDir;

constexpr char kPassword[] = "Geheim-Tom-1";

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Shell(const std::string& command) {
    return std::system(command.c_str());
}

class ClientPackageEndToEnd : public kvntest::DemoFormTest {
  protected:
    void TearDown() override {
        const std::string pid = run.Read("client.pid");
        if (!pid.empty()) kill(std::stoi(pid), SIGTERM);
        DemoFormTest::TearDown();
    }
    bool LoggedIn(const std::string& user) {
        const nlohmann::json status = server.Control({{"cmd", "status"}});
        for (const auto& name : status.value("technicians", nlohmann::json::array()))
            if (name == user) return true;
        return false;
    }

    kvntest::TXServer x;
    TempDir run, program, unpacked, userHome;
};

TEST_F(ClientPackageEndToEnd, TheUnpackedClientLogsInAsTheTechnicianWithoutAFingerprintQuestion) {
    LogIn();
    server.Account("tom", kPassword, "tech");
    // Packed from where the Debian package installs it: the system's program folder with other
    // programs' files beside it, which stay out; the unpacked folder still runs.
    for (const std::string folder : {"usr/bin", "usr/share/kvn-client"})
        fs::create_directories(program.File(folder));
    const std::string exe = program.File("usr/bin/kvnclient");
    fs::copy_file(KVN_CLIENT_EXE, exe);
    fs::permissions(exe, fs::perms(0755), fs::perm_options::replace);
    program.Write("usr/bin/libneighbour.so.1", "another program's library");
    program.Write("usr/share/kvn-client/packaged", "");
    form->Areas().Update().Hooks.ExecutablePath = [exe] { return exe; };
    const std::string zip = run.File("KVN-Client_tom.zip");
    form->SavePathAsker = [&](const QString&, const QString&, const QString&) {
        return QString::fromStdString(zip);
    };
    modals.Add(Answer("OK"));
    form->Areas().ClientPackages().SaveClientPackage("tom");
    ASSERT_EQ(modals.Left(), 0u);

    ASSERT_EQ(Shell("unzip -tq '" + zip + "' > /dev/null"), 0);
    ASSERT_EQ(Shell("unzip -q '" + zip + "' -d '" + unpacked.path() + "'"), 0);
    const std::string folder = unpacked.File("KVN-Client");
    struct stat st {};
    ASSERT_EQ(stat((folder + "/kvnclient").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(Bytes(folder + "/kvnclient") == Bytes(KVN_CLIENT_EXE));
    EXPECT_FALSE(fs::exists(folder + "/libneighbour.so.1"));
    EXPECT_EQ(Bytes(zip).find(kPassword), std::string::npos);
    EXPECT_EQ(Bytes(folder + "/kvnclient.ini").find(kPassword), std::string::npos);

    ASSERT_TRUE(x.Start());
    // A PC of its own: private data and configuration folders.
    Shell("(cd '" + folder + "' && exec env DISPLAY=" + x.Display() + " QT_QPA_PLATFORM=xcb XDG_DATA_HOME='" +
          userHome.File("data") + "' XDG_CONFIG_HOME='" + userHome.File("config") + "' ./kvnclient > '" +
          run.File("client.log") + "' 2>&1) & echo $! > '" + run.File("client.pid") + "'");
    // The login dialog comes with server and user filled in and the password field focused (no
    // window manager: the window gets the focus itself).
    ASSERT_TRUE(x.Answer("Anmeldung am KVN-Server",
                         std::string("type --delay 20 '") + kPassword + "' && xdotool key Return"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return LoggedIn("tom"); }, 60000)) << run.Read("client.log");
}

}  // namespace
