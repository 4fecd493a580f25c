#ifndef WAITINGCONNECTIONS_H
#define WAITINGCONNECTIONS_H

#include "clientpace.h"
#include "kovdescriptor.h"
#include "requestreader.h"
#include "wakeup.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include <pthread.h>

// Holds accepted connections on one thread of its own until their requests have come, so that a client costs a
// serving thread only once there is a request to serve: until then it costs a descriptor. The request is read by
// the rules of RequestReader, each attempt's wait for the client spent here, and each connection a slice at a time
// in turn, so that no upload, however fast, keeps another request waiting more than a moment.
//
// What a request may hold, who gives way under pressure, and when accepting stops, all here:
// - Places: at most `capacity` connections are held. Past that the one that has sent least over its recent past
//   (ClientPace: idle ones first, silent longest first, then the slowest in bytes a second) is closed, its unread
//   bytes read first so that it is judged on all it sent. One whose request has come whole, or that waits for room in
//   the pool, is never closed for a place: it waits for the service, not the service for it.
// - Bytes: each request may hold kFloorBytes, and past that they share a pool of `poolBytes`, counted as the memory
//   their buffers take, from their reading until whoever took them lets their bytes go. A request that finds no
//   room waits, unread, its client held by the kernel's buffers. When none of those waiting fits, the one holding
//   least may grow past the pool, up to its cap, so that requests that fill the pool between them end one after the
//   other: all of them hold at most `poolBytes` and one request's cap.
// - Giving way for bytes: while requests wait for the pool, a client holding pool bytes gives way when it sends
//   slower than a least pace, the slowest first and the one holding more first among equals. That pace starts at
//   `paceBytes` a second and doubles every kDoublingMs the waiting lasts, up to 4 MB a second, so that no place is
//   kept for long by sending just fast enough; a client in its first second (ClientPace::kGraceMs) after being let on, and one sending at the
//   speed the service reads it (ClientPace::atSpeed), never gives way, as it ends soon by itself.
// - Accepting: the server accepts while a place is held by a client that can give way (hasRoom); whatever frees a
//   place (a close for pace or silence, a request taken, one let on from the pool) tells the server so, once it has
//   found the room full, so that accepting never stays off while there is a place.
class WaitingConnections
{
public:
    static const int kFloorBytes = 16 * 1024;
    static const qint64 kPoolBytes = qint64(64) * 1024 * 1024;
    static const int kSliceBytes = 64 * 1024;
    static const int kPaceBytes = 64 * 1024;
    static const int kDoublingMs = 500;
    static const int kLanes = 5;
    // What the request let past the pool may hold beyond it.
    static const qint64 kMostFirst = qint64(RequestReader::kMaxBytes) + kSliceBytes;

    // What the server takes: a connection and what reading its request gave. A connection the room could not watch
    // (it has no thread) comes unread, and its request is read by whoever takes it. Whoever holds it owns the
    // connection.
    struct Ready
    {
        KovDescriptor fd;
        QByteArray request;
        RequestReader::State state = RequestReader::Reading;
        bool unread = false;
        // What the request holds of the pool, given back with release() once its bytes are let go.
        qint64 charged = 0;
        // Which of the server's queues it waits in, as the arrival said.
        int lane = 0;
        // Tells it from any other that waited in the room, whatever descriptor number it had.
        quint64 serial = 0;
    };
    // Told of every request that has come, on the room's thread and before it waits to be taken: it sets the
    // request's lane, and may keep less of it, and returns true, or takes the connection over (answering it itself)
    // and returns false.
    using Arrival = std::function<bool(Ready *ready)>;

    // `ready` is called, on the room's thread and without blocking, each time a request has come to a lane where
    // none was waiting to be taken; `freed`, the same way, each time a place frees after hasRoom() said there was
    // none. With a pace of 0 no client gives way for being slow.
    WaitingConnections(int capacity, std::function<void()> ready, qint64 poolBytes = kPoolBytes,
                       Arrival arrival = Arrival(), qint64 paceBytes = kPaceBytes,
                       std::function<void()> freed = std::function<void()>());
    // Closes whatever is still held.
    ~WaitingConnections();
    WaitingConnections(const WaitingConnections &) = delete;
    WaitingConnections &operator=(const WaitingConnections &) = delete;

    // Takes over an accepted connection; when the room is full, the connection whose client has been silent longest
    // is closed before this returns.
    void add(KovDescriptor fd);
    // The request of the lane that came first of those waiting to be taken; false when there is none.
    bool takeReady(Ready *ready, int lane = 0);
    // Gives back to the pool what a request taken held, once whoever took it has let its bytes go.
    void release(qint64 charged);
    // Requests of the lane that have come and wait to be taken.
    int readyCount(int lane) const;
    // A request taken that is to wait again, at the end of a lane, for whoever takes it next; it holds its place
    // in the room again.
    void putBack(Ready ready, int lane);
    // The requests waiting in a lane, by their serials, for a look at their clients made elsewhere, and the closing
    // of those of them still waiting whose clients were found gone: their answers would reach nobody.
    std::vector<quint64> waitingIn(int lane) const;
    void drop(int lane, const std::vector<quint64> &serials);
    // A descriptor of the caller's own of the connection of a request still waiting in the lane, taken from the one
    // the room holds under its lock; none once the request has left the lane, or when no descriptor is free. A look
    // made with it outside the lock sees that client's socket and no other, whatever the room does meanwhile with
    // its own.
    KovDescriptor connectionOf(int lane, quint64 serial) const;
    // Closes the connection that has sent least over its recent past, when a client is still sending its request,
    // and tells whether one was closed: its descriptor is free when this returns.
    bool closeSlowest();
    // Closes every connection held, at once: a quit waits for no client.
    void closeAll();

