// Whether a client has gone, told apart from one that has only ended its sending side.
#include "../engine/closewatch.h"
#include "../engine/openfiles.h"
#include "peerpresence.h"
#include "testclient.h"

#include <QtTest>

#include <sys/socket.h>

class TestPeerPresence : public QObject
{
    Q_OBJECT

private slots:
    void clientStates_data();
    void clientStates();
};

void TestPeerPresence::clientStates_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("left");
    QTest::newRow("connected, silent") << "silent" << false;
    QTest::newRow("sent its request") << "sent" << false;
    QTest::newRow("shut its sending side") << "half" << false;
    QTest::newRow("sent its request, then shut its sending side") << "sentHalf" << false;
    QTest::newRow("closed") << "closed" << true;
    QTest::newRow("sent its request, then closed") << "sentClosed" << true;
    QTest::newRow("reset") << "reset" << true;
}

// Each look closes what it opened to ask the system (its diagnostics socket, its reading of the table) once.
void TestPeerPresence::clientStates()
{
    QFETCH(QString, client);
    QFETCH(bool, left);
    const QString before = openFiles();
    std::unique_ptr<TestClient> peer;
    CloseWatch::Counts seen{0, 0};
    {
        CloseWatch::Armed watched;
        const int fd = acceptedPair(&peer);
        QVERIFY(fd >= 0);
        if (client.startsWith("sent"))
            QVERIFY(peer->send("180|/tmp/x|#CQ#"));
        if (client == "half" || client == "sentHalf")
            peer->halfClose();
        if (client == "reset") {
            const linger abortive = {1, 0};
            ::setsockopt(peer->fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        if (client == "closed" || client == "sentClosed" || client == "reset") {
            ::close(peer->fd);
            peer->fd = -1;
        }
        // What the client did reaches this end in a moment; a client that is there stays so. A system that refuses
        // its diagnostics, or has none for TCP and so answers that it knows no such socket, is told the same by its
        // table of sockets: a client whose socket is still held is never taken for gone.
        for (const PeerPresence::Diagnostics diagnostics :
             {PeerPresence::Asked, PeerPresence::Refused, PeerPresence::WithoutTcp}) {
            const auto check = [fd, diagnostics] { return PeerPresence(diagnostics).hasLeft(fd); };
            if (left)
                QTRY_VERIFY_WITH_TIMEOUT(check(), 30000);
            else
                QVERIFY2(!QTest::qWaitFor(check, 300), QByteArray::number(int(diagnostics)).constData());
        }
        ::close(fd);
        if (peer->fd >= 0)
            ::close(peer->fd);
        peer->fd = -1;
        seen = watched.finish();
    }
    VERIFY_CLOSED_ONCE(seen, before);
}

QTEST_GUILESS_MAIN(TestPeerPresence)
#include "tst_peerpresence.moc"
