#pragma once

namespace kvn {

class TTechClient;
class TWindowServices;

// The server's built-in reverse proxy: its configuration and its status report.
class TProxySettings {
  public:
    TProxySettings(TTechClient& client, TWindowServices& window);

    void ProxyDialog();
    void ProxyStatusDialog();

  private:
    TTechClient& client_;
    TWindowServices& window_;
};

}  // namespace kvn
