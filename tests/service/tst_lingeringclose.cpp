// The closing of answered connections on the loopback: what a client that keeps its connection, or keeps sending,
// costs, and what the closing list holds.
#include "../engine/closewatch.h"
#include "../engine/openfiles.h"
#include "lingeringclose.h"
#include "testclient.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>

namespace {

// Half the usual wait: a connection closed within it was not kept for the whole wait.
const int kHalfWaitMs = LingeringClose::kWaitMs / 2;
// Well inside the slice, so that a loaded machine mostly keeps a trickle's pauses shorter than it.
const int kPauseMs = LingeringClose::kSliceMs / 5;
// A trickle whose thread a loaded machine keeps from sending for a slice is let go for that silence, as it should be:
// a test needing clients that keep sending starts again, this many times at most.
const int kAttempts = 10;

// Both ends of a loopback connection: the service's, answered and shut for writing, and the client's.
struct Connection
{
    Connection()
        : service(acceptedPair(&client))
    {
        if (service.isOpen()) {
            const QByteArray answer("00|110");
            ok = client->connected
                 && ::send(service.get(), answer.constData(), size_t(answer.size()), 0) == answer.size()
                 && ::shutdown(service.get(), SHUT_WR) == 0;
        }
    }

    // The client has its answer and the end of it.
    bool answered()
    {
        bool closed = false;
        return client->receiveAll(kHalfWaitMs, &closed) == "00|110" && closed;
    }

    std::unique_ptr<TestClient> client;
    KovDescriptor service;
    bool ok = false;
};

// The connections closed for `why`, or for any reason when it is empty.
int closedFor(const LingeringClose::Counts &counts, const QString &why)
{
    const QList<QPair<QString, int>> reasons = {{QStringLiteral("silent"), counts.silent},
                                                {QStringLiteral("done"), counts.done},
                                                {QStringLiteral("past the limit"), counts.pastLimit},
                                                {QStringLiteral("wait over"), counts.waitOver},
                                                {QStringLiteral("for room"), counts.forRoom},
                                                {QStringLiteral("at once"), counts.atOnce}};
    int closed = 0;
    for (const auto &reason : reasons)
        closed += why.isEmpty() || reason.first == why ? reason.second : 0;
    return closed;
}

// Empty when every connection the closing has let go went for its client's silence alone, a whole slice as the
// closing saw it; else what it did. A piece that came between the closing's last look and its close is left unread,
// and the close is then a reset: still a close for silence.
QString closedForSilenceAlone(const LingeringClose::Counts &counts)
{
    if (closedFor(counts, QStringLiteral("silent")) == closedFor(counts, QString())
        && (counts.silent == 0 || counts.shortestSilenceMs >= LingeringClose::kSliceMs))
        return QString();
    return QStringLiteral("silent %1 (shortest %2 ms), closed %3, reset %4")
        .arg(counts.silent)
        .arg(counts.shortestSilenceMs)
        .arg(closedFor(counts, QString()))
        .arg(counts.reset);
}

} // namespace

class TestLingeringClose : public QObject
{
    Q_OBJECT

private slots:
    void closesOnceTheClientIsDone_data();
    void closesOnceTheClientIsDone();
    void floodEndsPastTheLimit();
    void keepsDrainingWhileDataComes();
    void usualWaitEndsADrain();
    void holdsNoMoreThanItsCapacity();
    void closeAllAtOnce();
    void generatedClients_data();
    void generatedClients();
    void eachDescriptorClosedOnce();
};

void TestLingeringClose::closesOnceTheClientIsDone_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("why");
    QTest::newRow("keeps its connection, silent") << "silent" << "silent";
    QTest::newRow("sent a little more, then silent") << "little" << "silent";
    QTest::newRow("closed its side") << "closed" << "done";
}

