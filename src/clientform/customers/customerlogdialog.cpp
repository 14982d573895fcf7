/*
 * Shows one customer's log for a time range, a choice of kinds and a search text, and exports the
 * loaded rows as CSV. Requests go out through the client, and a timer polls for the answer by
 * watching a sequence number. Run first asks for the removed customers; only their answer starts
 * the first log query, and loading does nothing until then. Each log query carries a number, so a
 * late answer to an earlier one is ignored. The customer box and keys_ share their index, and
 * rows_ holds what the grid shows and the export writes.
 */
#include "clientform/customers/customerlogdialog.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>

#include "clientform/customers/customertexts.h"
#include "clientform/shared/windowservices.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/dialogs.h"
#include "kvnui/kvngrid.h"
#include "kvnui/kvnstyle.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"
#include "platform/atomicfile.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

constexpr int kPanelHeight = 112;
constexpr int kPollMs = 150;
constexpr char kCaption[] = "Kundenprotokoll";
const QColor kAccessColor{0x3B, 0x82, 0xC4};
const QColor kChangeColor{0xF0, 0x8A, 0x24};
const QColor kErrorColor{0xFF, 0x00, 0x00};
// The column order is shared with RowCells, the grid's column widths and the colours set per row.
const TLogCells kTitles = {"Zeitpunkt", "Art", "Techniker", "Ereignis", "Kundenname"};

void SetTextColor(QWidget* w, const QColor& color) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    w->setPalette(pal);
}

// A grey caption 60 wide, 4 pixels below its row's top.
void Caption(QWidget* parent, const char* text, int x, int rowTop) {
    QLabel* label = PlainLabel(TQ(text), parent);
    label->setGeometry(x, rowTop + 4, 60, 18);
    SetTextColor(label, colors::kMutedText);
}

QLineEdit* Edit(QWidget* parent, const QRect& geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(geometry);
    return edit;
}

QPushButton* Button(QWidget* parent, const char* text, const QRect& geometry) {
    auto* button = new QPushButton(TQ(text), parent);
    button->setGeometry(geometry);
    // In a QDialog push buttons are auto-default, so a focused one would take over Enter; switched
    // off, Enter stays with btnShow.
    button->setAutoDefault(false);
    return button;
}

TKvnStrings Strings(const TLogCells& cells) {
    return {cells.begin(), cells.end()};
}

}  // namespace

TCustomerLogDialog::TCustomerLogDialog(TTechClient& client, TWindowServices& window,
                                       const std::string& display, const std::string& key)
    : QDialog(window.DialogParent()), client_(client), window_(window) {
    setWindowTitle(TQ(kCaption));
    setSizeGripEnabled(true);
    setMinimumSize(860, 420);
    // Wide enough for the last range button ("Alles" ends at 1128) and the grid's columns (1120).
    resize(1140, 680);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    BuildTopPanel();

    grid = new TKvnGrid(this);
    TKvnStrings titles = Strings(kTitles);
    grid->SetColumns(titles, {150, 100, 130, 560, 180}, {});
    grid->SetStretchLast(true);
    grid->SetEmptyText("Keine Einträge im gewählten Zeitraum.");

    // Every customer with a key, the given one selected (added when the list lacks it).
    cbCustomer->blockSignals(true);
    // Signals stay blocked while the box is filled, because a change of its current index is
    // connected to LoadCustomerLog and Run has not set a range yet. Customers without a key are
    // left out, since a query needs one.
    for (const TTechCustomer& c : client_.GetCustomers()) {
        if (c.cid.empty()) continue;
        cbCustomer->addItem(QStr(c.name));
        keys_.push_back(c.cid);
    }
    auto given = std::find(keys_.begin(), keys_.end(), key);
    if (given == keys_.end()) {
        cbCustomer->addItem(QStr(display));
        keys_.push_back(key);
        // Set anew, because push_back may have moved the vector and made the old iterator invalid.
        given = keys_.end() - 1;
    }
    // The distance in keys_ is also the box's index, as both are filled in step.
    cbCustomer->setCurrentIndex(static_cast<int>(given - keys_.begin()));
    cbCustomer->blockSignals(false);

    tmrPoll = new QTimer(this);
    tmrPoll->setInterval(kPollMs);
    connect(tmrPoll, &QTimer::timeout, this, &TCustomerLogDialog::tmrPollTimer);
    connect(this, &QDialog::finished, tmrPoll, &QTimer::stop);
    move(window_.DialogParent()->geometry().center() - rect().center());
}

