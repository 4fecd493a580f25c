// The dispatcher and the transactions as plain functions of request text to answer text: no socket involved.
#include "../engine/closewatch.h"
#include "../engine/openfiles.h"
#include "bookfixture.h"
#include "handoverfaults.h"
#include "kovjobtable.h"
#include "librothread.h"
#include "platform.h"
#include "testclient.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

class TestLibroThread : public QObject
{
    Q_OBJECT

private slots:
    void dispatch_data();
    void dispatch();
    void formatResponse_data();
    void formatResponse();
    void handshake();
    void handshakeLoopbackOnly();
    void ticketLifecycle();
    void ticketsAreLookedUpUnchanged();
    void hash_data();
    void hash();
    void validationWithoutSocket();
    void readsItsOwnRequest_data();
    void readsItsOwnRequest();
    void descriptorNotAdopted();
    void adoptionRefused_data();
    void adoptionRefused();

private:
    // Each call builds a fresh thread with an empty descriptor and no parent, and has it process
    // one request synchronously, so the answer comes back as text and can be compared directly.
    // The only state that carries over between calls is the shared job table behind kovNewJob and
    // kovGetJob.
    QString answer(const QString &request)
    {
        LibroThread thread(KovDescriptor(), nullptr);
        return thread.processRequest(request, nullptr);
    }
    // However the test ends, a failed check included, the thread it started has ended before it goes: a thread
    // destroyed while it runs ends the whole process, and the later tests with it. The client's close ends a reading
    // still waiting for its request.
    static auto joinedAtTheEnd(QThread *thread, std::unique_ptr<TestClient> *client = nullptr)
    {
        // The order matters. Interruption is requested first, then the client is reset so that a
        // read blocked on more bytes ends, and only then does wait() block until run() has
        // returned.
        return qScopeGuard([thread, client] {
            thread->requestInterruption();
            // Only tests that own a client pass its address; the others pass nullptr and skip the
            // reset.
            if (client)
                client->reset();
            thread->wait();
        });
    }
};

// Each row maps request text to the exact answer. The answers seen are NO-RETURN for blank input,
// a bare 96 for anything malformed, 95 when a code that needs an argument has none, 98 for an
// unknown ticket, 94 when the argument fails, and 00 on success.
void TestLibroThread::dispatch_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected");

    // Blank and whitespace-only requests yield the literal text NO-RETURN rather than a status.
    QTest::newRow("blank") << "" << "NO-RETURN";
    QTest::newRow("white space only") << " \t\r\n " << "NO-RETURN";
    // Two characters after trimming are too few to hold a three-character code, so the request is
    // malformed.
    QTest::newRow("two characters") << "ab" << "96";
    QTest::newRow("two after trimming") << "  9 \n" << "96";
    QTest::newRow("one character") << "7" << "96";
    // Without a separator the marker stays glued to field 0, so "110#CQ#" is not read as code 110.
    QTest::newRow("no separator") << "110#CQ#" << "96";
    // Field 0 must be exactly the code. A blank before or after it, or a fourth digit, makes it
    // unknown.
    QTest::newRow("leading blank") << " 110|#CQ#" << "96";
    QTest::newRow("trailing blank in code") << "110 |#CQ#" << "96";
    QTest::newRow("unknown code") << "abc|#CQ#" << "96";
    QTest::newRow("longer code") << "1100|#CQ#" << "96";
    // Code 190 answers like an unknown code, even with an argument and the marker present.
    QTest::newRow("code 190") << "190|x|#CQ#" << "96";
    // The request is split untrimmed: a line break after a bare code is part of field 0.
    QTest::newRow("line break after bare code") << "170\n" << "96";
    QTest::newRow("separators only") << "|||" << "96";
    // Quit answers 00 with its code, with or without the marker.
    QTest::newRow("quit") << "170|#CQ#" << "00|170";
    QTest::newRow("quit bare") << "170" << "00|170";
    // These codes need field 1; given only the code, each answers 95.
    QTest::newRow("cancel without argument") << "120" << "95|120";
    QTest::newRow("progress without argument") << "140" << "95|140";
    QTest::newRow("results without argument") << "150" << "95|150";
    QTest::newRow("release without argument") << "160" << "95|160";
    QTest::newRow("hash without argument") << "180" << "95|180";
    // Field 1 is looked up verbatim. "7#CQ#", an empty string and " 5 " are each taken as given,
    // and none of them names a job.
    QTest::newRow("marker kept in the ticket") << "140|7#CQ#" << "98|140";
    QTest::newRow("empty ticket") << "140||#CQ#" << "98|140";
    QTest::newRow("blanks kept in the ticket") << "140| 5 |#CQ#" << "98|140";
    QTest::newRow("unknown ticket cancel") << "120|nope|#CQ#" << "98|120";
    QTest::newRow("unknown ticket results") << "150|nope|#CQ#" << "98|150";
    QTest::newRow("unknown ticket release") << "160|nope|#CQ#" << "98|160";
    QTest::newRow("validation without argument") << "130" << "95|130";
    // An empty validation argument gets past the field checks and fails with a third field, 900,
    // whereas a failed hash answers 94 with no detail.
    QTest::newRow("validation of an empty request") << "130||#CQ#" << "94|130|900";
    QTest::newRow("hash of empty path") << "180||#CQ#" << "94|180";
    QTest::newRow("hash of missing file") << "180|/nonexistent/file|#CQ#" << "94|180";
}

