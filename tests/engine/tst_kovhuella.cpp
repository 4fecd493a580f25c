#include "kovhuella.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

const qint64 kMiB = KovHuella::kTramo;

// Bytes that change from one to the next and from one mebibyte to the next.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + i / 1021 + 3) % 251);
    return bytes;
}

// `bytes` fed in random pieces, empty ones among them, with a mark at `mark` when it is 0 or more.
KovHuella fedInPieces(const QByteArray &bytes, QRandomGenerator *random, qint64 mark = -1, bool pieces = true)
{
    KovHuella huella(pieces);
    if (mark >= 0)
        huella.marcaEn(mark);
    int at = 0;
    while (at < bytes.size()) {
        const int piece = qMin(bytes.size() - at, int(random->bounded(300000)));
        huella.agrega(bytes.constData() + at, piece);
        at += piece;
    }
    return huella;
}

} // namespace

class TestKovHuella : public QObject
{
    Q_OBJECT

private slots:
    void sameValueWhateverThePieces_data();
    void sameValueWhateverThePieces();
    void aChangedOrLongerRunShows_data();
    void aChangedOrLongerRunShows();
    void comparedOnWhatBothRead_data();
    void comparedOnWhatBothRead();
};

void TestKovHuella::sameValueWhateverThePieces_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("one byte") << qint64(1);
    QTest::newRow("a mebibyte less one") << kMiB - 1;
    QTest::newRow("one mebibyte") << kMiB;
    QTest::newRow("two mebibytes and a bit") << 2 * kMiB + 5;
}

// Fed in random pieces or at once, keeping its mebibytes or not: one value for one run of bytes, and each mebibyte
// as a piece of it alone would give it.
void TestKovHuella::sameValueWhateverThePieces()
{
    QFETCH(qint64, size);
    const QByteArray bytes = pattern(size);
    KovHuella whole;
    whole.agrega(bytes.constData(), size);
    QCOMPARE(whole.largo(), size);
    QRandomGenerator random(quint32(size) + 40);
    for (int round = 0; round < 20; ++round) {
        const KovHuella pieces = fedInPieces(bytes, &random, -1, round % 2 == 0);
        QCOMPARE(pieces.valor(), whole.valor());
        QCOMPARE(pieces.largo(), size);
    }
    QVERIFY(whole.igualHasta(whole, size));
    const qint64 last = size - size % kMiB;
    const quint64 tail = KovHuella::deTramo(bytes.constData() + last, size - last);
    QVERIFY(whole.igualHasta(whole, size, &tail));
}

void TestKovHuella::aChangedOrLongerRunShows_data()
{
    QTest::addColumn<qint64>("at");
    QTest::newRow("first byte") << qint64(0);
    QTest::newRow("last byte of a mebibyte") << kMiB - 1;
    QTest::newRow("first byte of the next") << kMiB;
    QTest::newRow("inside the last part") << 2 * kMiB + 3;
    QTest::newRow("last byte") << 2 * kMiB + 4;
}

void TestKovHuella::aChangedOrLongerRunShows()
{
    QFETCH(qint64, at);
    const QByteArray bytes = pattern(2 * kMiB + 5);
    KovHuella original;
    original.agrega(bytes.constData(), bytes.size());
    QByteArray changed = bytes;
    changed[int(at)] = char(changed.at(int(at)) ^ 1);
    KovHuella other;
    other.agrega(changed.constData(), changed.size());
    QVERIFY(other.valor() != original.valor());
    QVERIFY(!other.igualHasta(original, bytes.size()));
    // Up to the changed byte they agree; from it on, they do not.
    QVERIFY(other.igualHasta(original, at - at % kMiB));
    // The same bytes, one more of them at the end.
    KovHuella longer;
    longer.agrega((bytes + '\0').constData(), bytes.size() + 1);
    QVERIFY(longer.valor() != original.valor());
}

void TestKovHuella::comparedOnWhatBothRead_data()
{
    QTest::addColumn<qint64>("read");
    QTest::addColumn<qint64>("changedAt");
    QTest::addColumn<bool>("same");
    const qint64 none = -1;
    QTest::newRow("nothing read") << qint64(0) << none << true;
    QTest::newRow("inside the first mebibyte") << qint64(1000) << none << true;
    QTest::newRow("a whole mebibyte") << kMiB << none << true;
    QTest::newRow("a byte past it") << kMiB + 1 << none << true;
    QTest::newRow("the whole run") << 2 * kMiB + 5 << none << true;
    QTest::newRow("changed before the end of what was read") << kMiB + 500 << kMiB + 499 << false;
    QTest::newRow("changed in an earlier mebibyte") << kMiB + 500 << qint64(7) << false;
    // What the shorter run never read does not count.
    QTest::newRow("changed past what was read") << kMiB + 500 << kMiB + 500 << true;
}

// A run read in part (a reading stopped early) is compared with a whole one on the bytes both read: the whole one
// knows its part of the last mebibyte when it took a mark there, or when its owner gives that part from elsewhere;
// otherwise it cannot tell, and says they differ.
void TestKovHuella::comparedOnWhatBothRead()
{
    QFETCH(qint64, read);
    QFETCH(qint64, changedAt);
    QFETCH(bool, same);
    const QByteArray bytes = pattern(2 * kMiB + 5);
    QByteArray seen = bytes;
    if (changedAt >= 0)
        seen[int(changedAt)] = char(seen.at(int(changedAt)) ^ 1);
    QRandomGenerator random(quint32(read) + 7);
    KovHuella part;
    part.agrega(seen.constData(), read);
    const KovHuella marked = fedInPieces(bytes, &random, read);
    const KovHuella unmarked = fedInPieces(bytes, &random);
    const bool partial = read % kMiB != 0 && read != bytes.size();

    QCOMPARE(marked.conoceHasta(read), true);
    QCOMPARE(marked.igualHasta(part, read), same);
    QCOMPARE(part.igualHasta(marked, read), same);
    QCOMPARE(unmarked.conoceHasta(read), !partial);
    QCOMPARE(unmarked.igualHasta(part, read), same && !partial);
    const qint64 from = read - read % kMiB;
    const quint64 own = KovHuella::deTramo(bytes.constData() + from, read - from);
    QCOMPARE(unmarked.igualHasta(part, read, &own), same);
    // A run that kept only its value compares with nothing.
    KovHuella valueOnly(false);
    valueOnly.agrega(seen.constData(), read);
    QVERIFY(!valueOnly.igualHasta(part, read));
}

QTEST_GUILESS_MAIN(TestKovHuella)
#include "tst_kovhuella.moc"
