// Painting and width measurement of TKvnGrid.
#include "kvnui/kvngrid.h"

#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "kvnlang/kvnlang.h"
#include "kvnui/iconfont.h"
#include "kvnui/kvnstyle.h"
#include "kvnui/qtext.h"

namespace kvn {

namespace {

const QColor kHeaderFill{0xEC, 0xEE, 0xF1};
const QColor kHeaderSeparator{0xDC, 0xDF, 0xE3};
const QColor kSelectedFill{0xFD, 0xE8, 0xD0};
const QColor kEvenStripe{0xF8, 0xF9, 0xFB};
const QColor kRowLine{0xEE, 0xF0, 0xF2};
const QColor kHotFill{0xDA, 0xDE, 0xE4};
const QColor kDangerText{0xC8, 0x2A, 0x2A};
const QColor kDisabledText{0xB4, 0xBA, 0xC2};
const QColor kBusyText{0xA8, 0x5A, 0x06};

constexpr int kMaxAutoWidth = 640;
constexpr int kMinAutoWidth = 40;
constexpr int kTextLeft = 10;
constexpr int kTextRight = 8;
// Reserved in column 0 of every data row in tree mode, also without an arrow, so the texts line
// up.
constexpr int kTreeIndent = 16;
// The dot is 10 pixels wide, which leaves a gap of 7 before the text.
constexpr int kDotIndent = 17;
constexpr int kSlotWidth = 28;
constexpr int kSlotHeight = 24;
constexpr int kActionIconSize = 18;

// States 0 and 2 have their own colours and the others share grey. DrawDataCell filters out -1,
// which means no dot.
QColor DotColor(int state) {
    switch (state) {
        case 0:
            return {0x2E, 0x9E, 0x5B};
        case 2:
            return colors::kAccent;
        default:
            return {0xB4, 0xBA, 0xC2};
    }
}

QFont Bolded(QFont font, bool bold = true) {
    font.setBold(bold);
    return font;
}

// Exclusive right edge, as the cell geometry below counts it.
int RightOf(const QRect& rect) {
    // QRect::right() is the last pixel inside: left 10 and width 28 give 37 there, but 38 here.
    return rect.left() + rect.width();
}

// Leaves its pen and brush set on the painter, so callers set their own before they draw on.
void FillPolygon(QPainter& painter, const QPolygon& polygon, const QColor& color) {
    painter.setPen(color);
    painter.setBrush(color);
    painter.drawPolygon(polygon);
}

}  // namespace

void TKvnGrid::paintEvent(QPaintEvent* event) {
    if (autoSizePending_) {
        autoSizePending_ = false;
        autoSized_ = true;
        AutoSizeColumns();
    }
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const int scroll = verticalScrollBar()->value();
    const int firstLeft = -horizontalScrollBar()->value();
    const int firstRow = std::max(1, (std::max(dirty.top(), kRowHeight) + scroll) / kRowHeight);
    const int lastRow = std::min(GridRowCount() - 1, (dirty.bottom() + scroll) / kRowHeight);

    for (const QRect& part : event->region()) painter.fillRect(part, Qt::white);
    // Rows scroll underneath the fixed header. Rows changed in place come as a region of their
    // own rects: only those rows are drawn, not all between them.
    painter.setClipRect(QRect(0, kRowHeight, viewport()->width(), viewport()->height()));
    for (const QRect& part : event->region()) {
        const int first = std::max(1, (std::max(part.top(), kRowHeight) + scroll) / kRowHeight);
        const int last = std::min(GridRowCount() - 1, (part.bottom() + scroll) / kRowHeight);
        for (int r = first; r <= last; ++r) {
            int left = firstLeft;
            for (int c = 0; c < ColumnCount(); ++c) {
                const int width = widths_[static_cast<size_t>(c)];
                if (left + width > part.left() && left <= part.right())
                    DrawDataCell(painter, r, c, QRect(left, r * kRowHeight - scroll, width, kRowHeight));
                left += width;
            }
        }
    }
    if (data_.RowCount() == 0 && firstRow == 1 && lastRow >= 1 && !emptyText_.empty()) {
        // The note on an empty list runs across the whole row, over all its cells.
        const int x = firstLeft + kTextLeft;
        painter.setFont(font());
        painter.setPen(colors::kMutedText);
        DrawText(painter, QRect(x, kRowHeight - scroll, viewport()->width() - x, kRowHeight), TQ(emptyText_),
                 false);
    }
    if (hasFocus() && SelectedIndex() >= 0)
        DrawFocusFrame(painter,
                       QRect(firstLeft, currentRow_ * kRowHeight - scroll,
                             std::max(ContentWidth(), viewport()->width() - firstLeft), kRowHeight),
                       colors::kText);
    painter.setClipping(false);

    if (dirty.top() >= kRowHeight) return;
    int left = firstLeft;
    for (int c = 0; c < ColumnCount(); ++c) {
        const int width = widths_[static_cast<size_t>(c)];
        if (left + width > dirty.left() && left <= dirty.right())
            DrawHeaderCell(painter, c, QRect(left, 0, width, kRowHeight));
        left += width;
    }
}

// Elides with the font currently set on the painter, so callers set font and pen first. A column
// too narrow for its margins gives a width of zero or less and draws nothing.
void TKvnGrid::DrawText(QPainter& painter, const QRect& rect, const QString& text, bool alignRight) const {
    if (text.isEmpty() || rect.width() <= 0) return;
    const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(
        rect, Qt::AlignVCenter | Qt::TextSingleLine | (alignRight ? Qt::AlignRight : Qt::AlignLeft), shown);
}

void TKvnGrid::DrawHeaderCell(QPainter& painter, int column, const QRect& rect) const {
    painter.fillRect(rect, kHeaderFill);
    painter.setPen(colors::kBorder);
    painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter.setPen(kHeaderSeparator);
    // In a 27-pixel row the line runs from 5 to 21, leaving 5 pixels free at either end.
    painter.drawLine(rect.right(), rect.top() + 5, rect.right(), rect.top() + rect.height() - 6);

    QString text = Title(column);
    // The arrow is part of the text, so it is aligned and elided with the title. Column -1, the
    // unsorted state, matches no column.
    if (column == sort_.column)
        text += sort_.descending ? QStringLiteral("  \u25BC") : QStringLiteral("  \u25B2");
    painter.setFont(Bolded(font()));
    painter.setPen(colors::kText);
    DrawText(painter,
             QRect(rect.left() + kTextLeft, rect.top(), rect.width() - kTextLeft - kTextRight, rect.height()),
             text, RightAligned(column));
}

void TKvnGrid::DrawDataCell(QPainter& painter, int gridRow, int column, const QRect& rect) const {
    const int row = gridRow - 1;
    const int rowCount = data_.RowCount();
    const QColor stripe = data_.StripeNumber(row) % 2 ? QColor(Qt::white) : kEvenStripe;
    // currentRow_ starts at 1 even without data; the rowCount test keeps the blank row of an empty
    // list from looking selected.
    painter.fillRect(rect, rowCount > 0 && gridRow == currentRow_ ? kSelectedFill : stripe);
    if (data_.LineBelow(row)) {
        painter.setPen(data_.TreeMode() ? colors::kBorder : kRowLine);
        painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    }

    // The blank row of an empty list passes neither this test nor the next, so it gets just its
    // background and line.
    if (row < rowCount && data_.IsActionColumn(column)) {
        DrawActions(painter, row, rect);
        return;
    }
    if (row < rowCount) {
        int x = rect.left() + kTextLeft;
        const int middle = rect.top() + rect.height() / 2;
        // x moves right with each decoration: in a tree row with a dot, the text of column 0
        // starts at 10 + 16 + 17 = 43 pixels from the cell's left edge.
        if (column == 0 && data_.TreeMode()) {
            const int kind = data_.RowKind(row);
            if (kind == rkExpanded)
                FillPolygon(painter, QPolygon({{x, middle - 2}, {x + 9, middle - 2}, {x + 4, middle + 3}}),
                            colors::kMutedText);
            else if (kind == rkCollapsed)
                FillPolygon(painter, QPolygon({{x + 2, middle - 5}, {x + 7, middle}, {x + 2, middle + 5}}),
                            colors::kMutedText);
            x += kTreeIndent;
        }
        if (const int dot = data_.Dot(row); column == 0 && dot != -1) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(Qt::NoPen);
            painter.setBrush(DotColor(dot));
            painter.drawEllipse(QRect(x, middle - 5, 10, 10));
            // The painter is shared by all cells, so smoothing is switched off again before the
            // next lines are drawn.
            painter.setRenderHint(QPainter::Antialiasing, false);
            x += kDotIndent;
        }
        painter.setFont(Bolded(font(), data_.Bold(row, column)));
        painter.setPen(data_.CellColor(row, column));
        DrawText(painter, QRect(x, rect.top(), RightOf(rect) - kTextRight - x, rect.height()),
                 QStr(T(data_.Cell(row, column))), RightAligned(column));
    }
}