void TestLibroThread::dispatch()
{
    QFETCH(QString, request);
    QFETCH(QString, expected);
    QCOMPARE(answer(request), expected);
}

// formatResponse joins status, code and payload with "|" and trims each part. A part is dropped
// only if it was empty before trimming.
void TestLibroThread::formatResponse_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("expected");

    // The line break that QJsonDocument::toJson puts after the closing brace is trimmed away,
    // while the inner line breaks and indentation stay.
    QTest::newRow("json loses its final line break") << "00" << "110" << "{\n    \"a\": 1\n}\n"
                                                     << "00|110|{\n    \"a\": 1\n}";
    QTest::newRow("no payload") << "98" << "140" << "" << "98|140";
    // An empty code means a bare status, so the payload is ignored even when it is not empty.
    QTest::newRow("bare status ignores payload") << "96" << "" << "anything" << "96";
    QTest::newRow("every part trimmed") << " 00 " << " 130 " << " 17\n" << "00|130|17";
    // Emptiness is judged before trimming: blanks still bring their separator.
    QTest::newRow("blank payload keeps its separator") << "00" << "140" << " \n" << "00|140|";
    // A blank code still brings both separators, giving "00||x".
    QTest::newRow("blank code keeps its separator") << "00" << " " << "x" << "00||x";
    QTest::newRow("bare status trimmed") << " 96\n" << "" << "" << "96";
}

void TestLibroThread::formatResponse()
{
    QFETCH(QString, status);
    QFETCH(QString, code);
    QFETCH(QString, payload);
    QFETCH(QString, expected);
    QCOMPARE(LibroThread::formatResponse(status, code, payload), expected);
}

void TestLibroThread::handshake()
{
    // The expected reply is built from the same chooseInterface(hostInterfaces()) choice the
    // thread makes, so the check holds on any host; only the version string is fixed.
    const QString reply = answer(QStringLiteral("110|#CQ#"));
    const ChosenInterface chosen = chooseInterface(hostInterfaces());
    QCOMPARE(reply, QStringLiteral("00|110|{\n"
                                   "    \"ipAddress\": \"%1\",\n"
                                   "    \"macAddress\": \"%2\",\n"
                                   "    \"version\": \"Win-4.0.0\"\n"
                                   "}")
                        .arg(chosen.ipAddress, chosen.macAddress));
    // A bare code is the handshake all the same.
    QCOMPARE(answer(QStringLiteral("110")), reply);
}

// Run again inside a network namespace of its own whose only interface is the loopback.
void TestLibroThread::handshakeLoopbackOnly()
{
    // In the child run the variable is set. The prefix "00|110|" is 7 characters, so mid(7) leaves
    // just the JSON payload.
    if (qEnvironmentVariableIsSet("ORVANTIS_LOOPBACK_ONLY")) {
        const QJsonObject json = QJsonDocument::fromJson(answer(QStringLiteral("110|#CQ#")).mid(7).toUtf8()).object();
        QCOMPARE(json.value("macAddress").toString(), QStringLiteral("MAC-NOTFOUND"));
        QCOMPARE(json.value("ipAddress").toString(), QStringLiteral("0.0.0.0"));
        return;
    }
    // The probe checks that unshare -n can run here at all. If it fails or takes longer than 10 s,
    // the test is skipped rather than failed.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("no network namespaces here");

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTIS_LOOPBACK_ONLY"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child runs this same binary, passed to sh -c as $0 and limited to this one test
    // function, after bringing the loopback up inside the new namespace, where it starts out down.
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("ip link set lo up && exec \"$0\" handshakeLoopbackOnly"),
                 QCoreApplication::applicationFilePath()});
    QVERIFY(child.waitForFinished(60000));
    // With the channels merged, the child's own failure output becomes the message shown here.
    QVERIFY2(child.exitCode() == 0, child.readAll().constData());
}

