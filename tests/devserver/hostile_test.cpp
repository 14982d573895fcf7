// kvn-devserver facing people it does not know: forged or oversized login names, set-up codes
// guessed, oversized messages before login, strangers on the control port.
#include <gtest/gtest.h>

#include <algorithm>

#include "devserver/core/control.h"
#include "platform/socket.h"
#include "serverfixture.h"

namespace {

using kvntest::DevServerTest;
using kvntest::TTechPeer;
using nlohmann::json;

const char* const kUnknownRefused = "Anmeldung mit einem unbekannten Konto abgelehnt.";
const char* const kWrongSetupCode =
    "Der Einrichtungscode stimmt nicht. Er steht in der Ausgabe des Servers beim Start.";
const char* const kNewSetupCode =
    "Der Einrichtungscode stimmt nicht. Nach zu vielen Fehlversuchen gilt ein neuer; er steht in der "
    "Ausgabe des Servers.";

// The text of a log line, without its "hh:nn:ss  " time.
std::string LogText(const std::string& line) {
    return line.size() > 10 ? line.substr(10) : std::string();
}

// The log texts a logged-in peer receives after the line "from" up to the line "to", both sent
// through the control interface around what is looked at.
std::vector<std::string> LogBetween(TTechPeer& peer, const std::string& from, const std::string& to) {
    std::vector<std::string> texts;
    bool started = false;
    json state;
    while (peer.Expect("state", state)) {
        for (const json& line : state["log"]) {
            std::string text = LogText(line.get<std::string>());
            if (text == to) return texts;
            if (started) texts.push_back(text);
            started |= text == from;
        }
    }
    ADD_FAILURE() << "the log never reached " << to;
    return texts;
}

TEST_F(DevServerTest, LoginNamesReachTheLogOnlyAsKnownAccountsAndNeverForgeOutputLines) {
    StartServer();
    AddAccount("anna", "Passwort1");
    AddAccount("chef", "Passwort1", "admin");
    auto watcher = LoggedIn("chef", "Passwort1");
    kvn::dev::TControl control(*server);
    control.Execute(R"({"cmd":"log","text":"Anfang"})");

    // A user name and what the technicians' log says of its failed login; nullptr: the message is
    // too large for a connection nobody has logged in on, which ends without a log line. (Sealed,
    // a message is a third larger than its text.)
    const std::pair<std::string, const char*> cases[] = {
        {"x\nlistening ws://203.0.113.9:80/kvn-tech\nsetup code 1111-1111", kUnknownRefused},
        {"\x1b[2J\x07otto\r\xc2\x85", kUnknownRefused},
        {"Geheim-Passwort-1!", kUnknownRefused},
        {std::string(40000, 'n'), kUnknownRefused},
        {"ANNA", "Anmeldung als anna abgelehnt: Benutzername oder Passwort falsch."},
        {std::string(2 << 20, 'n'), nullptr},
    };
    std::vector<std::string> expected;
    for (const auto& [user, logged] : cases) {
        TTechPeer peer;
        json answer;
        ASSERT_TRUE(peer.Connect(Port()));
        if (logged == nullptr) {
            peer.Send({{"mt", "login"}, {"user", user}, {"pass", "falsch"}});
            EXPECT_TRUE(peer.ExpectEnd());
            continue;
        }
        ASSERT_TRUE(peer.Login(user, "falsch", answer));
        EXPECT_EQ(answer.value("reason", ""), "Benutzername oder Passwort falsch.");
        expected.push_back(logged);
    }
    control.Execute(R"({"cmd":"log","text":"Ende"})");
    EXPECT_EQ(LogBetween(*watcher, "Anfang", "Ende"), expected);

    // The watcher outlived the 2 MiB name, and the output holds only the server's own lines.
    ASSERT_TRUE(watcher->Send({{"mt", "ping"}}));
    json pong;
    EXPECT_TRUE(watcher->Expect("pong", pong));
    std::vector<std::string> lines = Output();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("listening "); }),
              1);
    EXPECT_EQ(PrintedSetupCode(1), "");
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("Geheim"), std::string::npos) << line;
        EXPECT_EQ(line.find("nnnn"), std::string::npos) << line.substr(0, 80);
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
}

