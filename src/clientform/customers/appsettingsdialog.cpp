/*
 * Edits a customer's name, backend address and, if the app reported them, its settings. The
 * constructor parses the reported JSON once and fills the fields; hasCfg_ then decides whether the
 * settings can be edited and whether CfgText returns any. Nothing is sent from here: after the
 * dialog is accepted, the caller collects the values through NewName, NewUrl and CfgText. The
 * original name and address are kept to compare with or fall back on.
 */
#include "clientform/customers/appsettingsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "kvnlang/asciitext.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"
#include "techclient/jsonread.h"
#include "techclient/records.h"

namespace kvn {

namespace {

// Both arrays run in parallel and the combo box index points into each, so index 2 shows the
// dial-in text and is saved as "dialin". Change their order only together.
const char* const kModes[] = {"off", "perm", "dialin"};
const char* const kModeTexts[] = {"Aus", "Dauerverbindung", "Dial In (per Anruf)"};

std::string Trimmed(const QString& text) {
    return StdStr(text.trimmed());
}

// The caller check as apps report it: some send 1 or "true" instead of true. Reading those as
// off would switch the check off with the next save.
bool CallerCheckOn(const nlohmann::json& cfg) {
    return JBool(cfg, "callerCheck") || JInt(cfg, "callerCheck") == 1 ||
           EqualsNoCase(JStr(cfg, "callerCheck"), "true");
}

QString Replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text. Turning "\n" into "\r\n" in "a\nb" replaces at
    // 1 and continues at 3; starting at 1 again would find the new "\n" forever. from must not be
    // empty for the same reason.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return QStr(text);
}

bool SameAsciiNoCase(const std::string& a, const std::string& b) {
    // The comparison runs on QString, so letters outside ASCII such as "Ä" and "ä" count as equal
    // too.
    return QStr(a).compare(QStr(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

TAppSettingsDialog::TAppSettingsDialog(QWidget* owner, const TTechCustomer& customer)
    : QDialog(owner), name_(customer.name), url_(customer.url) {
    // With exceptions turned off, empty or broken text gives a discarded value. That is not an
    // object, so it is treated like an app that reports no settings.
    const nlohmann::json cfg = nlohmann::json::parse(customer.appcfg, nullptr, false);
    hasCfg_ = cfg.is_object();
    setWindowTitle(TQ("App-Einstellungen –") + " " + QStr(customer.name));
    // The controls start right of the widest label, so no label is cut in any language or scale.
    const char* const labels[] = {"Kundenname",
                                  "Backend-Adresse",
                                  "Betriebsart",
                                  "Ziele (je Zeile Name = IP:Port)",
                                  "Einwahlnummer",
                                  "Hardware-Id (Einwahl-Benutzer)",
                                  "Rufnummern (durch Komma getrennt)",
                                  "Höchstdauer (Stunden)"};
    // The list above must hold the same texts as the row calls below, or a longer label would not
    // be measured. If the widest one needs 230 pixels, labelWidth becomes 232, the controls start
    // at 252 and the dialog is 668 wide.
    int labelWidth = 180;
    for (const char* label : labels)
        labelWidth = std::max(labelWidth, fontMetrics().horizontalAdvance(TQ(label)) + 2);
    const int left = 16 + labelWidth + 4;
    const int dialogWidth = left + 400 + 16;
    int y = 14;
    // Each call places one caption with its control and moves y down by step, so the order of the
    // calls is the order on screen.
    const auto row = [&](const char* label, QWidget* control, int width, int height, int step) {
        QLabel* caption = PlainLabel(TQ(label), this);
        caption->setGeometry(16, y + 4, labelWidth, 18);
        caption->setBuddy(control);  // names the control for screen readers
        control->setGeometry(left, y, width, height);
        y += step;
    };
    edtName = new QLineEdit(QStr(customer.name), this);
    row("Kundenname", edtName, 400, 24, 32);
    edtUrl = new QLineEdit(QStr(customer.url), this);
    row("Backend-Adresse", edtUrl, 400, 24, 40);
    cbMode = new QComboBox(this);
    for (const char* text : kModeTexts) cbMode->addItem(TQ(text));
    row("Betriebsart", cbMode, 250, 24, 32);
    memTargets = new QPlainTextEdit(this);
    memTargets->setLineWrapMode(QPlainTextEdit::NoWrap);
    row("Ziele (je Zeile Name = IP:Port)", memTargets, 400, 96, 108);
    edtNumber = new QLineEdit(this);
    row("Einwahlnummer", edtNumber, 400, 24, 32);
    edtHw = new QLineEdit(this);
    row("Hardware-Id (Einwahl-Benutzer)", edtHw, 400, 24, 32);
    chkCallerCheck = new QCheckBox(TQ("Anrufererkennung (nur diese Rufnummern dürfen freigeben)"), this);
    // Has its own text instead of a caption, so it is placed by hand and y is moved on separately.
    chkCallerCheck->setGeometry(left, y, 400, 22);
    y += 28;
    edtCallers = new QLineEdit(this);
    row("Rufnummern (durch Komma getrennt)", edtCallers, 400, 24, 32);
    spnMaxHours = new QSpinBox(this);
    spnMaxHours->setRange(1, 72);
    spnMaxHours->setValue(4);
    row("Höchstdauer (Stunden)", spnMaxHours, 80, 24, 36);

    if (hasCfg_) {
        const std::string mode = JStr(cfg, "mode");
        // An unknown or missing mode matches nothing and leaves the first entry, "off", selected.
        for (int i = 0; i < 3; ++i)
            if (mode == kModes[i]) cbMode->setCurrentIndex(i);
        // CfgText turns the line ends back into plain "\n", the form used in the JSON.
        memTargets->setPlainText(Replaced(JStr(cfg, "targets"), "\n", "\r\n"));
        edtNumber->setText(QStr(JStr(cfg, "number")));
        edtHw->setText(QStr(JStr(cfg, "hw")));
        chkCallerCheck->setChecked(CallerCheckOn(cfg));
        edtCallers->setText(QStr(JStr(cfg, "callers")));
        // A missing value keeps the preset 4; the spin box pulls others into its range, so 100
        // becomes 72.
        spnMaxHours->setValue(JInt(cfg, "maxHours", spnMaxHours->value()));
    } else {
        // The fields stay visible but locked, and the note below tells the user why.
        for (QWidget* w : std::initializer_list<QWidget*>{cbMode, memTargets, edtNumber, edtHw,
                                                          chkCallerCheck, edtCallers, spnMaxHours})
            w->setEnabled(false);
    }

    std::string note =
        hasCfg_ ? T("Die App übernimmt die Änderung sofort, wenn sie verbunden ist, sonst bei ihrer nächsten "
                    "Verbindung. Sie baut die Verbindung danach neu auf – eine laufende Dial-In-Sitzung "
                    "endet. Eine "
                    "neue Backend-Adresse prüft die App erst, bevor sie umstellt.")
                : T("Diese App meldet ihre Einstellungen noch nicht (erst ab App 1.12.0) – hier lassen sich "
                    "nur Name "
                    "und Backend-Adresse ändern. Nach einem App-Update geht alles.");
    if (customer.cfgpending) note += " " + T("Eine frühere Änderung ist noch ausstehend und wird ersetzt.");
    lblNote = PlainLabel(QStr(note), this);
    lblNote->setWordWrap(true);
    lblNote->setStyleSheet(QStringLiteral("color: #707070;"));
    lblNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblNote->setGeometry(16, y, dialogWidth - 32, 68);
    y += 76;

    btnSave = new QPushButton(TQ("Speichern"), this);
    // Counted from the right edge: in a dialog 616 wide, saving takes 394 to 494 and cancelling
    // 500 to 600, which leaves the usual margin of 16.
    btnSave->setGeometry(dialogWidth - 222, y, 100, 28);
    btnSave->setDefault(true);
    btnCancel = new QPushButton(TQ("Abbrechen"), this);
    btnCancel->setGeometry(dialogWidth - 116, y, 100, 28);
    connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(dialogWidth, y + 42);
    // Must follow setFixedSize, because rect() has to have the final size for the centring to be
    // right.
    if (owner) move(owner->window()->geometry().center() - rect().center());
}

std::string TAppSettingsDialog::NewName() const {
    const std::string name = Trimmed(edtName->text());
    // A name made of blanks only counts as emptied, so the customer keeps the current one.
    return name.empty() ? name_ : name;
}

std::string TAppSettingsDialog::NewUrl() const {
    const std::string url = Trimmed(edtUrl->text());
    // An emptied field also gives an empty string, so to the caller it looks the same as an
    // unchanged address.
    return SameAsciiNoCase(url, url_) ? std::string() : url;
}

std::string TAppSettingsDialog::CfgText() const {
    if (!hasCfg_) return {};
    const QString targets =
        memTargets->toPlainText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed();
    // ordered_json writes the keys in the order they are set here, where the plain json type would
    // sort them. Only these keys are sent, so a new setting must be added here as well as in the
    // constructor.
    nlohmann::ordered_json cfg;
    // The combo box reports -1 when nothing is selected; max turns that into "off" instead of
    // reading before the array.
    cfg["mode"] = kModes[std::max(0, cbMode->currentIndex())];
    cfg["targets"] = StdStr(targets);
    cfg["number"] = Trimmed(edtNumber->text());
    cfg["hw"] = Trimmed(edtHw->text());
    // Written as a real boolean, whichever form the app had reported.
    cfg["callerCheck"] = chkCallerCheck->isChecked();
    cfg["callers"] = Trimmed(edtCallers->text());
    cfg["maxHours"] = spnMaxHours->value();
    return cfg.dump();
}

}  // namespace kvn
