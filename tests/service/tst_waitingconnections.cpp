// The room where accepted connections wait for their requests, on the loopback: which client is let go when it is
// full, what the requests may hold in it, and that it leaves no descriptor behind.
#include "../engine/closewatch.h"
#include "../engine/openfiles.h"
#include "testclient.h"
#include "waitingconnections.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace {

// Both ends of a loopback connection: the service's, accepted, and the client's.
struct Connection
{
    Connection()
        : service(acceptedPair(&client))
    {
    }

    std::unique_ptr<TestClient> client;
    KovDescriptor service;
};

using Connections = std::vector<std::unique_ptr<Connection>>;

// A new connection at the end of `connections`; false when the pair could not be made.
bool openConnection(Connections *connections)
{
    connections->emplace_back(new Connection);
    return connections->back()->service.isOpen();
}

// A new connection whose service's end the room takes over.
bool addConnection(WaitingConnections *room, Connections *connections)
{
    if (!openConnection(connections))
        return false;
    room->add(std::move(connections->back()->service));
    return true;
}

// The requests that have come, as they are taken, in order.
class Taken
{
public:
    explicit Taken(WaitingConnections *room) : room(room) {}
    // Takes what has come until `count` are there, waiting at most ms.
    bool waitFor(int count, int ms = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        WaitingConnections::Ready ready;
        while (int(requests.size()) < count) {
            if (room->takeReady(&ready))
                requests.push_back(std::move(ready));
            else if (timer.elapsed() < ms)
                QThread::msleep(10);
            else
                return false;
        }
        return true;
    }

    WaitingConnections *room;
    std::vector<WaitingConnections::Ready> requests;
};

} // namespace

class TestWaitingConnections : public QObject
{
    Q_OBJECT

private slots:
    void longestSilentClosedFirst();
    void poolBoundsWhatRequestsHold();
    void slowClientGivesWay_data();
    void slowClientGivesWay();
    void sendingClientKeepsItsPlace_data();
    void sendingClientKeepsItsPlace();
    void onlyTheSilentGiveWay();
    void freedPlaceIsTold();
    void generatedSenders_data();
    void generatedSenders();
    void roomWhileNoRequestHasCome();
    void closeAllAtOnce();
    void eachDescriptorClosedOnce();
};

// Past its capacity the room closes the connections whose clients have been silent longest: a client that sent a
// piece of its request lately keeps its place, and goes on to be read whole.
void TestWaitingConnections::longestSilentClosedFirst()
{
    const QString before = openFiles();
    {
        std::atomic<int> calls{0};
        WaitingConnections room(4, [&calls] { ++calls; });
        Connections connections;
        for (int i = 0; i < 4; ++i)
            QVERIFY(addConnection(&room, &connections));
        QVERIFY(connections.at(0)->client->send("11"));
        QTest::qWait(200);
        for (int i = 0; i < 2; ++i)
            QVERIFY(addConnection(&room, &connections));
        QCOMPARE(room.held(), 4);
        for (const int closed : {1, 2}) {
            bool gone = false;
            QCOMPARE(connections.at(size_t(closed))->client->receiveAll(30000, &gone), QByteArray());
            QVERIFY2(gone, QByteArray::number(closed).constData());
        }
        for (const int kept : {0, 3, 4, 5})
            QVERIFY2(connections.at(size_t(kept))->client->untouched(), QByteArray::number(kept).constData());

        QVERIFY(connections.at(0)->client->send("0|#CQ#"));
        Taken taken(&room);
        QVERIFY(taken.waitFor(1));
        QCOMPARE(taken.requests.at(0).request, QByteArray("110|#CQ#"));
        QCOMPARE(taken.requests.at(0).state, RequestReader::Complete);
        QVERIFY(calls.load() >= 1);
        QCOMPARE(room.held(), 3);
    }
    COMPARE_OPEN_FILES(before);
}

