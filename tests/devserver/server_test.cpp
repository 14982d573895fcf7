#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "devserver/core/control.h"
#include "devserver/core/options.h"
#include "devserver/demo/demoweb.h"
#include "devserver/store/timetext.h"
#include "devserver/store/totp.h"
#include "integration/localhttp.h"
#include "kvncryptb/securechannel.h"
#include "kvnnet/wsframe.h"
#include "kvnnet/wsupgrade.h"
#include "platform/socket.h"
#include "serverfixture.h"

namespace {

using kvntest::DevServerTest;
using kvntest::TTechPeer;
using nlohmann::json;

// The result points into list, so it holds only as long as list lives and is not assigned anew.
// Null means that no item has that name, which the callers also use as a plain yes or no.
const json* FindByName(const json& list, const char* key, const std::string& name) {
    for (const json& item : list)
        if (item.value(key, "") == name) return &item;
    return nullptr;
}

// The next state for which check holds, reading at most a few (a state built just before a change
// may still be on its way).
bool ExpectState(TTechPeer& peer, json& state, const std::function<bool(const json&)>& check) {
    // A matching state is left in state for the checks that follow. On false it holds no match,
    // just what was read last.
    for (int i = 0; i < 4; ++i)
        if (peer.Expect("state", state) && check(state)) return true;
    return false;
}

TEST_F(DevServerTest, PrintsAddressFingerprintAndSetupCodeAndAnnouncesSetupInItsHello) {
    StartServer();
    std::vector<std::string> lines = Output();
    ASSERT_FALSE(lines.empty());
    // The order of the lines is fixed: the address first, then the fingerprint.
    EXPECT_EQ(lines[0], "listening ws://127.0.0.1:" + std::to_string(Port()) + "/kvn-tech");
    EXPECT_EQ(lines[1], "fingerprint " + server->Fingerprint());
    std::string code = PrintedSetupCode();
    ASSERT_EQ(code.size(), 9u);
    EXPECT_EQ(code[4], '-');

    TTechPeer peer;
    ASSERT_TRUE(peer.Connect(Port()));
    EXPECT_TRUE(peer.Hello().Setup);
    EXPECT_EQ(peer.Hello().ServerVersion, "2.4.4");
    // The fingerprint is worked out from the key in the hello, so the printed one belongs to the
    // key a client really gets.
    EXPECT_EQ(kvn::ServerFingerprint(peer.Hello().ServerStaticPub), server->Fingerprint());
}

TEST_F(DevServerTest, SetupRefusesAWrongCodeThenCreatesTheFirstAdministrator) {
    StartServer();
    std::string code = PrintedSetupCode();
    TTechPeer peer;
    json answer;
    ASSERT_TRUE(peer.Connect(Port()));
    // Setup and Login return true when an answer came, even a refusal; the answer's "mt" tells
    // which it was. The connection stays usable, so all three attempts run over the same one.
    ASSERT_TRUE(peer.Setup("0000-0000", "chef", "Passwort1", answer));
    EXPECT_EQ(answer.value("mt", ""), "login-fail");
    EXPECT_EQ(answer.value("reason", ""),
              "Der Einrichtungscode stimmt nicht. Er steht in der Ausgabe des Servers beim Start.");
    // The code is right but the password has only 4 characters. The refusal does not use up the
    // code, which the next attempt needs again.
    ASSERT_TRUE(peer.Setup(code, "chef", "kurz", answer));
    EXPECT_EQ(answer.value("reason", ""), "Das Passwort erfüllt die Richtlinie nicht: mindestens 8 Zeichen.");

    // Blanks around the code are ignored, as they easily come along when it is copied.
    ASSERT_TRUE(peer.Setup(" " + code + " ", "chef", "Passwort1", answer));
    EXPECT_EQ(answer.value("mt", ""), "login-ok") << answer.dump();
    EXPECT_EQ(answer.value("role", ""), "admin");
    // The code is gone once the first administrator exists. Below, the same code is therefore
    // refused for a different reason than a wrong one.
    EXPECT_EQ(server->SetupCode(), "");

    TTechPeer second;
    ASSERT_TRUE(second.Connect(Port()));
    EXPECT_FALSE(second.Hello().Setup);
    ASSERT_TRUE(second.Setup(code, "zweiter", "Passwort1", answer));
    EXPECT_EQ(answer.value("reason", ""), "Der Server ist bereits eingerichtet.");
}

TEST_F(DevServerTest, LoginOkCarriesEverythingTheClientReadsAndTheFirstStateFollows) {
    StartServer();
    AddAccount("anna", "Passwort1");
    TTechPeer peer;
    json answer;
    ASSERT_TRUE(peer.Connect(Port()));
    // The account is called anna. Login ignores case, and the answer gives the name as it was
    // stored.
    ASSERT_TRUE(peer.Login("Anna", "Passwort1", answer));
    EXPECT_EQ(answer.value("mt", ""), "login-ok");
    EXPECT_EQ(answer.value("user", ""), "anna");
    EXPECT_EQ(answer.value("role", ""), "tech");
    EXPECT_EQ(answer["policy"].value("tfa", ""), "optional");
    // The fallback true makes a missing member fail; an account without a second factor has to say
    // so.
    EXPECT_EQ(answer.value("tfa", true), false);
    EXPECT_EQ(answer["need"], json({{"pass", false}, {"totp", false}, {"why", ""}}));
    for (const char* key : {"techUrl", "serverName", "serverNameOwn", "serverLang"})
        EXPECT_TRUE(answer[key].is_string()) << key;
    EXPECT_TRUE(answer["lanDirect"].is_boolean());

    json state = peer.LastState();
    for (const char* key : {"rows", "customers", "pairs", "users", "apps"})
        EXPECT_TRUE(state[key].is_array()) << key;
    for (const char* key : {"policy", "stats"}) EXPECT_TRUE(state[key].is_object()) << key;
    // Counts the technicians who are logged in, here just this one.
    EXPECT_EQ(state.value("techs", 0), 1);
    const json* berger = FindByName(state["customers"], "name", "Autohaus Berger");
    ASSERT_NE(berger, nullptr);
    EXPECT_TRUE(berger->value("connected", false));
    // A row stands for one target of a connected customer. lport is the number of the target
    // itself and pport that of the customer's proxy; the tunnel tests below open both.
    const json* row = FindByName(state["rows"], "tname", "Gateway");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->value("customer", ""), "Autohaus Berger");
    EXPECT_TRUE(row->value("has", false));
    EXPECT_NE(row->value("lport", 0), 0);
    EXPECT_NE(row->value("pport", 0), 0);
    EXPECT_EQ(state["pairs"].size(), 1u);
    EXPECT_EQ(FindByName(state["users"], "name", "anna")->value("online", false), true);
    for (const char* key : {"cpu", "mem", "disk", "started", "os", "hCpu"})
        EXPECT_TRUE(state["stats"].contains(key)) << key;
}

