#include "servicelimits.h"

#include <QtTest>

class TestServiceLimits : public QObject
{
    Q_OBJECT

private slots:
    void bounds_data();
    void bounds();
};

void TestServiceLimits::bounds_data()
{
    QTest::addColumn<qint64>("openFiles");
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("waiting");

    // A limit too small for the service still lets one of each through.
    QTest::newRow("nothing to spare") << qint64(16) << 1 << 1 << 1;
    QTest::newRow("256") << qint64(256) << 8 << 9 << 54;
    QTest::newRow("1024") << qint64(1024) << 40 << 48 << 316;
    QTest::newRow("4096") << qint64(4096) << 168 << 64 << 2844;
    QTest::newRow("20000") << qint64(20000) << 256 << 64 << 9280;
    QTest::newRow("unlimited") << std::numeric_limits<qint64>::max() << 256 << 64 << 9280;
}

// What the bounds let run at once, at the descriptors each holds at most (a short request 2, an answered one in the
// closing list 1, a set-up 2, a hash 3, one whose request is still coming or waits for its turn 1, a job 10, the
// rest of the process some 20), stays within the limit; the hashes and set-ups waiting for their turn leave most of
// the room to the requests still coming.
void TestServiceLimits::bounds()
{
    QFETCH(qint64, openFiles);
    QFETCH(int, connections);
    QFETCH(int, jobs);
    QFETCH(int, waiting);
    const ServiceLimits limits = ServiceLimits::forOpenFiles(openFiles);
    QCOMPARE(limits.connections, connections);
    QCOMPARE(limits.jobs, jobs);
    QCOMPARE(limits.waiting, waiting);
    if (openFiles >= 256) {
        QVERIFY(20 + 2 * qint64(limits.connections) + qint64(limits.closing) + qint64(limits.waiting)
                    + 2 * qint64(limits.setUps) + 3 * qint64(limits.hashes) + 10 * qint64(limits.jobs)
                < openFiles);
        QVERIFY(limits.hashQueue + limits.setUpQueue <= limits.waiting / 2);
        QVERIFY(limits.setUps >= 1 && limits.setUps <= limits.jobs);
    }
}

QTEST_GUILESS_MAIN(TestServiceLimits)
#include "tst_servicelimits.moc"
