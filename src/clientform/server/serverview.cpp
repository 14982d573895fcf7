/*
 * Lays out a scrollable page of widgets at fixed positions once and afterwards rewrites only their
 * texts, colours and graph series. The constructor builds the load panel and the area rows below
 * it and connects the buttons to the callbacks it is given. RefreshServerTab then reads the client
 * and the settings, has the text functions turn the values into lines, and passes these to
 * SetAreaLine, which touches a label only where something differs. A tick while the tab is out of
 * sight just stores the connected count, which showEvent uses to catch up.
 */
#include "clientform/server/serverview.h"

#include <QLabel>
#include <QVBoxLayout>

#include "clientform/server/historygraph.h"
#include "clientform/shared/localsettings.h"
#include "clientform/shared/windowservices.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/kvnbutton.h"
#include "kvnui/kvnstyle.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

constexpr int kLoadPanelHeight = 300;
constexpr int kRowHeight = 68;
constexpr int kContentWidth = 1260;
const QColor kRuleColor{0xEE, 0xF0, 0xF2};

// A label paints its text in the WindowText role; the palette is copied first so that its other
// roles stay as they are.
void SetTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// A pointSize of 0 keeps the inherited size. Only bold labels, the titles, wrap; the others stay
// on one line, which SetFitted relies on when it shortens a text to the label's width.
QLabel* Label(QWidget* parent, const QRect& rect, const QColor& color, int pointSize = 0, bool bold = false) {
    auto* label = PlainLabel(QString(), parent);
    label->setGeometry(rect);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetTextColor(label, color);
    QFont font = label->font();
    if (pointSize > 0) font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(bold);
    return label;
}

void Rule(QWidget* parent, int x, int y) {
    auto* rule = new QWidget(parent);
    rule->setGeometry(x, y, 1060, 1);
    // A plain child widget paints no background of its own, so without this the line would stay
    // invisible.
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, kRuleColor);
    rule->setPalette(palette);
}

// Shows the text in the label's fixed width, ending in "…" when it is longer (a server's system
// name, a long line in English); the tooltip holds the whole text.
void SetFitted(QLabel* label, const QString& text) {
    // The width comes from the label's geometry and font, so both must be set before the first
    // call. Comparing the shortened text, not the full one, with what the label holds spares a
    // repaint on ticks without a change.
    const QString shown =
        label->fontMetrics().elidedText(text, Qt::ElideRight, label->contentsRect().width());
    if (label->text() != shown) label->setText(shown);
    const QString tip = PlainToolTip(text);
    if (label->toolTip() != tip) label->setToolTip(tip);
}

}  // namespace

QColor LineColorOf(TLineColor color) {
    switch (color) {
        case TLineColor::Dark:
            return colors::kText;
        case TLineColor::Grey:
            return colors::kMutedText;
        case TLineColor::Green:
            return {0x1C, 0x7A, 0x43};
        case TLineColor::Red:
            return {0xFF, 0x00, 0x00};
        case TLineColor::Orange:
            return {0xA8, 0x5A, 0x06};
        case TLineColor::Default:
            break;
    }
    // An invalid colour is the sign for SetAreaLine to leave the label's colour alone.
    return {};
}

