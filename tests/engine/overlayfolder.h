#ifndef OVERLAYFOLDER_H
#define OVERLAYFOLDER_H

#include "privatemount.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

// A folder that shows a lower folder through an overlay, as a container's image does: a file of the lower folder
// is copied up into the upper one the first time its metadata is changed through the overlay, and a file with a
// second hard link there gets a new inode number, which a descriptor already open shows too. It is mounted as a
// PrivateMount, in the calling thread's own mount namespace.
class OverlayFolder
{
public:
    // Below `root`: a lower folder holding `name` with `bytes` and a second link to it, shown through the overlay.
    // False where the process may not mount (no CAP_SYS_ADMIN) or the kernel has no overlay file system.
    bool make(const QString &root, const QString &name, const QByteArray &bytes)
    {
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
        return mount.make(merged, "overlay", options);
    }

    QString path(const QString &name) const { return merged + QLatin1Char('/') + name; }

private:
    QString merged;
    PrivateMount mount;
};

#endif // OVERLAYFOLDER_H
