#ifndef DESCRIPTORSTAKEN_H
#define DESCRIPTORSTAKEN_H

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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