TEST_F(DevServerTest, WrongPasswordsLockTheAccount) {
    StartServer();
    AddAccount("anna", "Passwort1");
    TTechPeer peer;
    json answer;
    ASSERT_TRUE(peer.Connect(Port()));
    // Five wrong passwords over one connection. The fifth still gets a login-fail; the lock shows
    // with the next attempt, where even the right password is refused.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(peer.Login("anna", "falsch", answer));
    EXPECT_EQ(answer.value("mt", ""), "login-fail");
    ASSERT_TRUE(peer.Login("anna", "Passwort1", answer));
    EXPECT_EQ(answer.value("reason", ""),
              "Das Konto ist nach zu vielen Fehlversuchen gesperrt. Bitte in 15 Minuten erneut versuchen.");
}

TEST_F(DevServerTest, SecondFactorAsksForTheCodeAndAgainAfterAWrongOne) {
    StartServer();
    std::string secret, raw;
    AddAccount("anna", "Passwort1", "admin", true, &secret);
    // The account's secret comes as Base32 text, while TotpCode works on the raw bytes.
    ASSERT_TRUE(kvn::dev::Base32Decode(secret, raw));
    TTechPeer peer;
    json answer;
    ASSERT_TRUE(peer.Connect(Port()));
    ASSERT_TRUE(peer.Login("anna", "Passwort1", answer));
    // The password alone leads to a question for the code. The first one has no "retry"; that
    // member comes only after a wrong code.
    EXPECT_EQ(answer, json({{"mt", "login-2fa"}}));
    ASSERT_TRUE(peer.Send({{"mt", "login-code"}, {"code", "000000"}}));
    ASSERT_TRUE(peer.Expect("login-2fa", answer));
    EXPECT_EQ(answer.value("retry", false), true);
    // The code depends on the number of the current 30-second step: the seconds 90 to 119 all give
    // 3.
    std::string code = kvn::dev::TotpCode(raw, kvn::dev::UnixNow() / 30);
    ASSERT_TRUE(peer.Send({{"mt", "login-code"}, {"code", code}}));
    ASSERT_TRUE(peer.Expect("login-ok", answer));
    // The same member is false for an account without a second factor.
    EXPECT_EQ(answer.value("tfa", false), true);
}

