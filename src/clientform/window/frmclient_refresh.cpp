// The 500 ms refresh cycle while logged in, logout, closing (also during a download) and the
// program's end.
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "clientform/accounts/accountsview.h"
#include "clientform/connections/connectionsview.h"
#include "clientform/credentials/credentialsarea.h"
#include "clientform/customers/customermaintenance.h"
#include "clientform/customers/customersview.h"
#include "clientform/customers/dialindialog.h"
#include "clientform/login/loginflow.h"
#include "clientform/server/serversettings.h"
#include "clientform/server/serverview.h"
#include "clientform/update/clientupdate.h"
#include "clientform/window/frmclient.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/eventguard.h"
#include "kvnui/kvntabbar.h"
#include "kvnui/kvntile.h"
#include "kvnui/qtext.h"
#include "kvnupdate/versions.h"
#include "techclient/formatting.h"
#include "techclient/portmemory.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

constexpr int kMaxLogLines = 2000;
// Notices beyond these per tick go to the log panel: a flood must not become a chain of boxes.
constexpr size_t kMostNoticeBoxes = 3;

// The local ports of this login, for the next start (kept in the settings file per server).
void RememberPorts(const std::string& iniPath, const std::string& serverUrl, const TTechClient& client) {
    SavePortMemory(iniPath, serverUrl, client.GetPortMemory(), client.PortsSeen(), PortMemoryToday());
}

// Sets a label's text only when it changed, so an unchanged state causes no repaint.
void SetText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

}  // namespace

void TfrmClient::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_ || !loginOnShow_) return;
    shown_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!RunLogin(QString())) {
            close();
            return;
        }
        pcMain->setCurrentWidget(tsDial);
        tabBar->SyncTabs();
        StartRefreshing();
    });
}

bool TfrmClient::RunLogin(const QString& message) {
    return loginFlow_->RunLogin(message);
}

void TfrmClient::StartRefreshing() {
    maintenance_->RoleChanged();
    Update().Check();
    if (!closing_) tmrRefresh->start();
}

void TfrmClient::tmrRefreshTimer() {
    try {
        RefreshTick();
    } catch (const std::exception& e) {
        ReportEscaped(&e);  // the next tick tries again; the tunnels run on meanwhile
    }
}

void TfrmClient::RefreshTick() {
    if (tickBusy_ || modalDepth_ > 0 || QApplication::activeModalWidget()) {
        if (modalDepth_ == 0) client_->Poll();
        return;
    }
    tickBusy_ = true;
    struct TClearBusy {
        bool& flag;
        ~TClearBusy() { flag = false; }
    } clearBusy{tickBusy_};
    client_->Poll();
    AppendLogLines();

    if (!client_->LoggedIn()) {
        tmrRefresh->stop();
        // The server's last word before it ended the connection (a restored backup logs
        // everyone out) is shown before the login.
        ShowNotices();
        const QString reason = QStr(client_->LostReason());
        RememberPorts(local_.IniPath, local_.Values.ServerUrl, *client_);
        client_->Disconnect();
        RebuildViews();
        ShowLoggedOut();
        if (RunLogin(reason))
            StartRefreshing();
        else
            close();
        return;
    }

    RebuildViews();
    accountsView_->RefreshAccounts();
    // Every client follows the server's default language, not only those that show the server tab.
    serverSettings_->TakeServerLanguage();
    serverView_->RefreshServerTab(connectedCount_);
    serverSettings_->TakePushedAddress();

    ShowNotices();
    Credentials().ZkAnnounce();
    Credentials().ZkPrompt();

    SetText(lblUser, QStr(client_->User()));
    SetText(lblRole, TQ(client_->Role() == "admin" ? "Administrator" : "Techniker"));
    SetText(lblVersion, QStringLiteral("Client ") + QString::fromLatin1(ClientVersion()) +
                            QStringLiteral("  ·  ") + QStr(local_.LoginUrl));
    UpdateTitle();
    tiles[0]->SetValue(QString::number(connectedCount_));
    tiles[1]->SetValue(QString::number(waitingPairings_));
    tiles[1]->SetPulsing(waitingPairings_ > 0);
    tiles[2]->SetValue(QString::number(client_->Techs()));
    tiles[3]->SetValue(QString::number(olderAppCount_));
    SetText(lblFooter, FooterText());
    tabBar->SyncTabs();
}

void TfrmClient::ShowNotices() {
    std::vector<std::pair<bool, std::string>> boxes;
    std::vector<std::string> logged;
    bool ok;
    std::string text;
    while (client_->TakeNotice(ok, text)) {
        if (boxes.size() < kMostNoticeBoxes)
            boxes.emplace_back(ok, std::move(text));
        else
            logged.push_back("KVN-Server: " + text);
    }
    AddLogLines(logged);
    for (const auto& [good, notice] : boxes)
        MessageDlgT("KVN-Server", notice, good ? TMsgDlgType::Information : TMsgDlgType::Error, mbOK);
}

