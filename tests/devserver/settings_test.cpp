// The server settings (address for the clients, display name, default language), the one-time LAN
// hint of the login, the statistics' history interval and the versions kvn-devserver can pretend
// to be.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "devserver/core/control.h"
#include "serverfixture.h"

namespace {

using kvntest::DevServerTest;
using kvntest::TTechPeer;
using nlohmann::json;

// Exact refusal text for an account without the admin role. All three settings requests answer
// with it, so the test compares the whole result against this one string.
const char* const kNotAdmin = "Nur Administratoren dürfen die Servereinstellungen ändern.";

// Joins whole pieces, so a piece may be longer than one byte: sixty times "ä" is 60 characters but
// 120 bytes in UTF-8, which is what the length limit of the display name is tried with.
std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Reads states until check holds for one; a state built before a change may still be on its way.
bool ExpectState(TTechPeer& peer, const std::function<bool(const json&)>& check, json* found = nullptr) {
    // Gives up after six states, or sooner when Expect fails, so a condition that never comes true
    // ends in false instead of an endless loop.
    json state;
    for (int i = 0; i < 6 && peer.Expect("state", state); ++i)
        if (check(state)) {
            // Written on a match alone; after a failure the caller's json is as it was before the
            // call.
            if (found) *found = state;
            return true;
        }
    return false;
}

// Begin starts the server and leaves an administrator logged in. The helpers below then talk to
// that one server in three ways: over an open peer, over a fresh login, or through the control
// commands without a peer.
class SettingsTest : public DevServerTest {
  protected:
    // Creates both accounts anew, so within one test it can run again only after the data folder
    // has been emptied; AddAccount fails on a name that is already stored. Both accounts share one
    // password because LoginOk has it built in.
    void Begin(kvn::dev::TDevOptions options = {}) {
        StartServer(options);
        AddAccount("chef", "Passwort1", "admin");
        AddAccount("anna", "Passwort1", "tech");
        admin = LoggedIn("chef", "Passwort1");
    }
    // Uses EXPECT rather than ASSERT because googletest's fatal assertions need a function
    // returning void. A failed request therefore still returns, and the comparison at the caller
    // fails as well.
    json Ask(TTechPeer& peer, const json& request, const char* answer = "result") {
        json reply;
        EXPECT_TRUE(peer.Send(request));
        EXPECT_TRUE(peer.Expect(answer, reply)) << request.dump();
        return reply;
    }
    // Every call is a login of its own over a peer that is gone on return. The raw login answer is
    // handed back, so tests can look at the settings it carries.
    json LoginOk(const std::string& user) {
        TTechPeer peer;
        json answer;
        EXPECT_TRUE(peer.Connect(Port()));
        EXPECT_TRUE(peer.Login(user, "Passwort1", answer));
        return answer;
    }
    std::string Control(const json& command) { return kvn::dev::TControl(*server).Execute(command.dump()); }

