/*
 * Builds the accounts page and turns its clicks into requests to the client. RefreshAccounts
 * fetches the users and, when their fingerprint has changed, replaces users_ and the grid rows
 * together, because the actions use the grid's row index to look up users_. A click in the grid
 * goes through AccountAction, which selects the clicked row first so that the handlers find their
 * account with SelectedAccount. Handlers that need input or consent show a dialog and send nothing
 * if it is declined.
 */
#include "clientform/accounts/accountsview.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "clientform/accounts/accountrows.h"
#include "clientform/accounts/accounttexts.h"
#include "clientform/accounts/clientpackagesaver.h"
#include "clientform/accounts/ownaccount.h"
#include "clientform/accounts/rightsdialog.h"
#include "clientform/shared/windowservices.h"
#include "kvncryptb/hex.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/inputdialog.h"
#include "kvnui/kvnbutton.h"
#include "kvnui/kvngrid.h"
#include "kvnui/kvnstyle.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

constexpr int kBarHeight = 46;

// Returns true after showing the error, so the caller can simply return. The input dialog has
// closed by then, and nothing is sent.
bool PasswordsDiffer(const QString& a, const QString& b, const char* caption, const char* text) {
    if (a == b) return false;
    MessageDlgT(caption, text, TMsgDlgType::Error, mbOK);
    return true;
}

}  // namespace

TAccountsView::TAccountsView(TTechClient& client, TWindowServices& window, TOwnAccount& ownAccount,
                             TClientPackageSaver& packages, QWidget* page)
    : QWidget(page), client_(client), window_(window), ownAccount_(ownAccount), packages_(packages) {
    // The layout belongs to the page and makes this widget fill it. Qt's parent-child ownership
    // deletes the widgets made here, so there is no destructor for them.
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(this);

    pnlBar = new QWidget(this);
    pnlBar->setAutoFillBackground(true);
    QPalette white = pnlBar->palette();
    white.setColor(QPalette::Window, Qt::white);
    pnlBar->setPalette(white);
    pnlBar->setFixedHeight(kBarHeight);
    // The bar's children are placed by hand, not by a layout, so each resize of the bar has to be
    // noticed and answered with LayoutAccountsBar.
    pnlBar->installEventFilter(this);
    btnNewTech = new TKvnButton(pnlBar, QStringLiteral("Neuer Techniker …"), TKvnButton::Primary, 0xE710);
    lblMyAccount = PlainLabel(QStringLiteral("Mein Konto"), pnlBar);
    QPalette muted = lblMyAccount->palette();
    muted.setColor(QPalette::WindowText, colors::kMutedText);
    lblMyAccount->setPalette(muted);
    btnMyPassword = new TKvnButton(pnlBar, QStringLiteral("Mein Passwort …"), TKvnButton::Normal, 0xE72E);
    btnMyFactor = new TKvnButton(pnlBar, QStringLiteral("Mein zweiter Faktor …"), TKvnButton::Normal, 0xE8EA);
    connect(btnNewTech, &TKvnButton::clicked, this, &TAccountsView::NewTechnician);
    connect(btnMyPassword, &TKvnButton::clicked, this, [this] { ownAccount_.ChangeOwnPassword(); });
    connect(btnMyFactor, &TKvnButton::clicked, this, [this] { ownAccount_.OwnSecondFactor(); });

    grid = new TKvnGrid(this);
    // Titles and widths follow TAccountColumn, ten of each. A new column needs its place in the
    // enum, here and in the texts of AccountRows alike.
    grid->SetColumns({"Benutzername", "Rolle", "Zugangsdaten", "App-Einstellungen", "Zweiter Faktor",
                      "Status", "zuletzt aktiv", "Passwort geändert", "Angelegt", "Aktionen"},
                     {190, 120, 140, 130, 110, 90, 140, 140, 140, 200}, {});
    // Glyphs, texts and hints are parallel lists in the order of TAccountAction. ActionMask
    // numbers its bits the same way, so moving an entry here alone would put the wrong symbol on
    // an action.
    std::vector<char32_t> glyphs = {0xE70F, 0xE70B, 0xE8EA, 0xE785, 0xE896, 0xE74D};
    TKvnStrings texts = {"✎", "Z", "2F", "⚷", "⇩", "✕"};
    TKvnStrings hints = {T("Passwort / Rolle setzen …"),
                         T("Rechte: Zugangsdaten und App-Einstellungen der Kunden …"),
                         T("2FA zurücksetzen"),
                         T("Entsperren"),
                         T("Client-Paket (ZIP) für diesen Techniker speichern …"),
                         T("Konto löschen")};
    grid->SetActions(ucActions, std::move(glyphs), std::move(texts), std::move(hints), uaDelete);
    grid->SetStretchLast(true);
    connect(grid, &TKvnGrid::OnAction, this, &TAccountsView::AccountAction);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlBar);
    layout->addWidget(grid, 1);
    LayoutAccountsBar();
}

