/*
 * Starts real programs and checks what reaches them: arguments, working folder and open
 * descriptors. A small shell script reports these in a file that the test waits for and reads.
 * Failed starts must give the system's error text.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/tempdir.h"

namespace {

using kvntest::TempDir;

// Waits up to 10 s for a file the started program writes last.
bool WaitForFile(const std::string& path) {
    // 1000 tries 10 ms apart make up the 10 seconds.
    for (int i = 0; i < 1000; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A script that writes its arguments, working folder, parent and open descriptors into "out".
void WriteReporter(const TempDir& dir) {
    // The report is written under another name and then renamed, so once "out" exists it is
    // complete.
    dir.Write("reporter",
              "#!/bin/sh\n"
              "{ for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; printf 'pwd=%s\\n' \"$(pwd)\";\n"
              "  printf 'fds=%s\\n' \"$(ls /proc/$$/fd | sort -n | tr '\\n' ' ')\"; } > \"" +
                  dir.File("out.tmp") + "\"\nmv \"" + dir.File("out.tmp") + "\" \"" + dir.File("out") +
                  "\"\n");
    std::filesystem::permissions(dir.File("reporter"), std::filesystem::perms::owner_all);
}

TEST(Process, StartsWithArgumentsInTheFolderAndInheritsNoDescriptor) {
    TempDir dir, work;
    WriteReporter(dir);
    // Without close-on-exec on purpose, at a number the shell does not use itself.
    const int leaked = 57;
    // dup2 puts the copy at the wanted number without the close-on-exec flag, so only StartProcess
    // can keep it from the child.
    const int opened = open("/dev/null", O_RDONLY);
    ASSERT_EQ(dup2(opened, leaked), leaked);
    close(opened);
    std::string error;
    ASSERT_TRUE(kvn::StartProcess(dir.File("reporter"), {"eins", "zwei drei", ""}, work.path(), error))
        << error;
    close(leaked);
    ASSERT_TRUE(WaitForFile(dir.File("out")));
    const std::string out = dir.Read("out");
    // The argument with a blank must stay in one piece, and the empty one must still arrive as its
    // own line.
    EXPECT_NE(out.find("arg=eins\narg=zwei drei\narg=\npwd=" + work.path() + "\n"), std::string::npos) << out;
    // The blanks on both sides keep 57 from matching inside a longer number.
    EXPECT_EQ(out.find(" " + std::to_string(leaked) + " "), std::string::npos) << out;
}

TEST(Process, WhatCannotStartIsReportedWithTheSystemsText) {
    TempDir dir;
    WriteReporter(dir);
    dir.Write("plain", "kein Programm");
    const struct {
        std::string program, workDir, error;
    } cases[] = {
        {dir.File("fehlt"), "", "No such file or directory"},
        {dir.File("plain"), "", "Permission denied"},
        {dir.File("reporter"), dir.File("kein-ordner"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(kvn::StartProcess(c.program, {}, c.workDir, error)) << c.program;
        EXPECT_EQ(error, c.error) << c.program;
    }
    // The reporter itself could run, so no output shows that it was not started in some other
    // folder instead.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
}

}  // namespace
