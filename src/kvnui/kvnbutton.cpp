/*
 * Draws a push button and turns mouse, keyboard and assistive presses into the clicked signal. The
 * mouse handlers feed hover_ and pressed_ through SetMouseState, CurrentColors derives the look
 * from them together with kind and enabled state, and paintEvent draws it. A mouse click counts on
 * release, while keys and assistive tools go through click(). Painting and PreferredWidth must
 * measure the caption in the same way, or laid-out buttons would not fit their text.
 */
#include "kvnui/kvnbutton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "kvnui/iconfont.h"
#include "kvnui/kvnaccessible.h"
#include "kvnui/kvnkeys.h"
#include "kvnui/kvnstyle.h"

namespace kvn {

namespace {

constexpr int kGlyphRoom = 22;  // icon and gap before the caption
constexpr int kIconSize = 16;

// Takes 0xRRGGBB; fromRgb ignores the alpha byte, so the zero there still gives an opaque colour.
QColor Rgb(unsigned rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

}  // namespace

TKvnButton::TKvnButton(QWidget* parent, const QString& caption, int kind, char32_t glyph)
    : QWidget(parent), caption_(caption), kind_(kind), glyph_(glyph) {
    resize(120, 30);
    setFocusPolicy(Qt::StrongFocus);
    InstallAccessibleFactory();
    // Qt then skips clearing the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
}

void TKvnButton::SetCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    // Comes after the assignment, because a screen reader may read the name back while handling
    // the event.
    AnnounceNameChange(this);
    update();
}

void TKvnButton::SetKind(int kind) {
    if (kind == kind_) return;
    kind_ = kind;
    update();
}

void TKvnButton::SetGlyph(char32_t glyph) {
    if (glyph == glyph_) return;
    glyph_ = glyph;
    update();
}

// Zero when the glyph yields no text, so a button without icon keeps no gap for one.
int TKvnButton::GlyphRoom() const {
    return GlyphText(glyph_).isEmpty() ? 0 : kGlyphRoom;
}

TKvnButton::Colors TKvnButton::CurrentColors() const {
    if (!isEnabled()) {
        // Dark has its own disabled look; the other kinds share the light one.
        if (kind_ == Dark) return {Rgb(0x2B3038), Rgb(0x687480), Rgb(0x687480)};
        return {Rgb(0xF6F7F8), Rgb(0xD4D8DD), Rgb(0x9AA0A8)};
    }
    struct Row {
        unsigned fill, hover, pressed, border, caption;
    };
    // Rows in the order of Kind: Normal, Primary, Dark.
    static constexpr Row rows[] = {
        {0xFFFFFF, 0xEEF4FA, 0xDDE6EF, 0xB9BEC6, 0x1F2328},
        {0xF08A24, 0xF2973A, 0xD97410, 0xD97410, 0xFFFFFF},
        {0x2B3038, 0x3A414B, 0x464E59, 0x687480, 0xFFFFFF},
    };
    // The kind is a plain int, so it is clamped before it is used as an index: 7 gives the dark
    // row, -1 the white one.
    const Row& row = rows[std::clamp(kind_, 0, 2)];
    unsigned fill = pressed_ ? row.pressed : hover_ ? row.hover : row.fill;
    return {Rgb(fill), Rgb(row.border), Rgb(row.caption)};
}

void TKvnButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Colors c = CurrentColors();
    DrawRoundedFrame(painter, this, c.fill, c.border);

    QFont captionFont = font();
    captionFont.setBold(kind_ == Primary);
    const QFontMetrics metrics(captionFont);
    const int m = GlyphRoom();
    // Centres icon and caption as one block: width 120, caption 50 and icon room 22 start at (120
    // - 50 - 22) / 2 = 24. A caption that is too wide starts at 6 and is cut off at the right.
    const int o = std::max(6, (width() - metrics.horizontalAdvance(caption_) - m) / 2);
    painter.setPen(c.caption);
    if (m > 0) DrawIcon(painter, QRect(o, 1, kIconSize, height()), glyph_, kIconSize);
    painter.setFont(captionFont);
    const int y = (height() - metrics.height()) / 2;
    painter.drawText(QRect(o + m, y, width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop, caption_);
    if (hasFocus()) DrawFocusFrame(painter, rect(), c.caption);
}

int TKvnButton::PreferredWidth() const {
    QFont captionFont = font();
    captionFont.setBold(kind_ == Primary);
    // The 26 leaves 13 pixels on either side once paintEvent centres the block. The bold font of
    // Primary must be set here too, since it runs wider.
    return QFontMetrics(captionFont).horizontalAdvance(caption_) + 26 + GlyphRoom();
}

void TKvnButton::SetMouseState(bool hover, bool pressed) {
    if (hover == hover_ && pressed == pressed_) return;
    hover_ = hover;
    pressed_ = pressed;
    update();
}

void TKvnButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) SetMouseState(true, true);
}

void TKvnButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Read before SetMouseState clears pressed_. Dragging out of the button has already cleared it
    // in mouseMoveEvent, so coming back and letting go is no click.
    const bool click = pressed_ && rect().contains(event->position().toPoint());
    SetMouseState(rect().contains(event->position().toPoint()), false);
    repaint();  // the released look shows before the click handler runs
    // Emitted last, when the button's own state is settled, as the handler may do anything to it.
    if (click) emit clicked();
}

void TKvnButton::mouseMoveEvent(QMouseEvent* event) {
    // While the button is held the mouse is grabbed, so leaving shows up as a move outside.
    if (!rect().contains(event->position().toPoint())) SetMouseState(false, false);
}

void TKvnButton::enterEvent(QEnterEvent*) {
    SetMouseState(true, pressed_);
}

void TKvnButton::leaveEvent(QEvent*) {
    SetMouseState(false, false);
}

void TKvnButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // Also drops a press in progress, so letting go of the mouse later does not click.
        if (!isEnabled()) SetMouseState(false, false);
        update();
    }
    QWidget::changeEvent(event);
}

void TKvnButton::click() {
    if (isEnabled()) emit clicked();
}

void TKvnButton::keyPressEvent(QKeyEvent* event) {
    // Other keys go to the base class, which leaves them for the parent widget.
    if (!IsActivationKey(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    click();
}

void TKvnButton::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void TKvnButton::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

// A hidden button still takes its place, as just null entries are skipped. The returned x includes
// the gap after the last button: widths 80 and 60 from x 10 with gap 8 give 98, then 166.
int LayoutButtonRow(const std::vector<TKvnButton*>& buttons, int x, int y, int gap) {
    for (TKvnButton* button : buttons) {
        if (!button) continue;
        button->setGeometry(x, y, button->PreferredWidth(), 30);
        x += button->width() + gap;
    }
    return x;
}

}  // namespace kvn