bool TAccountsView::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed: it still goes on to the base class, so the bar handles its own
    // resize as usual.
    if (watched == pnlBar && event->type() == QEvent::Resize) LayoutAccountsBar();
    return QWidget::eventFilter(watched, event);
}

void TAccountsView::RefreshAccounts() {
    const std::string role = client_.Role();
    const bool isAdmin = role == "admin";
    TTechUserArray users = client_.GetUsers();
    std::string fingerprint = AccountsFingerprint(role, users);
    // With an equal fingerprint the widgets, users_ and the selection all stay as they are, which
    // keeps the frequent refresh cheap and the user's place undisturbed.
    if (fingerprint == fingerprint_) return;
    fingerprint_ = std::move(fingerprint);

    window_.SetPageCaption(TWindowServices::TPage::Account, TQ(isAdmin ? "Techniker" : "Konto"));
    btnNewTech->setVisible(isAdmin);
    // The server tab is for administrators only.
    window_.SetPageCaption(TWindowServices::TPage::Server, isAdmin ? TQ("Server") : QString());
    // Runs after setVisible, because the layout depends on whether the button for new technicians
    // is shown.
    LayoutAccountsBar();
    grid->setVisible(isAdmin);

    std::string selected;
    bool selectedAdmin = false;
    // Has to come before users_ is replaced: the selected row number still refers to the old list.
    // Without a selection the name stays empty.
    SelectedAccount(selected, selectedAdmin);
    users_ = std::move(users);
    ShowRows(*grid, AccountRows(users_, client_.User()), -1);
    // The selection is restored by name since the row may have moved: if "b" was row 1 and "a"
    // above it was deleted, "b" is now row 0. An account that is gone is not looked for further.
    for (size_t i = 0; i < users_.size(); ++i)
        if (users_[i].name == selected) {
            grid->SelectIndex(static_cast<int>(i));
            break;
        }
}

// Places the own-account group at the right edge if it fits beside the button for new technicians,
// otherwise on a second line. Without that button the group starts at the left, x = 12. The bar's
// height follows: 8 + 38 = 46 for one line, 44 + 38 = 82 for two.
void TAccountsView::LayoutAccountsBar() {
    const int labelWidth = lblMyAccount->sizeHint().width();
    const int groupWidth =
        labelWidth + 10 + btnMyPassword->PreferredWidth() + 8 + btnMyFactor->PreferredWidth();
    int x = 12, y = 8;
    // isVisibleTo tells whether the button would show if the bar did. isVisible would be false
    // while the tab is hidden and give the wrong layout.
    if (btnNewTech->isVisibleTo(pnlBar)) {
        btnNewTech->setGeometry(12, 8, btnNewTech->PreferredWidth(), 30);
        // QRect::right() is x + width - 1, hence the + 1. A button 150 wide ends at 161, so the
        // group may start at 186; a group of 400 then needs a bar at least 598 wide.
        const int rightOfNew = btnNewTech->geometry().right() + 1 + 8 + 16;
        if (pnlBar->width() - 12 - groupWidth >= rightOfNew) {
            x = pnlBar->width() - 12 - groupWidth;
        } else {
            y = 44;
        }
    }
    // Changing the height causes a resize event, which calls this method again through the event
    // filter. The second run finds the height right and stops there.
    if (pnlBar->height() != y + 38) pnlBar->setFixedHeight(y + 38);
    lblMyAccount->setGeometry(x, y + 7, labelWidth, lblMyAccount->sizeHint().height());
    LayoutButtonRow({btnMyPassword, btnMyFactor}, x + labelWidth + 10, y, 8);
}

