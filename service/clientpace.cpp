/*
 * Keeps a sliding record of a client's bytes and idle waits in kSteps ring slots of 500 ms each,
 * and ranks clients by it. heard() fills slots through step(), which recycles a slot whose period
 * has passed; the readers count only slots of the last kSteps periods. start() must come first: it
 * clears the slots and sets the time the span is measured from.
 */
#include "clientpace.h"

namespace {

const qint64 kStepMs = ClientPace::kWindowMs / ClientPace::kSteps;

} // namespace

const int ClientPace::kWindowMs;
const int ClientPace::kSteps;
const int ClientPace::kGraceMs;
const int ClientPace::kFirstWordMs;

void ClientPace::start(qint64 now)
{
    for (Step &each : steps)
        each = Step();
    started = now;
    last = now;
    drainedSince = -1;
}

ClientPace::Step &ClientPace::step(qint64 now)
{
    // Slot reuse: now=1700 gives period 3, slot 3; now=3700 gives period 7, slot 3 again, reset
    // because its period differs.
    const qint64 at = now / kStepMs;
    Step &current = steps[at % kSteps];
    if (current.at != at) {
        current = Step();
        current.at = at;
    }
    return current;
}

void ClientPace::heard(qint64 now, qint64 bytes, bool drained)
{
    Step &current = step(now);
    if (bytes > 0) {
        current.bytes += bytes;
        last = now;
        // The time left drained is charged to the slot where bytes next arrive.
        if (drainedSince >= 0)
            current.waitedMs += now - drainedSince;
        drainedSince = -1;
    }
    if (drained && drainedSince < 0)
        drainedSince = now;
}

qint64 ClientPace::span(qint64 now) const
{
    return qBound<qint64>(0, now - started, kWindowMs);
}

qint64 ClientPace::recentBytes(qint64 now) const
{
    const qint64 at = now / kStepMs;
    qint64 total = 0;
    for (const Step &each : steps) {
        // Only the last kSteps periods count: at period 7, periods 4 to 7.
        if (each.at > at - kSteps)
            total += each.bytes;
    }
    return total;
}

qint64 ClientPace::bytesPerSecond(qint64 now) const
{
    return recentBytes(now) * 1000 / qMax<qint64>(kGraceMs, span(now));
}

bool ClientPace::atSpeed(qint64 now) const
{
    const qint64 at = now / kStepMs;
    const qint64 recent = span(now);
    // A drain still going on counts too, clipped to the span.
    qint64 waited = drainedSince >= 0 ? now - qMax(drainedSince, now - recent) : 0;
    for (const Step &each : steps) {
        if (each.at > at - kSteps)
            waited += each.waitedMs;
    }
    // Span 2000 ms with 900 waited: 1800 < 2000, so at speed.
    return recent > 0 && 2 * qMin(waited, recent) < recent;
}

ClientPace::Rank ClientPace::rank(qint64 now, qint64 held) const
{
    Rank rank;
    rank.held = held;
    rank.last = last;
    const qint64 recent = recentBytes(now);
    if (recent > 0) {
        rank.standing = 1;
        rank.rate = recent * 1000 / qMax<qint64>(kGraceMs, span(now));
    } else if (last == started && now - started < kFirstWordMs) {
        rank.standing = 2;
    }
    return rank;
}

bool ClientPace::Rank::operator<(const Rank &other) const
{
    if (standing != other.standing)
        return standing < other.standing;
    if (standing == 1 && rate != other.rate)
        return rate < other.rate;
    // Equal rates: the one holding more ranks lower and gives way first.
    if (standing == 1 && held != other.held)
        return held > other.held;
    if (last != other.last)
        return last < other.last;
    return held > other.held;
}
