#include "benchsweep.h"

#include "kovresultados.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The pid_max ceiling of Linux: the pids in the names start above it, so that none is a live process's.
constexpr qint64 kFirstPid = 4194305;
constexpr uid_t kNobody = 65534;

quint64 mix(quint64 x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// The i-th name of the crowd. The foreign forms take turns, so that a sweep meets every one of them throughout.
void crowdName(BenchCrowd crowd, qint64 i, char *name, size_t size)
{
    if (crowd == BenchCrowd::Plain) {
        std::snprintf(name, size, "f%06lld.txt", static_cast<long long>(i + 1));
        return;
    }
    const long long pid = kFirstPid + i;
    const unsigned long long hex = mix(quint64(i));
    const long long label = 1000 + i % 997;
    const long long n = (i / 4) % 8;
    switch (i % 4) {
    case 0:
        std::snprintf(name, size, ".kov-%lld-%016llx-%lld-%lld.tmp", pid, hex, label, n);
        break;
    case 1:
        std::snprintf(name, size, ".kov-%lld-%016llx-%lld-%lld.jnl", pid, hex, label, n);
        break;
    case 2:
        // The older form, without the sixteen hex digits.
        std::snprintf(name, size, ".kov-%lld-%lld-%lld.tmp", pid, label, n);
        break;
    default:
        std::snprintf(name, size, ".kov-%lld-%016llx-%lld-%lld.reg", pid, hex, label, n);
        break;
    }
}

QString errnoText(const char *what, const char *name)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), QString::fromLocal8Bit(name),
                                           QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString benchCrowdName(BenchCrowd crowd)
{
    return crowd == BenchCrowd::Plain ? QStringLiteral("plain") : QStringLiteral("foreign");
}

BenchCrowdFill benchFillCrowd(const QString &folder, BenchCrowd crowd, qint64 names, bool giveAway)
{
    BenchCrowdFill fill;
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        fill.error = errnoText("cannot open", QFile::encodeName(folder).constData());
        return fill;
    }
    // Plain system calls on one open folder: a hundred thousand names through QFile would take longer than the
    // jobs they are there for.
    char name[128];
    for (qint64 i = 0; i < names; ++i) {
        crowdName(crowd, i, name, sizeof name);
        const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                ++fill.present;
                continue;
            }
            fill.error = errnoText("cannot make", name);
            break;
        }
        const bool given = !giveAway || ::fchown(fd, kNobody, kNobody) == 0;
        if (!given)
            fill.error = errnoText("cannot give away", name);
        ::close(fd);
        if (!given)
            break;
        ++fill.made;
    }
    ::close(dir);
    return fill;
}

double benchPublishJob(const QString &folder, QString *error)
{
    // The names a book's job gives its detail, summary, aggregate and boxes files.
    static const char *const kEndings[] = {"99.txt", "98.txt", "97.txt", "96.txt"};
    const QString stem = QStringLiteral("LE2060123456720240100050100001111");
    const QDir dir(folder);
    QStringList paths;
    QList<QByteArray> texts;
    for (const char *ending : kEndings) {
        paths << dir.filePath(stem + QLatin1String(ending));
        texts << QByteArrayLiteral("{\n    \"resumen\": [\n        {\n            \"atrib\": \"cnt_reg_det\",\n"
                                   "            \"valor\": \"1000\"\n        }\n    ]\n}\n");
    }

    QElapsedTimer timer;
    timer.start();
    {
        // Built and dropped inside the clock: what the set does on its way out is the job's too.
        KovResultados set;
        set.setEtiqueta(QStringLiteral("bench"));
        for (int i = 0; i < paths.size(); ++i) {
            const QByteArray &text = texts.at(i);
            if (!set.escribe(paths.at(i), [&text](QFile *file) { return file->write(text) == text.size(); })) {
                *error = QStringLiteral("cannot write ") + paths.at(i);
                return -1.0;
            }
        }
        if (!set.publica(folder)) {
            *error = QStringLiteral("cannot publish into ") + folder;
            return -1.0;
        }
    }
    return timer.nsecsElapsed() / 1e9;
}
