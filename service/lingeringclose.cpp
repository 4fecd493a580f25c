/*
 * Closes answered connections on a thread of its own. A connection thread calls answerAndClose,
 * which writes the answer while draining what the client sends, shuts the sending side, and hands
 * the descriptor to takeOver. takeOver queues the descriptor under the mutex with its deadlines,
 * waiting for room when the queue is full. serve polls the wake-up descriptor and every held
 * connection without the lock, drops incoming bytes, and closes each connection for one reason.
 * closeAll and the destructor set flags and wake serve, and every count ends up in totals.
 */
#include "lingeringclose.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <utility>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The steady clock keeps the deadlines apart from changes to the wall clock.
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Closes the connection, telling whether bytes of the client were left unread, which makes the end a reset.
bool closeTelling(KovDescriptor fd)
{
    int queued = 0;
    // When the FIONREAD query fails, the connection is taken as having nothing unread.
    const bool unread = ::ioctl(fd.get(), FIONREAD, &queued) == 0 && queued > 0;
    fd.close();
    return unread;
}

void keepShortest(qint64 *shortest, qint64 silenceMs)
{
    // -1 means no silence has been kept yet, and a negative silence is never kept.
    if (silenceMs >= 0 && (*shortest < 0 || silenceMs < *shortest))
        *shortest = silenceMs;
}

void add(LingeringClose::Counts *counts, const LingeringClose::Counts &more)
{
    counts->handedOver += more.handedOver;
    counts->dropped += more.dropped;
    counts->silent += more.silent;
    counts->done += more.done;
    counts->pastLimit += more.pastLimit;
    counts->waitOver += more.waitOver;
    counts->forRoom += more.forRoom;
    counts->atOnce += more.atOnce;
    counts->reset += more.reset;
    keepShortest(&counts->shortestSilenceMs, more.shortestSilenceMs);
}

} // namespace

// These definitions give the in-class constants storage, which they need wherever they are bound
// to a reference.
const int LingeringClose::kSliceMs;
const int LingeringClose::kWaitMs;
const qint64 LingeringClose::kDropLimitBytes;

// A capacity of 0 or less becomes 1. Without a valid wake-up the thread is never made, so running
// stays false and every hand-over is closed at once.
LingeringClose::LingeringClose(int capacity, int waitMs)
    : capacity(size_t(qMax(1, capacity)))
    , waitMs(waitMs)
    , thread()
{
    if (!wakeUp.isValid())
        return;
    connections.reserve(this->capacity);
    // pthread_create returns 0 only when the thread exists, so running is never true without a
    // thread to join.
    running = ::pthread_create(&thread, nullptr, &LingeringClose::run, this) == 0;
}

LingeringClose::~LingeringClose()
{
    {
        // If the thread never ran there is nothing to join; otherwise stopping makes serve close
        // everything it holds and return.
        std::lock_guard<std::mutex> lock(mutex);
        if (!running)
            return;
        stopping = true;
        wakeUp.wake();
    }
    ::pthread_join(thread, nullptr);
}

bool LingeringClose::dropAvailable(int fd, qint64 *dropped)
{
    char unread[65536];
    // A read of 0 means the client closed its side, and any error other than EINTR or EAGAIN is a
    // lost connection; both return false. EINTR retries, and EAGAIN means nothing more has arrived
    // yet.
    while (*dropped <= kDropLimitBytes) {
        const ssize_t n = ::recv(fd, unread, sizeof unread, MSG_DONTWAIT);
        if (n > 0)
            *dropped += n;
        else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        else if (errno != EINTR)
            return true;
    }
    return true;
}

// What has arrived so far is read first, so that a client that has sent everything gets an orderly end, and one
// still sending cannot make the close wait.
void LingeringClose::finish(KovDescriptor fd, Counts *counts)
{
    int queued = 0;
    if (::ioctl(fd.get(), FIONREAD, &queued) == 0 && queued > 0) {
        // Starting the count at the limit minus what is queued makes dropAvailable read the queued
        // bytes plus at most one further read. For example, with 1000 bytes queued the count
        // reaches the limit exactly, and the loop makes one more read that may take up to 65536
        // bytes. Only the difference is added to the counts.
        const qint64 from = kDropLimitBytes - queued;
        qint64 dropped = from;
        dropAvailable(fd.get(), &dropped);
        counts->dropped += dropped - from;
    }
    counts->reset += closeTelling(std::move(fd)) ? 1 : 0;
}

