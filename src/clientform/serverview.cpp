/*
 * Builds a scrolled server tab with a policy row and keeps that row's two status lines current.
 * The constructor creates the row, ties its button to the form's policy dialog and blanks the
 * tab's caption. That caption is the switch for refreshing: RefreshServerTab returns while it is
 * empty, and otherwise RefreshPolicyRow composes both lines from the client's policy and hands
 * them to SetAreaLine.
 */
#include "clientform/serverview.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "clientform/accounttexts.h"
#include "clientform/customertexts.h"
#include "clientform/frmclient.h"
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
const QColor kLineColor{0xEE, 0xF0, 0xF2};

// Bold is meant for row titles and brings word wrap with it; the status lines stay on one line.
QLabel* RowLabel(QWidget* parent, const QRect& rect, const QColor& color, bool bold) {
    auto* label = PlainLabel(QString(), parent);
    label->setGeometry(rect);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->setWordWrap(true);
    }
    return label;
}

// Any value other than the three tested, an empty one included, reads as voluntary.
std::string ModeText(const TPolicy& policy) {
    if (policy.tfa == "off") return T("Zweiter Faktor: aus");
    if (policy.tfa == "admin") return T("Zweiter Faktor: Pflicht für Administratoren");
    if (policy.tfa == "all") return T("Zweiter Faktor: Pflicht für alle");
    return T("Zweiter Faktor: freiwillig");
}

}  // namespace

TServerView::TServerView(TfrmClient& form, QWidget* page) : QScrollArea(page), form_(form) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
    setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(this);
    content_->setAutoFillBackground(true);
    QPalette white = content_->palette();
    white.setColor(QPalette::Window, Qt::white);
    content_->setPalette(white);
    // The height covers all arAreaCount rows: 300 + 68 * 8 = 844.
    content_->resize(kContentWidth, kLoadPanelHeight + kRowHeight * arAreaCount);
    setWidget(content_);

    TAreaRow& policy = AddAreaRow(arPolicy, "Richtlinie", {{"Richtlinie …", 0xEA18}});
    connect(policy.buttons[0], &TKvnButton::clicked, this, [this] { form_.PolicyDialog(); });

    QTabWidget* pages = form_.pcMain;
    // Needs the page to be in pcMain already; for an unknown page indexOf gives -1 and setTabText
    // does nothing.
    pages->setTabText(pages->indexOf(page), QString());
}

// The returned reference points into the fixed array rows_, so it stays valid as long as the view.
// The caller uses it to connect the buttons, whose indexes follow the order of the specs.
TServerView::TAreaRow& TServerView::AddAreaRow(int row, const char* title,
                                               const std::vector<TButtonSpec>& buttons) {
    TAreaRow& r = rows_[static_cast<size_t>(row)];
    r.panel = new QWidget(content_);
    r.panel->setGeometry(0, kLoadPanelHeight + kRowHeight * row, kContentWidth, kRowHeight);
    r.title = RowLabel(r.panel, QRect(20, 14, 145, 40), colors::kText, true);
    r.title->setText(TQ(title));
    r.lines[0] = RowLabel(r.panel, QRect(170, 14, 646, 18), colors::kText, false);
    r.lines[1] = RowLabel(r.panel, QRect(170, 36, 646, 18), colors::kMutedText, false);
    auto* rule = new QWidget(r.panel);
    rule->setGeometry(20, 67, 1060, 1);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, kLineColor);
    rule->setPalette(palette);
    for (const TButtonSpec& spec : buttons)
        r.buttons.push_back(new TKvnButton(r.panel, TQ(spec.caption), TKvnButton::Normal, spec.glyph));
    LayoutButtonRow(r.buttons, 830, 17, 8);
    return r;
}

void TServerView::SetAreaLine(int row, int line, const QString& text, const QColor& color) {
    QLabel* label = rows_[static_cast<size_t>(row)].lines[static_cast<size_t>(line - 1)];
    // Rows that AddAreaRow has not built hold null labels; a call for one of them is ignored.
    if (label == nullptr) return;
    // Text and tooltip are set together, so comparing the text covers both.
    if (label->text() != text) {
        label->setText(text);
        label->setToolTip(text);
    }
    if (color.isValid() && label->palette().color(QPalette::WindowText) != color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
}

void TServerView::RefreshServerTab() {
    QTabWidget* pages = form_.pcMain;
    // A page that is not in pcMain also ends here, because tabText(-1) is empty.
    if (pages->tabText(pages->indexOf(form_.tsServer)).isEmpty()) return;
    RefreshPolicyRow();
}

void TServerView::RefreshPolicyRow() {
    const TPolicy policy = form_.Client->GetPolicy();
    std::string line1 = T("Passwort: ") + PolicyRuleText(policy);
    // A maxAge of 0 or less adds no expiry; 90 adds ", Ablauf nach 90 Tagen".
    if (policy.maxAge > 0) line1 += FillText(T(", Ablauf nach %d Tagen"), {std::to_string(policy.maxAge)});
    std::string line2 = ModeText(policy);
    // The parts are appended in a fixed order, each bringing its own separator. With tfa "all",
    // lockTries 5 and lockMinutes 15 the untranslated line is "Zweiter Faktor: Pflicht für alle  ·
    // Sperre nach 5 Fehlversuchen für 15 min"; with lockTries 0 the minutes are left out.
    if (policy.tfa != "all") line2 += T("  ·  empfohlen: Pflicht für alle");
    if (policy.lockTries < 1)
        line2 += T("  ·  keine Sperre bei Fehlversuchen");
    else
        line2 += FillText(T("  ·  Sperre nach %d Fehlversuchen für %d min"),
                          {std::to_string(policy.lockTries), std::to_string(policy.lockMinutes)});
    // No colour is passed, so both lines keep the colours given in AddAreaRow.
    SetAreaLine(arPolicy, 1, QStr(line1));
    SetAreaLine(arPolicy, 2, QStr(line2));
}

}  // namespace kvn
