#pragma once

#include <QWidget>
#include <vector>

class QTabWidget;

namespace kvn {

// The flat tab bar that stands in for a page control's own tabs. Its tabs are the control's
// pages; a page with an empty caption (or a hidden page) has no tab.
class TKvnTabBar : public QWidget {
    Q_OBJECT
  public:
    explicit TKvnTabBar(QWidget* parent = nullptr);

    // Shows the pages of the given control (not owned) with one glyph per page (0 = none) and
    // switches the control's own tabs off.
    void Attach(QTabWidget* pages, std::vector<char32_t> glyphs);
    // Repaints when the current page or a caption changed since the last repaint.
    void SyncTabs();

    QRect TabRect(int index) const;
    int HitTest(int x) const;
    int HotIndex() const { return hot_; }
    char32_t PageGlyph(int index) const;

    // The attached control's pages; a page has a tab when its caption is not empty.
    int PageCount() const;
    int CurrentPage() const;
    QString PageCaption(int index) const;
    // Shows the page, as a click on its tab does.
    void SelectPage(int index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    // The first page with a tab from start on in the direction step (+1 or -1), or -1.
    int TabFrom(int start, int step) const;
    int TabWidth(int index) const;
    QString Signature() const;

    QTabWidget* pages_ = nullptr;
    std::vector<char32_t> glyphs_;
    int hot_ = -1;
    QString signature_;
};

}  // namespace kvn