// Past their floors the requests share the pool, counted as the memory their buffers take: one that finds it full
// waits unread, its client held by the kernel's buffers, and is neither closed nor cut; it is read whole and unchanged
// once a request taken lets its bytes go.
void TestWaitingConnections::poolBoundsWhatRequestsHold()
{
    const qint64 pool = 40 * 1024 * 1024;
    WaitingConnections room(8, nullptr, pool);
    Connections connections;
    QList<QByteArray> requests;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(addConnection(&room, &connections));
        // Far more than the kernel buffers between the two ends, and more than the pool holds two of.
        requests << "140|" + QByteArray(32 * 1024 * 1024, char('a' + i)) + "|#CQ#";
    }
    std::atomic<int> sent{0};
    std::vector<std::thread> senders;
    const auto joined = qScopeGuard([&senders] {
        for (std::thread &sender : senders)
            sender.join();
    });
    for (int i = 0; i < 3; ++i) {
        senders.emplace_back([&connections, &requests, &sent, i] {
            if (connections.at(size_t(i))->client->send(requests.at(i)))
                ++sent;
        });
    }
    QList<QByteArray> received;
    bool heldBack = false;
    for (int turn = 1; turn <= 3; ++turn) {
        Taken taken(&room);
        QElapsedTimer timer;
        timer.start();
        while (taken.requests.empty() && timer.elapsed() < 60000) {
            QVERIFY2(room.pooled() <= room.mostPooled(), QByteArray::number(room.pooled()).constData());
            heldBack = heldBack || room.waitingForPool() > 0;
            taken.waitFor(1, 10);
        }
        QCOMPARE(int(taken.requests.size()), 1);
        received << taken.requests.at(0).request;
        room.release(taken.requests.at(0).charged);
    }
    QVERIFY(heldBack);
    QCOMPARE(sent.load(), 3);
    QCOMPARE(room.pooled(), qint64(0));
    // Read a slice at a time, a request is not copied whole for every slice, whoever waits meanwhile.
    QVERIFY2(room.grownFrom() <= 16 * 3 * requests.at(0).size(), QByteArray::number(room.grownFrom()).constData());
    std::sort(received.begin(), received.end());
    QCOMPARE(received, requests);
}

void TestWaitingConnections::slowClientGivesWay_data()
{
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("pieceBytes");
    QTest::newRow("far slower than the least pace") << 300 << 512;
    // Faster than the pace asked at first, which rises for as long as the request waits.
    QTest::newRow("just fast enough at first") << 5 << 1024;
}

// Requests past their floors whose clients have gone slow give way to one that is being sent and finds the pool full:
// however many bytes the slow ones have sent, and however close to the least pace they keep, the other is read
// whole. The first of them may hold past the pool, the second fills it.
void TestWaitingConnections::slowClientGivesWay()
{
    QFETCH(int, pauseMs);
    QFETCH(int, pieceBytes);
    const qint64 pool = 1024 * 1024;
    WaitingConnections room(8, nullptr, pool);
    Connections connections;
    for (int i = 0; i < 3; ++i)
        QVERIFY(addConnection(&room, &connections));
    TestClient &first = *connections.at(0)->client;
    TestClient &second = *connections.at(1)->client;
    TestClient &sending = *connections.at(2)->client;
    QVERIFY(first.send(QByteArray(900 * 1024, 'f')));
    QVERIFY(second.send(QByteArray(900 * 1024, 's')));
    QTRY_VERIFY_WITH_TIMEOUT(room.pooled() >= 1600 * 1024, 30000);
    Trickle firstTrickle(first.fd, pauseMs, pieceBytes);
    Trickle secondTrickle(second.fd, pauseMs, pieceBytes);

    const QByteArray request = "140|" + QByteArray(600 * 1024, 'r') + "|#CQ#";
    std::thread sender([&sending, &request] { sending.send(request); });
    const auto joined = qScopeGuard([&sender] { sender.join(); });
    Taken taken(&room);
    QVERIFY(taken.waitFor(1, 60000));
    QCOMPARE(taken.requests.at(0).request, request);
    QTRY_VERIFY_WITH_TIMEOUT(firstTrickle.failed() || secondTrickle.failed(), 60000);
}

