/*
 * Draws a row of tabs for a QTabWidget and turns clicks and keys into page changes. Captions,
 * visibility and the current page are read from the page control each time; the bar itself keeps
 * the glyphs, the hovered tab and a signature of the last known state. Mouse and keys both end in
 * SelectPage, which sets the page and lets SyncTabs decide on a repaint by comparing signatures.
 * Painting and hit testing share TabRect, so a tab reacts where it is drawn. Until Attach is
 * called the bar has no tabs.
 */
#include "kvnui/kvntabbar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>

#include "kvnui/iconfont.h"
#include "kvnui/kvnaccessible.h"
#include "kvnui/kvnstyle.h"

namespace kvn {

namespace {

constexpr int kGlyphRoom = 24;  // icon and gap before the caption
constexpr int kIconSize = 17;

QFont CaptionFont(const QFont& base, bool bold) {
    QFont font = base;
    font.setBold(bold);
    return font;
}

}  // namespace

TKvnTabBar::TKvnTabBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(40);
    // Without tracking, move events come only while a button is held, and hovering would not show.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    InstallAccessibleFactory();
}

// The control must not be null and has to outlive its use here, since the bar keeps a plain
// pointer to it.
void TKvnTabBar::Attach(QTabWidget* pages, std::vector<char32_t> glyphs) {
    pages_ = pages;
    glyphs_ = std::move(glyphs);
    pages_->tabBar()->hide();
    // The hidden tabs must not take the focus: Tab would go to them and stay there unseen.
    pages_->tabBar()->setFocusPolicy(Qt::NoFocus);
    pages_->setFocusPolicy(Qt::NoFocus);
    // Taken now, so that the next SyncTabs does not repaint for a state that this update already
    // covers.
    signature_ = Signature();
    update();
}

// An empty result means "no tab" and covers a bad index, a hidden page and an empty caption alike.
// The other methods rely on this one test.
QString TKvnTabBar::PageCaption(int index) const {
    if (!pages_ || index < 0 || index >= pages_->count()) return {};
    return pages_->isTabVisible(index) ? pages_->tabText(index) : QString();
}

int TKvnTabBar::PageCount() const {
    return pages_ ? pages_->count() : 0;
}

int TKvnTabBar::CurrentPage() const {
    return pages_ ? pages_->currentIndex() : -1;
}

void TKvnTabBar::SelectPage(int index) {
    if (PageCaption(index).isEmpty()) return;
    pages_->setCurrentIndex(index);
    SyncTabs();
    // With the captions A, empty and C, page 2 is tab 1, because the page without a caption is not
    // counted.
    int tab = 0;  // the page's place among the tabs that show
    for (int i = 0; i < index; ++i)
        if (!PageCaption(i).isEmpty()) ++tab;
    AnnounceFocusedChild(this, tab);
}

// A start outside the pages ends the loop at once, so Left on the first tab gives -1 and the
// selection does not wrap around.
int TKvnTabBar::TabFrom(int start, int step) const {
    for (int i = start; i >= 0 && i < PageCount(); i += step)
        if (!PageCaption(i).isEmpty()) return i;
    return -1;
}

// The glyph list may be shorter than the page list; pages past its end get 0. The index must not
// be negative.
char32_t TKvnTabBar::PageGlyph(int index) const {
    return index < static_cast<int>(glyphs_.size()) ? glyphs_[static_cast<size_t>(index)] : 0;
}

int TKvnTabBar::TabWidth(int index) const {
    const QString caption = PageCaption(index);
    if (caption.isEmpty()) return 0;
    // Measured in bold for every tab, so that the tabs do not shift when the selection moves. The
    // 44 pixels are 22 on each side of the content.
    int width = QFontMetrics(CaptionFont(font(), true)).horizontalAdvance(caption) + 44;
    if (!GlyphText(PageGlyph(index)).isEmpty()) width += kGlyphRoom;
    return width;
}

// Adds up the tabs before this one: with widths of 100 and 80, the first spans 12 to 111 and the
// second starts at 116. A page without a tab gets a rectangle of width 0, which callers test for.
QRect TKvnTabBar::TabRect(int index) const {
    if (!pages_ || index < 0 || index >= pages_->count()) return {};
    int left = 12;
    for (int i = 0; i < index; ++i)
        if (int w = TabWidth(i); w > 0) left += w + 4;
    // A QRect made from two points includes both of them, hence the -1.
    return QRect(QPoint(left, 6), QPoint(left + TabWidth(index) - 1, height() - 1));
}

// Only x counts, so the strip above a tab belongs to it, while the 4-pixel gaps between tabs give
// -1.
int TKvnTabBar::HitTest(int x) const {
    if (!pages_) return -1;
    for (int i = 0; i < pages_->count(); ++i) {
        const QRect r = TabRect(i);
        if (r.width() > 0 && x >= r.left() && x <= r.right()) return i;
    }
    return -1;
}

