#ifndef HASHPOOL_H
#define HASHPOOL_H

#include "waitingconnections.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include <pthread.h>

class LingeringClose;

// Serves the requests that may last as long as the file they read (hashes) on a few threads of their own, so that
// however many there are, and however long their files, they hold no place that other requests need: the rest wait
// their turn in their lane of the room, where those whose clients go are closed. A request being served watches its
// client: once the client has gone, or the service ends, its work is dropped within a tenth of a second and the
// connection closed unanswered.
class HashPool
{
public:
    // The answer to a request, asking `goOn` as it works; an empty answer when it was told to stop.
    using Serve = std::function<QByteArray(const QByteArray &request, const std::function<bool()> &goOn)>;

    HashPool(int threads, WaitingConnections *room, int lane, Serve serve, LingeringClose *closing);
    // Stops, waiting for the threads however long they take.
    ~HashPool();
    HashPool(const HashPool &) = delete;
    HashPool &operator=(const HashPool &) = delete;

    // A request may be waiting in the lane: a thread that is free takes it.
    void wake();
    // Drops the work in progress, and tells whether every thread has ended within waitMs.
    bool stop(int waitMs);
    // Requests being served now.
    int busy() const { return serving.load(); }
    int threads() const { return int(workers.size()); }

private:
    static void *run(void *self);
    void work();
    void serveOne(WaitingConnections::Ready *ready);

    WaitingConnections *room;
    const int lane;
    const Serve serve;
    LingeringClose *closing;
    mutable std::mutex mutex;
    std::condition_variable changed;
    // Read without the lock by the work in progress, between its reads.
    std::atomic<bool> stopping{false};
    // Wakes not yet taken up, so that a wake while every thread is busy is not lost.
    int wakes = 0;
    int ended = 0;
    std::atomic<int> serving{0};
    std::vector<pthread_t> workers;
};

#endif // HASHPOOL_H
