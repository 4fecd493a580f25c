#include "kovsha1.h"
#include "randombytes.h"

#include <QRandomGenerator>
#include <QtTest>

class TestKovSha1 : public QObject
{
    Q_OBJECT

private slots:
    void sameTextAsQtWhateverTheChunks();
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

QTEST_GUILESS_MAIN(TestKovSha1)
#include "tst_kovsha1.moc"
