#pragma once

#include <QColor>
#include <QScrollArea>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "clientform/server/servertexts.h"

class QLabel;

namespace kvn {

class THistoryGraph;
class TKvnButton;
class TTechClient;
class TWindowServices;
struct TLocalSettings;

// The colour of a status line; an invalid colour for Default.
QColor LineColorOf(TLineColor color);

// The administrators' "Server" tab: the load panel with two history graphs, and below it one row
// per administrative area with a two-line status and the buttons that open the area's dialogs.
class TServerView : public QScrollArea {
    Q_OBJECT
  public:
    enum TArea {
        arPolicy,
        arAddress,
        arBackup,
        arProxy,
        arDisplayName,
        arCustomerLog,
        arLanguage,
        arZeroKnowledge,
        arAreaCount
    };
    static constexpr int kLoadValues = 6;

    // What the rows' buttons do; the areas that own the dialogs provide them.
    struct TActions {
        std::function<void()> policy;
        std::function<void()> serverAddress;
        std::function<void()> backupExport;
        std::function<void()> backupImport;
        std::function<void()> proxy;
        std::function<void()> proxyStatus;
        std::function<void()> displayName;
        std::function<void()> customerLogRetention;
        std::function<void()> ownLanguage;
        std::function<void()> serverLanguage;
        std::function<void()> zkApprovals;
        std::function<void()> zkRecover;
    };

    // Builds the tab on the page; settings: the login address and the languages it shows.
    TServerView(TTechClient& client, const TLocalSettings& settings, TWindowServices& window,
                const TActions& actions, QWidget* page);

    // Every refresh tick with the number of connected customers; nothing while the tab is not in
    // sight (it catches up when it comes into sight).
    void RefreshServerTab(int connectedCount);
    // Sets a status line's text and tooltip when they differ from what is shown, and its colour
    // unless it is Default.
    void SetAreaLine(int row, int line, const QString& text, TLineColor color = TLineColor::Default);
    // The language row alone, after a language dialog changed the settings.
    void RefreshLanguageRow();

    struct TAreaRow {
        QWidget* panel = nullptr;
        QLabel* title = nullptr;
        std::array<QLabel*, 2> lines{};
        std::vector<TKvnButton*> buttons;
    };
    const TAreaRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
    QLabel* LoadValue(int index) const { return values_[static_cast<size_t>(index)]; }
    THistoryGraph* CpuGraph() const { return cpuGraph_; }
    THistoryGraph* TrafficGraph() const { return trafficGraph_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct TButtonSpec {
        const char* caption;
        char32_t glyph;
        std::function<void()> action;
    };
    void BuildLoadPanel();
    // The row's panel, title, lines and buttons; the buttons in the order given.
    void AddAreaRow(int row, const char* title, const std::vector<TButtonSpec>& buttons);
    void SetArea(int row, const TAreaLines& lines);
    void RefreshLoadPanel(int connectedCount);

    TTechClient& client_;
    const TLocalSettings& settings_;
    TWindowServices& window_;
    QWidget* content_ = nullptr;
    std::array<QLabel*, kLoadValues> values_{};
    THistoryGraph* cpuGraph_ = nullptr;
    THistoryGraph* trafficGraph_ = nullptr;
    std::string graphKey_;
    int connectedCount_ = 0;  // of the last tick
    std::array<TAreaRow, arAreaCount> rows_{};
};

}  // namespace kvn