// Bytes the client sent after its request, left unread, would make the closing a reset, and a reset can throw away
// the answer before the client has read it. So they are read and dropped while the answer is written (a client
// still sending may read nothing until it is done); once the end of this side has told the client that the answer
// is whole, the connection goes to the closing thread, which drops them for as long as they keep coming.
bool LingeringClose::writeAnswer(int fd, const QByteArray &answer, qint64 *dropped)
{
    const char *data = answer.constData();
    size_t left = size_t(answer.size());
    // This turns false once the client has closed its side; draining then stops, and the call ends
    // false after the answer is written.
    bool peerSending = true;
    while (left > 0) {
        const ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            left -= size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Input is polled only while the client may still send and the limit is not passed, so
            // a finished or over-limit client cannot wake the poll again and again.
            const bool draining = peerSending && *dropped <= kDropLimitBytes;
            pollfd ready = {fd, short(POLLOUT | (draining ? POLLIN : 0)), 0};
            const int events = ::poll(&ready, 1, kWaitMs);
            // Each wait for room to write is capped at kWaitMs; a client that takes nothing for
            // that long ends the write with false.
            if (events == 0 || (events < 0 && errno != EINTR))
                return false;
            if (events > 0 && draining && (ready.revents & POLLIN))
                peerSending = dropAvailable(fd, dropped);
        } else {
            return false;
        }
    }
    // The shutdown tells the client that the answer is whole. When the client has already closed
    // its side, the caller closes the connection itself.
    return peerSending && ::shutdown(fd, SHUT_WR) == 0;
}

void LingeringClose::answerAndClose(KovDescriptor fd, const QByteArray &answer, LingeringClose *closing)
{
    qint64 dropped = 0;
    // The connection is handed over only when its answer went out whole and a closing thread was
    // given.
    if (writeAnswer(fd.get(), answer, &dropped) && closing) {
        closing->takeOver(std::move(fd), dropped);
        return;
    }
    // When no hand-over happens, what has arrived so far (up to the limit) is read before closing,
    // so the close is less likely to be a reset.
    dropAvailable(fd.get(), &dropped);
    fd.close();
}

void LingeringClose::takeOver(KovDescriptor fd, qint64 dropped)
{
    std::unique_lock<std::mutex> lock(mutex);
    // When the queue is full, this hand-over counts itself as waiting and wakes serve, which
    // closes the oldest connections; it then waits for room or a stop.
    if (running && !stopping && connections.size() >= capacity) {
        ++waiting;
        wakeUp.wake();
        changed.wait(lock, [this] { return connections.size() < capacity || !running || stopping; });
        --waiting;
    }
    // Without a running thread, the connection is closed outside the lock because reading it can
    // take time. Its counts are added after the lock is taken again.
    if (!running || stopping) {
        lock.unlock();
        Counts closed;
        closed.handedOver = 1;
        closed.dropped = dropped;
        closed.atOnce = 1;
        finish(std::move(fd), &closed);
        lock.lock();
        add(&totals, closed);
        return;
    }
    const qint64 now = nowMs();
    // The silence measure starts at the hand-over. The connection may be quiet for one slice, and
    // in all it may stay at most waitMs.
    connections.push_back({std::move(fd), dropped, now, now + kSliceMs, now + waitMs});
    ++totals.handedOver;
    totals.dropped += dropped;
    wakeUp.wake();
}

void LingeringClose::closeAll()
{
    std::unique_lock<std::mutex> lock(mutex);
    // With nothing held, the call returns at once; otherwise it waits until serve has closed every
    // connection.
    if (!running || connections.empty())
        return;
    closeAllWanted = true;
    wakeUp.wake();
    changed.wait(lock, [this] { return !closeAllWanted || !running; });
}

int LingeringClose::held() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return int(connections.size());
}

LingeringClose::Counts LingeringClose::counts() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // While serve reads without the lock, the connections it took out keep their places, so held
    // still counts them.
    Counts counts = totals;
    counts.held = int(connections.size());
    return counts;
}

