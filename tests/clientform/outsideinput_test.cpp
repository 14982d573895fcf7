// Outside input that once ended the whole program: files picked in the dialogs and values an app
// reports in other types than expected. Each case runs as the handler of an event, the way a
// click runs it, and gets its clear answer; none of them reaches the event loop's last guard.
// The guard itself is shown at work too.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <fstream>
#include <stdexcept>

#include "clientform/customers/appsettingsdialog.h"
#include "clientform/customers/customermaintenance.h"
#include "clientform/loggedinform.h"
#include "clientform/server/proxydialog.h"
#include "clientform/server/proxysettings.h"
#include "clientform/server/serverbackup.h"
#include "integration/localhttp.h"
#include "kvnui/eventguard.h"
#include "support/selfsigned.h"

namespace {

using kvntest::Answer;
using kvntest::PickFile;

// Apps that report their settings' members in other types than the client writes them.
const char* const kScenario = R"json({"customers": [
  {"cid": "K-1", "name": "Eins", "mode": "perm", "appcfg": {"mode": "perm", "callerCheck": 1}},
  {"cid": "K-2", "name": "Zwei", "mode": "perm", "appcfg": {"mode": "dialin", "callerCheck": "true"}},
  {"cid": "K-3", "name": "Drei", "mode": "perm",
   "appcfg": {"mode": "perm", "callerCheck": 0, "maxHours": "8", "hw": 7, "targets": ["PBX"]}},
  {"cid": "K-4", "name": "Vier", "mode": "perm",
   "appcfg": {"mode": ["perm"], "callerCheck": {"on": true}, "maxHours": 4294967297, "number": null}},
  {"cid": "K-5", "name": "Fünf", "mode": "perm", "connected": true,
   "targets": [{"name": "PBX", "host": "pbx.fuenf.demo", "port": 80}]}
]})json";

class OutsideInputTest : public kvntest::DemoFormTest {
  protected:
    OutsideInputTest()
        : DemoFormTest([](kvn::dev::TDevOptions& o) {
              o.scenario = o.dataDir + "-scenario.json";
              std::ofstream(o.scenario) << kScenario;
          }) {}
    void SetUp() override {
        DemoFormTest::SetUp();
        LogIn();
        ASSERT_TRUE(TickUntil([&] { return form->Client().GetCustomers().size() == 5; }));
        ASSERT_TRUE(TickUntil([&] { return form->Client().GetProxy().valid; }));
    }

