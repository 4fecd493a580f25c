#ifndef PEERPRESENCE_H
#define PEERPRESENCE_H

// Whether the client at the other end of an accepted connection is still there to read an answer. A client that has
// only shut its sending side, as many do once their request is sent, is still there; one that has closed its
// socket, or whose process has ended, has gone. Both look the same on the service's side of the connection (the
// client's end of data), so for a client on this machine, as every client of the service is, the client's own
// socket is looked up: a socket that no process holds any more, or none at all, is a client that has gone.
class PeerPresence
{
public:
    // True only when the client has certainly gone: a check that cannot be made (no descriptor for it, say) says
    // the client is there.
    static bool hasLeft(int fd);
    // The same, asking only the system's table of sockets, as the check does when the system's socket
    // diagnostics do not answer.
    static bool hasLeftByTable(int fd);
};

#endif // PEERPRESENCE_H
