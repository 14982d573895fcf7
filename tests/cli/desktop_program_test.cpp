// kvnclient's own command line: help and version without a display.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// Starts the desktop program through a shell once per option, with the variables that name a
// display or a Qt platform removed, and checks that it ends with 0 and prints the expected text.
TEST(DesktopProgram, HelpAndVersionNeedNoDisplay) {
    const struct {
        const char* option;
        const char* expected;
    } cases[] = {{"--help", "kvnclient [--help | --version]"},
                 {"--version", "kvnclient " KVN_CLIENT_VERSION "\n"}};
    for (const auto& c : cases) {
        // Standard error goes into the same pipe, so a failed start shows its message in the
        // assertion text.
        const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") +
                                    KVNCLIENT_EXE + " " + c.option + " < /dev/null 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        const int status = pclose(pipe);
        // WIFEXITED comes first because WEXITSTATUS has no meaning for a program that a signal
        // ended.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.option << "\n" << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.option << "\n" << out;
    }
}

}  // namespace