void *LingeringClose::run(void *self)
{
    // This adapter lets pthread_create run a member function.
    static_cast<LingeringClose *>(self)->serve();
    return nullptr;
}

void LingeringClose::serve()
{
    std::vector<Held> polled;
    std::vector<Held> next;
    std::vector<pollfd> ready;
    std::unique_lock<std::mutex> lock(mutex);
    forever {
        if (stopping || closeAllWanted) {
            for (Held &held : connections) {
                ++totals.atOnce;
                finish(std::move(held.fd), &totals);
            }
            connections.clear();
            closeAllWanted = false;
            changed.notify_all();
            if (stopping) {
                running = false;
                return;
            }
        }
        // Room for those waiting, from the connections held longest.
        size_t evicted = 0;
        while (waiting > 0 && evicted < connections.size()
               && connections.size() - evicted + size_t(waiting) > capacity) {
            // For example, with capacity 4, four connections held and two hand-overs waiting, the
            // loop closes the two oldest.
            ++totals.forRoom;
            finish(std::move(connections.at(evicted).fd), &totals);
            ++evicted;
        }
        if (evicted > 0) {
            // The closed entries are erased from the front, and waiting hand-overs are notified so
            // they can check for room again.
            connections.erase(connections.begin(), connections.begin() + qint64(evicted));
            changed.notify_all();
        }

        // Read and closed without the lock, so that a hand-over never waits for them: taken out, their places kept.
        // Connections handed over meanwhile are added after these, and only this thread removes any.
        polled.clear();
        for (Held &held : connections)
            polled.push_back(std::move(held));
        qint64 now = nowMs();
        int timeout = -1;
        ready.assign(1, pollfd{wakeUp.descriptor(), POLLIN, 0});
        for (const Held &held : polled) {
            ready.push_back(pollfd{held.fd.get(), POLLIN, 0});
            // The poll timeout is the nearest quiet or end deadline, never negative. It stays -1
            // when nothing is held, so only a wake-up ends the poll.
            const qint64 left = qMax<qint64>(0, qMin(held.quietUntil, held.endAt) - now);
            timeout = timeout < 0 ? int(left) : int(qMin<qint64>(timeout, left));
        }
        lock.unlock();
        ::poll(ready.data(), nfds_t(ready.size()), timeout);
        if (ready.at(0).revents & POLLIN)
            wakeUp.clear();
        now = nowMs();
        next.clear();
        Counts round;
        for (size_t i = 0; i < polled.size(); ++i) {
            Held &held = polled.at(i);
            bool gone = false;
            bool full = false;
            // Slot 0 of ready is the wake-up descriptor, so connection i is polled in slot i + 1.
            if (ready.at(i + 1).revents) {
                const qint64 before = held.dropped;
                gone = !dropAvailable(held.fd.get(), &held.dropped);
                full = held.dropped > kDropLimitBytes;
                round.dropped += held.dropped - before;
                // Only new bytes restart the quiet slice; endAt is never moved.
                if (held.dropped > before) {
                    held.heardAt = now;
                    held.quietUntil = now + kSliceMs;
                }
            }
            // The order of these checks picks the single reason each connection is counted under.
            if (gone) {
                ++round.done;
            } else if (full) {
                ++round.pastLimit;
            } else if (now >= held.quietUntil) {
                ++round.silent;
                keepShortest(&round.shortestSilenceMs, now - held.heardAt);
            } else if (now >= held.endAt) {
                ++round.waitOver;
            } else {
                next.push_back(std::move(held));
                continue;
            }
            // Each connection closed here adds one reset if bytes were still unread. Survivors go
            // first in the new list, followed by the connections handed over meanwhile, so the
            // list keeps its hand-over order.
            round.reset += closeTelling(std::move(held.fd)) ? 1 : 0;
        }
        lock.lock();
        add(&totals, round);
        const bool closed = next.size() < polled.size();
        next.insert(next.end(), std::make_move_iterator(connections.begin() + qint64(polled.size())),
                    std::make_move_iterator(connections.end()));
        connections.swap(next);
        if (closed)
            changed.notify_all();
    }
}
