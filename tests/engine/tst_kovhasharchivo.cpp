#include "closewatch.h"
#include "endlessfile.h"
#include "filechanges.h"
#include "kernelfile.h"
#include "kovhasharchivo.h"
#include "openfiles.h"
#include "overlayfolder.h"
#include "randombytes.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

class TestKovHashArchivo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void file_data();
    void file();
    void fileThatCannotBeHashed_data();
    void fileThatCannotBeHashed();
    void stopsWhenAsked();
    void fileThatChangesWhileRead_data();
    void fileThatChangesWhileRead();
    void writtenWhileReadAgain();
    void emptyFileWrittenWhileRead();
    void systemFilesReadAsTheyAreMade_data();
    void systemFilesReadAsTheyAreMade();
    void fileCopiedUpByAnOverlay();

private:
    QString openBefore;
};

// Every test watches each close of the process and ends with what it found open: however a hash ends (the file
// hashed, missing, not a regular file, a read failed, stopped, changed), the descriptor it opened is closed once.
void TestKovHashArchivo::init()
{
    openBefore = openFiles();
    CloseWatch::arm();
}

void TestKovHashArchivo::cleanup()
{
    VERIFY_CLOSED_ONCE(CloseWatch::disarm(), openBefore);
}

void TestKovHashArchivo::file_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one read") << 100;
    QTest::newRow("exactly one read") << 8192;
    QTest::newRow("several reads") << 3 * 8192 + 17;
}

void TestKovHashArchivo::file()
{
    QFETCH(int, size);
    QTemporaryDir dir;
    QRandomGenerator random(quint32(size) + 1);
    const QByteArray bytes = randomBytes(&random, size);
    // Paths are UTF-8 text whatever the locale.
    const QString path = dir.filePath(QString::fromUtf8("libr\xC3\xB3.txt"));
    QVERIFY(writeFile(path, bytes));
    QString hash;
    qint64 tam = -1;
    QVERIFY(KovHashArchivo::archivo(path, &hash, &tam));
    QCOMPARE(hash, qtHex(bytes));
    QCOMPARE(tam, qint64(size));

    // Asked between blocks, and told to go on, the hash is the same.
    QString asked;
    qint64 askedTam = -1;
    int asks = 0;
    QVERIFY(KovHashArchivo::archivo(path, &asked, &askedTam, [&asks] { return ++asks > 0; }));
    QCOMPARE(asked, hash);
    QCOMPARE(askedTam, qint64(size));
    QVERIFY(asks >= 1);
}

void TestKovHashArchivo::fileThatCannotBeHashed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("empty path") << "";
    QTest::newRow("missing") << "missing";
    QTest::newRow("folder") << "folder";
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("endless device") << "/dev/zero";
    // A regular file whose first read fails.
    QTest::newRow("read error") << "/proc/self/mem";
    // The text before the NUL names a file that is there; the path as a whole names none.
    QTest::newRow("NUL inside the path") << "nul";
}

// Nothing stands for a file that was not read to its end: the hash and the size are left as they were.
void TestKovHashArchivo::fileThatCannotBeHashed()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = kind;
    if (kind == QLatin1String("missing")) {
        path = dir.filePath(QStringLiteral("missing.txt"));
    } else if (kind == QLatin1String("folder")) {
        path = dir.path();
    } else if (kind == QLatin1String("fifo")) {
        path = dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("nul")) {
        path = dir.filePath(QStringLiteral("book.txt"));
        QVERIFY(writeFile(path, "a|\n"));
        path += QChar(0) + QStringLiteral("x");
    }
    QString hash = QStringLiteral("before");
    qint64 tam = 7;
    QVERIFY(!KovHashArchivo::archivo(path, &hash, &tam));
    QCOMPARE(hash, QStringLiteral("before"));
    QCOMPARE(tam, qint64(7));
}

