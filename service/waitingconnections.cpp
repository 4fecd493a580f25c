#include "waitingconnections.h"

#include "peerpresence.h"

#include <QDeadlineTimer>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// As many events as one wake takes; more simply wait for the next.
const int kEventsPerWake = 256;
// How often requests waiting for the pool look again for a client too slow to keep its place, and how often the
// requests waiting to be taken are looked at for clients that have gone.
const qint64 kReliefMs = 100;
// How long the request let past the pool may pause, while others wait for the pool.
const qint64 kPauseMs = 250;
const qint64 kDropCheckMs = 250;
// A buffer grows by half its size at a time, by this much at most, so that a request is copied a few times only and
// holds little it has not filled.
const int kMostGrowth = 4 * 1024 * 1024;

// Milliseconds of the steady clock.
qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}

// Bytes the client has sent that are not read yet.
int pendingBytes(int fd)
{
    int pending = 0;
    if (::ioctl(fd, FIONREAD, &pending) != 0)
        return 0;
    return pending;
}

} // namespace

const int WaitingConnections::kFloorBytes;
const qint64 WaitingConnections::kPoolBytes;
const int WaitingConnections::kSliceBytes;
const int WaitingConnections::kPaceBytes;
const int WaitingConnections::kPaceMs;
const int WaitingConnections::kLanes;
const qint64 WaitingConnections::kMostFirst;

WaitingConnections::WaitingConnections(int capacity, std::function<void()> ready, qint64 poolBytes, Arrival arrival,
                                       qint64 paceBytes)
    : capacity(size_t(qMax(1, capacity)))
    , readyCall(std::move(ready))
    , arrival(std::move(arrival))
    , poolBytes(poolBytes)
    , paceBytes(paceBytes)
    , thread()
{
    pollFd = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event wakeEvent = {};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.ptr = nullptr;
    running = wakeUp.isValid() && pollFd >= 0
              && ::epoll_ctl(pollFd, EPOLL_CTL_ADD, wakeUp.descriptor(), &wakeEvent) == 0
              && ::pthread_create(&thread, nullptr, &WaitingConnections::run, this) == 0;
}

WaitingConnections::~WaitingConnections()
{
    bool joined = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (running) {
            stopping = true;
            wakeUp.wake();
            joined = true;
        }
    }
    if (joined)
        ::pthread_join(thread, nullptr);
    // Without a thread only what was never taken is left.
    for (const std::deque<Ready> &lane : ready) {
        for (const Ready &left : lane)
            ::close(left.fd);
    }
    if (pollFd >= 0)
        ::close(pollFd);
}

void WaitingConnections::add(int fd)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!running || stopping) {
        // Nothing here can watch it: whoever takes it reads its request.
        const bool first = ready[0].empty();
        Ready unread;
        unread.fd = fd;
        unread.unread = true;
        ready[0].push_back(unread);
        lock.unlock();
        if (first && readyCall)
            readyCall();
        return;
    }
    incoming.push_back(fd);
    wakeUp.wake();
    // Until the room has taken it in and closed what it must for it, if anything can be.
    const quint64 mine = ++addedCount;
    changed.wait(lock, [this, mine] { return admittedCount >= mine || !running || stopping; });
}

bool WaitingConnections::takeReady(Ready *taken, int lane)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::deque<Ready> &queue = ready[qBound(0, lane, kLanes - 1)];
    if (queue.empty())
        return false;
    *taken = std::move(queue.front());
    queue.pop_front();
    return true;
}

void WaitingConnections::release(qint64 charged)
{
    if (charged <= 0)
        return;
    pool -= charged;
    // A request waiting for the pool may go on.
    std::lock_guard<std::mutex> lock(mutex);
    if (running && blockedNow.load() > 0)
        wakeUp.wake();
}

int WaitingConnections::readyCount(int lane) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return int(ready[qBound(0, lane, kLanes - 1)].size());
}

void WaitingConnections::dropWhenGone(int lane)
{
    std::lock_guard<std::mutex> lock(mutex);
    dropLane[qBound(0, lane, kLanes - 1)] = true;
}

bool WaitingConnections::closeLongestSilent()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!running || stopping)
        return false;
    ++closeWanted;
    wakeUp.wake();
    changed.wait(lock, [this] { return closeWanted == 0 || !running; });
    return running && closedOne;
}

void WaitingConnections::closeAll()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!running) {
        for (std::deque<Ready> &lane : ready) {
            for (const Ready &left : lane) {
                ::close(left.fd);
                pool -= left.charged;
            }
            lane.clear();
        }
        return;
    }
    closeAllWanted = true;
    wakeUp.wake();
    changed.wait(lock, [this] { return !closeAllWanted || !running; });
}

