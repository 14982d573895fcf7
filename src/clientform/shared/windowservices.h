#pragma once

#include <QString>
#include <string>
#include <vector>

class QWidget;

namespace kvn {

// What an area of the client may ask of the window that frames it: nothing more than this.
class TWindowServices {
  public:
    // The four pages of the tab bar.
    enum class TPage { Connections, Customers, Account, Server };

    // A technician is logged in and the refresh tick runs.
    virtual bool LoggedIn() const = 0;
    // One refresh tick at once, after a request whose answer the views should show soon.
    virtual void RefreshNow() = 0;
    // Long operations disable the main window while at least one of them runs.
    virtual void BeginModal() = 0;
    virtual void EndModal() = 0;
    virtual void ShowProgressBanner(const QString& text, int percent) = 0;
    virtual void HideProgressBanner() = 0;
    // The save dialog of the files the client writes; filter as "text|pattern"; empty: cancelled.
    virtual QString AskSavePath(const QString& caption, const QString& filter, const QString& proposed) = 0;
    // Lines for the log panel (translated there).
    virtual void AddLogLines(const std::vector<std::string>& lines) = 0;
    // The parent of an area's dialogs (the main window).
    virtual QWidget* DialogParent() = 0;
    // Shows the page when its tab is shown; false when it is hidden (not an administrator).
    virtual bool ShowPage(TPage page) = 0;
    // A page's tab is shown while its caption is not empty.
    virtual bool PageShown(TPage page) const = 0;
    // The page's caption in the tab bar; an empty one hides the tab, and the connections page
    // takes the place of the page while it was the current one.
    virtual void SetPageCaption(TPage page, const QString& caption) = 0;
    // The footer line, for an operation that reports its progress there.
    virtual void SetFooterText(const QString& text) = 0;
    // A download runs on the GUI thread while it processes messages: what those messages would
    // start meanwhile waits, and closing the window cancels the download first.
    virtual void BeginTransfer() = 0;
    virtual void EndTransfer() = 0;
    virtual bool TransferCancelled() const = 0;
    // Ends the program at once: the message loop returns, the window goes without questions.
    virtual void EndProgram() = 0;

  protected:
    ~TWindowServices() = default;
};

}  // namespace kvn
