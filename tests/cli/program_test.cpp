// kvn without a server: help, version, the command line's mistakes and where the settings come from.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/kvnprocess.h"
#include "support/tempdir.h"

namespace {

// One row per run of kvn: args go in front of the --ini option, language becomes the Sprache
// value, and expected need only occur somewhere in stdout, so a reworded help breaks a row only
// where the quoted piece changes.
struct HelpCase {
    const char* args;
    const char* language;  // Sprache in the settings file
    const char* expected;
};

TEST(CliProgram, HelpAndVersionPrintAndEndInTheLanguageOfTheSettings) {
    // An empty Sprache has to give the German help and "en" the English one. In the row with
    // --once --help the help must win: the run ends at once with 0 instead of forwarding.
    const HelpCase cases[] = {
        {"--help", "", "Rückgabewerte:"},
        {"--help", "en", "Exit codes:"},
        {"help", "", "forward"},
        {"login --help", "", "kvn login [ADRESSE] [--user NAME]"},
        {"list --help", "en", "kvn list [customers|connections|pairings|accounts]"},
        {"forward --help", "", "KUNDE<TAB>ZIEL<TAB>http://127.0.0.1:PORT"},
        {"forward --once --help", "en", "until Ctrl+C or SIGTERM (exit 0)"},
        {"--version", "en", "kvn " KVN_CLIENT_VERSION},
    };
    for (const HelpCase& c : cases) {
        kvntest::TempDir dir;
        dir.Write("kvnclient.ini", std::string("[Client]\nSprache=") + c.language + "\n");
        const kvntest::KvnRun run =
            kvntest::RunKvn(dir.path(), std::string(c.args) + " --ini " + dir.File("kvnclient.ini"));
        EXPECT_EQ(run.code, 0) << c.args;
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.args << "\n" << run.out;
        // Asked-for help belongs on stdout, so even a stray warning on stderr fails the row.
        EXPECT_EQ(run.err, "") << c.args;
    }
}

TEST(CliProgram, TheHelpListsEveryVerbAndExitCode) {
    kvntest::TempDir dir;
    dir.Write("kvnclient.ini", "[Client]\nSprache=en\n");
    const std::string help = kvntest::RunKvn(dir.path(), "--help --ini " + dir.File("kvnclient.ini")).out;
    // The two leading spaces belong to each piece: "  0  ok" then matches an entry of the list and
    // not a digit within a sentence.
    for (const char* line :
         {"  login        log in", "  list         show customers", "  forward      keep the",
          "  open         open", "  credentials  read", "  --version    show the version", "  0  ok",
          "  1  other failure", "  2  wrong usage", "  3  login refused", "  4  server unreachable",
          "  5  fingerprint not confirmed or server key changed", "  6  connection lost", "  7  not allowed"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
}

TEST(CliProgram, MistakesOnTheCommandLineEndWithTwoBeforeAnyConnection) {
    // 65536 is one above the highest port and -1 below the lowest. "forward a --port 9000" has a
    // valid port but names a customer without a target.
    for (const char* args :
         {"", "frobnicate", "list bogus", "list --bogus", "list --filter", "list customers extra",
          "login ws://a/ ws://b/", "forward --once=1", "forward a b c", "forward a --port 9000",
          "forward a b --port 65536", "forward a b --port -1"}) {
        kvntest::TempDir dir;
        // An address nobody answers at: a connection attempt would end with 4, not 2.
        dir.Write("kvnclient.ini", "[Server]\nUrl=ws://127.0.0.1:1/kvn-tech\nUser=tom\n");
        const kvntest::KvnRun run =
            kvntest::RunKvn(dir.path(), std::string(args) + " --ini " + dir.File("kvnclient.ini"));
        EXPECT_EQ(run.code, 2) << args << "\n" << run.err;
        EXPECT_TRUE(run.err.starts_with("kvn: ")) << args << "\n" << run.err;
        EXPECT_EQ(run.out, "") << args;
    }
}

// As the desktop client: kvnclient.ini beside the program, taken over from a renamed copy there.
TEST(CliProgram, FindsTheSettingsBesideTheProgram) {
    kvntest::TempDir dir;
    // The program is copied so that the directory beside it is the test's own and holds no
    // settings but those written below.
    std::filesystem::copy_file(KVN_EXE, dir.File("kvn"));
    std::filesystem::permissions(dir.File("kvn"), std::filesystem::perms::owner_all);
    dir.Write("kvnclient-anna.ini", "[Client]\nSprache=en\n");
    // Started directly and without --ini, so kvn has to find the settings itself; stdin comes from
    // /dev/null so that it can't wait for input.
    FILE* pipe = popen((dir.File("kvn") + " --help < /dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    // Reads until fread returns 0 at the end of the output; closing the pipe earlier could stop
    // kvn while it still writes.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // pclose returns the wait status, which is 0 only for a normal exit with code 0.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_NE(out.find("Exit codes:"), std::string::npos) << out;
    EXPECT_EQ(dir.Read("kvnclient.ini"), "[Client]\nSprache=en\n");
}

}  // namespace
