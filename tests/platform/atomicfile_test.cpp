#include "platform/atomicfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/inifile.h"
#include "support/tempdir.h"

namespace {

using kvntest::TempDir;

unsigned Mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

size_t EntryCount(const TempDir& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

// The settings file is saved through the INI writer: the content is replaced, its permissions
// stay what the user gave it, a new file is private, and no temporary file is left behind.
TEST(AtomicFile, ReplacesContentAndKeepsThePermissions) {
    struct Case {
        const char* name;
        unsigned before;  // 0: no file yet
        unsigned after;
    } cases[] = {
        {"new file", 0, 0600}, {"private", 0600, 0600}, {"shared read", 0644, 0644}, {"group", 0660, 0660}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.File("kvnclient.ini");
        if (c.before) {
            dir.Write("kvnclient.ini", "[Server]\nUrl=ws://old\n");
            ASSERT_EQ(chmod(path.c_str(), c.before), 0);
        }
        kvn::TIniFile ini(path);
        ini.WriteString("Server", "Url", "ws://new");
        ASSERT_TRUE(ini.Save()) << c.name;
        EXPECT_EQ(kvn::TIniFile(path).ReadString("Server", "Url", ""), "ws://new") << c.name;
        EXPECT_EQ(Mode(path), c.after) << c.name;
        EXPECT_EQ(EntryCount(dir), 1u) << c.name;
    }
}

TEST(AtomicFile, FailsWithoutTouchingAnythingWhenTheFolderIsMissing) {
    TempDir dir;
    EXPECT_FALSE(kvn::WriteFileAtomic(dir.File("missing/f.ini"), "x"));
    EXPECT_EQ(EntryCount(dir), 0u);
}

// A link planted at the temporary name must not be followed: neither to a file it would
// overwrite nor to a place where it would create one.
TEST(AtomicFile, NewFileRefusesAPlantedLink) {
    TempDir dir;
    dir.Write("victim", "keep");
    const std::string targets[] = {dir.File("victim"), dir.File("created-elsewhere")};
    for (const std::string& target : targets) {
        const std::string link = dir.File("kvnclient.ini.tmp");
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
        const int fd = kvn::CreateNewFile(link, 0600);
        EXPECT_EQ(fd, -1) << target;
        if (fd >= 0) close(fd);
    }
    EXPECT_EQ(dir.Read("victim"), "keep");
    EXPECT_FALSE(std::filesystem::exists(dir.File("created-elsewhere")));

    const int fd = kvn::CreateNewFile(dir.File("fresh"), 0640);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(Mode(dir.File("fresh")), 0640u);
}

// A temporary file lands in the folder TMPDIR names, private, with the prefix; a missing folder is
// an error with the system's text and leaves nothing.
TEST(AtomicFile, TempFileInTheSystemsTemporaryFolder) {
    TempDir dir;
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    struct Case {
        std::string folder;
        bool ok;
    } cases[] = {{dir.path(), true}, {dir.File("missing"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        setenv("TMPDIR", c.folder.c_str(), 1);
        std::string path, error;
        EXPECT_EQ(kvn::WriteTempFile("kvn", "[Server]\r\n", path, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(dir.path()));
            EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("kvn"));
            EXPECT_EQ(Mode(path), 0600u);
            EXPECT_EQ(dir.Read(std::filesystem::path(path).filename().string()), "[Server]\r\n");
            std::filesystem::remove(path);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(EntryCount(dir), 0u);
}

}  // namespace
