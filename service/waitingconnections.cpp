#include "waitingconnections.h"

#include <QDeadlineTimer>

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// As many events as one wake takes; more simply wait for the next.
const int kEventsPerWake = 256;
// How often requests waiting for the pool look again for a client too slow to keep its place.
const qint64 kReliefMs = 100;
// The least pace rises no further than this: a client sending faster ends a request of the cap within 16 s, so it
// keeps no place for long, and one being sent at full speed on a loaded machine, whose program is not given the
// processor for a moment, is not taken for a slow one.
const qint64 kMostPaceBytes = 4 * 1024 * 1024;
const int kMostDoublings = 40;
// A look for the one to give its place judges at most this many, those heard longest ago, and reads the unread bytes
// of at most this many before it judges them: the work a place costs is bounded however many clients are held.
const int kMostJudged = 512;
const int kMostFreshened = 16;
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
const int WaitingConnections::kDoublingMs;
const int WaitingConnections::kLanes;
const qint64 WaitingConnections::kMostFirst;

WaitingConnections::WaitingConnections(int capacity, std::function<void()> ready, qint64 poolBytes, Arrival arrival,
                                       qint64 paceBytes, std::function<void()> freed)
    : capacity(size_t(qMax(1, capacity)))
    , readyCall(std::move(ready))
    , freedCall(std::move(freed))
    , arrival(std::move(arrival))
    , poolBytes(poolBytes)
    , paceBytes(paceBytes)
    , pollFd(::epoll_create1(EPOLL_CLOEXEC))
    , thread()
{
    epoll_event wakeEvent = {};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.ptr = nullptr;
    running = wakeUp.isValid() && pollFd.isOpen()
              && ::epoll_ctl(pollFd.get(), EPOLL_CTL_ADD, wakeUp.descriptor(), &wakeEvent) == 0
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
    // Without a thread only what was never taken is left, closed with the room.
}

void WaitingConnections::add(KovDescriptor fd)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!running || stopping) {
        // Nothing here can watch it: whoever takes it reads its request.
        const bool first = ready[0].empty();
        Ready unread;
        unread.fd = std::move(fd);
        unread.unread = true;
        ready[0].push_back(std::move(unread));
        lock.unlock();
        if (first && readyCall)
            readyCall();
        return;
    }
    incoming.push_back(std::move(fd));
    wakeUp.wake();
    // Until the room has taken it in and closed what it must for it, if anything can be.
    const quint64 mine = ++addedCount;
    changed.wait(lock, [this, mine] { return admittedCount >= mine || !running || stopping; });
}

bool WaitingConnections::takeReady(Ready *taken, int lane)
{
    std::unique_lock<std::mutex> lock(mutex);
    std::deque<Ready> &queue = ready[qBound(0, lane, kLanes - 1)];
    if (queue.empty())
        return false;
    *taken = std::move(queue.front());
    queue.pop_front();
    const bool tell = owesFreed();
    lock.unlock();
    if (tell)
        freedCall();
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

void WaitingConnections::putBack(Ready back, int lane)
{
    std::lock_guard<std::mutex> lock(mutex);
    back.lane = qBound(0, lane, kLanes - 1);
    ready[back.lane].push_back(std::move(back));
}

std::vector<quint64> WaitingConnections::waitingIn(int lane) const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<quint64> found;
    for (const Ready &each : ready[qBound(0, lane, kLanes - 1)])
        found.push_back(each.serial);
    return found;
}

KovDescriptor WaitingConnections::connectionOf(int lane, quint64 serial) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const std::deque<Ready> &queue = ready[qBound(0, lane, kLanes - 1)];
    const auto found = std::find_if(queue.begin(), queue.end(), [serial](const Ready &each) {
        return each.serial == serial;
    });
    if (found == queue.end())
        return KovDescriptor();
    return KovDescriptor(::fcntl(found->fd.get(), F_DUPFD_CLOEXEC, 0));
}

