#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

namespace kvn {

class TTechClient;
class TWindowServices;

// One open dial-in connection offered for disconnecting.
struct TOpenDialIn {
    int tid = 0;
    QString customer;
    bool openedHere = false;  // opened from this client in this session: ticked and marked
};

// "Offene Dial-In-Verbindungen": asks which dial-in connections to end before the client goes.
// Returns mrYes (end the ticked ones, whose tids are put into ticked), mrNo or mrCancel.
int AskOpenDialIns(QWidget* owner, const QString& reason, const std::vector<TOpenDialIn>& entries,
                   std::vector<int>& ticked);

// Before logout, closing or a restart: asks about the dial-in connections still open (ticking
// those opened from this client) and ends the ticked ones; false to stay. Nothing to ask while
// nobody is logged in.
bool ConfirmOpenDialIns(TTechClient& client, TWindowServices& window, const QStringList& openedCustomers,
                        const QString& reason);

}  // namespace kvn
