// The customer log of kvn-devserver: what real events write into it, the server-side filter and
// its limits, deleted customers, the retention and its daily purge, and older server versions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "devserver/core/control.h"
#include "devserver/store/custevents.h"
#include "serverfixture.h"

namespace {

using kvntest::DevServerTest;
using kvntest::TTechPeer;
using nlohmann::json;

constexpr int64_t kDayMs = 86400000;
// Thirty days back: the entries stay inside the 90 days the purge at the server's start keeps.
const int64_t kBase = kvn::dev::UnixNowMs() - 30 * kDayMs;

// Each test calls Begin first: the server, the accounts and admin exist only after it. Control and
// Add act on the server inside the process, while Query and Result go through a logged-in
// technician's connection.
class CustlogTest : public DevServerTest {
  protected:
    // The order counts: accounts need a running server, and the login needs the account. "chef"
    // may change server settings, "anna" may not.
    void Begin(kvn::dev::TDevOptions options = {}) {
        StartServer(options);
        AddAccount("chef", "Passwort1", "admin");
        AddAccount("anna", "Passwort1", "tech");
        admin = LoggedIn("chef", "Passwort1");
    }
    // Runs the command directly on the server object, without a socket, so the control port need
    // not be open.
    json Control(const json& command) {
        return json::parse(kvn::dev::TControl(*server).Execute(command.dump()));
    }
    void Add(const std::string& customer, int64_t ts, const std::string& kind, const std::string& user,
             const std::string& text) {
        // A failed assertion leaves only Add, not the test that called it. An answer without "ok"
        // counts as a failure.
        ASSERT_TRUE(Control({{"cmd", "custlog-add"},
                             {"customer", customer},
                             {"ts", ts},
                             {"kind", kind},
                             {"user", user},
                             {"text", text}})
                        .value("ok", false));
    }
    // from and to are milliseconds and both belong to the range; kinds is a comma-separated list.
    // Empty kinds or text leave that filter out. The server returns req unchanged, which lets a
    // test tell its answers apart.
    json Query(TTechPeer& peer, const std::string& cid, int64_t from, int64_t to,
               const std::string& kinds = "", const std::string& text = "", int req = 1) {
        json answer;
        EXPECT_TRUE(peer.Send({{"mt", "custlog"},
                               {"cid", cid},
                               {"from", from},
                               {"to", to},
                               {"kinds", kinds},
                               {"text", text},
                               {"req", req}}));
        EXPECT_TRUE(peer.Expect("custlog", answer));
        return answer;
    }
    // "kind: text" of each row, in the order sent.
    static std::vector<std::string> Lines(const json& answer) {
        std::vector<std::string> lines;
        // answer is const, so operator[] cannot create a missing key: "rows" must be in the
        // answer.
        for (const json& row : answer["rows"])
            lines.push_back(row.value("kind", "") + ": " + row.value("text", ""));
        return lines;
    }
    // For requests answered by a "result" message. The log queries answer under their own message
    // name and need Query or a direct Expect.
    json Result(TTechPeer& peer, const json& request) {
        json answer;
        EXPECT_TRUE(peer.Send(request));
        EXPECT_TRUE(peer.Expect("result", answer)) << request.dump();
        return answer;
    }
    std::string Cid(const std::string& name) {
        std::string stored, cid;
        server->World().FindCustomer(name, stored, cid);
        return cid;
    }

