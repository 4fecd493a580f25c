#ifndef PRIVATEMOUNT_H
#define PRIVATEMOUNT_H

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>

// A file system mounted in a mount namespace of the calling thread's own, private to it, so that nothing of it
// outlives the test's process however that ends; the threads the caller starts later share it. Unmounted when it
// goes.
class PrivateMount
{
public:
    PrivateMount() = default;
    PrivateMount(const PrivateMount &) = delete;
    PrivateMount &operator=(const PrivateMount &) = delete;
    ~PrivateMount()
    {
        if (mounted)
            ::umount2(QFile::encodeName(target).constData(), MNT_DETACH);
    }

    // The file system `type` at the folder `at`. False where the process may not mount (no CAP_SYS_ADMIN) or the
    // kernel has no such file system.
    bool make(const QString &at, const char *type, const QByteArray &options = QByteArray())
    {
        static const bool ownNamespace =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!ownNamespace || mounted)
            return false;
        target = at;
        mounted = ::mount(type, QFile::encodeName(target).constData(), type, 0,
                          options.isEmpty() ? nullptr : options.constData())
                  == 0;
        return mounted;
    }

private:
    QString target;
    bool mounted = false;
};

#endif // PRIVATEMOUNT_H
