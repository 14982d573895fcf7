/*
 * Runs the maintenance dialogs of the customers tab and sends the matching requests through the
 * protocol client. Row actions arrive as a signal from the customers view and are handed to the
 * settings, rename or update dialog, while the two buttons added to the view's bar lead to the
 * server move and the package menu. The package menu and the save step share the list in
 * AppPackages, so an entry's index has meaning just for the menu last built. A download runs
 * inside a single call, and its progress callback keeps the window responsive and carries the
 * cancel flag back to the client.
 */
#include "clientform/customers/customermaintenance.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "clientform/customers/appsettingsdialog.h"
#include "clientform/customers/customerlist.h"
#include "clientform/customers/customersview.h"
#include "clientform/customers/customertexts.h"
#include "clientform/shared/hourglass.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/inputdialog.h"
#include "kvnui/kvnbutton.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"

namespace kvn {

namespace fs = std::filesystem;

namespace {

// Untranslated source text: MoveBackend hands it to TQ for the input dialog and to MessageDlgT for
// the message boxes.
constexpr char kMoveCaption[] = "Backend-Adresse ändern";
// Joined to the prompt after translation, so the address itself is not part of a text to
// translate.
constexpr char kExampleAddress[] = "wss://kvn.beispiel.de/kvn";

// The menu caption of a package: its file name without extension and "kvn-app_", the first "_"
// as "   App ", and the size.
QString PackageCaption(const TUpdateFile& file) {
    QString label = QStr(file.name);
    // Only the part from the last dot on is dropped, so dots inside a version stay.
    // "kvn-app_13r2_1.11.6.zip" becomes "kvn-app_13r2_1.11.6", then "13r2_1.11.6" and finally
    // "13r2   App 1.11.6". A name that starts with its sole dot is left whole.
    if (const int dot = label.lastIndexOf('.'); dot > 0) label.truncate(dot);
    if (label.startsWith(QStringLiteral("kvn-app_"), Qt::CaseInsensitive)) label.remove(0, 8);
    if (const int underscore = label.indexOf('_'); underscore >= 0)
        label.replace(underscore, 1, QStringLiteral("   App "));
    // The size is in units of 1024 * 1024 bytes: 5242880 bytes show as "(5.0 MB)". %s needs UTF-8
    // here, and the temporary byte array lives until asprintf has returned.
    return QString::asprintf(T("für %s   (%.1f MB)").c_str(), label.toUtf8().constData(),
                             static_cast<double>(file.size) / 1048576.0);
}

}  // namespace

// The view becomes the QObject parent and so deletes this object with itself. The buttons are
// children of the view's panel, which must therefore exist already.
TCustomerMaintenance::TCustomerMaintenance(TTechClient& client, TWindowServices& window, TCustomersView& view)
    : QObject(&view), client_(client), window_(window), view_(view) {
    btnMoveAll = new TKvnButton(view.pnlDialButtons, TQ("Backend-Adresse für alle Kunden …"),
                                TKvnButton::Normal, 0xE8AB);
    btnAppPackages =
        new TKvnButton(view.pnlDialButtons, TQ("App herunterladen ▾"), TKvnButton::Normal, 0xE896);
    btnMoveAll->setVisible(false);
    // Lays out the whole bar again, the view's own two buttons included, because the view placed
    // those before the new ones existed.
    LayoutButtonRow({view.btnDialApprove, view.btnDialDeny, btnMoveAll, btnAppPackages}, 12, 8, 8);
    mnuAppPackages = new QMenu(btnAppPackages);
    // The empty name means all customers.
    connect(btnMoveAll, &TKvnButton::clicked, this, [this] { MoveBackend({}); });
    connect(btnAppPackages, &TKvnButton::clicked, this, &TCustomerMaintenance::ShowAppPackages);
    connect(&view, &TCustomersView::CustomerActionRequested, this, &TCustomerMaintenance::CustomerAction);
}

// Shows or hides the button for moving all customers and closes up the row, so that the package
// button takes the free place when the role is not "admin".
void TCustomerMaintenance::RoleChanged() {
    const bool admin = client_.Role() == "admin";
    if (btnMoveAll->isVisible() == admin) return;
    btnMoveAll->setVisible(admin);
    std::vector<TKvnButton*> row{view_.btnDialApprove, view_.btnDialDeny};
    if (admin) row.push_back(btnMoveAll);
    row.push_back(btnAppPackages);
    LayoutButtonRow(row, 12, 8, 8);
}

// Receives the view's signal, which is sent for customer rows and not for waiting pairings. Action
// codes other than the two tested here fall through without effect. Mode "devices" gets the plain
// rename dialog, other modes the full settings dialog.
void TCustomerMaintenance::CustomerAction(int action, const TDialRow& row) {
    if (action == acAppSettings) {
        if (row.Customer.mode == "devices")
            EditCustomerName(row.Customer.name);
        else
            EditAppSettings(row.Customer.name);
    } else if (action == acAppUpdate) {
        // The row is not passed on: StartAppUpdate reads the view's selection again and makes its
        // own checks.
        StartAppUpdate();
    }
}

// Lets the user edit one customer's settings and sends name, address and configuration in one
// request. Administrators may do so regardless of CfgRight; other roles need a value other than 0.
void TCustomerMaintenance::EditAppSettings(const std::string& name) {
    if (client_.Role() != "admin" && client_.CfgRight() == 0) {
        MessageDlgT(
            "App-Einstellungen",
            "Zum Ändern der App-Einstellungen fehlt dir die Berechtigung (vergibt ein Administrator).",
            TMsgDlgType::Information, mbOK);
        return;
    }
    // A local copy of the list, which has to outlive the dialog because both the dialog and the
    // request below use the entry found in it.
    const TTechCustomerArray customers = client_.GetCustomers();
    const auto it = std::find_if(customers.begin(), customers.end(), [&](const TTechCustomer& c) {
        return QStr(c.name).compare(QStr(name), Qt::CaseInsensitive) == 0;
    });
    // The customer may have gone from the list since the row was drawn; then nothing opens and no
    // message appears.
    if (it == customers.end()) return;
    TAppSettingsDialog dialog(window_.DialogParent(), *it);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string cfg = dialog.CfgText();
    // The request carries the spelling from the list, not that of the argument, since the search
    // ignores case. A null pointer stands for "no configuration", which differs from passing an
    // empty text.
    client_.ConfigureCustomer(it->name, dialog.NewName(), dialog.NewUrl(), dialog.HasCfg() ? &cfg : nullptr);
}

// Asks for a new name and requests the renaming. The mode is looked up by exact name and decides
// just the wording of the prompt; a name not found gets the text for customers with an app.
void TCustomerMaintenance::EditCustomerName(const std::string& name) {
    const TTechCustomerArray customers = client_.GetCustomers();
    const bool devices = std::any_of(customers.begin(), customers.end(), [&](const TTechCustomer& c) {
        return c.name == name && c.mode == "devices";
    });
    const std::string text =
        devices
            ? FillText(
                  T("Neuer Name für „%s“ (PBX ohne App Platform). Die Zugangsdaten ziehen mit. An der PBX "
                    "ändert sich nichts – sie wird weiter an ihrer Seriennummer erkannt."),
                  {name})
            : FillText(
                  T("Neuer Name für „%s“. Die Zugangsdaten ziehen mit. Die App übernimmt den Namen sofort, "
                    "wenn sie verbunden ist, sonst bei ihrer nächsten Verbindung (Apps ab 1.11.6; ältere "
                    "Apps behalten ihren Namen, werden aber weiter erkannt)."),
                  {name});
    // InputDialog takes the start values from this list and leaves the entered ones in it, so the
    // old name is the preset.
    QStringList values{QStr(name)};
    if (!InputDialog(window_.DialogParent(), TQ("Kunde umbenennen"), QStr(text), {TQ("Neuer Name")}, values,
                     {false}))
        return;
    const std::string newName = StdStr(values.front().trimmed());
    // Blanks around the entry are cut first, so an entry of blanks alone sends nothing. The
    // comparison is exact: changing "Muster" to "muster" does count as a new name.
    if (!newName.empty() && newName != name) client_.RenameCustomer(name, newName);
}

// Works on the view's current selection and gives up silently for no selection, a waiting pairing
// or a customer whose app cannot be updated. The request goes out only after the question is
// answered with yes.
void TCustomerMaintenance::StartAppUpdate() {
    TDialRow row;
    if (!view_.GetSelectedDialRow(row) || row.IsPair) return;
    const TTechCustomer& c = row.Customer;
    const TAppInfo info = ParseAppInfo(c.appinfo);
    if (!CanUpdateApp(c, info)) return;
    const std::string question =
        FillText(T("Die App bei „%s“ von %s auf %s aktualisieren?\r\n\r\nDie App stellt dazu im AP Manager "
                   "des Kunden kurz die "
                   "App-Store-URL auf diesen KVN-Server um, lässt sich vom AP Manager aktualisieren und "
                   "stellt die URL danach "
                   "zurück. Die App startet dabei neu; eine laufende Fernwartung zu diesem Kunden wird kurz "
                   "unterbrochen."),
                 {c.name, c.appver + " (" + info.branch + ")", c.applatest + " (" + c.apptarget + ")"});
    if (MessageDlgT("App aktualisieren", question, TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes) return;
    client_.UpdateCustomerApp(c.name);
}

// Asks for a server address and sends it for one customer or, with an empty name, for all. An
// empty entry is a valid answer that withdraws a pending move, whereas cancelling the dialog sends
// nothing.
void TCustomerMaintenance::MoveBackend(const std::string& customer) {
    std::string who = T("ALLE Kunden");
    if (!customer.empty()) who = FillText(T("den Kunden „%s“"), {customer});
    const std::string text = T("Neue Adresse des KVN-Servers für") + " " + who +
                             T(", so wie sie in der App eingetragen wird (z. B.") + " " + kExampleAddress +
                             T("). Die App wechselt nur, wenn unter der neuen Adresse der gekoppelte Server "
                               "antwortet - sonst bleibt sie "
                               "bei der bisherigen. Verbundene Kunden stellen sofort um, alle anderen bei "
                               "ihrer nächsten Verbindung. Feld "
                               "leer lassen = ausstehenden Umzug zurücknehmen.");
    QStringList values{QString()};
    if (!InputDialog(window_.DialogParent(), TQ(kMoveCaption), QStr(text),
                     {TQ("Neue Adresse (ws:// oder wss://)")}, values, {false}))
        return;
    const std::string address = StdStr(values.front().trimmed());
    // An empty address skips both the prefix check and the question and goes straight to the
    // request.
    if (!address.empty()) {
        const QString lower = QStr(address).toLower();
        if (!lower.startsWith(QStringLiteral("ws://")) && !lower.startsWith(QStringLiteral("wss://"))) {
            MessageDlgT(kMoveCaption, "Die Adresse muss mit ws:// oder wss:// beginnen.", TMsgDlgType::Error,
                        mbOK);
            return;
        }
        const std::string question = FillText(
            T("Die App für %s auf diese Adresse umstellen?\r\n\r\n%s\r\n\r\nDer neue Server muss die "
              "Kundendatei (Kopplungen) des bisherigen kennen."),
            {who, address});
        if (MessageDlgT(kMoveCaption, question, TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes) return;
    }
    client_.MoveCustomer(customer, address);
}

// Rebuilds the menu from the packages the client knows at this moment and opens it below the
// button.
void TCustomerMaintenance::ShowAppPackages() {
    AppPackages = client_.GetApps();
    // The order has to be final before the entries are made, because each entry captures its
    // position in AppPackages and SaveAppPackage looks the file up by it.
    std::sort(AppPackages.begin(), AppPackages.end(), [](const TUpdateFile& a, const TUpdateFile& b) {
        return QStr(a.name).compare(QStr(b.name), Qt::CaseInsensitive) < 0;
    });
    mnuAppPackages->clear();
    for (size_t i = 0; i < AppPackages.size(); ++i) {
        QAction* entry = mnuAppPackages->addAction(PackageCaption(AppPackages[i]));
        connect(entry, &QAction::triggered, this, [this, i] { SaveAppPackage(static_cast<int>(i)); });
    }
    // A disabled entry explains the empty menu, which would otherwise have nothing to show.
    if (AppPackages.empty())
        mnuAppPackages
            ->addAction(TQ("Auf dem Server liegen keine App-Pakete (Ordner „apps“ neben dem KVN-Server)"))
            ->setEnabled(false);
    // popup returns at once, so the choice arrives later through the entry's triggered signal;
    // AppPackages must keep its order until then.
    mnuAppPackages->popup(btnAppPackages->mapToGlobal(QPoint(0, btnAppPackages->height() + 2)));
}

// Asks where to save the package, downloads it and reports the result. An index outside the list
// or an empty path ends it without a message.
void TCustomerMaintenance::SaveAppPackage(int index) {
    if (index < 0 || static_cast<size_t>(index) >= AppPackages.size()) return;
    // A copy, because events are processed during the download and opening the menu again would
    // replace the list.
    const TUpdateFile file = AppPackages[static_cast<size_t>(index)];
    const QString path =
        window_.AskSavePath(TQ("App-Paket speichern"), TQ("ZIP-Datei (*.zip)|*.zip"), QStr(file.name));
    if (path.isEmpty()) return;
    std::string error;
    const bool ok = DownloadPackage(file, path, error);
    const std::string target = StdStr(path);
    if (ok) {
        MessageDlgT(
            "App-Paket",
            T("Gespeichert:") + " " + target + "\r\n\r\n" +
                T("Die ZIP enthält je einen Ordner für arm, arm64 und x86_64. Beim Kunden im AP Manager die "
                  "Dateien aus dem Ordner hochladen, der zur App Platform passt (Hinweise stehen in der "
                  "LIESMICH.txt im Paket)."),
            TMsgDlgType::Information, mbOK);
    } else {
        MessageDlgT("App-Paket", T("Das Paket wurde nicht geladen:") + " " + error, TMsgDlgType::Error, mbOK);
    }
}

// Loads the package into a ".teil" file beside the target and renames it once complete, so an
// unfinished download never carries the final name. Returns false with a text in error if the
// download or the renaming fails.
bool TCustomerMaintenance::DownloadPackage(const TUpdateFile& file, const QString& path, std::string& error) {
    const std::string target = StdStr(path);
    const std::string part = target + ".teil";
    // Must be cleared before the start, or a cancel from the previous download would stop this one
    // at its first progress report.
    DownloadCancelled = false;
    OpenProgressWindow(file);
    bool ok;
    {
        // The inner block ends the hourglass before the file work and before the caller's message
        // box.
        THourglass hourglass;
        window_.BeginTransfer();
        ok = client_.DownloadAppPackage(
            file, part, [this](int64_t received, int64_t total) { return PackageProgress(received, total); },
            error);
        // Replaces the client's error text when the user pressed the button in the progress
        // window; a cancel through the main window keeps the text the client set.
        if (!ok && DownloadCancelled) error = T("Abgebrochen.");
        window_.EndTransfer();
    }
    // The window has no parent that would delete it. Its children go with it, so their pointers
    // are cleared as well; PackageProgress tests frmPackage before using them.
    delete frmPackage;
    frmPackage = nullptr;
    pbPackage = nullptr;
    lblPackageBytes = nullptr;
    btnPackageCancel = nullptr;
    if (ok) {
        std::error_code ec;
        fs::remove(target, ec);
        // rename overwrites ec, so the test below sees its result and not that of the removal. A
        // target that did not exist is no error for remove.
        fs::rename(part, target, ec);
        if (ec) {
            error = T("Die Datei") + " " + target + " " + T("ließ sich nicht schreiben.");
            ok = false;
        }
    }
    if (!ok) {
        std::error_code ec;
        // Covers the failed renaming as well as a failed or cancelled download; the result of this
        // clean-up is ignored.
        fs::remove(part, ec);
    }
    return ok;
}

void TCustomerMaintenance::OpenProgressWindow(const TUpdateFile& file) {
    // A window of its own: as a child it would be disabled with the main window, and its
    // "Abbrechen" with it.
    frmPackage = new QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    frmPackage->setWindowTitle(TQ("App-Paket laden"));
    frmPackage->setFixedSize(440, 120);
    QLabel* name = PlainLabel(QStr(file.name), frmPackage);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    name->setGeometry(16, 12, 408, 18);
    pbPackage = new QProgressBar(frmPackage);
    pbPackage->setRange(0, 100);
    pbPackage->setValue(0);
    pbPackage->setGeometry(16, 38, 408, 20);
    lblPackageBytes = PlainLabel(TQ("Verbindung zum Server ..."), frmPackage);
    lblPackageBytes->setGeometry(16, 64, 300, 18);
    btnPackageCancel = new QPushButton(TQ("Abbrechen"), frmPackage);
    btnPackageCancel->setGeometry(324, 80, 100, 28);
    // The click just sets the flag. The download stops when the next PackageProgress call returns
    // false.
    connect(btnPackageCancel, &QPushButton::clicked, this, [this] { DownloadCancelled = true; });
    // Centres the window by subtracting half its size: with the main window's centre at (960,
    // 540), rect().center() is (219, 59) and the window goes to (741, 481).
    frmPackage->move(window_.DialogParent()->geometry().center() - frmPackage->rect().center());
    frmPackage->show();
}

// Progress callback of the download: updates footer and window, processes events and returns false
// to stop. A total below 1 means the size is not known, so the percentage stays 0 and the division
// is avoided.
bool TCustomerMaintenance::PackageProgress(int64_t received, int64_t total) {
    int percent = 0;
    QString footer = QStringLiteral(" ") + TQ("App-Paket wird geladen ...");
    if (total >= 1) {
        // Multiplying first keeps the integer division exact to one percent, rounded down: 5 of 8
        // MB gives 62.
        percent = static_cast<int>(received * 100 / total);
        footer = QStringLiteral(" ") +
                 QStr(FillText(T("App-Paket wird geladen ...  %d %%"), {std::to_string(percent)}))
                     .replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    window_.SetFooterText(footer);
    if (frmPackage) {
        // Label and bar are touched just when their content changes, which spares repainting on
        // frequent calls.
        if (pbPackage->value() != percent) pbPackage->setValue(percent);
        const QString bytes = QString::asprintf(T("%.1f von %.1f MB  (%d %%)").c_str(),
                                                static_cast<double>(received) / 1048576.0,
                                                static_cast<double>(total) / 1048576.0, percent);
        if (lblPackageBytes->text() != bytes) lblPackageBytes->setText(bytes);
    }
    client_.Poll();
    // The download call has not returned yet, so without this the click on "Abbrechen" would not
    // be delivered. It has to come before the flags are read below.
    QApplication::processEvents();
    return !window_.TransferCancelled() && !DownloadCancelled;
}

}  // namespace kvn