// A client that sends nothing more costs one slice, not the usual wait; the service's end is then orderly: nothing
// was left unread, so the client's connection shows no reset. The closing counts the connection closed for what its
// client did, and every byte it read and dropped.
void TestLingeringClose::closesOnceTheClientIsDone()
{
    QFETCH(QString, client);
    QFETCH(QString, why);
    LingeringClose closing(8);
    Connection connection;
    QVERIFY(connection.ok);
    if (client == "little")
        QVERIFY(connection.client->send(QByteArray(10000, 'x')));
    if (client == "closed")
        connection.client->halfClose();
    closing.takeOver(std::move(connection.service), 0);
    QVERIFY(connection.answered());
    // Let go for why the row says, as the counts show, not at the end of the usual wait.
    QTRY_COMPARE_WITH_TIMEOUT(closing.held(), 0, kHalfWaitMs);
    QCOMPARE(connection.client->socketError(), 0);
    const LingeringClose::Counts counts = closing.counts();
    QCOMPARE(counts.handedOver, 1);
    QCOMPARE(closedFor(counts, why), 1);
    QCOMPARE(closedFor(counts, QString()), 1);
    QCOMPARE(counts.dropped, qint64(client == "little" ? 10000 : 0));
    QCOMPARE(counts.reset, 0);
    if (client == "silent")
        QVERIFY2(counts.shortestSilenceMs >= LingeringClose::kSliceMs,
                 QByteArray::number(counts.shortestSilenceMs).constData());
}

// A client that sends past a request's size after its answer is let go once the closing has read that much, not at
// the end of the usual wait: its sends then fail on the reset. A send that no byte of leaves for a minute fails too,
// whatever the closing does. A flood whose thread a loaded machine keeps from sending for a slice is let go for that
// silence, and a new one tries again.
void TestLingeringClose::floodEndsPastTheLimit()
{
    const QByteArray block(1 << 20, 'x');
    for (int attempt = 1;; ++attempt) {
        LingeringClose closing(8);
        Connection connection;
        QVERIFY(connection.ok);
        closing.takeOver(std::move(connection.service), 0);
        QVERIFY(connection.answered());
        const timeval patience = {60, 0};
        QCOMPARE(::setsockopt(connection.client->fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience), 0);
        qint64 sent = 0;
        while (connection.client->send(block))
            sent += block.size();
        QTRY_COMPARE_WITH_TIMEOUT(closedFor(closing.counts(), QString()), 1, kHalfWaitMs);
        const LingeringClose::Counts counts = closing.counts();
        if (counts.pastLimit == 1) {
            QVERIFY2(sent >= LingeringClose::kDropLimitBytes - block.size(), QByteArray::number(sent).constData());
            QVERIFY2(sent < 2 * LingeringClose::kDropLimitBytes, QByteArray::number(sent).constData());
            QVERIFY(counts.dropped > LingeringClose::kDropLimitBytes);
            return;
        }
        const QString closed = closedForSilenceAlone(counts);
        QVERIFY2(closed.isEmpty(), qPrintable(closed));
        QVERIFY2(attempt < kAttempts, "every client was kept silent for a slice");
    }
}

// Pauses shorter than the slice keep the drain going for many slices: the closing holds the connection while it
// reads forty pieces, every piece is taken, and the connection is let go once its client is silent.
void TestLingeringClose::keepsDrainingWhileDataComes()
{
    const qint64 bytes = 40 * 512;
    for (int attempt = 1;; ++attempt) {
        LingeringClose closing(8);
        Connection connection;
        QVERIFY(connection.ok);
        closing.takeOver(std::move(connection.service), 0);
        Trickle trickle(connection.client->fd, kPauseMs);
        LingeringClose::Counts counts;
        QVERIFY(QTest::qWaitFor(
            [&] {
                counts = closing.counts();
                return counts.dropped >= bytes || closedFor(counts, QString()) > 0;
            },
            60000));
        if (closedFor(counts, QString()) > 0) {
            const QString closed = closedForSilenceAlone(counts);
            QVERIFY2(closed.isEmpty(), qPrintable(closed));
            QVERIFY2(attempt < kAttempts, "every client was kept silent for a slice");
            continue;
        }
        trickle.stop();
        QVERIFY(connection.answered());
        QTRY_COMPARE_WITH_TIMEOUT(closing.held(), 0, kHalfWaitMs);
        counts = closing.counts();
        QCOMPARE(counts.silent, 1);
        QCOMPARE(counts.dropped, qint64(trickle.pieces()) * 512);
        QCOMPARE(counts.reset, 0);
        QCOMPARE(connection.client->socketError(), 0);
        return;
    }
}

