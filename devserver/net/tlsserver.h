#pragma once

#include <string>

#include "platform/socket.h"

struct ssl_st;
struct ssl_ctx_st;

namespace kvn::dev {

// The server side of TLS for wss:// connections. Clients check no certificate (the secure
// channel proves the server), so a self-signed one serves as well as a real one.
class TTlsServer {
  public:
    TTlsServer() = default;
    ~TTlsServer();
    TTlsServer(const TTlsServer&) = delete;
    TTlsServer& operator=(const TTlsServer&) = delete;

    // Certificate and private key from PEM files; false with an English error.
    bool UseFiles(const std::string& certPath, const std::string& keyPath, std::string& error);
    // A self-signed certificate kept in the folder, made on first use: the certificate in
    // tls-cert.pem, its private key in tls-key.json, protected for the user account.
    bool UseSelfSigned(const std::string& folder, std::string& error);

    // The handshake on an accepted socket, given at most 10 s; nullptr when it fails.
    ssl_st* Accept(TSocket socket);

  private:
    bool NewContext(std::string& error);
    ssl_ctx_st* ctx_ = nullptr;
};

}  // namespace kvn::dev