// A file that would take an hour to read ends the reading as soon as the caller says so, and leaves nothing behind.
void TestKovHashArchivo::stopsWhenAsked()
{
    QTemporaryDir dir;
    const QString path = endlessFile(dir);
    QVERIFY(!path.isEmpty());
    QString hash = QStringLiteral("before");
    qint64 tam = 7;
    int asks = 0;
    QVERIFY(!KovHashArchivo::archivo(path, &hash, &tam, [&asks] { return ++asks < 1000; }));
    QCOMPARE(asks, 1000);
    QCOMPARE(hash, QStringLiteral("before"));
    QCOMPARE(tam, qint64(7));
}

void TestKovHashArchivo::fileThatChangesWhileRead_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("hashed");
    QTest::newRow("unchanged") << QString() << true;
    for (const QString &change : FileChanges::content())
        QTest::newRow(qPrintable(change)) << change << false;
    for (const QString &change : FileChanges::metadata())
        QTest::newRow(qPrintable(change)) << change << true;
}

// A file changed between two of its reads has no hash: the bytes read were never its content all at once. One that
// grows is left as soon as it has given more than it had, however much more it holds. One whose metadata alone
// changed holds the bytes it held, and is hashed as if nothing had happened.
void TestKovHashArchivo::fileThatChangesWhileRead()
{
    QFETCH(QString, change);
    QFETCH(bool, hashed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.txt"));
    QRandomGenerator random(11);
    const QByteArray bytes = randomBytes(&random, 3 * 8192 + 17);
    const QByteArray other = randomBytes(&random, bytes.size());
    QVERIFY(writeFile(path, bytes));
    // Its last change long past, so that a write now shows in its times on any file system's clock.
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), past, 0), 0);
    FileChanges::Result result = FileChanges::Changed;
    // Asked before each read: the change comes after the first one.
    int asks = 0;
    const int mostAsks = 100000;
    const auto changeOnce = [&] {
        if (++asks == 2 && !change.isEmpty())
            result = FileChanges::change(path, change, other, bytes);
        return asks < mostAsks;
    };
    QString hash = QStringLiteral("before");
    qint64 tam = 7;
    const bool done = KovHashArchivo::archivo(path, &hash, &tam, changeOnce);
    if (result == FileChanges::Unsupported)
        QSKIP("the file system takes no such change");
    QCOMPARE(result, FileChanges::Changed);
    QVERIFY(asks >= 2);
    // Read twice at the most, never chased to a new end.
    QVERIFY2(asks < 100, QByteArray::number(asks).constData());
    if (hashed) {
        QVERIFY(done);
        QCOMPARE(hash, qtHex(bytes));
        QCOMPARE(tam, qint64(bytes.size()));
    } else {
        QVERIFY(!done);
        QCOMPARE(hash, QStringLiteral("before"));
        QCOMPARE(tam, qint64(7));
    }
}

// A file touched while it is read is read again; a write during that second reading, over bytes it has already
// passed, shows in what the file shows after it.
void TestKovHashArchivo::writtenWhileReadAgain()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.txt"));
    QRandomGenerator random(12);
    const QByteArray bytes = randomBytes(&random, 3 * 8192 + 17);
    QVERIFY(writeFile(path, bytes));
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), past, 0), 0);
    // Asked before each read: the first reading makes five (the last finds the end), the second reads its first
    // block after the sixth.
    int asks = 0;
    bool changed = true;
    const auto changeTwice = [&] {
        ++asks;
        if (asks == 2)
            changed = FileChanges::change(path, QStringLiteral("touched"), QByteArray(), bytes) == FileChanges::Changed;
        if (asks == 8) {
            struct stat now;
            changed = changed && ::stat(QFile::encodeName(path).constData(), &now) == 0;
            FileChanges::waitPastChangeTime(now);
            changed = changed && FileChanges::overwrite(path, randomBytes(&random, 8192));
        }
        return asks < 1000;
    };
    QString hash = QStringLiteral("before");
    QVERIFY(!KovHashArchivo::archivo(path, &hash, nullptr, changeTwice));
    QVERIFY(changed);
    QVERIFY(asks >= 8);
    QCOMPARE(hash, QStringLiteral("before"));
}

