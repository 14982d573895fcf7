#pragma once

#include <QPlainTextEdit>
#include <string>
#include <vector>

namespace kvn {

// The log panel under the pages: dark, fixed-width, keeping the newest lines.
class TLogPanel : public QPlainTextEdit {
    Q_OBJECT
  public:
    static constexpr int kMaxLines = 2000;

    explicit TLogPanel(QWidget* parent);

    // Appends the lines, each translated, and scrolls to the end.
    void AddLines(const std::vector<std::string>& lines);
};

}  // namespace kvn
