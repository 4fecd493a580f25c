#include "hashpool.h"

#include "archivoseguro.h"
#include "kovhasharchivo.h"
#include "lingeringclose.h"
#include "peerpresence.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unordered_map>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often the clients of the hashes being read, and of those waiting in the room, are looked at.
const int kPresenceCheckMs = 100;
const int kWaitingCheckMs = 250;
// A read of a file that waits for its data (a file of the system's, as the kernel's log) ends the turn after this
// long, so that the others go on.
const int kDataWaitMs = 100;
// A client the system's table of sockets does not list, looks apart, is gone: one reading of the table can miss a
// socket while others come and go.
const int kNotListedLooks = 3;

// Whether a look, with the looks before it, tells the client has gone.
bool goneAfter(PeerPresence::Presence presence, int *notListed)
{
    *notListed = presence == PeerPresence::NotListed ? *notListed + 1 : 0;
    return presence == PeerPresence::Gone || *notListed >= kNotListedLooks;
}

// The file, opened only when it is a regular one; its reads come back at once when it would wait.
KovDescriptor openFile(const QString &path)
{
    KovDescriptor file = abreRegularFd(path);
    if (!file.isOpen())
        return file;
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags != -1)
        ::fcntl(file.get(), F_SETFL, flags | O_NONBLOCK);
    return file;
}

} // namespace

const qint64 HashPool::kFirstSliceBytes;
const qint64 HashPool::kSliceBytes;
const int HashPool::kReadBytes;

struct HashPool::Hash
{
    explicit Hash(WaitingConnections::Ready taken)
        : ready(std::move(taken))
    {
    }

    // Opens the file, looked at before its first read. A request opens its file anew each time it is taken from a
    // lane, and is then a new reading with a digest of its own.
    bool open(const QString &named)
    {
        path = named;
        file = openFile(path);
        if (file.isOpen() && !reading.inicia(file.get(), path))
            file.close();
        return file.isOpen();
    }

    // Owns the client's connection until the hash is answered or goes back to wait, which it does only once it has
    // left the pool's hashes held (see clientOf).
    WaitingConnections::Ready ready;
    QString path;
    KovDescriptor file;
    // Its digest, with what the file showed before its first read.
    KovHashArchivo reading;
    std::atomic<bool> gone{false};
    // Looks in a row that found its client not listed; the look at clients alone counts them.
    int notListed = 0;
};

HashPool::HashPool(int places, int queue, WaitingConnections *room, int lane, int placeLane, PathOf pathOf,
                   Answer answer, LingeringClose *closing)
    : placeCount(qMax(1, places))
    , queue(qMax(0, queue))
    , room(room)
    , lane(lane)
    , placeLane(placeLane)
    , pathOf(std::move(pathOf))
    , answer(std::move(answer))
    , closing(closing)
{
    for (int i = 0; i <= placeCount; ++i) {
        pthread_t thread;
        if (::pthread_create(&thread, nullptr, i == 0 ? &HashPool::runWatcher : &HashPool::runWorker, this) == 0)
            threads.push_back(thread);
    }
}

HashPool::~HashPool()
{
    stop(-1);
    for (const pthread_t thread : threads)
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
    watcherWake.notify_all();
    const auto done = [this] { return ended == int(threads.size()); };
    if (waitMs < 0) {
        changed.wait(lock, done);
        return true;
    }
    return changed.wait_for(lock, std::chrono::milliseconds(waitMs), done);
}

void *HashPool::runWorker(void *self)
{
    static_cast<HashPool *>(self)->work();
    return nullptr;
}

void *HashPool::runWatcher(void *self)
{
    static_cast<HashPool *>(self)->watch();
    return nullptr;
}

