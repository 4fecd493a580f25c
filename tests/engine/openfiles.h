#ifndef OPENFILES_H
#define OPENFILES_H

#include <QMap>
#include <QString>
#include <QStringList>

#include <climits>

#include <dirent.h>
#include <unistd.h>

// The descriptors the process holds, each as its number and what it names ("7 /tmp/x/book.txt; 9 socket:[4711]"), in
// the order of their numbers, as one text that a failed comparison shows whole. Taken before and after some work,
// when no thread of it is left, the same text says the work left nothing open and closed nothing it did not open; a
// number that names another file afterwards was closed under its owner and given again. The listing's own
// descriptor is left out.
inline QString openFiles()
{
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return QStringLiteral("/proc/self/fd cannot be listed");
    const int own = ::dirfd(fds);
    QMap<int, QString> open;
    while (const dirent *entry = ::readdir(fds)) {
        bool number = false;
        const int fd = QString::fromLatin1(entry->d_name).toInt(&number);
        if (!number || fd == own)
            continue;
        char target[PATH_MAX];
        const ssize_t size = ::readlinkat(own, entry->d_name, target, sizeof target);
        const QString names = size < 0 ? QStringLiteral("<gone>") : QString::fromUtf8(target, int(size));
        open.insert(fd, QString::number(fd) + QLatin1Char(' ') + names);
    }
    ::closedir(fds);
    return QStringList(open.values()).join(QStringLiteral("; "));
}

#endif // OPENFILES_H
