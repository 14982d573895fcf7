#pragma once

#include <QDialog>
#include <QTimer>
#include <array>

#include "clientform/server/proxystatustexts.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace kvn {

class TTechClient;

// The hourly access graph of the proxy status: /kvn and /techniker requests per hour of the
// last 24, their errors drawn over them in red.
class THourlyGraph : public QWidget {
  public:
    explicit THourlyGraph(QWidget* parent) : QWidget(parent) {}
    void SetHours(const THourTable& hours);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    THourTable hours_{};
};

// "Proxy-Status": Caddy, certificate, self-test, connections and the last 24 hours of the
// server's built-in proxy, asked for every 5 s while the dialog is open.
class TProxyStatusDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kRows = 5;
    TProxyStatusDialog(QWidget* owner, TTechClient& client);

    QLabel* Value(int row) const { return values_[static_cast<size_t>(row)]; }
    QPushButton* TestButton() const { return btnTest_; }
    QListWidget* Messages() const { return lstMessages_; }
    const QTimer& Timer() const { return timer_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

  private:
    void Tick();
    void Show(const std::string& raw);
    void SetRow(int row, const TAreaLine& line);

    TTechClient& client_;
    QTimer timer_;
    int ticks_ = 0;
    int32_t shownSeq_ = -1;
    std::array<QLabel*, kRows> values_{};
    QPushButton* btnTest_ = nullptr;
    THourlyGraph* graph_ = nullptr;
    QLabel* lblMessages_ = nullptr;
    QListWidget* lstMessages_ = nullptr;
    QPushButton* btnClose_ = nullptr;
};

}  // namespace kvn