void TestWaitingConnections::sendingClientKeepsItsPlace_data()
{
    QTest::addColumn<int>("pieceBytes");
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("8 KB every 50 ms") << 8 * 1024 << 50;
    QTest::newRow("a kilobyte every 20 ms") << 1024 << 20;
}

// Past the room's capacity, with clients that send a byte every 20 ms and newcomers all the time, the one closed is
// the one that has sent least over its recent past: a request being sent in pieces is read whole, whatever happens
// to be unread at the moment a place is wanted; the room never holds more than it may, and every connection it closes
// is a slow one's. Each client has sent its first bytes when the room takes it, as a program sends its request as
// soon as it has connected. A sender that a loaded machine leaves without the processor for the whole recent past is
// idle, and is closed as such: when its own sends show such a silence before it was closed, and the room's counts an
// idle client closed, the attempt is made again; closed with no such silence, it was closed while sending.
void TestWaitingConnections::sendingClientKeepsItsPlace()
{
    QFETCH(int, pieceBytes);
    QFETCH(int, pauseMs);
    const int capacity = 8;
    const int attempts = 5;
    // The shortest silence that leaves a client with nothing heard over its recent past.
    const qint64 idleMs = ClientPace::kWindowMs - ClientPace::kWindowMs / ClientPace::kSteps;
    const auto nowMs = [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
    const QByteArray request = "140|" + QByteArray(100 * 1024, 'r') + "|#CQ#";
    for (int attempt = 1;; ++attempt) {
        // Only places close any here.
        WaitingConnections room(capacity, nullptr, WaitingConnections::kPoolBytes, WaitingConnections::Arrival(), 0);
        Connections connections;
        std::vector<std::unique_ptr<Trickle>> trickles;
        const auto stopped = qScopeGuard([&trickles] { trickles.clear(); });
        const auto addTrickler = [&] {
            if (!openConnection(&connections) || !connections.back()->client->send("1"))
                return false;
            room.add(std::move(connections.back()->service));
            trickles.emplace_back(new Trickle(connections.back()->client->fd, 20, 1));
            return true;
        };
        for (int i = 0; i < capacity; ++i)
            QVERIFY(addTrickler());
        QTest::qWait(300);

        Connection sending;
        QVERIFY(sending.client->send(request.left(pieceBytes)));
        // When each piece had been sent, the sender's thread alone writing them until it is joined.
        std::vector<qint64> sentAt{nowMs()};
        room.add(std::move(sending.service));
        std::thread sender([&] {
            bool ok = true;
            for (int at = pieceBytes; ok && at < request.size(); at += pieceBytes) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                ok = sending.client->send(request.mid(at, pieceBytes));
                if (ok)
                    sentAt.push_back(nowMs());
            }
        });
        const auto joined = qScopeGuard([&] {
            ::shutdown(sending.client->fd, SHUT_RDWR);
            if (sender.joinable())
                sender.join();
        });
        Taken taken(&room);
        QElapsedTimer timer;
        timer.start();
        // The room writes nothing to its clients: one that can read has been closed.
        while (taken.requests.empty() && sending.client->untouched() && timer.elapsed() < 120000) {
            QVERIFY(addTrickler());
            QVERIFY2(room.held() <= capacity, QByteArray::number(room.held()).constData());
            taken.waitFor(1, 50);
        }
        const int added = int(connections.size()) + 1;
        const int closed = room.idleClosedForPlace() + room.sendingClosedForPlace();
        if (taken.requests.empty() && !sending.client->untouched()) {
            // The longest the sender was silent before it was seen closed: a piece sent after the close does not
            // count, and the silence it ends is counted up to that moment only.
            const qint64 seenClosedAt = nowMs();
            ::shutdown(sending.client->fd, SHUT_RDWR);
            sender.join();
            qint64 silentMs = 0;
            qint64 previous = sentAt.front();
            for (const qint64 at : sentAt) {
                silentMs = qMax(silentMs, qMin(at, seenClosedAt) - previous);
                previous = qMin(at, seenClosedAt);
            }
            silentMs = qMax(silentMs, seenClosedAt - previous);
            QVERIFY2(silentMs >= idleMs && room.idleClosedForPlace() > 0,
                     qPrintable(QStringLiteral("the sender was closed for a place while sending: silent at most %1 "
                                               "ms, idle clients closed %2")
                                    .arg(silentMs)
                                    .arg(room.idleClosedForPlace())));
            QVERIFY2(attempt < attempts, "the sender was idle at every attempt");
            continue;
        }
        QCOMPARE(int(taken.requests.size()), 1);
        QCOMPARE(taken.requests.at(0).request, request);
        QCOMPARE(closed, added - room.held() - 1);
        QVERIFY(closed > 0);
        const auto tricklersClosed = [&connections] {
            return int(std::count_if(connections.begin(), connections.end(),
                                     [](const auto &connection) { return !connection->client->untouched(); }));
        };
        QTRY_COMPARE_WITH_TIMEOUT(tricklersClosed(), closed, 30000);
        return;
    }
}

