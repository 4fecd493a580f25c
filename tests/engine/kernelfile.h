#ifndef KERNELFILE_H
#define KERNELFILE_H

#include "privatemount.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <mqueue.h>
#include <sched.h>
#include <unistd.h>

// A file of one of the kernel's file systems that shows a size not what it reads, the file system mounted for it as
// a PrivateMount: binfmt_misc's "status"; fusectl's "max_background" of a fuse connection made for it (a fuse file
// system mounted on an open /dev/fuse that no daemon serves, never looked into, its connection aborted when the file
// goes); or in mqueue a message queue holding a message, whose file reads as a line telling of it and shows the same
// size whatever it holds, made in an IPC namespace of the thread's own so that it goes with the process too.
class KernelFile
{
public:
    KernelFile() = default;
    KernelFile(const KernelFile &) = delete;
    KernelFile &operator=(const KernelFile &) = delete;
    ~KernelFile()
    {
        if (fuseDevice >= 0)
            ::close(fuseDevice);
        if (!queue.isEmpty())
            ::mq_unlink(queue.constData());
    }

    // The path of such a file of `fileSystem` below the folder `root`, or empty where it cannot be made here.
    QString make(const QString &fileSystem, const QString &root)
    {
        const QString at = root + QStringLiteral("/mounted");
        if (!QDir().mkpath(at))
            return QString();
        if (fileSystem == QLatin1String("binfmt_misc"))
            return mount.make(at, "binfmt_misc") ? at + QStringLiteral("/status") : QString();
        if (fileSystem == QLatin1String("fusectl"))
            return fuseConnection(at, root + QStringLiteral("/fuse"));
        if (fileSystem == QLatin1String("mqueue"))
            return messageQueue(at);
        return QString();
    }

private:
    QString fuseConnection(const QString &at, const QString &fuseAt)
    {
        if (!mount.make(at, "fusectl") || !QDir().mkpath(fuseAt))
            return QString();
        const QSet<QString> before = connections(at);
        fuseDevice = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuseDevice < 0
            || !fuse.make(fuseAt, "fuse",
                          "fd=" + QByteArray::number(fuseDevice) + ",rootmode=40000,user_id=0,group_id=0"))
            return QString();
        const QSet<QString> made = connections(at) - before;
        return made.size() == 1 ? at + QLatin1Char('/') + *made.cbegin() + QStringLiteral("/max_background")
                                : QString();
    }

    static QSet<QString> connections(const QString &at)
    {
        const QStringList names = QDir(at).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return QSet<QString>(names.cbegin(), names.cend());
    }

    QString messageQueue(const QString &at)
    {
        static const bool ownNamespace = ::unshare(CLONE_NEWIPC) == 0;
        if (!ownNamespace || !mount.make(at, "mqueue"))
            return QString();
        mq_attr size = {};
        size.mq_maxmsg = 1;
        size.mq_msgsize = 64;
        const mqd_t made = ::mq_open("/book", O_CREAT | O_EXCL | O_WRONLY | O_NONBLOCK, 0600, &size);
        if (made == mqd_t(-1))
            return QString();
        queue = "/book";
        const QByteArray message("a message of some bytes");
        const bool sent = ::mq_send(made, message.constData(), size_t(message.size()), 0) == 0;
        ::mq_close(made);
        return sent ? at + QStringLiteral("/book") : QString();
    }

    PrivateMount mount;
    PrivateMount fuse;
    int fuseDevice = -1;
    QByteArray queue;
};

#endif // KERNELFILE_H
