#ifndef WAITINGCONNECTIONS_H
#define WAITINGCONNECTIONS_H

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
// Each connection held is one descriptor, and at most `capacity` are held: past that the one whose client has been
// silent longest is closed first. Only a client that really is silent goes so: one whose request has come whole, or
// whose bytes are waiting for the service to read them, never does.
//
// What the requests hold is bounded by the bytes they hold: each may reach kFloorBytes, and past that they share a
// pool of `poolBytes`, counted as the memory their buffers take, from their reading until whoever took them lets
// their bytes go. When none of the requests waiting for the pool fits in it, the one that has waited longest may grow
// past the pool, up to its cap, so that requests that fill the pool between them are read to their ends one after
// the other: all of them hold at most `poolBytes` and one request's cap. A request that finds no room waits, unread,
// its client held by the kernel's buffers, and is not silent meanwhile; for it, a request past its floor whose
// client has sent less than kPaceBytes in the last kPaceMs gives way and is closed, so that slow clients, however
// many, never keep a request that is being sent from being read.
class WaitingConnections
{
public:
    static const int kFloorBytes = 16 * 1024;
    static const qint64 kPoolBytes = qint64(64) * 1024 * 1024;
    static const int kSliceBytes = 64 * 1024;
    static const int kPaceBytes = 64 * 1024;
    static const int kPaceMs = 1000;
    static const int kLanes = 4;
    // What the request let past the pool may hold beyond it.
    static const qint64 kMostFirst = qint64(RequestReader::kMaxBytes) + kSliceBytes;

    // What the server takes: a connection and what reading its request gave. A connection the room could not watch
    // (it has no thread) comes unread, and its request is read by whoever takes it.
    struct Ready
    {
        int fd = -1;
        QByteArray request;
        RequestReader::State state = RequestReader::Reading;
        bool unread = false;
        // What the request holds of the pool, given back with release() once its bytes are let go.
        qint64 charged = 0;
        // Which of the server's queues it waits in, as the arrival said.
        int lane = 0;
    };

    // Told of every request that has come, on the room's thread and before it waits to be taken: it sets the
    // request's lane, and may keep less of it, and returns true, or takes the connection over (answering it itself)
    // and returns false.
    using Arrival = std::function<bool(Ready *ready)>;

    // `ready` is called, on the room's thread and without blocking, each time a request has come to a lane where
    // none was waiting to be taken.
    // With a pace of 0 no client gives way for being slow.
    WaitingConnections(int capacity, std::function<void()> ready, qint64 poolBytes = kPoolBytes,
                       Arrival arrival = Arrival(), qint64 paceBytes = kPaceBytes);
    // Closes whatever is still held.
    ~WaitingConnections();
    WaitingConnections(const WaitingConnections &) = delete;
    WaitingConnections &operator=(const WaitingConnections &) = delete;

    // Takes over an accepted connection; when the room is full, the connection whose client has been silent longest
    // is closed before this returns.
    void add(int fd);
    // The request of the lane that came first of those waiting to be taken; false when there is none.
    bool takeReady(Ready *ready, int lane = 0);
    // Gives back to the pool what a request taken held, once whoever took it has let its bytes go.
    void release(qint64 charged);
    // Requests of the lane that have come and wait to be taken.
    int readyCount(int lane) const;
    // Requests waiting in this lane whose clients have gone are closed as the room sees them go (a check every
    // quarter of a second): their answers would reach nobody.
    void dropWhenGone(int lane);
    // Closes the connection whose client has been silent longest, when a client is still sending its request, and
    // tells whether one was closed: its descriptor is free when this returns.
    bool closeLongestSilent();
    // Closes every connection held, at once: a quit waits for no client.
    void closeAll();

    void setCapacity(int count);
    // Whether a connection added now finds a place without closing one whose request has come.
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

private:
    struct Watched
    {
        int fd = -1;
        RequestReader reader;
        qint64 deadline = 0;
        qint64 lastHeard = 0;
        // Since when it has been read without a pause of the service's; its bytes in the current and the last
        // window of kPaceMs.
        qint64 watchedSince = 0;
        qint64 windowStart = 0;
        qint64 windowBytes = 0;
        qint64 lastWindowBytes = 0;
        qint64 charged = 0;
        bool blocked = false;
        // Where it stands among all those still coming, in the order their clients were last heard from, and among
        // those read, in the order of their deadlines, or among those waiting for the pool.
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
    void block(Watched *watched);
    void leave(Watched *watched);
    void closeWatched(Watched *watched);
    // Reads a client whose bytes are waiting; true when it really is silent, and so may be let go.
    bool reallySilent(Watched *watched, qint64 now);
    // The connection silent longest among those read, after reading those found not silent; null when none is.
    Watched *longestSilent(qint64 now);
    // While requests wait for the pool: closes the slowest client past its floor, if one is too slow to keep its
    // place, and lets waiting requests go on as far as the pool allows.
    void relievePool(qint64 now);
    void resumeBlocked(qint64 now);
    void dropGone();
    void closeEverything();
    int heldCount() const;
    int readyTotal() const;
    static qint64 recentBytes(Watched *watched, qint64 now);

    size_t capacity;
    std::function<void()> readyCall;
    Arrival arrival;
    const qint64 poolBytes;
    const qint64 paceBytes;
    mutable std::mutex mutex;
    std::condition_variable changed;
    // Shared with the other threads, under the mutex.
    std::vector<int> incoming;
    std::deque<Ready> ready[kLanes];
    bool dropLane[kLanes] = {};
    // Connections added, and those the room has taken in and made room for.
    quint64 addedCount = 0;
    quint64 admittedCount = 0;
    int closeWanted = 0;
    bool closedOne = false;
    bool closeAllWanted = false;
    bool stopping = false;
    bool running = false;
    std::atomic<int> listened{0};
    std::atomic<qint64> pool{0};
    std::atomic<qint64> grownTotal{0};
    std::atomic<int> blockedNow{0};

    // The room's thread alone: the connections still being read, in the order their clients were last heard from,
    // those being read in the order of their deadlines, and those waiting for the pool.
    std::list<Watched> listening;
    std::list<Watched *> byDeadline;
    std::list<Watched *> blocked;
    // The request that may grow past the pool, up to its cap, once none waiting for the pool fitted in it.
    Watched *privileged = nullptr;
    qint64 nextDropCheck = 0;

    WakeUp wakeUp;
    int pollFd = -1;
    pthread_t thread;
};

#endif // WAITINGCONNECTIONS_H
