// Feeds arbitrary opened message texts to kvn-devserver's session, as its receive loop does once a
// frame passed the channel check. The first byte picks the session: bit 0 clear, one that has not
// logged in; set, one logged in as an administrator. The rest is the message. The server runs
// silent (nothing is sent) on a fresh data folder with the demo world, one for the whole run, so
// what earlier inputs changed in the world stays. Nothing may crash or throw.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "devserver/core/server.h"
#include "devserver/core/session.h"
#include "support/tempdir.h"

namespace {

// The seeds log in as this administrator.
constexpr char kAdmin[] = "chef";
constexpr char kPassword[] = "Passwort1";

struct TSilentServer {
    kvntest::TempDir dir;
    std::unique_ptr<kvn::dev::TDevServer> server;

    TSilentServer() {
        kvn::dev::TDevOptions options;
        options.port = 0;
        options.dataDir = dir.path() + "/data";
        options.pbkdf2Iterations = 1000;
        server = std::make_unique<kvn::dev::TDevServer>(options, [](const std::string&) {});
        std::string secret, error;
        if (!server->Start(error) ||
            !server->Accounts().Create(kAdmin, kPassword, "admin", false, 0, secret, error)) {
            std::fprintf(stderr, "kvn-devserver: %s\n", error.c_str());
            std::abort();
        }
        server->SetSilent(true);
    }
    ~TSilentServer() { server->Stop(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TSilentServer silent;
    if (size == 0) return 0;
    kvn::dev::TTechSession session(*silent.server, kvn::kNoSocket, nullptr);
    // Bit 0: logged in; bit 1: the login still asks for a second factor first.
    if (data[0] & 1)
        session.CompleteLogin(kAdmin, "admin", {{"mt", "login-ok"}, {"need", {{"totp", (data[0] & 2) != 0}}}},
                              {});
    session.Dispatch(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
}
