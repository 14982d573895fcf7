#pragma once

#include <QColor>
#include <QScrollArea>
#include <array>
#include <string>
#include <vector>

class QLabel;

namespace kvn {

class TfrmClient;
class TKvnButton;

// The administrators' "Server" tab: below the load panel one row per administrative area with a
// two-line status and the buttons that open the area's dialogs.
class TServerView : public QScrollArea {
    Q_OBJECT
  public:
    enum TArea { arPolicy = 0, arAreaCount = 8 };

    // Builds the tab on the page; its caption stays empty (hidden) until an administrator logs in.
    TServerView(TfrmClient& form, QWidget* page);

    // Every refresh tick; nothing while the tab's caption is empty.
    void RefreshServerTab();
    // Sets a status line's text and tooltip when they differ from what is shown, and its colour
    // when one is given (an invalid colour keeps the present one).
    void SetAreaLine(int row, int line, const QString& text, const QColor& color = QColor());

    struct TAreaRow {
        QWidget* panel = nullptr;
        QLabel* title = nullptr;
        std::array<QLabel*, 2> lines{};
        std::vector<TKvnButton*> buttons;
    };
    const TAreaRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }

  private:
    struct TButtonSpec {
        const char* caption;
        char32_t glyph;
    };
    // The row's panel, title, lines and buttons; the buttons in the order given.
    TAreaRow& AddAreaRow(int row, const char* title, const std::vector<TButtonSpec>& buttons);
    void RefreshPolicyRow();

    TfrmClient& form_;
    QWidget* content_ = nullptr;
    std::array<TAreaRow, arAreaCount> rows_{};
};

}  // namespace kvn