    void setCapacity(int count);
    // Whether a connection added now finds a place without closing one whose request has come or that waits for the
    // pool; when not, the next place that frees is told to `freed`.
    bool hasRoom() const;
    // Every connection held, those whose requests have come included.
    int held() const;
    // Requests waiting for room in the pool to be read on.
    int waitingForPool() const { return blockedNow.load(); }
    // What the requests hold past their floors, those taken and not yet let go included: at most the pool and one
    // request's cap.
    qint64 pooled() const { return pool.load(); }
    qint64 mostPooled() const { return poolBytes + kMostFirst; }
    // What growing the buffers may have copied: the bytes each held when it grew.
    qint64 grownFrom() const { return grownTotal.load(); }
    // Connections closed to make a place: those whose clients had sent nothing over their recent past (idle), and
    // the others.
    int idleClosedForPlace() const { return idleClosed.load(); }
    int sendingClosedForPlace() const { return sendingClosed.load(); }

private:
    struct Watched
    {
        KovDescriptor fd;
        RequestReader reader;
        qint64 deadline = 0;
        ClientPace pace;
        qint64 charged = 0;
        bool blocked = false;
        // The last look for one to close that read its unread bytes, so that each is read so once a look.
        quint64 freshened = 0;
        // Where it stands among all those still coming, in the order their clients were last heard from, and among
        // those read, in the order of their deadlines, or among those waiting for the pool, those holding least first.
        std::list<Watched>::iterator self;
        std::list<Watched *>::iterator queued;
    };

    static void *run(void *self);
    void serve();
    // Under the lock: the connections added are watched from now on.
    void admitIncoming(qint64 now);
    // One connection's attempt, and what follows from it; the connection may have left the room afterwards.
    void attempt(Watched *watched, qint64 now);
    // Room in the buffer for what the client has sent, within the pool; false when the pool has none.
    bool makeRoom(Watched *watched);
    // Counts in the pool what its buffer takes past the floor.
    void charge(Watched *watched);
    void stopGrowing(Watched *watched);
    void watch(Watched *watched, qint64 now);
    void unwatch(Watched *watched);
    void block(Watched *watched, qint64 now);
    void leave(Watched *watched);
    void closeWatched(Watched *watched);
    // The one to give its place among those read, its unread bytes read first so that it is judged on all it has
    // sent; null when none can.
    Watched *slowestForPlace(qint64 now);
    // Holds pool bytes, may be judged, and sends slower than `slowerThan`.
    bool mayGiveWayForBytes(Watched *watched, qint64 now, qint64 slowerThan) const;
    // Closes the slowest of those read; false when none could be.
    bool closeOneForPlace(qint64 now);
    // The pace a client holding pool bytes must keep while requests wait for the pool.
    qint64 leastPace(qint64 now) const;
    // While requests wait for the pool: closes the clients too slow to keep what they hold, and lets waiting
    // requests go on as far as the pool allows.
    void relievePool(qint64 now);
    void resumeBlocked(qint64 now);
    // Under the lock: whether a place is held by one that may give way, and if so whether `freed` is owed a call.
    bool roomLocked() const;
    bool owesFreed();
    void closeEverything();
    // Under the lock: closes the requests waiting to be taken, and gives back what they held.
    void closeReady();
    int heldCount() const;
    int readyTotal() const;

    size_t capacity;
    std::function<void()> readyCall;
    std::function<void()> freedCall;
    Arrival arrival;
    const qint64 poolBytes;
    const qint64 paceBytes;
    mutable std::mutex mutex;
    std::condition_variable changed;
    // Shared with the other threads, under the mutex.
    std::vector<KovDescriptor> incoming;
    std::deque<Ready> ready[kLanes];
    quint64 serials = 0;
    // Connections added, and those the room has taken in and made room for.
    quint64 addedCount = 0;
    quint64 admittedCount = 0;
    int closeWanted = 0;
    bool closedOne = false;
    bool closeAllWanted = false;
    bool stopping = false;
    bool running = false;
    // hasRoom() found no place, and the next place that frees is to be told.
    mutable bool fullSeen = false;
    std::atomic<int> listened{0};
    std::atomic<qint64> pool{0};
    std::atomic<qint64> grownTotal{0};
    std::atomic<int> idleClosed{0};
    std::atomic<int> sendingClosed{0};
    std::atomic<int> blockedNow{0};

    // The room's thread alone: the connections still being read, in the order their clients were last heard from,
    // those being read in the order of their deadlines, and those waiting for the pool.
    std::list<Watched> listening;
    std::list<Watched *> byDeadline;
    std::list<Watched *> blocked;
    // The request that may grow past the pool, up to its cap, once none waiting for the pool fitted in it.
    Watched *privileged = nullptr;
    // Since when requests have waited for the pool, and when the last wait ended: a wait that starts again soon after
    // goes on with the pace it had reached.
    qint64 pressureSince = 0;
    qint64 pressureEnded = -1;
    quint64 looks = 0;

    WakeUp wakeUp;
    KovDescriptor pollFd;
    pthread_t thread;
};

#endif // WAITINGCONNECTIONS_H
