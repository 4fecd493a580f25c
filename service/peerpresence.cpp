#include "peerpresence.h"

#include <cerrno>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum Lookup { Held, Orphaned, Unknown };

const in_addr &address(const sockaddr_in &socket) { return socket.sin_addr; }
const in6_addr &address(const sockaddr_in6 &socket) { return socket.sin6_addr; }
in_port_t port(const sockaddr_in &socket) { return socket.sin_port; }
in_port_t port(const sockaddr_in6 &socket) { return socket.sin6_port; }

// The socket looked up: its own address and port, then the other end's.
template <typename Address>
void identify(inet_diag_sockid *id, const Address &own, const Address &other)
{
    id->idiag_sport = port(own);
    id->idiag_dport = port(other);
    std::memcpy(id->idiag_src, &address(own), sizeof address(own));
    std::memcpy(id->idiag_dst, &address(other), sizeof address(other));
}

// The client's socket, looked up by its own address and port and the service's: held by a process, left to the
// system (closed, or gone), or not known for want of an answer.
Lookup lookUpClient(const sockaddr_storage &client, const sockaddr_storage &service)
{
    const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0)
        return Unknown;
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message = {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = __u8(client.ss_family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (client.ss_family == AF_INET)
        identify(&message.request.id, reinterpret_cast<const sockaddr_in &>(client),
                 reinterpret_cast<const sockaddr_in &>(service));
    else
        identify(&message.request.id, reinterpret_cast<const sockaddr_in6 &>(client),
                 reinterpret_cast<const sockaddr_in6 &>(service));
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    Lookup found = Unknown;
    if (::sendto(diag, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        == ssize_t(sizeof message)) {
        alignas(nlmsghdr) char answer[8192];
        ssize_t n;
        while ((n = ::recv(diag, answer, sizeof answer, 0)) < 0 && errno == EINTR) {
        }
        const nlmsghdr *reply = reinterpret_cast<const nlmsghdr *>(answer);
        if (n > 0 && NLMSG_OK(reply, size_t(n))) {
            if (reply->nlmsg_type == SOCK_DIAG_BY_FAMILY
                && reply->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                // A socket no process holds has no inode: the client closed it and the system finishes it alone.
                const auto *socket = static_cast<const inet_diag_msg *>(NLMSG_DATA(reply));
                found = socket->idiag_inode == 0 ? Orphaned : Held;
            } else if (reply->nlmsg_type == NLMSG_ERROR
                       && reply->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(reply));
                found = error->error == -ENOENT ? Orphaned : Unknown;
            }
        }
    }
    ::close(diag);
    return found;
}

} // namespace

bool PeerPresence::hasLeft(int fd)
{
    pollfd state = {fd, POLLRDHUP, 0};
    if (::poll(&state, 1, 0) <= 0)
        return false;
    // A reset, or both directions ended.
    if (state.revents & (POLLHUP | POLLERR | POLLNVAL))
        return true;
    // While the client may still send, it is there.
    if (!(state.revents & POLLRDHUP))
        return false;
    sockaddr_storage client = {};
    sockaddr_storage service = {};
    socklen_t clientLength = sizeof client;
    socklen_t serviceLength = sizeof service;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&client), &clientLength) != 0)
        return errno == ENOTCONN;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&service), &serviceLength) != 0)
        return false;
    if (client.ss_family != AF_INET && client.ss_family != AF_INET6)
        return false;
    return lookUpClient(client, service) == Orphaned;
}
