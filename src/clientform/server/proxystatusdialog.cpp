/*
 * Shows the proxy's status and keeps it current by polling. The constructor sends a first request
 * and starts a one-second timer; Tick looks whether the client holds a status not yet shown and
 * passes it to Show, which spreads its parts over the text rows, the hourly graph and the message
 * list. The test button only sends a request too, and its result arrives by the same path. Closing
 * the dialog runs done, which stops the timer.
 */
#include "clientform/server/proxystatusdialog.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <cmath>

#include "clientform/customers/customertexts.h"
#include "clientform/server/serverview.h"
#include "kvnlang/kvnlang.h"
#include "kvnui/kvnstyle.h"
#include "kvnui/plaintext.h"
#include "kvnui/qtext.h"
#include "techclient/techclient.h"

namespace kvn {

namespace {

constexpr int kTickMs = 1000;
// A new status is requested every 5 ticks, so every 5 seconds, while the client is checked for an
// answer each second.
constexpr int kAskEveryTicks = 5;
const QColor kSelected{0xFD, 0xE8, 0xD0};
const QColor kOddRow{0xF8, 0xF9, 0xFB};
const QColor kKvnColor{0xF0, 0x8A, 0x24};
const QColor kTechColor{0x3B, 0x82, 0xC4};
const QColor kErrorColor{0xFF, 0x00, 0x00};
const QColor kBaseline{0xC9, 0xCD, 0xD3};

// Message rows: 20 pixels, striped, coloured by the level before the tab; only the text after
// it is drawn.
class TMessageDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The width comes from the base class, measured over the whole line with its level; the height
    // is fixed, which suits setUniformItemSizes below.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 20};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect r = option.rect;
        const QColor back = option.state & QStyle::State_Selected ? kSelected
                            : index.row() % 2 == 1                ? kOddRow
                                                                  : QColor(Qt::white);
        painter->fillRect(r, back);
        const QString line = index.data().toString();
        const int tab = line.indexOf('\t');
        painter->setPen(LineColorOf(MessageLevelColor(StdStr(line))));
        painter->drawText(QRect(r.left() + 6, r.top() + 2, r.width() - 8, r.height() - 2),
                          Qt::AlignLeft | Qt::AlignTop, tab < 0 ? line : line.mid(tab + 1));
    }
};

QLabel* Bold(QWidget* parent, const QString& text) {
    auto* label = PlainLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colors::kText);
    label->setPalette(palette);
    return label;
}

}  // namespace

void THourlyGraph::SetHours(const THourTable& hours) {
    hours_ = hours;
    update();
}

void THourlyGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int W = width(), H = height();
    painter.fillRect(rect(), Qt::white);
    QFont font = painter.font();
    font.setPointSize(8);
    painter.setFont(font);
    const int e = H - 18;
    painter.setPen(kBaseline);
    painter.drawLine(0, e, W, e);
    // d is the count that fills the full height and the divisor in bar, so HourlyScale must give a
    // value above zero.
    const int64_t d = HourlyScale(hours_);
    auto text = [&](int x, int y, const QString& s, const QColor& color) {
        painter.setPen(color);
        painter.drawText(QRect(x, y, W, 16), Qt::AlignLeft | Qt::AlignTop, s);
    };
    text(0, 0, QStr(FillText(T("Zugriffe je Stunde (höchstens %d)"), {std::to_string(d)})),
         colors::kMutedText);
    const std::pair<QColor, const char*> legend[] = {
        {kKvnColor, "/kvn"}, {kTechColor, "/techniker"}, {kErrorColor, "Fehler"}};
    const int legendX[] = {W - 300, W - 230, W - 130};
    for (int i = 0; i < 3; ++i) {
        painter.fillRect(legendX[i], 4, 10, 10, legend[i].first);
        text(legendX[i] + 14, 1, TQ(legend[i].second), colors::kMutedText);
    }
    // Whole pixels per hour: a width of 828 gives 820 / 24 = 34, and the 4 pixels left over stay
    // free at the right.
    const int s = (W - 8) / 24;
    // to is exclusive; QRect's two corners are inclusive, hence the -1. At H = 140, e is 122 and a
    // full bar 100 pixels, so 5 accesses at d = 20 give 25 pixels. A bar that rounds to 0 is left
    // out.
    auto bar = [&](int from, int to, int64_t count, const QColor& color) {
        const int height = static_cast<int>(std::lround(static_cast<double>(e - 22) * count / d));
        if (height > 0) painter.fillRect(QRect(QPoint(from, e - height), QPoint(to - 1, e - 1)), color);
    };
    for (int a = 0; a < 24; ++a) {
        const auto& hour = hours_[static_cast<size_t>(a)];
        const int x = 4 + s * a;
        bar(x + 2, x + s / 2, hour[0], kKvnColor);
        // Errors start at the same baseline and are painted over the access bar, so they must come
        // second or the bar would hide them.
        bar(x + 2, x + s / 2, hour[1], kErrorColor);
        bar(x + s / 2, x + s - 2, hour[2], kTechColor);
        bar(x + s / 2, x + s - 2, hour[3], kErrorColor);
        // Index 23 is the current hour. Other labels come every third hour: index 2 is -21 h,
        // index 20 is -3 h.
        if (a == 23)
            text(x, H - 16, TQ("jetzt"), colors::kMutedText);
        else if (a % 3 == 2)
            text(x, H - 16, QStringLiteral("-%1 h").arg(23 - a), colors::kMutedText);
    }
}

