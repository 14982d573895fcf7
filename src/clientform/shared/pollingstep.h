#pragma once

#include <QApplication>

#include "techclient/records.h"
#include "techclient/techclient.h"

namespace kvn {

// The progress step of a request that waits for the server on the GUI thread: it keeps the
// connection alive and the window painting.
inline TProgressCallback PollingStep(TTechClient& client) {
    return [&client](int64_t, int64_t) {
        client.Poll();
        QApplication::processEvents();
        return true;
    };
}

}  // namespace kvn
