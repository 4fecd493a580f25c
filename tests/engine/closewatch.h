#ifndef CLOSEWATCH_H
#define CLOSEWATCH_H

// Watches every close() of the test process, whoever calls it (the engine, Qt, a library): include it in one test
// file only, as it defines close() itself. While armed, each number a close frees is taken at once, as another
// thread opening a file in that moment would take it; a later close of a number so taken closed a descriptor its
// caller no longer owned, which under a real thread would have been another's file or socket. Closes that found
// nothing to close are counted too. A test may also be told of each close about to be made, armed or not, on the
// thread that makes it, to act at that very moment.

#include "openfiles.h"

#include <QString>
#include <QTest>
#include <QtGlobal>

#include <cerrno>
#include <functional>
#include <mutex>
#include <set>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace CloseWatch {

using BeforeClose = std::function<void(int fd)>;

struct State
{
    std::mutex mutex;
    BeforeClose beforeClose;
    bool armed = false;
    bool taking = true;
    int standIn = -1;
    std::set<int> taken;
    int foreign = 0;
    int unopened = 0;
};

inline State &state()
{
    static State s;
    return s;
}

inline int realClose(int fd)
{
    using Close = int (*)(int);
    static const Close next = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
    return next(fd);
}

// Told, until it is cleared with an empty one, of each descriptor about to be closed; it must close none itself.
inline void setBeforeClose(BeforeClose told)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.beforeClose = std::move(told);
}

// The counts of the last armed stretch.
struct Counts
{
    int foreign;
    int unopened;
};

// A watch that takes no number counts only the closes that found nothing to close: for a test whose process has no
// descriptor to spare, where a number taken would change what it tests.
inline void arm(bool taking = true)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.standIn = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    s.taken.clear();
    s.foreign = 0;
    s.unopened = 0;
    s.taking = taking;
    s.armed = s.standIn >= 0;
}

// Stops watching, gives back every number taken, and says what was seen.
inline Counts disarm()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.armed = false;
    for (const int fd : s.taken)
        realClose(fd);
    s.taken.clear();
    if (s.standIn >= 0)
        realClose(s.standIn);
    s.standIn = -1;
    return {s.foreign, s.unopened};
}

// Armed for as long as it lives.
class Armed
{
public:
    explicit Armed(bool taking = true) { arm(taking); }
    ~Armed() { finish(); }
    Armed(const Armed &) = delete;
    Armed &operator=(const Armed &) = delete;
    Counts finish()
    {
        if (!done)
            counts = disarm();
        done = true;
        return counts;
    }

private:
    bool done = false;
    Counts counts{0, 0};
};

// What a watched stretch did wrong, told once it has ended and nothing it started still runs: closes of numbers their
// callers no longer owned, closes of numbers not open, and what it left open or closed of the descriptors that
// `openBefore`, an openFiles() taken before it, lists. Empty when it did nothing wrong.
inline QString faults(const Counts &seen, const QString &openBefore)
{
    QStringList found;
    if (seen.foreign != 0)
        found << QStringLiteral("%1 closes of numbers no longer their callers'").arg(seen.foreign);
    if (seen.unopened != 0)
        found << QStringLiteral("%1 closes of numbers not open").arg(seen.unopened);
    const QString differ = openFilesDiffer(openBefore, openFiles());
    if (!differ.isEmpty())
        found << differ;
    return found.join(QStringLiteral("\n   "));
}

} // namespace CloseWatch

// Fails the test function at what a watched stretch that has ended did wrong (see CloseWatch::faults); a check made
// inside a helper would end the helper alone.
#define VERIFY_CLOSED_ONCE(seen, openBefore)                                                                         \
    do {                                                                                                             \
        const QString closeWatchFaults_ = CloseWatch::faults((seen), (openBefore));                                  \
        if (!closeWatchFaults_.isEmpty())                                                                            \
            QFAIL(qPrintable(closeWatchFaults_));                                                                    \
    } while (false)

extern "C" int close(int fd)
{
    CloseWatch::State &s = CloseWatch::state();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.beforeClose)
        s.beforeClose(fd);
    if (!s.armed) {
        lock.unlock();
        return CloseWatch::realClose(fd);
    }
    if (s.taken.count(fd) > 0 || fd == s.standIn) {
        ++s.foreign;
        // The watch's own number stays open, and the caller is told it closed it, as it would have.
        return 0;
    }
    const int result = CloseWatch::realClose(fd);
    const int error = errno;
    if (result != 0 && error == EBADF)
        ++s.unopened;
    if (s.taking && (result == 0 || error != EBADF)) {
        // Taken only when it is that very number: one another thread took first is left to it.
        const int took = ::fcntl(s.standIn, F_DUPFD_CLOEXEC, fd);
        if (took == fd)
            s.taken.insert(took);
        else if (took >= 0)
            CloseWatch::realClose(took);
    }
    errno = error;
    return result;
}

#endif // CLOSEWATCH_H
