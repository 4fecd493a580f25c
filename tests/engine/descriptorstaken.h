#ifndef DESCRIPTORSTAKEN_H
#define DESCRIPTORSTAKEN_H

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// The undefined-behaviour sanitizer tests whether memory is readable through a pipe: with no descriptor free it
// reports a type check it cannot make as a fault and ends the process, so a test that lets descriptors run out runs
// only without the sanitizers.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_SANITIZERS_WITHOUT_DESCRIPTORS() QSKIP("the sanitizers need free descriptors of their own")
#else
#define SKIP_UNDER_SANITIZERS_WITHOUT_DESCRIPTORS() \
    do {                                            \
    } while (false)
#endif

// Every descriptor the process may open, taken until the object goes: the process's limit is lowered to 256 while
// it stands.
class DescriptorsTaken
{
public:
    DescriptorsTaken()
    {
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return;
        struct rlimit few = limit;
        few.rlim_cur = 256;
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
            return;
        lowered = true;
        takeFreed();
        exhausted = errno == EMFILE;
    }
    ~DescriptorsTaken()
    {
        for (const int fd : taken)
            ::close(fd);
        if (lowered)
            ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    DescriptorsTaken(const DescriptorsTaken &) = delete;
    DescriptorsTaken &operator=(const DescriptorsTaken &) = delete;

    bool isExhausted() const { return exhausted; }
    // Takes the descriptors freed since; how many.
    int takeFreed()
    {
        int more = 0;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0; ++more)
            taken.push_back(fd);
        return more;
    }

private:
    struct rlimit limit = {};
    bool lowered = false;
    bool exhausted = false;
    std::vector<int> taken;
};

#endif // DESCRIPTORSTAKEN_H