    // Stays connected for the whole test. Tests that restart the server reset it before they stop
    // and destroy the server.
    std::unique_ptr<TTechPeer> admin;
};

// The cases share one server and run in order, each on top of what the earlier ones left. Clearing
// the address or the name thus really removes a value set before, and the language ends as "en",
// which the last check relies on.
TEST_F(SettingsTest, AdministratorsChangeTheSettingsAndTheNextStateShowsThem) {
    Begin();
    struct Case {
        json request;
        bool ok;
        std::string text;
        // Null for refused requests, whose state is not looked at. Otherwise just the members
        // named here are compared, not the whole state.
        json shows;  // members of the state afterwards
    };
    // Blanks around a value are cut off before it is stored, so an address of one blank counts as
    // empty and withdraws the announcement.
    const Case cases[] = {
        {{{"mt", "server-url-set"}, {"url", "  wss://kvn.example.com/techniker "}},
         true,
         "Neue Serveradresse wss://kvn.example.com/techniker wird allen KVN-Clients mitgeteilt.",
         {{"techUrl", "wss://kvn.example.com/techniker"}}},
        {{{"mt", "server-url-set"}, {"url", "wss://a\nlog forged"}},
         false,
         "Die Serveradresse enthält Steuerzeichen.",
         nullptr},
        {{{"mt", "server-url-set"}, {"url", " "}},
         true,
         "Es wird keine neue Serveradresse mehr mitgeteilt.",
         {{"techUrl", ""}}},
        {{{"mt", "server-name-set"}, {"name", " Firma Muster "}},
         true,
         "Anzeigename ist jetzt Firma Muster.",
         {{"serverName", "Firma Muster"}, {"serverNameOwn", "Firma Muster"}}},
        // 60 characters are allowed however many bytes they take.
        {{{"mt", "server-name-set"}, {"name", Repeat("ä", 60)}},
         true,
         "Anzeigename ist jetzt " + Repeat("ä", 60) + ".",
         {{"serverNameOwn", Repeat("ä", 60)}}},
        {{{"mt", "server-name-set"}, {"name", Repeat("x", 61)}},
         false,
         "Der Anzeigename ist zu lang (höchstens 60 Zeichen).",
         nullptr},
        {{{"mt", "server-name-set"}, {"name", ""}},
         true,
         "Anzeigename entfernt.",
         {{"serverName", "KVN-Devserver"}, {"serverNameOwn", ""}}},
        {{{"mt", "server-lang-set"}, {"lang", "fr"}},
         false,
         "Unbekannte Sprache - erlaubt sind de und en.",
         nullptr},
        {{{"mt", "server-lang-set"}, {"lang", "en"}},
         true,
         "Standardsprache ist jetzt English.",
         {{"serverLang", "en"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.dump());
        json result = Ask(*admin, c.request);
        // Compares the complete object, so an additional member in the answer would fail too.
        EXPECT_EQ(result, json({{"mt", "result"}, {"ok", c.ok}, {"text", c.text}}));
        if (!c.ok) continue;
        // A member absent from the state reads as null here and so differs from the expected
        // string, which keeps the wait going.
        EXPECT_TRUE(ExpectState(*admin, [&](const json& state) {
            for (const auto& [key, value] : c.shows.items())
                if (state.value(key, json()) != value) return false;
            return true;
        }));
    }

    auto tech = LoggedIn("anna", "Passwort1");
    for (const json& request :
         {json{{"mt", "server-url-set"}, {"url", "wss://x"}}, json{{"mt", "server-lang-set"}, {"lang", "de"}},
          json{{"mt", "server-name-set"}, {"name", "x"}}})
        EXPECT_EQ(Ask(*tech, request), json({{"mt", "result"}, {"ok", false}, {"text", kNotAdmin}}))
            << request;
    // Read straight from the settings store: the technician's request for "de" was refused and
    // also left nothing behind.
    EXPECT_EQ(server->Settings().Get().serverLang, "en");
}

TEST_F(SettingsTest, NewLoginsGetTheSettingsAndARestartKeepsThem) {
    Begin();
    Ask(*admin, {{"mt", "server-url-set"}, {"url", "wss://neu.example.com/techniker"}});
    Ask(*admin, {{"mt", "server-name-set"}, {"name", "Muster GmbH"}});
    Ask(*admin, {{"mt", "server-lang-set"}, {"lang", "en"}});
    // With an own name set, serverName and serverNameOwn agree. lanDirect is false because no
    // control command has switched the hint on.
    const json expected = {{"techUrl", "wss://neu.example.com/techniker"},
                           {"serverName", "Muster GmbH"},
                           {"serverNameOwn", "Muster GmbH"},
                           {"serverLang", "en"},
                           {"lanDirect", false}};
    // The first pass asks the server that took the changes, the second one that has read them from
    // disk.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "running" : "after a restart");
        json ok = LoginOk("anna");
        for (const auto& [key, value] : expected.items()) EXPECT_EQ(ok.value(key, json()), value) << key;
        // The old server object must be gone before StartServer builds the next one over the same
        // folder. StartServer is used instead of Begin because the accounts are already in that
        // folder and creating them again would fail.
        admin.reset();
        server->Stop();
        server.reset();
        StartServer();  // the same data folder
    }
}

TEST_F(SettingsTest, TheLanHintGoesToTheNextLoginOnly) {
    Begin();
    EXPECT_EQ(json::parse(Control({{"cmd", "lan-direct"}, {"on", true}})).value("ok", false), true);
    // The fallback is the opposite of the expected value in both lines, so an answer without
    // lanDirect fails either way. The first login uses the hint up; the second already gets false.
    EXPECT_EQ(LoginOk("anna").value("lanDirect", false), true);
    EXPECT_EQ(LoginOk("anna").value("lanDirect", true), false);
}

TEST_F(SettingsTest, TheStatisticsReportTheCustomerLogSizeAndFillTheirHistoryAtTheGivenInterval) {
    kvn::dev::TDevOptions options;
    // At one millisecond the history can reach two samples within the six states ExpectState is
    // willing to read.
    options.statsInterval = std::chrono::milliseconds(1);
    Begin(options);
    // Gives the customer log some content, without which the condition logSize > 0 below would
    // have nothing to report.
    Control({{"cmd", "custlog-add"}, {"customer", "Hotel Seeblick"}, {"text", "ein Eintrag"}});
    json state;
    EXPECT_TRUE(ExpectState(
        *admin, [](const json& s) { return s["stats"]["hCpu"].size() >= 2 && s["stats"]["logSize"] > 0; },
        &state))
        << state["stats"].dump();
}

TEST_F(SettingsTest, AnEmulatedVersionLeavesOutWhatOlderServersLack) {
    struct Case {
        std::string version;
        // Whether the version offers each feature: proxy from 2.0.0, customer log from 2.2.0,
        // language from 2.3.0, zero knowledge from 2.4.0.
        bool proxy, custlog, lang, zeroKnowledge;
    };
    // Each step up the list switches on one more feature, with 1.9.9 just below the first
    // threshold. The empty version means no emulation: the server reports its own version and has
    // all four.
    const Case cases[] = {{"1.9.9", false, false, false, false}, {"2.0.0", true, false, false, false},
                          {"2.2.0", true, true, false, false},   {"2.3.0", true, true, true, false},
                          {"2.4.0", true, true, true, true},     {"", true, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        kvn::dev::TDevOptions options;
        options.emulateVersion = c.version;
        Begin(options);
        EXPECT_EQ(admin->Hello().ServerVersion,
                  c.version.empty() ? kvn::dev::TDevServer::kVersion : c.version);
        const json state = admin->LastState();
        EXPECT_EQ(state.contains("proxy"), c.proxy);
        EXPECT_EQ(state.contains("custlogDays"), c.custlog);
        EXPECT_EQ(state.contains("serverLang"), c.lang);
        EXPECT_TRUE(state.contains("serverName"));
        EXPECT_EQ(LoginOk("chef").contains("serverLang"), c.lang);
        EXPECT_EQ(server->Supports(kvn::dev::TFeature::ZeroKnowledge), c.zeroKnowledge);
        // A feature the version lacks is an unknown request.
        struct Request {
            json message;
            bool offered;
            const char* answer;  // when offered
        };
        // For 2.0.0, for example, proxy-status gets its own answer while server-lang-set comes
        // back as "error" with the text "Unbekannte Anfrage: server-lang-set".
        const Request requests[] = {{{{"mt", "proxy-status"}}, c.proxy, "proxy-status"},
                                    {{{"mt", "server-lang-set"}, {"lang", "de"}}, c.lang, "result"}};
        for (const Request& r : requests) {
            json reply;
            ASSERT_TRUE(admin->Send(r.message));
            ASSERT_TRUE(admin->Expect(r.offered ? r.answer : "error", reply)) << r.message;
            if (!r.offered) {
                EXPECT_EQ(reply.value("text", ""), "Unbekannte Anfrage: " + r.message.value("mt", ""));
            }
        }
        // Removing the data folder lets Begin create chef and anna again for the next version.
        // After the last one the server pointer stays empty, which TearDown allows for.
        admin.reset();
        server->Stop();
        server.reset();
        std::filesystem::remove_all(dir.path() + "/data");
    }
}

}  // namespace
