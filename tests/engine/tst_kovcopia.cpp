#include "archivoseguro.h"
#include "closewatch.h"
#include "descriptorstaken.h"
#include "kovcopia.h"
#include "kovhilos.h"
#include "kovhuella.h"
#include "openfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

const int kWait = 20000;
const int kBlock = 1024 * 1024;

// Holds the copying side after its first block until the test lets it go.
struct Hold
{
    QAtomicInt holding;
    QAtomicInt calls;
    QSemaphore reached;
    QSemaphore release;
};

Hold hold;

void holdAfterFirstBlock(qint64)
{
    hold.calls.fetchAndAddOrdered(1);
    if (hold.holding.testAndSetOrdered(1, 0)) {
        hold.reached.release();
        hold.release.acquire();
    }
}

QString sha1(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList everything(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestKovCopia : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void copiesAndHashesTheBytes_data();
    void copiesAndHashesTheBytes();
    void comparedWithAReadingOnWhatBothRead_data();
    void comparedWithAReadingOnWhatBothRead();
    void failedReadRemovesTheFile();
    void unfinishedCopyLeavesNothing_data();
    void unfinishedCopyLeavesNothing();

private:
    // Starts `copy` from `source` into a new file in the folder; false when a descriptor could not be had.
    bool start(KovCopia *copy, const QString &source);

    QTemporaryDir *dir = nullptr;
    QString target;
    QString openBefore;
};

// Every test watches each close of the process and ends with what it found open: the book's descriptor and the
// copy's file pass to the copying side, which closes them however the copy ends, and a comparison reads the copy's
// file back through a descriptor of its own; each is closed by its one owner, once.
void TestKovCopia::init()
{
    QVERIFY(KovHilos::esperaQuietud(kWait));
    openBefore = openFiles();
    CloseWatch::arm();
    for (QSemaphore *s : {&hold.reached, &hold.release})
        s->acquire(s->available());
    hold.holding.storeRelease(0);
    hold.calls.storeRelease(0);
    KovCopia::setVigia(holdAfterFirstBlock);
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("work"))));
    target = dir->filePath(QStringLiteral("work/.copy.tmp"));
}

void TestKovCopia::cleanup()
{
    KovCopia::setVigia(nullptr);
    // A copy left without waiting closes its files on its own side, once it ends.
    const bool quiet = KovHilos::esperaQuietud(kWait);
    const CloseWatch::Counts seen = CloseWatch::disarm();
    delete dir;
    dir = nullptr;
    QVERIFY(quiet);
    VERIFY_CLOSED_ONCE(seen, openBefore);
}

bool TestKovCopia::start(KovCopia *copy, const QString &source)
{
    KovDescriptor from = abreRegularFd(source);
    KovDescriptor to = creaNuevo(target);
    if (!from.isOpen() || !to.isOpen())
        return false;
    copy->inicia(std::move(from), std::move(to), target);
    return copy->iniciada();
}

void TestKovCopia::copiesAndHashesTheBytes_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("one byte") << 1;
    QTest::newRow("exactly one block") << kBlock;
    QTest::newRow("two blocks and a bit") << 2 * kBlock + 5;
}

void TestKovCopia::copiesAndHashesTheBytes()
{
    QFETCH(int, size);
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    const QString source = dir->filePath(QStringLiteral("book.txt"));
    QVERIFY(writeFile(source, bytes));

    KovCopia copy;
    QVERIFY(start(&copy, source));
    QString hash;
    qint64 size64 = -1;
    QVERIFY(copy.termina(&hash, &size64));
    QVERIFY(!copy.iniciada());
    QCOMPARE(copy.archivo(), target);
    QCOMPARE(hash, sha1(bytes));
    QCOMPARE(size64, qint64(size));
    QCOMPARE(readAll(target), bytes);
    // The copy's fingerprint is the one its file's bytes read whole give: a publication takes it for the file's.
    KovHuella leida(false);
    const QByteArray escrito = readAll(target);
    leida.agrega(escrito.constData(), escrito.size());
    QCOMPARE(copy.huella().valor(), leida.valor());
    QCOMPARE(copy.huella().largo(), leida.largo());
    // Blocks of a mebibyte at most: memory stays the same whatever the book.
    QCOMPARE(hold.calls.loadAcquire(), (size + kBlock - 1) / kBlock);
}

void TestKovCopia::comparedWithAReadingOnWhatBothRead_data()
{
    QTest::addColumn<int>("read");
    QTest::addColumn<int>("changedAt");
    QTest::addColumn<bool>("same");
    // Every descriptor is taken when the copy is compared: only a copy's part read back needs one.
    QTest::addColumn<bool>("noDescriptor");
    const int size = 2 * kBlock + 5;
    QTest::newRow("read whole") << size << -1 << true << false;
    QTest::newRow("read to a block's end") << kBlock << -1 << true << false;
    // The copy went on past where the reading stopped: its part of that block is read back from its file.
    QTest::newRow("read into a block") << kBlock + 1000 << -1 << true << false;
    QTest::newRow("read into a block, other bytes there") << kBlock + 1000 << kBlock + 999 << false << false;
    QTest::newRow("read whole, other bytes in the last part") << size << size - 1 << false << false;
    QTest::newRow("read into a block, other bytes in an earlier one") << kBlock + 1000 << 10 << false << false;
    QTest::newRow("read more than the copy holds") << size + 1 << -1 << false << false;
    // Not a difference: the caller is told it could not look.
    QTest::newRow("read into a block, no descriptor") << kBlock + 1000 << -1 << false << true;
    QTest::newRow("read whole, no descriptor") << size << -1 << true << true;
}