void TestLibroThread::ticketLifecycle()
{
    // gMap.value returns a copy, so the record is edited under gMutex and then inserted back.
    const QString ticket = kovNewJob();
    {
        QMutexLocker lock(&gMutex);
        KovControl record = gMap.value(ticket);
        record.status.setAvance(45);
        record.status.setNerrores(2);
        record.status.setRegistros(10);
        record.errores.append(QVariantMap({{"cod", "003"}, {"col", 2}, {"fil", 4}}));
        gMap.insert(ticket, record);
    }
    KovControl record;
    // The record is read back through kovGetJob, so the expected answers are built from the data
    // the thread itself sees.
    QVERIFY(kovGetJob(ticket, &record));

    // Progress carries only the status JSON. Results carry the whole record, errors included,
    // which is why the error row's "fil": 4 appears.
    QCOMPARE(answer("140|" + ticket + "|#CQ#"),
             LibroThread::formatResponse("00", "140", record.getStatus().toJson()));
    QCOMPARE(answer("150|" + ticket + "|#CQ#"), LibroThread::formatResponse("00", "150", record.toJson()));
    QVERIFY(answer("150|" + ticket + "|#CQ#").contains("\"fil\": 4"));

    const QString results = answer("150|" + ticket + "|#CQ#");
    // Cancel sets the cancel flag but leaves progress at 45.
    QCOMPARE(answer("120|" + ticket + "|#CQ#"), QStringLiteral("00|120"));
    QVERIFY(kovGetJob(ticket, &record));
    QVERIFY(record.getStatus().isCancel());
    QCOMPARE(record.getStatus().getAvance(), 45);
    // The flag is all that changes: neither answer shows it.
    QCOMPARE(answer("150|" + ticket + "|#CQ#"), results);
    // A second cancel still answers 00, so cancelling can be repeated.
    QCOMPARE(answer("120|" + ticket + "|#CQ#"), QStringLiteral("00|120"));

    // Release removes the job. A second release, and every later lookup of that ticket, then
    // answers 98.
    QCOMPARE(answer("160|" + ticket + "|#CQ#"), QStringLiteral("00|160"));
    QCOMPARE(answer("160|" + ticket + "|#CQ#"), QStringLiteral("98|160"));
    QCOMPARE(answer("140|" + ticket + "|#CQ#"), QStringLiteral("98|140"));
    QCOMPARE(answer("120|" + ticket + "|#CQ#"), QStringLiteral("98|120"));
}

void TestLibroThread::ticketsAreLookedUpUnchanged()
{
    const QString ticket = kovNewJob();
    // With no "|" before the marker, the marker becomes part of the ticket, and the lookup misses.
    QCOMPARE(answer("140|" + ticket + "#CQ#"), QStringLiteral("98|140"));
    // A leading blank likewise makes the ticket unknown.
    QCOMPARE(answer("140| " + ticket + "|#CQ#"), QStringLiteral("98|140"));
    QVERIFY(answer("140|" + ticket + "|#CQ#").startsWith(QLatin1String("00|140|{")));
    // The marker is optional: a ticket given as the last field is still found.
    QVERIFY(answer("140|" + ticket).startsWith(QLatin1String("00|140|{")));
    kovRemoveJob(ticket);
}

// Each row gives either a fixed answer or an empty one. For an empty one, hash() fills in the
// expected value by hashing the content itself with SHA-1.
void TestLibroThread::hash_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");

    QTest::newRow("small file") << "abc" << "00|180|a9993e364706816aba3e25717850c26c9cd0d89d";
    QTest::newRow("empty file") << "empty" << "00|180|da39a3ee5e6b4b0d3255bfef95601890afd80709";
    QTest::newRow("several blocks") << "large" << "";
    QTest::newRow("name outside ASCII") << "utf8 name" << "00|180|a9993e364706816aba3e25717850c26c9cd0d89d";
    // The FIFO, the folder and both devices all answer 94. /dev/zero would never end, and the FIFO
    // here never gets a writer.
    QTest::newRow("fifo") << "fifo" << "94|180";
    QTest::newRow("folder") << "folder" << "94|180";
    QTest::newRow("endless device") << "/dev/zero" << "94|180";
    QTest::newRow("null device") << "/dev/null" << "94|180";
    // /proc/self/mem is a regular file, yet its read fails, so it is the read error rather than
    // the file type that yields 94 here.
    QTest::newRow("regular file whose read fails") << "/proc/self/mem" << "94|180";
    // The system's own files show no size: their content is made as they are read, and is hashed as read.
    QTest::newRow("system file without a size") << "/proc/version" << "";
}