void HashPool::work()
{
    ::pthread_setname_np(::pthread_self(), "orvantis-hash");
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        WaitingConnections::Ready ready;
        // A request just come has its first slice before any hash under way has its next. It is taken and counted
        // in one hold of the lock, as a place is below, so that no look at the counts finds it nowhere.
        if (room->takeReady(&ready, lane)) {
            const std::shared_ptr<Hash> hash = std::make_shared<Hash>(std::move(ready));
            ++tasting;
            held.push_back(hash);
            // A lane that became non-empty wakes one thread only: the next one is woken here.
            if (room->readyCount(lane) > 0) {
                ++wakes;
                changed.notify_one();
            }
            lock.unlock();
            taste(hash);
            lock.lock();
            continue;
        }
        // A place that is free goes to the one that waited longest for it.
        if (placed < placeCount && room->takeReady(&ready, placeLane)) {
            const std::shared_ptr<Hash> hash = std::make_shared<Hash>(std::move(ready));
            ++placed;
            held.push_back(hash);
            lock.unlock();
            place(hash);
            lock.lock();
            continue;
        }
        if (!turns.empty()) {
            const std::shared_ptr<Hash> hash = turns.front();
            turns.pop_front();
            lock.unlock();
            const Outcome outcome = slice(hash.get(), kSliceBytes);
            lock.lock();
            if (outcome == More) {
                turns.push_back(hash);
            } else {
                forget(hash);
                --placed;
                lock.unlock();
                finish(hash, outcome);
                lock.lock();
            }
            continue;
        }
        changed.wait(lock, [this] { return stopping || wakes > 0 || !turns.empty(); });
        if (wakes > 0)
            --wakes;
    }
    // Whatever still holds a place is dropped by the threads as they leave.
    while (!turns.empty()) {
        const std::shared_ptr<Hash> hash = turns.front();
        turns.pop_front();
        forget(hash);
        --placed;
        lock.unlock();
        finish(hash, Dropped);
        lock.lock();
    }
    ++ended;
    changed.notify_all();
}

void HashPool::taste(const std::shared_ptr<Hash> &hash)
{
    const Outcome outcome = hash->open(pathOf(hash->ready.request)) ? slice(hash.get(), kFirstSliceBytes) : Failed;
    std::unique_lock<std::mutex> lock(mutex);
    if (outcome == More) {
        // A place when one is free and none waits for it; else a wait for one, its file closed, as long as there is
        // room to wait; else the lane is full. Decided under the lock, so that no two take the last place or the
        // last room to wait.
        const int waitingForPlace = room->readyCount(placeLane);
        if (placed < placeCount && waitingForPlace == 0) {
            ++placed;
            --tasting;
            turns.push_back(hash);
            changed.notify_one();
            return;
        }
        if (placed + waitingForPlace < placeCount + queue) {
            forget(hash);
            hash->file.close();
            room->putBack(std::move(hash->ready), placeLane);
            --tasting;
            return;
        }
    }
    forget(hash);
    --tasting;
    lock.unlock();
    finish(hash, outcome == More ? Failed : outcome);
}

void HashPool::place(const std::shared_ptr<Hash> &hash)
{
    // What the file held while this waited is no part of the new reading: it is looked at again as it is now.
    const bool opened = hash->open(pathOf(hash->ready.request));
    std::unique_lock<std::mutex> lock(mutex);
    if (!opened) {
        forget(hash);
        --placed;
        lock.unlock();
        finish(hash, Failed);
        return;
    }
    turns.push_back(hash);
    changed.notify_one();
}

HashPool::Outcome HashPool::slice(Hash *hash, qint64 bytes)
{
    char block[kReadBytes];
    for (qint64 read = 0;;) {
        // A turn ends with its share read, unless the file has given as many bytes as it had: the read that finds
        // its end is made now, so that a file of exactly a share is answered in this turn.
        if (read >= bytes && hash->reading.leidos() != hash->reading.tamano())
            return More;
        if (stopping || hash->gone)
            return Dropped;
        const ssize_t n = ::read(hash->file.get(), block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd data = {hash->file.get(), POLLIN, 0};
            ::poll(&data, 1, kDataWaitMs);
            return More;
        }
        if (n < 0)
            return Failed;
        const KovHashArchivo::Paso step = n == 0 ? hash->reading.alFinal() : hash->reading.agrega(block, n);
        if (step != KovHashArchivo::Sigue)
            return step == KovHashArchivo::Hecho ? Done : Failed;
        // A file whose times or identity moved is read again from its start, and that reading has the turn's share
        // of its own: a file the first slice reads whole is answered in it, read once or twice.
        read = n == 0 ? 0 : read + n;
    }
}

