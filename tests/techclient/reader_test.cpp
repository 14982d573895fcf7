/*
 * Plays a scripted server against a real client and checks what the client makes of each message,
 * and of a connection that breaks or falls silent. The script passed to Start runs on the server's
 * own thread once the login is through, while the test thread collects the outcome with calls such
 * as TakeLog, TakeNotice, WaitResult and GetCustomers. Because the two run side by side, a test
 * waits with Eventually or a time limit before it compares anything. The connection lasts only as
 * long as the script: one that ends in ClientClosed keeps it open until the client leaves, and one
 * that simply returns closes it.
 */
#include <gtest/gtest.h>

#include "clientfixture.h"
#include "kvncryptb/securechannel.h"
#include "platform/tick.h"

namespace {

using kvntest::Eventually;
using kvntest::TFakeSession;
using nlohmann::json;

class ReaderTest : public kvntest::LoggedInTest {};

TEST_F(ReaderTest, ResultsNoticesAndLogLines) {
    Start([](TFakeSession& s) {
        s.Send({{"mt", "result"}, {"ok", true}, {"text", "Kunde gelöscht."}});
        s.Send({{"mt", "result"}, {"ok", false}, {"text", "Nicht erlaubt."}});
        s.Send({{"mt", "result"}, {"text", "ohne ok"}});
        s.Send({{"mt", "error"}, {"text", "Unbekannte Anfrage"}});
        s.Send({{"mt", "state"}, {"log", {"Zeile 1", "Zeile 2"}}});
        s.Send(json::array({1, 2}));  // not an object: ignored
        // A kind the client does not know must neither add a log line nor end the connection; the
        // log count and LoggedIn below would show it.
        s.Send({{"mt", "unknown-kind"}});
        s.ClientClosed();
    });
    std::vector<std::string> log;
    ASSERT_TRUE(Eventually([&] { return client->TakeLog(log) && log.size() >= 3; }) || log.size() >= 3);
    bool ok = false;
    std::string text;
    ASSERT_TRUE(client->TakeNotice(ok, text));
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, "Kunde gelöscht.");
    // WaitResult and TakeNotice draw on the same results, oldest first, so the order of these
    // calls has to follow the order of sending. The third result has no "ok" and counts as a
    // failure.
    ASSERT_TRUE(client->WaitResult(ok, text, 1000));
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "Nicht erlaubt.");
    ASSERT_TRUE(client->TakeNotice(ok, text));
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "ohne ok");
    EXPECT_FALSE(client->TakeNotice(ok, text));
    ASSERT_EQ(log.size(), 3u);
    // The line made from the error message has eight characters in front of its text, with a colon
    // at index 2. Lines from a state's log list arrive unchanged.
    EXPECT_EQ(log[0].substr(2, 1), ":");
    EXPECT_EQ(log[0].substr(8), "  Server: Unbekannte Anfrage");
    EXPECT_EQ(log[1], "Zeile 1");
    EXPECT_EQ(log[2], "Zeile 2");
    EXPECT_TRUE(client->LoggedIn());
}

// States larger than half the receive buffer are opened in the storage they were received in,
// which the next large one reuses: each is applied whole, and a small message between them (read
// from the receive buffer) comes through as well.
TEST_F(ReaderTest, LargeStatesAreOpenedWhereTheyWereReceived) {
    const auto state = [](int customers, const std::string& name) {
        json list = json::array();
        for (int i = 0; i < customers; ++i)
            list.push_back({{"cid", "c" + std::to_string(i)}, {"name", name + " " + std::to_string(i)}});
        return json{{"mt", "state"}, {"customers", list}};
    };
    Start([&](TFakeSession& s) {
        s.Send(state(6000, "Erster"));  // about 300 kB on the line
        s.Send({{"mt", "result"}, {"ok", true}, {"text", "dazwischen"}});
        s.Send(state(5000, "Zweiter"));
        s.ClientClosed();
    });
    ASSERT_TRUE(Eventually([&] {
        const kvn::TTechCustomerArray customers = client->GetCustomers();
        return !customers.empty() && customers.front().name == "Zweiter 0";
    }));
    const kvn::TTechCustomerArray customers = client->GetCustomers();
    // The first state held 6000 customers, so exactly 5000 shows that a new list replaces the old
    // one instead of being merged into it.
    ASSERT_EQ(customers.size(), 5000u);
    EXPECT_EQ(customers.back().name, "Zweiter 4999");
    bool ok = false;
    std::string text;
    ASSERT_TRUE(client->TakeNotice(ok, text));
    EXPECT_EQ(text, "dazwischen");
}

