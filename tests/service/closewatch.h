#ifndef CLOSEWATCH_H
#define CLOSEWATCH_H

// Sees every close() of the test process, whoever calls it (the service, Qt, a library): include it in one test file
// only, as it defines close() itself. A test may be told of each close about to be made, on the thread that makes
// it, to act at that very moment.

#include <functional>
#include <mutex>

#include <dlfcn.h>
#include <unistd.h>

namespace CloseWatch {

using BeforeClose = std::function<void(int fd)>;

struct State
{
    std::mutex mutex;
    BeforeClose beforeClose;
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

} // namespace CloseWatch

extern "C" int close(int fd)
{
    CloseWatch::State &s = CloseWatch::state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.beforeClose)
            s.beforeClose(fd);
    }
    return CloseWatch::realClose(fd);
}

#endif // CLOSEWATCH_H