void WaitingConnections::setCapacity(int count)
{
    std::lock_guard<std::mutex> lock(mutex);
    capacity = size_t(qMax(1, count));
    if (running)
        wakeUp.wake();
}

bool WaitingConnections::hasRoom() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Those added but not yet watched are clients still sending, as those watched are: only requests that have come,
    // and those that wait for the pool, cannot give their places.
    return size_t(readyTotal() + blockedNow.load()) < capacity;
}

int WaitingConnections::held() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return heldCount();
}

int WaitingConnections::heldCount() const
{
    return int(incoming.size()) + readyTotal() + listened.load();
}

int WaitingConnections::readyTotal() const
{
    int total = 0;
    for (const std::deque<Ready> &lane : ready)
        total += int(lane.size());
    return total;
}

void *WaitingConnections::run(void *self)
{
    static_cast<WaitingConnections *>(self)->serve();
    return nullptr;
}

void WaitingConnections::serve()
{
    std::vector<epoll_event> events(kEventsPerWake);
    qint64 nextRelief = 0;
    std::unique_lock<std::mutex> lock(mutex);
    forever {
        if (stopping || closeAllWanted) {
            closeEverything();
            closeAllWanted = false;
            changed.notify_all();
            if (stopping) {
                running = false;
                return;
            }
        }
        qint64 now = nowMs();
        admitIncoming(now);
        const quint64 admitted = addedCount;
        const int closeRequests = closeWanted;
        const size_t waitingTaken = size_t(readyTotal());
        const size_t room = capacity;
        lock.unlock();

        // Reading a client found not silent may take it off the list, or move it to its end.
        bool closed = false;
        if (closeRequests > 0) {
            if (Watched *silent = longestSilent(now)) {
                closeWatched(silent);
                closed = true;
            }
        }
        while (listening.size() + waitingTaken > room) {
            Watched *silent = longestSilent(now);
            if (!silent)
                break;
            closeWatched(silent);
        }
        if (!blocked.empty() && now >= nextRelief) {
            relievePool(now);
            nextRelief = now + kReliefMs;
        } else {
            resumeBlocked(now);
        }

        lock.lock();
        if (now >= nextDropCheck) {
            dropGone();
            nextDropCheck = now + kDropCheckMs;
        }
        if (closeRequests > 0) {
            closedOne = closed;
            closeWanted = 0;
        }
        admittedCount = admitted;
        listened = int(listening.size());
        blockedNow = int(blocked.size());
        changed.notify_all();

        qint64 timeout = byDeadline.empty() ? -1 : qBound<qint64>(0, byDeadline.front()->deadline - now,
                                                                  RequestReader::kWaitMs);
        if (!blocked.empty())
            timeout = timeout < 0 ? kReliefMs : qMin(timeout, kReliefMs);
        bool dropping = false;
        for (int lane = 0; lane < kLanes; ++lane)
            dropping = dropping || (dropLane[lane] && !ready[lane].empty());
        if (dropping)
            timeout = timeout < 0 ? kDropCheckMs : qMin(timeout, kDropCheckMs);
        lock.unlock();
        const int count = ::epoll_wait(pollFd, events.data(), int(events.size()), int(timeout));
        now = nowMs();
        // A connection added before its neighbour's bytes came stands before it, however the two were woken for.
        lock.lock();
        admitIncoming(now);
        lock.unlock();
        // Each connection gets one slice a wake: epoll hands those still ready back in turn.
        for (int i = 0; i < count; ++i) {
            Watched *watched = static_cast<Watched *>(events.at(size_t(i)).data.ptr);
            if (watched)
                attempt(watched, now);
            else
                wakeUp.clear();
        }
        while (!byDeadline.empty() && byDeadline.front()->deadline <= now)
            attempt(byDeadline.front(), now);
        lock.lock();
    }
}

void WaitingConnections::admitIncoming(qint64 now)
{
    for (const int fd : incoming) {
        listening.emplace_back();
        Watched &added = listening.back();
        added.fd = fd;
        added.self = std::prev(listening.end());
        added.lastHeard = now;
        added.windowStart = now;
        watch(&added, now);
    }
    incoming.clear();
    listened = int(listening.size());
}

void WaitingConnections::attempt(Watched *watched, qint64 now)
{
    RequestReader &reader = watched->reader;
    const int before = reader.size();
    if (!makeRoom(watched)) {
        block(watched);
        return;
    }
    // No more than the room made: the pool counts what the buffer holds.
    reader.attempt(watched->fd, qMax(1, qMin(kSliceBytes, reader.capacity() - before)));
    // Once the peer has closed its side there is nothing to wait for: the rules end the reading at once.
    while (reader.state() == RequestReader::Reading && !reader.peerOpen())
        reader.attempt(watched->fd, 1);
    charge(watched);
    if (reader.state() != RequestReader::Reading) {
        leave(watched);
        return;
    }
    const int got = reader.size() - before;
    if (got > 0) {
        watched->lastHeard = now;
        recentBytes(watched, now);
        watched->windowBytes += got;
        listening.splice(listening.end(), listening, watched->self);
    }
    byDeadline.erase(watched->queued);
    watched->deadline = now + RequestReader::kWaitMs;
    watched->queued = byDeadline.insert(byDeadline.end(), watched);
}