bool TAccountsView::SelectedAccount(std::string& name, bool& admin) const {
    const int row = grid->SelectedIndex();
    // On false both outputs keep the caller's values. The upper bound protects the lookup if the
    // grid and users_ should differ in length.
    if (row < 0 || static_cast<size_t>(row) >= users_.size()) return false;
    name = users_[static_cast<size_t>(row)].name;
    admin = users_[static_cast<size_t>(row)].role == "admin";
    return true;
}

void TAccountsView::AccountAction(int action) {
    const int row = grid->ClickedRow();
    // The handlers work on the selection, not on the clicked row, so a click on a button in
    // another row must move the selection first.
    if (row != grid->SelectedIndex()) grid->SelectIndex(row);
    const bool inRange = row >= 0 && static_cast<size_t>(row) < users_.size();
    switch (action) {
        case uaPasswordRole:
            return SetPasswordAndRole();
        case uaRights:
            if (inRange) {
                // A copy, because EditRights takes references and waits for a dialog; the name
                // must stay valid even if users_ is replaced meanwhile.
                const TTechUser user = users_[static_cast<size_t>(row)];
                EditRights(user.name, user.role, user.cred, user.cfgedit);
            }
            return;
        case uaResetFactor:
            return ResetSecondFactor();
        case uaUnlock:
            return UnlockAccount();
        case uaClientPackage:
            if (inRange) packages_.SaveClientPackage(users_[static_cast<size_t>(row)].name);
            return;
        case uaDelete:
            return DeleteAccount();
        default:
            return;
    }
}

void TAccountsView::NewTechnician() {
    // The pieces are translated separately around the rule text, which depends on the policy in
    // force and so cannot be part of a fixed phrase.
    const std::string text =
        T("Das Passwort gibst du dem Techniker weiter; er kann es danach unter ") +
        T("„Mein Passwort ändern“ selbst neu setzen. Administratoren dürfen zusätzlich Kunden "
          "löschen und Konten verwalten.") +
        T("\r\nInitialpasswort frei wählbar. Erfüllt es die Richtlinie nicht (") +
        PolicyRuleText(client_.GetPolicy()) + T("), muss der Techniker ") +
        T("es bei der ersten Anmeldung ändern.");
    QStringList values{QString(), QString(), QString()};
    bool admin = false;
    // Labels, values and flags are parallel: index 0 is the user name, 1 the password, 2 its
    // repetition. Declining the dialog ends the method before anything is sent.
    if (!InputDialog(this, TQ("Neuer Techniker"), QStr(text),
                     {TQ("Benutzername"), TQ("Passwort"), TQ("Passwort wiederholen")}, values,
                     {false, true, true}, &admin))
        return;
    if (PasswordsDiffer(values[1], values[2], "Konten", "Die beiden Passwörter stimmen nicht überein."))
        return;
    std::string password = StdStr(values[1]);
    client_.SetUser(StdStr(values[0]), password, admin ? "admin" : "tech");
    // Clears this copy of the password once SetUser has been called with it; wiping earlier would
    // send an empty or overwritten password.
    Wipe(password);
}

std::string TAccountsView::PasswordDialogText(const std::string& name) const {
    // The name is inserted untranslated between the translated pieces, and the rule text is
    // fetched anew for each dialog.
    return T("Neues Passwort und Rolle für ") + name + T(". Ist der Techniker gerade angemeldet, ") +
           T("wird er abgemeldet und muss sich neu anmelden.\r\nInitialpasswort frei wählbar. Erfüllt es die "
             "Richtlinie nicht (") +
           PolicyRuleText(client_.GetPolicy()) + T("), muss ") + name +
           T(" es bei der nächsten Anmeldung ändern.");
}

