#include "hashpool.h"

#include "lingeringclose.h"
#include "peerpresence.h"

#include <QDeadlineTimer>

#include <chrono>

#include <unistd.h>

namespace {

// How often a request being served looks whether its client is still there.
const qint64 kPresenceCheckMs = 100;

} // namespace

HashPool::HashPool(int threads, WaitingConnections *room, int lane, Serve serve, LingeringClose *closing)
    : room(room)
    , lane(lane)
    , serve(std::move(serve))
    , closing(closing)
{
    for (int i = 0; i < qMax(1, threads); ++i) {
        pthread_t thread;
        if (::pthread_create(&thread, nullptr, &HashPool::run, this) == 0)
            workers.push_back(thread);
    }
}

HashPool::~HashPool()
{
    stop(-1);
    for (const pthread_t thread : workers)
        ::pthread_join(thread, nullptr);
}

void HashPool::wake()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++wakes;
    changed.notify_one();
}

bool HashPool::stop(int waitMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    stopping = true;
    changed.notify_all();
    const auto done = [this] { return ended == int(workers.size()); };
    if (waitMs < 0) {
        changed.wait(lock, done);
        return true;
    }
    return changed.wait_for(lock, std::chrono::milliseconds(waitMs), done);
}

void *HashPool::run(void *self)
{
    static_cast<HashPool *>(self)->work();
    return nullptr;
}

void HashPool::work()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        lock.unlock();
        WaitingConnections::Ready ready;
        const bool taken = room->takeReady(&ready, lane);
        if (taken) {
            // A lane that became non-empty wakes one thread only: the next one is woken here.
            if (room->readyCount(lane) > 0)
                wake();
            serveOne(&ready);
        }
        lock.lock();
        if (taken)
            continue;
        changed.wait(lock, [this] { return stopping || wakes > 0; });
        if (wakes > 0)
            --wakes;
    }
    ++ended;
    changed.notify_all();
}

void HashPool::serveOne(WaitingConnections::Ready *ready)
{
    ++serving;
    const int fd = ready->fd;
    QDeadlineTimer nextCheck(kPresenceCheckMs);
    bool gone = false;
    const auto goOn = [this, fd, &nextCheck, &gone] {
        if (stopping.load())
            return false;
        if (nextCheck.hasExpired()) {
            gone = PeerPresence::hasLeft(fd);
            nextCheck.setRemainingTime(kPresenceCheckMs);
        }
        return !gone;
    };
    const QByteArray answer = serve(ready->request, goOn);
    ready->request = QByteArray();
    room->release(ready->charged);
    if (answer.isEmpty())
        ::close(fd);
    else
        LingeringClose::answerAndClose(fd, answer, closing);
    --serving;
}
