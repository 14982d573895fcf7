#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace kvn {

class TOwnAccount;
class TTechClient;
struct TLocalSettings;

// Login, first-time set-up and trust on first use of the server's key. The settings hold the
// address and user the dialogs propose; a login stores them with the address it used and the
// key the server showed.
class TLoginFlow {
  public:
    // loggedIn runs after each successful login, once the settings are saved. The own account
    // answers what the server asks for right after the login.
    TLoginFlow(TTechClient& client, TLocalSettings& local, QWidget* dialogParent, TOwnAccount& ownAccount,
               std::function<void()> loggedIn);

    // The login loop: true once logged in (settings saved), false when the user quits.
    bool RunLogin(const QString& message);

  private:
    // Connects to the address in the settings and settles trust in the server's key.
    bool ConnectAndTrust(QString& error);
    // First-time set-up: 1 done and logged in, 0 quit, 2 back to the login dialog.
    int RunSetup(QString& message);
    void SaveLoginSettings();
    // After a failed connection to an address the server pushed: offers the one used before.
    void OfferPreviousAddress(const QString& error, QString& message);

    TTechClient& client_;
    TLocalSettings& local_;
    QWidget* dialogParent_;
    TOwnAccount& ownAccount_;
    std::function<void()> loggedIn_;
    bool trustRefused_ = false;  // the last connection ended because the user did not trust the key
};

}  // namespace kvn
