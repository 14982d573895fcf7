#pragma once

#include <QString>
#include <functional>
#include <string>

namespace kvn {

class TServerView;
class TTechClient;
class TWindowServices;
struct TLocalSettings;

// Settings of the server as a whole and how this client addresses it: the languages (this PC's
// and the server's default), the server's display name and the address the server pushes to its
// clients. The server tab's rows show them.
class TServerSettings {
  public:
    // Asked before the program ends for a restart: false keeps it running (reason: "… wird").
    using TConfirmClose = std::function<bool(const QString& reason)>;

    TServerSettings(TTechClient& client, TWindowServices& window, TLocalSettings& local, TServerView& view,
                    TConfirmClose confirmClose);

    // Reads the settings file and switches the translation to the language it asks for; runs
    // before any text is made.
    static void LoadLanguageSettings(TLocalSettings& local);

    void OwnLanguageDialog();
    void ServerLanguageDialog();
    // Stores the server's default language when the state reports another one; every refresh tick.
    void TakeServerLanguage();
    // Offers to restart when the chosen language is not the one the texts are shown in.
    void OfferRestart();
    void DisplayNameDialog();
    void ServerAddressDialog();
    // Adopts an address the server pushes to its clients, announcing it once; every refresh tick.
    void TakePushedAddress();

    // Starts the program anew for a restart; false with the error text. Tests put their own in;
    // empty: the running executable in its folder.
    std::function<bool(std::string& error)> RestartStarter;

  private:
    TTechClient& client_;
    TWindowServices& window_;
    TLocalSettings& local_;
    TServerView& view_;
    TConfirmClose confirmClose_;
    std::string lastPushedUrl_;  // the pushed address handled in this run
};

}  // namespace kvn
