#include "wakeup.h"

#include <QtGlobal>

#include <sys/eventfd.h>
#include <unistd.h>

WakeUp::WakeUp()
    : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

void WakeUp::wake()
{
    const quint64 one = 1;
    // A counter already raised wakes the thread all the same.
    if (::write(fd.get(), &one, sizeof one) < 0) {
    }
}

void WakeUp::clear()
{
    quint64 count;
    if (::read(fd.get(), &count, sizeof count) < 0) {
    }
}
