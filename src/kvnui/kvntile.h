#pragma once

#include <QWidget>

class QTimer;

namespace kvn {

// A count tile: a big value with a caption beside it and a coloured accent bar on the left.
// Selected tiles are tinted orange; a pulsing tile breathes towards orange every two seconds.
class TKvnTile : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPulseTicks = 40;
    static constexpr int kPulseIntervalMs = 50;

    explicit TKvnTile(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QString Value() const { return value_; }
    void SetValue(const QString& value);
    QColor AccentColor() const { return accent_; }
    void SetAccentColor(const QColor& color);
    bool Selected() const { return selected_; }
    void SetSelected(bool selected);
    bool Pulsing() const { return pulsing_; }
    void SetPulsing(bool pulsing);
    int Phase() const { return phase_; }

    // Advances the pulse by one step (what the pulse timer does every 50 ms).
    void PulseTick();

    // Fill and border for the current state and pulse phase.
    std::pair<QColor, QColor> CurrentColors() const;

    // What a click on the tile does, for the keyboard and assistive tools.
    void click() { emit clicked(); }

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    QString caption_;
    QString value_ = QStringLiteral("0");
    QColor accent_{0xB4, 0xBA, 0xC2};
    bool selected_ = false;
    bool hover_ = false;
    bool pulsing_ = false;
    QTimer* pulseTimer_ = nullptr;
    int phase_ = 0;
};

}  // namespace kvn
