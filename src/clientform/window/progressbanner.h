#pragma once

#include <QWidget>

class QLabel;

namespace kvn {

// The orange download banner below the header: a text and a progress track on the right.
class TProgressBanner : public QWidget {
    Q_OBJECT
  public:
    explicit TProgressBanner(QWidget* parent);

    void SetProgress(const QString& text, int percent);
    QString Text() const;
    int Percent() const { return percent_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* label_;
    int percent_ = 0;
};

}  // namespace kvn
