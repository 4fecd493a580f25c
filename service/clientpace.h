#ifndef CLIENTPACE_H
#define CLIENTPACE_H

#include <QtGlobal>

// How a client still sending its request has sent over its recent past: the bytes read from it, and how long the
// service waited for it with nothing left to read. It is what the room judges a client by when something must give
// way: never by what happens to be unread at one instant, nor by who came first.
class ClientPace
{
public:
    // The recent past a client is judged by, kept in a few steps so that it slides.
    static const int kWindowMs = 2000;
    static const int kSteps = 4;
    // A client read for less than this is judged as if it had been read this long: a few bytes in its first moment
    // are not a fast pace.
    static const int kGraceMs = 1000;
    // A client just accepted is given this long to send its first bytes before it counts as idle: a program sends
    // its request as soon as it has connected, but may be a moment late on a loaded machine.
    static const int kFirstWordMs = 100;

    // Read from now on, its past forgotten: a client just accepted, or one that waited for the service meanwhile.
    void start(qint64 now);
    // A read of its connection brought `bytes`; `drained` when it left nothing unread, so that the service now waits
    // for the client.
    void heard(qint64 now, qint64 bytes, bool drained);

    qint64 startedAt() const { return started; }
    qint64 lastHeard() const { return last; }
    bool inGrace(qint64 now) const { return now - started < kGraceMs; }
    qint64 recentBytes(qint64 now) const;
    // The bytes of its recent past per second, over the time it has been read, the grace at least.
    qint64 bytesPerSecond(qint64 now) const;
    // The service, not the client, has set the pace: it was left with nothing to read for less than half of the
    // recent past. A program sending a request at full speed is so, however fast or slow the service reads it.
    bool atSpeed(qint64 now) const;

    // Where a client holding `held` bytes stands when one must give way, lowest first: idle ones first, the one
    // silent longest among them, then the slowest, the one holding more first among equals, and last one just
    // accepted that has not yet had the time to speak.
    struct Rank
    {
        // 0 when idle, 1 when sending, 2 when just accepted and not heard yet.
        int standing = 0;
        qint64 rate = 0;
        qint64 held = 0;
        qint64 last = 0;
        bool operator<(const Rank &other) const;
    };
    Rank rank(qint64 now, qint64 held) const;
    // Idle: nothing heard over the recent past, and past its first word.
    bool idle(qint64 now) const { return rank(now, 0).standing == 0; }
    static bool givesWayBefore(const ClientPace &a, qint64 heldA, const ClientPace &b, qint64 heldB, qint64 now)
    {
        return a.rank(now, heldA) < b.rank(now, heldB);
    }

private:
    struct Step
    {
        qint64 at = -1;
        qint64 bytes = 0;
        qint64 waitedMs = 0;
    };
    Step &step(qint64 now);
    qint64 span(qint64 now) const;

    Step steps[kSteps];
    qint64 started = 0;
    qint64 last = 0;
    // Since when nothing has been left to read, or -1 while something is.
    qint64 drainedSince = -1;
};

#endif // CLIENTPACE_H
