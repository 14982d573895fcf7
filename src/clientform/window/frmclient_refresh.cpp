// The refresh tick while logged in, logout, closing (also during a download) and the program's end.
#include <QApplication>
#include <QCloseEvent>
#include <QTabWidget>
#include <QTimer>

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
#include "clientform/window/clientareas.h"
#include "clientform/window/footerbar.h"
#include "clientform/window/frmclient.h"
#include "clientform/window/windowheader.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/eventguard.h"
#include "kvnui/kvntabbar.h"
#include "kvnui/qtext.h"
#include "kvnupdate/versions.h"
#include "techclient/portmemory.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

// Notices beyond these per tick go to the log panel: a flood must not become a chain of boxes.
constexpr size_t kMostNoticeBoxes = 3;

// The local ports of this login, for the next start (kept in the settings file per server).
void RememberPorts(const TLocalSettings& local, const TTechClient& client) {
    SavePortMemory(local.IniPath, local.Values.ServerUrl, client.GetPortMemory(), client.PortsSeen(),
                   PortMemoryToday());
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
        pcMain_->setCurrentWidget(Page(TPage::Customers));
        tabBar_->SyncTabs();
        StartRefreshing();
    });
}

bool TfrmClient::RunLogin(const QString& message) {
    return areas_->Login().RunLogin(message);
}

void TfrmClient::StartRefreshing() {
    areas_->Maintenance().RoleChanged();
    areas_->Update().Check();
    if (!closing_) tmrRefresh_->start();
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
    std::vector<std::string> lines;
    if (client_->TakeLog(lines)) AddLogLines(lines);

    if (!client_->LoggedIn()) {
        tmrRefresh_->stop();
        // The server's last word before it ended the connection (a restored backup logs
        // everyone out) is shown before the login.
        ShowNotices();
        const QString reason = QStr(client_->LostReason());
        EndSession();
        if (RunLogin(reason))
            StartRefreshing();
        else
            close();
        return;
    }

    RebuildViews();
    areas_->AccountsView().RefreshAccounts();
    // Every client follows the server's default language, not only those that show the server tab.
    areas_->ServerSettings().TakeServerLanguage();
    areas_->ServerView().RefreshServerTab(counts_.connected);
    areas_->ServerSettings().TakePushedAddress();

    ShowNotices();
    areas_->Credentials().ZkAnnounce();
    areas_->Credentials().ZkPrompt();

    header_->SetUser(QStr(client_->User()), TQ(client_->Role() == "admin" ? "Administrator" : "Techniker"));
    header_->SetVersionLine(QStringLiteral("Client ") + QString::fromLatin1(ClientVersion()) +
                            QStringLiteral("  ·  ") + QStr(local_.LoginUrl));
    UpdateTitle();
    counts_.technicians = client_->Techs();
    tiles_->ShowCounts(counts_);
    const QString search = header_->SearchText();
    footer_->SetText((search.isEmpty() ? QString() : TQ("   Filter „") + search + TQ("“ aktiv   ·")) +
                     TQ("   KVN-Client für innovaphone-Anlagen"));
    tabBar_->SyncTabs();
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

void TfrmClient::RebuildViews() {
    const TViewStatePtr state = areas_->ViewContext().states.Take(*client_);
    counts_.connected = areas_->Connections().Rebuild(state);
    const TCustomerCounts counts = areas_->Customers().Rebuild(state);
    counts_.waitingPairings = counts.waitingPairings;
    counts_.olderApp = counts.olderApp;
}

void TfrmClient::EndSession() {
    RememberPorts(local_, *client_);
    client_->Disconnect();
    RebuildViews();
    footer_->SetText(TQ(" Nicht angemeldet"));
    header_->SetUser(QString(), TQ("nicht angemeldet"));
    UpdateTitle();
}

void TfrmClient::Logout() {
    if (!LoggedIn()) return;
    if (!ConfirmOpenDialIns(*client_, *this, areas_->ViewContext().openedCustomers, TQ("abgemeldet wird")))
        return;
    const bool hasTargets = !client_->GetTargets().empty();
    if (hasTargets &&
        MessageDlgT(
            "Abmelden",
            T("Abmelden? Über diesen Client geöffnete Verbindungen zu Kunden (Browser, lokale Links) ") +
                T("werden dabei getrennt. Die Tunnel der Kunden zum Server bleiben bestehen."),
            TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes)
        return;
    tmrRefresh_->stop();
    EndSession();
    if (RunLogin(QString()))
        StartRefreshing();
    else
        close();
}

void TfrmClient::closeEvent(QCloseEvent* event) {
    if (transferRunning_) {
        closeAfterTransfer_ = true;  // the download stops at its next step, then the window closes
        event->ignore();
        return;
    }
    // A long operation is still running on this window.
    if (modalDepth_ >= 1 ||
        !ConfirmOpenDialIns(*client_, *this, areas_->ViewContext().openedCustomers, TQ("geschlossen wird"))) {
        event->ignore();
        return;
    }
    closing_ = true;
    tmrRefresh_->stop();
    RememberPorts(local_, *client_);
    client_->Disconnect();
    QMainWindow::closeEvent(event);
}

void TfrmClient::EndProgram() {
    closing_ = true;
    tmrRefresh_->stop();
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
