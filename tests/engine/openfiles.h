#ifndef OPENFILES_H
#define OPENFILES_H

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTest>

#include <climits>

#include <dirent.h>
#include <unistd.h>

// The descriptors the process holds, by number, each with what it names ("/tmp/x/book.txt", "socket:[4711]"); the
// listing's own descriptor is left out. *listed is false when /proc/self/fd could not be read.
inline QMap<int, QString> openFileMap(bool *listed = nullptr)
{
    QMap<int, QString> open;
    DIR *fds = ::opendir("/proc/self/fd");
    if (listed)
        *listed = fds != nullptr;
    if (!fds)
        return open;
    const int own = ::dirfd(fds);
    while (const dirent *entry = ::readdir(fds)) {
        bool number = false;
        const int fd = QString::fromLatin1(entry->d_name).toInt(&number);
        if (!number || fd == own)
            continue;
        char target[PATH_MAX];
        const ssize_t size = ::readlinkat(own, entry->d_name, target, sizeof target);
        open.insert(fd, size < 0 ? QStringLiteral("<gone>") : QString::fromUtf8(target, int(size)));
    }
    ::closedir(fds);
    return open;
}

// The same as one text, each descriptor as its number and what it names ("7 /tmp/x/book.txt; 9 socket:[4711]"), in
// the order of their numbers, the numbers left out apart. Taken before and after some work, when no thread of it is
// left, the same text says the work left nothing open and closed nothing it did not open; a number that names another
// file afterwards was closed under its owner and given again, which a count of the descriptors would not show.
inline QString openFiles(const QSet<int> &leftOut = QSet<int>())
{
    bool listed = false;
    const QMap<int, QString> open = openFileMap(&listed);
    if (!listed)
        return QStringLiteral("/proc/self/fd cannot be listed");
    QStringList entries;
    for (auto fd = open.cbegin(); fd != open.cend(); ++fd) {
        if (!leftOut.contains(fd.key()))
            entries << QString::number(fd.key()) + QLatin1Char(' ') + fd.value();
    }
    return entries.join(QStringLiteral("; "));
}

// Empty when two of those texts are the same; else, for a failure's message, the descriptors only the earlier one
// lists and those only the later one lists (a number that names another file is in both), then the two whole.
inline QString openFilesDiffer(const QString &before, const QString &after)
{
    if (before == after)
        return QString();
    const QString separator = QStringLiteral("; ");
    const QStringList earlier = before.split(separator);
    const QStringList later = after.split(separator);
    const auto only = [&separator](const QStringList &these, const QStringList &others) {
        QStringList listed;
        for (const QString &entry : these) {
            if (!others.contains(entry))
                listed << entry;
        }
        return listed.join(separator);
    };
    return QStringLiteral("open before only: %1\n   open now only: %2\n   before: %3\n   now: %4")
        .arg(only(earlier, later), only(later, earlier), before, after);
}

// Fails the test function unless the process holds the very descriptors that `before`, an earlier openFiles(), lists.
// The message shows both listings whole, which QCOMPARE would cut short.
#define COMPARE_OPEN_FILES(before)                                                                                   \
    do {                                                                                                             \
        const QString openFilesDiffer_ = openFilesDiffer((before), openFiles());                                     \
        if (!openFilesDiffer_.isEmpty())                                                                             \
            QFAIL(qPrintable(openFilesDiffer_));                                                                     \
    } while (false)

#endif // OPENFILES_H