void TfrmClient::AppendLogLines() {
    std::vector<std::string> lines;
    if (client_->TakeLog(lines)) AddLogLines(lines);
}

void TfrmClient::AddLogLines(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    memLog->setUpdatesEnabled(false);
    // Lines the panel would drop at once are not added at all.
    const size_t most = kMaxLogLines;
    const size_t first = lines.size() > most ? lines.size() - most : 0;
    for (size_t i = first; i < lines.size(); ++i) memLog->appendPlainText(QStr(TranslateLogLine(lines[i])));
    QTextDocument* doc = memLog->document();
    if (doc->blockCount() > kMaxLogLines) {
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, doc->blockCount() - kMaxLogLines);
        cursor.removeSelectedText();
    }
    memLog->moveCursor(QTextCursor::End);
    memLog->setUpdatesEnabled(true);
    memLog->verticalScrollBar()->setValue(memLog->verticalScrollBar()->maximum());
}

void TfrmClient::RebuildViews() {
    const TViewStatePtr state = viewContext_.states.Take(*client_);
    connectedCount_ = connView_->Rebuild(state);
    const TCustomerCounts counts = dialView_->Rebuild(state);
    waitingPairings_ = counts.waitingPairings;
    olderAppCount_ = counts.olderApp;
}

QString TfrmClient::FooterText() const {
    QString filter;
    if (!viewContext_.filterText.isEmpty())
        filter = TQ("   Filter „") + edtSearch->text().trimmed() + TQ("“ aktiv   ·");
    return filter + TQ("   KVN-Client für innovaphone-Anlagen");
}

void TfrmClient::ShowLoggedOut() {
    SetText(lblFooter, TQ(" Nicht angemeldet"));
    SetText(lblUser, QString());
    SetText(lblRole, TQ("nicht angemeldet"));
    UpdateTitle();
}

void TfrmClient::Logout() {
    if (!LoggedIn()) return;
    if (!ConfirmOpenDialIns(TQ("abgemeldet wird"))) return;
    const bool hasTargets = !client_->GetTargets().empty();
    if (hasTargets &&
        MessageDlgT(
            "Abmelden",
            T("Abmelden? Über diesen Client geöffnete Verbindungen zu Kunden (Browser, lokale Links) ") +
                T("werden dabei getrennt. Die Tunnel der Kunden zum Server bleiben bestehen."),
            TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes)
        return;
    tmrRefresh->stop();
    RememberPorts(local_.IniPath, local_.Values.ServerUrl, *client_);
    client_->Disconnect();
    RebuildViews();
    ShowLoggedOut();
    if (RunLogin(QString()))
        StartRefreshing();
    else
        close();
}

bool TfrmClient::ConfirmOpenDialIns(const QString& reason) {
    if (!LoggedIn()) return true;
    std::vector<TOpenDialIn> entries;
    for (const TTargetInfo& t : client_->GetTargets()) {
        if (t.mode != "dialin") continue;
        if (std::any_of(entries.begin(), entries.end(), [&](const TOpenDialIn& e) { return e.tid == t.tid; }))
            continue;
        entries.push_back({t.tid, QStr(t.customer), viewContext_.openedCustomers.contains(QStr(t.customer))});
    }
    if (entries.empty()) return true;
    std::vector<int> ticked;
    const int result = AskOpenDialIns(this, reason, entries, ticked);
    if (result == mrNo) return true;
    if (result != mrYes) return false;
    for (int tid : ticked) client_->DisconnectTunnel(tid);
    if (!ticked.empty()) QThread::msleep(400);
    return true;
}

void TfrmClient::closeEvent(QCloseEvent* event) {
    if (transferRunning_) {
        closeAfterTransfer_ = true;  // the download stops at its next step, then the window closes
        event->ignore();
        return;
    }
    // A long operation is still running on this window.
    if (modalDepth_ >= 1 || !ConfirmOpenDialIns(TQ("geschlossen wird"))) {
        event->ignore();
        return;
    }
    closing_ = true;
    tmrRefresh->stop();
    RememberPorts(local_.IniPath, local_.Values.ServerUrl, *client_);
    client_->Disconnect();
    QMainWindow::closeEvent(event);
}

void TfrmClient::EndProgram() {
    closing_ = true;
    tmrRefresh->stop();
    client_->Disconnect();  // the local ports are free before the new program wants them
    QCoreApplication::exit(0);
}

// A download runs while the window processes messages: closing waits for it (closeEvent).
void TfrmClient::BeginTransfer() {
    transferRunning_ = true;
    BeginModal();
}

void TfrmClient::EndTransfer() {
    EndModal();
    transferRunning_ = false;
    if (closeAfterTransfer_) QTimer::singleShot(0, this, [this] { close(); });
}

}  // namespace kvn
