#ifndef FILECHANGES_H
#define FILECHANGES_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <ctime>

#include <fcntl.h>
#include <sys/mman.h>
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

// The file keeps its bytes and its size: its change time moves, and with the last two its modification time too.
inline QStringList metadata()
{
    return {QStringLiteral("mode set as it was"), QStringLiteral("mode changed"),
            QStringLiteral("extended attribute set"), QStringLiteral("access time set"),
            QStringLiteral("linked under another name"), QStringLiteral("rewritten alike, its times put back"),
            QStringLiteral("touched"), QStringLiteral("rewritten alike")};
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
    } else if (name == QLatin1String("touched")) {
        done = ::utimensat(AT_FDCWD, file.constData(), nullptr, 0) == 0;
    } else if (name == QLatin1String("rewritten alike")) {
        done = overwrite(path, own);
    }
    return done ? Changed : Failed;
}

// A file a program keeps mapped and writes through the mapping, every page of it written once before: a later write
// there moves none of its times (the system moves them when a clean page is first written, not at each write), so
// only its bytes tell.
class MappedWrites
{
public:
    MappedWrites() = default;
    MappedWrites(const MappedWrites &) = delete;
    MappedWrites &operator=(const MappedWrites &) = delete;
    ~MappedWrites()
    {
        if (bytes)
            ::munmap(bytes, size_t(size));
    }

    // Maps the file and writes a byte of every page back as it was.
    bool map(const QString &path)
    {
        const int fd = ::open(native(path).constData(), O_RDWR | O_CLOEXEC);
        struct stat now;
        if (fd < 0 || ::fstat(fd, &now) != 0 || now.st_size == 0) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        size = now.st_size;
        void *mapped = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (mapped == MAP_FAILED)
            return false;
        bytes = static_cast<char *>(mapped);
        // Both sides volatile: a byte stored back as it was read is otherwise no store at all to an optimiser.
        const long page = ::sysconf(_SC_PAGESIZE);
        for (qint64 at = 0; at < size; at += page) {
            volatile char *byte = bytes + at;
            *byte = *byte;
        }
        return true;
    }

    bool write(qint64 at, const QByteArray &with)
    {
        if (!bytes || at < 0 || at + with.size() > size)
            return false;
        std::memcpy(bytes + at, with.constData(), size_t(with.size()));
        return true;
    }

private:
    char *bytes = nullptr;
    qint64 size = 0;
};

// Whether the file's modification and change times are as `before` shows them.
inline bool sameTimes(const QString &path, const struct stat &before)
{
    struct stat now;
    return ::stat(native(path).constData(), &now) == 0 && now.st_mtim.tv_sec == before.st_mtim.tv_sec
           && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec && now.st_ctim.tv_sec == before.st_ctim.tv_sec
           && now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

} // namespace FileChanges

#endif // FILECHANGES_H
