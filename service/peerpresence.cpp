#include "peerpresence.h"

#include "kovdescriptor.h"

#include <QFile>
#include <QList>

#include <atomic>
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

using Found = PeerPresence::Lookup;
const Found Held = PeerPresence::Held;
const Found Orphaned = PeerPresence::Orphaned;
const Found Unknown = PeerPresence::Unknown;

std::atomic<int> defaultMode{PeerPresence::Asked};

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

// An error the diagnostics answered. "No such socket" is also what a system without diagnostics for TCP answers
// about every socket, so it tells nothing: the table is asked.
Found fromError(int error)
{
    Q_UNUSED(error);
    return Unknown;
}

// The client's socket, looked up by its own address and port and the service's: held by a process, left to the
// system (closed, or gone), or not known for want of an answer.
Found lookUpClient(const sockaddr_storage &client, const sockaddr_storage &service, PeerPresence::Diagnostics mode)
{
    if (mode == PeerPresence::Refused)
        return Unknown;
    if (mode == PeerPresence::WithoutTcp)
        return fromError(ENOENT);
    const KovDescriptor diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diag.isOpen())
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
    Found found = Unknown;
    if (::sendto(diag.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        == ssize_t(sizeof message)) {
        alignas(nlmsghdr) char answer[8192];
        ssize_t n;
        while ((n = ::recv(diag.get(), answer, sizeof answer, 0)) < 0 && errno == EINTR) {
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
                found = fromError(-static_cast<const nlmsgerr *>(NLMSG_DATA(reply))->error);
            }
        }
    }
    return found;
}

// An address and port as the system's table of sockets writes them: the address's words as they lie in memory, in
// hexadecimal, and the port in the machine's order.
QByteArray tableText(const sockaddr_storage &socket)
{
    QByteArray text;
    const auto word = [&text](quint32 value) { text += QByteArray::number(value, 16).rightJustified(8, '0'); };
    if (socket.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(socket);
        word(v4.sin_addr.s_addr);
        return (text + ':' + QByteArray::number(ntohs(v4.sin_port), 16).rightJustified(4, '0')).toUpper();
    }
    const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(socket);
    quint32 words[4];
    std::memcpy(words, &v6.sin6_addr, sizeof words);
    for (const quint32 w : words)
        word(w);
    return (text + ':' + QByteArray::number(ntohs(v6.sin6_port), 16).rightJustified(4, '0')).toUpper();
}

} // namespace

PeerPresence::PeerPresence(Diagnostics diagnostics)
    : diagnostics(diagnostics)
{
}

PeerPresence::Diagnostics PeerPresence::defaultDiagnostics()
{
    return Diagnostics(defaultMode.load());
}

void PeerPresence::setDefaultDiagnostics(Diagnostics diagnostics)
{
    defaultMode = diagnostics;
}

PeerPresence::Lookup PeerPresence::lookUpInTable(int family, const QByteArray &key)
{
    const int which = family == AF_INET ? 0 : 1;
    if (!tableRead[which]) {
        tableRead[which] = true;
        QFile file(QLatin1String(which == 0 ? "/proc/net/tcp" : "/proc/net/tcp6"));
        tableFailed[which] = !file.open(QIODevice::ReadOnly);
        if (!tableFailed[which]) {
            // The header, then one socket a line: its number, its address, the other end's, ..., its inode tenth.
            file.readLine();
            QByteArray line;
            while (!(line = file.readLine()).isEmpty()) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                if (fields.size() > 9) {
                    bool &held = table[which][fields.at(1) + ' ' + fields.at(2)];
                    held = held || fields.at(9) != "0";
                }
            }
            tableFailed[which] = file.error() != QFileDevice::NoError;
        }
    }
    if (tableFailed[which])
        return Unknown;
    const auto found = table[which].constFind(key);
    if (found == table[which].constEnd())
        return Missing;
    return found.value() ? Held : Orphaned;
}

PeerPresence::Presence PeerPresence::look(int fd)
{
    pollfd state = {fd, POLLRDHUP, 0};
    if (::poll(&state, 1, 0) <= 0)
        return There;
    // A reset, or both directions ended.
    if (state.revents & (POLLHUP | POLLERR | POLLNVAL))
        return Gone;
    // While the client may still send, it is there.
    if (!(state.revents & POLLRDHUP))
        return There;
    sockaddr_storage client = {};
    sockaddr_storage service = {};
    socklen_t clientLength = sizeof client;
    socklen_t serviceLength = sizeof service;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&client), &clientLength) != 0)
        return errno == ENOTCONN ? Gone : There;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&service), &serviceLength) != 0)
        return There;
    if (client.ss_family != AF_INET && client.ss_family != AF_INET6)
        return There;
    Lookup found = lookUpClient(client, service, diagnostics);
    if (found == Unknown)
        found = lookUpInTable(client.ss_family, tableText(client) + ' ' + tableText(service));
    switch (found) {
    case Orphaned:
        return Gone;
    case Missing:
        return NotListed;
    case Held:
    case Unknown:
        break;
    }
    return There;
}
