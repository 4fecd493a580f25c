#ifndef PEERPRESENCE_H
#define PEERPRESENCE_H

#include <QByteArray>
#include <QHash>

// Whether the client at the other end of an accepted connection is still there to read an answer. A client that has
// only shut its sending side, as many do once their request is sent, is still there; one that has closed its
// socket, or whose process has ended, has gone. Both look the same on the service's side of the connection (the
// client's end of data), so for a client on this machine, as every client of the service is, the client's own
// socket is looked up: a socket that no process holds any more, or none at all, is a client that has gone.
//
// The look-up asks the system's socket diagnostics; where those are refused (a sandbox, a security policy), or
// answer that they know no such socket (which is also what a system without diagnostics for TCP answers), the
// system's table of sockets is read instead. One object is one look at many clients: it reads the table at most
// once, whatever the number of clients it is asked about. The system writes its table a page at a time, and a
// socket can be missed by a reading while others come and go: a client the table does not list is gone only when
// looks apart keep not finding it.
class PeerPresence
{
public:
    // How the diagnostics answer: as the system does, or, for a system that refuses them or has none for TCP, as
    // such a system would (a process may set this for all its looks, as its tests do).
    enum Diagnostics { Asked, Refused, WithoutTcp };

    explicit PeerPresence(Diagnostics diagnostics = defaultDiagnostics());

    // What a look finds: the client there (or no way to tell: a check that cannot be made says the client is
    // there), certainly gone, or missing from the system's table of sockets.
    enum Presence { There, Gone, NotListed };
    Presence look(int fd);
    // One look taken as final: a client not listed has gone.
    bool hasLeft(int fd) { return look(fd) != There; }

    static Diagnostics defaultDiagnostics();
    static void setDefaultDiagnostics(Diagnostics diagnostics);

    // What a look-up found of the client's socket: held by a process, left to the system (closed), not known for
    // want of an answer, or not listed.
    enum Lookup { Held, Orphaned, Unknown, Missing };

private:
    // The table's sockets, by their own address and port and the other end's, held or not; read once.
    Lookup lookUpInTable(int family, const QByteArray &key);

    const Diagnostics diagnostics;
    bool tableRead[2] = {false, false};
    bool tableFailed[2] = {false, false};
    QHash<QByteArray, bool> table[2];
};

#endif // PEERPRESENCE_H
