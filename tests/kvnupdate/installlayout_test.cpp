#include "kvnupdate/installlayout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Only the package's own marker file, in the data folder beside the program's bin folder, makes
// a packaged client; the working folder never counts.
TEST(InstallLayout, TheMarkerBesideTheProgramsFolderDecides) {
    const kvntest::TempDir root;
    fs::create_directories(root.File("usr/bin"));
    fs::create_directories(root.File("usr/share/kvn-client"));
    fs::create_directories(root.File("opt/share/kvn-client/packaged"));  // a folder, not the marker
    root.Write("usr/share/kvn-client/packaged", "");
    fs::create_directories(root.File("share/kvn-client"));
    root.Write("share/kvn-client/packaged", "");
    struct Case {
        std::string exe;
        bool packaged;
    } cases[] = {
        {root.File("usr/bin/kvnclient"), true},
        {root.File("opt/bin/kvnclient"), false},
        {root.File("KVN-Client/kvnclient"), true},    // <root>/share/kvn-client/packaged: the same rule
        {root.File("usr/bin/sub/kvnclient"), false},  // a folder deeper than the package put it
        {"", false},
    };
    std::error_code ec;
    const fs::path previous = fs::current_path(ec);
    fs::current_path(root.path());  // an empty path must not find ./share/kvn-client/packaged
    for (const Case& c : cases) EXPECT_EQ(kvn::InstalledByPackage(c.exe), c.packaged) << c.exe;
    fs::current_path(previous, ec);
}

}  // namespace
