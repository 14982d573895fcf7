#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/socket.h"

struct pollfd;

namespace kvn {

// One socket a waiting thread watches, and what it found.
struct TPollEntry {
    TSocket socket = kNoSocket;
    bool wantRead = false;
    bool wantWrite = false;
    // Set by TPollSet::Wait. Hang-up and errors count as readable: the next receive reports them.
    bool readable = false;
    bool writable = false;
};

// Lets one thread wait for many sockets at once and be woken from any other thread.
class TPollSet {
  public:
    // Throws std::runtime_error when the system gives no wake-up channel.
    TPollSet();
    ~TPollSet();
    TPollSet(const TPollSet&) = delete;
    TPollSet& operator=(const TPollSet&) = delete;

    // Waits until one of the entries is ready, Wake is called or timeoutMs has passed (kForever:
    // no time limit), and fills in the entries' results. False only on a failure of the system call.
    static constexpr uint32_t kForever = UINT32_MAX;
    bool Wait(std::vector<TPollEntry>& entries, uint32_t timeoutMs);
    // Any thread: the waiting thread returns soon (also when it is not waiting yet).
    void Wake();

  private:
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> woken_{false};
    std::vector<::pollfd> fds_;  // reused between waits
};

// Accepts and other calls on the socket return at once instead of waiting.
void SetNonBlocking(TSocket socket);

// One send that does not wait: the count sent, or below 0 with wouldBlock set when the socket
// takes nothing now. A peer that has gone away gives below 0 without wouldBlock, never a signal.
int64_t SendNoWait(TSocket socket, const void* data, size_t length, bool& wouldBlock);

}  // namespace kvn