void TestLibroThread::hash()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);

    // Each row works in its own temporary directory, which is removed when dir goes out of scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath("book.txt");
    // The write counts as done only if every byte was written, so a short write fails the row.
    auto writeFile = [](const QString &name, const QByteArray &bytes) {
        QFile file(name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    if (kind == "abc") {
        QVERIFY(writeFile(path, "abc"));
    } else if (kind == "empty") {
        QVERIFY(writeFile(path, QByteArray()));
    } else if (kind == "large") {
        QByteArray bytes;
        // The lines "0|x|\n" through "4999|x|\n" come to 50 + 540 + 6300 + 32000 = 38890 bytes,
        // enough for several read blocks.
        for (int i = 0; i < 5000; ++i)
            bytes += QByteArray::number(i) + "|x|\n";
        QVERIFY(writeFile(path, bytes));
        expected = "00|180|" + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    } else if (kind == "utf8 name") {
        // A name outside ASCII checks that the path survives the trip from request text to the
        // file system. The content matches the "abc" row, and so does the digest.
        path = dir.filePath(QString::fromUtf8("libró €.txt"));
        QVERIFY(writeFile(path, "abc"));
    } else if (kind == "fifo") {
        // mkfifo creates the FIFO at the file's path with mode 0600. Nothing ever opens its write
        // end.
        QVERIFY(::mkfifo(path.toUtf8().constData(), 0600) == 0);
    } else if (kind == "folder") {
        path = dir.path();
    } else {
        // The remaining rows name a system path directly. When no answer is fixed, the file is
        // read here and must yield bytes, and the digest of that content is what the answer must
        // match.
        path = kind;
        if (expected.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY(!bytes.isEmpty());
            expected = "00|180|" + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
        }
    }
    QCOMPARE(answer("180|" + path + "|#CQ#"), expected);
}

// Without a socket the job runs at once on the calling thread; a failed set-up gives its number up.
void TestLibroThread::validationWithoutSocket()
{
    BookFixture fixture;
    // Tickets are numbered in sequence. Creating and removing one reveals the last number, so the
    // next two jobs get before+1 and before+2.
    const QString before = kovNewJob();
    kovRemoveJob(before);

    QFile::remove(fixture.book);
    // With the book removed, set-up fails, the answer carries 906, and job before+1 is no longer
    // in the table.
    QCOMPARE(answer(QString::fromLatin1(fixture.request())), QStringLiteral("94|130|906"));
    const QString failed = QString::number(before.toLongLong() + 1);
    QVERIFY(!kovGetJob(failed, nullptr));

    QVERIFY(QFile::copy(BookFixture::dataFile("LE20100066603202401000501000011111.txt"), fixture.book));
    // With the data file in place, the job runs to completion before the answer comes back as
    // NO-RETURN. Its record, before+2, shows 100 percent, 3 records, no errors and not running.
    QCOMPARE(answer(QString::fromLatin1(fixture.request())), QStringLiteral("NO-RETURN"));
    const QString ticket = QString::number(before.toLongLong() + 2);
    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    QCOMPARE(record.getStatus().getAvance(), 100);
    QCOMPARE(record.getStatus().getRegistros(), qint64(3));
    QCOMPARE(record.getStatus().getNerrores(), qint64(0));
    QVERIFY(!record.getStatus().isRunning());
    // The job is removed so that the shared table does not keep it for later tests.
    kovRemoveJob(ticket);
}

void TestLibroThread::readsItsOwnRequest_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("halfClose");
    QTest::addColumn<QByteArray>("expected");

    // The pieces are sent in order, 100 ms apart, and halfClose shuts the client's write side
    // afterwards. The expected bytes are everything received until the close.
    QTest::newRow("whole") << QList<QByteArray>{"140|7|#CQ#"} << false << QByteArray("98|140");
    // The marker split across sends is still recognised, so reading accumulates bytes until "#CQ#"
    // is complete rather than answering each chunk.
    QTest::newRow("marker split across pieces") << QList<QByteArray>{"14", "0|7|#C", "Q#"} << false
                                                << QByteArray("98|140");
    // A half close ends the reading. The bare "140" then lacks its argument and answers 95.
    QTest::newRow("ended by the client's close") << QList<QByteArray>{"140"} << true << QByteArray("95|140");
    // Nothing sent before the close brings no answer at all, yet the connection is still closed.
    QTest::newRow("nothing, then the close") << QList<QByteArray>() << true << QByteArray();
}

