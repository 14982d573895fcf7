#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace kvn {

class TKvnButton;

// The header bar of the main window: logo, title and version, the customer search, the server's
// display name, the user with the role, and logout.
class TWindowHeader : public QWidget {
    Q_OBJECT
  public:
    explicit TWindowHeader(QWidget* parent);

    // The search text as typed, trimmed.
    QString SearchText() const;
    // The search field's placeholder, in the language of the moment.
    void TranslatePlaceholder();
    // Each text is set only when it changed, so that an unchanged state repaints nothing.
    void SetVersionLine(const QString& text);
    void SetUser(const QString& user, const QString& role);
    void SetDisplayName(const QString& name);

  signals:
    void SearchChanged();
    void LogoutClicked();
    // The user or role label was clicked.
    void UserClicked();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Places the right-anchored controls and the display name between search and user labels.
    void Layout();
    void ShowAllClick();

    QLineEdit* edtSearch_ = nullptr;
    TKvnButton* btnShowAll_ = nullptr;
    QLabel* lblVersion_ = nullptr;
    QLabel* lblDisplayName_ = nullptr;
    QLabel* lblUser_ = nullptr;
    QLabel* lblRole_ = nullptr;
    TKvnButton* btnLogout_ = nullptr;
};

}  // namespace kvn