TEST_F(DevServerTest, RequestsBeforeLoginAndUnknownOrMalformedOnesGetAnError) {
    StartServer();
    AddAccount("anna", "Passwort1");
    TTechPeer peer;
    json answer;
    ASSERT_TRUE(peer.Connect(Port()));
    // The request is well formed, so being not logged in is the only reason for the error, which
    // names the request.
    ASSERT_TRUE(peer.Send({{"mt", "pair-deny"}, {"tid", 1}}));
    ASSERT_TRUE(peer.Expect("error", answer));
    EXPECT_EQ(answer.value("text", ""), "Nicht angemeldet: pair-deny");
    ASSERT_TRUE(peer.Login("anna", "Passwort1", answer));
    // An unknown request, a member of the wrong type, a missing member, a wrong "mt" and something
    // that is no object at all. The first three can name the request in their text, the last two
    // can't.
    const std::pair<json, const char*> cases[] = {
        {{{"mt", "gibt-es-nicht"}}, "Unbekannte Anfrage: gibt-es-nicht"},
        {{{"mt", "pair-approve"}, {"tid", "5"}},
         "Fehlerhafte Anfrage pair-approve: \"tid\" fehlt oder hat den falschen Typ."},
        {{{"mt", "cust-delete"}},
         "Fehlerhafte Anfrage cust-delete: \"name\" fehlt oder hat den falschen Typ."},
        {{{"mt", 7}}, "Fehlerhafte Nachricht: \"mt\" fehlt."},
        {json::array(), "Fehlerhafte Nachricht: kein JSON-Objekt."},
    };
    for (const auto& [request, text] : cases) {
        ASSERT_TRUE(peer.Send(request));
        ASSERT_TRUE(peer.Expect("error", answer)) << request.dump();
        EXPECT_EQ(answer.value("text", ""), text);
    }
    // None of the errors ended the connection: the ping is still answered.
    ASSERT_TRUE(peer.Send({{"mt", "ping"}}));
    EXPECT_TRUE(peer.Expect("pong", answer));
}

TEST_F(DevServerTest, PairingRequestsAreApprovedOrDeniedAndTheNextStateShowsIt) {
    StartServer();
    AddAccount("anna", "Passwort1");
    auto peer = LoggedIn("anna", "Passwort1");
    kvn::dev::TControl control(*server);
    // Plays the customer's side, since a pairing request does not come from a technician. The
    // reply gives the tid by which the technician answers it.
    json added = json::parse(control.Execute(R"({"cmd":"pair","customer":"Neu GmbH","code":"123456"})"));
    ASSERT_TRUE(added.value("ok", false)) << added.dump();
    json answer;
    ASSERT_TRUE(ExpectState(*peer, answer,
                            [](const json& s) { return FindByName(s["pairs"], "customer", "Neu GmbH"); }));
    EXPECT_EQ(FindByName(answer["pairs"], "customer", "Neu GmbH")->value("code", ""), "123456");

    ASSERT_TRUE(peer->Send({{"mt", "pair-approve"}, {"tid", added["tid"]}}));
    ASSERT_TRUE(peer->Expect("result", answer));
    EXPECT_EQ(answer, json({{"mt", "result"}, {"ok", true}, {"text", "Kopplung mit Neu GmbH freigegeben."}}));
    ASSERT_TRUE(ExpectState(*peer, answer,
                            [](const json& s) { return !FindByName(s["pairs"], "customer", "Neu GmbH"); }));
    // Approving turns the request into a customer who is connected at once, hence the rows.
    ASSERT_NE(FindByName(answer["customers"], "name", "Neu GmbH"), nullptr);
    EXPECT_NE(FindByName(answer["rows"], "customer", "Neu GmbH"), nullptr);

    const json* demoPair = FindByName(answer["pairs"], "customer", "Bäckerei Sommer");
    ASSERT_NE(demoPair, nullptr);
    // demoPair points into answer, and the next Expect overwrites answer. The tid has to be copied
    // out first.
    const int demoTid = demoPair->value("tid", 0);
    ASSERT_TRUE(peer->Send({{"mt", "pair-deny"}, {"tid", demoTid}}));
    ASSERT_TRUE(peer->Expect("result", answer));
    EXPECT_EQ(answer.value("text", ""), "Kopplung mit Bäckerei Sommer abgelehnt.");
    // The request is gone after the first refusal, so denying it again gets a result with ok set
    // to false.
    ASSERT_TRUE(peer->Send({{"mt", "pair-deny"}, {"tid", demoTid}}));
    ASSERT_TRUE(peer->Expect("result", answer));
    EXPECT_EQ(answer.value("ok", true), false);

    // The change is in the data folder: a restart keeps it.
    server->Stop();
    // The old server is stopped and destroyed before StartServer opens the same data folder. The
    // account is not added again, so the login below also shows that accounts are kept.
    server.reset();
    StartServer();
    auto again = LoggedIn("anna", "Passwort1");
    EXPECT_NE(FindByName(again->LastState()["customers"], "name", "Neu GmbH"), nullptr);
    // One request was approved and the other denied. The request of the built-in demo must not
    // come back with the restart.
    EXPECT_EQ(again->LastState()["pairs"].size(), 0u);
}