TEST_F(DevServerTest, LogLinesArePlainAndShortWhateverTheyQuote) {
    StartServer();
    kvn::dev::TControl control(*server);
    const std::string umlauts = [] {
        std::string text;
        for (int i = 0; i < 200; ++i) text += "ä";
        return text;
    }();
    const std::pair<std::string, std::string> cases[] = {
        {"eins\nlistening ws://x\r\n", "einslistening ws://x"},
        {"Tab\tNEL\xc2\x85"
         "Ende\x7f",
         "TabNELEnde"},
        {std::string(5000, 'y'), std::string(297, 'y') + "…"},
        // Cut before a character, not in its middle.
        {umlauts, umlauts.substr(0, 296) + "…"},
    };
    for (const auto& [text, logged] : cases) {
        ASSERT_EQ(control.Execute(json({{"cmd", "log"}, {"text", text}}).dump()), R"({"ok":true})");
        std::string last = Output().back();
        ASSERT_TRUE(last.starts_with("log ")) << last;
        EXPECT_EQ(LogText(last.substr(4)), logged);
    }
}

TEST_F(DevServerTest, WrongSetupCodesEndTheConnectionAndTwentyMakeANewCode) {
    StartServer();
    const std::string first = PrintedSetupCode();
    json answer;
    TTechPeer peer;
    ASSERT_TRUE(peer.Connect(Port()));
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(peer.Setup("0000-0000", "chef", "Passwort1", answer));
        EXPECT_EQ(
            answer.value("reason", ""),
            i < 3 ? kWrongSetupCode : "Zu viele falsche Einrichtungscodes. Die Verbindung wird getrennt.");
    }
    EXPECT_TRUE(peer.ExpectEnd());

    // Seventeen more on new connections, two each: the twentieth brings a new code.
    for (int wrong = 4; wrong <= 20; wrong += 2) {
        TTechPeer next;
        ASSERT_TRUE(next.Connect(Port()));
        for (int i = wrong; i < wrong + 2 && i <= 20; ++i) {
            ASSERT_TRUE(next.Setup("0000-0000", "chef", "Passwort1", answer));
            EXPECT_EQ(answer.value("reason", ""), i < 20 ? kWrongSetupCode : kNewSetupCode) << i;
        }
    }
    const std::string second = PrintedSetupCode(1);
    ASSERT_EQ(second.size(), 9u);
    EXPECT_NE(second, first);
    EXPECT_EQ(server->SetupCode(), second);

    TTechPeer admin;
    ASSERT_TRUE(admin.Connect(Port()));
    ASSERT_TRUE(admin.Setup(first, "chef", "Passwort1", answer));
    EXPECT_EQ(answer.value("reason", ""), kWrongSetupCode);
    ASSERT_TRUE(admin.Setup(second, "chef", "Passwort1", answer));
    EXPECT_EQ(answer.value("mt", ""), "login-ok") << answer.dump();
}

