// How a client still sending is judged when something must give way: its recent pace, whether it or the service sets
// that pace, and which of two clients goes first. Times are given, so nothing here depends on the machine's speed.
#include "clientpace.h"

#include <QtTest>

namespace {

// Reads as triples of milliseconds, bytes and whether the read left nothing unread.
using Reads = QVector<qint64>;

ClientPace paced(qint64 start, const Reads &reads)
{
    ClientPace pace;
    pace.start(start);
    for (int i = 0; i + 2 < reads.size(); i += 3)
        pace.heard(reads.at(i), reads.at(i + 1), reads.at(i + 2) != 0);
    return pace;
}

// A read of `bytes` every `everyMs` from `from` to `to`, each leaving nothing unread or not.
Reads every(qint64 from, qint64 to, qint64 everyMs, qint64 bytes, bool drained)
{
    Reads reads;
    for (qint64 at = from; at <= to; at += everyMs)
        reads << at << bytes << (drained ? 1 : 0);
    return reads;
}

} // namespace

class TestClientPace : public QObject
{
    Q_OBJECT

private slots:
    void whoGivesWayFirst_data();
    void whoGivesWayFirst();
    void atSpeed_data();
    void atSpeed();
};

void TestClientPace::whoGivesWayFirst_data()
{
    QTest::addColumn<qint64>("startA");
    QTest::addColumn<Reads>("readsA");
    QTest::addColumn<qint64>("heldA");
    QTest::addColumn<qint64>("startB");
    QTest::addColumn<Reads>("readsB");
    QTest::addColumn<qint64>("heldB");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<bool>("aFirst");

    const Reads trickler = every(0, 2990, 50, 1, true);
    const Reads pieces = every(0, 2900, 100, 8 * 1024, true);
    QTest::newRow("idle before one sending") << qint64(0) << Reads() << qint64(0) << qint64(0) << Reads{1500, 10, 1}
                                             << qint64(0) << qint64(2000) << true;
    QTest::newRow("idle: silent longest first")
        << qint64(0) << Reads{10, 100, 1} << qint64(0) << qint64(0) << Reads{50, 100, 1} << qint64(0) << qint64(4000)
        << true;
    QTest::newRow("what was sent before the window counts for nothing")
        << qint64(0) << Reads{10, 1000000, 1} << qint64(0) << qint64(0) << Reads{3500, 1, 1} << qint64(0)
        << qint64(4000) << true;
    QTest::newRow("a byte every 50 ms before 8 KB every 100 ms")
        << qint64(0) << trickler << qint64(0) << qint64(0) << pieces << qint64(0) << qint64(3000) << true;
    QTest::newRow("8 KB every 100 ms after a byte every 50 ms")
        << qint64(0) << pieces << qint64(0) << qint64(0) << trickler << qint64(0) << qint64(3000) << false;
    QTest::newRow("same pace: holding more first")
        << qint64(0) << trickler << qint64(1 << 20) << qint64(0) << trickler << qint64(16384) << qint64(3000)
        << true;
    QTest::newRow("same pace: holding less later")
        << qint64(0) << trickler << qint64(16384) << qint64(0) << trickler << qint64(1 << 20) << qint64(3000)
        << false;
    QTest::newRow("just accepted, not heard yet: after the slowest")
        << qint64(2950) << Reads() << qint64(0) << qint64(0) << trickler << qint64(0) << qint64(3000) << false;
    QTest::newRow("accepted and unheard past its first word: idle")
        << qint64(2800) << Reads() << qint64(0) << qint64(0) << trickler << qint64(0) << qint64(3000) << true;
    QTest::newRow("a few bytes in the first moment are no fast pace")
        << qint64(2990) << Reads{2995, 64, 1} << qint64(0) << qint64(0) << every(0, 2990, 10, 1, true) << qint64(0)
        << qint64(3000) << true;
}

void TestClientPace::whoGivesWayFirst()
{
    QFETCH(qint64, startA);
    QFETCH(Reads, readsA);
    QFETCH(qint64, heldA);
    QFETCH(qint64, startB);
    QFETCH(Reads, readsB);
    QFETCH(qint64, heldB);
    QFETCH(qint64, now);
    QFETCH(bool, aFirst);
    const ClientPace a = paced(startA, readsA);
    const ClientPace b = paced(startB, readsB);
    QCOMPARE(ClientPace::givesWayBefore(a, heldA, b, heldB, now), aFirst);
    QCOMPARE(ClientPace::givesWayBefore(b, heldB, a, heldA, now), !aFirst);
}

void TestClientPace::atSpeed_data()
{
    QTest::addColumn<Reads>("reads");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<bool>("atSpeed");

    QTest::newRow("something always left to read") << every(0, 3000, 1, 65536, false) << qint64(3000) << true;
    QTest::newRow("a slow reader: left to read at every look, however few bytes")
        << every(0, 3000, 200, 65536, false) << qint64(3000) << true;
    QTest::newRow("waited for after every piece") << every(0, 3000, 50, 6400, true) << qint64(3000) << false;
    Reads paused = every(0, 1000, 1, 65536, false);
    paused << 1000 << 0 << 1;
    paused += every(1100, 3000, 1, 65536, false);
    QTest::newRow("a pause of a tenth of a second") << paused << qint64(3000) << true;
    Reads stopped = every(0, 1000, 1, 65536, false);
    stopped << 1000 << 65536 << 1;
    QTest::newRow("full speed, then silent") << stopped << qint64(2500) << false;
    QTest::newRow("bursts larger than a read, then waits")
        << (every(0, 3000, 500, 65536, false) + every(1, 3001, 500, 65536, true)) << qint64(3000) << false;
}

void TestClientPace::atSpeed()
{
    QFETCH(Reads, reads);
    QFETCH(qint64, now);
    QFETCH(bool, atSpeed);
    // The reads as the room makes them, in time order.
    QVector<std::array<qint64, 3>> ordered;
    for (int i = 0; i + 2 < reads.size(); i += 3)
        ordered.append({reads.at(i), reads.at(i + 1), reads.at(i + 2)});
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const std::array<qint64, 3> &a, const std::array<qint64, 3> &b) { return a[0] < b[0]; });
    Reads sorted;
    for (const auto &read : ordered)
        sorted << read[0] << read[1] << read[2];
    QCOMPARE(paced(0, sorted).atSpeed(now), atSpeed);
}

QTEST_GUILESS_MAIN(TestClientPace)
#include "tst_clientpace.moc"