void TAccountsView::SetPasswordAndRole() {
    std::string name;
    bool admin = false;
    if (!SelectedAccount(name, admin)) return;
    QStringList values{QString(), QString()};
    // admin takes the account's present role into the dialog and brings the chosen one back, so
    // one request sets both password and role.
    if (!InputDialog(this, TQ("Konto ") + QStr(name), QStr(PasswordDialogText(name)),
                     {TQ("Neues Passwort"), TQ("Passwort wiederholen")}, values, {true, true}, &admin))
        return;
    if (PasswordsDiffer(values[0], values[1], "Konten", "Die beiden Passwörter stimmen nicht überein."))
        return;
    std::string password = StdStr(values[0]);
    client_.SetUser(name, password, admin ? "admin" : "tech");
    Wipe(password);
}

void TAccountsView::EditRights(const std::string& name, const std::string& role, int32_t cred,
                               int32_t cfgedit) {
    // An administrator's access comes from the role, not from the stored rights, so there is
    // nothing to edit. ActionMask does not offer the action for such rows; this covers a call that
    // arrives all the same.
    if (role == "admin") {
        MessageDlgT(
            "Rechte",
            "Administratoren dürfen die Zugangsdaten und App-Einstellungen der Kunden immer ansehen und "
            "ändern.",
            TMsgDlgType::Information, mbOK);
        return;
    }
    // The dialog gets a right between 0 and 2; an unknown value such as 7 is shown as 0, no
    // access.
    const int32_t shownRight = cred >= 0 && cred <= 2 ? cred : 0;
    int32_t right = shownRight;
    bool appSettings = cfgedit != 0;
    if (!RightsDialog(this, name, right, appSettings)) return;
    // Compares with what was shown, not with what was stored: with cred 7 and nothing changed, 0
    // equals 0 and no request goes out.
    if (right != shownRight || appSettings != (cfgedit != 0)) client_.SetUserRights(name, right, appSettings);
}

void TAccountsView::ResetSecondFactor() {
    std::string name;
    bool admin = false;
    if (!SelectedAccount(name, admin)) return;
    const std::string text =
        T("Zweiten Faktor von \"") + name +
        T("\" zurücksetzen (z. B. Handy verloren oder gewechselt)?\r\n\r\n") +
        T("Die Anmeldung fragt dann nicht mehr nach dem Code. Verlangt die Richtlinie den "
          "zweiten Faktor, richtet ") +
        name + T(" ihn bei der nächsten Anmeldung neu ein.");
    // Only an explicit yes sends the request; any other way of closing the question leaves the
    // factor in place.
    if (MessageDlgT("Zweiten Faktor zurücksetzen", text, TMsgDlgType::Confirmation, mbYes | mbNo, mrNo) ==
        mrYes)
        client_.ResetUserTotp(name);
}

void TAccountsView::UnlockAccount() {
    std::string name;
    bool admin = false;
    // Unlocking asks no question, unlike resetting the factor and deleting. The flag is there only
    // because SelectedAccount fills it.
    if (SelectedAccount(name, admin)) client_.UnlockUser(name);
}

void TAccountsView::DeleteAccount() {
    std::string name;
    bool admin = false;
    // The name is copied before the question is shown, so the answer applies to the account named
    // in the text even if the selection changes meanwhile.
    if (!SelectedAccount(name, admin)) return;
    const std::string text =
        T("Konto \"") + name +
        T("\" löschen? Der Techniker wird abgemeldet und kann sich nicht mehr anmelden.");
    if (MessageDlgT("Konto löschen", text, TMsgDlgType::Warning, mbYes | mbNo, mrNo) == mrYes)
        client_.DeleteUser(name);
}

}  // namespace kvn
