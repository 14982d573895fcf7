/*
 * Checks where the program finds itself and its folders. One test replaces the file of a running
 * process, the others look at the executable's folder and at the XDG variables with their
 * fallbacks under HOME.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>

#include "support/tempdir.h"

namespace {

// Sets an environment variable for one scope and restores it afterwards.
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied because setenv may invalidate the pointer. had_ tells an empty
        // variable from an unset one, so the destructor can restore either.
        if (const char* old = getenv(name)) old_ = old, had_ = true;
        // A null value removes the variable for the scope.
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvVar() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

  private:
    // Only the pointer is kept, so the name must outlive the object, as string literals do.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(Paths, ExecutableDirIsTheTestProgramsFolder) {
    EXPECT_TRUE(std::filesystem::exists(kvn::JoinPath(kvn::ExecutableDir(), "platform_tests")));
}

TEST(Paths, AProgramReplacedWhileItRunsIsNamedByItsPath) {
    kvntest::TempDir dir;
    const std::string program = dir.File("kvnclient");
    std::filesystem::copy_file("/bin/sleep", program);
    const char* const argv[] = {program.c_str(), "30", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ),
              0);
    EXPECT_EQ(kvn::ExecutablePathOf(pid), program);
    // Linux marks the /proc link of a removed executable with " (deleted)"; the expected answer
    // stays the plain path.
    std::filesystem::remove(program);  // as a reinstall does before it writes the new file
    std::filesystem::copy_file("/bin/sleep", program);
    EXPECT_EQ(kvn::ExecutablePathOf(pid), program);
    kill(pid, SIGKILL);
    // Reaping the killed child keeps it from staying behind as a zombie.
    waitpid(pid, nullptr, 0);
}

TEST(Paths, XdgFoldersAndFallbacks) {
    EnvVar home("HOME", "/home/anna");
    {
        EnvVar data("XDG_DATA_HOME", "/data");
        EnvVar config("XDG_CONFIG_HOME", "/conf/");
        EXPECT_EQ(kvn::AppDataDir("KVN client for innovaphone systems"),
                  "/data/KVN client for innovaphone systems");
        EXPECT_EQ(kvn::UserConfigDir(), "/conf/");
    }
    // A relative path is ignored like an unset variable, so both folders fall back to HOME.
    EnvVar data("XDG_DATA_HOME", "relative/ignored");
    EnvVar config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(kvn::AppDataDir("T"), "/home/anna/.local/share/T");
    EXPECT_EQ(kvn::UserConfigDir(), "/home/anna/.config");
}

}  // namespace
