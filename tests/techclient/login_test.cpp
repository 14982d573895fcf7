/*
 * Runs the client's connect, setup and login paths against scripted peers and compares the error
 * texts, flags and request texts it produces. Cases that break the hello use a bare TWsTestPeer;
 * the others use a TFakeServer whose script calls Hello, receives a request and sends an answer. A
 * script that waits in ClientClosed ends when the client goes, so a test disconnects its client
 * before it waits for the server. Strings that a script captures by reference are compared once
 * the client has its answer or the server has ended.
 */
#include <gtest/gtest.h>

#include "clientfixture.h"
#include "kvncryptb/securechannel.h"
#include "kvnlang/kvnlang.h"

namespace {

using kvntest::TFakeServer;
using kvntest::TFakeSession;
using nlohmann::json;

TEST(Connect, RefusesOtherSchemesAtOnce) {
    kvn::TTechClient client(8443);
    std::string key, error;
    EXPECT_FALSE(client.Connect("ftp://127.0.0.1/kvn-tech", key, error));
    EXPECT_EQ(error, "Die Server-Adresse muss mit ws:// oder wss:// beginnen.");
    // No connection was made, so the login fails locally and replaces the error of Connect.
    EXPECT_FALSE(client.Login("anna", "pw", error));
    EXPECT_EQ(error, "Nicht verbunden.");
}

TEST(Connect, HelloFailures) {
    struct Case {
        const char* name;
        std::function<void(kvntest::TWsPeerConn&)> script;
        const char* error;
    } cases[] = {
        {"no reply", [](kvntest::TWsPeerConn& c) { c.Upgrade(); }, "Der Server hat nicht geantwortet."},
        {"not a hello",
         [](kvntest::TWsPeerConn& c) {
             kvn::TWsFrame f;
             c.Upgrade();
             c.ReadFrame(f);
             c.SendFrame(kvn::kWsText, R"({"mt":"hello"})");
             // Holding the connection open until the client leaves makes the reply's content the
             // cause of the failure, not a lost connection.
             c.ReadsEndOfStream();
         },
         "Unter dieser Adresse antwortet kein KVN-Server fuer Techniker."},
        {"capital hex key",
         [](kvntest::TWsPeerConn& c) {
             kvn::TWsFrame f;
             c.Upgrade();
             c.ReadFrame(f);
             // pub has the 64 hex digits of a 32-byte key, but in capitals, and spub is a
             // well-formed key. The client takes such a reply for no hello at all.
             c.SendFrame(kvn::kWsText, json{{"mt", "t-hello"},
                                            {"pub", std::string(64, 'A')},
                                            {"spub", TFakeSession::StaticPublicKey()}}
                                           .dump());
             c.ReadsEndOfStream();
         },
         "Unter dieser Adresse antwortet kein KVN-Server fuer Techniker."},
    };
    for (auto& c : cases) {
        kvntest::TWsTestPeer peer(c.script);
        kvn::TTechClient client(8443, kvntest::ShortTimeouts());
        std::string key, error;
        EXPECT_FALSE(
            client.Connect("ws://127.0.0.1:" + std::to_string(peer.Port()) + "/kvn-tech", key, error))
            << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // The script may still be waiting for the end of the stream, which this brings about;
        // waiting for the peer first could block.
        client.Disconnect();
        peer.Wait();
    }
}

// What the transport, TLS and the server's refusal say reaches the caller in the client's language.
TEST(Connect, TransportTextsAndRefusalsInEnglish) {
    // The language setting outlives this test, so the test ends by setting German again.
    kvn::SetLanguage("en");
    kvn::LoadTable();
    const auto http403 = [](kvntest::TWsPeerConn& c) {
        c.ReadHeader();
        c.Write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    };
    // Returns at once, which ends the connection before the TLS handshake is answered.
    const auto hangUp = [](kvntest::TWsPeerConn&) {};
    struct Case {
        const char* scheme;
        std::function<void(kvntest::TWsPeerConn&)> script;  // none: nobody listens
        const char* error;
    } cases[] = {
        {"ws", nullptr, "Server 127.0.0.1:%s is not reachable."},
        {"ws", http403, "No KVN server answers at this address (HTTP/1.1 403 Forbidden)."},
        {"wss", hangUp, "TLS connection setup failed"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<kvntest::TWsTestPeer> peer;
        // Port 1 serves as an address where nothing listens and is kept only when the case has no
        // script.
        uint16_t port = 1;
        // One expression creates the peer and reads its port; the pointer lives outside the
        // condition so that the peer lasts until Wait.
        if (c.script) port = (peer = std::make_unique<kvntest::TWsTestPeer>(c.script))->Port();
        kvn::TTechClient client(8443, kvntest::ShortTimeouts());
        std::string key, error;
        EXPECT_FALSE(client.Connect(
            std::string(c.scheme) + "://127.0.0.1:" + std::to_string(port) + "/kvn-tech", key, error));
        std::string expected = c.error;
        if (size_t at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, std::to_string(port));
        EXPECT_EQ(error, expected);
        client.Disconnect();
        if (peer) peer->Wait();
    }
    for (const char* reason : {"", "Benutzername oder Passwort falsch."}) {
        TFakeServer server([&](TFakeSession& s) {
            json m;
            if (!s.Hello() || !s.Receive(m)) return;
            // An empty reason leaves the field out, and the client supplies its own text; a given
            // reason comes back translated.
            s.Send(*reason ? json{{"mt", "login-fail"}, {"reason", reason}} : json{{"mt", "login-fail"}});
            s.ClientClosed();
        });
        kvn::TTechClient client(8443, kvntest::ShortTimeouts());
        std::string key, error;
        ASSERT_TRUE(client.Connect(server.Url(), key, error)) << error;
        EXPECT_FALSE(client.Login("anna", "pw", error));
        EXPECT_EQ(error, *reason ? "User name or password wrong." : "Login refused.");
        client.Disconnect();
        server.Wait();
    }
    kvn::SetLanguage("de");
}

TEST(Connect, HelloGivesServerKeyVersionAndSetupFlag) {
    std::string setupRequest;
    TFakeServer server([&](TFakeSession& s) {
        json m;
        if (!s.Hello(true) || !s.Receive(m)) return;
        // The raw text is kept because parsing into nlohmann::json sorts the keys and would lose
        // the order in which the client wrote them.
        setupRequest = s.LastText;
        s.Send({{"mt", "login-ok"}, {"role", "admin"}});
        s.ClientClosed();
    });
    kvn::TTechClient client(8443, kvntest::ShortTimeouts());
    std::string key, error;
    ASSERT_TRUE(client.Connect(server.Url(), key, error)) << error;
    EXPECT_EQ(key, TFakeSession::StaticPublicKey());
    EXPECT_EQ(client.ServerVersion(), "9.9.9");
    EXPECT_TRUE(client.NeedsSetup());
    ASSERT_TRUE(client.Setup("1234-5678", "chef", "geheim123", error)) << error;
    // Read without waiting for the server: the script stored it before sending the answer that let
    // Setup return.
    EXPECT_EQ(setupRequest, R"({"mt":"setup","code":"1234-5678","user":"chef","pass":"geheim123"})");
    EXPECT_EQ(client.User(), "chef");  // the typed name when the answer names none
    EXPECT_FALSE(client.NeedsSetup());
    EXPECT_TRUE(client.LoggedIn());
    client.Disconnect();
    server.Wait();
}

TEST(Login, AnswersAndTheirErrors) {
    struct Case {
        const char* name;
        std::function<void(TFakeSession&)> answer;
        bool ok;
        const char* error;
        // Whether a message can still be sent once Login has returned.
        bool connected;
    } cases[] = {
        {"refused without reason",
         [](TFakeSession& s) {
             s.Send({{"mt", "login-fail"}});
         },
         false, "Anmeldung abgelehnt.", false},
        {"refused with reason",
         [](TFakeSession& s) {
             s.Send({{"mt", "login-fail"}, {"reason", "Konto gesperrt."}});
         },
         false, "Konto gesperrt.", false},
        {"answer not sealed", [](TFakeSession& s) { s.SendRaw("E00000000000000000000000000000000AAAA"); },
         false, "Die Gegenstelle konnte sich nicht als der erwartete KVN-Server ausweisen.", false},
        {"connection ended", nullptr, false, "Der Server hat die Verbindung beendet.", false},
        {"second factor asked",
         [](TFakeSession& s) {
             // Login returns false here too, but with an empty error and a live connection;
             // AwaitingCode is what tells this apart from a refusal.
             s.Send({{"mt", "login-2fa"}});
         },
         false, "", true},
        {"accepted", [](TFakeSession& s) { s.Send(kvntest::LoginOk()); }, true, "", true},
    };
    for (auto& c : cases) {
        std::string login;
        TFakeServer server([&](TFakeSession& s) {
            json m;
            if (!s.Hello() || !s.Receive(m)) return;
            login = s.LastText;
            if (!c.answer) return;  // hang up without an answer
            c.answer(s);
            s.ClientClosed();
        });
        kvn::TTechClient client(8443, kvntest::ShortTimeouts());
        std::string key, error;
        ASSERT_TRUE(client.Connect(server.Url(), key, error)) << error;
        EXPECT_EQ(client.Login("anna", "pw", error), c.ok) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(client.AwaitingCode(), std::string(c.name) == "second factor asked") << c.name;
        EXPECT_EQ(client.SendMessage(R"({"mt":"ping"})"), c.connected) << c.name;
        client.Disconnect();
        server.Wait();
        EXPECT_EQ(login, R"({"mt":"login","user":"anna","pass":"pw"})") << c.name;
    }
}

TEST(Login, SecondFactorWrongCodeThenRight) {
    std::vector<std::string> requests;
    TFakeServer server([&](TFakeSession& s) {
        json m;
        if (!s.Hello()) return;
        // The first pass is the login itself, which carries no code. It is answered with retry
        // false, so the client reports no error; 000000 gets retry true and the error about the
        // wrong code; 123456 is accepted.
        for (const char* code : {"", "000000", "123456"}) {
            // ReceiveRequest skips keep-alive pings, which would otherwise use up a pass of the
            // loop.
            if (!s.ReceiveRequest(m)) return;
            requests.push_back(s.LastText);
            if (m.value("code", "") == "123456")
                s.Send(kvntest::LoginOk({{"tfa", true}}));
            else
                s.Send({{"mt", "login-2fa"}, {"retry", *code != 0}});
        }
        s.ClientClosed();
    });
    kvn::TTechClient client(8443, kvntest::ShortTimeouts());
    std::string key, error;
    ASSERT_TRUE(client.Connect(server.Url(), key, error));
    EXPECT_FALSE(client.Login("anna", "pw", error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(client.AwaitingCode());
    EXPECT_FALSE(client.LoginCode("000000", error));
    EXPECT_EQ(error, "Der Code stimmt nicht.");
    EXPECT_TRUE(client.AwaitingCode());
    EXPECT_TRUE(client.LoginCode("123456", error)) << error;
    EXPECT_FALSE(client.AwaitingCode());
    EXPECT_TRUE(client.OwnTfa());
    // Each request was stored before its answer went out, so the list is complete once the last
    // LoginCode has returned.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], R"({"mt":"login-code","code":"000000"})");
    client.Disconnect();
    server.Wait();
}

TEST(Login, LoginInformationAndUpdateOffer) {
    const std::string sha(64, 'a');
    auto file = [&](const std::string& name, int64_t size, const std::string& s) {
        return json{{"name", name}, {"size", size}, {"sha", s}};
    };
    struct Case {
        const char* name;
        json files;
        // Number of files the client keeps. One bad entry or a bad main name empties the whole
        // offer, version and main included. The valid case has a file of exactly 67108864 bytes,
        // 64 * 1024 * 1024, and the too large one has a single byte more.
        size_t offered;
        // Default for the cases that test the file list; the last two override it.
        const char* main = "kvnclient.exe";
    } cases[] = {
        {"valid",
         json::array({file("kvnclient.exe", 100, sha), file("lib.so", 67108864, std::string(64, 'A'))}), 2},
        {"one bad name spoils all", json::array({file("kvnclient.exe", 100, sha), file("a..b", 5, sha)}), 0},
        {"empty list", json::array(), 0},
        {"too large", json::array({file("kvnclient.exe", 67108865, sha)}), 0},
        {"short sha", json::array({file("kvnclient.exe", 1, std::string(63, 'a'))}), 0},
        {"not an object", json::array({file("kvnclient.exe", 1, sha), 5}), 0},
        {"main name with a path", json::array({file("kvnclient.exe", 1, sha)}), 0, "../bin/sh"},
        {"main name hidden", json::array({file("kvnclient.exe", 1, sha)}), 0, ".kvnclient"},
    };
    for (auto& c : cases) {
        // Apart from the offer, the login information is the same in each case, so a refused offer
        // must not disturb the rest.
        const json extra = {{"update", {{"ver", "2.5.0"}, {"main", c.main}, {"files", c.files}}},
                            {"policy", {{"minLen", 4}, {"tfa", "admin"}}},
                            {"techUrl", " wss://kvn.example.net/kvn-tech "},
                            {"serverName", "Muster"},
                            {"serverLang", "en"},
                            {"lanDirect", true},
                            {"need", {{"pass", true}, {"why", "Passwort abgelaufen"}}}};
        TFakeServer server([&](TFakeSession& s) {
            json login;
            if (!s.Hello() || !s.Receive(login)) return;
            s.Send(kvntest::LoginOk(extra));
            s.ClientClosed();
        });
        kvn::TTechClient client(8443, kvntest::ShortTimeouts());
        std::string key, error;
        ASSERT_TRUE(client.Connect(server.Url(), key, error));
        ASSERT_TRUE(client.Login("anna", "pw", error));
        EXPECT_EQ(client.ClientUpdateOffer().files.size(), c.offered) << c.name;
        EXPECT_EQ(client.ClientUpdateOffer().version, c.offered ? "2.5.0" : "") << c.name;
        EXPECT_EQ(client.ClientUpdateOffer().main, c.offered ? "kvnclient.exe" : "") << c.name;
        if (c.offered) {
            // The server sent 64 capital A's; the client stores the digest in lower case.
            EXPECT_EQ(client.ClientUpdateOffer().files[1].sha, sha);
        }
        // The policy sent says 4; the client reports 8 instead of the smaller value.
        EXPECT_EQ(client.GetPolicy().minLen, 8);
        EXPECT_EQ(client.GetPolicy().tfa, "admin");
        EXPECT_EQ(client.GetTechUrl(), "wss://kvn.example.net/kvn-tech");
        EXPECT_EQ(client.GetServerName(), "Muster");
        EXPECT_EQ(client.GetServerLang(), "en");
        EXPECT_TRUE(client.GetLanDirect());
        EXPECT_TRUE(client.NeedPassword());
        EXPECT_FALSE(client.NeedTotp());
        EXPECT_EQ(client.NeedWhy(), "Passwort abgelaufen");
        EXPECT_EQ(client.Role(), "admin");
        client.Disconnect();
        EXPECT_EQ(client.GetServerName(), "");  // cleared on disconnect
        server.Wait();
    }
}

// The script needs nothing special for TLS: the flag makes TFakeServer set up its peer for it and
// lets Url return a wss address.
TEST(Connect, WorksOverTls) {
    TFakeServer server(
        [](TFakeSession& s) {
            json login;
            if (!s.Hello() || !s.Receive(login)) return;
            s.Send(kvntest::LoginOk());
            s.ClientClosed();
        },
        true);
    kvn::TTechClient client(8443, kvntest::ShortTimeouts());
    std::string key, error;
    ASSERT_TRUE(client.Connect(server.Url(), key, error)) << error;
    EXPECT_TRUE(client.Login("anna", "pw", error)) << error;
    client.Disconnect();
    server.Wait();
}

}  // namespace