void TCustomerLogDialog::BuildTopPanel() {
    pnlTop = new QWidget(this);
    pnlTop->setGeometry(0, 0, width(), kPanelHeight);

    Caption(pnlTop, "Kunde", 16, 12);
    cbCustomer = new QComboBox(pnlTop);
    cbCustomer->setGeometry(76, 12, 300, 24);
    cbCustomer->setEditable(false);
    cbCustomer->setMaxVisibleItems(24);
    Caption(pnlTop, "von", 396, 12);
    edtFromDate = Edit(pnlTop, {430, 12, 92, 24});
    edtFromTime = Edit(pnlTop, {526, 12, 52, 24});
    btnFromCal = Button(pnlTop, "…", {582, 11, 30, 26});
    Caption(pnlTop, "bis", 624, 12);
    edtToDate = Edit(pnlTop, {652, 12, 92, 24});
    edtToTime = Edit(pnlTop, {748, 12, 52, 24});
    btnToCal = Button(pnlTop, "…", {804, 11, 30, 26});
    for (QPushButton* b : {btnFromCal, btnToCal}) {
        b->setToolTip(TQ("Kalender"));
        b->setAccessibleName(TQ("Kalender"));  // the caption "…" says nothing to a screen reader
    }
    // The order must match TLogRange, because the button's index is cast to it.
    const char* ranges[] = {"Heute", "7 Tage", "30 Tage", "Alles"};
    for (size_t i = 0; i < btnRange.size(); ++i) {
        btnRange[i] = Button(pnlTop, ranges[i], {852 + 70 * static_cast<int>(i), 11, 66, 26});
        connect(btnRange[i], &QPushButton::clicked, this, [this, i] {
            SetRange(static_cast<TLogRange>(i));
            // Setting the edits' text from code starts no query, so it is started here.
            LoadCustomerLog();
        });
    }

    Caption(pnlTop, "Art", 16, 48);
    const char* kinds[] = {"Verbindungen", "Zugriffe", "Änderungen"};
    // The positions 0, 1 and 2 are read as connections, accesses and changes when loading.
    for (size_t i = 0; i < chkKind.size(); ++i) {
        chkKind[i] = new QCheckBox(TQ(kinds[i]), pnlTop);
        chkKind[i]->setGeometry(76 + 124 * static_cast<int>(i), 50, 120, 22);
        chkKind[i]->setChecked(true);
        connect(chkKind[i], &QCheckBox::clicked, this, &TCustomerLogDialog::LoadCustomerLog);
    }
    Caption(pnlTop, "Suche", 452, 48);
    edtSearch = Edit(pnlTop, {500, 48, 240, 24});
    edtSearch->setPlaceholderText(TQ("Text, Techniker …"));
    btnShow = Button(pnlTop, "Anzeigen", {752, 47, 110, 26});
    btnShow->setDefault(true);
    btnExport = Button(pnlTop, "Exportieren (CSV) …", {868, 47, 150, 26});

    lblStatus = PlainLabel(TQ("lädt …"), pnlTop);
    lblStatus->setGeometry(16, 86, 1040, 18);
    SetTextColor(lblStatus, colors::kMutedText);

    connect(cbCustomer, &QComboBox::currentIndexChanged, this, &TCustomerLogDialog::LoadCustomerLog);
    // editingFinished comes on Enter and can also come when the focus leaves. Enter presses the
    // default button as well, so two queries may follow each other; the request number lets only
    // the last one's answer count.
    connect(edtSearch, &QLineEdit::editingFinished, this, &TCustomerLogDialog::LoadCustomerLog);
    // Typed dates and times have no connection of their own; they take effect with the next load,
    // for instance through this button.
    connect(btnShow, &QPushButton::clicked, this, &TCustomerLogDialog::LoadCustomerLog);
    connect(btnExport, &QPushButton::clicked, this, &TCustomerLogDialog::ExportCustomerLog);
    connect(btnFromCal, &QPushButton::clicked, this, [this] { PickDate(edtFromDate); });
    connect(btnToCal, &QPushButton::clicked, this, [this] { PickDate(edtToDate); });
}