void HashPool::finish(const std::shared_ptr<Hash> &hash, Outcome outcome)
{
    hash->file.close();
    room->release(hash->ready.charged);
    hash->ready.charged = 0;
    const QString digest = outcome == Done ? hash->reading.hex() : QString();
    if (outcome == Dropped || stopping)
        hash->ready.fd.close();
    else
        LingeringClose::answerAndClose(std::move(hash->ready.fd), answer(digest), closing);
}

HashPool::Counts HashPool::counts() const
{
    std::lock_guard<std::mutex> lock(mutex);
    Counts counts;
    counts.notBegun = room->readyCount(lane);
    counts.beginning = tasting;
    counts.placed = placed;
    counts.waitingForPlace = room->readyCount(placeLane);
    return counts;
}

KovDescriptor HashPool::clientOf(const std::shared_ptr<Hash> &hash) const
{
    // A hash lets its connection go (answered, dropped or put back to wait) only once it has left those held, under
    // the lock: while it is there, its number is its client's.
    std::lock_guard<std::mutex> lock(mutex);
    if (std::find(held.begin(), held.end(), hash) == held.end())
        return KovDescriptor();
    return KovDescriptor(::fcntl(hash->ready.fd.get(), F_DUPFD_CLOEXEC, 0));
}

void HashPool::forget(const std::shared_ptr<Hash> &hash)
{
    held.erase(std::remove(held.begin(), held.end(), hash), held.end());
}

void HashPool::watch()
{
    ::pthread_setname_np(::pthread_self(), "orvantis-peers");
    QDeadlineTimer nextWaitingCheck(kWaitingCheckMs);
    // The waiting requests whose clients the last looks did not find listed, by their serials.
    std::unordered_map<quint64, int> waitingNotListed;
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        watcherWake.wait_for(lock, std::chrono::milliseconds(kPresenceCheckMs), [this] { return stopping.load(); });
        if (stopping)
            break;
        const std::vector<std::shared_ptr<Hash>> looked = held;
        lock.unlock();
        // One look for all: the system's table of sockets, where it is needed, is read once. Each client is looked
        // at through a descriptor of the look's own, so that none is looked at once its connection has been let go.
        PeerPresence presence;
        for (const std::shared_ptr<Hash> &hash : looked) {
            if (stopping)
                break;
            if (hash->gone)
                continue;
            const KovDescriptor client = clientOf(hash);
            if (client.isOpen() && goneAfter(presence.look(client.get()), &hash->notListed))
                hash->gone = true;
        }
        if (nextWaitingCheck.hasExpired()) {
            std::unordered_map<quint64, int> stillNotListed;
            for (const int waitingLane : {lane, placeLane}) {
                std::vector<quint64> gone;
                for (const quint64 serial : room->waitingIn(waitingLane)) {
                    if (stopping)
                        break;
                    const auto before = waitingNotListed.find(serial);
                    int count = before == waitingNotListed.end() ? 0 : before->second;
                    const KovDescriptor client = room->connectionOf(waitingLane, serial);
                    if (client.isOpen() && goneAfter(presence.look(client.get()), &count))
                        gone.push_back(serial);
                    else if (count > 0)
                        stillNotListed[serial] = count;
                }
                room->drop(waitingLane, gone);
            }
            waitingNotListed.swap(stillNotListed);
            nextWaitingCheck.setRemainingTime(kWaitingCheckMs);
        }
        lock.lock();
    }
    ++ended;
    changed.notify_all();
}
