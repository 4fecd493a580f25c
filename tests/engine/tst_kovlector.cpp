#include "archivoseguro.h"
#include "endlessfile.h"
#include "kovhilos.h"
#include "kovhuella.h"
#include "kovlector.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

const int kWait = 20000;
const int kBlock = int(KovHuella::kTramo);

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 11 + i / 253) & 0xff);
    return bytes;
}

} // namespace

class TestKovLector : public QObject
{
    Q_OBJECT

private slots:
    void takesFingerprintsUpToItsMark_data();
    void takesFingerprintsUpToItsMark();
    void aFileShorterThanItsTopIsCut();
    void givenUpAtOnce();
};

void TestKovLector::takesFingerprintsUpToItsMark_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("mark");
    QTest::newRow("mark at the start") << 2 * kBlock + 5 << 0;
    QTest::newRow("mark inside the first block") << 2 * kBlock + 5 << 1000;
    QTest::newRow("mark at a block's end") << 2 * kBlock + 5 << kBlock;
    QTest::newRow("mark a byte past a block") << 2 * kBlock + 5 << kBlock + 1;
    QTest::newRow("mark at the end") << 2 * kBlock + 5 << 2 * kBlock + 5;
    QTest::newRow("empty file") << 0 << 0;
}

// A reading of a file takes the fingerprints of its bytes, and can be compared with a reading that stopped at its
// mark on the bytes both read, however the mark falls against its blocks.
void TestKovLector::takesFingerprintsUpToItsMark()
{
    QFETCH(int, size);
    QFETCH(int, mark);
    QTemporaryDir dir;
    const QByteArray bytes = pattern(size);
    const QString source = dir.filePath(QStringLiteral("book.txt"));
    QVERIFY(writeFile(source, bytes));
    KovDescriptor from = abreRegularFd(source);
    QVERIFY(from.isOpen());
    const int number = from.get();

    KovLector reading;
    reading.inicia(std::move(from), size, mark, nullptr, "tst-lector");
    QVERIFY(reading.termina());
    KovHuella whole;
    whole.agrega(bytes.constData(), size);
    KovHuella first;
    first.agrega(bytes.constData(), mark);
    QCOMPARE(reading.huella().valor(), whole.valor());
    QCOMPARE(reading.huella().largo(), qint64(size));
    QVERIFY(reading.huella().igualHasta(first, mark));
    QVERIFY(reading.huella().igualHasta(whole, size));
    QVERIFY(!reading.cortado());
    // Nothing but the file it was given was open for it.
    QCOMPARE(::fcntl(number, F_GETFD), -1);
}

// A file that ends before the size it is read to was cut while it was read: no whole reading of it.
void TestKovLector::aFileShorterThanItsTopIsCut()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("book.txt"));
    QVERIFY(writeFile(source, pattern(kBlock + 10)));
    KovDescriptor from = abreRegularFd(source);
    QVERIFY(from.isOpen());
    KovLector reading;
    reading.inicia(std::move(from), kBlock + 11, -1, nullptr, "tst-lector");
    QVERIFY(!reading.termina());
    QVERIFY(reading.cortado());
}

// A wait that is told to give the reading up does so before it waits at all.
void TestKovLector::givenUpAtOnce()
{
    QTemporaryDir dir;
    const QString source = endlessFile(dir);
    QVERIFY(!source.isEmpty());
    KovDescriptor from = abreRegularFd(source);
    QVERIFY(from.isOpen());
    KovLector reading;
    reading.inicia(std::move(from), qint64(1) << 40, -1, nullptr, "tst-lector");
    int asked = 0;
    QVERIFY(!reading.termina([&asked] { return ++asked > 0; }));
    QCOMPARE(asked, 1);
    QVERIFY(!reading.iniciada());
    QVERIFY(KovHilos::esperaQuietud(kWait));
}

QTEST_GUILESS_MAIN(TestKovLector)
#include "tst_kovlector.moc"