// Three pages with the middle one hidden and the last one current give "2|A||C". Needs an attached
// control.
QString TKvnTabBar::Signature() const {
    QString signature = QString::number(pages_->currentIndex());
    for (int i = 0; i < pages_->count(); ++i) signature += QLatin1Char('|') + PageCaption(i);
    return signature;
}

void TKvnTabBar::SyncTabs() {
    if (!pages_) return;
    const QString signature = Signature();
    if (signature == signature_) return;
    signature_ = signature;
    update();
}

void TKvnTabBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int index = HitTest(event->position().toPoint().x());
    if (index < 0) return;
    SelectPage(index);
    update();
}

// The arrow keys move between the tabs and show the page at once, as a tab bar of the desktop does.
void TKvnTabBar::keyPressEvent(QKeyEvent* event) {
    int target = -1;
    switch (event->key()) {
        case Qt::Key_Left:
            target = TabFrom(CurrentPage() - 1, -1);
            break;
        case Qt::Key_Right:
            target = TabFrom(CurrentPage() + 1, +1);
            break;
        case Qt::Key_Home:
            target = TabFrom(0, +1);
            break;
        case Qt::Key_End:
            target = TabFrom(PageCount() - 1, -1);
            break;
        default:
            // The base class ignores the key, which lets it travel on to the parent.
            QWidget::keyPressEvent(event);
            return;
    }
    // Accepted even without a target, so an arrow key at the last tab does not reach the parent.
    event->accept();
    if (target >= 0) SelectPage(target);
}

void TKvnTabBar::focusInEvent(QFocusEvent* event) {
    // The focus frame is part of the painting, so it appears and goes only with a repaint.
    update();
    QWidget::focusInEvent(event);
}

void TKvnTabBar::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void TKvnTabBar::mouseMoveEvent(QMouseEvent* event) {
    const int index = HitTest(event->position().toPoint().x());
    // Moves within the same tab end here; only crossing a border costs a repaint.
    if (index == hot_) return;
    hot_ = index;
    setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void TKvnTabBar::leaveEvent(QEvent*) {
    if (hot_ < 0) return;
    hot_ = -1;
    update();
}

void TKvnTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), colors::kBarBackground);
    painter.setPen(colors::kBorder);
    painter.drawLine(0, height() - 1, width(), height() - 1);
    if (!pages_) return;

    for (int i = 0; i < pages_->count(); ++i) {
        const QRect r = TabRect(i);
        if (r.width() <= 0) continue;
        const bool current = i == pages_->currentIndex();
        QColor captionColor = colors::kMutedText;
        QColor glyphColor = colors::kMutedText;
        if (current) {
            painter.setPen(colors::kBorder);
            painter.setBrush(Qt::white);
            // The outline reaches one pixel past the rectangle's size. The width is shortened for
            // that, the height is not, so the lower edge falls outside the bar.
            painter.drawRect(r.adjusted(0, 0, -1, 0));
            painter.setPen(Qt::white);
            // White over the grey base line opens the current tab towards its page.
            painter.drawLine(r.left() + 1, height() - 1, r.right() - 1, height() - 1);
            painter.fillRect(QRect(r.left(), r.top(), r.width(), 3), colors::kAccent);
            captionColor = colors::kText;
            glyphColor = colors::kAccentDark;
        } else if (i == hot_) {
            // Stops one pixel above the bottom so that the base line stays visible under a hovered
            // tab.
            const QRect hot(QPoint(r.left(), r.top() + 3), QPoint(r.right(), r.bottom() - 1));
            painter.fillRect(hot, QColor(0xE5, 0xE8, 0xEC));
        }

        int captionX = r.left() + 22;
        painter.setPen(glyphColor);
        // The caption moves right only when DrawIcon returns true; TabWidth adds the same room
        // when the glyph has a text.
        if (DrawIcon(painter, QRect(captionX, r.top() + 2, kIconSize, r.height()), PageGlyph(i), kIconSize))
            captionX += kGlyphRoom;
        const QFont captionFont = CaptionFont(font(), current);
        const int textHeight = QFontMetrics(captionFont).height();
        painter.setFont(captionFont);
        painter.setPen(captionColor);
        painter.drawText(
            QRect(captionX, (r.height() + 1 - textHeight) / 2 + r.top() + 1, r.width(), textHeight),
            Qt::AlignLeft | Qt::AlignTop, pages_->tabText(i));
        if (current && hasFocus()) DrawFocusFrame(painter, r.adjusted(0, 3, 0, 0), colors::kText);
    }
}

}  // namespace kvn
