#ifndef OVERLAYFOLDER_H
#define OVERLAYFOLDER_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// A folder that shows a lower folder through an overlay, as a container's image does: a file of the lower folder
// is copied up into the upper one the first time its metadata is changed through the overlay, and a file with a
// second hard link there gets a new inode number, which a descriptor already open shows too. It is mounted in a
// mount namespace of the calling thread's own, private to it, so that nothing of it outlives the test's process
// however that ends; the threads the caller starts later share it.
class OverlayFolder
{
public:
    OverlayFolder() = default;
    OverlayFolder(const OverlayFolder &) = delete;
    OverlayFolder &operator=(const OverlayFolder &) = delete;
    ~OverlayFolder()
    {
        if (mounted)
            ::umount2(QFile::encodeName(merged).constData(), MNT_DETACH);
    }

    // Below `root`: a lower folder holding `name` with `bytes` and a second link to it, shown through the overlay.
    // False where the process may not mount (no CAP_SYS_ADMIN) or the kernel has no overlay file system.
    bool make(const QString &root, const QString &name, const QByteArray &bytes)
    {
        static bool ownNamespace = false;
        if (!ownNamespace) {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return false;
            ownNamespace = true;
        }
        const QString lower = root + QStringLiteral("/lower");
        merged = root + QStringLiteral("/merged");
        for (const QString &sub : {QStringLiteral("lower"), QStringLiteral("upper"), QStringLiteral("work"),
                                   QStringLiteral("merged")}) {
            if (!QDir().mkpath(root + QLatin1Char('/') + sub))
                return false;
        }
        QFile file(lower + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        if (::link(QFile::encodeName(file.fileName()).constData(),
                   QFile::encodeName(lower + QStringLiteral("/second-link")).constData())
            != 0)
            return false;
        const QByteArray options = "lowerdir=" + QFile::encodeName(lower) + ",upperdir="
                                   + QFile::encodeName(root + QStringLiteral("/upper")) + ",workdir="
                                   + QFile::encodeName(root + QStringLiteral("/work"));
        mounted = ::mount("overlay", QFile::encodeName(merged).constData(), "overlay", 0, options.constData()) == 0;
        return mounted;
    }

    QString path(const QString &name) const { return merged + QLatin1Char('/') + name; }

private:
    QString merged;
    bool mounted = false;
};

#endif // OVERLAYFOLDER_H
