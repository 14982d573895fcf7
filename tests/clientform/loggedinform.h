#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>

#include "clientform/connections/connectionsview.h"
#include "clientform/customers/customersview.h"
#include "clientform/login/logindialogs.h"
#include "clientform/window/clientareas.h"
#include "clientform/window/frmclient.h"
#include "clientform/windowparts.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/eventguard.h"
#include "kvnui/kvngrid.h"
#include "support/devserver.h"
#include "support/modal.h"
#include "support/tempdir.h"

namespace kvntest {

// The main window logged in to a kvn-devserver of its own (the demo world) as administrator.
// Its refresh timer runs in name only: the tests run the ticks themselves.
class DemoFormTest : public ::testing::Test {
  protected:
    DemoFormTest() = default;
    explicit DemoFormTest(const TestDevServer::TAdjust& adjust) : server(adjust) {}
    void SetUp() override {
        kvn::SetLanguage("de");
        oldDataHome_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(appData.path()));
        escapedBefore_ = kvn::EscapedCount();
    }
    void TearDown() override {
        form.reset();
        qputenv("XDG_DATA_HOME", oldDataHome_);
        // The guard keeps the program going after a fault; a test must not pass over one.
        EXPECT_EQ(kvn::EscapedCount() - escapedBefore_, expectedEscapes)
            << "exceptions reached the event loop's guard";
    }

    void LogIn(const std::string& moreIni = "") {
        server.Account("anna", "Passwort-1");
        dir.Write("kvnclient.ini", "[Server]\nUrl=" + server.Url() + "\nUser=anna\nFirstPort=" +
                                       std::to_string(FirstPort()) + "\n" + moreIni);
        OpenForm(true);
    }
    // The local ports come from 24 of this test process's own: other programs on the machine may
    // hold the default range.
    static int FirstPort() { return 10500 + (getpid() % 400) * 24; }
    // A main window on the settings file as it is, logged in as anna; trustQuestion: the file does
    // not know the server's key yet, so the fingerprint is asked about.
    void OpenForm(bool trustQuestion) {
        form = std::make_unique<kvn::TfrmClient>(dir.path(), kvn::TfrmClient::TStart::NoLogin);
        form->showNormal();
        form->resize(1420, 1000);  // room for every demo row
        if (trustQuestion) modals.Add(LoginStep("dialog_fingerprint", Answer("Ja")));
        modals.Add(LoginStep("dialog_login", [](QWidget* w) {
            auto* login = qobject_cast<kvn::TLoginDialog*>(w);
            ASSERT_NE(login, nullptr);
            login->edtPassword->setText("Passwort-1");
            ClickButton(login, "Anmelden");
        }));
        ASSERT_TRUE(form->RunLogin(QString()));
        Parts(*form).tmrRefresh->start(std::chrono::hours(1));
        // The first state may come after the login's answer: until a tick has shown it, the views
        // and the server's records (its proxy, its policy) are still empty.
        ASSERT_TRUE(TickUntil([&] { return form->Client().StatesApplied() > 0; }));
        form->tmrRefreshTimer();
    }

    // The step that answers one of the login's windows ("dialog_fingerprint", "dialog_login"); a
    // test may look at the window first.
    virtual ModalScript::Step LoginStep(const char* /*name*/, ModalScript::Step step) { return step; }

    // Runs refresh ticks until done() holds; false after the time limit.
    bool TickUntil(const std::function<bool()>& done, int limitMs = 5000) {
        return QTest::qWaitFor(
            [&] {
                form->tmrRefreshTimer();
                return done();
            },
            limitMs);
    }

    static WindowParts Parts(QObject& window) { return WindowParts(window); }
    kvn::TConnectionsView& Connections() { return form->Areas().Connections(); }
    kvn::TCustomersView& Customers() { return form->Areas().Customers(); }

    // A point inside a cell of a grid; grid row 0 is the header.
    static QPoint InCell(const kvn::TKvnGrid& grid, int gridRow, int column, int dx = 40) {
        const QRect cell = grid.CellRect(gridRow, column);
        return {cell.left() + dx, cell.center().y()};
    }
    void ShowPage(QWidget* page) {
        Parts(*form).pcMain->setCurrentWidget(page);
        QApplication::processEvents();
    }

    TempDir dir;
    TempDir appData;
    TestDevServer server;
    ModalScript modals{{}, true};  // server notices kept, not answered by steps
    std::unique_ptr<kvn::TfrmClient> form;
    int expectedEscapes = 0;  // only a test of the guard itself raises some on purpose

  private:
    QByteArray oldDataHome_;
    int escapedBefore_ = 0;
};

}  // namespace kvntest