// A hostile server floods the mailboxes and hides a deeply nested element among the log lines:
// the reader survives on its small stack, the mailboxes keep the newest lines, each cut short.
TEST_F(ReaderTest, FloodsAndDeepLogElementsKeepTheNewestLines) {
    constexpr int kFlood = 10000;
    const std::string deep = std::string(40000, '[') + std::string(40000, ']');
    const std::string longLine(5000, 'x');
    Start([&](TFakeSession& s) {
        for (int i = 0; i < kFlood; ++i) {
            s.Send({{"mt", "result"}, {"ok", true}, {"text", "Meldung " + std::to_string(i)}});
            s.Send({{"mt", "error"}, {"text", "Fehler " + std::to_string(i)}});
        }
        // Sealed by hand from raw text, so the frame itself is valid and only its content is
        // hostile. The script returns right after it, which closes the connection.
        s.SendRaw(s.Channel().SealMessage(R"({"mt":"state","log":["vorher",)" + deep + R"(,{"a":1},")" +
                                          longLine + R"("]})"));
    });
    // The close comes behind all the messages in the stream, so once the loss is noticed the
    // mailboxes have their final content.
    ASSERT_TRUE(Eventually([&] { return !client->LoggedIn(); }));
    EXPECT_EQ(client->LostReason(), "Die Verbindung zum Server wurde getrennt.");

    std::vector<std::string> log;
    ASSERT_TRUE(client->TakeLog(log));
    ASSERT_EQ(log.size(), kvn::TNewestLines::kMostLines);
    // The log received 10000 error lines plus "vorher" and the long line, 10002 in all; the nested
    // array and the object add none. With a limit of 1000, for example, the oldest line kept would
    // be number 10002 - 1000, "Fehler 9002".
    EXPECT_TRUE(log.front().ends_with("Server: Fehler " +
                                      std::to_string(kFlood - kvn::TNewestLines::kMostLines + 2)));
    EXPECT_EQ(log[log.size() - 2], "vorher");
    EXPECT_EQ(log.back(), longLine.substr(0, kvn::TNewestLines::kMostChars));

    std::vector<std::string> notices;
    bool ok;
    for (std::string text; client->TakeNotice(ok, text);) notices.push_back(text);
    ASSERT_EQ(notices.size(), kvn::TNewestLines::kMostLines);
    // Nothing follows the numbered notices, so the + 2 of the log does not apply here.
    EXPECT_EQ(notices.front(), "Meldung " + std::to_string(kFlood - kvn::TNewestLines::kMostLines));
    EXPECT_EQ(notices.back(), "Meldung " + std::to_string(kFlood - 1));
}

TEST_F(ReaderTest, WaitResultGivesUpAfterItsLimit) {
    Start([](TFakeSession& s) { s.ClientClosed(); });
    // Starts as true so that the check below proves WaitResult sets it to false when time runs
    // out.
    bool ok = true;
    std::string text;
    EXPECT_FALSE(client->WaitResult(ok, text, 150));
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "Der Server antwortet nicht.");
}

