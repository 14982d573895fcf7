/*
 * Accepts connections on one thread and runs the handler for each on a thread of the group. The
 * set open_, guarded by lock_, links the two: AcceptLoop inserts a socket before its thread
 * starts, Serve takes it out after the handler, and Stop shuts down those still inside.
 */
#include "devserver/net/tcpservice.h"

#include <chrono>
#include <thread>

namespace kvn::dev {

bool TTcpService::Start(const std::string& address, uint16_t port) {
    IgnoreBrokenPipe();
    listener_ = OpenListener(address, port);
    if (listener_ == kNoSocket) return false;
    port_ = LocalPort(listener_);
    if (!acceptThread_.Start([this] { AcceptLoop(); })) {
        CloseSocket(listener_);
        listener_ = kNoSocket;
        return false;
    }
    return true;
}

void TTcpService::Stop() {
    if (listener_ == kNoSocket || stopping_.exchange(true)) return;
    // Shutting a listening socket down wakes a blocked accept on Linux; the poke covers the rest.
    ShutdownSocket(listener_);
    PokeLocalPort(port_);
    acceptThread_.Join();
    // Closed only after the accept thread has ended, so the descriptor cannot be reused under a
    // running accept.
    CloseSocket(listener_);
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (TSocket s : open_) ShutdownSocket(s);
    }
    handlers_.JoinAll();
}

void TTcpService::AcceptLoop() {
    while (!stopping_) {
        TSocket s = AcceptSocket(listener_);
        if (stopping_) {
            if (s != kNoSocket) CloseSocket(s);
            break;
        }
        // The pause keeps a lasting accept failure from spinning the loop.
        if (s == kNoSocket) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        std::lock_guard<std::mutex> guard(lock_);
        if (open_.size() >= kMaxConnections) {
            CloseSocket(s);
            continue;
        }
        open_.insert(s);
        if (!handlers_.Spawn([this, s] { Serve(s); })) {
            open_.erase(s);
            CloseSocket(s);
        }
    }
}

void TTcpService::Serve(TSocket socket) {
    handler_(socket);
    // Erasing and closing under one lock means Stop never shuts down a descriptor number that has
    // been reused.
    std::lock_guard<std::mutex> guard(lock_);
    open_.erase(socket);
    CloseSocket(socket);
}

}  // namespace kvn::dev