TEST_F(DevServerTest, SetupAttemptsOfAllConnectionsQueueBehindWrongCodesAndAFullQueueTurnsAway) {
    setupStep = std::chrono::hours(1);  // every gap is the longest
    StartServer();
    json answer;
    for (int i = 0; i < 2; ++i) {
        TTechPeer peer;
        ASSERT_TRUE(peer.Connect(Port()));
        ASSERT_TRUE(peer.Setup("0000-0000", "chef", "Passwort1", answer));
        EXPECT_EQ(answer.value("reason", ""), kWrongSetupCode);
    }
    // The next two attempts wait for turns 5 and 10 s ahead, whichever comes first; the third
    // would wait longer and is turned away at once.
    TTechPeer waiting[3];
    for (TTechPeer& peer : waiting) {
        ASSERT_TRUE(peer.Connect(Port()));
        ASSERT_TRUE(
            peer.Send({{"mt", "setup"}, {"code", "0000-0000"}, {"user", "chef"}, {"pass", "Passwort1"}}));
    }
    int answered = 0;
    for (int round = 0; round < 25 && answered == 0; ++round)
        for (TTechPeer& peer : waiting)
            if (peer.Expect("login-fail", answer, 200)) {
                ++answered;
                EXPECT_EQ(answer.value("reason", ""),
                          "Zu viele Einrichtungsversuche. Bitte in einer Minute erneut versuchen.");
            }
    EXPECT_EQ(answered, 1);
    for (TTechPeer& peer : waiting) EXPECT_FALSE(peer.Expect("login-fail", answer, 200));
}

TEST_F(DevServerTest, MessagesBeforeLoginAreSmall) {
    StartServer();
    AddAccount("anna", "Passwort1");
    // A login padded to a size, and whether it is answered (else the connection ends): sealed, the
    // first is just below 64 KiB, the second above. Once logged in, large messages are fine.
    const std::pair<size_t, bool> cases[] = {{47000, true}, {50000, false}};
    for (const auto& [size, answered] : cases) {
        TTechPeer peer;
        json answer;
        ASSERT_TRUE(peer.Connect(Port()));
        peer.Send(
            {{"mt", "login"}, {"user", "anna"}, {"pass", "Passwort1"}, {"pad", std::string(size, 'p')}});
        EXPECT_EQ(peer.Expect("login-ok", answer), answered) << size;
        EXPECT_EQ(peer.Failed(), !answered) << size;
        if (!answered) continue;
        ASSERT_TRUE(peer.Send({{"mt", "ping"}, {"pad", std::string(1 << 20, 'p')}}));
        EXPECT_TRUE(peer.Expect("pong", answer));
    }
}

// Sends text to the control port; the first reply line, and whether the server closed then.
std::pair<std::string, bool> ControlExchange(uint16_t port, const std::string& text) {
    kvn::TSocket s = kvn::CreateTcpSocket();
    std::string reply;
    bool closed = false;
    if (kvn::ConnectIPv4(s, "127.0.0.1", port) && kvn::SendAll(s, text.data(), text.size())) {
        kvn::SetRecvTimeout(s, 5000);
        char c;
        while (kvn::RecvSome(s, &c, 1) == 1 && c != '\n') reply.push_back(c);
        kvn::SetRecvTimeout(s, 300);
        closed = kvn::RecvSome(s, &c, 1) == 0;
    }
    kvn::CloseSocket(s);
    return {reply, closed};
}

TEST_F(DevServerTest, TheControlPortTakesCommandsOnlyAfterTheToken) {
    kvn::dev::TDevOptions options;
    options.controlPort = 0;
    StartServer(options);
    const std::string token = server->ControlToken();
    ASSERT_EQ(token.size(), 32u);
    const uint16_t port = server->ControlPort();

    const std::string status = R"({"cmd":"status"})";
    const std::string refused = R"({"error":"the first line must be the control token","ok":false})";
    for (const std::string& text :
         {status + "\n", "\n" + status + "\n", token.substr(1) + "\n" + status + "\n", token + "0\n"}) {
        auto [reply, closed] = ControlExchange(port, text);
        EXPECT_EQ(reply, refused) << text;
        EXPECT_TRUE(closed) << text;
    }
    const std::vector<std::string> lines = Output();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "control-token " + token), lines.end());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.starts_with("log ") &&
                                       l.ends_with("  Steuerverbindung ohne gültigen Token abgewiesen.");
                            }),
              4);

    auto [reply, closed] = ControlExchange(port, token + "\r\n" + status + "\n");
    EXPECT_TRUE(json::parse(reply).value("ok", false)) << reply;
    EXPECT_FALSE(closed);
}

}  // namespace