TEST_F(ReaderTest, ConnectionEndsWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(TFakeSession&)> script;
        const char* reason;
    } cases[] = {
        {"server closes", [](TFakeSession&) {}, "Die Verbindung zum Server wurde getrennt."},
        {"corrupt frame",
         [](TFakeSession& s) {
             std::string frame = s.Channel().SealMessage(R"({"mt":"result","ok":true,"text":"x"})");
             // Picks a character that differs from the present one, so the frame is changed
             // whatever it held.
             frame[5] = frame[5] == 'a' ? 'b' : 'a';
             s.SendRaw(frame);
             // Keeps the server's side open, so the loss comes from the client refusing the frame
             // and not from the server closing.
             s.ClientClosed();
         },
         "Eine Nachricht vom Server war nicht korrekt gesichert - Verbindung abgebrochen."},
        {"replayed frame",
         [](TFakeSession& s) {
             const std::string frame = s.Channel().SealMessage(R"({"mt":"result","ok":true,"text":"x"})");
             s.SendRaw(frame);
             // The same sealed bytes are good once; the second copy must end the connection.
             s.SendRaw(frame);
             s.ClientClosed();
         },
         "Eine Nachricht vom Server war nicht korrekt gesichert - Verbindung abgebrochen."},
        {"reordered frames",
         [](TFakeSession& s) {
             const std::string first = s.Channel().SealMessage(R"({"mt":"result","ok":true,"text":"1"})");
             const std::string second = s.Channel().SealData(1, "late");
             // Sealed second but sent first. Messages and tunnel data share one order, so the
             // early data frame is already refused.
             s.SendRaw(second);
             s.SendRaw(first);
             s.ClientClosed();
         },
         "Eine Nachricht vom Server war nicht korrekt gesichert - Verbindung abgebrochen."},
        {"invalid json",
         [](TFakeSession& s) {
             // Properly sealed, so it passes the frame check and fails only when the text is
             // parsed.
             s.SendRaw(s.Channel().SealMessage("{not json"));
             s.ClientClosed();
         },
         "Fehler im Empfang: "},
        {"state list element not an object",
         [](TFakeSession& s) {
             // The inner braces become the array [1], a customer list whose element is a number.
             s.Send({{"mt", "state"}, {"customers", {1}}});
             s.ClientClosed();
         },
         "Fehler im Empfang: "},
    };
    for (auto& c : cases) {
        Start(c.script);
        ASSERT_TRUE(Eventually([&] { return !client->LoggedIn(); })) << c.name;
        // Compared as a prefix, since the receive errors go on with details after the colon.
        EXPECT_EQ(client->LostReason().substr(0, std::string(c.reason).size()), c.reason) << c.name;
        EXPECT_TRUE(client->GetTargets().empty());
        // Ends this case's client and server before the next Start replaces them. The fixture
        // calls it once more after the last case, so it has to bear being repeated.
        TearDown();
    }
}

TEST_F(ReaderTest, KeepAlivePingsAndASilentServerIsNoticed) {
    // Counted on the server's thread and read on the test's, hence atomic.
    std::atomic<int> pings{0};
    Start([&](TFakeSession& s) {
        json m;
        // Reads without ever answering, which is the silence the client has to notice.
        while (s.Receive(m))
            if (m.value("mt", "") == "ping") ++pings;
    });
    const uint64_t start = kvn::TickMs();
    while (client->LoggedIn() && kvn::TickMs() - start < 5000) {
        client->Poll();
        usleep(20000);
    }
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_EQ(client->LostReason(), "Der Server antwortet nicht mehr.");
    EXPECT_GE(kvn::TickMs() - start, 800u);
    // With a ping every 200 ms and 800 ms of silence allowed, about three fit in; asking for two
    // leaves room for a slow machine.
    EXPECT_GE(pings.load(), 2);
    client->Disconnect();  // the server sees the end of the stream
}

TEST_F(ReaderTest, TakeNoticeStillWorksAfterTheConnectionIsLost) {
    Start([](TFakeSession& s) { s.Send({{"mt", "result"}, {"ok", true}, {"text", "vorher"}}); });
    ASSERT_TRUE(Eventually([&] { return !client->LoggedIn(); }));
    bool ok;
    std::string text;
    ASSERT_TRUE(client->TakeNotice(ok, text));
    EXPECT_EQ(text, "vorher");
}

TEST(Disconnect, IsHarmlessInEveryState) {
    kvn::TTechClient idle(8443);
    idle.Disconnect();
    idle.Disconnect();
    idle.Poll();
    EXPECT_FALSE(idle.SendMessage("{}"));
    EXPECT_FALSE(idle.SendData(1, "x"));

    kvntest::TFakeServer server([](TFakeSession& s) {
        json m;
        if (!s.Hello() || !s.Receive(m)) return;
        s.Send({{"mt", "login-2fa"}});
        s.ClientClosed();
    });
    kvn::TTechClient client(8443, kvntest::ShortTimeouts());
    std::string key, error;
    ASSERT_TRUE(client.Connect(server.Url(), key, error));
    // False here means that a code is still wanted, not that the login was refused: the connection
    // stays open, as AwaitingCode shows.
    EXPECT_FALSE(client.Login("anna", "pw", error));
    ASSERT_TRUE(client.AwaitingCode());
    client.Disconnect();
    client.Disconnect();
    EXPECT_FALSE(client.LoginCode("1", error));
    EXPECT_EQ(error, "Nicht verbunden.");
    server.Wait();
}

}  // namespace
