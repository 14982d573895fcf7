#pragma once

#include <QString>
#include <vector>

class QWidget;

namespace kvn {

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

}  // namespace kvn