// A client that never stops sending is let go at the end of the usual wait all the same.
void TestLingeringClose::usualWaitEndsADrain()
{
    const int waitMs = 4 * LingeringClose::kSliceMs;
    for (int attempt = 1;; ++attempt) {
        LingeringClose closing(8, waitMs);
        Connection connection;
        QVERIFY(connection.ok);
        QElapsedTimer timer;
        timer.start();
        closing.takeOver(std::move(connection.service), 0);
        Trickle trickle(connection.client->fd, kPauseMs);
        QTRY_COMPARE_WITH_TIMEOUT(closedFor(closing.counts(), QString()), 1, kHalfWaitMs);
        const qint64 closedAfter = timer.elapsed();
        if (closing.counts().waitOver == 1) {
            QVERIFY2(closedAfter >= waitMs, QByteArray::number(closedAfter).constData());
            QTRY_VERIFY_WITH_TIMEOUT(trickle.failed(), kHalfWaitMs);
            return;
        }
        const QString closed = closedForSilenceAlone(closing.counts());
        QVERIFY2(closed.isEmpty(), qPrintable(closed));
        QVERIFY2(attempt < kAttempts, "every client was kept silent for a slice");
    }
}

// Past its capacity the list lets go of the connections it has held longest; it never holds more descriptors. A
// client kept silent for a slice meanwhile frees a place of its own, and the attempt is made again.
void TestLingeringClose::holdsNoMoreThanItsCapacity()
{
    const int capacity = 3;
    const int count = capacity + 3;
    for (int attempt = 1;; ++attempt) {
        LingeringClose closing(capacity);
        std::vector<std::unique_ptr<Connection>> connections;
        std::vector<std::unique_ptr<Trickle>> trickles;
        for (int i = 0; i < count; ++i) {
            connections.emplace_back(new Connection);
            QVERIFY(connections.back()->ok);
            closing.takeOver(std::move(connections.back()->service), 0);
            trickles.emplace_back(new Trickle(connections.back()->client->fd, kPauseMs));
            QVERIFY(closing.held() <= capacity);
        }
        QThread::msleep(4 * LingeringClose::kSliceMs);
        const LingeringClose::Counts counts = closing.counts();
        if (counts.silent == 0) {
            QCOMPARE(counts.forRoom, count - capacity);
            QCOMPARE(counts.held, capacity);
            // The first ones are closed with the client still sending, which resets their connections.
            for (int i = 0; i < count - capacity; ++i)
                QTRY_VERIFY_WITH_TIMEOUT(trickles.at(size_t(i))->failed(), kHalfWaitMs);
            for (auto &trickle : trickles)
                trickle->stop();
            for (auto &connection : connections)
                QVERIFY(connection->answered());
            return;
        }
        QVERIFY2(counts.forRoom + counts.silent == closedFor(counts, QString()),
                 qPrintable(QStringLiteral("for room %1, silent %2").arg(counts.forRoom).arg(counts.silent)));
        QVERIFY2(counts.shortestSilenceMs >= LingeringClose::kSliceMs,
                 QByteArray::number(counts.shortestSilenceMs).constData());
        QVERIFY2(attempt < kAttempts, "a client was kept silent for a slice at every attempt");
    }
}

// A quit waits for no client: every connection held is closed before closeAll() returns, however busy its client.
void TestLingeringClose::closeAllAtOnce()
{
    for (int attempt = 1;; ++attempt) {
        LingeringClose closing(8);
        std::vector<std::unique_ptr<Connection>> connections;
        std::vector<std::unique_ptr<Trickle>> trickles;
        for (int i = 0; i < 4; ++i) {
            connections.emplace_back(new Connection);
            QVERIFY(connections.back()->ok);
            closing.takeOver(std::move(connections.back()->service), 0);
            trickles.emplace_back(new Trickle(connections.back()->client->fd, kPauseMs));
        }
        closing.closeAll();
        const LingeringClose::Counts counts = closing.counts();
        QCOMPARE(counts.held, 0);
        if (counts.silent > 0) {
            QVERIFY2(counts.atOnce + counts.silent == 4 && counts.shortestSilenceMs >= LingeringClose::kSliceMs,
                     qPrintable(QStringLiteral("at once %1, silent %2").arg(counts.atOnce).arg(counts.silent)));
            QVERIFY2(attempt < kAttempts, "a client was kept silent for a slice at every attempt");
            continue;
        }
        QCOMPARE(counts.atOnce, 4);
        for (auto &trickle : trickles)
            QTRY_VERIFY_WITH_TIMEOUT(trickle->failed(), kHalfWaitMs);
        // The list serves again afterwards.
        Connection later;
        QVERIFY(later.ok);
        closing.takeOver(std::move(later.service), 0);
        QVERIFY(later.answered());
        QTRY_COMPARE_WITH_TIMEOUT(closing.held(), 0, kHalfWaitMs);
        return;
    }
}