bool WaitingConnections::makeRoom(Watched *watched)
{
    RequestReader &reader = watched->reader;
    const qint64 size = reader.size();
    const qint64 capacity = reader.capacity();
    const int pending = pendingBytes(watched->fd);
    // The client's end of data, or a reset, needs no room to be read.
    const qint64 wanted = size + qMin(pending, kSliceBytes);
    if (pending == 0 || wanted <= capacity)
        return true;
    // Past the cap the reading ends: no more than that is ever held. While requests wait for the pool, each takes
    // little more than it is about to fill, so that what the pool has is shared a few slices at a time; growing by
    // a share of what it holds, not by a slice, keeps a buffer from being copied whole for every slice it reads. The
    // one let past the pool grows as freely as with no one waiting: its room is its own.
    const bool first = watched == privileged;
    const qint64 growth = qMin<qint64>(blocked.empty() || first ? capacity / 2 : capacity / 8, kMostGrowth);
    const qint64 grown = qMin(kMostFirst, qMax(wanted, capacity + growth));
    // The one that waited longest may take its cap beyond the pool; the others share the pool with whatever else is
    // held.
    const qint64 others = pool.load() - watched->charged - (first || !privileged ? 0 : privileged->charged);
    const qint64 room = first ? poolBytes + kMostFirst : poolBytes;
    // Short of that growth it takes what the pool has left, at once: a buffer grows by a slice only when no more is
    // free, and the pool is then full.
    const qint64 most = qMax<qint64>(kFloorBytes, room - others + kFloorBytes);
    const qint64 target = qMin(grown, most);
    if (target < wanted)
        return false;
    grownTotal += size;
    reader.reserve(int(target));
    charge(watched);
    return true;
}

void WaitingConnections::charge(Watched *watched)
{
    const qint64 held = qMax<qint64>(0, qint64(watched->reader.capacity()) - kFloorBytes);
    pool += held - watched->charged;
    watched->charged = held;
}

void WaitingConnections::stopGrowing(Watched *watched)
{
    if (watched == privileged)
        privileged = nullptr;
}

void WaitingConnections::watch(Watched *watched, qint64 now)
{
    epoll_event event = {};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.ptr = watched;
    // Without a place in the set the connection is only looked at when its wait ends.
    if (::epoll_ctl(pollFd, EPOLL_CTL_ADD, watched->fd, &event) != 0) {
    }
    watched->blocked = false;
    watched->watchedSince = now;
    watched->deadline = now + RequestReader::kWaitMs;
    watched->queued = byDeadline.insert(byDeadline.end(), watched);
}

void WaitingConnections::unwatch(Watched *watched)
{
    if (watched->blocked) {
        blocked.erase(watched->queued);
        return;
    }
    ::epoll_ctl(pollFd, EPOLL_CTL_DEL, watched->fd, nullptr);
    byDeadline.erase(watched->queued);
}

// Its client's bytes wait in the kernel's buffers; it has no deadline meanwhile, as it is not silent.
void WaitingConnections::block(Watched *watched)
{
    unwatch(watched);
    watched->blocked = true;
    watched->queued = blocked.insert(blocked.end(), watched);
}

// A request has come, whole or past the cap: it waits to be taken, unread further. A connection that sent nothing at
// all would only be closed unanswered: that is done here.
void WaitingConnections::leave(Watched *watched)
{
    const RequestReader::State state = watched->reader.state();
    if (state == RequestReader::Complete && watched->reader.size() == 0) {
        closeWatched(watched);
        return;
    }
    unwatch(watched);
    stopGrowing(watched);
    Ready done;
    done.fd = watched->fd;
    done.state = state;
    // A request past the cap holds nothing more: its bytes go here.
    if (state == RequestReader::Complete) {
        done.request = watched->reader.takeRequest();
        done.charged = watched->charged;
    } else {
        pool -= watched->charged;
    }
    listening.erase(watched->self);
    listened = int(listening.size());
    if (arrival && !arrival(&done)) {
        // Answered already: what it held goes with it.
        pool -= done.charged;
        return;
    }
    // The arrival may have kept less of the request than came.
    const qint64 kept = qMax<qint64>(0, qint64(done.request.capacity()) - kFloorBytes);
    if (kept < done.charged) {
        pool -= done.charged - kept;
        done.charged = kept;
    }
    done.lane = qBound(0, done.lane, kLanes - 1);
    std::unique_lock<std::mutex> lock(mutex);
    const bool first = ready[done.lane].empty();
    ready[done.lane].push_back(std::move(done));
    lock.unlock();
    if (first && readyCall)
        readyCall();
}