void TKvnGrid::DrawActions(QPainter& painter, int row, const QRect& rect) const {
    const TKvnActions& actions = data_.Actions();
    const int middle = rect.top() + rect.height() / 2;

    for (int a = 0; a < data_.ActionCount(); ++a) {
        // Slots start at 6, 38, 70 and so on. One that does not fit completely ends the loop, so
        // three actions need a column of at least 70 + 28 = 98 pixels.
        const int x = rect.left() + 6 + 32 * a;
        if (x + kSlotWidth > RightOf(rect)) break;
        const bool enabled = data_.ActionEnabled(row, a);
        // A disabled action gets no hover box, even when hot_ points at it.
        if (enabled && hot_ == std::pair(row, a)) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(kHotFill);
            painter.setBrush(kHotFill);
            // The half-pixel offsets let the one-pixel outline fill whole pixels, so the box
            // covers the 28 by 24 slot exactly.
            painter.drawRoundedRect(QRectF(x + 0.5, middle - 11.5, kSlotWidth - 1, 23), 3, 3);
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
        const size_t index = static_cast<size_t>(a);
        // The slot's box centred on (0, 0); the busy spinner turns it around its middle.
        const QRect box(-kSlotWidth / 2, -kSlotHeight / 2, kSlotWidth, kSlotHeight);
        // The restore below undoes shift, rotation, smoothing and pen, so a spinning icon does not
        // affect the next slot.
        painter.save();
        painter.translate(x + kSlotWidth / 2, middle);
        // Busy wins over disabled and danger: such an action spins in the busy colour whatever its
        // enabled bit says.
        if (data_.ActionBusy(row, a)) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.rotate(spinnerAngle_);
            painter.setPen(kBusyText);
        } else {
            painter.setPen(!enabled ? kDisabledText : a == actions.danger ? kDangerText : colors::kText);
        }
        // When no icon could be drawn, the action's text takes its place in the same box and still
        // turns while busy.
        if (!DrawIcon(painter, box, actions.glyphs[index], kActionIconSize)) {
            painter.setFont(font());
            painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, QStr(actions.texts[index]));
        }
        painter.restore();
    }
}

