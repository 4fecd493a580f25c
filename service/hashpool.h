#ifndef HASHPOOL_H
#define HASHPOOL_H

#include "waitingconnections.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <pthread.h>

class LingeringClose;

// Reads the requests that may last as long as the file they read (hashes) on a few threads of their own, a slice
// of a file at a time in turn, as the room reads its connections, so that no file, however long, holds another
// back, and no hash holds a place that other requests need.
//
// A request that has just come has its first slice read before any hash under way has its next: a small file is
// answered at once, whatever is being hashed. One whose file is longer than that keeps its file open and a place
// among `places`, read a slice at a time in turn with the others there; with every place taken it waits, its
// file closed, in `placeLane` of the room for one to free, and is read from its start when it has one. Past as
// many as may wait so (`queue`) it is answered at once as a file that cannot be read. A request's client is looked
// at every tenth of a second, outside every lock and by one thread for all of them, while it is read or waits: one
// whose client has gone, or every one when the service ends, is dropped within a tenth of a second and its
// connection closed unanswered.
//
// An answer is the digest of one whole content of the file (see KovHashArchivo): a file that, read to its end, shows
// another size than before its first read, gave another number of bytes than its size, or is no longer the one under
// its name, is answered as a file that cannot be read; one whose times or identity alone moved is read again, and
// answered when it gives the same bytes. A request that waited for a place is a new reading.
class HashPool
{
public:
    // The path a request names.
    using PathOf = std::function<QString(const QByteArray &request)>;
    // The answer for a file's digest, or for a file that could not be read whole when the digest is empty.
    using Answer = std::function<QByteArray(const QString &digest)>;

    HashPool(int places, int queue, WaitingConnections *room, int lane, int placeLane, PathOf pathOf, Answer answer,
             LingeringClose *closing);
    // Stops, waiting for the threads however long they take.
    ~HashPool();
    HashPool(const HashPool &) = delete;
    HashPool &operator=(const HashPool &) = delete;

    // A request may be waiting in the lane: a thread free of its slice takes it.
    void wake();
    // Drops the work in progress, and tells whether every thread has ended within waitMs.
    bool stop(int waitMs);
    // Hashes holding a place, and those having their first slice read.
    int busy() const { return placed.load() + tasting.load(); }
    // Of those, the ones having their first slice read.
    int beginning() const { return tasting.load(); }

    // Where the hashes stand, all at one moment: from the moment its request comes to its lane until its answer, a
    // hash is counted in exactly one of these, so that a settled state can be waited for.
    struct Counts
    {
        // Waiting for their first slice, having it read, holding a place, and waiting for a place.
        int notBegun = 0;
        int beginning = 0;
        int placed = 0;
        int waitingForPlace = 0;
    };
    Counts counts() const;

    // How much of a file one turn reads, of each reading that turn has (a file read again gets the share again):
    // the first one more, so that a file of up to this much is answered at once, also when it is read twice.
    static const qint64 kFirstSliceBytes = qint64(4) * 1024 * 1024;
    static const qint64 kSliceBytes = qint64(1) * 1024 * 1024;
    // How much one read of a file asks for.
    static const int kReadBytes = 64 * 1024;

private:
    struct Hash;
    enum Outcome { Done, More, Failed, Dropped };

    static void *runWorker(void *self);
    static void *runWatcher(void *self);
    void work();
    void watch();
    // The first slice of a request just taken, and where it goes next.
    void taste(const std::shared_ptr<Hash> &hash);
    // A place taken by the one that waited longest for it, opened from its start.
    void place(const std::shared_ptr<Hash> &hash);
    Outcome slice(Hash *hash, qint64 bytes);
    void finish(const std::shared_ptr<Hash> &hash, Outcome outcome);
    // Under the lock.
    void forget(const std::shared_ptr<Hash> &hash);
    // A descriptor of the caller's own of the hash's client, for a look made outside the lock; none once the hash has
    // let its connection go, or when no descriptor is free.
    KovDescriptor clientOf(const std::shared_ptr<Hash> &hash) const;

    const int placeCount;
    const int queue;
    WaitingConnections *room;
    const int lane;
    const int placeLane;
    const PathOf pathOf;
    const Answer answer;
    LingeringClose *closing;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable watcherWake;
    // Read without the lock by the work in progress, between its reads.
    std::atomic<bool> stopping{false};
    // Wakes not yet taken up, so that a wake while every thread is busy is not lost.
    int wakes = 0;
    int ended = 0;
    std::atomic<int> placed{0};
    std::atomic<int> tasting{0};
    // Those holding a place and waiting for their next slice, in turn; and every hash a thread or a place holds,
    // whose clients are looked at.
    std::deque<std::shared_ptr<Hash>> turns;
    std::vector<std::shared_ptr<Hash>> held;
    std::vector<pthread_t> threads;
};

#endif // HASHPOOL_H
