/*
 * Covers the file name check, the size-limited reader and the file digest. Each file test works in
 * its own temporary folder. A refused read answers false, and a file that cannot be hashed gives
 * an empty digest string.
 */
#include "kvnupdate/filechecks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kvncryptb/digest.h"
#include "support/tempdir.h"

namespace {

TEST(FileChecks, SafeFileNames) {
    struct Case {
        std::string name;
        bool safe;
    } cases[] = {
        {"kvnclient.exe", true},
        {"KVN_app-1.2.zip", true},
        {std::string(100, 'a'), true},
        {std::string(101, 'a'), false},
        {"", false},
        {".hidden", false},
        {"..zip", false},
        {"a..b", false},
        {"dir/file", false},
        {"dir\\file", false},
        {"with space", false},
        {"umlaut-ä.zip", false},
        {"nul\0x", false},
    };
    // As a plain literal the row's name would end at the zero byte and be just "nul". The explicit
    // length of 5 keeps the zero and the x. The index 12 must move along if a row is added above
    // it.
    cases[12].name = std::string("nul\0x", 5);
    for (const Case& c : cases) EXPECT_EQ(kvn::IsSafeFileName(c.name), c.safe) << c.name;
}

TEST(FileChecks, ReadsUpToSixtyFourMebibytes) {
    kvntest::TempDir dir;
    const std::string limit = dir.File("limit.bin"), over = dir.File("over.bin");
    // resize_file needs an existing file, so the comma expression writes an empty one first and
    // then yields its path.
    std::filesystem::resize_file((dir.Write("limit.bin", ""), limit), kvn::kMaxCheckedFileSize);
    std::filesystem::resize_file((dir.Write("over.bin", ""), over), kvn::kMaxCheckedFileSize + 1);
    std::string content = "old";
    EXPECT_TRUE(kvn::ReadWholeFile(limit, content));
    EXPECT_EQ(content.size(), static_cast<size_t>(kvn::kMaxCheckedFileSize));
    EXPECT_FALSE(kvn::ReadWholeFile(over, content));
    // The successful read above left 64 MiB in content, so this shows that a refused read also
    // clears the old text.
    EXPECT_TRUE(content.empty());
    EXPECT_EQ(kvn::FileSha256Hex(over), "");
    EXPECT_FALSE(kvn::ReadWholeFile(dir.File("missing"), content));
    EXPECT_FALSE(kvn::ReadWholeFile(dir.path(), content));  // a folder
}

TEST(FileChecks, Sha256OfAFile) {
    kvntest::TempDir dir;
    dir.Write("abc.txt", "abc");
    EXPECT_EQ(kvn::FileSha256Hex(dir.File("abc.txt")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    dir.Write("empty", "");
    EXPECT_EQ(kvn::FileSha256Hex(dir.File("empty")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(kvn::FileSha256Hex(dir.File("missing")), "");
    EXPECT_EQ(kvn::FileSha256Hex(dir.path()), "");  // a folder
    // Read in pieces: a file of several of them hashes as a whole.
    const std::string big(1000000, 'k');
    dir.Write("big", big);
    EXPECT_EQ(kvn::FileSha256Hex(dir.File("big")), kvn::Sha256Hex(big));
}

}  // namespace
