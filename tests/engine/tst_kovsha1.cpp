#include "filechanges.h"
#include "kovsha1.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString qtHex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

QByteArray randomBytes(QRandomGenerator *random, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(random->bounded(256));
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

class TestKovSha1 : public QObject
{
    Q_OBJECT

private slots:
    void sameTextAsQtWhateverTheChunks();
    void file_data();
    void file();
    void fileThatCannotBeHashed_data();
    void fileThatCannotBeHashed();
    void stopsWhenAsked();
    void fileThatChangesWhileRead_data();
    void fileThatChangesWhileRead();
};

// Sizes around SHA-1's 64-byte block and its 56-byte padding limit, around the file reads' 8192 bytes, and random
// ones, each fed in random pieces (empty ones included).
void TestKovSha1::sameTextAsQtWhateverTheChunks()
{
    QRandomGenerator random(20240117);
    QList<int> sizes{0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 8191, 8192, 8193, 100000};
    for (int i = 0; i < 300; ++i)
        sizes << random.bounded(5000);
    for (const int size : sizes) {
        const QByteArray bytes = randomBytes(&random, size);
        KovSha1 whole;
        whole.agrega(bytes.constData(), bytes.size());
        QCOMPARE(whole.hex(), qtHex(bytes));

        KovSha1 pieces;
        int at = 0;
        while (at < size) {
            const int piece = qMin(size - at, int(random.bounded(200)));
            pieces.agrega(bytes.constData() + at, piece);
            at += piece;
        }
        pieces.agrega(bytes.constData(), 0);
        QCOMPARE(pieces.hex(), qtHex(bytes));
    }
}

void TestKovSha1::file_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one read") << 100;
    QTest::newRow("exactly one read") << 8192;
    QTest::newRow("several reads") << 3 * 8192 + 17;
}

void TestKovSha1::file()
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
    QVERIFY(KovSha1::archivo(path, &hash, &tam));
    QCOMPARE(hash, qtHex(bytes));
    QCOMPARE(tam, qint64(size));

    // Asked between blocks, and told to go on, the hash is the same.
    QString asked;
    qint64 askedTam = -1;
    int asks = 0;
    QVERIFY(KovSha1::archivo(path, &asked, &askedTam, [&asks] { return ++asks > 0; }));
    QCOMPARE(asked, hash);
    QCOMPARE(askedTam, qint64(size));
    QVERIFY(asks >= 1);
}

void TestKovSha1::fileThatCannotBeHashed_data()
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
void TestKovSha1::fileThatCannotBeHashed()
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
    QVERIFY(!KovSha1::archivo(path, &hash, &tam));
    QCOMPARE(hash, QStringLiteral("before"));
    QCOMPARE(tam, qint64(7));
}

// A file that would take an hour to read ends the reading as soon as the caller says so, and leaves nothing behind.
void TestKovSha1::stopsWhenAsked()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.txt"));
    {
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(qint64(1) << 40));
    }
    QString hash = QStringLiteral("before");
    qint64 tam = 7;
    int asks = 0;
    QVERIFY(!KovSha1::archivo(path, &hash, &tam, [&asks] { return ++asks < 1000; }));
    QCOMPARE(asks, 1000);
    QCOMPARE(hash, QStringLiteral("before"));
    QCOMPARE(tam, qint64(7));
}

void TestKovSha1::fileThatChangesWhileRead_data()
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
void TestKovSha1::fileThatChangesWhileRead()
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
    const bool done = KovSha1::archivo(path, &hash, &tam, changeOnce);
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

QTEST_GUILESS_MAIN(TestKovSha1)
#include "tst_kovsha1.moc"
