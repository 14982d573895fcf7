#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "clientform/connectionsview.h"
#include "clientform/customersview.h"
#include "clientform/frmclient.h"
#include "clientform/logindialogs.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/kvngrid.h"
#include "support/devserver.h"
#include "support/tempdir.h"

namespace kvntest {

// Answers the modal windows that open during a test: server notices (caption "KVN-Server") are
// acknowledged and kept, every other window gets the next step.
class ModalAnswers {
  public:
    using Step = std::function<void(QWidget*)>;

    ModalAnswers() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(10);
    }
    void Add(Step step) { steps_.push_back(std::move(step)); }
    size_t Left() const { return steps_.size(); }
    QStringList notices;

  private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == handled_) return;
        if (modal->windowTitle() == "KVN-Server") {
            handled_ = modal;
            notices.push_back(static_cast<QMessageBox*>(modal)->text());
            static_cast<QMessageBox*>(modal)->buttons().front()->click();
            return;
        }
        if (steps_.empty()) return;
        handled_ = modal;
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step(modal);
    }
    std::deque<Step> steps_;
    QPointer<QWidget> handled_;
    QTimer timer_;
};

inline void ClickButton(QWidget* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b->click();
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Presses a button of a message box and keeps its caption and text.
inline ModalAnswers::Step Answer(const QString& button, QString* caption = nullptr, QString* text = nullptr) {
    return [=](QWidget* box) {
        if (caption) *caption = box->windowTitle();
        if (text) *text = static_cast<QMessageBox*>(box)->text();
        ClickButton(box, button);
    };
}

// The main window logged in to a kvn-devserver of its own (the demo world) as administrator.
// Its refresh timer runs in name only: the tests run the ticks themselves.
class DemoFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kvn::SetLanguage("de");
        oldDataHome_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(appData.path()));
    }
    void TearDown() override {
        form.reset();
        qputenv("XDG_DATA_HOME", oldDataHome_);
    }

    void LogIn(const std::string& moreIni = "") {
        server.Account("anna", "Passwort-1");
        dir.Write("kvnclient.ini", "[Server]\nUrl=" + server.Url() + "\nUser=anna\n" + moreIni);
        form = std::make_unique<kvn::TfrmClient>(dir.path(), kvn::TfrmClient::TStart::NoLogin);
        form->showNormal();
        form->resize(1420, 1000);  // room for every demo row
        modals.Add(Answer("Ja"));  // trust the server's fingerprint
        modals.Add([](QWidget* w) {
            auto* login = qobject_cast<kvn::TLoginDialog*>(w);
            ASSERT_NE(login, nullptr);
            login->edtPassword->setText("Passwort-1");
            ClickButton(login, "Anmelden");
        });
        ASSERT_TRUE(form->RunLogin(QString()));
        form->tmrRefresh->start(std::chrono::hours(1));
    }

    // Runs refresh ticks until done() holds; false after the time limit.
    bool TickUntil(const std::function<bool()>& done, int limitMs = 5000) {
        return QTest::qWaitFor(
            [&] {
                form->tmrRefreshTimer();
                return done();
            },
            limitMs);
    }

    kvn::TConnectionsView& Connections() { return *form->ConnView; }
    kvn::TCustomersView& Customers() { return *form->DialView; }

    // A point inside a cell of a grid; grid row 0 is the header.
    static QPoint InCell(const kvn::TKvnGrid& grid, int gridRow, int column, int dx = 40) {
        const QRect cell = grid.CellRect(gridRow, column);
        return {cell.left() + dx, cell.center().y()};
    }
    void ShowPage(QWidget* page) {
        form->pcMain->setCurrentWidget(page);
        QApplication::processEvents();
    }

    TempDir dir;
    TempDir appData;
    TestDevServer server;
    ModalAnswers modals;
    std::unique_ptr<kvn::TfrmClient> form;

  private:
    QByteArray oldDataHome_;
};

}  // namespace kvntest