TProxyStatusDialog::TProxyStatusDialog(QWidget* owner, TTechClient& client)
    : QDialog(owner), client_(client) {
    setWindowTitle(TQ("Proxy-Status"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setSizeGripEnabled(true);
    setMinimumSize(700, 560);

    // The order matters: Show fills row r from rows[r] of the status, and row 2 is the one the
    // test button writes to and sits beside.
    const char* keys[kRows] = {"Caddy", "Zertifikat", "Selbsttest", "Verbindungen jetzt",
                               "Letzte 24 Stunden"};
    for (int r = 0; r < kRows; ++r) {
        Bold(this, TQ(keys[r]))->setGeometry(16, 16 + 42 * r, 150, 18);
        auto* value = PlainLabel(QStringLiteral("…"), this);
        value->setWordWrap(true);
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        values_[static_cast<size_t>(r)] = value;
    }
    btnTest_ = new QPushButton(TQ("Jetzt testen"), this);
    graph_ = new THourlyGraph(this);
    lblMessages_ = Bold(this, TQ("Letzte Meldungen (neueste oben)"));
    lstMessages_ = new QListWidget(this);
    lstMessages_->setItemDelegate(new TMessageDelegate(lstMessages_));
    lstMessages_->setUniformItemSizes(true);
    btnClose_ = new QPushButton(TQ("Schließen"), this);
    btnClose_->setDefault(true);
    connect(btnClose_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnTest_, &QPushButton::clicked, this, [this] {
        client_.RequestProxyStatus(true);
        SetRow(2, {T("Test läuft … (bis zu 10 Sekunden)"), TLineColor::Grey});
    });

    resize(860, 660);
    if (owner) move(owner->window()->geometry().center() - rect().center());

    client_.RequestProxyStatus(false);
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &TProxyStatusDialog::Tick);
    timer_.start();
}

void TProxyStatusDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int W = width(), H = height();
    // Row 2 is 134 pixels narrower and ends at W - 150, 14 pixels before the test button.
    for (int r = 0; r < kRows; ++r)
        values_[static_cast<size_t>(r)]->setGeometry(170, 16 + 42 * r, r == 2 ? W - 320 : W - 186, 36);
    btnTest_->setGeometry(W - 136, 96, 120, 26);
    graph_->setGeometry(16, 226, W - 32, 140);
    lblMessages_->setGeometry(16, 376, W - 32, 18);
    lstMessages_->setGeometry(16, 400, W - 32, H - 456);
    btnClose_->setGeometry(W - 116, H - 40, 100, 28);
}

// accept and reject, and with them closing the window, end in done, so the timer is stopped on
// each of these ways.
void TProxyStatusDialog::done(int result) {
    timer_.stop();
    QDialog::done(result);
}

void TProxyStatusDialog::Tick() {
    std::string raw;
    int32_t seq = 0;
    client_.GetProxyStatus(raw, seq);
    // An empty text does not count as shown, so shownSeq_ stays and the next tick looks again.
    if (seq != shownSeq_ && !raw.empty()) {
        shownSeq_ = seq;
        Show(raw);
    }
    if (++ticks_ % kAskEveryTicks == 0) client_.RequestProxyStatus(false);
}

void TProxyStatusDialog::Show(const std::string& raw) {
    const std::optional<TProxyStatusView> view = ReadProxyStatus(raw, LocalNow());
    // An unreadable status leaves the display as it was; likewise a part that is absent from the
    // status keeps its last contents.
    if (!view) return;
    for (int r = 0; r < kRows; ++r)
        if (const auto& line = view->rows[static_cast<size_t>(r)]) SetRow(r, *line);
    if (view->testEnabled) btnTest_->setEnabled(*view->testEnabled);
    // The table is zeroed before each status: hours the server leaves out count nothing.
    if (view->hours) graph_->SetHours(*view->hours);
    // A list that is present but empty clears the messages. The items belong to the list widget,
    // which deletes them in clear.
    if (view->recent) {
        lstMessages_->clear();
        for (const std::string& line : *view->recent) {
            auto* item = new QListWidgetItem(QStr(line), lstMessages_);
            item->setToolTip(PlainToolTip(QStr(line)));
        }
    }
}

// The label is 36 pixels high, so the tooltip repeats the text in full for longer messages.
void TProxyStatusDialog::SetRow(int row, const TAreaLine& line) {
    QLabel* label = values_[static_cast<size_t>(row)];
    QString text = QStr(line.text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    label->setText(text);
    label->setToolTip(PlainToolTip(text));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, LineColorOf(line.color));
    label->setPalette(palette);
}

}  // namespace kvn
