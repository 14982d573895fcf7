// The accounts grid's rows and the texts about passwords and the second factor.
#include <gtest/gtest.h>

#include "clientform/accounts/accountrows.h"
#include "clientform/accounts/accounttexts.h"
#include "kvnlang/kvnlang.h"

namespace {

using namespace kvn;

const QColor kGrey{0x70, 0x70, 0x70};
const QColor kGreen{0x1C, 0x7A, 0x43};
// A default QColor is invalid and stands for a cell without a colour of its own; it doesn't equal
// black.
const QColor kNone;

// Leaves tfa, locked and online at their defaults; the tables rely on these meaning no factor, not
// locked and not online.
TTechUser User(const std::string& name, const std::string& role, int32_t cred, int32_t cfgedit) {
    TTechUser u;
    u.name = name;
    u.role = role;
    u.cred = cred;
    u.cfgedit = cfgedit;
    u.created = "2026-01-02 03:04:05";
    u.pwChanged = "2026-02-03 04:05:06";
    // The seconds are 59 on purpose of the comparison: the grid must show 17:45, cut off and not
    // rounded up to 17:46.
    u.lastActive = "2026-12-13 17:45:59";
    return u;
}

TEST(AccountRows, CellsColoursAndActionsFollowTheAccount) {
    struct Case {
        const char* what;
        TTechUser user;
        std::vector<std::string> cells;  // columns 1 to 6
        std::vector<QColor> colors;      // columns 1 to 6
        int32_t actions;
    };
    // Works on a copy and returns it, so a case can change single fields in the middle of the
    // table.
    auto with = [](TTechUser u, auto change) {
        change(u);
        return u;
    };
    // actions is a bit mask: 1 | 2 | 16 | 32 = 51 for a plain technician. Administrators lack 2,
    // the own account also lacks 32, and 4 and 8 appear in the row with factor and lock. A cred of
    // 7 is outside the known values and must read as no access, not as the highest right.
    const Case cases[] = {
        {"administrator, rights as stored ignored",
         User("chef", "admin", 0, 0),
         {"Administrator", "ansehen + ändern", "ändern", "–", "aktiv", "2026-12-13 17:45"},
         {QColor(0xA8, 0x5A, 0x06), kNone, kNone, kGrey, kNone, kNone},
         1 | 16 | 32},
        {"technician without rights",
         User("tom", "tech", 0, 0),
         {"Techniker", "kein Zugriff", "kein Zugriff", "–", "aktiv", "2026-12-13 17:45"},
         {kNone, kGrey, kGrey, kGrey, kNone, kNone},
         1 | 2 | 16 | 32},
        {"view right, app settings",
         User("tom", "tech", 1, 1),
         {"Techniker", "ansehen", "ändern", "–", "aktiv", "2026-12-13 17:45"},
         {kNone, kNone, kNone, kGrey, kNone, kNone},
         1 | 2 | 16 | 32},
        {"change right",
         User("tom", "tech", 2, 0),
         {"Techniker", "ansehen + ändern", "kein Zugriff", "–", "aktiv", "2026-12-13 17:45"},
         {kNone, kNone, kGrey, kGrey, kNone, kNone},
         1 | 2 | 16 | 32},
        {"unknown right shows no access",
         User("tom", "tech", 7, 0),
         {"Techniker", "kein Zugriff", "kein Zugriff", "–", "aktiv", "2026-12-13 17:45"},
         {kNone, kNone, kGrey, kGrey, kNone, kNone},
         1 | 2 | 16 | 32},
        {"factor, locked, online",
         with(User("tom", "tech", 1, 0),
              [](TTechUser& u) {
                  u.tfa = true;
                  u.locked = true;
                  // While the account is online, "jetzt angemeldet" takes the place of the time,
                  // although lastActive is set.
                  u.online = true;
              }),
         {"Techniker", "ansehen", "kein Zugriff", "eingerichtet", "gesperrt", "jetzt angemeldet"},
         {kNone, kNone, kGrey, kGreen, QColor(0xFF, 0, 0), kGreen},
         1 | 2 | 4 | 8 | 16 | 32},
        {"never active",
         with(User("tom", "tech", 1, 0), [](TTechUser& u) { u.lastActive.clear(); }),
         {"Techniker", "ansehen", "kein Zugriff", "–", "aktiv", "–"},
         {kNone, kNone, kGrey, kGrey, kNone, kGrey},
         1 | 2 | 16 | 32},
        {"own account in other letter case",
         User("ANNA", "admin", 2, 1),
         {"Administrator", "ansehen + ändern", "ändern", "–", "aktiv", "2026-12-13 17:45"},
         {QColor(0xA8, 0x5A, 0x06), kNone, kNone, kGrey, kNone, kNone},
         1 | 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "anna" is the account logged in. The row with "ANNA" must count as the same one despite
        // its capitals and so lose bit 32.
        const TGridRows rows = AccountRows({c.user}, "anna");
        ASSERT_EQ(rows.texts.size(), 1u);
        const auto& cells = rows.texts[0];
        ASSERT_EQ(cells.size(), 10u);
        EXPECT_EQ(cells[0], c.user.name);
        // The end is exclusive: +1 to +7 takes columns 1 to 6, so cells[0] of the case is column 1
        // of the grid.
        EXPECT_EQ(std::vector<std::string>(cells.begin() + 1, cells.begin() + 7), c.cells);
        // Unlike the last activity, this time and the next are shown in full, with seconds.
        EXPECT_EQ(cells[7], c.user.pwChanged);
        EXPECT_EQ(cells[8], c.user.created);
        EXPECT_EQ(std::vector<QColor>(rows.colors[0].begin() + 1, rows.colors[0].begin() + 7), c.colors);
        EXPECT_EQ(rows.actions[0], c.actions);
    }
}

TEST(AccountRows, TheFingerprintIgnoresTheCreationTimeOnly) {
    const TTechUserArray users = {User("anna", "admin", 2, 1), User("tom", "tech", 1, 0)};
    const std::string base = AccountsFingerprint("admin", users);
    // The lambda is called on the spot and yields tom with another creation time and nothing else
    // changed.
    EXPECT_EQ(AccountsFingerprint("admin", {users[0],
                                            [&] {
                                                TTechUser u = users[1];
                                                u.created = "2020-01-01 00:00:00";
                                                return u;
                                            }()}),
              base);
    // The first argument counts as well: with the same accounts, another role must give another
    // fingerprint.
    EXPECT_NE(AccountsFingerprint("tech", users), base);
    // Each entry sets one field of tom to a value he doesn't have yet (cred goes from 1 to 2,
    // cfgedit from 0 to 1), so each must show on its own.
    const std::function<void(TTechUser&)> changes[] = {
        [](TTechUser& u) { u.name = "tim"; },     [](TTechUser& u) { u.role = "admin"; },
        [](TTechUser& u) { u.pwChanged = "x"; },  [](TTechUser& u) { u.tfa = true; },
        [](TTechUser& u) { u.locked = true; },    [](TTechUser& u) { u.online = true; },
        [](TTechUser& u) { u.lastActive = "x"; }, [](TTechUser& u) { u.cred = 2; },
        [](TTechUser& u) { u.cfgedit = 1; },
    };
    for (const auto& change : changes) {
        // A fresh copy per change, so that an ignored field can't hide behind an earlier change.
        TTechUserArray changed = users;
        change(changed[1]);
        EXPECT_NE(AccountsFingerprint("admin", changed), base);
    }
}

TEST(AccountTexts, TheRuleTextWritesTheSharpSInBothLanguages) {
    TPolicy policy;
    policy.minLen = 10;
    policy.upper = true;
    policy.digit = true;
    // The language is state shared by all tests of the process, so it is set here and not assumed.
    SetLanguage("de");
    // Only the rules that are switched on are listed after the length; the others leave no gap or
    // extra comma.
    EXPECT_EQ(PolicyRuleText(policy), "mindestens 10 Zeichen, darin: Großbuchstabe, Ziffer");
    EXPECT_EQ(WithSharpS("Das Passwort braucht einen Grossbuchstaben."),
              "Das Passwort braucht einen Großbuchstaben.");
    // Only the first "aelter" gets its umlaut. The second stays as it came, which shows that the
    // text isn't replaced throughout.
    EXPECT_EQ(NewPasswordReason("Das Passwort ist aelter als 30 Tage, aelter als erlaubt."),
              "Das Passwort ist älter als 30 Tage, aelter als erlaubt.");
    SetLanguage("en");
    // After a change of language the table is loaded again before the English text is read.
    LoadTable();
    EXPECT_EQ(PolicyRuleText(policy), "at least 10 characters, including: uppercase letter, digit");
    // Back to German with its table, so that tests running later in the same process don't get
    // English texts.
    SetLanguage("de");
    LoadTable();
}

TEST(AccountTexts, SecretsShowInGroupsOfFour) {
    // The last group may be shorter: ten characters give 4, 4 and 2. No space follows the final
    // group, so "ABCD" comes back unchanged and an empty secret stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"ABCD", "ABCD"},
        {"ABCDEFGHIJ", "ABCD EFGH IJ"},
        {"JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP", "JBSW Y3DP EHPK 3PXP JBSW Y3DP EHPK 3PXP"},
    };
    for (const auto& [secret, shown] : cases) EXPECT_EQ(GroupedSecret(secret), shown);
}

}  // namespace
