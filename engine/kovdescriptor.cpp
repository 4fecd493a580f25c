#include "kovdescriptor.h"

#include <unistd.h>

KovDescriptor::KovDescriptor(int fd) noexcept
    : fd(fd < 0 ? -1 : fd)
{
}

KovDescriptor::~KovDescriptor()
{
    close();
}

KovDescriptor::KovDescriptor(KovDescriptor &&otro) noexcept
    : fd(otro.release())
{
}

KovDescriptor &KovDescriptor::operator=(KovDescriptor &&otro) noexcept
{
    if (this != &otro)
        reset(otro.release());
    return *this;
}

int KovDescriptor::release() noexcept
{
    const int suelto = fd;
    fd = -1;
    return suelto;
}

void KovDescriptor::reset(int otro) noexcept
{
    close();
    fd = otro < 0 ? -1 : otro;
}

bool KovDescriptor::close() noexcept
{
    if (fd < 0)
        return true;
    // Never retried on EINTR: on Linux the number is freed whatever close() returns, and a retry could close a
    // number another thread has just been given.
    const int cerrado = ::close(release());
    return cerrado == 0;
}
