#pragma once

#include <QDialog>

#include "kvnupdate/policy.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace kvn {

// "Richtlinie für Passwörter und Anmeldung": the server's password, lock-out and second-factor
// policy, shown with the given values. Accepted by "Speichern".
class TPolicyDialog : public QDialog {
    Q_OBJECT
  public:
    TPolicyDialog(QWidget* owner, const TPolicy& policy);

    // The values as edited; the second-factor mode from the list position.
    TPolicy Edited() const;

    QSpinBox* edtMinLen = nullptr;
    QCheckBox* chkUpper = nullptr;
    QCheckBox* chkLower = nullptr;
    QCheckBox* chkDigit = nullptr;
    QCheckBox* chkSpecial = nullptr;
    QSpinBox* edtMaxAge = nullptr;
    QSpinBox* edtLockTries = nullptr;
    QSpinBox* edtLockMinutes = nullptr;
    QComboBox* cbTfa = nullptr;
};

}  // namespace kvn