void WaitingConnections::closeWatched(Watched *watched)
{
    unwatch(watched);
    stopGrowing(watched);
    pool -= watched->charged;
    ::close(watched->fd);
    listening.erase(watched->self);
    listened = int(listening.size());
}

bool WaitingConnections::reallySilent(Watched *watched, qint64 now)
{
    pollfd readable = {watched->fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&readable, 1, 0) > 0) {
        attempt(watched, now);
        return false;
    }
    // Nothing unread: its client is the one waiting, however lately it was heard. Those heard longest ago stand
    // first, so a newcomer goes only when every other one is still sending.
    return true;
}

WaitingConnections::Watched *WaitingConnections::longestSilent(qint64 now)
{
    // Each one found not silent is read, and goes to the end or leaves: it is looked at again once, as it may have
    // sent all it had.
    size_t looked = 0;
    const size_t most = 2 * listening.size();
    for (auto it = listening.begin(); it != listening.end() && looked < most; ++looked) {
        Watched *watched = &*it;
        ++it;
        if (watched->blocked)
            continue;
        if (reallySilent(watched, now))
            return watched;
    }
    return nullptr;
}

qint64 WaitingConnections::recentBytes(Watched *watched, qint64 now)
{
    if (now - watched->windowStart >= 2 * kPaceMs) {
        watched->lastWindowBytes = 0;
        watched->windowBytes = 0;
        watched->windowStart = now;
    } else if (now - watched->windowStart >= kPaceMs) {
        watched->lastWindowBytes = watched->windowBytes;
        watched->windowBytes = 0;
        watched->windowStart += kPaceMs;
    }
    return watched->lastWindowBytes + watched->windowBytes;
}

void WaitingConnections::relievePool(qint64 now)
{
    // The request let past the pool was let go on so that it ends: one that pauses meanwhile gives way at once.
    if (paceBytes > 0 && privileged && !privileged->blocked && now - privileged->lastHeard >= kPauseMs
        && pendingBytes(privileged->fd) == 0)
        closeWatched(privileged);
    resumeBlocked(now);
    // Bounded, as a client found sending is read before it is looked at again.
    for (size_t round = 0; !blocked.empty() && round < listening.size() + 1; ++round) {
        Watched *slowest = nullptr;
        qint64 least = 0;
        for (Watched &watched : listening) {
            if (watched.blocked || watched.charged == 0 || now - watched.watchedSince < kPaceMs)
                continue;
            const qint64 recent = recentBytes(&watched, now);
            if (recent >= paceBytes)
                continue;
            if (!slowest || recent < least || (recent == least && watched.lastHeard < slowest->lastHeard)) {
                slowest = &watched;
                least = recent;
            }
        }
        if (!slowest)
            return;
        // What it has sent is taken first: only a client still too slow with it gives way.
        if (pendingBytes(slowest->fd) > 0) {
            attempt(slowest, now);
            continue;
        }
        closeWatched(slowest);
        resumeBlocked(now);
    }
}

void WaitingConnections::resumeBlocked(qint64 now)
{
    // Each one that fits goes on, for a slice; one that then finds no room again waits behind the others.
    for (auto it = blocked.begin(); it != blocked.end();) {
        Watched *watched = *it;
        ++it;
        if (makeRoom(watched)) {
            blocked.erase(watched->queued);
            watch(watched, now);
        }
    }
    // With none of them fitting, the one that has waited longest may go past the pool, to its end: requests that fill
    // the pool between them are read one after the other so, and never wait for each other for good.
    if (blocked.empty() || privileged)
        return;
    privileged = blocked.front();
    if (makeRoom(privileged)) {
        blocked.pop_front();
        watch(privileged, now);
    }
}

// Under the lock.
void WaitingConnections::dropGone()
{
    for (int lane = 0; lane < kLanes; ++lane) {
        if (!dropLane[lane])
            continue;
        std::deque<Ready> &queue = ready[lane];
        for (auto it = queue.begin(); it != queue.end();) {
            if (PeerPresence::hasLeft(it->fd)) {
                ::close(it->fd);
                pool -= it->charged;
                it = queue.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void WaitingConnections::closeEverything()
{
    while (!listening.empty())
        closeWatched(&listening.front());
    for (const int fd : incoming)
        ::close(fd);
    incoming.clear();
    for (std::deque<Ready> &lane : ready) {
        for (const Ready &left : lane) {
            ::close(left.fd);
            pool -= left.charged;
        }
        lane.clear();
    }
    listened = 0;
    blockedNow = 0;
    admittedCount = addedCount;
}