TEST_F(DevServerTest, OnlyAdministratorsDeleteCustomers) {
    StartServer();
    AddAccount("anna", "Passwort1");
    AddAccount("chef", "Passwort1", "admin");
    auto tech = LoggedIn("anna", "Passwort1");
    json answer;
    ASSERT_TRUE(tech->Send({{"mt", "cust-delete"}, {"name", "Hotel Seeblick"}}));
    ASSERT_TRUE(tech->Expect("result", answer));
    EXPECT_EQ(answer.value("text", ""), "Nur Administratoren dürfen Kunden löschen.");

    auto admin = LoggedIn("chef", "Passwort1");
    // The name is matched without regard to case, and the answer uses the stored spelling.
    ASSERT_TRUE(admin->Send({{"mt", "cust-delete"}, {"name", "hotel seeblick"}}));
    ASSERT_TRUE(admin->Expect("result", answer));
    EXPECT_EQ(answer, json({{"mt", "result"}, {"ok", true}, {"text", "Kunde Hotel Seeblick gelöscht."}}));
    EXPECT_TRUE(ExpectState(
        *admin, answer, [](const json& s) { return !FindByName(s["customers"], "name", "Hotel Seeblick"); }));
}

// Starts each test with a running server and anna logged in.
class DevServerTunnelTest : public DevServerTest {
  protected:
    void SetUp() override {
        StartServer();
        AddAccount("anna", "Passwort1");
        peer = LoggedIn("anna", "Passwort1");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use peer
        // without checking it.
        ASSERT_NE(peer, nullptr);
    }
    // The row of a target in the last state.
    json Row(const std::string& target) {
        json state = peer->LastState();
        const json* row = FindByName(state["rows"], "tname", target);
        // Gives a copy, because state ends with this function. A target that is not there gives an
        // empty object.
        return row ? *row : json::object();
    }
    std::unique_ptr<TTechPeer> peer;
};

