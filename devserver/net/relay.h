#pragma once

#include "platform/socket.h"

namespace kvn::dev {

// Copies bytes both ways between two connected sockets until one side ends or fails, then shuts
// both down. Blocks the caller; one direction runs on a helper thread. Memory use is one small
// buffer per direction: a slow reader slows the writer through TCP.
void RelayBoth(TSocket a, TSocket b);

}  // namespace kvn::dev