void WaitingConnections::drop(int lane, const std::vector<quint64> &gone)
{
    if (gone.empty())
        return;
    std::unique_lock<std::mutex> lock(mutex);
    std::deque<Ready> &queue = ready[qBound(0, lane, kLanes - 1)];
    for (auto it = queue.begin(); it != queue.end();) {
        if (std::find(gone.begin(), gone.end(), it->serial) != gone.end()) {
            it->fd.close();
            pool -= it->charged;
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
    // A request waiting for the pool may go on with what was given back.
    if (running && blockedNow.load() > 0)
        wakeUp.wake();
    const bool tell = owesFreed();
    lock.unlock();
    if (tell)
        freedCall();
}

bool WaitingConnections::closeSlowest()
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
        closeReady();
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
    const bool room = roomLocked();
    fullSeen = fullSeen || !room;
    return room;
}

bool WaitingConnections::roomLocked() const
{
    // Those added but not yet watched are clients still sending, as those watched are: only requests that have come,
    // and those that wait for the pool, cannot give their places.
    return size_t(readyTotal() + blockedNow.load()) < capacity;
}

bool WaitingConnections::owesFreed()
{
    if (!fullSeen || !freedCall || !roomLocked())
        return false;
    fullSeen = false;
    return true;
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

        // Reading a client's unread bytes before it is judged may take it off the list.
        bool closed = false;
        if (closeRequests > 0)
            closed = closeOneForPlace(now);
        while (listening.size() + waitingTaken > room) {
            if (!closeOneForPlace(now))
                break;
        }
        if (!blocked.empty() && now >= nextRelief) {
            relievePool(now);
            nextRelief = now + kReliefMs;
        } else {
            resumeBlocked(now);
        }

        lock.lock();
        if (closeRequests > 0) {
            closedOne = closed;
            closeWanted = 0;
        }
        admittedCount = admitted;
        listened = int(listening.size());
        blockedNow = int(blocked.size());
        changed.notify_all();
        if (owesFreed()) {
            lock.unlock();
            freedCall();
            lock.lock();
        }

        qint64 timeout = byDeadline.empty() ? -1 : qBound<qint64>(0, byDeadline.front()->deadline - now,
                                                                  RequestReader::kWaitMs);
        if (!blocked.empty())
            timeout = timeout < 0 ? kReliefMs : qMin(timeout, kReliefMs);
        lock.unlock();
        const int count = ::epoll_wait(pollFd.get(), events.data(), int(events.size()), int(timeout));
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
    for (KovDescriptor &fd : incoming) {
        listening.emplace_back();
        Watched &added = listening.back();
        added.fd = std::move(fd);
        added.self = std::prev(listening.end());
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
        block(watched, now);
        return;
    }
    // No more than the room made: the pool counts what the buffer holds.
    reader.attempt(watched->fd.get(), qMax(1, qMin(kSliceBytes, reader.capacity() - before)));
    // Once the peer has closed its side there is nothing to wait for: the rules end the reading at once.
    while (reader.state() == RequestReader::Reading && !reader.peerOpen())
        reader.attempt(watched->fd.get(), 1);
    charge(watched);
    if (reader.state() != RequestReader::Reading) {
        leave(watched);
        return;
    }
    // A read that took all it asked for may have left nothing behind it.
    const int got = reader.size() - before;
    watched->pace.heard(now, got, reader.drained() || pendingBytes(watched->fd.get()) == 0);
    if (got > 0)
        listening.splice(listening.end(), listening, watched->self);
    byDeadline.erase(watched->queued);
    watched->deadline = now + RequestReader::kWaitMs;
    watched->queued = byDeadline.insert(byDeadline.end(), watched);
}

bool WaitingConnections::makeRoom(Watched *watched)
{
    RequestReader &reader = watched->reader;
    const qint64 size = reader.size();
    const qint64 capacity = reader.capacity();
    const int pending = pendingBytes(watched->fd.get());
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
    if (::epoll_ctl(pollFd.get(), EPOLL_CTL_ADD, watched->fd.get(), &event) != 0) {
    }
    watched->blocked = false;
    watched->pace.start(now);
    listening.splice(listening.end(), listening, watched->self);
    watched->deadline = now + RequestReader::kWaitMs;
    watched->queued = byDeadline.insert(byDeadline.end(), watched);
}

void WaitingConnections::unwatch(Watched *watched)
{
    if (watched->blocked) {
        blocked.erase(watched->queued);
        return;
    }
    ::epoll_ctl(pollFd.get(), EPOLL_CTL_DEL, watched->fd.get(), nullptr);
    byDeadline.erase(watched->queued);
}

// Its client's bytes wait in the kernel's buffers; it has no deadline meanwhile, as it is not silent. It holds what
// it held when it stopped, so those holding least stand first, to go on first as room frees.
void WaitingConnections::block(Watched *watched, qint64 now)
{
    unwatch(watched);
    watched->blocked = true;
    if (blocked.empty() && (pressureEnded < 0 || now - pressureEnded >= ClientPace::kWindowMs))
        pressureSince = now;
    auto before = blocked.begin();
    while (before != blocked.end() && (*before)->charged <= watched->charged)
        ++before;
    watched->queued = blocked.insert(before, watched);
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
    done.fd = std::move(watched->fd);
    done.state = state;
    // A request past the cap holds nothing more: its bytes go here.
    if (state == RequestReader::Complete) {
        done.request = watched->reader.takeRequest();
        done.charged = watched->charged;
    } else {
        pool -= watched->charged;
    }
    // Still counted among those coming until it is counted in its lane, so that a look at what the room holds
    // never finds it counted nowhere.
    listening.erase(watched->self);
    if (arrival && !arrival(&done)) {
        // Answered already: what it held goes with it.
        listened = int(listening.size());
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
    done.serial = ++serials;
    const bool first = ready[done.lane].empty();
    ready[done.lane].push_back(std::move(done));
    listened = int(listening.size());
    lock.unlock();
    if (first && readyCall)
        readyCall();
}

void WaitingConnections::closeWatched(Watched *watched)
{
    unwatch(watched);
    stopGrowing(watched);
    pool -= watched->charged;
    watched->fd.close();
    listening.erase(watched->self);
    listened = int(listening.size());
}

bool WaitingConnections::mayGiveWayForBytes(Watched *watched, qint64 now, qint64 slowerThan) const
{
    const ClientPace &pace = watched->pace;
    return watched->charged > 0 && !pace.inGrace(now) && !pace.atSpeed(now) && pace.bytesPerSecond(now) < slowerThan;
}

WaitingConnections::Watched *WaitingConnections::slowestForPlace(qint64 now)
{
    ++looks;
    for (int freshened = 0;; ++freshened) {
        // In the order they were last heard from: the first idle one is the one idle longest, and one heard later
        // than those judged is sending.
        Watched *found = nullptr;
        ClientPace::Rank least;
        int judged = 0;
        for (Watched &watched : listening) {
            if (watched.blocked)
                continue;
            const ClientPace::Rank rank = watched.pace.rank(now, watched.charged);
            if (!found || rank < least) {
                found = &watched;
                least = rank;
            }
            if (least.standing == 0 || ++judged >= kMostJudged)
                break;
        }
        if (!found || found->freshened == looks || freshened >= kMostFreshened || pendingBytes(found->fd.get()) == 0)
            return found;
        // What it has sent counts before it is judged: reading it may end its request, or move it up.
        found->freshened = looks;
        attempt(found, now);
    }
}

bool WaitingConnections::closeOneForPlace(qint64 now)
{
    Watched *found = slowestForPlace(now);
    if (found) {
        ++(found->pace.idle(now) ? idleClosed : sendingClosed);
        closeWatched(found);
    }
    return found;
}

qint64 WaitingConnections::leastPace(qint64 now) const
{
    const qint64 doublings = qBound<qint64>(0, (now - pressureSince) / kDoublingMs, kMostDoublings);
    return qMin(paceBytes << doublings, qMax(paceBytes, kMostPaceBytes));
}

void WaitingConnections::relievePool(qint64 now)
{
    resumeBlocked(now);
    if (paceBytes <= 0 || blocked.empty())
        return;
    const qint64 least = leastPace(now);
    std::vector<std::pair<ClientPace::Rank, Watched *>> slow;
    for (Watched &watched : listening) {
        if (!watched.blocked && mayGiveWayForBytes(&watched, now, least))
            slow.emplace_back(watched.pace.rank(now, watched.charged), &watched);
    }
    std::sort(slow.begin(), slow.end(),
              [](const std::pair<ClientPace::Rank, Watched *> &a, const std::pair<ClientPace::Rank, Watched *> &b) {
                  return a.first < b.first;
              });
    // Reading one, or letting a request go on, closes no other: those named stay held until closed here.
    for (const auto &each : slow) {
        if (blocked.empty())
            return;
        Watched *watched = each.second;
        // What it has sent counts before it is judged: one whose bytes wait is read now, and judged again next time.
        if (pendingBytes(watched->fd.get()) > 0) {
            attempt(watched, now);
            continue;
        }
        closeWatched(watched);
        resumeBlocked(now);
    }
}

void WaitingConnections::resumeBlocked(qint64 now)
{
    // Each one that fits goes on, for a slice, those holding least first; one that then finds no room again waits
    // among the others by what it holds.
    for (auto it = blocked.begin(); it != blocked.end();) {
        Watched *watched = *it;
        ++it;
        if (makeRoom(watched)) {
            blocked.erase(watched->queued);
            watch(watched, now);
        }
    }
    // With none of them fitting, the one holding least may go past the pool, to its end: requests that fill the pool
    // between them are read one after the other so, and never wait for each other for good, and a short request
    // waits for no long one.
    if (!blocked.empty() && !privileged) {
        privileged = blocked.front();
        if (makeRoom(privileged)) {
            blocked.pop_front();
            watch(privileged, now);
        }
    }
    if (blocked.empty())
        pressureEnded = now;
}

void WaitingConnections::closeEverything()
{
    while (!listening.empty())
        closeWatched(&listening.front());
    incoming.clear();
    closeReady();
    listened = 0;
    blockedNow = 0;
    admittedCount = addedCount;
}

void WaitingConnections::closeReady()
{
    for (std::deque<Ready> &lane : ready) {
        for (const Ready &left : lane)
            pool -= left.charged;
        lane.clear();
    }
}
