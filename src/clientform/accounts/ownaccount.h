#pragma once

#include <string>

namespace kvn {

class TTechClient;
class TWindowServices;

// The technician's own account: what the server asks for right after the login (a new password,
// a second factor), the own password and second factor, and the policy dialog of administrators.
class TOwnAccount {
  public:
    TOwnAccount(TTechClient& client, TWindowServices& window);

    // What the server asks for right after the login, with the password just typed; false when
    // the user gave up or the connection ended.
    bool EnforceLoginRequirements(const std::string& password);
    // The set-up dialog with QR code; password may be empty (the forced set-up). True once the
    // server confirmed a code.
    bool SetupSecondFactor(const std::string& password);
    void ChangeOwnPassword();
    void OwnSecondFactor();
    void PolicyDialog();

  private:
    TTechClient& client_;
    TWindowServices& window_;
};

}  // namespace kvn
