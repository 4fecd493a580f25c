#ifndef FILECHANGES_H
#define FILECHANGES_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// The ways a test changes a file while something reads it. After a change of content no reading of the file is of one
// whole content of it; after one of its metadata alone it holds the very bytes it held, however its times moved.
namespace FileChanges {

// What the file holds becomes `other`'s bytes (of the file's size) or part of them, or more than it had.
inline QStringList content()
{
    return {QStringLiteral("truncated"), QStringLiteral("emptied"), QStringLiteral("overwritten in place"),
            QStringLiteral("appended to"), QStringLiteral("extended to a terabyte"),
            QStringLiteral("replaced under its name"), QStringLiteral("overwritten, its times put back")};
}

// The file keeps its bytes: only its change time moves.
inline QStringList metadata()
{
    return {QStringLiteral("mode set as it was"), QStringLiteral("mode changed"),
            QStringLiteral("extended attribute set"), QStringLiteral("access time set"),
            QStringLiteral("linked under another name"), QStringLiteral("rewritten alike, its times put back")};
}

inline QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

inline bool overwrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.write(bytes) == bytes.size();
}

// Writes `bytes` over the file from its start, then gives it back the times it showed before.
inline bool overwriteKeepingTimes(const QString &path, const QByteArray &bytes)
{
    struct stat before;
    if (::stat(native(path).constData(), &before) != 0 || !overwrite(path, bytes))
        return false;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    return ::utimensat(AT_FDCWD, native(path).constData(), times, 0) == 0;
}

enum Result { Changed, Failed, Unsupported };

// Waits until a change made now shows in the file's change time, whatever the tick of the file system's clock: a
// change within the tick of the one before would leave its times as they were, and nothing but its bytes would tell.
inline void waitPastChangeTime(const struct stat &now)
{
    for (;;) {
        timespec clock;
        ::clock_gettime(CLOCK_REALTIME_COARSE, &clock);
        if (clock.tv_sec > now.st_ctim.tv_sec
            || (clock.tv_sec == now.st_ctim.tv_sec && clock.tv_nsec > now.st_ctim.tv_nsec))
            return;
        ::usleep(1000);
    }
}

// Makes the change named on the file at `path`. `other` is a content of the file's size other than its own; a new
// name, when one is needed, is `path` with a suffix. Unsupported when the file system takes no such change.
inline Result change(const QString &path, const QString &name, const QByteArray &other, const QByteArray &own)
{
    const QByteArray file = native(path);
    struct stat now;
    if (::stat(file.constData(), &now) != 0)
        return Failed;
    waitPastChangeTime(now);
    bool done = false;
    if (name == QLatin1String("truncated")) {
        done = ::truncate(file.constData(), now.st_size / 2) == 0;
    } else if (name == QLatin1String("emptied")) {
        done = ::truncate(file.constData(), 0) == 0;
    } else if (name == QLatin1String("overwritten in place")) {
        done = overwrite(path, other);
    } else if (name == QLatin1String("appended to")) {
        QFile f(path);
        done = f.open(QIODevice::Append) && f.write("more|\n") == 6;
    } else if (name == QLatin1String("extended to a terabyte")) {
        done = ::truncate(file.constData(), qint64(1) << 40) == 0;
    } else if (name == QLatin1String("replaced under its name")) {
        const QString next = path + QStringLiteral(".next");
        QFile f(next);
        done = f.open(QIODevice::WriteOnly) && f.write(other) == other.size() && (f.close(), true)
               && ::rename(native(next).constData(), file.constData()) == 0;
    } else if (name == QLatin1String("overwritten, its times put back")) {
        done = overwriteKeepingTimes(path, other);
    } else if (name == QLatin1String("mode set as it was")) {
        done = ::chmod(file.constData(), now.st_mode & 07777) == 0;
    } else if (name == QLatin1String("mode changed")) {
        done = ::chmod(file.constData(), (now.st_mode & 07777) == 0600 ? 0640 : 0600) == 0;
    } else if (name == QLatin1String("extended attribute set")) {
        if (::setxattr(file.constData(), "user.orvantis", "1", 1, 0) != 0)
            return errno == ENOTSUP || errno == EPERM ? Unsupported : Failed;
        done = true;
    } else if (name == QLatin1String("access time set")) {
        const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
        done = ::utimensat(AT_FDCWD, file.constData(), times, 0) == 0;
    } else if (name == QLatin1String("linked under another name")) {
        done = ::link(file.constData(), native(path + QStringLiteral(".link")).constData()) == 0;
    } else if (name == QLatin1String("rewritten alike, its times put back")) {
        done = overwriteKeepingTimes(path, own);
    }
    return done ? Changed : Failed;
}

} // namespace FileChanges

#endif // FILECHANGES_H
