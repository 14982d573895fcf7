// Accounts, the policy, own passwords and second factors as kvn-devserver serves them.
#include <gtest/gtest.h>

#include <functional>

#include "devserver/core/control.h"
#include "devserver/store/timetext.h"
#include "devserver/store/totp.h"
#include "serverfixture.h"

namespace {

using kvntest::DevServerTest;
using kvntest::TTechPeer;
using nlohmann::json;

// The texts are compared whole with the server's answers, so a changed wording or umlaut there
// fails these tests.
const char* const kNotAdmin = "Nur Administratoren dürfen Konten verwalten.";
const char* const kNeedFirst = "Erst ein neues Passwort setzen bzw. den zweiten Faktor einrichten.";

// When no result arrives, the failure is recorded and a null json goes back; a caller's value() on
// that throws, which ends the test as well.
json Result(TTechPeer& peer) {
    json result;
    EXPECT_TRUE(peer.Expect("result", result));
    return result;
}

// Reads states until the account's entry (an empty object when it is missing) passes check; a state built
// before the change may still be on its way. False when none of the next few does.
bool UserInState(TTechPeer& peer, const std::string& name, const std::function<bool(const json&)>& check) {
    json state;
    for (int i = 0; i < 4 && peer.Expect("state", state); ++i) {
        // Starts empty for each state, so an entry from an older state cannot stand in for a
        // deleted account; the check for a deletion relies on the empty object.
        json found = json::object();
        for (const json& user : state["users"])
            if (user.value("name", "") == name) found = user;
        if (check(found)) return true;
    }
    return false;
}

// The integer division gives the same code for all seconds within one time step. Two calls close
// together therefore usually agree, and a new code needs the clock to reach the next step.
std::string CodeAt(const std::string& secretBase32, int64_t unixSeconds) {
    std::string raw;
    EXPECT_TRUE(kvn::dev::Base32Decode(secretBase32, raw));
    return kvn::dev::TotpCode(raw, unixSeconds / kvn::dev::kTotpStepSeconds);
}

// Each test starts with "chef" as the account this fixture creates, an administrator whose
// connection stays open. Tests make their changes through that connection and open further ones
// for the accounts under test.
class AccountsTest : public DevServerTest {
  protected:
    // The order matters: the account needs a running server, and the login needs the account.
    void SetUp() override {
        StartServer();
        AddAccount("chef", "Passwort1", "admin");
        admin = LoggedIn("chef", "Passwort1");
    }
    // Sends a request as the administrator and gives the result.
    json AsAdmin(const json& request) {
        EXPECT_TRUE(admin->Send(request));
        return Result(*admin);
    }
    // The request is a copy of the given members with the message type added. A missing "ok"
    // counts as a refusal, and the failure does not stop the test.
    void SetPolicy(const json& members) {
        json request = members;
        request["mt"] = "policy-set";
        EXPECT_EQ(AsAdmin(request).value("ok", false), true);
    }
    // A fresh connection's answer to the login.
    json LoginAnswer(const std::string& user, const std::string& password, TTechPeer& peer) {
        // The caller owns the peer, so the connection stays open after the answer and the test can
        // go on with it, for example with a code after "login-2fa".
        json answer;
        EXPECT_TRUE(peer.Connect(Port()));
        EXPECT_TRUE(peer.Login(user, password, answer));
        return answer;
    }
    // Goes through the server's control command rather than a client message. UnixNow() follows
    // the moved clock, which is why codes computed after a move match the server's.
    void MoveClock(int64_t seconds) {
        kvn::dev::TControl control(*server);
        control.Execute(json({{"cmd", "clock"}, {"offset", seconds}}).dump());
    }

