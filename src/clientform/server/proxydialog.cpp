/*
 * Builds the proxy form from the settings the server reported and hands the user's choices back
 * through getters. The constructor places the widgets at fixed positions, fills them from p and
 * connects the signals; after that the widgets themselves hold the state, apart from the two file
 * paths. Accepting the dialog only closes it: nothing is read from disk or sent here, the caller
 * does that with Enabled, Domain, Mode, Lan and the paths after exec.
 */
#include "clientform/server/proxydialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "kvnui/kvnstyle.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"

namespace kvn {

namespace {

// The label gets a changed copy of its palette, so the grey stays with this label. The rectangle
// is fixed: text longer than it is cut off, so a longer text needs a larger height and a larger
// step of y.
QLabel* Grey(QWidget* parent, const QString& text, const QRect& rect, bool wrap) {
    auto* label = PlainLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colors::kMutedText);
    label->setPalette(palette);
    label->setWordWrap(wrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(rect);
    return label;
}

QString FileLabel(bool onServer) {
    return TQ(onServer ? "liegt auf dem Server bereit" : "nicht gewählt");
}

}  // namespace

TProxyDialog::TProxyDialog(QWidget* owner, const TTechProxy& p) : QDialog(owner) {
    setWindowTitle(TQ("Eingebauter Reverse Proxy"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    // y is the top of the current row and grows by fixed steps to 498 at the buttons, which gives
    // a window height of 542. A new row needs its own step here; the rows below and the height
    // then follow.
    int y = 16;
    Grey(this,
         TQ("Der KVN-Server nimmt die TLS-Verbindungen selbst an (Caddy): Kunden-Apps über wss://<Name>/kvn, "
            "KVN-Clients ") +
             TQ("über wss://<Name>/techniker. Ein eigener Reverse Proxy ist dann nicht nötig. Voraussetzung: "
                "Der "
                "DNS-Name zeigt ") +
             TQ("auf die öffentliche Adresse, Port 443 ist auf diesen Server weitergeleitet, und auf dem "
                "Server ist "
                "Caddy ") +
             TQ("installiert. Port 80 wird nicht gebraucht."),
         QRect(16, y, 668, 106), true);
    y += 114;
    chkEnabled = new QCheckBox(TQ("Eingebauten Reverse Proxy verwenden"), this);
    chkEnabled->setGeometry(16, y, 660, 22);
    chkEnabled->setChecked(p.enabled);
    y += 32;
    PlainLabel(TQ("DNS-Name des Servers"), this)->setGeometry(16, y + 4, 160, 17);
    edtDomain = new QLineEdit(QStr(p.domain), this);
    edtDomain->setGeometry(180, y, 300, 23);
    edtDomain->setPlaceholderText(QStringLiteral("kvn.beispiel.de"));
    y += 34;
    // Radio buttons with the same parent exclude each other, so checking one clears the other. A
    // mode other than "own", an empty one included, selects this button.
    rbAcme = new QRadioButton(TQ("Zertifikat von Let's Encrypt (automatisch, wird selbst erneuert)"), this);
    rbAcme->setGeometry(16, y, 560, 22);
    y += 30;
    rbOwn = new QRadioButton(TQ("Eigenes Zertifikat (PEM; Schlüssel separat oder in derselben Datei)"), this);
    rbOwn->setGeometry(16, y, 560, 22);
    (p.mode == "own" ? rbOwn : rbAcme)->setChecked(true);
    y += 28;
    btnCert = new QPushButton(TQ("Zertifikat …"), this);
    btnCert->setGeometry(40, y, 130, 26);
    // Certificate and key labels both start from the one flag ownCert; a file chosen later
    // replaces the text with its name.
    lblCert = Grey(this, FileLabel(p.ownCert), QRect(180, y + 4, 400, 17), false);
    y += 32;
    btnKey = new QPushButton(TQ("Schlüssel …"), this);
    btnKey->setGeometry(40, y, 130, 26);
    btnKey->setToolTip(
        TQ("Nicht nötig, wenn der Schlüssel mit in der Zertifikatsdatei steht (eine PEM-Datei)."));
    lblKey = Grey(this, FileLabel(p.ownCert), QRect(180, y + 4, 400, 17), false);
    y += 38;
    chkLan =
        new QCheckBox(TQ("KVN-Clients im LAN zusätzlich direkt zulassen (ws://<IP>:<Technikerport>)"), this);
    chkLan->setGeometry(16, y, 660, 22);
    chkLan->setChecked(p.lan);
    chkLan->setToolTip(TQ("Der Technikerport bleibt dann im lokalen Netz erreichbar (nur private Adressen: "
                          "10.x, 172.16-31.x, ") +
                       TQ("192.168.x), ohne TLS. Die Anmeldung selbst ist trotzdem Ende-zu-Ende "
                          "verschlüsselt. Der Kundenport "
                          "bleibt ") +
                       TQ("nur über den Proxy erreichbar. Wirkt nach einem Neustart des Servers."));
    y += 36;
    Grey(this,
         TQ("Einschalten geht in Schritten: Erst testet der Server den Proxy neben dem bisherigen Zugang "
            "(Zertifikat "
            "holen, ") +
             TQ("Selbsttest). Nur wenn das klappt, schaltet er um und startet neu - dann gilt die neue "
                "Adresse auch "
                "für die ") +
             TQ("KVN-Clients. Meldet sich danach binnen 10 Minuten kein Administrator über den Proxy an, "
                "stellt er "
                "die vorige ") +
             TQ("Einstellung wieder her. Achtung: Ein Reverse Proxy auf einem anderen Rechner erreicht den "
                "Server "
                "nach dem ") +
             TQ("Umschalten nicht mehr, und Kunden-Apps brauchen dann wss://<Name>/kvn als Backend-Adresse."),
         QRect(16, y, 668, 128), true);
    y += 138;
    auto* apply = new QPushButton(TQ("Übernehmen"), this);
    apply->setGeometry(480, y, 100, 28);
    apply->setDefault(true);
    auto* cancel = new QPushButton(TQ("Abbrechen"), this);
    cancel->setGeometry(588, y, 96, 28);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(700, y + 44);
    // Centres the dialog on the owner's top-level window, so it needs the final size set just
    // above. Without an owner the position is left to the window system.
    if (owner) move(owner->window()->geometry().center() - rect().center());

    // clicked comes from the user or click(), not from setChecked, so the constructor has to call
    // UpdateFileButtons itself for the initial mode.
    connect(rbAcme, &QRadioButton::clicked, this, &TProxyDialog::UpdateFileButtons);
    connect(rbOwn, &QRadioButton::clicked, this, &TProxyDialog::UpdateFileButtons);
    connect(btnCert, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, TQ("Zertifikat (PEM) wählen"), QString(),
            FileFilterT("Zertifikat (*.crt;*.pem;*.cer)|*.crt;*.pem;*.cer|Alle Dateien|*.*"));
        // An empty path means the file dialog was cancelled; an earlier choice then stays.
        if (!path.isEmpty()) SetCertPath(StdStr(path));
    });
    connect(btnKey, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, TQ("Privaten Schlüssel (PEM) wählen"), QString(),
                                         FileFilterT("Schlüssel (*.key;*.pem)|*.key;*.pem|Alle Dateien|*.*"));
        if (!path.isEmpty()) SetKeyPath(StdStr(path));
    });
    UpdateFileButtons();
}

// Only greys the widgets out: a path chosen before switching to Let's Encrypt stays stored and is
// returned as before.
void TProxyDialog::UpdateFileButtons() {
    const bool own = rbOwn->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(btnCert), static_cast<QWidget*>(btnKey),
                       static_cast<QWidget*>(lblCert), static_cast<QWidget*>(lblKey)})
        w->setEnabled(own);
}

// Keeps the full path for reading the file later and shows just its name in the label.
void TProxyDialog::SetCertPath(const std::string& path) {
    certPath_ = path;
    lblCert->setText(QFileInfo(QStr(path)).fileName());
}

void TProxyDialog::SetKeyPath(const std::string& path) {
    keyPath_ = path;
    lblKey->setText(QFileInfo(QStr(path)).fileName());
}

bool TProxyDialog::Enabled() const {
    return chkEnabled->isChecked();
}

std::string TProxyDialog::Domain() const {
    return StdStr(edtDomain->text().trimmed());
}

std::string TProxyDialog::Mode() const {
    return rbOwn->isChecked() ? "own" : "acme";
}

bool TProxyDialog::Lan() const {
    return chkLan->isChecked();
}

}  // namespace kvn