// Past the room's capacity only a client that really is silent is closed: neither one whose request has come and
// waits to be taken, nor one whose bytes wait for the pool, nor one that has just come.
void TestWaitingConnections::onlyTheSilentGiveWay()
{
    // No client gives way for its pace here: only the capacity closes any.
    WaitingConnections room(4, nullptr, 512 * 1024, WaitingConnections::Arrival(), 0);
    Connections connections;
    for (int i = 0; i < 4; ++i)
        QVERIFY(addConnection(&room, &connections));
    TestClient &silent = *connections.at(0)->client;
    TestClient &first = *connections.at(1)->client;
    TestClient &whole = *connections.at(2)->client;
    TestClient &waiting = *connections.at(3)->client;
    QVERIFY(silent.send("11"));
    QTest::qWait(20);
    // A request come whole, and one let past the pool that then holds it.
    QVERIFY(whole.send("140|" + QByteArray(300 * 1024, 'w') + "|#CQ#"));
    QTRY_COMPARE_WITH_TIMEOUT(room.readyCount(0), 1, 30000);
    QVERIFY(first.send(QByteArray(1024 * 1024, 'f')));
    QTRY_VERIFY_WITH_TIMEOUT(room.pooled() > 1024 * 1024, 30000);
    const QByteArray request = "140|" + QByteArray(1024 * 1024, 'r');
    std::thread sender([&waiting, &request] { waiting.send(request); });
    const auto joined = qScopeGuard([&] {
        ::shutdown(waiting.fd, SHUT_RDWR);
        sender.join();
    });
    QTRY_COMPARE_WITH_TIMEOUT(room.waitingForPool(), 1, 30000);

    Connection later;
    room.add(std::move(later.service));
    bool gone = false;
    silent.receiveAll(30000, &gone);
    QVERIFY(gone);
    for (TestClient *kept : {&first, &whole, later.client.get()})
        QVERIFY(kept->untouched());
    QCOMPARE(room.waitingForPool(), 1);
    QCOMPARE(room.readyCount(0), 1);
    QCOMPARE(room.held(), 4);
}

