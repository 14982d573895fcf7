/*
 * Paints one history graph from up to two series of values. SetSeries replaces the stored values,
 * renews the description for screen readers and asks for a repaint; paintEvent then works out
 * everything again from the stored series and the current widget size. Grid, labels and curves
 * share one plot area, and one maximum serves the scale labels and the curves, so a curve can be
 * read against the grid.
 */
#include "clientform/server/historygraph.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QPolygon>

#include "kvnui/kvnstyle.h"
#include "kvnui/qtext.h"

namespace kvn {

namespace {

constexpr int kLeft = 70, kTop = 22;
const QColor kGridColor{0xEE, 0xF0, 0xF2};
const QColor kCpuColor{0xF0, 0x8A, 0x24};
const QColor kRxColor{0x3B, 0x82, 0xC4};
const QColor kTxColor{0x2E, 0x9E, 0x5B};

// Here y is the top of the text, not its baseline, and x is the left edge, or the right edge with
// AlignRight.
void DrawText(QPainter& painter, int x, int y, const QString& text, Qt::Alignment align = Qt::AlignLeft) {
    const int width = painter.fontMetrics().horizontalAdvance(text);
    const int left = align & Qt::AlignRight ? x - width : x;
    painter.drawText(QRect(left, y, width + 1, painter.fontMetrics().height()), Qt::AlignLeft | Qt::AlignTop,
                     text);
}

void SetFont(QPainter& painter, int pointSize, bool bold) {
    QFont font = painter.font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    painter.setFont(font);
}

void DrawSeries(QPainter& painter, const std::vector<double>& values, double maximum, int w, int h,
                const QColor& color) {
    QPolygon line;
    for (const TGraphPoint& p : GraphPoints(values, maximum, kLeft, kTop, w, h)) line << QPoint(p.x, p.y);
    if (line.isEmpty()) return;
    painter.setPen(QPen(color, 2));
    // A polyline needs two points to show anything, so the first sample of a new history is drawn
    // as a dot.
    if (line.size() == 1)
        painter.drawPoint(line.front());
    else
        painter.drawPolyline(line);
}

// Screen readers see the graph as an image with its title and a description of the newest values.
QAccessibleInterface* GraphAccessible(const QString&, QObject* object) {
    auto* graph = dynamic_cast<THistoryGraph*>(object);
    // Qt offers this factory other objects as well; nullptr leaves those to the remaining
    // factories.
    return graph ? new QAccessibleWidget(graph, QAccessible::Graphic) : nullptr;
}

}  // namespace

THistoryGraph::THistoryGraph(TGraphKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    // The static runs the lambda once per process, so a second graph does not install the factory
    // again.
    static const bool accessible = [] {
        QAccessible::installFactory(GraphAccessible);
        return true;
    }();
    (void)accessible;
    setAccessibleName(QStr(GraphTitle(kind_)));
    setAccessibleDescription(QStr(GraphDescription(kind_, first_, second_)));
}

void THistoryGraph::SetSeries(std::vector<double> first, std::vector<double> second) {
    first_ = std::move(first);
    second_ = std::move(second);
    setAccessibleDescription(QStr(GraphDescription(kind_, first_, second_)));
    update();
}

void THistoryGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // 80 is kLeft plus 10 pixels at the right; 44 is kTop plus 22 for the time labels.
    const int w = width() - 80, h = height() - 44;
    const bool traffic = kind_ == TGraphKind::Traffic;

    // Both traffic series go into one maximum; scaled separately, equal heights would stand for
    // different rates.
    std::vector<double> all = first_;
    if (traffic) all.insert(all.end(), second_.begin(), second_.end());
    const double maximum = GraphMaximum(all, kind_);

    SetFont(painter, 7, false);
    const int textHeight = painter.fontMetrics().height();
    for (int k = 0; k <= 4; ++k) {
        const int y = kTop + h - k * h / 4;
        painter.setPen(kGridColor);
        painter.drawLine(kLeft, y, kLeft + w, y);
        painter.setPen(colors::kMutedText);
        DrawText(painter, kLeft - 6, y - textHeight / 2, QStr(GraphScaleLabel(kind_, k * maximum / 4)),
                 Qt::AlignRight);
    }
    const int below = kTop + h + 4;
    DrawText(painter, kLeft, below, TQ("-60 min"));
    DrawText(painter, kLeft + w / 2 - 14, below, TQ("-30 min"));
    DrawText(painter, kLeft + w, below, TQ("jetzt"), Qt::AlignRight);

    SetFont(painter, 8, true);
    painter.setPen(colors::kText);
    DrawText(painter, kLeft, 2, QStr(GraphTitle(kind_)));
    if (traffic) {
        SetFont(painter, 8, false);
        painter.setPen(kRxColor);
        DrawText(painter, kLeft + 110, 2, TQ("■ vom Kunden"));
        painter.setPen(kTxColor);
        DrawText(painter, kLeft + 210, 2, TQ("■ zum Kunden"));
    }

    if (first_.empty()) {
        SetFont(painter, 7, false);
        painter.setPen(colors::kMutedText);
        DrawText(painter, kLeft + 10, kTop + h / 2 - 6,
                 TQ("Der Verlauf füllt sich alle 30 Sekunden um einen Punkt."));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    DrawSeries(painter, first_, maximum, w, h, traffic ? kRxColor : kCpuColor);
    if (traffic) DrawSeries(painter, second_, maximum, w, h, kTxColor);
}

}  // namespace kvn