// What a reading of the book checked is compared with what the copy holds, up to where the reading stopped.
void TestKovCopia::comparedWithAReadingOnWhatBothRead()
{
    QFETCH(int, read);
    QFETCH(int, changedAt);
    QFETCH(bool, same);
    QFETCH(bool, noDescriptor);
    if (noDescriptor)
        SKIP_UNDER_SANITIZERS_WITHOUT_DESCRIPTORS();
    QByteArray bytes(2 * kBlock + 5, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 13 + i / 509) & 0xff);
    const QString source = dir->filePath(QStringLiteral("book.txt"));
    QVERIFY(writeFile(source, bytes));
    QByteArray seen = bytes + 'x';
    if (changedAt >= 0)
        seen[changedAt] = char(seen.at(changedAt) ^ 1);
    KovHuella reading;
    reading.agrega(seen.constData(), read);

    KovCopia copy;
    QVERIFY(start(&copy, source));
    QString hash;
    qint64 size = 0;
    QVERIFY(copy.termina(&hash, &size));
    bool lookFailed = false;
    {
        std::unique_ptr<DescriptorsTaken> taken(noDescriptor ? new DescriptorsTaken : nullptr);
        QVERIFY(!taken || taken->isExhausted());
        QCOMPARE(copy.coincideCon(reading, &lookFailed), same);
    }
    QCOMPARE(lookFailed, noDescriptor && !same);
    QCOMPARE(copy.huella().largo(), qint64(bytes.size()));
}

// A book that cannot be read to its end gives no copy and no hash.
void TestKovCopia::failedReadRemovesTheFile()
{
    KovCopia copy;
    QVERIFY(start(&copy, QStringLiteral("/proc/self/mem")));
    QString hash = QStringLiteral("before");
    qint64 size = 7;
    QVERIFY(!copy.termina(&hash, &size));
    QCOMPARE(hash, QStringLiteral("before"));
    QCOMPARE(size, qint64(7));
    QCOMPARE(everything(dir->filePath(QStringLiteral("work"))), QStringList());
}

void TestKovCopia::unfinishedCopyLeavesNothing_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("dropped") << "dropped";
    // An engine destroyed before it decided on its copy leaves neither the copying thread nor the file behind.
    QTest::newRow("destroyed undecided") << "destroyed";
    // Given up by the wait for it while it is still held in its block, as a copy held in a read of its book is:
    // its file is gone at once, and once let go the copying side ends without it.
    QTest::newRow("given up while held") << "given up";
}

void TestKovCopia::unfinishedCopyLeavesNothing()
{
    QFETCH(QString, end);
    const QString source = dir->filePath(QStringLiteral("book.txt"));
    QVERIFY(writeFile(source, QByteArray(3 * kBlock, 'a')));
    hold.holding.storeRelease(1);
    {
        KovCopia copy;
        // Declared after the copy, so gone before it: however the test ends, the copying side is let go before the
        // copy waits for it.
        bool released = false;
        const auto letGo = [&released] {
            hold.holding.storeRelease(0);
            if (!released)
                hold.release.release();
            released = true;
        };
        const auto atTheEnd = qScopeGuard(letGo);
        QVERIFY(start(&copy, source));
        QVERIFY(hold.reached.tryAcquire(1, kWait));
        if (end == QLatin1String("given up")) {
            QString hash;
            qint64 size = 0;
            int asked = 0;
            QVERIFY(!copy.termina(&hash, &size, [&asked] { return ++asked == 2; }));
            QCOMPARE(asked, 2);
            QVERIFY(!copy.iniciada());
            QCOMPARE(everything(dir->filePath(QStringLiteral("work"))), QStringList());
            letGo();
            QVERIFY(KovHilos::esperaQuietud(kWait));
        } else {
            letGo();
        }
        if (end == QLatin1String("dropped")) {
            copy.abandona();
            QVERIFY(!copy.iniciada());
            QString hash;
            qint64 size = 0;
            QVERIFY(!copy.termina(&hash, &size));
            QCOMPARE(everything(dir->filePath(QStringLiteral("work"))), QStringList());
        }
    }
    // Dropped or destroyed without waiting, the copying side ends by itself once let go, before another copy starts.
    QVERIFY(KovHilos::esperaQuietud(kWait));
    QCOMPARE(everything(dir->filePath(QStringLiteral("work"))), QStringList());
}

QTEST_GUILESS_MAIN(TestKovCopia)
#include "tst_kovcopia.moc"
