// kvn forward against kvn-devserver: the printed ports serve the demo pages, a signal ends it
// cleanly, a server that goes away ends it with its own code.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <filesystem>

#include "cli/fixture.h"
#include "cli/verbs.h"
#include "integration/localhttp.h"
#include "platform/socket.h"

namespace {

using kvntest::CliFixture;
using kvntest::KvnProcess;
using kvntest::KvnRun;

// Runs port forwarding as a child process, as a single pass that ends by itself, and inside the
// test process. The child's output lines give the local port, which is then used for a real HTTP
// request or watched until its target goes. Each test logs in first, because that writes the
// settings file with the address and user the forward runs rely on. The password is not saved
// there, so each run gets it through the environment.
constexpr char kPassword[] = "KVN_PASSWORD=Passwort-1";

uint16_t PortOf(const std::string& line) {
    const size_t colon = line.rfind(':');
    return colon == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
}

// Uses the error_code forms, so a folder that can't be opened counts as 0 instead of throwing.
// When it counts /proc/self/fd, the iterator's own descriptor is included each time, which leaves
// comparisons between two counts correct.
size_t Entries(const std::string& folder) {
    size_t count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++count;
    return count;
}

class CliForward : public CliFixture {};

TEST_F(CliForward, PrintsPortsThatServeTheDemoPageAndEndsCleanlyOnSigterm) {
    LogIn("chef");
    KvnProcess forward(dir.path(), "forward 'Autohaus Berger' --ini " + Ini(), kPassword);
    const std::string line = forward.LineStarting("Autohaus Berger\tPBX\thttp://127.0.0.1:");
    const uint16_t port = PortOf(line);
    ASSERT_NE(port, 0) << kvntest::ReadFile(dir.File("stderr-long.txt"));

    kvntest::LocalHttp http(port, "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_NE(http.Response().find("<title>Autohaus Berger – PBX</title>"), std::string::npos);
    // Reader, sender and tunnel poller besides the main thread while it runs.
    const std::string proc = "/proc/" + std::to_string(forward.Pid());
    EXPECT_GE(Entries(proc + "/task"), 4u);

    // Wait returns only after the process has been reaped, so the port check that follows can't
    // meet a forward that is still shutting down.
    EXPECT_EQ(forward.Wait(SIGTERM), 0) << kvntest::ReadFile(dir.File("stderr-long.txt"));
    EXPECT_FALSE(kvntest::LocalPortAccepts(port));
}

TEST_F(CliForward, OnceNamesTheMatchingTargetsAndEnds) {
    LogIn("chef");
    // Without words all 4 targets are listed, a customer in any case of letters gives its 2, and a
    // further word narrows them to 1. A customer that doesn't exist gives no line but still exit
    // code 0.
    const struct {
        const char* words;
        size_t lines;
    } cases[] = {{"", 4}, {"'autohaus berger'", 2}, {"'Autohaus Berger' gateway", 1}, {"'Kein Kunde'", 0}};
    for (const auto& c : cases) {
        const KvnRun run = Kvn(std::string("forward --once ") + c.words, "", kPassword);
        EXPECT_EQ(run.code, 0) << c.words << "\n" << run.err;
        EXPECT_EQ(static_cast<size_t>(std::count(run.out.begin(), run.out.end(), '\n')), c.lines)
            << c.words << "\n"
            << run.out;
    }
}

TEST_F(CliForward, ATargetThatGoesIsNamedAndTheServerGoingAwayEndsWithSix) {
    LogIn("chef");
    KvnProcess forward(dir.path(), "forward --ini " + Ini(), kPassword);
    ASSERT_NE(PortOf(forward.LineStarting("Hotel Seeblick\tPBX\thttp://")), 0);
    server->Control(R"({"cmd":"disconnect","customer":"Hotel Seeblick"})");
    EXPECT_EQ(forward.LineStarting("Hotel Seeblick\tPBX\t-"), "Hotel Seeblick\tPBX\t-");
    server->Control(R"({"cmd":"drop"})");
    // No signal is sent here, so 6 is the code the program chose itself after the connection was
    // dropped.
    EXPECT_EQ(forward.Wait(0), 6);
}

// The same run inside this process: after the end no thread and no descriptor of it is left.
TEST_F(CliForward, AStopLeavesNoThreadAndNoDescriptor) {
    LogIn("chef");
    kvn::cli::TCliContext context;
    context.iniPath = Ini();
    context.settings = kvn::LoadClientSettings(context.iniPath);
    kvn::cli::TArguments args;
    args.words = {"Autohaus Berger"};
    setenv("KVN_PASSWORD", "Passwort-1", 1);

    // Counted after the login and the loading of the settings, so only what Forward itself starts
    // or opens can make a difference.
    const size_t threadsBefore = Entries("/proc/self/task"), descriptorsBefore = Entries("/proc/self/fd");
    size_t threadsWhile = 0, descriptorsWhile = 0;
    // The counts have to be taken from inside the callback, the one place where test code runs
    // while Forward is active.
    const int code = kvn::cli::Forward(context, args, [&](int64_t) {
        threadsWhile = Entries("/proc/self/task");
        descriptorsWhile = Entries("/proc/self/fd");
        return true;
    });
    // Removed again so that programs started by later tests in this process don't inherit the
    // password.
    unsetenv("KVN_PASSWORD");
    EXPECT_EQ(code, 0);
    EXPECT_GT(threadsWhile, threadsBefore);
    EXPECT_GT(descriptorsWhile, descriptorsBefore);
    EXPECT_EQ(Entries("/proc/self/task"), threadsBefore);
    EXPECT_EQ(Entries("/proc/self/fd"), descriptorsBefore);
}

}  // namespace
