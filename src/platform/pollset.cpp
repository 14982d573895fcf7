#include "platform/pollset.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <stdexcept>

namespace kvn {

TPollSet::TPollSet() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("Kein Weckkanal verfuegbar.");
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
}

TPollSet::~TPollSet() {
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

bool TPollSet::Wait(std::vector<TPollEntry>& entries, uint32_t timeoutMs) {
    fds_.resize(entries.size() + 1);
    fds_[0] = {wakeRead_, POLLIN, 0};
    for (size_t i = 0; i < entries.size(); ++i) {
        const TPollEntry& e = entries[i];
        fds_[i + 1] = {e.socket, static_cast<short>((e.wantRead ? POLLIN : 0) | (e.wantWrite ? POLLOUT : 0)),
                       0};
    }
    const int timeout = timeoutMs == kForever ? -1 : static_cast<int>(std::min<uint32_t>(timeoutMs, INT_MAX));
    const int rc = ::poll(fds_.data(), fds_.size(), timeout);
    if (rc < 0 && errno != EINTR) return false;
    if (fds_[0].revents != 0) {
        char drain[64];
        while (::read(wakeRead_, drain, sizeof drain) > 0) {
        }
    }
    // Reset after draining: a Wake before this point is seen by the caller, who looks at everything
    // once Wait returns; one after it leaves a byte. Reset before, a Wake in between would leave the
    // flag set with an empty pipe, and every later Wake would be lost until a timeout.
    woken_ = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const short revents = rc > 0 ? fds_[i + 1].revents : 0;
        const bool failed = (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        entries[i].readable = (revents & POLLIN) != 0 || failed;
        entries[i].writable = (revents & POLLOUT) != 0 || failed;
    }
    return true;
}

void TPollSet::Wake() {
    // One byte in the pipe is enough until the waiter has taken it.
    if (woken_.exchange(true)) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &byte, 1);
}

void SetNonBlocking(TSocket socket) {
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags >= 0) ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
}

int64_t SendNoWait(TSocket socket, const void* data, size_t length, bool& wouldBlock) {
    const ssize_t n = ::send(socket, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    return n;
}

}  // namespace kvn
