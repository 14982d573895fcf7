#pragma once

#include <QWidget>
#include <array>

class QLabel;

namespace kvn {

// The panel below the customers list: the selected customer's name and nine captioned values
// of its technical state. Texts and hints are written only when they change.
class TCustomerDetail : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kValues = 9;
    using TValues = std::array<QString, kValues>;

    explicit TCustomerDetail(QWidget* parent);

    // Empty values show as "–"; each value's hint is its text.
    void Show(const QString& title, const TValues& values);

    QLabel* lblTitle = nullptr;
    std::array<QLabel*, kValues> captions{};
    std::array<QLabel*, kValues> values{};

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The two values whose width follows the panel's.
    void StretchValues();
};

}  // namespace kvn
