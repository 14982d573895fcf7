/*
 * Exercises the storage layer directly, without a running server: JSON files, password hashes,
 * one-time codes, the password policy, the account store and the server key. Tests that touch the
 * disk work in a temporary folder and often read the raw file back, to see that secrets are not in
 * it as plain text and that a file which fails to load is left alone. Time is passed in as plain
 * seconds, so lockouts and code steps are checked without waiting. The account tests build on the
 * earlier parts, since logging in combines hash, policy and one-time code.
 */
#include <gtest/gtest.h>

#include "devserver/store/accounts.h"
#include "devserver/store/jsonfile.h"
#include "devserver/store/passwordhash.h"
#include "devserver/store/policyjson.h"
#include "devserver/store/serverkey.h"
#include "devserver/store/totp.h"
#include "kvncryptb/hex.h"
#include "support/tempdir.h"

namespace {

using namespace kvn::dev;
using kvntest::TempDir;

TEST(JsonFile, TellsMissingFromBroken) {
    TempDir dir;
    // The 7 is a marker: neither a missing nor a broken file may touch the caller's value, which
    // the check after both reads confirms.
    nlohmann::json value = 7;
    EXPECT_EQ(ReadJsonFile(dir.File("none.json"), value), TJsonRead::Missing);
    dir.Write("bad.json", "{\"a\":");
    EXPECT_EQ(ReadJsonFile(dir.File("bad.json"), value), TJsonRead::Broken);
    EXPECT_EQ(value, 7);
    ASSERT_TRUE(WriteJsonFile(dir.File("ok.json"), {{"a", 1}}));
    EXPECT_EQ(ReadJsonFile(dir.File("ok.json"), value), TJsonRead::Ok);
    EXPECT_EQ(value["a"], 1);
}

TEST(PasswordHash, VerifiesOnlyTheRightPasswordAndSaltsEachHash) {
    // The same password hashed twice gives different texts because of the salt, yet both verify,
    // as the stored text carries the salt and the iteration count along.
    std::string a = HashPassword("Geheim-123", 1000), b = HashPassword("Geheim-123", 1000);
    EXPECT_TRUE(a.starts_with("pbkdf2-sha256$1000$"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(VerifyPassword("Geheim-123", a));
    EXPECT_TRUE(VerifyPassword("Geheim-123", b));
    EXPECT_FALSE(VerifyPassword("geheim-123", a));
    EXPECT_FALSE(VerifyPassword("", a));
}

TEST(PasswordHash, RefusesStoredValuesOfAnotherForm) {
    std::string good = HashPassword("pw", 10);
    // The algorithm name takes 13 characters, so the first '$' is at index 13 and the search from
    // 14 finds the one after the iteration count. For "10" that is index 16, and the 32 salt
    // characters start at 17.
    std::string salt = good.substr(good.find('$', 14) + 1, 32), hash = good.substr(good.rfind('$') + 1);
    // Apart from the first two, the values reuse the valid salt and hash and spoil one part:
    // algorithm, a count of zero, a count that is no number, a surplus '$', an empty hash. A
    // refusal is therefore due to that part.
    for (const std::string& stored :
         {std::string(), std::string("pw"), "pbkdf2-sha1$10$" + salt + "$" + hash,
          "pbkdf2-sha256$0$" + salt + "$" + hash, "pbkdf2-sha256$x$" + salt + "$" + hash,
          "pbkdf2-sha256$10$" + salt + "$" + hash + "$", "pbkdf2-sha256$10$" + salt + "$"})
        EXPECT_FALSE(VerifyPassword("pw", stored)) << stored;
}

TEST(Totp, MatchesTheSixDigitTailOfTheRfc6238Vectors) {
    // RFC 6238 appendix B, SHA-1 secret "12345678901234567890"; six digits are the last six of eight.
    const std::string secret = Base32Encode("12345678901234567890");
    // 1111111109 and 1111111111 lie on either side of a step boundary at 1111111110, so their
    // codes differ though they are two seconds apart. The last time does not fit in 32 bits.
    const struct {
        int64_t time;
        const char* code;
    } cases[] = {{59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
                 {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
    for (const auto& c : cases) {
        // TotpCode takes the raw secret and the step number, here 59 / 30 = 1, while TotpMatches
        // takes the Base32 text and the time in seconds.
        EXPECT_EQ(TotpCode("12345678901234567890", c.time / 30), c.code) << c.time;
        EXPECT_TRUE(TotpMatches(secret, c.code, c.time)) << c.time;
    }
}

TEST(Totp, AcceptsOneStepEitherSideAndNothingElse) {
    // The store hands out secrets as Base32, but TotpCode needs the bytes, hence the decoding; 32
    // Base32 characters stand for 20 bytes.
    const std::string secret = NewTotpSecret(), raw = [&] {
        std::string bytes;
        Base32Decode(secret, bytes);
        return bytes;
    }();
    // Step 56666666 began at 1699999980, so now lies 20 seconds into it. The steps directly before
    // and after are accepted, those two away are not.
    const int64_t now = 1700000000, step = now / 30;
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_TRUE(TotpMatches(secret, TotpCode(raw, step - 1), now));
    EXPECT_TRUE(TotpMatches(secret, TotpCode(raw, step + 1), now));
    EXPECT_FALSE(TotpMatches(secret, TotpCode(raw, step - 2), now));
    EXPECT_FALSE(TotpMatches(secret, TotpCode(raw, step + 2), now));
    // Wrong length, a letter and a leading blank are all refused; the code is not trimmed or
    // padded first.
    for (const char* code : {"", "12345", "1234567", "12a456", " 123456"})
        EXPECT_FALSE(TotpMatches(secret, code, now));
    EXPECT_FALSE(TotpMatches("not base32!", TotpCode(raw, step), now));
}

TEST(Totp, Base32FollowsRfc4648) {
    // The encoder leaves out the '=' padding of the RFC, so "f" becomes "MY" and not "MY======".
    const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                           {"f", "MY"},
                                                           {"fo", "MZXQ"},
                                                           {"foo", "MZXW6"},
                                                           {"foob", "MZXW6YQ"},
                                                           {"fooba", "MZXW6YTB"},
                                                           {"foobar", "MZXW6YTBOI"}};
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(Base32Encode(plain), encoded);
        std::string back;
        EXPECT_TRUE(Base32Decode(encoded, back));
        EXPECT_EQ(back, plain);
    }
    std::string back;
    // Decoding is more lenient than encoding: lower case, blanks between groups and trailing '='
    // are accepted, as people type or paste secrets that way.
    EXPECT_TRUE(Base32Decode("mzxw 6ytb oi==", back));
    EXPECT_EQ(back, "foobar");
}

TEST(Policy, PasswordProblemNamesTheRules) {
    kvn::TPolicy p = DevServerPolicyDefaults();
    EXPECT_EQ(p.tfa, "optional");
    EXPECT_EQ(PasswordProblem(p, "abcdefgh"), "");
    // Seven characters but fourteen bytes: a length counted in bytes would let this pass.
    EXPECT_EQ(PasswordProblem(p, "äöüäöüä"),
              "Das Passwort erfüllt die Richtlinie nicht: mindestens 8 Zeichen.");
    EXPECT_EQ(PasswordProblem(p, "äöüäöüäö"), "");  // eight characters, sixteen bytes
    p.minLen = 10;
    p.upper = p.digit = p.special = true;
    // The message lists the whole policy, not just what is missing: these ten characters satisfy
    // the length, which is named all the same.
    EXPECT_EQ(
        PasswordProblem(p, "abcdefghij"),
        "Das Passwort erfüllt die Richtlinie nicht: mindestens 10 Zeichen, darin: Grossbuchstabe, Ziffer, "
        "Sonderzeichen.");
    EXPECT_EQ(PasswordProblem(p, "Abcdefgh1!"), "");
}

TEST(Policy, JsonMembersOfTheWrongTypeKeepTheirDefaultsAndValuesAreNormalised) {
    kvn::TPolicy p =
        PolicyFromJson({{"minLen", "12"}, {"lockTries", 2}, {"lockMinutes", 0}, {"tfa", "bogus"}});
    EXPECT_EQ(p.minLen, 8);
    EXPECT_EQ(p.lockTries, 3);
    EXPECT_EQ(p.lockMinutes, 1);
    EXPECT_EQ(p.tfa, "optional");
    EXPECT_EQ(PolicyFromJson(PolicyToJson(p)).lockTries, 3);
}

// The members depend on their order: path is built from dir and store from path, and C++
// initialises them as declared. The low iteration count of 100 keeps the many password checks
// quick.
class AccountStoreTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.File("accounts.json");
    TAccountStore store{path, 100};
    std::string secret, error;
};

TEST_F(AccountStoreTest, CreatesAccountsAndKeepsThemAcrossALoad) {
    ASSERT_TRUE(store.Create("Anna", "Passwort1", "admin", false, 100, secret, error)) << error;
    // Names are compared without regard to case, so "anna" is taken once "Anna" exists.
    EXPECT_FALSE(store.Create("anna", "Passwort2", "tech", false, 100, secret, error));
    EXPECT_EQ(error, "Das Konto anna gibt es schon.");
    EXPECT_FALSE(store.Create("bob", "kurz", "tech", false, 100, secret, error));
    EXPECT_EQ(error, "Das Passwort erfüllt die Richtlinie nicht: mindestens 8 Zeichen.");
    EXPECT_FALSE(store.Create("bob", "Passwort1", "boss", false, 100, secret, error));
    EXPECT_FALSE(store.Create(" bob", "Passwort1", "tech", false, 100, secret, error));
    EXPECT_EQ(dir.Read("accounts.json").find("Passwort1"), std::string::npos);

    TAccountStore reloaded(path, 100);
    ASSERT_TRUE(reloaded.Load(error)) << error;
    // One account shows that the four refused attempts left nothing in the file.
    ASSERT_EQ(reloaded.All().size(), 1u);
    EXPECT_EQ(reloaded.CheckPassword("ANNA", "Passwort1", 200).step, TLoginStep::Ok);
    // The check returns the name as it was stored, whichever way it was typed.
    EXPECT_EQ(reloaded.CheckPassword("ANNA", "Passwort1", 200).name, "Anna");
}

TEST_F(AccountStoreTest, UnknownNamesAndWrongPasswordsGetTheSameAnswer) {
    ASSERT_TRUE(store.Create("anna", "Passwort1", "tech", false, 0, secret, error));
    // The answer must not tell whether a name exists, so an unknown name and a wrong password have
    // to share step and reason.
    TLoginCheck unknown = store.CheckPassword("otto", "Passwort1", 10);
    TLoginCheck wrong = store.CheckPassword("anna", "Passwort2", 10);
    EXPECT_EQ(unknown.step, TLoginStep::Refused);
    EXPECT_EQ(wrong.step, TLoginStep::Refused);
    EXPECT_EQ(unknown.reason, wrong.reason);
    EXPECT_EQ(wrong.reason, "Benutzername oder Passwort falsch.");
    // Only stored names come back: a typed one may hold anything, a password among it.
    EXPECT_EQ(unknown.name, "");
}

TEST_F(AccountStoreTest, LocksAfterTheFailuresThePolicyAllowsUntilTheTimeIsUp) {
    ASSERT_TRUE(store.Create("anna", "Passwort1", "tech", false, 0, secret, error));
    const int64_t t0 = 1000;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(store.CheckPassword("anna", "falsch", t0).reason, "Benutzername oder Passwort falsch.");
    // The fifth failure in a row already reports the lock instead of the usual text.
    TLoginCheck fifth = store.CheckPassword("anna", "falsch", t0);
    EXPECT_EQ(fifth.reason,
              "Das Konto ist nach zu vielen Fehlversuchen gesperrt. Bitte in 15 Minuten erneut versuchen.");
    // Locked: even the right password is refused, and the lock survives a restart.
    TAccountStore reloaded(path, 100);
    ASSERT_TRUE(reloaded.Load(error));
    // The lock runs from 1000 to 1900. At 1060 there are 840 seconds left, hence 14 minutes.
    TLoginCheck locked = reloaded.CheckPassword("anna", "Passwort1", t0 + 60);
    EXPECT_EQ(locked.step, TLoginStep::Refused);
    EXPECT_NE(locked.reason.find("in 14 Minuten"), std::string::npos) << locked.reason;
    EXPECT_TRUE(reloaded.Find("anna")->Locked(t0 + 60));
    // Exactly at 1900 the lock is over; the end time itself no longer counts as locked.
    EXPECT_EQ(reloaded.CheckPassword("anna", "Passwort1", t0 + 15 * 60).step, TLoginStep::Ok);
}

TEST_F(AccountStoreTest, SecondFactorCodesCountAsFailuresToo) {
    ASSERT_TRUE(store.Create("anna", "Passwort1", "tech", true, 0, secret, error)) << error;
    EXPECT_EQ(dir.Read("accounts.json").find(secret), std::string::npos);
    std::string raw;
    ASSERT_TRUE(Base32Decode(secret, raw));
    const int64_t now = 1700000000;
    // With a second factor the right password does not finish the login; the code has to follow
    // through CheckCode.
    EXPECT_EQ(store.CheckPassword("anna", "Passwort1", now).step, TLoginStep::NeedCode);
    EXPECT_EQ(store.CheckCode("anna", TotpCode(raw, now / 30), now).step, TLoginStep::Ok);
    // Wrong codes run into the same limit as wrong passwords: four are answered with WrongCode,
    // the fifth with Refused.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(store.CheckCode("anna", "000000", now).step, TLoginStep::WrongCode);
    EXPECT_EQ(store.CheckCode("anna", "000000", now).step, TLoginStep::Refused);
}

TEST_F(AccountStoreTest, AnUnreadableFileIsReportedNotReplaced) {
    // Valid JSON in the wrong shape must fail as well: first an array instead of an object, then
    // an account whose failure count is text.
    dir.Write("accounts.json", "[1,2]");
    EXPECT_FALSE(store.Load(error));
    dir.Write("accounts.json", R"({"accounts":[{"name":"a","role":"admin","fails":"x"}]})");
    EXPECT_FALSE(store.Load(error));
    // A failed load leaves the file byte for byte as it was, so the accounts in it can still be
    // rescued by hand.
    EXPECT_EQ(dir.Read("accounts.json"), R"({"accounts":[{"name":"a","role":"admin","fails":"x"}]})");
}

TEST(ServerKey, IsMadeOnceAndNeverReplacedBehindTheUsersBack) {
    TempDir dir;
    std::string first, second, error;
    ASSERT_TRUE(LoadOrCreateServerKey(dir.File("server-key.json"), first, error)) << error;
    EXPECT_TRUE(kvn::IsHex(first, 32));
    EXPECT_EQ(dir.Read("server-key.json").find(first), std::string::npos);
    // The second call finds the file and returns the key stored there; a new one would differ from
    // the first.
    ASSERT_TRUE(LoadOrCreateServerKey(dir.File("server-key.json"), second, error));
    EXPECT_EQ(first, second);
    // A stored key that cannot be read back is an error. Writing a fresh one over it would lose
    // the old key for good, so the file must stay unchanged.
    dir.Write("server-key.json", R"({"key":"dpapi:00"})");
    EXPECT_FALSE(LoadOrCreateServerKey(dir.File("server-key.json"), second, error));
    EXPECT_EQ(dir.Read("server-key.json"), R"({"key":"dpapi:00"})");
}

}  // namespace
