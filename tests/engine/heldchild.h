#ifndef HELDCHILD_H
#define HELDCHILD_H

#include <cerrno>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// A child of the test caught where a child being started stands until it runs its program: it holds a copy of
// every descriptor of the process, and so every lock (flock) they hold, until the test lets it go. Whatever the
// speed of the machine, the copies are there for as long as the test needs them.
class HeldChild
{
public:
    HeldChild()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            // Only what may be called in a child of a process with threads.
            char byte;
            while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ends[0]);
        release = ends[1];
        if (pid < 0) {
            ::close(release);
            release = -1;
        }
    }
    ~HeldChild()
    {
        if (pid <= 0)
            return;
        const char byte = 0;
        while (::write(release, &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(release);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    HeldChild(const HeldChild &) = delete;
    HeldChild &operator=(const HeldChild &) = delete;

    bool isValid() const { return pid > 0; }

private:
    pid_t pid = -1;
    int release = -1;
};

#endif // HELDCHILD_H
