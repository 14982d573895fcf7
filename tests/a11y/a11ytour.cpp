// The tour the accessibility walk (a11ywalk.py) takes: the main window logged in to the demo world
// with each of its tabs, the login's questions and the main dialogs, one after the other. At each
// stop the program prints "stop <name>" and goes on serving the accessibility bus until the walker
// answers with a line on standard input.
#include <poll.h>
#include <unistd.h>

#include <QDialog>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

#include "clientform/accounts/accountsview.h"
#include "clientform/accounts/ownaccount.h"
#include "clientform/credentials/credentialsarea.h"
#include "clientform/customers/customerlog.h"
#include "clientform/customers/customermaintenance.h"
#include "clientform/loggedinform.h"
#include "clientform/server/proxysettings.h"
#include "clientform/server/serverbackup.h"
#include "clientform/server/serversettings.h"

namespace kvntest {
namespace {

// True once a whole line has come in on standard input (read here and dropped) or the input has
// ended; never blocks.
bool LineArrived() {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    while (poll(&in, 1, 0) == 1) {
        char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1) return true;  // the walker is gone: go on to the end
        if (c == '\n') return true;
    }
    return false;
}

class A11yTour : public DemoFormTest {
  protected:
    // Serves the accessibility bus without delay until the walker answers (at most a minute).
    static void Stop(const std::string& name) {
        std::printf("stop %s\n", name.c_str());
        std::fflush(stdout);
        QEventLoop loop;
        QSocketNotifier answer(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&answer, &QSocketNotifier::activated, &loop, [&] {
            if (LineArrived()) loop.exit(0);
        });
        QTimer::singleShot(60000, &loop, [&] { loop.exit(1); });
        ASSERT_EQ(loop.exec(), 0) << "the walker did not answer at " << name;
    }
    // A stop at the next modal window, which is then closed.
    static ModalScript::Step StopAndClose(const std::string& name) {
        return [name](QWidget* w) {
            Stop(name);
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            else
                w->close();
        };
    }
    // A stop at the next modal window, which is then answered by the step.
    static ModalScript::Step StopThen(const std::string& name, ModalScript::Step step) {
        return [name, step](QWidget* w) {
            Stop(name);
            step(w);
        };
    }
    // The login's windows are stops too.
    ModalScript::Step LoginStep(const char* name, ModalScript::Step step) override {
        return StopThen(name, std::move(step));
    }
};

TEST_F(A11yTour, MainWindowTabsAndDialogs) {
    LogIn();

    const WindowParts parts = Parts(*form);
    const std::pair<QWidget*, const char*> pages[] = {{parts.tsConn, "main_connections"},
                                                      {parts.tsDial, "main_customers"},
                                                      {parts.tsAccount, "main_account"},
                                                      {parts.tsServer, "main_server"}};
    for (auto [page, name] : pages) {
        ShowPage(page);
        parts.tabBar->SyncTabs();
        ASSERT_NO_FATAL_FAILURE(Stop(name));
    }

    std::string cid;
    for (const auto& c : form->Client().GetCustomers())
        if (c.name == "Autohaus Berger") cid = c.cid;
    kvn::TClientAreas& areas = form->Areas();
    const std::pair<const char*, std::function<void()>> dialogs[] = {
        {"dialog_proxy", [&] { areas.Proxy().ProxyDialog(); }},
        {"dialog_policy", [&] { areas.OwnAccount().PolicyDialog(); }},
        {"dialog_displayname", [&] { areas.ServerSettings().DisplayNameDialog(); }},
        {"dialog_credentials", [&] { areas.Credentials().OpenCredentials("Autohaus Berger"); }},
        {"dialog_appsettings", [&] { areas.Maintenance().EditAppSettings("Autohaus Berger"); }},
        {"dialog_customerlog", [&] { areas.CustomerLog().CustomerLogDialog("Autohaus Berger", cid); }},
        {"dialog_zkapprovals", [&] { areas.Credentials().ZkApprovalsDialog(); }},
        {"dialog_ownpassword", [&] { areas.OwnAccount().ChangeOwnPassword(); }},
        {"dialog_ownlanguage", [&] { areas.ServerSettings().OwnLanguageDialog(); }},
        {"dialog_serveraddress", [&] { areas.ServerSettings().ServerAddressDialog(); }},
        {"dialog_backupexport", [&] { areas.Backup().BackupExportDialog(); }},
        {"dialog_proxystatus", [&] { areas.Proxy().ProxyStatusDialog(); }},
        {"dialog_newtechnician", [&] { areas.AccountsView().NewTechnician(); }},
        {"dialog_rights", [&] { areas.AccountsView().EditRights("tom", "tech", 1, 0); }},
    };
    for (const auto& [name, open] : dialogs) {
        modals.Add(StopAndClose(name));
        open();
        EXPECT_EQ(modals.Left(), 0u) << name << " did not open";
    }
}

}  // namespace
}  // namespace kvntest
