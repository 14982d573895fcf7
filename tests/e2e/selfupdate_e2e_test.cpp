// The self-update with real programs: kvnclient in a program folder of its own under Xvfb,
// kvn-devserver offering kvnclient_next (the same client one version higher) signed with kvn-sign. xdotool
// types the password and answers the update question as a technician would.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "devserver/store/serverkey.h"
#include "kvncryptb/x25519.h"
#include "support/devserver.h"
#include "support/tempdir.h"
#include "support/xserver.h"
#include "techclient/clientsettings.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy without debug information: a build with full debug information can pass the 64 MiB an
// offered file may have, and the update would rightly not be offered.
void CopyProgram(const std::string& from, const std::string& to) {
    const std::string strip = "strip --strip-debug -o '" + to + "' '" + from + "'";
    ASSERT_EQ(std::system(strip.c_str()), 0) << strip;
}

// What a command prints; the test fails when it does not succeed.
std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << command;
        return out;
    }
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// Processes whose executable is the file at path (or its ".alt" after the swap), by their id.
std::vector<pid_t> ProcessesOf(const std::string& path) {
    std::vector<pid_t> pids;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        const std::string exe = fs::read_symlink(e.path() / "exe", ec).string();
        if (!ec && (exe == path || exe == path + ".alt" || exe == path + " (deleted)"))
            pids.push_back(std::stoi(name));
    }
    return pids;
}

class SelfUpdateEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x.Start());
        server.Account("anna", "Passwort-1");
        fs::create_directories(server.DataDir() + "/client");
        ASSERT_NO_FATAL_FAILURE(CopyProgram(KVN_CLIENT_NEXT_EXE, server.DataDir() + "/client/kvnclient"));
        ASSERT_NO_FATAL_FAILURE(CopyProgram(KVN_CLIENT_EXE, program.File("kvnclient")));
        fs::permissions(program.File("kvnclient"), fs::perms(0755), fs::perm_options::replace);
        std::string priv, error;
        ASSERT_TRUE(kvn::dev::LoadOrCreateServerKey(server.DataDir() + "/server-key.json", priv, error))
            << error;
        // The offered build is signed with kvn-sign by a publisher the installed client trusts.
        const std::string publisher =
            CommandOutput(std::string(KVN_SIGN_EXE) + " keygen '" + run.File("publisher.key") + "'");
        ASSERT_EQ(publisher.size(), 65u);
        CommandOutput(std::string(KVN_SIGN_EXE) + " sign '" + server.DataDir() + "/client' --key '" +
                      run.File("publisher.key") + "'");
        ASSERT_TRUE(fs::exists(server.DataDir() + "/client/kvnclient.sig"));
        program.Write("kvnclient.ini", "[Server]\nUrl=" + server.Url() + "\nUser=anna\n[Known]\n" +
                                           kvn::KnownKey(server.Url()) + "=" + kvn::X25519PublicHex(priv) +
                                           "\n[Update]\nPublisherKey=" + publisher);
        installed = Bytes(program.File("kvnclient"));
    }
    void TearDown() override {
        for (pid_t pid : ProcessesOf(program.File("kvnclient"))) kill(pid, SIGTERM);
    }
    // Starts the installed client, logs in through its dialog and answers the offer with "Ja".
    void StartAndAccept() {
        const std::string start = "cd '" + program.path() + "' && DISPLAY=" + x.Display() +
                                  " QT_QPA_PLATFORM=xcb ./kvnclient > '" + run.File("client.log") +
                                  "' 2>&1 &";
        ASSERT_EQ(std::system(start.c_str()), 0);
        ASSERT_TRUE(x.Answer("Anmeldung am KVN-Server", "type --delay 20 Passwort-1 && xdotool key Return"));
        ASSERT_TRUE(x.Answer("^Aktualisierung$", "key Return"));
    }
    bool LoggedIn() {
        const json status = server.Control({{"cmd", "status"}});
        return status.contains("technicians") && !status["technicians"].empty();
    }
    bool NoNeu() {
        for (const fs::directory_entry& e : fs::directory_iterator(program.path()))
            if (e.path().extension() == ".neu") return false;
        return true;
    }

    kvntest::TXServer x;
    kvntest::TempDir run, program;
    kvntest::TestDevServer server;
    std::string installed;
};

TEST_F(SelfUpdateEndToEnd, TheClientReplacesItselfAndTheNewVersionSaysHello) {
    ASSERT_NO_FATAL_FAILURE(StartAndAccept());
    ASSERT_TRUE(WaitFor(
        [&] { return server.Output().find("hello ver " KVN_NEXT_VERSION "\n") != std::string::npos; }, 60))
        << run.Read("client.log");
    EXPECT_EQ(Bytes(program.File("kvnclient")), Bytes(server.DataDir() + "/client/kvnclient"));
    EXPECT_EQ(fs::status(program.File("kvnclient")).permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_EQ(Bytes(program.File("kvnclient.alt")), installed);
    EXPECT_TRUE(NoNeu());
}

TEST_F(SelfUpdateEndToEnd, FailuresLeaveTheInstalledClientRunningAndUnchanged) {
    const struct {
        const char* what;
        json fault;
        bool altFolder;
    } cases[] = {
        {"cannot be moved aside", nullptr, true},
        {"checksum mismatch",
         {{"cmd", "download-fault"}, {"kind", "checksum"}, {"after", 1}, {"file", "kvnclient"}},
         false},
        {"connection dropped mid-download",
         {{"cmd", "download-fault"}, {"kind", "drop"}, {"after", 2}, {"file", "kvnclient"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.altFolder) {
            fs::create_directories(program.File("kvnclient.alt"));
            program.Write("kvnclient.alt/inhalt", "x");
        }
        if (!c.fault.is_null()) server.Control(c.fault);
        ASSERT_NO_FATAL_FAILURE(StartAndAccept());
        // The error message: the client is still there to show it.
        ASSERT_TRUE(x.Answer("^Aktualisierung$", "key Return"));
        EXPECT_EQ(Bytes(program.File("kvnclient")), installed);
        EXPECT_TRUE(NoNeu());
        EXPECT_FALSE(ProcessesOf(program.File("kvnclient")).empty());
        if (c.fault.is_null() || c.fault["kind"] == "checksum") {
            EXPECT_TRUE(WaitFor([&] { return LoggedIn(); }, 20));
        }
        for (pid_t pid : ProcessesOf(program.File("kvnclient"))) kill(pid, SIGTERM);
        WaitFor([&] { return ProcessesOf(program.File("kvnclient")).empty(); }, 10);
        fs::remove_all(program.File("kvnclient.alt"));
    }
}

}  // namespace