// An ordinary file that was empty when opened has a size to hold its reading to like any other: bytes written into it
// while it is read, its times put back, are more than it had.
void TestKovHashArchivo::emptyFileWrittenWhileRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.txt"));
    QVERIFY(writeFile(path, QByteArray()));
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    FileChanges::waitPastChangeTime(before);
    int asks = 0;
    const auto writeOnce = [&] {
        if (++asks == 1) {
            const timespec times[2] = {before.st_atim, before.st_mtim};
            return writeFile(path, QByteArray(100, 'a'))
                   && ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
        }
        return asks < 1000;
    };
    QString hash = QStringLiteral("before");
    QVERIFY(!KovHashArchivo::archivo(path, &hash, nullptr, writeOnce));
    QCOMPARE(hash, QStringLiteral("before"));
}

void TestKovHashArchivo::systemFilesReadAsTheyAreMade_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("sameEachRead");
    // Shown with no size, and with the size of a page; a process's status changes from one reading to the next.
    QTest::newRow("proc") << QString() << "/proc/self/status" << false;
    QTest::newRow("sys") << QString() << "/sys/devices/system/cpu/possible" << true;
    // Mounted for the test: shown with no size, and a queue's file with a size of its own.
    QTest::newRow("binfmt_misc") << "binfmt_misc" << QString() << true;
    QTest::newRow("fusectl") << "fusectl" << QString() << true;
    QTest::newRow("mqueue") << "mqueue" << QString() << true;
}

// The kernel's own files show a size that is not what they hold: they are hashed as they read.
void TestKovHashArchivo::systemFilesReadAsTheyAreMade()
{
    QFETCH(QString, fileSystem);
    QFETCH(QString, path);
    QFETCH(bool, sameEachRead);
    QTemporaryDir dir;
    KernelFile made;
    if (!fileSystem.isEmpty())
        path = made.make(fileSystem, dir.path());
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        QSKIP("not on this system, or not to be mounted here");
    const QByteArray bytes = file.readAll();
    struct stat shown;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &shown), 0);
    QVERIFY(shown.st_size != bytes.size());
    QString hash;
    qint64 size = -1;
    QVERIFY(KovHashArchivo::archivo(path, &hash, &size));
    if (sameEachRead) {
        QCOMPARE(hash, qtHex(bytes));
        QCOMPARE(size, qint64(bytes.size()));
    }
    QVERIFY(size > 0);
}

// A file in an overlay's lower layer with a second hard link there, its mode set through the overlay while it is
// hashed: the copy-up gives the open file a new identity, but its path still names it, with its size and bytes.
void TestKovHashArchivo::fileCopiedUpByAnOverlay()
{
    QTemporaryDir dir;
    QRandomGenerator random(5);
    const QByteArray bytes = randomBytes(&random, 3 * 8192 + 17);
    OverlayFolder overlay;
    if (!overlay.make(dir.path(), QStringLiteral("book.txt"), bytes))
        QSKIP("no overlay can be mounted here");
    const QString path = overlay.path(QStringLiteral("book.txt"));
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    int asks = 0;
    bool copiedUp = false;
    const auto chmodOnce = [&] {
        if (++asks == 2) {
            struct stat after;
            copiedUp = ::chmod(QFile::encodeName(path).constData(), before.st_mode & 07777) == 0
                       && ::stat(QFile::encodeName(path).constData(), &after) == 0 && after.st_ino != before.st_ino;
        }
        return asks < 1000;
    };
    QString hash;
    QVERIFY(KovHashArchivo::archivo(path, &hash, nullptr, chmodOnce));
    if (!copiedUp)
        QSKIP("this overlay keeps a copied-up file's identity");
    QCOMPARE(hash, qtHex(bytes));
}

QTEST_GUILESS_MAIN(TestKovHashArchivo)
#include "tst_kovhasharchivo.moc"
