#include "kovhuella.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// Bytes that change from one to the next, as (7i + 3) mod 251.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) % 251);
    return bytes;
}

} // namespace

class TestKovHuella : public QObject
{
    Q_OBJECT

private slots:
    void knownValues_data();
    void knownValues();
    void sameValueWhateverThePieces();
    void aChangedOrLongerRunShows();
};

// The published XXH64 of these bytes, as `xxhsum -H1` prints it: every path of the tail and of the stripes.
void TestKovHuella::knownValues_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<quint64>("expected");
    QTest::newRow("empty") << 0 << Q_UINT64_C(0xef46db3751d8e999);
    QTest::newRow("one byte") << 1 << Q_UINT64_C(0x1f25c8d0bc1f4bb6);
    QTest::newRow("three") << 3 << Q_UINT64_C(0x31d2363f52e564c9);
    QTest::newRow("four") << 4 << Q_UINT64_C(0x9bb64b7d66ee9fda);
    QTest::newRow("seven") << 7 << Q_UINT64_C(0x9a7b149959ce60d8);
    QTest::newRow("eight") << 8 << Q_UINT64_C(0xdab99d95c6f90092);
    QTest::newRow("a stripe less one") << 31 << Q_UINT64_C(0xa2aa5f33cc4a6119);
    QTest::newRow("one stripe") << 32 << Q_UINT64_C(0x23c3c17ef790fd97);
    QTest::newRow("one stripe and a byte") << 33 << Q_UINT64_C(0x50a7cfc7ba588784);
    QTest::newRow("two stripes less one") << 63 << Q_UINT64_C(0xf1438f15b9ed16e9);
    QTest::newRow("two stripes") << 64 << Q_UINT64_C(0x2cd990a1beed6894);
    QTest::newRow("100") << 100 << Q_UINT64_C(0x778e26df8290f456);
    QTest::newRow("1000") << 1000 << Q_UINT64_C(0x021f7a7424085ea4);
    QTest::newRow("100003") << 100003 << Q_UINT64_C(0x148a2fdf3ea2c6e5);
}

void TestKovHuella::knownValues()
{
    QFETCH(int, size);
    QFETCH(quint64, expected);
    const QByteArray bytes = pattern(size);
    KovHuella huella;
    huella.agrega(bytes.constData(), bytes.size());
    QCOMPARE(huella.valor(), expected);
    QCOMPARE(huella.largo(), qint64(size));
}

// Fed in random pieces, empty ones among them, and looked at between them: the value of each prefix is the value of
// those bytes fed at once.
void TestKovHuella::sameValueWhateverThePieces()
{
    QRandomGenerator random(40);
    for (int round = 0; round < 200; ++round) {
        const QByteArray bytes = pattern(int(random.bounded(3000)));
        KovHuella pieces;
        int at = 0;
        while (at < bytes.size()) {
            const int piece = qMin(bytes.size() - at, int(random.bounded(80)));
            pieces.agrega(bytes.constData() + at, piece);
            at += piece;
            KovHuella whole;
            whole.agrega(bytes.constData(), at);
            QCOMPARE(pieces.valor(), whole.valor());
        }
    }
}

void TestKovHuella::aChangedOrLongerRunShows()
{
    const QByteArray bytes = pattern(4096);
    KovHuella original;
    original.agrega(bytes.constData(), bytes.size());
    for (const int at : {0, 31, 32, 2048, 4064, 4095}) {
        QByteArray changed = bytes;
        changed[at] = char(changed.at(at) ^ 1);
        KovHuella other;
        other.agrega(changed.constData(), changed.size());
        QVERIFY(other.valor() != original.valor());
    }
    // The same bytes, one more of them at the end.
    KovHuella longer;
    longer.agrega((bytes + '\0').constData(), bytes.size() + 1);
    QVERIFY(longer.valor() != original.valor());
}

QTEST_GUILESS_MAIN(TestKovHuella)
#include "tst_kovhuella.moc"
