/*
 * Round-trips secrets through DpapiProtect and DpapiUnprotect, whose text form is "dpapi:" plus
 * hex and whose key is a file below XDG_CONFIG_HOME. The fixture points that variable at a
 * temporary folder, and the first protection in a test creates the key file there. The refusal
 * tests make a good text first, then damage the text, switch the folder or spoil the key file, and
 * expect an empty string.
 */
#include "kvncryptb/dpapi.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kvncryptb/hex.h"
#include "platform/secretstore.h"
#include "support/tempdir.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Each test gets its own configuration folder, so its own user key.
class Dpapi : public ::testing::Test {
  protected:
    void SetUp() override {
        // The value is copied before setenv replaces it. hadValue_ tells an unset variable from
        // one set to the empty string, so TearDown can restore either.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old, hadValue_ = true;
        UseConfig(home_.path());
    }
    void TearDown() override {
        hadValue_ ? setenv("XDG_CONFIG_HOME", saved_.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    }

    static void UseConfig(const std::string& dir) { setenv("XDG_CONFIG_HOME", dir.c_str(), 1); }
    // lstat looks at a link itself, not at its target. If it fails, the zeroed st gives mode 0,
    // which matches neither expected mode.
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    kvntest::TempDir home_;

  private:
    std::string saved_;
    bool hadValue_ = false;
};

TEST_F(Dpapi, RestoresAnyBytesAndKeepsTheKeyPrivate) {
    // The s suffix keeps the bytes after the embedded zero; a plain char pointer would end the
    // secret there.
    const std::string secret = "8bf67ea3\0geheim äöü"s;
    const std::string protectedText = kvn::DpapiProtect(secret);
    ASSERT_EQ(protectedText.substr(0, 6), "dpapi:");
    const std::string hex = protectedText.substr(6);
    EXPECT_TRUE(kvn::IsHex(hex, hex.size() / 2));
    EXPECT_EQ(protectedText.find("8bf67ea3"), std::string::npos);
    EXPECT_EQ(kvn::DpapiUnprotect(protectedText), secret);

    const std::string keyPath = kvn::UserKeyPath();
    EXPECT_EQ(fs::path(keyPath).parent_path(), fs::path(home_.path()) / "kvnclient");
    EXPECT_EQ(Mode(fs::path(keyPath).parent_path()), 0700u);
    EXPECT_EQ(Mode(keyPath), 0600u);
    EXPECT_EQ(fs::file_size(keyPath), 32u);

    // The key is made once; every protection draws a fresh nonce.
    const std::string key = home_.Read("kvnclient/userkey");
    const std::string again = kvn::DpapiProtect(secret);
    EXPECT_NE(again, protectedText);
    EXPECT_EQ(kvn::DpapiUnprotect(again), secret);
    EXPECT_EQ(home_.Read("kvnclient/userkey"), key);
}

TEST_F(Dpapi, EmptyAndDamagedInputGiveEmpty) {
    EXPECT_EQ(kvn::DpapiProtect(""), "");
    const std::string good = kvn::DpapiProtect("Zugang");
    std::string flipped = good;
    // Index 20 is the fifteenth hex digit after the six-character prefix. It becomes another valid
    // digit, so form and length stay right and only the content is wrong.
    flipped[20] = flipped[20] == '0' ? '1' : '0';
    for (const std::string& bad :
         {"DPAPI:"s + good.substr(6), "dpapi:"s, "dpapi"s, ""s, good.substr(0, good.size() - 2), good + "00",
          flipped, "dpapi:zz"s, good.substr(6)})
        EXPECT_EQ(kvn::DpapiUnprotect(bad), "") << bad;
}

TEST_F(Dpapi, AnotherUsersBlobOrAMissingKeyGivesEmpty) {
    const std::string mine = kvn::DpapiProtect("Zugang");
    kvntest::TempDir other;
    UseConfig(other.path());
    EXPECT_EQ(kvn::DpapiUnprotect(mine), "");  // no key there: none is made for reading
    EXPECT_FALSE(fs::exists(kvn::UserKeyPath()));
    // With a key in place, the next refusal comes from the wrong key and no longer from a missing
    // one.
    ASSERT_NE(kvn::DpapiProtect("x"), "");  // the other user's own key
    EXPECT_EQ(kvn::DpapiUnprotect(mine), "");
}

TEST_F(Dpapi, KeyFilesOthersCouldReachAreRefusedAndLeftAlone) {
    const std::string protectedText = kvn::DpapiProtect("Zugang");
    const std::string keyPath = kvn::UserKeyPath();
    const std::string key = home_.Read("kvnclient/userkey");
    // Each mode gives the group or others read or write access. Protecting must fail too instead
    // of replacing the key, or older texts would become unreadable.
    for (mode_t mode : {0640, 0620, 0604, 0602, 0660}) {
        ASSERT_EQ(chmod(keyPath.c_str(), mode), 0);
        EXPECT_EQ(kvn::DpapiUnprotect(protectedText), "") << std::oct << mode;
        EXPECT_EQ(kvn::DpapiProtect("neu"), "") << std::oct << mode;
        EXPECT_EQ(home_.Read("kvnclient/userkey"), key);
    }
    ASSERT_EQ(chmod(keyPath.c_str(), 0400), 0);  // read-only for the owner is private enough
    EXPECT_EQ(kvn::DpapiUnprotect(protectedText), "Zugang");
}

TEST_F(Dpapi, KeyFilesOfTheWrongShapeAreRefused) {
    const std::string protectedText = kvn::DpapiProtect("Zugang");
    const std::string keyPath = kvn::UserKeyPath();
    const std::string moved = home_.File("realkey");
    fs::rename(keyPath, moved);

    ASSERT_EQ(symlink(moved.c_str(), keyPath.c_str()), 0);  // even a link to the right key
    EXPECT_EQ(kvn::DpapiUnprotect(protectedText), "");
    EXPECT_EQ(kvn::DpapiProtect("neu"), "");
    // Removes just the link; realkey is read again below.
    fs::remove(keyPath);

    // 33 bytes that begin with the right key. Mode 0600 is set next so that only the length is
    // wrong.
    home_.Write("kvnclient/userkey", home_.Read("realkey") + "x");
    chmod(keyPath.c_str(), 0600);
    EXPECT_EQ(kvn::DpapiUnprotect(protectedText), "");
    EXPECT_EQ(kvn::DpapiProtect("neu"), "");
    fs::remove(keyPath);

    fs::create_directory(keyPath);
    EXPECT_EQ(kvn::DpapiProtect("neu"), "");
}

TEST_F(Dpapi, KeyFilesOfAnotherOwnerAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    const std::string protectedText = kvn::DpapiProtect("Zugang");
    // Root can still read the file and its mode stays 0600, so the refusal has to come from the
    // owner.
    ASSERT_EQ(chown(kvn::UserKeyPath().c_str(), 4242, 4242), 0);
    EXPECT_EQ(kvn::DpapiUnprotect(protectedText), "");
}

}  // namespace