TServerView::TServerView(TTechClient& client, const TLocalSettings& settings, TWindowServices& window,
                         const TActions& actions, QWidget* page)
    : QScrollArea(page), client_(client), settings_(settings), window_(window) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
    setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(this);
    content_->setAutoFillBackground(true);
    QPalette white = content_->palette();
    white.setColor(QPalette::Window, Qt::white);
    content_->setPalette(white);
    // Eight areas give 300 + 8 * 68 = 844 pixels. The scroll area does not resize its widget by
    // default, so this size stays and scroll bars appear when the page is smaller.
    content_->resize(kContentWidth, kLoadPanelHeight + kRowHeight * arAreaCount);
    setWidget(content_);

    BuildLoadPanel();
    AddAreaRow(arPolicy, "Richtlinie", {{"Richtlinie …", 0xEA18, actions.policy}});
    AddAreaRow(arAddress, "Serveradresse", {{"Serveradresse ändern …", 0xE8AB, actions.serverAddress}});
    AddAreaRow(
        arBackup, "Sicherung",
        {{"Exportieren …", 0xE896, actions.backupExport}, {"Einspielen …", 0xE898, actions.backupImport}});
    AddAreaRow(arProxy, "Reverse Proxy",
               {{"Proxy …", 0xEA18, actions.proxy}, {"Status …", 0xEA18, actions.proxyStatus}});
    AddAreaRow(arDisplayName, "Anzeigename", {{"Anzeigename …", 0xE70F, actions.displayName}});
    AddAreaRow(arCustomerLog, "Kundenprotokoll", {{"Aufbewahrung …", 0xE81C, actions.customerLogRetention}});
    AddAreaRow(arLanguage, "Sprache",
               {{"Meine Sprache …", 0xE70F, actions.ownLanguage}, {"Standard …", 0, actions.serverLanguage}});
    AddAreaRow(
        arZeroKnowledge, "Zero Knowledge für Zugangsdaten",
        {{"Freigaben …", 0xEA18, actions.zkApprovals}, {"Wiederherstellen …", 0xE8D7, actions.zkRecover}});

    SetAreaLine(arBackup, 1, TQ("Kunden, Schlüssel, Konten und Richtlinie des Servers in einer Datei"));
    SetAreaLine(arBackup, 2, TQ("mit eigenem Passwort verschlüsselt - für Umzug und Notfall"));
    SetAreaLine(arDisplayName, 2, TQ("steht in den KVN-Clients oben in der Kopfleiste und im Fenstertitel"));
    SetAreaLine(arCustomerLog, 2,
                TQ("Verbindungen, Zugriffe und Änderungen je Kunde (Symbol „Protokoll“ in der Kundenliste)"));
}

void TServerView::BuildLoadPanel() {
    auto* panel = new QWidget(content_);
    panel->setGeometry(0, 0, 1100, kLoadPanelHeight);
    Label(panel, QRect(20, 14, 400, 20), colors::kText, 0, true)->setText(TQ("Auslastung"));
    // The order must match the list of texts in RefreshLoadPanel, which fills the values by index.
    const char* keys[kLoadValues] = {"Prozessor",    "Arbeitsspeicher", "Datenverkehr",
                                     "Verbindungen", "Speicherplatz",   "Laufzeit"};
    for (int k = 0; k < kLoadValues; ++k) {
        // Each key and its value take 40 pixels: the last pair (k = 5) has its key at 246 and its
        // value from 262 to 280, still above the rule at 299.
        Label(panel, QRect(20, 46 + 40 * k, 140, 16), colors::kMutedText, 8)->setText(TQ(keys[k]));
        values_[static_cast<size_t>(k)] = Label(panel, QRect(20, 62 + 40 * k, 420, 18), colors::kText);
        values_[static_cast<size_t>(k)]->setText(QStringLiteral("–"));
    }
    cpuGraph_ = new THistoryGraph(TGraphKind::Cpu, panel);
    cpuGraph_->setGeometry(460, 14, 620, 130);
    trafficGraph_ = new THistoryGraph(TGraphKind::Traffic, panel);
    trafficGraph_->setGeometry(460, 156, 620, 130);
    Rule(panel, 20, 299);
}

void TServerView::AddAreaRow(int row, const char* title, const std::vector<TButtonSpec>& buttons) {
    TAreaRow& r = rows_[static_cast<size_t>(row)];
    r.panel = new QWidget(content_);
    // The place follows from the area's number, not from the order of the calls: arProxy (3)
    // starts at 300 + 3 * 68 = 504.
    r.panel->setGeometry(0, kLoadPanelHeight + kRowHeight * row, kContentWidth, kRowHeight);
    r.title = Label(r.panel, QRect(20, 14, 145, 40), colors::kText, 0, true);
    r.title->setText(TQ(title));
    r.lines[0] = Label(r.panel, QRect(170, 14, 646, 18), colors::kText);
    r.lines[1] = Label(r.panel, QRect(170, 36, 646, 18), colors::kMutedText);
    Rule(r.panel, 20, 67);
    for (const TButtonSpec& spec : buttons) {
        auto* button = new TKvnButton(r.panel, TQ(spec.caption), TKvnButton::Normal, spec.glyph);
        // The connection keeps its own copy of the action, so the caller's TActions need not
        // outlive the constructor. Each action must be set, as calling an empty std::function
        // throws.
        connect(button, &TKvnButton::clicked, this, spec.action);
        r.buttons.push_back(button);
    }
    LayoutButtonRow(r.buttons, 830, 17, 8);
}

