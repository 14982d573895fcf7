#pragma once

#include <QWidget>

class QLabel;

namespace kvn {

// The footer line of the main window: the program's name, an active filter, a download's progress.
class TFooterBar : public QWidget {
    Q_OBJECT
  public:
    explicit TFooterBar(QWidget* parent);

    // Sets the text only when it changed, so that an unchanged state repaints nothing.
    void SetText(const QString& text);

  private:
    QLabel* label_ = nullptr;
};

}  // namespace kvn
