#include <gtest/gtest.h>

#include "clientform/server/backuprules.h"

namespace {

TEST(BackupRules, PasswordLengthCountsUtf8Bytes) {
    const struct {
        std::string password;
        bool ok;
    } cases[] = {
        {"1234567", false}, {"12345678", true}, {"äöüß", true},  // four characters, eight bytes
        {"äöü", false},     {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(kvn::BackupPasswordLongEnough(c.password), c.ok) << c.password;
}

TEST(BackupRules, FileSizeLimitIsTwoMebibytesInclusive) {
    const struct {
        int64_t bytes;
        bool ok;
    } cases[] = {{0, true}, {2097152, true}, {2097153, false}, {-1, false}};
    for (const auto& c : cases) EXPECT_EQ(kvn::BackupFileSizeAllowed(c.bytes), c.ok) << c.bytes;
}

TEST(BackupRules, ProposedNameCarriesTheDay) {
    EXPECT_EQ(kvn::ProposedBackupName(2026, 3, 5), "kvn-sicherung-2026-03-05.kvn");
    EXPECT_EQ(kvn::ProposedBackupName(2027, 12, 31), "kvn-sicherung-2027-12-31.kvn");
}

}  // namespace
