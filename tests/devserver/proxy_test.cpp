// The simulated built-in reverse proxy: what "proxy-set" accepts, the switch-over with its trial,
// the status report and its self-test, control overrides, and how the own certificate's key is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "devserver/core/control.h"
#include "serverfixture.h"
#include "support/selfsigned.h"

namespace {

using kvntest::DevServerTest;
using kvntest::KeyBody;
using kvntest::SelfSigned;
using kvntest::TPem;
using kvntest::TTechPeer;
using nlohmann::json;

// Reads in binary, so line ends stay as stored and the text can be compared byte for byte. A file
// that can't be opened gives an empty text.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds a complete request. The defaults describe a certificate fetched by the server and send
// neither certificate nor key, so a test names only what it is about.
json ProxySet(bool enabled, const std::string& domain, const std::string& mode = "acme",
              const std::string& cert = "", const std::string& key = "", bool lan = false) {
    return {{"mt", "proxy-set"}, {"enabled", enabled}, {"domain", domain}, {"mode", mode},
            {"email", ""},       {"cert", cert},       {"key", key},       {"lan", lan}};
}

class ProxyTest : public DevServerTest {
  protected:
    // Steps of stepMs; the trial lasts 20 of them when trialInSteps, else 10 minutes.
    void Begin(bool trialInSteps = false, int stepMs = 20) {
        // Must run first in each test: it starts the server and logs in the connection that the
        // helpers below use. With 20 ms steps a trial counted in steps would last 400 ms, with 100
        // ms steps 2 s.
        kvn::dev::TDevOptions options;
        options.proxyStep = std::chrono::milliseconds(stepMs);
        options.proxyStepGiven = trialInSteps;
        StartServer(options);
        AddAccount("chef", "Passwort1", "admin");
        admin = LoggedIn("chef", "Passwort1");
    }
    json Result(const json& request) {
        json result;
        EXPECT_TRUE(admin->Send(request));
        EXPECT_TRUE(admin->Expect("result", result));
        return result;
    }
    // Reads states until the proxy record passes check (at most a few states).
    bool ProxyBecomes(const std::function<bool(const json&)>& check, json* proxy = nullptr) {
        // Each pass takes one state off the connection, so states that don't match are used up.
        // The loop also ends as soon as no state arrives, and proxy is written only on a match.
        json state;
        for (int i = 0; i < 10 && admin->Expect("state", state); ++i) {
            if (!check(state["proxy"])) continue;
            if (proxy) *proxy = state["proxy"];
            return true;
        }
        return false;
    }
    // Both request types, "proxy-status" and "proxy-test", are answered by a message of type
    // "proxy-status", hence the fixed name in Expect.
    json Status(const char* type = "proxy-status") {
        json status;
        EXPECT_TRUE(admin->Send({{"mt", type}}));
        EXPECT_TRUE(admin->Expect("proxy-status", status));
        return status;
    }
    // The control object lives for one command only. What a command sets has to be kept by the
    // server, or the later steps of a test would not see it.
    std::string Control(const json& command) { return kvn::dev::TControl(*server).Execute(command.dump()); }
    bool LoggedLine(const std::string& text) {
        for (const std::string& line : Output())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Switches the proxy on for domain (certificate of the mode) and waits until it runs.
    void SwitchOn(const std::string& domain, const std::string& mode = "acme") {
        // The result only says that the setting was taken and is being tested. The proxy runs
        // later, so the states are read until one reports it as running.
        EXPECT_EQ(Result(ProxySet(true, domain, mode)).value("text", ""),
                  "Proxy-Einstellung übernommen - der Server testet sie jetzt.");
        EXPECT_TRUE(ProxyBecomes([](const json& p) { return p.value("running", false); }));
    }

    // Null until Begin() has logged in; Result(), ProxyBecomes() and Status() use it without a
    // check.
    std::unique_ptr<TTechPeer> admin;
};

TEST_F(ProxyTest, StartsOffAndRefusesBadSettingsWithoutChangingAnything) {
    Begin();
    // Kept for the comparison after the refused requests.
    const json start = admin->LastState()["proxy"];
    EXPECT_EQ(start.value("supported", false), true);
    // The fallback is the opposite of the expected value, here and in the checks below, so a
    // member that is missing fails the test instead of passing unnoticed.
    for (const char* flag : {"caddy", "enabled", "local", "running", "ownCert", "lan", "lanActive"})
        EXPECT_EQ(start.value(flag, true), false) << flag;
    EXPECT_EQ(start.value("mode", ""), "acme");
    EXPECT_EQ(start.value("probe", -1), 0);

    const TPem pem = SelfSigned("kvn.example.com", 365), other = SelfSigned("other.example.com", 365);
    // Each request is refused for one reason. The certificate cases have enabled set to false,
    // which shows that certificate and key are checked even when the proxy stays off. The last one
    // pairs a readable certificate with the readable key of another one.
    const std::pair<json, const char*> refused[] = {
        {ProxySet(true, ""), "Der DNS-Name fehlt."},
        {ProxySet(true, "kvn_example.com"),
         "Der DNS-Name ist ungültig: nur Buchstaben, Ziffern, '-' und '.' sind erlaubt."},
        {ProxySet(true, "kvn..example.com"),
         "Der DNS-Name ist ungültig: nur Buchstaben, Ziffern, '-' und '.' sind erlaubt."},
        {ProxySet(false, "kvn.example.com", "other"), "Unbekannte Art des Zertifikats."},
        {ProxySet(false, "kvn.example.com", "own"),
         "Für ein eigenes Zertifikat bitte Zertifikat und Schlüssel senden."},
        {ProxySet(false, "kvn.example.com", "own", "", pem.key), "Bitte auch das Zertifikat senden."},
        {ProxySet(false, "kvn.example.com", "own", "kein Zertifikat", pem.key),
         "Das Zertifikat ist kein PEM-Zertifikat (X.509)."},
        {ProxySet(false, "kvn.example.com", "own", pem.cert),
         "In der Zertifikatsdatei steht kein privater Schlüssel."},
        {ProxySet(false, "kvn.example.com", "own", pem.cert, "kein Schlüssel"),
         "Der private Schlüssel ist nicht lesbar (PEM, ohne Passwort)."},
        {ProxySet(false, "kvn.example.com", "own", pem.cert, other.key),
         "Der private Schlüssel passt nicht zum Zertifikat."},
    };
    // The whole answer is compared, so an additional member would fail too.
    for (const auto& [request, text] : refused)
        EXPECT_EQ(Result(request), json({{"mt", "result"}, {"ok", false}, {"text", text}})) << request.dump();
    // Ten refusals later the record equals the one from the start: no refused request left a part
    // of its values behind.
    EXPECT_EQ(server->Proxy().State(), start);

    AddAccount("anna", "Passwort1");
    auto tech = LoggedIn("anna", "Passwort1");
    for (const char* type : {"proxy-set", "proxy-status", "proxy-test"}) {
        json result;
        // type is a char pointer, so one side is made a std::string; comparing two pointers would
        // compare addresses. The technician's proxy-set is complete, which leaves the role as the
        // reason for the refusal.
        ASSERT_TRUE(tech->Send(type == std::string("proxy-set") ? ProxySet(false, "") : json{{"mt", type}}));
        ASSERT_TRUE(tech->Expect("result", result));
        EXPECT_EQ(result.value("text", ""), "Nur Administratoren dürfen den Reverse Proxy einstellen.");
    }
}

TEST_F(ProxyTest, AnOwnCertificateIsTakenWithItsKeyInsideOrBesideAndTheKeyIsNeverShownOrStoredPlain) {
    Begin();
    const TPem pem = SelfSigned("Eigene CA", 200);
    const TPem second = SelfSigned("Zweite CA", 100);
    // The order matters. The second request replaces the certificate of the first, and the third
    // sends none and relies on the stored one. With nothing stored, the same request is refused in
    // the test above.
    const json accepted[] = {
        ProxySet(false, "kvn.example.com", "own", pem.cert + pem.key),  // key inside the certificate file
        ProxySet(false, "kvn.example.com", "own", second.cert, second.key),
        ProxySet(false, "kvn.example.com", "own"),  // one is stored already
    };
    for (const json& request : accepted)
        EXPECT_EQ(Result(request),
                  json({{"mt", "result"}, {"ok", true}, {"text", "Proxy-Einstellung gespeichert."}}))
            << request.dump();
    json proxy;
    EXPECT_TRUE(ProxyBecomes([](const json& p) { return p.value("ownCert", false); }, &proxy));
    EXPECT_EQ(proxy.value("mode", ""), "own");

    // Switched on, the stored certificate's dates and issuer show.
    SwitchOn("kvn.example.com", "own");
    json status = Status();
    // The issuer is that of the second certificate, so the third request kept it and the first one
    // is no longer in use.
    EXPECT_EQ(status.value("issuer", ""), "Zweite CA");
    EXPECT_EQ(status.value("certUntil", "").size(), 10u);
    // These are texts. Their order is the order of the dates only when the year stands first, as
    // in 2026-01-31.
    EXPECT_LT(status.value("certFrom", ""), status.value("certUntil", ""));

    // Both keys are looked for, also the replaced one: neither may appear in a printed line or in
    // a file directly in the data folder.
    for (const TPem* p : {&pem, &second}) {
        const std::string body = KeyBody(p->key);
        for (const std::string& line : Output()) EXPECT_EQ(line.find(body), std::string::npos) << line;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/data"))
            EXPECT_EQ(FileText(entry.path()).find(body), std::string::npos) << entry.path();
    }
    // The key file is there and holds the key in its wrapped form, marked by "dpapi:". Without
    // this check the search above would also pass if no key had been stored.
    EXPECT_NE(FileText(dir.path() + "/data/proxy-key.json").find("dpapi:"), std::string::npos);
    // The certificate file holds the certificates alone.
    EXPECT_EQ(FileText(dir.path() + "/data/proxy-cert.pem"), second.cert);
}

TEST_F(ProxyTest, SwitchingOnWalksThroughTheTrialAndAnAdministratorsLoginKeepsIt) {
    Begin();
    SwitchOn("kvn.example.com");
    // Asked from the server object directly, so no state message is used up here.
    json proxy = server->Proxy().State();
    EXPECT_EQ(proxy.value("enabled", false), true);
    EXPECT_EQ(proxy.value("local", false), true);
    EXPECT_EQ(proxy.value("domain", ""), "kvn.example.com");
    EXPECT_EQ(proxy.value("issuer", ""), "Let's Encrypt R11");
    EXPECT_EQ(proxy.value("probe", -1), 0);
    EXPECT_EQ(proxy.value("trialUntil", "").size(), 16u);  // dd.mm.yyyy hh:nn
    for (const char* step :
         {"Vorlauf für kvn.example.com: Zertifikat wird geholt …",
          "Vorlauf für kvn.example.com: Selbsttest läuft …", "Umgeschaltet auf kvn.example.com"})
        EXPECT_TRUE(LoggedLine(step)) << step;

    // The administrator's connection from before the switch did not end the trial; a new login
    // does. An empty trialUntil is the sign that the setting now stays, while the proxy goes on
    // running.
    auto second = LoggedIn("chef", "Passwort1");
    EXPECT_TRUE(ProxyBecomes([](const json& p) { return p.value("trialUntil", "x").empty(); }, &proxy));
    EXPECT_EQ(proxy.value("running", false), true);

    // Switching off: in effect until the next step (the restart).
    EXPECT_EQ(Result(ProxySet(false, "kvn.example.com")).value("ok", false), true);
    // All three flags have to be off in the same state. States sent before the restart step may
    // still show the proxy as running and are passed over.
    EXPECT_TRUE(ProxyBecomes([](const json& p) {
        return !p.value("enabled", true) && !p.value("local", true) && !p.value("running", true);
    }));
    EXPECT_TRUE(LoggedLine("Proxy wird ausgeschaltet"));
}

TEST_F(ProxyTest, WithoutALoginTheTrialEndsAndTheOldSettingIsBack) {
    Begin(true, 100);  // a trial of 2 s
    // From here on nobody logs in, so the trial runs out. The login made in Begin() came before
    // the switch and does not count.
    SwitchOn("kvn.example.com");
    EXPECT_TRUE(ProxyBecomes(
        [](const json& p) { return !p.value("enabled", true) && p.value("trialUntil", "x").empty(); }));
    // The old setting had the proxy off, so going back to it also stops the running one.
    EXPECT_FALSE(server->Proxy().State().value("running", true));
}

TEST_F(ProxyTest, AFailingTrialLeavesTheSettingsAndSaysWhy) {
    Begin();
    // The command names the domain in small letters and the second request below writes it as
    // KVN.example.com, so case makes no difference. fail.example.com fails without being named
    // here.
    Control({{"cmd", "proxy-fail"}, {"domain", "kvn.example.com"}});
    for (const char* domain : {"fail.example.com", "KVN.example.com"}) {
        SCOPED_TRACE(domain);
        // The request itself succeeds, because its form is fine. The failure shows up only later,
        // in probeLast of a state.
        EXPECT_EQ(Result(ProxySet(true, domain)).value("ok", false), true);
        json proxy;
        // Waiting for the domain in the text matters in the second round, where probeLast still
        // holds the message of the first one.
        EXPECT_TRUE(ProxyBecomes(
            [&](const json& p) { return p.value("probeLast", "").find(domain) != std::string::npos; },
            &proxy));
        EXPECT_EQ(proxy.value("probeLast", ""),
                  "Vorlauf für " + std::string(domain) + " fehlgeschlagen: Selbsttest /kvn: keine Antwort");
        EXPECT_EQ(proxy.value("enabled", true), false);
        EXPECT_EQ(proxy.value("probe", -1), 0);
        // No domain had been set before, so an unchanged setting means an empty one, although a
        // trial for this domain has just run.
        EXPECT_EQ(proxy.value("domain", "x"), "");
    }
}

TEST_F(ProxyTest, TheStatusReportsTheRunningProxyAndATestEndsWithAFreshReport) {
    Begin();
    json off = Status();
    EXPECT_EQ(off.value("local", true), false);
    // Before the first start and the first self-test the members for their times are absent, not
    // empty. The 24 hour entries are there from the beginning.
    EXPECT_FALSE(off.contains("since"));
    EXPECT_FALSE(off.contains("healthAt"));
    EXPECT_EQ(off["hours"].size(), 24u);
    EXPECT_EQ(off["total"]["kvn"]["req"], 0);

    SwitchOn("kvn.example.com");
    // Makes one of the two self-test paths fail, so that the report below holds a good and a bad
    // entry.
    Control({{"cmd", "proxy"}, {"set", {{"failPath", "/techniker"}}}});
    // A test is answered twice: at once with a report marked as busy, then with a second one when
    // the test is done. Status() reads the first and the Expect below the second.
    json busy = Status("proxy-test");
    EXPECT_EQ(busy.value("healthBusy", false), true);
    json done;
    ASSERT_TRUE(admin->Expect("proxy-status", done));
    EXPECT_EQ(done.value("healthBusy", true), false);
    // Times come from the clock, so only their length is checked: 8 characters here, 19 for since.
    EXPECT_EQ(done.value("healthAt", "").size(), 8u);
    ASSERT_EQ(done["health"].size(), 2u);
    // ok is the number 1 or 0 here, not true or false; the JSON comparison tells them apart.
    EXPECT_EQ(done["health"][0], json({{"path", "/kvn"}, {"ok", 1}, {"msg", ""}}));
    EXPECT_EQ(done["health"][1].value("path", ""), "/techniker");
    EXPECT_EQ(done["health"][1].value("ok", 1), 0);
    EXPECT_FALSE(done["health"][1].value("msg", "").empty());
    EXPECT_EQ(done.value("running", false), true);
    EXPECT_EQ(done.value("since", "").size(), 19u);
    EXPECT_GE(done.value("upSec", -1), 0);
    EXPECT_EQ(done.value("techProxy", 0), 1);
    EXPECT_EQ(done["hours"].size(), 24u);
    for (const json& hour : done["hours"]) EXPECT_EQ(hour.size(), 6u);
    EXPECT_GT(done["total"]["kvn"]["req"], 0);
    ASSERT_FALSE(done["recent"].empty());
    // The switch-over heads the list, and the end of the trial in its text has to be the one the
    // proxy record gives.
    EXPECT_EQ(done["recent"][0].value("m", ""), "Umgeschaltet auf kvn.example.com - auf Probe bis " +
                                                    server->Proxy().State().value("trialUntil", "") + ".");
}

TEST_F(ProxyTest, ControlOverridesMembersAndCanMakeTheProxyUnsupported) {
    Begin();
    // Overrides replace single members, whatever the proxy is really doing: it was never switched
    // on here, yet it shows an end date and an error. They appear both in the states and in the
    // status report.
    Control({{"cmd", "proxy"},
             {"set", {{"certUntil", "2026-01-31"}, {"running", false}, {"error", "Caddy beendet"}}}});
    json proxy;
    EXPECT_TRUE(ProxyBecomes([](const json& p) { return p.value("certUntil", "") == "2026-01-31"; }, &proxy));
    EXPECT_EQ(proxy.value("error", ""), "Caddy beendet");
    json status = Status();
    EXPECT_EQ(status.value("certUntil", ""), "2026-01-31");
    EXPECT_EQ(status.value("error", ""), "Caddy beendet");

    // null takes an override away. The member falls back to its own value, which is empty because
    // no certificate is in use.
    Control({{"cmd", "proxy"}, {"set", {{"certUntil", nullptr}}}});
    EXPECT_TRUE(ProxyBecomes([](const json& p) { return p.value("certUntil", "x").empty(); }));

    // From now on the states and the report say that there is no built-in proxy, and a setting
    // that would otherwise be accepted is refused.
    EXPECT_EQ(json::parse(Control({{"cmd", "proxy-unsupported"}})).value("ok", false), true);
    EXPECT_TRUE(ProxyBecomes([](const json& p) { return !p.value("supported", true); }));
    EXPECT_EQ(Status().value("supported", true), false);
    EXPECT_EQ(Result(ProxySet(true, "kvn.example.com")).value("text", ""),
              "Den eingebauten Proxy gibt es auf diesem Server nicht.");
}

}  // namespace
