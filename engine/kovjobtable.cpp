/*
 * Keeps the job table and a cancel-flag table by ticket, both under gMutex. kovNewJob enters a
 * record and a clear flag, kovCancelJob sets both, kovRemoveJob drops only the record and
 * kovDropJob both. A running job enters and leaves its flag while it already holds gMutex, so
 * those two helpers take no lock.
 */
#include "kovjobtable.h"

#include <QHash>
#include <QMutexLocker>

namespace {

QMap<QString, KovControl> &initGMap()
{
    // A function-local static, built on its first call; gMap is bound to it.
    static QMap<QString, KovControl> table;
    return table;
}

// The running jobs' cancels, by ticket; guarded by gMutex like the table.
QHash<QString, KovCancelFlag> &cancelFlags()
{
    static QHash<QString, KovCancelFlag> flags;
    return flags;
}

void setCancelFlag(const QString &ticket)
{
    const auto it = cancelFlags().constFind(ticket);
    if (it != cancelFlags().constEnd())
        it.value()->store(true, std::memory_order_relaxed);
}

} // namespace

QMap<QString, KovControl> &gMap = initGMap();
qint64 gTicket = 0;
QMutex gMutex;

QString kovNewJob()
{
    QMutexLocker lock(&gMutex);
    ++gTicket;
    const QString ticket = QString::number(gTicket);
    gMap.insert(ticket, KovControl());
    cancelFlags().insert(ticket, std::make_shared<std::atomic<bool>>(false));
    return ticket;
}

bool kovGetJob(const QString &ticket, KovControl *record)
{
    QMutexLocker lock(&gMutex);
    const auto it = gMap.constFind(ticket);
    if (it == gMap.constEnd())
        return false;
    if (record)
        *record = it.value();
    return true;
}

bool kovCancelJob(const QString &ticket)
{
    QMutexLocker lock(&gMutex);
    if (!gMap.contains(ticket))
        return false;
    // The record is copied out, changed and inserted back whole.
    KovControl record = gMap.value(ticket);
    record.status.setCancel(true);
    gMap.insert(ticket, record);
    setCancelFlag(ticket);
    return true;
}

bool kovRemoveJob(const QString &ticket)
{
    QMutexLocker lock(&gMutex);
    // A cancel already answered stays with the job: a release does not take it back.
    return gMap.remove(ticket) > 0;
}

void kovDropJob(const QString &ticket)
{
    QMutexLocker lock(&gMutex);
    gMap.remove(ticket);
    cancelFlags().remove(ticket);
}

KovCancelFlag kovEnterCancelFlag(const QString &ticket, bool cancel)
{
    // operator[] enters an empty pointer for an unknown ticket, replaced here by a clear flag.
    KovCancelFlag &flag = cancelFlags()[ticket];
    if (!flag)
        flag = std::make_shared<std::atomic<bool>>(false);
    if (cancel)
        flag->store(true, std::memory_order_relaxed);
    return flag;
}

void kovLeaveCancelFlag(const QString &ticket, const KovCancelFlag &flag)
{
    const auto it = cancelFlags().find(ticket);
    // Erased only when the stored flag is the one the caller holds; another flag under the ticket
    // stays.
    if (it != cancelFlags().end() && it.value() == flag)
        cancelFlags().erase(it);
}
