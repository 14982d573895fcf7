#pragma once

#include <QWidget>
#include <vector>

namespace kvn {

// The flat, owner-drawn push button of the client: white, orange (primary) or dark, with an
// optional icon glyph before the caption.
class TKvnButton : public QWidget {
    Q_OBJECT
  public:
    enum Kind { Normal = 0, Primary = 1, Dark = 2 };

    explicit TKvnButton(QWidget* parent = nullptr, const QString& caption = {}, int kind = Normal,
                        char32_t glyph = 0);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    int GetKind() const { return kind_; }
    void SetKind(int kind);
    char32_t Glyph() const { return glyph_; }
    void SetGlyph(char32_t glyph);

    // Width that fits caption and glyph with the usual margins.
    int PreferredWidth() const;

    bool IsHover() const { return hover_; }
    bool IsPressed() const { return pressed_; }

    struct Colors {
        QColor fill, border, caption;
    };
    // The colours for the current kind and state.
    Colors CurrentColors() const;

    // What the button does when clicked, for the keyboard and assistive tools: emits clicked when
    // enabled.
    void click();

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    int GlyphRoom() const;
    void SetMouseState(bool hover, bool pressed);

    QString caption_;
    int kind_ = Normal;
    char32_t glyph_ = 0;
    bool hover_ = false;
    bool pressed_ = false;
};

// Places the buttons left to right at (x, y) with their preferred widths and height 30, gap
// pixels apart; null entries are skipped. Returns the x after the last button.
int LayoutButtonRow(const std::vector<TKvnButton*>& buttons, int x, int y, int gap);

}  // namespace kvn
