#pragma once

#include <QCoreApplication>

#include "techclient/techclient.h"

namespace kvn {

// The progress step of a request the GUI waits for: keeps the connection alive and the window
// painting meanwhile; never stops the request.
inline TProgressCallback KeepAliveProgress(TTechClient& client) {
    return [&client](int64_t, int64_t) {
        client.Poll();
        QCoreApplication::processEvents();
        return true;
    };
}

}  // namespace kvn
