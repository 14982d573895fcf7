#include "platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace {

// Sets an environment variable for one scope and restores it afterwards.
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old, had_ = true;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvVar() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(Paths, ExecutableDirIsTheTestProgramsFolder) {
    EXPECT_TRUE(std::filesystem::exists(kvn::JoinPath(kvn::ExecutableDir(), "platform_tests")));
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
    EnvVar data("XDG_DATA_HOME", "relative/ignored");
    EnvVar config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(kvn::AppDataDir("T"), "/home/anna/.local/share/T");
    EXPECT_EQ(kvn::UserConfigDir(), "/home/anna/.config");
}

}  // namespace