// Measures with the fonts and the translated texts that the drawing methods use, so the widths
// match what is painted.
void TKvnGrid::AutoSizeColumns() {
    const bool dots = data_.AnyDot();
    const QFont boldFont = Bolded(font());
    const QFontMetrics regular(font());
    const QFontMetrics bold(boldFont);
    // Lists repeat their states, types and versions many times; each distinct text is laid out once.
    QHash<QString, int> measured[2];
    // Bold and regular widths of one text differ, so each weight has its own cache.
    auto widthOf = [&](const QString& text, bool isBold) {
        QHash<QString, int>& cache = measured[isBold ? 1 : 0];
        if (auto known = cache.constFind(text); known != cache.cend()) return *known;
        return *cache.insert(text, (isBold ? bold : regular).horizontalAdvance(text));
    };
    for (int c = 0; c < ColumnCount(); ++c) {
        // The action column holds icons, not text, and keeps the width it has.
        if (data_.IsActionColumn(c)) continue;
        // Room for the sort arrow is always included, so sorting by the column later does not cut
        // its title.
        int width = bold.horizontalAdvance(Title(c) + QStringLiteral("  \u25B2"));
        // Added to the cells but not to the title, because the header draws neither arrow space
        // nor dot.
        const int extra = c == 0 ? (dots ? kDotIndent : 0) + (data_.TreeMode() ? kTreeIndent : 0) : 0;
        for (int row = 0; row < data_.RowCount(); ++row) {
            const std::string& cell = data_.Cell(row, c);
            if (cell.empty()) continue;
            const QString text = QStr(T(cell));
            if (text.isEmpty()) continue;
            width = std::max(width, widthOf(text, data_.Bold(row, c)) + extra);
        }
        // The 22 covers the text margins of 10 and 8 plus 4 spare pixels. A widest text of 100
        // gives 122, one of 700 is cut to 640 and one of 5 is raised to 40.
        widths_[static_cast<size_t>(c)] = std::max(std::min(width + 22, kMaxAutoWidth), kMinAutoWidth);
    }
    StretchLastColumn();
    UpdateScrollBars();
    viewport()->update();
}

}  // namespace kvn