// Given no request by whoever accepted the connection, the thread reads it by the same rules; the connection's
// descriptors (its own, its socket's, and the one its answer is written and drained on) are each closed once.
void TestLibroThread::readsItsOwnRequest()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, halfClose);
    QFETCH(QByteArray, expected);
    // The expected debug message must be registered before it is emitted. Only rows that send
    // something and then close produce it.
    if (halfClose && !pieces.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, "Ocurrio una excepcion a la regla de lectura de socket");
    // The open descriptors are listed before the connection exists, so that VERIFY_CLOSED_ONCE can
    // compare them afterwards.
    const QString before = openFiles();
    CloseWatch::Counts seen{0, 0};
    {
        CloseWatch::Armed watched;
        std::unique_ptr<TestClient> client;
        const int fd = acceptedPair(&client);
        QVERIFY(fd >= 0 && client->connected);
        LibroThread thread(KovDescriptor(fd), nullptr);
        // joined is declared after thread, so it is destroyed first: the thread is joined before
        // its destructor runs.
        const auto joined = joinedAtTheEnd(&thread, &client);
        QVERIFY(thread.startServing());
        for (const QByteArray &piece : pieces) {
            QVERIFY(client->send(piece));
            QThread::msleep(100);
        }
        if (halfClose)
            client->halfClose();
        bool closed = false;
        // receiveAll waits up to 30 s and reports whether the peer closed.
        QCOMPARE(client->receiveAll(30000, &closed), expected);
        QVERIFY(closed);
        QVERIFY(thread.wait(30000));
        client.reset();
        seen = watched.finish();
    }
    VERIFY_CLOSED_ONCE(seen, before);
}

void TestLibroThread::descriptorNotAdopted()
{
    // QSignalSpy needs the signal's argument type registered as a metatype in order to record the
    // emission.
    qRegisterMetaType<QAbstractSocket::SocketError>();
    LibroThread thread(KovDescriptor(), nullptr);
    QSignalSpy spy(&thread, &LibroThread::error);
    const auto joined = joinedAtTheEnd(&thread);
    thread.start();
    QVERIFY(thread.wait(10000));
    // With no descriptor to adopt, the thread emits error exactly once and then finishes.
    QCOMPARE(spy.count(), 1);
}

void TestLibroThread::adoptionRefused_data()
{
    QTest::addColumn<int>("step");
    // Each row picks the hand-over step that HandOverFaults makes fail next. Going by the row
    // names, one failure leaves the descriptor closed by the socket library and the other leaves
    // it open.
    QTest::newRow("closed by the socket library") << int(HandOverFaults::NonBlocking);
    QTest::newRow("left open by the socket library") << int(HandOverFaults::OwnAddress);
}

// However the socket library refuses a connection, whether it closed the number it was given or not, each of the
// connection's descriptors is closed once, none is left open, and the client sees the connection closed.
void TestLibroThread::adoptionRefused()
{
    QFETCH(int, step);
    qRegisterMetaType<QAbstractSocket::SocketError>();
    std::unique_ptr<TestClient> client;
    KovDescriptor accepted(acceptedPair(&client));
    QVERIFY(accepted.isOpen() && client->connected);
    // The client's socket stays open throughout; the connection's is the thread's to close.
    const QString before = openFiles({accepted.get()});
    CloseWatch::Counts seen{0, 0};
    {
        CloseWatch::Armed watched;
        // The descriptor is moved into the thread, so the test no longer owns it.
        LibroThread thread(std::move(accepted), nullptr);
        QSignalSpy refused(&thread, &LibroThread::error);
        const auto joined = joinedAtTheEnd(&thread);
        // The fault is armed before start, and failed() then confirms that it actually fired.
        HandOverFaults::failNext(HandOverFaults::Step(step));
        thread.start();
        QVERIFY(thread.wait(30000));
        QVERIFY(HandOverFaults::failed());
        QCOMPARE(refused.count(), 1);
        seen = watched.finish();
    }
    VERIFY_CLOSED_ONCE(seen, before);
    bool closed = false;
    // The client reads nothing but sees the close, so a refused connection is not left hanging.
    QCOMPARE(client->receiveAll(30000, &closed), QByteArray());
    QVERIFY(closed);
}

// The test runs under a QCoreApplication, which QProcess and applicationFilePath need.
QTEST_GUILESS_MAIN(TestLibroThread)
#include "tst_librothread.moc"