    // Runs the action as the handler of an event and returns once it has run.
    void AsEvent(const std::function<void()>& action) {
        bool done = false;
        QTimer::singleShot(0, form.get(), [&] {
            struct TDone {
                bool& flag;
                ~TDone() { flag = true; }
            } mark{done};
            action();
        });
        while (!done) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // The caption and text of the box that ends a dialog's flow.
    std::string BoxAfter(std::initializer_list<kvntest::ModalScript::Step> before,
                         const std::function<void()>& flow) {
        QString caption, text;
        for (const auto& step : before) modals.Add(step);
        modals.Add(Answer("OK", &caption, &text));
        AsEvent(flow);
        EXPECT_EQ(modals.Left(), 0u);
        return (caption + ": " + text).toStdString();
    }
    // The proxy dialog with own files as chosen, then its answer.
    std::string ProxyWith(const std::string& cert, const std::string& key) {
        auto fill = [=](QWidget* w) {
            auto* dialog = qobject_cast<kvn::TProxyDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            dialog->chkEnabled->setChecked(true);
            dialog->edtDomain->setText("kvn.example.de");
            dialog->rbOwn->click();
            dialog->SetCertPath(cert);
            if (!key.empty()) dialog->SetKeyPath(key);
            kvntest::ClickButton(dialog, "Übernehmen");
        };
        return BoxAfter({fill}, [&] { form->Areas().Proxy().ProxyDialog(); });
    }
    // What the app settings dialog shows for the customer: caller check and longest duration.
    std::string AppSettingsOf(const std::string& customer) {
        std::string shown = "not opened";
        modals.Add([&](QWidget* w) {
            auto* dialog = qobject_cast<kvn::TAppSettingsDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            shown = std::string(dialog->chkCallerCheck->isChecked() ? "check on" : "check off") + ", " +
                    std::to_string(dialog->spnMaxHours->value()) + " h";
            dialog->btnCancel->click();
        });
        AsEvent([&] { form->Areas().Maintenance().EditAppSettings(customer); });
        EXPECT_EQ(modals.Left(), 0u);
        return shown;
    }

    kvntest::TempDir files;
};

TEST_F(OutsideInputTest, EachCrashInputGetsItsAnswerAndNoneReachesTheGuard) {
    const kvntest::TPem pem = kvntest::SelfSigned("kvn.example.de", 30);
    files.Write("cert.pem", pem.cert);
    files.Write("archiv.kvn", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xff\xfe", 12));
    files.Write("zertifikat.cer", std::string("\x30\x82\x03\x1e\x30\x82\x02\x06\xa0\x03\x02\x01\x02", 13));
    files.Write("schluessel.key", std::string("\x30\x82\x04\xbd\x02\x01\x00\x30\x0d\x06\x09\x2a\x86", 13));
    const int caughtBefore = kvn::EscapedCount();
    const struct {
        const char* input;
        std::function<std::string()> run;
        std::string answer;
    } cases[] = {
        {"a binary file as backup",
         [&] {
             return BoxAfter({PickFile(files.File("archiv.kvn"))},
                             [&] { form->Areas().Backup().BackupImportDialog(); });
         },
         "Sicherung: Die Datei ist keine KVN-Sicherung (eine Sicherung ist eine Textdatei)."},
        {"a DER certificate", [&] { return ProxyWith(files.File("zertifikat.cer"), ""); },
         "Reverse Proxy: Das Zertifikat muss eine PEM-Datei sein (Text, nicht DER)."},
        {"a binary key file", [&] { return ProxyWith(files.File("cert.pem"), files.File("schluessel.key")); },
         "Reverse Proxy: Der Schlüssel muss eine PEM-Datei sein (Text, nicht DER)."},
        // The caller check keeps an app's 1 and "true": reading them as off would switch it off
        // with the next save.
        {"callerCheck as 1", [&] { return AppSettingsOf("Eins"); }, "check on, 4 h"},
        {"callerCheck as \"true\"", [&] { return AppSettingsOf("Zwei"); }, "check on, 4 h"},
        {"callerCheck as 0, numbers as text, a list for a text", [&] { return AppSettingsOf("Drei"); },
         "check off, 4 h"},
        {"an object, a list, null and a number beyond every range", [&] { return AppSettingsOf("Vier"); },
         "check off, 4 h"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.run(), c.answer) << c.input;
    EXPECT_EQ(kvn::EscapedCount(), caughtBefore);
    EXPECT_TRUE(form->LoggedIn());
}

TEST_F(OutsideInputTest, AFaultThatEscapesAHandlerIsLoggedAndTheProgramGoesOn) {
    uint16_t port = 0;
    ASSERT_TRUE(TickUntil([&] {
        for (const kvn::TTargetInfo& t : form->Client().GetTargets())
            if (t.customer == "Fünf" && t.has) port = t.lport;
        return port != 0;
    }));
    expectedEscapes = 1;
    const int caughtBefore = kvn::EscapedCount();
    AsEvent([] { throw std::runtime_error("Probe eines Fehlers"); });
    EXPECT_EQ(kvn::EscapedCount(), caughtBefore + 1);
    EXPECT_TRUE(Parts(*form).memLog->toPlainText().contains(
        QStringLiteral("Interner Fehler, das Programm läuft weiter: Probe eines Fehlers")));

    // Still logged in, the customer's tunnel carries its page, and the next handlers run as usual.
    ASSERT_TRUE(form->LoggedIn());
    const std::string page =
        kvntest::HttpExchange(port, "GET / HTTP/1.1\r\nHost: pbx.fuenf.demo\r\nConnection: close\r\n\r\n");
    EXPECT_NE(page.find("<title>Fünf – PBX</title>"), std::string::npos) << page.substr(0, 200);
    EXPECT_EQ(AppSettingsOf("Eins"), "check on, 4 h");
    EXPECT_EQ(kvn::EscapedCount(), caughtBefore + 1);
}

}  // namespace
