#pragma once

#include <QDialog>
#include <array>
#include <string>
#include <vector>

#include "clientform/customers/custlogtexts.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kvn {

class TKvnGrid;
class TTechClient;
class TWindowServices;

// The customer log viewer: one customer's connections, accesses and changes as the server filters
// them, newest first, with the export as a CSV file. It asks for the deleted customers first, then
// for the log; the answers are read from the protocol client's mailbox every 150 ms, and only the
// answer to the latest request is shown.
class TCustomerLogDialog : public QDialog {
    Q_OBJECT
  public:
    enum TPhase { phIdle = 0, phRemoved = 1, phLog = 2 };

    TCustomerLogDialog(TTechClient& client, TWindowServices& window, const std::string& display,
                       const std::string& key);

    // Sets the range of the last seven days, asks for the deleted customers and shows the window
    // modally; the timer stops when it closes.
    int Run();
    void LoadCustomerLog();
    void ExportCustomerLog();
    // Sets "von" and "bis" for a range button (without loading).
    void SetRange(TLogRange range);
    // One step of the 150 ms timer.
    void tmrPollTimer();

    TPhase Phase() const { return phase_; }
    int32_t RequestNumber() const { return req_; }
    const std::vector<std::string>& Keys() const { return keys_; }
    const std::vector<TLogCells>& ShownRows() const { return rows_; }

    QWidget* pnlTop = nullptr;
    QComboBox* cbCustomer = nullptr;
    QLineEdit* edtFromDate = nullptr;
    QLineEdit* edtFromTime = nullptr;
    QPushButton* btnFromCal = nullptr;
    QLineEdit* edtToDate = nullptr;
    QLineEdit* edtToTime = nullptr;
    QPushButton* btnToCal = nullptr;
    std::array<QPushButton*, 4> btnRange{};  // Heute, 7 Tage, 30 Tage, Alles
    std::array<QCheckBox*, 3> chkKind{};     // Verbindungen, Zugriffe, Änderungen
    QLineEdit* edtSearch = nullptr;
    QPushButton* btnShow = nullptr;
    QPushButton* btnExport = nullptr;
    QLabel* lblStatus = nullptr;
    TKvnGrid* grid = nullptr;
    QTimer* tmrPoll = nullptr;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void BuildTopPanel();
    void PickDate(QLineEdit* edit);
    void SetStatus(const QString& text, bool error = false);
    void ShowRows(const TCustlogAnswer& answer);

    TTechClient& client_;
    TWindowServices& window_;
    std::vector<std::string> keys_;  // parallel to the customer list's items
    int32_t req_ = 0;
    int32_t seenSeq_ = 0;
    TPhase phase_ = phIdle;
    std::vector<TLogCells> rows_;
};

// The small calendar dialog "Datum wählen" centred on owner's window, preset to date; false when
// closed without "Übernehmen".
bool PickCalendarDate(QWidget* owner, TDate& date);

}  // namespace kvn