TEST_F(DevServerTunnelTest, ATargetTunnelCarriesTheDemoPageAndTheBytesBothWays) {
    json answer, row = Row("Gateway");
    // The client picks the sid, and every later message of the tunnel carries it. port is the
    // row's service number, not the port of the target.
    ASSERT_TRUE(peer->Send({{"mt", "open"}, {"sid", 7}, {"port", row["lport"]}}));
    ASSERT_TRUE(peer->Expect("opened", answer));
    EXPECT_EQ(answer, json({{"mt", "opened"}, {"sid", 7}}));
    // This request does not ask for the connection to be closed, so the next one can go through
    // the same tunnel.
    ASSERT_TRUE(peer->SendData(7, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string page = peer->TunnelData(7, 300);
    EXPECT_NE(page.find("<title>Autohaus Berger – Gateway</title>"), std::string::npos) << page;

    ASSERT_TRUE(peer->SendData(7, "GET /bytes/100000 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    // Asks for more bytes than the reply has, so the count can't be what ends the reading; the
    // tunnel's close does.
    std::string all = peer->TunnelData(7, 200000, 10000);
    EXPECT_TRUE(peer->TunnelClosed(7));  // the service closed: "close" came
    // Only the end is compared, because the reply's header stands before the 100000 bytes.
    EXPECT_TRUE(all.ends_with(kvn::dev::DemoBytes(0, 100000)));

    // Strictly more than 100000, as headers and the first page count too. States built during the
    // transfer may show less and are skipped. The int64_t fallback also sets the type the value is
    // read as.
    ASSERT_TRUE(ExpectState(*peer, answer, [](const json& s) {
        return FindByName(s["rows"], "tname", "Gateway")->value("bin", int64_t{0}) > 100000;
    }));
    // Two requests went through, but it was one tunnel, and total counts tunnels.
    EXPECT_EQ(FindByName(answer["rows"], "tname", "Gateway")->value("total", 0), 1);
    EXPECT_GT(answer["stats"].value("rxTotal", int64_t{0}), 100000);
}

TEST_F(DevServerTunnelTest, TheCustomerProxyReachesTheTargetsByTheirDemoNames) {
    json answer, row = Row("PBX");
    ASSERT_TRUE(peer->Send({{"mt", "open"}, {"sid", 1}, {"port", row["pport"]}}));
    ASSERT_TRUE(peer->Expect("opened", answer));
    // The target is taken from the address in the request line; the Host header says x and does
    // not matter.
    ASSERT_TRUE(
        peer->SendData(1, "GET http://" + row.value("rhost", "") + "/bytes/3 HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string reply = peer->TunnelData(1, 1000);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK")) << reply;
    // The 3 bytes asked for are the start of the demo's running digits. The proxy then closes the
    // tunnel, although the request did not ask for that.
    EXPECT_TRUE(reply.ends_with("\r\n\r\n012"));
    EXPECT_TRUE(peer->TunnelClosed(1));
}

TEST_F(DevServerTunnelTest, UnknownOrOfflineServicesAndTakenNumbersAreClosedAtOnce) {
    json answer;
    // 0 and 65000 belong to no service. 70000 is too large for 16 bits; cut down to them it would
    // be 4464, so the range has to be checked before any narrowing.
    for (int port : {0, 65000, 70000}) {
        ASSERT_TRUE(peer->Send({{"mt", "open"}, {"sid", 2}, {"port", port}}));
        ASSERT_TRUE(peer->Expect("close", answer)) << port;
        EXPECT_EQ(answer, json({{"mt", "close"}, {"sid", 2}}));
    }
    ASSERT_TRUE(peer->Send({{"mt", "open"}, {"sid", 3}, {"port", Row("PBX")["lport"]}}));
    ASSERT_TRUE(peer->Expect("opened", answer));
    // sid 3 is still in use by the tunnel opened just before, so the second open is turned down
    // even though the service exists.
    ASSERT_TRUE(peer->Send({{"mt", "open"}, {"sid", 3}, {"port", Row("PBX")["lport"]}}));
    ASSERT_TRUE(peer->Expect("close", answer));
}

TEST_F(DevServerTunnelTest, ATechnicianWhoStopsReadingDelaysNobodyElse) {
    AddAccount("bert", "Passwort1");
    auto other = LoggedIn("bert", "Passwort1");
    ASSERT_NE(other, nullptr);
    // anna asks for far more than her connection holds and stops reading.
    json answer;
    ASSERT_TRUE(peer->Send({{"mt", "open"}, {"sid", 1}, {"port", Row("PBX")["lport"]}}));
    ASSERT_TRUE(peer->Expect("opened", answer));
    // Nothing reads this reply: no further call on peer follows in this test.
    ASSERT_TRUE(peer->SendData(1, "GET /bytes/1000000000 HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::this_thread::sleep_for(std::chrono::seconds(1));  // her connection fills up

    // bert's states keep coming (a send to anna gives up only after a minute).
    kvn::dev::TControl(*server).Execute(R"({"cmd":"pair","customer":"Neu GmbH"})");
    EXPECT_TRUE(ExpectState(*other, answer,
                            [](const json& s) { return FindByName(s["pairs"], "customer", "Neu GmbH"); }));
    // One state could have been on its way before anna's connection filled up. Two more show that
    // the server goes on building and sending them.
    EXPECT_TRUE(other->Expect("state", answer));
    EXPECT_TRUE(other->Expect("state", answer));
}

TEST_F(DevServerTunnelTest, ACustomerGoingAwayEndsItsTunnelsAndItsRows) {
    json answer;
    // A copy from before the customer leaves; its tid and lport are needed after the row has gone.
    json row = Row("PBX");
    ASSERT_TRUE(peer->Send({{"mt", "open"}, {"sid", 4}, {"port", row["lport"]}}));
    ASSERT_TRUE(peer->Expect("opened", answer));
    ASSERT_TRUE(peer->Send({{"mt", "disconnect"}, {"tid", row["tid"]}}));
    ASSERT_TRUE(peer->Expect("result", answer));
    EXPECT_EQ(answer.value("text", ""), "Verbindung zu Autohaus Berger getrennt.");
    // The tunnel's "close" may come before or after the result.
    EXPECT_TRUE(peer->TunnelClosed(4) || (peer->Expect("close", answer) && answer.value("sid", 0) == 4));
    EXPECT_TRUE(ExpectState(
        *peer, answer, [](const json& s) { return !FindByName(s["rows"], "customer", "Autohaus Berger"); }));
    // The number from the old row no longer leads anywhere while the customer is away.
    ASSERT_TRUE(peer->Send({{"mt", "open"}, {"sid", 5}, {"port", row["lport"]}}));
    ASSERT_TRUE(peer->Expect("close", answer));

    kvn::dev::TControl control(*server);
    EXPECT_EQ(control.Execute(R"({"cmd":"connect","customer":"Autohaus Berger"})"), R"({"ok":true})");
    EXPECT_TRUE(ExpectState(
        *peer, answer, [](const json& s) { return FindByName(s["rows"], "customer", "Autohaus Berger"); }));
}

TEST_F(DevServerTest, AFrameThatDoesNotOpenEndsTheConnection) {
    StartServer();
    TTechPeer peer;
    ASSERT_TRUE(peer.Connect(Port()));
    // Has the outer form of a sealed frame but was not sealed with the connection's key. The
    // server ends the connection and sends no error text.
    ASSERT_TRUE(peer.SendRaw("E" + std::string(32, 'a') + "e30="));
    EXPECT_TRUE(peer.ExpectEnd());

    // A second way to get there: only the WebSocket upgrade is done, no hello is exchanged, and
    // the login goes out as plain text. It gets no answer.
    kvn::TWsConn ws("127.0.0.1", Port(), false);
    std::string error, reply;
    ASSERT_TRUE(ws.Handshake("127.0.0.1", "/kvn-tech", error));
    ASSERT_TRUE(ws.SendText(R"({"mt":"login","user":"a","pass":"b"})"));
    EXPECT_FALSE(ws.ReceiveMessage(reply));
}

TEST_F(DevServerTest, AnythingButAnUpgradeGetsAPlainHttpError) {
    StartServer();
    // Uses a new connection for each request and gives the status line alone. The loop reads until
    // the server closes, so each refusal has to end the connection.
    auto exchange = [this](const std::string& request) {
        kvn::TSocket s = kvn::CreateTcpSocket();
        std::string reply;
        if (kvn::ConnectIPv4(s, "127.0.0.1", Port()) && kvn::SendAll(s, request.data(), request.size())) {
            char buffer[4096];
            for (int64_t n; (n = kvn::RecvSome(s, buffer, sizeof buffer)) > 0;)
                reply.append(buffer, static_cast<size_t>(n));
        }
        kvn::CloseSocket(s);
        return reply.substr(0, reply.find("\r\n"));
    };
    // The path is right but nothing asks for an upgrade. The next request asks for one on the
    // wrong path and gets 404, though its key is missing too, so the path is looked at first.
    EXPECT_EQ(exchange("GET /kvn-tech HTTP/1.1\r\nHost: x\r\n\r\n"), "HTTP/1.1 426 Upgrade Required");
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"),
              "HTTP/1.1 404 Not Found");
    // Complete except for the version: WebSocket clients have to send 13.
    EXPECT_EQ(exchange("GET /kvn-tech HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n\r\n"),
              "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(exchange("BREW\r\n\r\n"), "HTTP/1.1 400 Bad Request");
    // 20000 bytes without a line end. The server must give up at some size instead of waiting for
    // a header that never ends.
    EXPECT_EQ(exchange(std::string(20000, 'x')), "HTTP/1.1 400 Bad Request");
}

TEST_F(DevServerTest, ControlLinesScriptTheServer) {
    StartServer();
    AddAccount("anna", "Passwort1");
    kvn::dev::TControl control(*server);
    json reply =
        json::parse(control.Execute(R"({"cmd":"account","user":"otto","pass":"Passwort1","totp":true})"));
    EXPECT_EQ(reply["secret"].get<std::string>().size(), 32u);
    EXPECT_TRUE(reply.value("uri", "").starts_with("otpauth://totp/KVN:otto?secret="));
    EXPECT_EQ(control.Execute(R"({"cmd":"account","user":"otto","pass":"Passwort1"})"),
              R"({"error":"Das Konto otto gibt es schon.","ok":false})");
    EXPECT_EQ(control.Execute(R"({"cmd":"connect","customer":"Niemand"})"),
              R"({"error":"no customer named Niemand","ok":false})");
    EXPECT_EQ(control.Execute(R"({"cmd":"pair"})"), R"({"error":"customer missing","ok":false})");
    EXPECT_TRUE(
        json::parse(control.Execute(R"({"cmd":"log","text":7})"))["error"].get<std::string>().starts_with(
            "bad command"));
    EXPECT_EQ(control.Execute("nonsense"), R"({"error":"a control line is one JSON object","ok":false})");

    auto peer = LoggedIn("anna", "Passwort1");
    json answer;
    EXPECT_EQ(control.Execute(R"({"cmd":"notice","text":"Wartung um 22 Uhr","ok":false})"),
              R"({"ok":true,"sent":1})");
    ASSERT_TRUE(peer->Expect("result", answer));
    EXPECT_EQ(answer, json({{"mt", "result"}, {"ok", false}, {"text", "Wartung um 22 Uhr"}}));
    control.Execute(R"({"cmd":"log","text":"Hallo Technik"})");
    bool seen = false;
    for (int i = 0; i < 3 && !seen; ++i) {
        ASSERT_TRUE(peer->Expect("state", answer));
        for (const json& line : answer["log"]) seen |= line.get<std::string>().ends_with("  Hallo Technik");
    }
    EXPECT_TRUE(seen);
    json status = json::parse(control.Execute(R"({"cmd":"status"})"));
    EXPECT_EQ(status["technicians"], json({"anna"}));

    // The target's own web interface, around the tunnel.
    const json direct =
        json::parse(control.Execute(R"({"cmd":"target-port","customer":"Autohaus Berger","target":"PBX"})"));
    const std::string page =
        kvntest::HttpExchange(direct.value("port", uint16_t{0}), kvntest::BytesRequest(100), 100);
    EXPECT_EQ(kvntest::Body(page), kvn::dev::DemoBytes(0, 100)) << page;
    EXPECT_EQ(control.Execute(R"({"cmd":"target-port","customer":"Autohaus Berger","target":"Nichts"})"),
              R"({"error":"no target Nichts of Autohaus Berger","ok":false})");
}

TEST_F(DevServerTest, SilenceStopsEverythingAndABadFrameFailsTheClientsCheck) {
    StartServer();
    AddAccount("anna", "Passwort1");
    auto peer = LoggedIn("anna", "Passwort1");
    kvn::dev::TControl control(*server);
    json answer;
    control.Execute(R"({"cmd":"silent","on":true})");
    ASSERT_TRUE(peer->Send({{"mt", "ping"}}));
    // No answer to the ping within 2500 ms. Failed() stays false, which tells a silent server from
    // the broken frame further down.
    EXPECT_FALSE(peer->Expect("", answer, 2500));
    EXPECT_FALSE(peer->Failed());
    control.Execute(R"({"cmd":"silent","on":false})");
    // States resume on the same connection, so silence did not cost the technician his login.
    ASSERT_TRUE(peer->Expect("state", answer));

    EXPECT_EQ(control.Execute(R"({"cmd":"bad-frame","user":"anna"})"), R"({"ok":true,"sent":1})");
    // No message has this type, so Expect goes on reading until it meets the bad frame, and there
    // the client's own check fails.
    EXPECT_FALSE(peer->Expect("never", answer));
    EXPECT_TRUE(peer->Failed());

    // The first connection is of no use after the bad frame. The server may still count it, so
    // drop reports at least one.
    auto other = LoggedIn("anna", "Passwort1");
    EXPECT_GE(json::parse(control.Execute(R"({"cmd":"drop"})")).value("dropped", 0), 1);
    EXPECT_TRUE(other->ExpectEnd());
}

TEST_F(DevServerTest, TlsWithASelfSignedCertificateKeptInTheDataFolder) {
    kvn::dev::TDevOptions options;
    options.tls = true;
    StartServer(options);
    EXPECT_TRUE(server->Url().starts_with("wss://127.0.0.1:"));
    AddAccount("anna", "Passwort1");
    TTechPeer peer;
    json answer;
    ASSERT_TRUE(peer.Connect(Port(), true));
    ASSERT_TRUE(peer.Login("anna", "Passwort1", answer));
    EXPECT_EQ(answer.value("mt", ""), "login-ok");
    std::string cert = dir.Read("data/tls-cert.pem");
    EXPECT_TRUE(cert.starts_with("-----BEGIN CERTIFICATE-----"));
    // The key file exists next to the certificate but does not hold the key as readable PEM.
    EXPECT_EQ(dir.Read("data/tls-key.json").find("PRIVATE KEY"), std::string::npos);
    // A restart uses the same certificate.
    server->Stop();
    server.reset();
    StartServer(options);
    // The file is unchanged, so the second start read the certificate and did not make a new one.
    EXPECT_EQ(dir.Read("data/tls-cert.pem"), cert);
    TTechPeer again;
    EXPECT_TRUE(again.Connect(Port(), true));
}

// A raw client socket after the upgrade, writing frames by hand.
class RawWsClient {
  public:
    explicit RawWsClient(uint16_t port) {
        socket_ = kvn::CreateTcpSocket();
        // Limits each wait in Read(), so a server that doesn't answer fails a test instead of
        // blocking it.
        kvn::SetRecvTimeout(socket_, 5000);
        std::string request = kvn::WsUpgradeRequest("127.0.0.1", "/kvn-tech", kvn::WsNewKey()), head;
        if (!kvn::ConnectIPv4(socket_, "127.0.0.1", port) || !Write(request)) return;
        // Reads the answer's header byte by byte and stops right behind the blank line. A larger
        // read could swallow the start of the first frame, which Read() would then miss.
        char c;
        while (!head.ends_with("\r\n\r\n") && kvn::RecvAll(socket_, &c, 1)) head.push_back(c);
        upgraded_ = head.starts_with("HTTP/1.1 101 ");
    }
    // The object owns the socket; a copy would close it a second time.
    ~RawWsClient() { kvn::CloseSocket(socket_); }
    bool Upgraded() const { return upgraded_; }
    bool Write(const std::string& bytes) { return kvn::SendAll(socket_, bytes.data(), bytes.size()); }
    bool Read(kvn::TWsFrame& frame) {
        // WsReadFrame asks for exact numbers of bytes, which RecvAll gathers. Payloads are limited
        // to 1 << 20, or 1048576 bytes.
        return kvn::WsReadFrame([this](void* b, size_t n) { return kvn::RecvAll(socket_, b, n); }, 1 << 20,
                                frame);
    }

  private:
    kvn::TSocket socket_;
    bool upgraded_ = false;
};

TEST_F(DevServerTest, WebSocketLayerAnswersPingsJoinsFragmentsAndRefusesUnmaskedFrames) {
    StartServer();
    RawWsClient ws(Port());
    ASSERT_TRUE(ws.Upgraded());
    kvn::TWsFrame frame;
    // true masks the frame, as the protocol demands of a client. The server's frames must come
    // unmasked, which the check on Masked covers.
    ASSERT_TRUE(ws.Write(kvn::WsBuildFrame(kvn::kWsPing, "hi", true)));
    ASSERT_TRUE(ws.Read(frame));
    EXPECT_EQ(frame.Opcode, kvn::kWsPong);
    EXPECT_FALSE(frame.Masked);
    EXPECT_EQ(frame.Payload, "hi");

    // The hello in two fragments with a ping between them is one message, answered by the server's hello.
    std::string hello = kvn::StartClientHello("2.4.4").Text;
    // The last argument, false, marks the frame as not the final one. The rest follows as a
    // continuation frame, which carries no message type of its own.
    ASSERT_TRUE(ws.Write(kvn::WsBuildFrame(kvn::kWsText, hello.substr(0, 10), true, false)));
    ASSERT_TRUE(ws.Write(kvn::WsBuildFrame(kvn::kWsPing, "", true)));
    ASSERT_TRUE(ws.Write(kvn::WsBuildFrame(kvn::kWsContinuation, hello.substr(10), true, true)));
    // The pong comes before the hello, as the server answers the ping while the message is still
    // incomplete.
    ASSERT_TRUE(ws.Read(frame));
    EXPECT_EQ(frame.Opcode, kvn::kWsPong);
    ASSERT_TRUE(ws.Read(frame));
    EXPECT_EQ(frame.Opcode, kvn::kWsText);
    EXPECT_EQ(json::parse(frame.Payload).value("mt", ""), "t-hello");

    ASSERT_TRUE(ws.Write(kvn::WsBuildFrame(kvn::kWsText, "{}", false)));
    ASSERT_TRUE(ws.Read(frame));
    EXPECT_EQ(frame.Opcode, kvn::kWsClose);
    // The close reason is two bytes, high byte first: 3 * 256 + 234 = 1002, the WebSocket code for
    // a protocol error. The explicit length 2 takes exactly these bytes.
    EXPECT_EQ(frame.Payload, std::string("\x03\xEA", 2));
    // After its close frame the server sends nothing more.
    EXPECT_FALSE(ws.Read(frame));
}

}  // namespace

namespace {

TEST(DevServerOptions, DownloadFoldersAndChunkSize) {
    // The chunk size is tried at both ends: 2097152 (2 * 1024 * 1024) is the largest accepted
    // value, and one more is refused just like 0. An empty command line gives the defaults.
    const struct {
        std::vector<std::string> args;
        bool ok;
        std::string clientDir, appsDir;
        size_t chunk;
        std::string error;
    } cases[] = {
        {{"--client-dir", "/c", "--apps-dir", "/a", "--chunk", "65536"}, true, "/c", "/a", 65536, ""},
        {{}, true, "", "", kvn::dev::TTransfers::kDefaultChunk, ""},
        {{"--chunk", "2097152"}, true, "", "", 2097152, ""},
        {{"--chunk", "2097153"}, false, "", "", 0, "--chunk needs a byte count from 1 to 2097152"},
        {{"--chunk", "0"}, false, "", "", 0, "--chunk needs a byte count from 1 to 2097152"},
        {{"--apps-dir"}, false, "", "", 0, "--apps-dir needs a value"},
    };
    for (const auto& c : cases) {
        // Fresh options for each case, so no value is carried over from the one before.
        kvn::dev::TDevOptions options;
        bool help = false;
        std::string error;
        EXPECT_EQ(kvn::dev::ParseOptions(c.args, options, help, error), c.ok) << error;
        EXPECT_EQ(error, c.error);
        // After a refusal only the message counts; what the options then hold is not checked.
        if (!c.ok) continue;
        EXPECT_EQ(options.clientDir, c.clientDir);
        EXPECT_EQ(options.appsDir, c.appsDir);
        EXPECT_EQ(options.chunk, c.chunk);
    }
}

}  // namespace