// Qt holds back the resize event of a hidden widget until it is shown, so the constructor's resize
// does not get here before the panel and the grid exist.
void TCustomerLogDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int w = event->size().width();
    pnlTop->resize(w, kPanelHeight);
    lblStatus->resize(std::max(0, w - 40), lblStatus->height());
    grid->setGeometry(0, kPanelHeight, w, std::max(0, event->size().height() - kPanelHeight));
}

int TCustomerLogDialog::Run() {
    SetRange(TLogRange::Week);
    std::string raw;
    // Takes the current sequence number as the starting point and drops the text, so an answer
    // left from before is not taken for the new one. This has to come before the request.
    client_.GetCustlog(raw, seenSeq_);
    phase_ = phRemoved;
    client_.RequestRemovedCustlog();
    tmrPoll->start();
    return exec();
}

// Covers whole days up to the end of today: the query's range extends 23:59 to the end of that
// minute.
void TCustomerLogDialog::SetRange(TLogRange range) {
    const TDate today = Today();
    edtFromDate->setText(QStr(DateText(RangeStart(range, today))));
    edtFromTime->setText(QStringLiteral("00:00"));
    edtToDate->setText(QStr(DateText(today)));
    edtToTime->setText(QStringLiteral("23:59"));
}

void TCustomerLogDialog::SetStatus(const QString& text, bool error) {
    lblStatus->setText(text);
    SetTextColor(lblStatus, error ? kErrorColor : colors::kMutedText);
}

void TCustomerLogDialog::LoadCustomerLog() {
    const int index = cbCustomer->currentIndex();
    // While the removed customers are awaited a log query would overwrite the phase and their
    // answer would be ignored. Nothing is lost by returning, as the poll loads once that answer is
    // in.
    if (index < 0 || static_cast<size_t>(index) >= keys_.size() || phase_ == phRemoved) return;
    int64_t from = 0, to = 0;
    if (!CustlogRange(StdStr(edtFromDate->text()), StdStr(edtFromTime->text()), StdStr(edtToDate->text()),
                      StdStr(edtToTime->text()), from, to)) {
        SetStatus(TQ("Bitte Datum als TT.MM.JJJJ und Uhrzeit als hh:mm angeben."), true);
        return;
    }
    SetStatus(lblStatus->text());
    const std::string kinds =
        KindsText(chkKind[0]->isChecked(), chkKind[1]->isChecked(), chkKind[2]->isChecked());
    if (kinds.empty()) {
        // Cleared along with the grid, so that an export finds nothing either.
        rows_.clear();
        grid->SetRows({}, {}, {});
        SetStatus(TQ("Keine Art gewählt."));
        return;
    }
    // Makes outstanding answers outdated: with query 4 under way and a filter changed, req_
    // becomes 5, and an answer numbered 4 no longer matches.
    ++req_;
    std::string raw;
    client_.GetCustlog(raw, seenSeq_);
    phase_ = phLog;
    client_.RequestCustlog(keys_[static_cast<size_t>(index)], from, to, kinds,
                           StdStr(edtSearch->text().trimmed()), req_);
    SetStatus(TQ("lädt …"));
}

void TCustomerLogDialog::tmrPollTimer() {
    if (phase_ == phIdle) return;
    std::string raw;
    int32_t seq = 0;
    client_.GetCustlog(raw, seq);
    // An unchanged number means that nothing new has arrived since the last look.
    if (seq == seenSeq_) return;
    // Noted before parsing, so an unreadable answer is looked at once and not at every tick; the
    // phase stays and polling goes on.
    seenSeq_ = seq;
    TCustlogAnswer answer;
    if (!ParseCustlogAnswer(raw, answer)) return;
    if (answer.type == TCustlogAnswer::Removed && phase_ == phRemoved) {
        for (const auto& [cid, name] : answer.removed) {
            // Skips keys already in the box, such as a removed customer the dialog was opened for.
            // The box is never empty here, so adding entries leaves the selection alone and fires
            // no load.
            if (std::find(keys_.begin(), keys_.end(), cid) != keys_.end()) continue;
            cbCustomer->addItem(QStr(name) + TQ("  (gelöscht)"));
            keys_.push_back(cid);
        }
        // Must come before the load, which returns at once in phase phRemoved.
        phase_ = phIdle;
        LoadCustomerLog();
    } else if (answer.type == TCustlogAnswer::Log && phase_ == phLog && answer.req == req_) {
        phase_ = phIdle;
        // An error changes only the status line; grid and rows_ both keep the previous result and
        // so still agree.
        if (!answer.error.empty())
            SetStatus(TQ(answer.error));
        else
            ShowRows(answer);
    }
}

