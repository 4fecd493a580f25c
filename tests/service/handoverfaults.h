#ifndef HANDOVERFAULTS_H
#define HANDOVERFAULTS_H

// Fails one step of the socket library's adoption of a descriptor, as the system might: include it in one test file
// only, as it defines fcntl() and getsockname() itself. Making the socket non-blocking fails after the library has
// looked the socket over, and the library then closes the number; reading the socket's own address fails before,
// and the library leaves the number open. Every other call goes on to the system.

#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <cstdarg>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>

namespace HandOverFaults {

enum Step { None, NonBlocking, OwnAddress };

inline std::atomic<int> &armed()
{
    static std::atomic<int> step{None};
    return step;
}

inline std::atomic<int> &met()
{
    static std::atomic<int> count{0};
    return count;
}

// The next call of that step fails, whichever thread makes it.
inline void failNext(Step step)
{
    met() = 0;
    armed() = step;
}

// Whether the armed step was met since, and failed.
inline bool failed()
{
    return met().load() > 0;
}

inline bool take(Step step)
{
    int expected = step;
    if (!armed().compare_exchange_strong(expected, None))
        return false;
    ++met();
    return true;
}

} // namespace HandOverFaults

extern "C" int fcntl(int fd, int cmd, ...)
{
    va_list args;
    va_start(args, cmd);
    void *argument = va_arg(args, void *);
    va_end(args);
    if (cmd == F_SETFL && (reinterpret_cast<quintptr>(argument) & O_NONBLOCK)
        && HandOverFaults::take(HandOverFaults::NonBlocking)) {
        errno = EINVAL;
        return -1;
    }
    using Fcntl = int (*)(int, int, ...);
    static const Fcntl next = reinterpret_cast<Fcntl>(::dlsym(RTLD_NEXT, "fcntl"));
    return next(fd, cmd, argument);
}

extern "C" int getsockname(int fd, sockaddr *address, socklen_t *__restrict length) noexcept
{
    if (HandOverFaults::take(HandOverFaults::OwnAddress)) {
        errno = EBADF;
        return -1;
    }
    using GetSockName = int (*)(int, sockaddr *, socklen_t *);
    static const GetSockName next = reinterpret_cast<GetSockName>(::dlsym(RTLD_NEXT, "getsockname"));
    return next(fd, address, length);
}

#endif // HANDOVERFAULTS_H