// Once it has said it has no place, the room tells when one frees: a request taken by any of those that take them.
void TestWaitingConnections::freedPlaceIsTold()
{
    std::atomic<int> freed{0};
    {
        WaitingConnections room(2, nullptr, WaitingConnections::kPoolBytes, WaitingConnections::Arrival(),
                                WaitingConnections::kPaceBytes, [&freed] { ++freed; });
        Connections connections;
        for (int i = 0; i < 2; ++i)
            QVERIFY(addConnection(&room, &connections) && connections.back()->client->send("110|#CQ#"));
        QTRY_COMPARE_WITH_TIMEOUT(room.readyCount(0), 2, 30000);
        QVERIFY(!room.hasRoom());
        QCOMPARE(freed.load(), 0);
        Taken taken(&room);
        QVERIFY(taken.waitFor(1));
        QCOMPARE(freed.load(), 1);
        QVERIFY(room.hasRoom());
    }
}

// A room full of clients that have sent nothing still takes the next one, however far its thread is behind the
// connections added: only requests that have come whole, waiting to be taken, fill it.
void TestWaitingConnections::roomWhileNoRequestHasCome()
{
    for (int round = 0; round < 50; ++round) {
        WaitingConnections room(2, nullptr);
        Connections connections;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(addConnection(&room, &connections));
            QVERIFY2(room.hasRoom(), QByteArray::number(round).constData());
        }
        QVERIFY(connections.at(1)->client->send("110|#CQ#") && connections.at(2)->client->send("110|#CQ#"));
        QTRY_VERIFY_WITH_TIMEOUT(!room.hasRoom(), 30000);
        WaitingConnections::Ready taken;
        QVERIFY(room.takeReady(&taken));
        taken.fd.close();
        QVERIFY(room.hasRoom());
    }
}

