// Who is at the other end of a loopback connection: the kernel's socket table (sock_diag) tells
// the owner of the connecting socket.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/socket.h"

namespace kvn {

namespace {

// Sockets in these states no longer belong to anyone: the kernel reports them as owned by root.
constexpr uint32_t kOwnerlessStates = (1u << TCP_TIME_WAIT) | (1u << 12 /* TCP_NEW_SYN_RECV */);

struct TDiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// The connecting socket seen from its own side: its source is our peer, its destination us.
template <typename TAddress, typename TPort, typename TIp>
void FillSocketId(inet_diag_sockid& id, const sockaddr_storage& local, const sockaddr_storage& peer,
                  TPort TAddress::*port, TIp TAddress::*ip) {
    const auto& l = reinterpret_cast<const TAddress&>(local);
    const auto& p = reinterpret_cast<const TAddress&>(peer);
    id.idiag_sport = p.*port;
    id.idiag_dport = l.*port;
    std::memcpy(id.idiag_src, &(p.*ip), sizeof(p.*ip));
    std::memcpy(id.idiag_dst, &(l.*ip), sizeof(l.*ip));
}

// The request for the connecting socket.
bool PeerSocketRequest(TSocket accepted, TDiagRequest& request) {
    sockaddr_storage local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    if (::getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
        ::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 ||
        local.ss_family != peer.ss_family)
        return false;
    request = {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.sdiag_family = static_cast<uint8_t>(local.ss_family);
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~kOwnerlessStates;
    inet_diag_sockid& id = request.body.id;
    id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (local.ss_family == AF_INET) {
        FillSocketId(id, local, peer, &sockaddr_in::sin_port, &sockaddr_in::sin_addr);
        return true;
    }
    if (local.ss_family == AF_INET6) {
        FillSocketId(id, local, peer, &sockaddr_in6::sin6_port, &sockaddr_in6::sin6_addr);
        return true;
    }
    return false;
}

}  // namespace

bool LocalPeerUid(TSocket accepted, uint32_t& uid) {
    TDiagRequest request;
    if (!PeerSocketRequest(accepted, request)) return false;
    const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0) return false;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool found = false;
    // The kernel answers a single lookup at once: one socket record, or an error record.
    if (::sendto(diag, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof request)) {
        alignas(nlmsghdr) char answer[4096];
        const ssize_t received = ::recv(diag, answer, sizeof answer, 0);
        const size_t length = received > 0 ? static_cast<size_t>(received) : 0;
        const size_t needed = NLMSG_LENGTH(sizeof(inet_diag_msg));
        const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
        if (length >= needed && h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= needed &&
            h->nlmsg_len <= length) {
            uid = static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_uid;
            found = true;
        }
    }
    ::close(diag);
    return found;
}

uint32_t CurrentUid() {
    return ::geteuid();
}

}  // namespace kvn
