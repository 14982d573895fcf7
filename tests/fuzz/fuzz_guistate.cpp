// Feeds hostile server messages through the protocol client's state into the windows that show
// it, offscreen: both views' rebuild, the customer detail panel for each row, the accounts and
// server tabs, and the dialogs that show customer, app, account, proxy and log data, each opened
// and closed without user input. The input is one message per line, dispatched as the reader
// does (whatever throws there only ends the connection: the reader catches it). Nothing on the
// window side may throw: an exception that reaches the event loop's guard aborts the run.
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QTabWidget>
#include <QTimer>
#include <QTimerEvent>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clientform/accounts/accountsview.h"
#include "clientform/accounts/rightsdialog.h"
#include "clientform/connections/connectionsview.h"
#include "clientform/credentials/credentialsdialog.h"
#include "clientform/customers/appsettingsdialog.h"
#include "clientform/customers/customerlogdialog.h"
#include "clientform/customers/customersview.h"
#include "clientform/server/proxydialog.h"
#include "clientform/server/proxystatusdialog.h"
#include "clientform/server/serverview.h"
#include "clientform/shared/viewstate.h"
#include "clientform/window/clientareas.h"
#include "clientform/window/frmclient.h"
#include "kvnui/eventguard.h"
#include "kvnui/kvngrid.h"
#include "kvnui/qtext.h"
#include "platform/thread.h"

namespace {

// Rows and records each input walks through; enough to reach every kind of row.
constexpr int kMostRows = 40;
constexpr size_t kMostDialogs = 6;
// Local ports of the tunnels a state asks for, apart from those of the other targets.
constexpr uint16_t kFirstPort = 47600;

// The application and main window of the whole run, with a data folder of their own that is
// removed when the process ends.
struct TWorld {
    std::string dir;
    int argc = 1;
    char name[16] = "fuzz_guistate";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<kvn::TGuardedApplication> app;
    std::unique_ptr<kvn::TfrmClient> form;

    TWorld() {
        char pattern[] = "/tmp/kvn-fuzz-gui-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        dir = pattern;
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        app = std::make_unique<kvn::TGuardedApplication>(argc, argv);
        std::ofstream(dir + "/kvnclient.ini") << "[Server]\nFirstPort=" << kFirstPort << "\n";
    }
    // A new window per input, so that its client's state is this input's own.
    kvn::TfrmClient& NewForm() {
        form.reset();
        form = std::make_unique<kvn::TfrmClient>(dir, kvn::TfrmClient::TStart::NoLogin);
        form->showNormal();
        form->resize(1400, 900);
        return *form;
    }
};

std::string worldDir;

TWorld& World() {
    static TWorld* world = [] {
        auto* made = new TWorld;  // Qt's objects stay until the process ends
        worldDir = made->dir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(worldDir, ec);
        });
        return made;
    }();
    return *world;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// The messages as the reader thread hands them over, on a thread with its stack size.
void Dispatch(kvn::TTechClient& client, const std::vector<std::string>& lines) {
    kvn::TKvnThread reader;
    if (!reader.Start([&] {
            for (const std::string& line : lines) {
                try {
                    client.Dispatch(line);
                } catch (const std::exception&) {
                }
            }
        }))
        std::abort();
    reader.Join();
}

// Runs step inside the next modal dialog's own event loop, then closes it.
void InNextModal(std::function<void(QDialog&)> step) {
    QTimer::singleShot(0, [step = std::move(step)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) std::abort();
        step(*dialog);
        dialog->reject();
    });
}

// One tick of a dialog's own timer, without waiting for it.
void Tick(const QTimer& timer) {
    QTimerEvent tick(timer.timerId());
    QCoreApplication::sendEvent(const_cast<QTimer*>(&timer), &tick);
}

void Views(kvn::TfrmClient& form) {
    const kvn::TViewStatePtr state = kvn::TakeViewState(form.Client());
    form.Areas().Connections().Rebuild(state);
    form.Areas().Customers().Rebuild(state);
    (void)form.Areas().Connections().ShownRows();
    (void)form.Areas().Customers().ShownRows();
    for (int i = 0; i < std::min(kMostRows, form.Areas().Connections().VisibleCount()); ++i) {
        form.Areas().Connections().grid->SelectIndex(i);
        form.Areas().Connections().UpdateConnectionButtons();
    }
    for (int i = 0; i < std::min(kMostRows, form.Areas().Customers().VisibleCount()); ++i) {
        form.Areas().Customers().grid->SelectIndex(i);
        form.Areas().Customers().UpdateDialButtons();
        form.Areas().Customers().UpdateDetailPanel();
    }
}

void Tabs(kvn::TfrmClient& form) {
    form.Areas().AccountsView().MarkStale();
    form.Areas().AccountsView().RefreshAccounts();
    // The server tab shows itself to administrators only: its caption stands for that.
    form.SetPageCaption(kvn::TfrmClient::TPage::Server, QStringLiteral("Server"));
    form.Areas().ServerView().RefreshServerTab(0);
    form.UpdateTitle();
}

void Dialogs(kvn::TfrmClient& form, const std::vector<std::string>& lines) {
    kvn::TTechClient& client = form.Client();
    const kvn::TTechCustomerArray customers = client.GetCustomers();
    for (size_t i = 0; i < customers.size() && i < kMostDialogs; ++i) {
        const kvn::TTechCustomer& c = customers[i];
        kvn::TAppSettingsDialog settings(&form, c);
        (void)settings.CfgText();
        kvn::TCredentialsDialog credentials(&form, {c.name, c.updated, c.peer, true, true}, kvn::QStr(c.otp));
    }
    const kvn::TTechUserArray users = client.GetUsers();
    for (size_t i = 0; i < users.size() && i < kMostDialogs; ++i) {
        int32_t right = users[i].cred;
        bool cfgedit = users[i].cfgedit != 0;
        InNextModal([](QDialog&) {});
        kvn::RightsDialog(&form, users[i].name, right, cfgedit);
    }
    kvn::TProxyDialog proxy(&form, client.GetProxy());
    (void)proxy.Domain();
    kvn::TProxyStatusDialog status(&form, client);
    Tick(status.Timer());

    // The log viewer asks for the deleted customers, then for the log; the messages arrive again
    // as its answers.
    const std::string cid = customers.empty() ? std::string() : customers.front().cid;
    kvn::TCustomerLogDialog log(client, form, customers.empty() ? "Kunde" : customers.front().name,
                                cid.empty() ? "K-1" : cid);
    InNextModal([&](QDialog&) {
        for (int answer = 0; answer < 2; ++answer) {
            Dispatch(client, lines);
            log.tmrPollTimer();
        }
        log.SetRange(kvn::TLogRange::All);
        log.LoadCustomerLog();
        Dispatch(client, lines);
        log.tmrPollTimer();
    });
    log.Run();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvn::TfrmClient& form = World().NewForm();
    const std::vector<std::string> lines = Lines(std::string(reinterpret_cast<const char*>(data), size));
    Dispatch(form.Client(), lines);
    Views(form);
    Tabs(form);
    Dialogs(form, lines);
    QApplication::processEvents();
    if (kvn::EscapedCount() != 0) std::abort();
    return 0;
}
