// Local ports of the desktop client that survive restarts: a target pinned through its context
// menu, and the ports of one run found again by the next client on the same settings file.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <map>
#include <utility>

#include "clientform/loggedinform.h"
#include "integration/localhttp.h"
#include "kvnui/kvnbutton.h"
#include "platform/inifile.h"
#include "platform/socket.h"
#include "support/portssection.h"
#include "techclient/portmemory.h"
#include "techclient/techclient.h"

namespace {

using kvntest::Answer;
using kvntest::ClickButton;
using kvntest::LocalPortAccepts;
using kvntest::UnusedLocalPort;
using kvntest::WithoutPortsSection;

using TTargetPorts = std::map<std::pair<std::string, std::string>, uint16_t>;  // customer, target

bool ServesBergersPbx(uint16_t port) {
    return kvntest::HttpExchange(port, "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
               .find("<title>Autohaus Berger – PBX</title>") != std::string::npos;
}

class LocalPortsTest : public kvntest::DemoFormTest {
  protected:
    // The demo's connected customers with the local ports of all their targets.
    void WaitForPorts() {
        ASSERT_TRUE(TickUntil([&] {
            const TTargetPorts ports = Ports();
            return ports.size() == 4 &&
                   std::all_of(ports.begin(), ports.end(), [](const auto& p) { return p.second != 0; });
        }));
        ShowPage(Parts(*form).tsConn);
    }
    TTargetPorts Ports() const {
        TTargetPorts ports;
        for (const kvn::TTargetInfo& t : form->Client().GetTargets())
            if (t.has) ports[{t.customer, t.tname}] = t.lport;
        return ports;
    }
    uint16_t BergerPbxPort() const { return Ports()[{"Autohaus Berger", "PBX"}]; }
    uint16_t PinnedInFile() const {
        const kvn::TPortMemory memory =
            kvn::LoadPortMemory(dir.File("kvnclient.ini"), server.Url(), kvn::PortMemoryToday());
        const auto pin = memory.pinned.find(kvn::TTechClient::PinKey("Autohaus Berger", "PBX"));
        return pin == memory.pinned.end() ? 0 : pin->second;
    }

    // Right-clicks the first row (Autohaus Berger, PBX) and picks "Lokalen Port festlegen …" after
    // the row's own action; the dialogs that open meanwhile take the modal steps given before.
    void PinThroughTheMenu() {
        kvn::TKvnGrid& grid = *Connections().grid;
        const QPoint where = InCell(grid, 1, 3);
        QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, where);
        QContextMenuEvent request(QContextMenuEvent::Mouse, where, grid.viewport()->mapToGlobal(where));
        QApplication::sendEvent(grid.viewport(), &request);
        QMenu* shown = grid.findChild<QMenu*>();
        ASSERT_NE(shown, nullptr);
        QMenu& menu = *shown;
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }));
        ASSERT_EQ(menu.actions().size(), 2);
        EXPECT_EQ(menu.actions().front()->text(), QString::fromUtf8("Zugangsdaten …"));
        QAction* pin = menu.actions().back();
        EXPECT_EQ(pin->text(), QString::fromUtf8("Lokalen Port festlegen …"));
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(pin).center());
        EXPECT_EQ(modals.Left(), 0u);
    }
    static kvntest::ModalScript::Step TypePort(const QString& port) {
        return [port](QWidget* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            edit->setText(port);
            ClickButton(dialog, "OK");
        };
    }
    void CloseForm() {
        modals.Add([](QWidget* w) { ClickButton(w, "Nichts trennen"); });  // the open dial-in stays
        EXPECT_TRUE(form->close());
        form.reset();
    }
};

TEST_F(LocalPortsTest, APortPinnedThroughTheMenuServesTheTargetAndATakenOneIsReported) {
    LogIn();
    WaitForPorts();
    const uint16_t before = BergerPbxPort();

    // A port below 1024 is refused and asked for again.
    const uint16_t pinned = UnusedLocalPort();
    QString refusal;
    modals.Add(TypePort("80"));
    modals.Add(Answer("OK", nullptr, &refusal));
    modals.Add(TypePort(QString::number(pinned)));
    PinThroughTheMenu();
    EXPECT_EQ(refusal.toStdString(),
              "Der Port muss eine Zahl von 1024 bis 65535 sein (leer oder 0: nicht festgelegt).");
    EXPECT_EQ(BergerPbxPort(), pinned);
    EXPECT_EQ(Connections().VisibleTarget(0).lport, pinned);
    EXPECT_TRUE(ServesBergersPbx(pinned));
    EXPECT_FALSE(LocalPortAccepts(before));
    EXPECT_EQ(PinnedInFile(), pinned);

    // Another program holds the next port chosen: reported, and the target waits for it.
    const kvn::TSocket holder = kvn::OpenListener("127.0.0.1", 0);
    const uint16_t taken = kvn::LocalPort(holder);
    QString warning;
    modals.Add(TypePort(QString::number(taken)));
    modals.Add(Answer("OK", nullptr, &warning));
    PinThroughTheMenu();
    EXPECT_EQ(warning.toStdString(),
              "Der lokale Port " + std::to_string(taken) +
                  " ist belegt. „Autohaus Berger / PBX“ bekommt ihn, sobald er frei ist; "
                  "bis dahin hat das Ziel keinen lokalen Port.");
    EXPECT_EQ(BergerPbxPort(), 0);
    EXPECT_EQ(Connections().ShownRows().texts[0][kvn::ccLocalLink], "");
    EXPECT_FALSE(Connections().btnLocal->isEnabled());
    EXPECT_FALSE(LocalPortAccepts(pinned));
    EXPECT_EQ(PinnedInFile(), taken);
    const QString logLine = QString::fromStdString(
        "Der festgelegte lokale Port ist belegt: " + std::to_string(taken) + " (Autohaus Berger / PBX)");
    EXPECT_TRUE(TickUntil([&] { return Parts(*form).memLog->toPlainText().contains(logLine); }));
    kvn::CloseSocket(holder);
    ASSERT_TRUE(TickUntil([&] { return BergerPbxPort() == taken; }, 10000));
    EXPECT_TRUE(ServesBergersPbx(taken));

    // An empty field lets the pin go; the target keeps its port.
    modals.Add(TypePort(""));
    PinThroughTheMenu();
    EXPECT_EQ(PinnedInFile(), 0);
    EXPECT_EQ(BergerPbxPort(), taken);
}

TEST_F(LocalPortsTest, TheNextClientOnTheSameSettingsFileGetsTheSamePorts) {
    LogIn();
    WaitForPorts();
    const TTargetPorts first = Ports();
    CloseForm();

    // Hand-made lines the client must keep, and another port range: without the memory every
    // target would now get a port of that range.
    kvn::TIniFile ini(dir.File("kvnclient.ini"));
    ini.WriteInteger("Server", "FirstPort", FirstPort() + 12);
    ASSERT_TRUE(ini.Save());
    dir.Write("kvnclient.ini",
              "; von Hand\n" + dir.Read("kvnclient.ini") + "[Andere]\nSchluessel = Wert mit  Leerzeichen\n");
    const std::string before = dir.Read("kvnclient.ini");

    OpenForm(false);
    WaitForPorts();
    EXPECT_EQ(Ports(), first);
    CloseForm();
    EXPECT_EQ(WithoutPortsSection(dir.Read("kvnclient.ini")), WithoutPortsSection(before));
}

}  // namespace
