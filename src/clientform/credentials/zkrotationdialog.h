#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "techclient/techvault.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace kvn {

// "Neuen Schlüssel verteilen": after a revocation, the approved PCs that may keep the credentials,
// each with its check code. The new data key goes only to the ticked ones; none is ticked at first,
// so nothing the server slipped into the list gets the key by a mere "OK". This PC is always one
// of them (ticked, fixed).
class TZkRotationDialog : public QDialog {
    Q_OBJECT
  public:
    TZkRotationDialog(QWidget* owner, const TZkDeviceArray& approved, const std::string& ownPub);

    // The public keys of the ticked PCs.
    std::vector<std::string> Kept() const;

    QLabel* lblExplain = nullptr;
    QListWidget* lstPcs = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

  private:
    std::vector<std::string> pubs_;  // by row
};

}  // namespace kvn