void TCustomerLogDialog::ShowRows(const TCustlogAnswer& answer) {
    rows_.clear();
    TKvnMatrix cells;
    TKvnColors colours;
    for (const TCustlogRow& row : answer.rows) {
        rows_.push_back(RowCells(row));
        cells.push_back(Strings(rows_.back()));
        // Tests the kind as sent, not the cell's display name. Connections and unknown kinds get
        // an invalid colour, meaning none of their own.
        const QColor kind = row.kind == "zugriff"     ? kAccessColor
                            : row.kind == "aenderung" ? kChangeColor
                                                      : QColor();
        colours.push_back({QColor(), kind, QColor(), QColor(), colors::kMutedText});
    }
    grid->SetRows(std::move(cells), std::move(colours), {});
    SetStatus(QStr(CustlogStatusText(rows_.size(), answer.more, client_.GetCustlogDays())));
}

// Writes the rows loaded last and sends no new query, so changed but not yet loaded filters have
// no effect on the file.
void TCustomerLogDialog::ExportCustomerLog() {
    if (rows_.empty()) {
        MessageDlgT(kCaption, "Keine Einträge zum Exportieren.", TMsgDlgType::Information, mbOK);
        return;
    }
    const QString path =
        window_.AskSavePath(TQ("Kundenprotokoll exportieren"), TQ("CSV-Datei (*.csv)|*.csv"),
                            QStr(ProposedCsvName(StdStr(cbCustomer->currentText()), Today())));
    // An empty path means that no file was chosen; the status line stays as it was.
    if (path.isEmpty()) return;
    // The cells as the grid shows them: translated.
    const auto shown = [](const TLogCells& cells) {
        TLogCells out;
        std::transform(cells.begin(), cells.end(), out.begin(), [](const std::string& c) { return T(c); });
        return out;
    };
    std::vector<TLogCells> rows;
    for (const TLogCells& row : rows_) rows.push_back(shown(row));
    if (!WriteFileAtomic(StdStr(path), CsvText(shown(kTitles), rows))) {
        MessageDlgT(kCaption, FillText(T("Die Datei %s ließ sich nicht schreiben."), {StdStr(path)}),
                    TMsgDlgType::Error, mbOK);
        return;
    }
    SetStatus(QStr(FillText(T("%d Einträge exportiert nach %s"),
                            {std::to_string(rows_.size()), StdStr(QFileInfo(path).absoluteFilePath())})));
}

void TCustomerLogDialog::PickDate(QLineEdit* edit) {
    TDate date;
    // Text that is no valid date opens the calendar on today instead of refusing.
    if (!ParseDate(StdStr(edit->text()), date)) date = Today();
    if (!PickCalendarDate(window_.DialogParent(), date)) return;
    // Reached only after a choice; a cancelled calendar leaves the typed text and the rows
    // untouched.
    edit->setText(QStr(DateText(date)));
    LoadCustomerLog();
}

// The date is both the preselected day and the result, and is written only when the choice is
// accepted.
bool PickCalendarDate(QWidget* owner, TDate& date) {
    QDialog dialog(owner);
    dialog.setWindowTitle(TQ("Datum wählen"));
    dialog.setFixedSize(260, 236);
    auto* calendar = new QCalendarWidget(&dialog);
    calendar->setGeometry(10, 10, 240, 180);
    calendar->setSelectedDate(QDate(date.year, date.month, date.day));
    auto* take = new QPushButton(TQ("Übernehmen"), &dialog);
    take->setGeometry(70, 198, 120, 28);
    take->setDefault(true);
    QObject::connect(take, &QPushButton::clicked, &dialog, &QDialog::accept);
    // Without an owner there is nothing to centre on, and the placement is left to Qt.
    if (owner) dialog.move(owner->window()->geometry().center() - dialog.rect().center());
    if (dialog.exec() != QDialog::Accepted) return false;
    const QDate picked = calendar->selectedDate();
    date = {picked.year(), picked.month(), picked.day()};
    return true;
}

}  // namespace kvn