void TServerView::SetAreaLine(int row, int line, const QString& text, TLineColor color) {
    // Lines count from 1 here but from 0 in the array, so only 1 and 2 are valid.
    QLabel* label = rows_[static_cast<size_t>(row)].lines[static_cast<size_t>(line - 1)];
    SetFitted(label, text);
    const QColor wanted = LineColorOf(color);
    // Setting a palette makes the label update, so an unchanged colour is skipped.
    if (wanted.isValid() && label->palette().color(QPalette::WindowText) != wanted)
        SetTextColor(label, wanted);
}

void TServerView::SetArea(int row, const TAreaLines& lines) {
    SetAreaLine(row, 1, QStr(lines.first.text), lines.first.color);
    SetAreaLine(row, 2, QStr(lines.second.text), lines.second.color);
}

void TServerView::RefreshServerTab(int connectedCount) {
    // Stored before the visibility check, so that showEvent has the latest count even if the tab
    // was hidden on every tick so far.
    connectedCount_ = connectedCount;
    // Fitting the texts shapes them: not for a tab nobody sees.
    if (!window_.PageShown(TWindowServices::TPage::Server) || !isVisible()) return;
    SetArea(arPolicy, PolicyLines(client_.GetPolicy()));
    SetAreaLine(arAddress, 1, TQ("Angemeldet über ") + QStr(settings_.LoginUrl));
    RefreshLoadPanel(connectedCount);
    const TAreaLine custlog = CustlogLine(client_.GetCustlogDays());
    SetAreaLine(arCustomerLog, 1, QStr(custlog.text), custlog.color);
    const TAreaLine name = DisplayNameLine(client_.GetServerName(), client_.GetServerNameOwn());
    SetAreaLine(arDisplayName, 1, QStr(name.text), name.color);
    RefreshLanguageRow();
    // The values fill TZkStanding by position; HasDataKey and ZkKeyMismatch are neighbouring
    // bools, and swapping them would still compile.
    SetArea(arZeroKnowledge,
            ZeroKnowledgeLines({client_.GetZkState(), client_.HasDataKey(), client_.ZkKeyMismatch(),
                                client_.GetDeviceCheckCode(), client_.ZkPendingCount()}));
    const TAreaLine pushed = PushedAddressLine(client_.GetTechUrl());
    SetAreaLine(arAddress, 2, QStr(pushed.text), pushed.color);
    SetArea(arProxy, ProxyLines(client_.GetProxy()));
}

void TServerView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // Qt already counts the widget as visible when this event arrives, so the isVisible check does
    // not stop this refresh.
    RefreshServerTab(connectedCount_);
}

void TServerView::RefreshLanguageRow() {
    const TClientSettings& s = settings_.Values;
    // Language() is the language in use now, which may differ from the stored choice after a
    // dialog. An empty server language means that the server reports no default.
    SetArea(arLanguage,
            LanguageLines(s.ClientLanguage, s.ServerLanguage, Language(), !client_.GetServerLang().empty()));
}

void TServerView::RefreshLoadPanel(int connectedCount) {
    const TTechStats stats = client_.GetStats();
    // Without valid figures the panel keeps what it shows: the dashes from the start or the last
    // values.
    if (!stats.valid) return;
    const TLoadTexts t = LoadTexts(stats, connectedCount, client_.Techs(), client_.ServerVersion());
    const std::string* texts[kLoadValues] = {&t.cpu,         &t.memory, &t.traffic,
                                             &t.connections, &t.disk,   &t.uptime};
    for (size_t k = 0; k < values_.size(); ++k) SetFitted(values_[k], QStr(*texts[k]));
    // The graphs get their series only when the sample count or the processor or traffic text
    // changes. The line break keeps count and text apart: 1 with "23 %" must not equal 12 with "3
    // %". The key is never empty, so the first valid figures always reach the graphs.
    std::string key = std::to_string(stats.hCpu.size()) + "\n" + t.cpu + t.traffic;
    if (key == graphKey_) return;
    graphKey_ = std::move(key);
    cpuGraph_->SetSeries(stats.hCpu);
    trafficGraph_->SetSeries(stats.hRx, stats.hTx);
}

}  // namespace kvn
