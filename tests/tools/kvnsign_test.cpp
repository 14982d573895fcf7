// kvn-sign as a program: its key file, its exit codes and a signature the client accepts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "kvnupdate/clientfolder.h"
#include "kvnupdate/updateoffer.h"
#include "support/tempdir.h"

namespace {

struct TResult {
    // Stays -1 when the pipe can't be opened or the shell doesn't exit normally, so it never
    // equals one of the codes 0, 1 or 2 the tests expect.
    int code = -1;
    std::string out;
};

TResult Sign(const std::string& args) {
    TResult result;
    // The shell splits this line and the arguments are not quoted, so paths passed in must be free
    // of blanks and shell characters. Error output is dropped; only standard output reaches the
    // result.
    const std::string command = std::string(KVN_SIGN_EXE) + " " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) result.out += buffer;
    const int status = pclose(pipe);
    // pclose returns a wait status, not the exit code itself, which has to be extracted first.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class KvnSign : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.File("client"));
        dir.Write("client/kvnclient", "ELF KVN-CLIENT-VERSION:2.5.0; neu");
        dir.Write("client/lib.so", "lib");
    }
    kvntest::TempDir dir;
};

TEST_F(KvnSign, KeygenMakesAPrivateFileAndNeverOverwritesIt) {
    const TResult made = Sign("keygen " + dir.File("p.key"));
    EXPECT_EQ(made.code, 0);
    // The 64 characters that the next test cuts out as the public key, plus one trailing
    // character.
    ASSERT_EQ(made.out.size(), 65u);
    struct stat info {};
    ASSERT_EQ(stat(dir.File("p.key").c_str(), &info), 0);
    // The mask removes the file type bits, leaving the permissions: read and write for the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string key = dir.Read("p.key");
    EXPECT_EQ(Sign("keygen " + dir.File("p.key")).code, 1);
    EXPECT_EQ(dir.Read("p.key"), key);
}

TEST_F(KvnSign, SignsWhatTheServerOffersAndVerifies) {
    const std::string pub = Sign("keygen " + dir.File("p.key")).out.substr(0, 64);
    const std::string other = Sign("keygen " + dir.File("q.key")).out.substr(0, 64);
    ASSERT_EQ(Sign("sign " + dir.File("client") + " --key " + dir.File("p.key")).code, 0);

    // The client's own check of the offer a server makes from the folder.
    kvn::TUpdateOffer offer;
    ASSERT_TRUE(kvn::OfferOfFiles(kvn::ListOfferedFiles(dir.File("client"), {}), offer));
    // Two files from SetUp plus kvnclient.sig, which the sign command has just added.
    EXPECT_EQ(offer.files.size(), 3u);  // the signature is offered too
    EXPECT_TRUE(kvn::SignedByAny(offer, kvn::SignatureOfFile(dir.Read("client/kvnclient.sig")), {pub}));

    // Code 1 means the command was understood but failed, 2 that the command line itself was
    // unusable.
    const struct {
        const char* what;
        std::string args;
        int code;
    } cases[] = {
        {"its key", "verify " + dir.File("client") + " --pub " + pub, 0},
        {"another key", "verify " + dir.File("client") + " --pub " + other, 1},
        {"not a key", "verify " + dir.File("client") + " --pub xyz", 1},
        {"no key file", "sign " + dir.File("client") + " --key " + dir.File("none.key"), 1},
        {"no client in the folder", "sign " + dir.path() + " --key " + dir.File("p.key"), 1},
        {"unknown command", "make " + dir.File("client"), 2},
        {"no option", "sign " + dir.File("client"), 2},
        {"help", "--help", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Sign(c.args).code, c.code) << c.what;

    // The signature stays as it was, so the verify call that gave 0 in the table must now give 1:
    // it covers the library's content too.
    dir.Write("client/lib.so", "lib geändert");
    EXPECT_EQ(Sign("verify " + dir.File("client") + " --pub " + pub).code, 1);
}

}  // namespace