    // Ends when the server drops the account's connections, as the deletion of "chef" by a second
    // administrator shows.
    std::unique_ptr<TTechPeer> admin;
};

// The cases run in order on one server and build on each other: bert is created, changed, given
// rights and finally deleted. Moving a case changes what the later ones find.
TEST_F(AccountsTest, AdministratorsManageAccountsAndTheNextStateShowsIt) {
    // Leaving shows null is allowed only for refused requests, because it is called only when ok
    // is true.
    struct Case {
        json request;
        bool ok;
        std::string text;
        std::function<bool(const json&)> shows;  // bert's entry in the state after a change
    };
    // Key and value are captured by copy since the check runs long after this call. A missing key
    // yields a null json, which does not equal the expected role.
    auto has = [](const char* key, json value) {
        return [key, value](const json& u) { return u.value(key, json()) == value; };
    };
    // The name " bert " loses its blanks, and "BERT" reaches the same account: the answer repeats
    // the spelling of the request, while the state still lists "bert". In the same way "Chef" is
    // recognised as the administrator's own account. The rights case without "cfg" depends on the
    // case before it having set the flag to 1.
    const Case cases[] = {
        // An initial password may break the policy; its owner changes it at the first login.
        {{{"mt", "user-set"}, {"name", " bert "}, {"pass", "kurz"}, {"role", "tech"}},
         true,
         "Konto bert angelegt.",
         has("role", "tech")},
        {{{"mt", "user-set"}, {"name", "BERT"}, {"pass", "Neu-Passwort2"}, {"role", "admin"}},
         true,
         "Konto BERT geändert.",
         has("role", "admin")},
        {{{"mt", "user-cred"}, {"name", "bert"}, {"right", 2}, {"cfg", 1}},
         true,
         "Rechte von bert geändert.",
         [](const json& u) { return u.value("cred", 0) == 2 && u.value("cfgedit", 0) == 1; }},
        {{{"mt", "user-cred"}, {"name", "bert"}, {"right", 1}},  // no "cfg": the flag stays
         true,
         "Rechte von bert geändert.",
         [](const json& u) { return u.value("cred", 0) == 1 && u.value("cfgedit", 0) == 1; }},
        {{{"mt", "user-cred"}, {"name", "bert"}, {"right", 3}, {"cfg", 0}},
         false,
         "Unbekanntes Recht auf Zugangsdaten.",
         nullptr},
        {{{"mt", "user-set"}, {"name", "bert"}, {"pass", ""}, {"role", "tech"}},
         false,
         "Bitte ein Passwort angeben.",
         nullptr},
        {{{"mt", "user-set"}, {"name", "anna"}, {"pass", "Passwort1"}, {"role", "chef"}},
         false,
         "Unbekannte Rolle.",
         nullptr},
        {{{"mt", "user-unlock"}, {"name", "niemand"}}, false, "Das Konto niemand gibt es nicht.", nullptr},
        {{{"mt", "user-del"}, {"name", "Chef"}},
         false,
         "Das eigene Konto lässt sich nicht löschen.",
         nullptr},
        {{{"mt", "user-del"}, {"name", "bert"}},
         true,
         "Konto bert gelöscht.",
         [](const json& u) { return u.empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.dump());
        json result = AsAdmin(c.request);
        // The default is the opposite of what is expected, so an answer without "ok" fails in both
        // directions.
        EXPECT_EQ(result.value("ok", !c.ok), c.ok);
        EXPECT_EQ(result.value("text", ""), c.text);
        if (c.ok) {
            // The result alone does not prove the change; the administrator's own connection must
            // also receive a state that shows it.
            EXPECT_TRUE(UserInState(*admin, "bert", c.shows));
        }
    }
}

// Two rules in one run: a technician's requests are refused whatever account they name, even the
// technician's own, and the number of administrators cannot drop to zero by a change of role.
TEST_F(AccountsTest, OnlyAdministratorsChangeAccountsAndTheLastOneStaysAdministrator) {
    AddAccount("anna", "Passwort1");
    auto tech = LoggedIn("anna", "Passwort1");
    // The requests are otherwise plausible, with existing accounts and known roles, so the refusal
    // comes from the sender's role.
    const std::pair<json, const char*> refused[] = {
        {{{"mt", "user-set"}, {"name", "x"}, {"pass", "Passwort1"}, {"role", "admin"}}, kNotAdmin},
        {{{"mt", "user-del"}, {"name", "chef"}}, kNotAdmin},
        {{{"mt", "user-cred"}, {"name", "anna"}, {"right", 2}}, kNotAdmin},
        {{{"mt", "user-totp-reset"}, {"name", "chef"}}, kNotAdmin},
        {{{"mt", "user-unlock"}, {"name", "anna"}}, kNotAdmin},
        {{{"mt", "policy-set"}, {"tfa", "off"}}, "Nur Administratoren dürfen die Richtlinie ändern."},
    };
    for (const auto& [request, text] : refused) {
        ASSERT_TRUE(tech->Send(request));
        // Comparing the whole object also catches an extra member in the refusal.
        EXPECT_EQ(Result(*tech), json({{"mt", "result"}, {"ok", false}, {"text", text}})) << request.dump();
    }

    // At this point chef is the only administrator, so giving up the role is refused although a
    // valid new password comes with it.
    json result = AsAdmin({{"mt", "user-set"}, {"name", "chef"}, {"pass", "Passwort2"}, {"role", "tech"}});
    EXPECT_EQ(result.value("text", ""), "Der letzte Administrator bleibt Administrator.");
    // Read from the account store itself, to see that the refusal left the role alone.
    EXPECT_EQ(server->Accounts().Find("chef")->role, "admin");
    // With a second administrator the count is two, so deleting chef leaves one and is allowed.
    ASSERT_TRUE(AsAdmin({{"mt", "user-set"}, {"name", "zweit"}, {"pass", "Passwort2"}, {"role", "admin"}})
                    .value("ok", false));
    auto second = LoggedIn("zweit", "Passwort2");
    ASSERT_TRUE(second->Send({{"mt", "user-del"}, {"name", "chef"}}));
    EXPECT_EQ(Result(*second).value("text", ""), "Konto chef gelöscht.");
    EXPECT_TRUE(admin->ExpectEnd());  // a deleted account's connection ends
    // After the deletion zweit is the last administrator, and the rule that protected chef now
    // applies to zweit.
    ASSERT_TRUE(
        second->Send({{"mt", "user-set"}, {"name", "zweit"}, {"pass", "Passwort3"}, {"role", "tech"}}));
    EXPECT_EQ(Result(*second).value("text", ""), "Der letzte Administrator bleibt Administrator.");
}

TEST_F(AccountsTest, ANewPasswordOrRoleEndsThatAccountsConnections) {
    AddAccount("anna", "Passwort1");
    auto tech = LoggedIn("anna", "Passwort1");
    // The role stays "tech", so it is the new password that ends the connection.
    ASSERT_TRUE(AsAdmin({{"mt", "user-set"}, {"name", "anna"}, {"pass", "Passwort9"}, {"role", "tech"}})
                    .value("ok", false));
    EXPECT_TRUE(tech->ExpectEnd());
    // The old password must fail and the new one work, each on its own connection because the
    // earlier one has ended.
    TTechPeer peer;
    EXPECT_EQ(LoginAnswer("anna", "Passwort1", peer).value("mt", ""), "login-fail");
    TTechPeer again;
    EXPECT_EQ(LoginAnswer("anna", "Passwort9", again).value("mt", ""), "login-ok");
}

TEST_F(AccountsTest, TheLoginAsksForWhatThePolicyRequiresFirst) {
    // Expired and too weak passwords.
    AddAccount("anna", "passwort1");
    // The password is 31 days old after the clock moves, one more than the 30 allowed. It breaks
    // no other rule yet, so the reason names the age alone.
    SetPolicy({{"maxAge", 30}});
    MoveClock(31 * 86400);
    {
        TTechPeer peer;
        EXPECT_EQ(LoginAnswer("anna", "passwort1", peer)["need"],
                  json({{"pass", true}, {"totp", false}, {"why", "Das Passwort ist aelter als 30 Tage."}}));
    }
    MoveClock(0);
    // A maxAge of 0 takes the age out of play. "passwort1" has 9 characters and no capital, so it
    // misses both the length of 12 and the capital letter; the check looks for the latter in the
    // reason.
    SetPolicy({{"maxAge", 0}, {"upper", true}, {"minLen", 12}});
    {
        TTechPeer peer;
        json need = LoginAnswer("anna", "passwort1", peer)["need"];
        EXPECT_TRUE(need.value("pass", false));
        EXPECT_NE(need.value("why", "").find("Grossbuchstabe"), std::string::npos) << need.dump();
    }
    // Put back so that "Passwort1", used by the accounts below, meets the rules again and only the
    // second factor differs.
    SetPolicy({{"upper", false}, {"minLen", 8}});

    // The second factor: mode x role x factor already there.
    AddAccount("tina", "Passwort1", "tech");
    AddAccount("adam", "Passwort1", "admin");
    std::string secret;
    // The account gets a second factor from the start, unlike tina and adam.
    AddAccount("fritz", "Passwort1", "tech", true, &secret);
    struct Case {
        const char* mode;
        bool techNeeds, adminNeeds;
    };
    // With "admin", tina logs in without a need while adam must set up a factor; with "all", both
    // must. The modes "off" and "optional" ask neither of them.
    for (const Case& c : {Case{"off", false, false}, Case{"optional", false, false},
                          Case{"admin", false, true}, Case{"all", true, true}}) {
        SCOPED_TRACE(c.mode);
        SetPolicy({{"tfa", c.mode}});
        TTechPeer tech, adm, withFactor;
        // The negated default makes a missing "totp" member fail for either expectation.
        EXPECT_EQ(LoginAnswer("tina", "Passwort1", tech)["need"].value("totp", !c.techNeeds), c.techNeeds);
        EXPECT_EQ(LoginAnswer("adam", "Passwort1", adm)["need"].value("totp", !c.adminNeeds), c.adminNeeds);
        // An account with a factor is asked for its code, never for a set-up.
        EXPECT_EQ(LoginAnswer("fritz", "Passwort1", withFactor).value("mt", ""), "login-2fa");
    }
}

// Walks one connection through both needs, password and then factor, and checks after each step
// what the server still asks for.
TEST_F(AccountsTest, WhileANeedIsOpenOnlyTheRequestsThatSettleItAreServed) {
    AddAccount("anna", "passwort1");
    // "passwort1" has a digit but no capital, so the password need opens, and "all" opens the
    // factor need for a technician.
    SetPolicy({{"tfa", "all"}, {"digit", true}, {"upper", true}});
    TTechPeer peer;
    json answer = LoginAnswer("anna", "passwort1", peer);
    EXPECT_EQ(answer["need"].value("pass", false), true);
    EXPECT_EQ(answer["need"].value("totp", false), true);

    for (const char* mt : {"disconnect", "user-del", "policy-set", "totp-remove", "cust-delete"}) {
        // One body carries the members of several request types, so that each request is refused
        // for the open need and not for a missing member.
        ASSERT_TRUE(peer.Send({{"mt", mt}, {"tid", 1}, {"name", "x"}, {"password", "x"}}));
        EXPECT_EQ(Result(peer).value("text", ""), kNeedFirst) << mt;
    }
    // Keeping the connection alive is allowed while a need is open.
    ASSERT_TRUE(peer.Send({{"mt", "ping"}}));
    EXPECT_TRUE(peer.Expect("pong", answer));

    // The password first: refusals in the server's ASCII spelling, then the change.
    ASSERT_TRUE(peer.Send({{"mt", "pass-change"}, {"old", "falsch"}, {"new", "Passwort2"}}));
    EXPECT_EQ(Result(peer).value("text", ""), "Das bisherige Passwort stimmt nicht.");
    // The old password is right here, so the refusal comes from the policy: "passwort2" still
    // lacks a capital.
    ASSERT_TRUE(peer.Send({{"mt", "pass-change"}, {"old", "passwort1"}, {"new", "passwort2"}}));
    EXPECT_NE(Result(peer).value("text", "").find("Grossbuchstabe"), std::string::npos);
    ASSERT_TRUE(peer.Send({{"mt", "pass-change"}, {"old", "passwort1"}, {"new", "Passwort2"}}));
    ASSERT_TRUE(peer.Expect("login-ok", answer));  // before the result: the client checks the need then
    // The login-ok is sent again with the needs that remain: the password is settled, the factor
    // is not.
    EXPECT_EQ(answer["need"], json({{"pass", false}, {"totp", true}, {"why", ""}}));
    EXPECT_EQ(Result(peer).value("ok", false), true);
    // No state may come while the factor is still open; the short wait is there because this call
    // is expected to run out.
    EXPECT_FALSE(peer.Expect("state", answer, 300));

    // Then the factor, begun without a password as the forced set-up does it.
    ASSERT_TRUE(peer.Send({{"mt", "totp-begin"}, {"password", ""}}));
    ASSERT_TRUE(peer.Expect("totp-secret", answer));
    const std::string secret = answer.value("secret", "");
    // Position 0 means the address begins with this text, so the label names the account and the
    // secret is the one sent beside it.
    EXPECT_EQ(answer.value("uri", "").find("otpauth://totp/KVN:anna?secret=" + secret), 0u);
    ASSERT_TRUE(peer.Send({{"mt", "totp-confirm"}, {"code", "000000"}}));
    // A wrong code does not cancel the set-up: the next request confirms the same secret without a
    // new totp-begin.
    EXPECT_EQ(Result(peer).value("text", ""),
              "Der Code stimmt nicht. Bitte den aktuellen Code aus der App eingeben.");
    ASSERT_TRUE(peer.Send({{"mt", "totp-confirm"}, {"code", CodeAt(secret, kvn::dev::UnixNow())}}));
    // The client first learns of the new factor, then that no need is left, then the result; the
    // first state follows once everything is settled.
    ASSERT_TRUE(peer.Expect("me", answer));
    EXPECT_EQ(answer.value("tfa", false), true);
    ASSERT_TRUE(peer.Expect("login-ok", answer));
    EXPECT_EQ(answer["need"], json({{"pass", false}, {"totp", false}, {"why", ""}}));
    EXPECT_EQ(Result(peer).value("ok", false), true);
    EXPECT_TRUE(peer.Expect("state", answer));
}

TEST_F(AccountsTest, ACodeCountsOnceWhetherForTheSetUpOrTheLogin) {
    AddAccount("anna", "Passwort1");
    auto tech = LoggedIn("anna", "Passwort1");
    json answer;
    ASSERT_TRUE(tech->Send({{"mt", "totp-begin"}, {"password", "falsch"}}));
    EXPECT_EQ(Result(*tech).value("text", ""), "Das Passwort stimmt nicht.");
    // No totp-begin has succeeded yet, since the one above was refused, so there is nothing to
    // confirm.
    ASSERT_TRUE(tech->Send({{"mt", "totp-confirm"}, {"code", "123456"}}));
    EXPECT_EQ(Result(*tech).value("text", ""), "Es wird gerade kein zweiter Faktor eingerichtet.");
    ASSERT_TRUE(tech->Send({{"mt", "totp-begin"}, {"password", ""}}));  // no need open: the password counts
    EXPECT_EQ(Result(*tech).value("text", ""), "Das Passwort stimmt nicht.");
    ASSERT_TRUE(tech->Send({{"mt", "totp-begin"}, {"password", "Passwort1"}}));
    ASSERT_TRUE(tech->Expect("totp-secret", answer));
    const std::string secret = answer.value("secret", "");
    // Kept in a variable, because the same code is tried again at the login below.
    const std::string code = CodeAt(secret, kvn::dev::UnixNow());
    ASSERT_TRUE(tech->Send({{"mt", "totp-confirm"}, {"code", code}}));
    EXPECT_EQ(Result(*tech).value("ok", false), true);

    TTechPeer reused;
    ASSERT_EQ(LoginAnswer("anna", "Passwort1", reused).value("mt", ""), "login-2fa");
    ASSERT_TRUE(reused.Send({{"mt", "login-code"}, {"code", code}}));
    // The code was spent on the set-up, so the login asks again. The connection stays usable and
    // takes the next code.
    ASSERT_TRUE(reused.Expect("login-2fa", answer));
    EXPECT_EQ(answer.value("retry", false), true);
    // One whole step forward yields a code that has not been used. Without the move, UnixNow()
    // could still lie in the step of the spent code.
    MoveClock(kvn::dev::kTotpStepSeconds);
    const std::string next = CodeAt(secret, kvn::dev::UnixNow());
    ASSERT_TRUE(reused.Send({{"mt", "login-code"}, {"code", next}}));
    ASSERT_TRUE(reused.Expect("login-ok", answer));
    TTechPeer again;
    ASSERT_EQ(LoginAnswer("anna", "Passwort1", again).value("mt", ""), "login-2fa");
    // This code was spent by the login before, on another connection, so the record of used codes
    // belongs to the account and not to the connection.
    ASSERT_TRUE(again.Send({{"mt", "login-code"}, {"code", next}}));
    ASSERT_TRUE(again.Expect("login-2fa", answer));
}

TEST_F(AccountsTest, TheOwnFactorIsRemovedOnlyWhenThePolicyAllowsAndResetByAnAdministrator) {
    std::string secret;
    AddAccount("anna", "Passwort1", "tech", true, &secret);
    TTechPeer tech;
    ASSERT_EQ(LoginAnswer("anna", "Passwort1", tech).value("mt", ""), "login-2fa");
    json answer;
    ASSERT_TRUE(tech.Send({{"mt", "login-code"}, {"code", CodeAt(secret, kvn::dev::UnixNow())}}));
    // Waits until the login is complete before the policy changes.
    ASSERT_TRUE(tech.Expect("state", answer));

    SetPolicy({{"tfa", "all"}});
    ASSERT_TRUE(tech.Send({{"mt", "totp-remove"}, {"password", "Passwort1"}}));
    // The password is right, so the refusal comes from the policy alone.
    EXPECT_EQ(Result(tech).value("text", ""),
              "Die Richtlinie verlangt einen zweiten Faktor; er bleibt eingerichtet.");
    // "admin" requires a factor only of administrators; anna is a technician and may remove hers.
    SetPolicy({{"tfa", "admin"}});
    ASSERT_TRUE(tech.Send({{"mt", "totp-remove"}, {"password", "falsch"}}));
    EXPECT_EQ(Result(tech).value("text", ""), "Das Passwort stimmt nicht.");
    ASSERT_TRUE(tech.Send({{"mt", "totp-remove"}, {"password", "Passwort1"}}));
    ASSERT_TRUE(tech.Expect("me", answer));
    // The default is true, so a "me" message without the member fails.
    EXPECT_EQ(answer.value("tfa", true), false);
    EXPECT_EQ(Result(tech).value("ok", false), true);

    // Overwrites anna's secret, which is no longer needed after the removal.
    AddAccount("bert", "Passwort1", "tech", true, &secret);
    EXPECT_EQ(AsAdmin({{"mt", "user-totp-reset"}, {"name", "bert"}}).value("text", ""),
              "Zweiter Faktor von bert zurückgesetzt.");
    TTechPeer bert;
    // An answer of login-ok instead of login-2fa shows that the factor is gone.
    EXPECT_EQ(LoginAnswer("bert", "Passwort1", bert).value("mt", ""), "login-ok");
}

TEST_F(AccountsTest, LocksEndWithTheirTimeOrWhenAnAdministratorUnlocks) {
    AddAccount("anna", "Passwort1");
    // The assertions leave only this lambda, not the test. Login() gives true for a refused login
    // too, as long as an answer comes, so the loop really makes five failed tries.
    auto lockOut = [this] {
        TTechPeer peer;
        json answer;
        ASSERT_TRUE(peer.Connect(Port()));
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(peer.Login("anna", "falsch", answer));
    };
    lockOut();
    // The administrator is told of the lock through the state.
    EXPECT_TRUE(UserInState(*admin, "anna", [](const json& u) { return u.value("locked", false); }));
    TTechPeer refused;
    // The right password is refused as long as the lock holds.
    EXPECT_EQ(LoginAnswer("anna", "Passwort1", refused).value("mt", ""), "login-fail");
    EXPECT_EQ(AsAdmin({{"mt", "user-unlock"}, {"name", "anna"}}).value("text", ""), "Konto anna entsperrt.");
    // The default is true, so a missing entry does not pass as unlocked.
    EXPECT_TRUE(UserInState(*admin, "anna", [](const json& u) { return !u.value("locked", true); }));
    TTechPeer unlocked;
    EXPECT_EQ(LoginAnswer("anna", "Passwort1", unlocked).value("mt", ""), "login-ok");

    lockOut();
    // 16 * 60 = 960 seconds, which is past the end of the lock under the policy the server starts
    // with.
    MoveClock(16 * 60);
    TTechPeer later;
    EXPECT_EQ(LoginAnswer("anna", "Passwort1", later).value("mt", ""), "login-ok");
}

TEST_F(AccountsTest, PolicyValuesAreBroughtIntoRangeAndReachStateAndLogin) {
    // The request as a whole is accepted although several values are out of range; the answer's
    // "ok" is checked in SetPolicy.
    SetPolicy({{"minLen", 3},
               {"upper", true},
               {"lower", true},
               {"digit", true},
               {"special", true},
               {"maxAge", 99999},
               {"lockTries", 51},
               {"lockMinutes", 0},
               {"tfa", "sometimes"}});
    // 3 becomes 8, 99999 becomes 3650, 51 becomes 50 and 0 becomes 1. The unknown mode ends up as
    // "optional".
    const json expected = {{"minLen", 8},     {"upper", true},    {"lower", true},
                           {"digit", true},   {"special", true},  {"maxAge", 3650},
                           {"lockTries", 50}, {"lockMinutes", 1}, {"tfa", "optional"}};
    json state;
    // A state from before the change may come first, so up to four are read. The comparison after
    // the loop reports the last one when none matched.
    for (int i = 0; i < 4 && admin->Expect("state", state); ++i)
        if (state["policy"] == expected) break;
    EXPECT_EQ(state["policy"], expected);
    TTechPeer peer;
    EXPECT_EQ(LoginAnswer("chef", "Passwort1", peer)["policy"], expected);
}

TEST_F(AccountsTest, NoPasswordSecretOrCodeReachesTheOutput) {
    // A distinctive text, so that a hit in the output can only come from the password.
    const std::string marker = "Marker-Passwort-7";
    ASSERT_TRUE(AsAdmin({{"mt", "user-set"}, {"name", "anna"}, {"pass", marker}, {"role", "tech"}})
                    .value("ok", false));
    auto tech = LoggedIn("anna", marker);
    json answer;
    // The new password contains the old one, so searching for the marker finds both.
    ASSERT_TRUE(tech->Send({{"mt", "pass-change"}, {"old", marker}, {"new", marker + "x"}}));
    // Reading the result makes sure the request was handled before the next one goes out.
    Result(*tech);
    ASSERT_TRUE(tech->Send({{"mt", "totp-begin"}, {"password", marker + "x"}}));
    ASSERT_TRUE(tech->Expect("totp-secret", answer));
    const std::string secret = answer.value("secret", "");
    const std::string code = CodeAt(secret, kvn::dev::UnixNow());
    ASSERT_TRUE(tech->Send({{"mt", "totp-confirm"}, {"code", code}}));
    Result(*tech);
    ASSERT_TRUE(tech->Send({{"mt", "totp-remove"}, {"password", marker + "x"}}));
    Result(*tech);
    // Checked at the end, when login, password change, set-up and removal have all had their
    // chance to write a line.
    for (const std::string& line : Output())
        for (const std::string& secretText : {marker, secret, code})
            EXPECT_EQ(line.find(secretText), std::string::npos) << line;
}

}  // namespace