void TestWaitingConnections::closeAllAtOnce()
{
    const QString before = openFiles();
    {
        WaitingConnections room(16, nullptr);
        Connections connections;
        for (int i = 0; i < 6; ++i) {
            QVERIFY(addConnection(&room, &connections));
            if (i % 2 == 0)
                QVERIFY(connections.back()->client->send("110|#CQ#"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(room.held(), 6, 30000);
        room.closeAll();
        QCOMPARE(room.held(), 0);
        for (auto &connection : connections) {
            bool gone = false;
            connection->client->receiveAll(30000, &gone);
            QVERIFY(gone);
        }
        Connection later;
        room.add(std::move(later.service));
        QVERIFY(later.client->send("110|#CQ#"));
        Taken taken(&room);
        QVERIFY(taken.waitFor(1));
    }
    COMPARE_OPEN_FILES(before);
}

void TestWaitingConnections::generatedSenders_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {1u, 2u, 3u, 4u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// Clients of every kind at once against a pool of a random size: whole requests of any size up to three pools sent
// at full speed, clients that send past their floors and then trickle or stop, clients that stay under their floors.
// The pool never holds more than it may, every whole request is read whole and unchanged, no client under its floor
// is closed, and once the requests taken let their bytes go and the clients go, the pool holds nothing.
void TestWaitingConnections::generatedSenders()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const qint64 pool = 256 * 1024 + qint64(random.bounded(4 * 1024 * 1024));
    WaitingConnections room(1000, nullptr, pool);
    enum Kind { Whole, Trickling, Stopping, UnderFloor };
    Connections connections;
    std::vector<Kind> kinds;
    std::vector<QByteArray> sent;
    std::vector<std::thread> senders;
    std::vector<std::unique_ptr<Trickle>> trickles;
    const auto joined = qScopeGuard([&] {
        trickles.clear();
        for (auto &connection : connections)
            ::shutdown(connection->client->fd, SHUT_RDWR);
        for (std::thread &sender : senders)
            sender.join();
    });
    QList<QByteArray> wholes;
    for (int i = 0; i < 30; ++i) {
        QVERIFY(addConnection(&room, &connections));
        const Kind kind = Kind(random.bounded(4));
        kinds.push_back(kind);
        TestClient *client = connections.back()->client.get();
        const int size = kind == UnderFloor ? 1 + int(random.bounded(WaitingConnections::kFloorBytes - 8))
                                            : 100 + int(random.bounded(quint32(3 * pool)));
        QByteArray bytes = "140|" + QByteArray(size, char('a' + i % 26));
        if (kind == Whole) {
            bytes += "|#CQ#";
            wholes << bytes;
        }
        sent.push_back(bytes);
        const int pause = 50 + int(random.bounded(400));
        senders.emplace_back([client, bytes, kind, pause, &trickles] {
            if (client->send(bytes) && kind == Trickling)
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        });
        if (kind == Trickling)
            trickles.emplace_back(new Trickle(client->fd, pause));
    }

    Taken taken(&room);
    QElapsedTimer timer;
    timer.start();
    while (int(taken.requests.size()) < wholes.size() && timer.elapsed() < 120000) {
        QVERIFY2(room.pooled() <= room.mostPooled(), QByteArray::number(room.pooled()).constData());
        const size_t before = taken.requests.size();
        taken.waitFor(int(before) + 1, 10);
        for (size_t i = before; i < taken.requests.size(); ++i)
            room.release(taken.requests.at(i).charged);
    }
    QList<QByteArray> received;
    for (const WaitingConnections::Ready &ready : taken.requests)
        received << ready.request;
    std::sort(received.begin(), received.end());
    std::sort(wholes.begin(), wholes.end());
    QCOMPARE(received, wholes);
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (kinds.at(i) == UnderFloor)
            QVERIFY2(connections.at(i)->client->untouched(), QByteArray::number(qulonglong(i)).constData());
    }
    trickles.clear();
    room.closeAll();
    QCOMPARE(room.pooled(), qint64(0));
    qint64 total = 0;
    for (const QByteArray &bytes : sent)
        total += bytes.size();
    QVERIFY2(room.grownFrom() <= 16 * total, QByteArray::number(room.grownFrom()).constData());
}

// Every connection the room holds is closed once and none is left open, however it leaves: closed for a place,
// taken, dropped as gone while it waits to be taken, closed with all the others, or with the room; the room's own
// descriptors too.
void TestWaitingConnections::eachDescriptorClosedOnce()
{
    const QString before = openFiles();
    CloseWatch::Counts seen{0, 0};
    {
        CloseWatch::Armed watched;
        Connections connections;
        {
            WaitingConnections room(16, nullptr);
            for (int i = 0; i < 3; ++i) {
                QVERIFY(addConnection(&room, &connections));
                QVERIFY(connections.back()->client->send("110|#CQ#"));
            }
            QTRY_COMPARE_WITH_TIMEOUT(room.readyCount(0), 3, 30000);
            QVERIFY(addConnection(&room, &connections));
            QVERIFY(QTest::qWaitFor([&room] { return room.closeSlowest(); }, 30000));
            bool gone = false;
            connections.back()->client->receiveAll(30000, &gone);
            QVERIFY(gone);

            WaitingConnections::Ready taken;
            QVERIFY(room.takeReady(&taken));
            taken.fd.close();
            const std::vector<quint64> waiting = room.waitingIn(0);
            QCOMPARE(waiting.size(), size_t(2));
            room.drop(0, {waiting.front()});
            QCOMPARE(room.readyCount(0), 1);
            QVERIFY(addConnection(&room, &connections));
            room.closeAll();
            QCOMPARE(room.held(), 0);
            QVERIFY(addConnection(&room, &connections));
            QVERIFY(connections.back()->client->send("11"));
            QTRY_COMPARE_WITH_TIMEOUT(room.held(), 1, 30000);
        }
        for (auto &connection : connections) {
            bool gone = false;
            connection->client->receiveAll(30000, &gone);
            QVERIFY(gone);
        }
        connections.clear();
        seen = watched.finish();
    }
    VERIFY_CLOSED_ONCE(seen, before);
}

QTEST_GUILESS_MAIN(TestWaitingConnections)
#include "tst_waitingconnections.moc"
