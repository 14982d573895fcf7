#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "devserver/core/procstats.h"
#include "devserver/net/threadgroup.h"
#include "platform/socket.h"

namespace kvn::dev {

// Where a tunnel's data and its end go: the technician's connection.
class TTunnelSink {
  public:
    // Seals and sends data for the tunnel, one frame per piece of at most TTunnelSet::kPiece bytes,
    // all in one write; blocks while the connection is busy, so a slow technician slows the tunnel's
    // service. False when the connection has failed.
    virtual bool SendTunnelData(int32_t sid, std::string_view data) = 0;
    virtual void SendTunnelClose(int32_t sid) = 0;
    // The last tunnel of this connection to the customer tunnel tid has ended.
    virtual void CustomerTunnelsEnded(int32_t tid) = 0;

  protected:
    ~TTunnelSink() = default;
};

// The tunnels of one technician connection, each a TCP connection to a demo service numbered by
// the technician's sid. Data from the service is read on a thread per tunnel, up to kPiecesPerRead
// pieces of at most 12,000 bytes at a time (sixteen: as many frames as are tagged at once), and sent
// as it comes; data from the technician is written straight to the service, which blocks the
// connection's reader while the service is slow. Nothing is queued.
class TTunnelSet {
  public:
    static constexpr size_t kMaxTunnels = 256;
    static constexpr size_t kPiece = 12000;
    static constexpr size_t kPiecesPerRead = 16;

    TTunnelSet(TTunnelSink& sink, TTraffic& traffic) : sink_(sink), traffic_(traffic) {}
    ~TTunnelSet() { CloseAll(); }
    TTunnelSet(const TTunnelSet&) = delete;
    TTunnelSet& operator=(const TTunnelSet&) = delete;

    // Connects sid to the service on 127.0.0.1:localPort for the customer tunnel tid; false when
    // sid is taken, too many tunnels are open or the connect fails. first: no other tunnel of this
    // connection to tid is open (the sink hears when the last one has ended).
    bool Open(int32_t sid, int32_t tid, uint16_t localPort, bool& first);
    // Data from the technician; dropped for a sid that is not open. A service that does not take
    // it within 15 s has its tunnel ended.
    void Write(int32_t sid, std::string_view data);
    // The technician ended the tunnel: nothing is sent back.
    void CloseFromTechnician(int32_t sid);
    // The customer's tunnel went away: its tunnels end and the technician is told.
    void CloseForCustomer(int32_t tid);
    // The connection ends: every tunnel ends silently and its thread is waited for.
    void CloseAll();

    size_t Count() const;

  private:
    struct TTunnel {
        int32_t sid = 0;
        int32_t tid = 0;
        TSocket socket = kNoSocket;
        std::atomic<bool> silent{false};  // end without telling the technician
        ~TTunnel() { CloseSocket(socket); }
    };
    void Pump(const std::shared_ptr<TTunnel>& tunnel);
    std::shared_ptr<TTunnel> Find(int32_t sid) const;

    TTunnelSink& sink_;
    TTraffic& traffic_;
    mutable std::mutex lock_;
    bool closing_ = false;
    std::map<int32_t, std::shared_ptr<TTunnel>> open_;
    std::map<int32_t, size_t> perCustomer_;  // open tunnels by customer tunnel
    TThreadGroup pumps_;
};

}  // namespace kvn::dev