void TestLingeringClose::generatedClients_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<quint32>("seed");
    for (const int capacity : {1, 4, 16})
        for (const quint32 seed : {1u, 2u})
            QTest::newRow(qPrintable(QStringLiteral("capacity %1, seed %2").arg(capacity).arg(seed)))
                << capacity << seed;
}

// Clients of every kind at once, three times as many as the list holds: silent ones, ones that close, ones that
// trickle for a while, ones that send a burst. The list never holds more than its capacity, lets every one go once
// it is done, and leaves no descriptor behind.
void TestLingeringClose::generatedClients()
{
    QFETCH(int, capacity);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const QString before = openFiles();
    {
        LingeringClose closing(capacity);
        std::vector<std::unique_ptr<Connection>> connections;
        std::vector<std::unique_ptr<Trickle>> trickles;
        std::vector<int> lengths;
        for (int i = 0; i < 3 * capacity; ++i) {
            connections.emplace_back(new Connection);
            Connection &connection = *connections.back();
            QVERIFY(connection.ok);
            closing.takeOver(std::move(connection.service), random.bounded(1000));
            QVERIFY(closing.held() <= capacity);
            switch (random.bounded(4)) {
            case 0:
                break;
            case 1:
                connection.client->halfClose();
                break;
            case 2:
                trickles.emplace_back(new Trickle(connection.client->fd, kPauseMs));
                lengths.push_back(1 + random.bounded(10));
                break;
            case 3:
                // Cut short by a reset when the list has let this one go already.
                connection.client->send(QByteArray(random.bounded(1 << 20), 'x'));
                break;
            }
        }
        bool trickling = true;
        while (trickling) {
            QVERIFY(closing.held() <= capacity);
            trickling = false;
            for (size_t i = 0; i < trickles.size(); ++i) {
                if (trickles.at(i)->pieces() >= lengths.at(i) || trickles.at(i)->failed())
                    trickles.at(i)->stop();
                else
                    trickling = true;
            }
            QThread::msleep(10);
        }
        QTRY_COMPARE_WITH_TIMEOUT(closing.held(), 0, kHalfWaitMs);
        for (auto &connection : connections)
            QVERIFY(connection->answered());
    }
    COMPARE_OPEN_FILES(before);
}

// Every connection handed over is closed once and none is left open, however it goes: for its client's silence or
// its close, for room, with all the others, with the list, or at once when there is no list; the list's own wake-up
// too.
void TestLingeringClose::eachDescriptorClosedOnce()
{
    const QString before = openFiles();
    CloseWatch::Counts seen{0, 0};
    {
        CloseWatch::Armed watched;
        std::vector<std::unique_ptr<Connection>> connections;
        const auto handOver = [&connections](LingeringClose *closing) {
            connections.emplace_back(new Connection);
            if (!connections.back()->ok)
                return false;
            if (closing)
                closing->takeOver(std::move(connections.back()->service), 0);
            else
                LingeringClose::answerAndClose(std::move(connections.back()->service), "00|110", nullptr);
            return true;
        };
        {
            LingeringClose closing(2);
            QVERIFY(handOver(&closing));
            QTRY_COMPARE_WITH_TIMEOUT(closing.counts().silent, 1, kHalfWaitMs);
            QVERIFY(handOver(&closing));
            connections.back()->client.reset();
            QTRY_COMPARE_WITH_TIMEOUT(closing.counts().done, 1, kHalfWaitMs);
            for (int i = 0; i < 3; ++i)
                QVERIFY(handOver(&closing));
            QVERIFY(handOver(nullptr));
            closing.closeAll();
            QCOMPARE(closing.held(), 0);
            QVERIFY(handOver(&closing));
        }
        connections.clear();
        seen = watched.finish();
    }
    VERIFY_CLOSED_ONCE(seen, before);
}

QTEST_GUILESS_MAIN(TestLingeringClose)
#include "tst_lingeringclose.moc"