    // Null until Begin has logged "chef" in.
    std::unique_ptr<TTechPeer> admin;
};

TEST_F(CustlogTest, TunnelsPairingsAndChangesAreLoggedWithTheirKindsNewestFirst) {
    Begin();
    // Taken after Begin, so the queries below see only what this test causes.
    const int64_t before = kvn::dev::UnixNowMs();
    // A web page fetched through a tunnel; the service closes it.
    json answer, row;
    const json state = admin->LastState();
    for (const json& r : state["rows"])
        if (r.value("customer", "") == "Autohaus Berger" && r.value("tname", "") == "PBX") row = r;
    // The client picks the tunnel number, here 3, and uses it for all later data. The port comes
    // from the state row of the PBX target.
    ASSERT_TRUE(admin->Send({{"mt", "open"}, {"sid", 3}, {"port", row["lport"]}}));
    ASSERT_TRUE(admin->Expect("opened", answer));
    // "Connection: close" makes the web service end the exchange, so the tunnel ends without the
    // client closing it.
    ASSERT_TRUE(admin->SendData(3, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    admin->TunnelData(3, 1 << 20);
    EXPECT_TRUE(admin->TunnelClosed(3));

    // The pairing answer carries the tid that the administrator then approves. The new customer's
    // id is not known in advance, hence the lookup by name further down.
    const json pair = Control({{"cmd", "pair"}, {"customer", "Bäckerei Neu"}, {"code", "424242"}});
    EXPECT_TRUE(Result(*admin, {{"mt", "pair-approve"}, {"tid", pair["tid"]}}).value("ok", false));
    // The name is given in lower case on purpose: the customer is still found, and the log entry
    // must quote the stored spelling "Autohaus Berger".
    EXPECT_TRUE(
        Result(*admin,
               {{"mt", "cust-rename"}, {"name", "autohaus berger"}, {"new", "Autohaus Berger & Söhne"}})
            .value("ok", false));
    // name and newname are equal and url is empty, so this request must log the changed setting
    // alone, with no second rename and no move.
    EXPECT_TRUE(Result(*admin, {{"mt", "cust-config"},
                                {"name", "Autohaus Berger & Söhne"},
                                {"newname", "Autohaus Berger & Söhne"},
                                {"url", ""},
                                {"cfg", {{"dialin", true}}}})
                    .value("ok", false));

    // The end of the connection is written once its last tunnel has ended.
    json log;
    // Asks up to 50 times with 20 ms between, and stops as soon as the four entries are there. The
    // upper end of the range is computed anew each time so that late entries still fall inside.
    for (int i = 0; i < 50; ++i) {
        log = Query(*admin, "K-1001", before, kvn::dev::UnixNowMs() + 1000, "", "", 7);
        if (log["rows"].size() >= 4) break;
        admin->Idle(20);
    }
    // The defaults here are deliberately wrong values ("x", true), so a missing field fails like a
    // wrong one.
    EXPECT_EQ(log.value("req", 0), 7);
    EXPECT_EQ(log.value("error", "x"), "");
    EXPECT_EQ(log.value("more", true), false);
    // Newest first, so the list reads backwards from the steps above. The duration 0:00:00 holds
    // as long as the tunnel lasts less than a second.
    ASSERT_EQ(Lines(log), (std::vector<std::string>{
                              "aenderung: Einstellungen geändert: dialin",
                              "aenderung: Name geändert: Autohaus Berger → Autohaus Berger & Söhne",
                              "verbindung: Verbindung beendet (Dauer 0:00:00)",
                              "verbindung: Ziel PBX geöffnet",
                          }));
    for (const json& r : log["rows"]) {
        EXPECT_EQ(r.value("user", ""), "chef");
        EXPECT_GE(r.value("ts", int64_t{0}), before);
    }
    // Each entry keeps the name the customer had when it was written. Row 3, the opening, came
    // before the rename and row 0 after it, yet both are found under the same id.
    EXPECT_EQ(log["rows"][0].value("name", ""), "Autohaus Berger & Söhne");
    EXPECT_EQ(log["rows"][3].value("name", ""), "Autohaus Berger");

    const json paired = Query(*admin, Cid("Bäckerei Neu"), before, kvn::dev::UnixNowMs() + 1000);
    EXPECT_EQ(Lines(paired), std::vector<std::string>{"aenderung: Gekoppelt (Prüfcode 424242)"});
}

TEST_F(CustlogTest, MovesOfAllCustomersAndTheAppsConnectionsAreLoggedPerCustomer) {
    Begin();
    const int64_t before = kvn::dev::UnixNowMs();
    const std::string url = "wss://neu.example:8443";
    // An empty name means all customers, which is why both logs checked below contain the move. An
    // empty url in the next request takes it back for one customer only.
    EXPECT_TRUE(Result(*admin, {{"mt", "cust-move"}, {"name", ""}, {"url", url}}).value("ok", false));
    EXPECT_TRUE(
        Result(*admin, {{"mt", "cust-move"}, {"name", "Hotel Seeblick"}, {"url", ""}}).value("ok", false));
    json row;
    const json state = admin->LastState();
    // The customer can have several rows; the last match supplies the tid to disconnect.
    for (const json& r : state["rows"])
        if (r.value("customer", "") == "Autohaus Berger") row = r;
    EXPECT_TRUE(Result(*admin, {{"mt", "disconnect"}, {"tid", row.value("tid", 0)}}).value("ok", false));
    EXPECT_TRUE(Control({{"cmd", "connect"}, {"customer", "Autohaus Berger"}}).value("ok", false));

    // One second of slack keeps entries written just now inside the range.
    const int64_t after = kvn::dev::UnixNowMs() + 1000;
    const std::string moved = "aenderung: Backend-Umzug nach " + url + " vorgemerkt";
    EXPECT_EQ(Lines(Query(*admin, Cid("Autohaus Berger"), before, after)),
              (std::vector<std::string>{"verbindung: App verbunden",
                                        "verbindung: Verbindung der App getrennt", moved}));
    EXPECT_EQ(Lines(Query(*admin, Cid("Hotel Seeblick"), before, after)),
              (std::vector<std::string>{"aenderung: Backend-Umzug zurückgenommen", moved}));
}

TEST_F(CustlogTest, TheServerFiltersByRangeKindsAndTextAndCutsTheList) {
    Begin();
    // The entries lie one second apart so that ranges can cut between them. The one for Autohaus
    // Berger shares time, kind and text with a hotel entry and must never appear in the hotel's
    // answers.
    Add("Hotel Seeblick", kBase, "verbindung", "anna", "Ziel PBX geöffnet");
    Add("Hotel Seeblick", kBase + 1000, "zugriff", "MÜLLER", "Zugangsdaten angesehen");
    Add("Hotel Seeblick", kBase + 2000, "aenderung", "chef", "Name geändert: Alt → Neu");
    Add("Autohaus Berger", kBase + 1000, "zugriff", "anna", "Zugangsdaten angesehen");
    const std::string cid = Cid("Hotel Seeblick");
    struct Case {
        int64_t from, to;
        std::string kinds, text;
        std::vector<std::string> texts;
    };
    const std::string open = "verbindung: Ziel PBX geöffnet", seen = "zugriff: Zugangsdaten angesehen",
                      renamed = "aenderung: Name geändert: Alt → Neu";
    // The second case starts 1 ms late and ends 1 ms early, which leaves only the entry at kBase +
    // 1000. The text filter looks at the entry's text, its user and the customer's name: "müller"
    // occurs only as the user of the access entry.
    const Case cases[] = {
        {kBase, kBase + 2000, "", "", {renamed, seen, open}},  // both ends count
        {kBase + 1, kBase + 1999, "", "", {seen}},
        {kBase, kBase + 2000, "verbindung,aenderung", "", {renamed, open}},
        {kBase, kBase + 2000, "zugriff", "", {seen}},
        {kBase, kBase + 2000, "", "müller", {seen}},  // user, case-insensitive with umlauts
        {kBase, kBase + 2000, "", "ALT → ", {renamed}},
        {kBase, kBase + 2000, "", "seeblick", {renamed, seen, open}},  // the customer's name
        {kBase, kBase + 2000, "", "nirgends", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(Query(*admin, cid, c.from, c.to, c.kinds, c.text)), c.texts)
            << c.kinds << " " << c.text;

    // The range ends 1 ms before it starts. The refusal still carries req, so the client can match
    // it to its question.
    const json bad = Query(*admin, cid, kBase + 1, kBase, "", "", 9);
    EXPECT_EQ(bad.value("error", ""), "Der Zeitraum ist ungültig.");
    EXPECT_EQ(bad.value("req", 0), 9);
    json missing;
    // Sent by hand because Query always includes a cid. Even without one the answer must be a
    // "custlog" message with the request's number.
    ASSERT_TRUE(admin->Send({{"mt", "custlog"}, {"from", 0}, {"to", 1}, {"req", 4}}));
    ASSERT_TRUE(admin->Expect("custlog", missing));
    EXPECT_EQ(missing.value("req", 0), 4);
    EXPECT_NE(missing.value("error", ""), "");

    // 501 matching entries: the newest 500 and "more".
    for (int i = 0; i < 501; ++i)
        Add("Autohaus Berger", kBase + 10 * kDayMs + i, "zugriff", "anna", "Eintrag");
    const json cut = Query(*admin, "K-1001", kBase + 10 * kDayMs, kBase + 11 * kDayMs);
    EXPECT_EQ(cut["rows"].size(), 500u);
    EXPECT_EQ(cut.value("more", false), true);
    // Row 0 is the entry with i = 500, so the one cut off is the oldest, i = 0.
    EXPECT_EQ(cut["rows"][0].value("ts", int64_t{0}), kBase + 10 * kDayMs + 500);
}

TEST_F(CustlogTest, DeletedCustomersKeepTheirEntriesUntilThePurge) {
    Begin();
    // Looked up while the customer still exists; the queries after the deletion rely on it.
    const std::string cid = Cid("Praxis Dr. Lange");
    // Inside the 90 days kept by default (the purge at start may run at any time), past the 30 set below.
    Add("Praxis Dr. Lange", kvn::dev::UnixNowMs() - 60 * kDayMs, "zugriff", "anna", "alt");
    EXPECT_TRUE(Result(*admin, {{"mt", "cust-delete"}, {"name", "Praxis Dr. Lange"}}).value("ok", false));
    json removed;
    ASSERT_TRUE(admin->Send({{"mt", "custlog-removed"}}));
    ASSERT_TRUE(admin->Expect("custlog-removed", removed));
    EXPECT_EQ(removed["list"], json::array({{{"cid", cid}, {"name", "Praxis Dr. Lange"}}}));
    // The deletion is itself an entry under the old id, on top of the 60-day-old one.
    EXPECT_EQ(Lines(Query(*admin, cid, 0, kvn::dev::UnixNowMs() + 1000)),
              (std::vector<std::string>{"aenderung: Kopplung gelöscht", "zugriff: alt"}));

    // Retention: administrators only, 0 to 3650 days, kept in the settings file.
    auto tech = LoggedIn("anna", "Passwort1");
    struct Case {
        TTechPeer* peer;
        json days;
        bool ok;
        std::string text;
    };
    const std::string range = "Die Aufbewahrung muss eine ganze Zahl von 0 bis 3650 Tagen sein.";
    // The technician sends a valid 30, so only the role can be the reason for the refusal. 0 means
    // no limit. The administrator's 30 comes last because the checks and the purge below rely on
    // it.
    const Case cases[] = {
        {admin.get(), 3651, false, range},
        {admin.get(), -1, false, range},
        {admin.get(), "30", false, range},
        {tech.get(), 30, false, "Nur Administratoren dürfen die Servereinstellungen ändern."},
        {admin.get(), 3650, true, "Kundenprotokoll wird 3650 Tage aufbewahrt."},
        {admin.get(), 0, true, "Kundenprotokoll wird unbegrenzt aufbewahrt."},
        {admin.get(), 30, true, "Kundenprotokoll wird 30 Tage aufbewahrt."},
    };
    for (const Case& c : cases) {
        const json answer = Result(*c.peer, {{"mt", "custlog-days-set"}, {"days", c.days}});
        // The default is the opposite of what is expected, so a missing "ok" fails in both
        // directions.
        EXPECT_EQ(answer.value("ok", !c.ok), c.ok) << c.days;
        EXPECT_EQ(answer.value("text", ""), c.text);
    }
    EXPECT_EQ(server->Settings().Get().custlogDays, 30);
    std::ifstream settings(dir.path() + "/data/settings.json");
    EXPECT_EQ(json::parse(settings).value("custlogDays", 0), 30);

    // The purge drops what is older than 30 days and rewrites the file; the statistics report its size.
    EXPECT_EQ(Control({{"cmd", "custlog-purge"}}).value("removed", -1), 1);
    EXPECT_EQ(Lines(Query(*admin, cid, 0, kvn::dev::UnixNowMs() + 1000)),
              std::vector<std::string>{"aenderung: Kopplung gelöscht"});
    // Measured after the purge, as that rewrites the file.
    const auto size = static_cast<int64_t>(std::filesystem::file_size(dir.path() + "/data/custlog.jsonl"));
    json state;
    // The first states may predate the new setting or the purge, so up to six are read until both
    // values fit.
    for (int i = 0; i < 6 && admin->Expect("state", state); ++i)
        if (state["stats"].value("logSize", int64_t{0}) == size && state.value("custlogDays", 0) == 30) break;
    EXPECT_EQ(state["stats"].value("logSize", int64_t{0}), size);
    EXPECT_EQ(state.value("custlogDays", 0), 30);
}

TEST_F(CustlogTest, ServersBefore220HaveNoCustomerLog) {
    kvn::dev::TDevOptions options;
    options.emulateVersion = "2.1.9";
    Begin(options);
    // An administrator sends these, so the refusal comes from the emulated version and not from
    // missing rights.
    for (const json& request :
         {json{{"mt", "custlog"}, {"cid", "K-1001"}, {"from", 0}, {"to", 1}, {"req", 1}},
          json{{"mt", "custlog-removed"}}, json{{"mt", "custlog-days-set"}, {"days", 5}}}) {
        json answer;
        ASSERT_TRUE(admin->Send(request));
        ASSERT_TRUE(admin->Expect("error", answer));
        EXPECT_EQ(answer.value("text", ""), "Unbekannte Anfrage: " + request.value("mt", ""))
            << answer.dump();
    }
}

TEST(CustomerEvents, FoldCaseLowersAsciiAndLatinLetters) {
    // "×" sits among the Latin capitals in Unicode, 32 below "÷" just as "Ä" is 32 below "ä"; a
    // plain shift of the whole range would turn it into "÷". "ß" is already lower case and stays.
    EXPECT_EQ(kvn::dev::FoldCase("ÄÖÜ Straße MÜLLER × É"), "äöü straße müller × é");
}

}  // namespace
