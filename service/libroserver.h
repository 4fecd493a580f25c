#ifndef LIBROSERVER_H
#define LIBROSERVER_H

#include "hashpool.h"
#include "lingeringclose.h"
#include "waitingconnections.h"

#include <QHostAddress>
#include <QTcpServer>

class QSocketNotifier;

// Accepts the clients' connections and holds them, a descriptor each and no thread, until their requests have come;
// each request then waits in the lane of its kind for a place of that kind, so that no kind of request can take the
// places another needs. Short requests are served on connection threads of their own, a bounded number at once; a
// validation is set up on a thread of a bounded number of its own and, once its client has the ticket, leaves that
// bound to run; hashes are read by a few threads of their own that watch their clients, a slice of each file in
// turn, and past as many as may wait for a place it is refused; a quit is answered by the thread that read it, whatever else is going on. An answered
// connection's closing is left to one thread of the server's own, whatever the client does next.
class LibroServer : public QTcpServer
{
public:
    explicit LibroServer(QObject *parent = nullptr);
    // Stops in order (see shutDown), waiting for every thread however long it takes, so that none is destroyed
    // while it runs.
    ~LibroServer() override;

    // Listens as QTcpServer does, and then accepts on its own: once Qt has met an accept that only said "try again"
    // it takes every later failure for one, and with no descriptor left it spins on a queue it cannot accept from.
    bool listen(const QHostAddress &address = QHostAddress::Any, quint16 port = 0);

    // Stops listening, closes the connections still waiting for their requests and the answered ones, stops the
    // running jobs and lets every connection thread end, waiting at most waitMs (a negative wait, as long as they
    // take), and tells whether every thread has ended. A job stops at once, however long its lines take to check:
    // the wait is for the jobs' own ends, which wait for no line. A hash leaves within a tenth of a second unless a
    // read of its file holds it, and is waited for half a second at most: a thread still running is left to run,
    // and whoever owns the process decides whether to end it without that thread (see stopped()). When the
    // application's event loop ends (the service is told to stop) this runs with a wait of 2 s.
    bool shutDown(int waitMs = 30000);
    // Every thread of the server has ended since it was told to stop, so that it can be destroyed without waiting.
    bool stopped() const { return hasStopped; }

    // How many short requests are served at once, and how many connections are held while their requests come;
    // the open-file limit sets them unless a caller does.
    void setMaxConnections(int count);
    void setMaxWaiting(int count);
    // Short requests being served, and validations being set up.
    int connectionCount() const { return served[kShortLane]; }
    int setUpCount() const { return served[kSetUpLane]; }
    // What the requests still coming, and those come and not yet decoded, hold past their floors.
    qint64 requestBytes() const { return waiting.pooled(); }
    // Connections held while their requests come, those come and waiting for their places included.
    int waitingCount() const { return waiting.held(); }
    // Hashes being read, and those waiting for a place or for their first slice.
    int hashCount() const { return hashes.busy(); }
    // Of those, the ones having their first slice read.
    int hashesBeginning() const { return hashes.beginning(); }
    int hashesWaiting() const { return waiting.readyCount(kHashLane) + waiting.readyCount(kHashPlaceLane); }
    // Of those, the ones whose first slice is still to come.
    int hashesNotBegun() const { return waiting.readyCount(kHashLane); }
    // All of the above at one moment, each hash in one count only.
    HashPool::Counts hashCounts() const { return hashes.counts(); }
    // What the closing of answered connections holds and has done.
    LingeringClose::Counts closingCounts() const { return lingering.counts(); }

    // The lanes requests wait in for their places: a request larger than a short one waits apart, as it waits for
    // memory to be decoded in; a hash waits for its first slice, and then, when its file is longer, for a place
    // among those being read.
    enum Lane { kShortLane, kSetUpLane, kHashLane, kLargeLane, kHashPlaceLane };

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    // On the room's thread, as each request comes: its lane, or its answer when it is a quit or finds its lane full.
    bool arrived(WaitingConnections::Ready *ready);
    void connectionEnded(int lane);
    // Starts a thread for the request; false when the system would make none.
    bool serve(WaitingConnections::Ready *ready, int lane);
    // Serves the requests that have come while there are connection threads to spare.
    void serveReady();
    // Accepts while a connection can be held and stops while none can.
    void acceptIfRoom();
    void acceptPending();
    // Closes the client queued first, with the reserve descriptor to accept it; false when none could be.
    bool dropQueued();

    // Served at once, and the most, in each lane that has threads of its own for each request.
    int served[WaitingConnections::kLanes] = {};
    int most[WaitingConnections::kLanes] = {};
    const int hashQueue;
    const int setUpQueue;
    // A descriptor kept for the moment when none is left, so that the clients queued then are closed, not kept.
    KovDescriptor reserve;
    QSocketNotifier *acceptor = nullptr;
    bool hasStopped = false;
    LingeringClose lingering;
    WaitingConnections waiting;
    HashPool hashes;
};

#endif // LIBROSERVER_H
