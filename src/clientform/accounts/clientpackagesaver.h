#pragma once

#include <functional>
#include <string>

namespace kvn {

class TTechClient;
class TWindowServices;
struct TLocalSettings;

// The client package for a technician: this program, the libraries beside it and a settings file
// that points to this server, names the technician and already trusts the server's key.
class TClientPackageSaver {
  public:
    // executablePath: the running program, the same one the self-update replaces.
    TClientPackageSaver(TTechClient& client, TWindowServices& window, const TLocalSettings& local,
                        std::function<std::string()> executablePath);

    // Asks where to save the technician's package and writes it; says what went in or why not.
    void SaveClientPackage(const std::string& user);

  private:
    TTechClient& client_;
    TWindowServices& window_;
    const TLocalSettings& local_;
    std::function<std::string()> executablePath_;
};

}  // namespace kvn
