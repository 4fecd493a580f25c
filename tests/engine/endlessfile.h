#ifndef ENDLESSFILE_H
#define ENDLESSFILE_H

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A file of a terabyte that takes no room: reading it to its end would take most of an hour. Empty when it could
// not be made.
inline QString endlessFile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("terabyte.txt"));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 40) ? path : QString();
}

// Whether a process, this one unless a process id is given, holds the file open.
inline bool holdsOpen(const QString &path, qint64 pid = 0)
{
    const QDir fds(pid > 0 ? QStringLiteral("/proc/%1/fd").arg(pid) : QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == path)
            return true;
    }
    return false;
}

#endif // ENDLESSFILE_H
