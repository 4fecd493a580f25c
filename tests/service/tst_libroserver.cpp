// The server on the loopback with real clients: reading the request line, writing the answer, closing.
#include "../engine/filechanges.h"
#include "../engine/heldlines.h"
#include "../patterns/patronhostilfixture.h"
#include "bookfixture.h"
#include "clientpace.h"
#include "../engine/closewatch.h"
#include "../engine/openfiles.h"
#include "../engine/endlessfile.h"
#include "heldjobs.h"
#include "kovhilos.h"
#include "kovjobtable.h"
#include "kovjuezpatron.h"
#include "kovlibro.h"
#include "hashpool.h"
#include "libroserver.h"
#include "librothread.h"
#include "lingeringclose.h"
#include "peerpresence.h"
#include "platform.h"
#include "../engine/readgate.h"
#include "servicelimits.h"
#include "testclient.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

// Half the wait for an answer to leave, which the service once spent waiting for every client to close: a test
// that must tell "at once" from "after that wait" allows this much.
const int kHalfWaitMs = LingeringClose::kWaitMs / 2;

// A server running its event loop on a thread of its own, so that the test thread can be a blocking client.
class ServerFixture
{
public:
    ServerFixture()
    {
        thread.start();
        server = new LibroServer;
        server->moveToThread(&thread);
        QMetaObject::invokeMethod(
            server, [this] { server->listen(QHostAddress(QHostAddress::LocalHost), 0); },
            Qt::BlockingQueuedConnection);
        port = server->serverPort();
    }
    // Runs on the server's own thread, and returns once it has run there.
    void onServer(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(server, work, Qt::BlockingQueuedConnection);
    }
    void setMaxConnections(int count)
    {
        onServer([this, count] { server->setMaxConnections(count); });
    }
    void setMaxWaiting(int count)
    {
        onServer([this, count] { server->setMaxWaiting(count); });
    }
    // What the server tells, asked on its own thread.
    template <typename T>
    T ask(T (LibroServer::*what)() const)
    {
        T value = T();
        onServer([this, what, &value] { value = (server->*what)(); });
        return value;
    }
    int connectionCount() { return ask(&LibroServer::connectionCount); }
    // Connections held while their requests come, those come and not yet served included.
    int waitingCount() { return ask(&LibroServer::waitingCount); }
    // Hashes being read, and those waiting for a place or for their first slice.
    int hashCount() { return ask(&LibroServer::hashCount); }
    int hashesWaiting() { return ask(&LibroServer::hashesWaiting); }
    int hashesNotBegun() { return ask(&LibroServer::hashesNotBegun); }
    int hashesBeginning() { return ask(&LibroServer::hashesBeginning); }
    // The hashes' counts in one look, each hash in one of them only.
    HashPool::Counts hashCounts() { return ask(&LibroServer::hashCounts); }
    qint64 requestBytes() { return ask(&LibroServer::requestBytes); }
    // What the closing of answered connections holds and has done.
    LingeringClose::Counts closingCounts() { return ask(&LibroServer::closingCounts); }
    // No hash waits, is read or has its first slice read, and the file is let go: once every client of the hashes
    // has gone, this stays true, whereas the file alone is let go for a moment each time a hash waiting for a place
    // goes before the next one takes it. The counts are one look, and the file is looked at after them, so a hash
    // closing its file after it has left its place is never missed.
    bool hashesDrained(const QString &file)
    {
        const HashPool::Counts counts = hashCounts();
        return counts.notBegun == 0 && counts.beginning == 0 && counts.placed == 0 && counts.waitingForPlace == 0
               && !holdsOpen(file);
    }
    // Connection threads still holding their connections: those that gave theirs back may run a moment longer, or
    // on with a job.
    int servingThreads()
    {
        int count = 0;
        onServer([this, &count] {
            for (LibroThread *thread : server->findChildren<LibroThread *>())
                count += !thread->isFinished() && thread->servingConnection() ? 1 : 0;
        });
        return count;
    }
    // Everything the server sends the client until it closes, waited for as long as bytes come or `served`
    // connections are still served (their answers made or written): a large answer takes what the machine gives it.
    // *closed is false when the client was not closed within ms of the last of either.
    QByteArray answerWhileServing(TestClient *client, int served, bool *closed, int ms = 30000)
    {
        QByteArray answer;
        QElapsedTimer idle;
        idle.start();
        forever {
            const int had = answer.size();
            answer += client->receiveAll(500, closed);
            if (*closed)
                return answer;
            if (answer.size() > had || connectionCount() >= served)
                idle.restart();
            else if (idle.elapsed() > ms)
                return answer;
        }
    }
    // Connection threads still running, jobs included.
    int runningThreads()
    {
        int count = 0;
        onServer([this, &count] {
            for (LibroThread *thread : server->findChildren<LibroThread *>())
                count += thread->isRunning() ? 1 : 0;
        });
        return count;
    }
    // Asks the server to stop, waiting at most waitMs for its threads, and tells whether it has stopped within ms.
    // The test thread does not wait on the server's, so that a stop that takes longer is seen as such.
    bool stopsWithin(int waitMs, int ms)
    {
        const QSharedPointer<QSemaphore> stopped = QSharedPointer<QSemaphore>::create();
        QMetaObject::invokeMethod(
            server, [this, waitMs, stopped] { server->shutDown(waitMs); stopped->release(); }, Qt::QueuedConnection);
        return stopped->tryAcquire(1, ms);
    }
    // The server ends, and with it every thread it started, before the fixture's folder goes.
    ~ServerFixture()
    {
        shutDown();
        thread.quit();
        thread.wait();
    }
    void shutDown()
    {
        if (!server)
            return;
        QMetaObject::invokeMethod(server, [this] { delete server; }, Qt::BlockingQueuedConnection);
        server = nullptr;
    }

    // For the files the server reads, such as a file that takes an hour to hash: removed only once the server, and
    // every read of its, has ended, even when the test fails half-way.
    QTemporaryDir folder;
    QThread thread;
    LibroServer *server = nullptr;
    quint16 port = 0;
};

// The ticket of an early reply "00|130|<ticket>", or an empty text.
QByteArray ticketOf(const QByteArray &answer)
{
    return answer.startsWith("00|130|") ? answer.mid(7) : QByteArray();
}

// The status JSON of a job, or an empty object once the ticket has left the table.
QJsonObject progress(quint16 port, const QByteArray &ticket)
{
    const QByteArray answer = TestClient::exchange(port, "140|" + ticket + "|#CQ#");
    return answer.startsWith("00|140|") ? QJsonDocument::fromJson(answer.mid(7)).object() : QJsonObject();
}

// The request of the fixture's book with its glosa column checked by the held column function.
QByteArray heldRequest(const BookFixture &book)
{
    QByteArray json = QByteArray::fromBase64(book.request().split('|').value(1));
    json.replace("\"descripcion\": \"glosa\"}",
                 "\"descripcion\": \"glosa\", \"funcion\": \"" + QByteArray(HeldLines::name()) + "\"}");
    return "130|" + json.toBase64() + "|#CQ#";
}

// The code the set-up gives a request, with no bound on jobs: empty for one that would start.
QString setUpCode(const QByteArray &line)
{
    KovLibro book;
    book.setTicket(QStringLiteral("sinCota"));
    const bool ready = book.parse(QString::fromLatin1(line.split('|').value(1)));
    book.closeHandles();
    return ready ? QString() : book.getParseError();
}

// Requests with up to three of the faults a set-up refuses, drawn at random, each at any place the request names
// it; those drawn with none would start. The first fault in the set-up's order decides the code.
QList<QByteArray> faultyRequests(const BookFixture &book, const QString &emptyBook, int count, quint32 seed)
{
    const QJsonObject base = QJsonDocument::fromJson(QByteArray::fromBase64(book.request().split('|').value(1)))
                                 .object();
    QRandomGenerator random(seed);
    QList<QByteArray> requests;
    for (int n = 0; n < count; ++n) {
        QJsonObject r = base;
        QJsonArray columns = r.value(QStringLiteral("columnas")).toArray();
        QByteArray raw;
        const int faults = int(random.bounded(4));
        for (int f = 0; f < faults; ++f) {
            const int at = int(random.bounded(columns.size()));
            QJsonObject column = columns.at(at).toObject();
            switch (random.bounded(13)) {
            case 0: raw = "{\"codigo\": "; break;
            case 1: raw = "[1, 2]"; break;
            case 2: r.remove(QStringLiteral("codigo")); break;
            case 3: r.insert(QStringLiteral("periodo"), QString()); break;
            case 4: r.insert(QStringLiteral("path"), QString()); break;
            case 5: r.insert(QStringLiteral("ncolumnas"), -int(random.bounded(2))); break;
            case 6: r.insert(QStringLiteral("ncolumnas"), 7); break;
            case 7:
                column.insert(QStringLiteral("longitud"), random.bounded(2) ? QString() : QStringLiteral("&x"));
                break;
            case 8: column.insert(QStringLiteral("patron"), patronesHostiles().value(0).second); break;
            case 9: r.insert(QStringLiteral("path"), book.book + QStringLiteral(".missing")); break;
            case 10:
                r.insert(QStringLiteral("path"), QStringLiteral("/nonexistent/") + QString(250, QLatin1Char('x')));
                break;
            case 11: r.insert(QStringLiteral("path"), emptyBook); break;
            case 12: r.insert(QStringLiteral("path"), book.dir.path()); break;
            }
            if (column != columns.at(at).toObject())
                columns[at] = column;
        }
        r.insert(QStringLiteral("columnas"), columns);
        const QByteArray json = raw.isEmpty() ? QJsonDocument(r).toJson(QJsonDocument::Compact) : raw;
        requests.append("130|" + json.toBase64() + "|#CQ#");
    }
    return requests;
}

// A record a test made in the job table, removed when the test ends, however it ends: a record left over, which no
// job runs, would be marked cancelled by the next server's stop and let every later held job go.
auto removedAtEnd(const QString &ticket)
{
    return qScopeGuard([ticket] { kovRemoveJob(ticket); });
}

// A job's record whose results are far larger than the socket buffers.
QString jobWithManyErrors()
{
    const QString ticket = kovNewJob();
    QMutexLocker lock(&gMutex);
    KovControl record = gMap.value(ticket);
    for (int line = 1; line <= 200000; ++line)
        record.errores.append(QVariantMap({{"cod", "003"}, {"col", 2}, {"fil", line}}));
    gMap.insert(ticket, record);
    return ticket;
}

// The descriptors a process holds, each with what it stands for as the system tells it: a file's path, or the kind
// and number of a socket or pipe.
QMap<QString, QByteArray> descriptorTargets(const QString &pid = QStringLiteral("self"))
{
    QMap<QString, QByteArray> targets;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
        targets.insert(fd, n > 0 ? QByteArray(target, int(n)) : QByteArray());
    }
    return targets;
}

// The files the sanitizers write their reports to, when they are told to (their log_path, the process's number
// after it): a sanitizer opens its file at its first report, which may come while the test's server is made.
QStringList sanitizerLogs()
{
    QStringList logs;
    for (const char *variable : {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        for (const QByteArray &option : qgetenv(variable).split(':')) {
            if (option.startsWith("log_path=") && option != "log_path=stderr" && option != "log_path=stdout")
                logs << QDir::current().absoluteFilePath(QFile::decodeName(option.mid(9)))
                            + QStringLiteral(".%1").arg(QCoreApplication::applicationPid());
        }
    }
    return logs;
}

// Connections the closing has closed, whatever for, between two looks.
int closedSince(const LingeringClose::Counts &now, const LingeringClose::Counts &before)
{
    return now.handedOver - now.held - (before.handedOver - before.held);
}

// For a failure's message.
QString countsText(const LingeringClose::Counts &counts)
{
    return QStringLiteral("held %1, handed over %2, dropped %3; closed: silent %4 (shortest %5 ms), done %6, past the "
                          "limit %7, wait over %8, for room %9, at once %10, of them reset %11")
        .arg(counts.held)
        .arg(counts.handedOver)
        .arg(counts.dropped)
        .arg(counts.silent)
        .arg(counts.shortestSilenceMs)
        .arg(counts.done)
        .arg(counts.pastLimit)
        .arg(counts.waitOver)
        .arg(counts.forRoom)
        .arg(counts.atOnce)
        .arg(counts.reset);
}

// A client that goes on sending after its answer, a small piece every fifth of a slice, from the moment the answer
// has come: every byte it sends is the closing's to read and drop, none comes with the request. Its connection is
// the next the closing takes over, for a test that makes no other meanwhile.
class TricklingClient
{
public:
    static const int kPieceBytes = 512;
    // A thread kept from sending for a slice is let go for that silence, as it should be: a test needing a client
    // that keeps sending makes a new one, this many times at most.
    static const int kAttempts = 10;

    explicit TricklingClient(ServerFixture *fixture)
        : fixture(fixture)
        , before(fixture->closingCounts())
        , client(fixture->port)
    {
        if (client.send("110|#CQ#") && QTest::qWaitFor([this] { return !client.untouched(); }, 30000))
            trickle.reset(new Trickle(client.fd, LingeringClose::kSliceMs / 5, kPieceBytes));
    }

    bool trickling() const { return bool(trickle); }
    int closed() const { return closedSince(fixture->closingCounts(), before); }
    // Waits until the closing holds the connection and has read and dropped `bytes` of it, and tells whether it did
    // before it closed the connection.
    bool heldThrough(qint64 bytes)
    {
        bool held = false;
        const auto settled = [&] {
            const LingeringClose::Counts now = fixture->closingCounts();
            held = now.handedOver > before.handedOver && closedSince(now, before) == 0
                   && now.dropped - before.dropped >= bytes;
            return held || closedSince(now, before) > 0;
        };
        return QTest::qWaitFor(settled, 60000) && held;
    }
    // Empty when the closing has let the connection go for its client's silence alone, a whole slice as the closing
    // saw it; else what it did. A piece that came between the closing's last look and its close is left unread, and
    // the close is then a reset: still a close for silence.
    QString closedForSilenceAlone() const
    {
        const LingeringClose::Counts now = fixture->closingCounts();
        const bool silence = closedSince(now, before) == 1 && now.silent == before.silent + 1
                             && now.shortestSilenceMs >= LingeringClose::kSliceMs;
        return silence ? QString()
                       : QStringLiteral("before: ") + countsText(before) + QStringLiteral("; now: ") + countsText(now);
    }
    // Stops sending, and tells how many bytes were sent.
    qint64 stop()
    {
        trickle->stop();
        return qint64(trickle->pieces()) * kPieceBytes;
    }

    ServerFixture *const fixture;
    const LingeringClose::Counts before;
    TestClient client;
    std::unique_ptr<Trickle> trickle;
};

// The fixture's validation request made larger by a field the set-up does not read.
QByteArray paddedRequest(const BookFixture &book, int bytes)
{
    QByteArray json = QByteArray::fromBase64(book.request().split('|').value(1));
    json.replace(json.indexOf('{'), 1, "{\"relleno\": \"" + QByteArray(bytes, 'x') + "\", ");
    return "130|" + json.toBase64() + "|#CQ#";
}

// Clients of the server each sending the same bytes from a thread of its own; their connections are shut when they
// go, so that no sender is left waiting on the service.
class Senders
{
public:
    Senders(quint16 port, int count, const QByteArray &bytes)
        : bytes(bytes)
    {
        for (int i = 0; i < count; ++i) {
            clients.emplace_back(new TestClient(port));
            TestClient *client = clients.back().get();
            allConnected = allConnected && client->connected;
            threads.emplace_back([this, client] {
                if (client->send(this->bytes))
                    ++whole;
                ++ended;
            });
        }
    }
    ~Senders()
    {
        for (auto &client : clients)
            ::shutdown(client->fd, SHUT_RDWR);
        for (std::thread &thread : threads)
            thread.join();
    }

    const QByteArray bytes;
    std::vector<std::unique_ptr<TestClient>> clients;
    bool allConnected = true;
    // Sends that ended, and those of them that sent every byte.
    std::atomic<int> ended{0};
    std::atomic<int> whole{0};

private:
    std::vector<std::thread> threads;
};

// A file's bytes, none of them repeating a pattern that a slice read twice or skipped could keep.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray hashAnswer(const QByteArray &bytes)
{
    return "00|180|" + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

// Makes the watcher of the hashes' clients look at a client with no descriptor free. As the watcher's thread is about
// to close its look at the client looked at just before, the open-file limit is lowered to the lowest number free once
// that close is made: the look at the client that follows on the same thread finds none. The thread going on to close
// its look at any other client shows it has gone past that look without making it. A look that found a descriptor
// after all (given back too soon, or freed by another thread) is tried again at the next round; the test gives the
// descriptors back once they have run out.
class LookWithoutDescriptors
{
public:
    // Looks at each client in `targets`, named by its port, the one in `before` looked at just before it.
    LookWithoutDescriptors(const std::vector<quint16> &before, const std::vector<quint16> &targets)
    {
        for (size_t i = 0; i < before.size() && i < targets.size(); ++i)
            pairs.push_back({before.at(i), targets.at(i), false});
        proven = std::vector<std::atomic<bool>>(pairs.size());
        if (::getrlimit(RLIMIT_NOFILE, &whole) == 0)
            CloseWatch::setBeforeClose([this](int fd) { beforeClose(fd); });
    }
    ~LookWithoutDescriptors()
    {
        CloseWatch::setBeforeClose(nullptr);
        giveBack();
    }
    LookWithoutDescriptors(const LookWithoutDescriptors &) = delete;
    LookWithoutDescriptors &operator=(const LookWithoutDescriptors &) = delete;

    // Gives the descriptors back once the watcher has run them out; true once every target was looked at without.
    bool lookedAtWithout()
    {
        if (ranOut.exchange(false))
            giveBack();
        return std::all_of(proven.begin(), proven.end(), [](const std::atomic<bool> &each) { return each.load(); });
    }

private:
    struct Pair
    {
        quint16 before;
        quint16 target;
        // Run out at the look before the target's, and the target's look not yet gone past; the watcher's thread
        // alone reads and writes it.
        bool pending;
    };

    static quint16 peerPort(int fd)
    {
        sockaddr_in peer = {};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0 || peer.sin_family != AF_INET)
            return 0;
        return ntohs(peer.sin_port);
    }

    void beforeClose(int fd)
    {
        char thread[16] = {};
        if (::pthread_getname_np(::pthread_self(), thread, sizeof thread) != 0
            || qstrcmp(thread, "orvantis-peers") != 0)
            return;
        const quint16 port = peerPort(fd);
        if (port == 0)
            return;
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (!pairs[i].pending || proven[i])
                continue;
            pairs[i].pending = false;
            if (port != pairs[i].target)
                proven[i] = true;
        }
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (port != pairs[i].before || proven[i])
                continue;
            // The numbers below the lowest free are all taken, and the one about to be closed is past the limit.
            int lowest = 0;
            while (::fcntl(lowest, F_GETFD) != -1)
                ++lowest;
            rlimit files = whole;
            files.rlim_cur = rlim_t(qMin(lowest, fd));
            if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
                return;
            pairs[i].pending = true;
            ranOut = true;
        }
    }

    void giveBack() { ::setrlimit(RLIMIT_NOFILE, &whole); }

    rlimit whole = {};
    std::vector<Pair> pairs;
    std::vector<std::atomic<bool>> proven;
    std::atomic<bool> ranOut{false};
};

// Whether every hash has settled where it stays until something else happens: none not begun nor beginning, as many
// holding a place and waiting for one as given.
bool hashesSettled(const HashPool::Counts &counts, int placed, int waitingForPlace)
{
    return counts.notBegun == 0 && counts.beginning == 0 && counts.placed == placed
           && counts.waitingForPlace == waitingForPlace;
}

// Every hash place taken by a client of the endless file, settled, and kept while the clients stay.
bool takeEveryHashPlace(ServerFixture *fixture, const QString &endless,
                        std::vector<std::unique_ptr<TestClient>> *clients)
{
    const int places = ServiceLimits::current().hashes;
    for (int i = 0; i < places; ++i) {
        clients->emplace_back(new TestClient(fixture->port));
        if (!clients->back()->send("180|" + endless.toUtf8() + "|#CQ#"))
            return false;
    }
    return QTest::qWaitFor([&] { return hashesSettled(fixture->hashCounts(), places, 0); }, 30000);
}

// For a failure's message: the system's table of the connections to or from the port, each with the descriptors of
// whichever processes hold it (a client the service takes for present is one some process still holds), and this
// process's threads with where each waits.
QString connectionsAndThreads(quint16 port)
{
    QHash<QByteArray, QStringList> holders;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : processes) {
        bool number = false;
        pid.toInt(&number);
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd : number ? fds.entryList(QDir::Files | QDir::System) : QStringList()) {
            const QString target = QFile::symLinkTarget(fds.filePath(fd));
            const int at = target.indexOf(QLatin1String("socket:["));
            if (at >= 0)
                holders[target.mid(at + 8).chopped(1).toLatin1()] << pid + QLatin1Char('/') + fd;
        }
    }
    QStringList lines;
    const QByteArray hexPort = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (table.open(QIODevice::ReadOnly)) {
        table.readLine();
        for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && (fields.at(1).endsWith(hexPort) || fields.at(2).endsWith(hexPort)))
                lines << QString::fromLatin1(fields.at(1) + ' ' + fields.at(2) + " state " + fields.at(3) + " inode "
                                             + fields.at(9) + ' ')
                             + holders.value(fields.at(9)).join(QLatin1Char(','));
        }
    }
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        QFile wchan(tasks.filePath(task + QStringLiteral("/wchan")));
        if (stat.open(QIODevice::ReadOnly) && wchan.open(QIODevice::ReadOnly))
            lines << task + QLatin1Char(' ') + QString::fromLatin1(stat.readAll().split(' ').mid(1, 2).join(' ') + ' '
                                                                    + wchan.readAll());
    }
    return lines.join(QStringLiteral("; "));
}

// Waits up to ms for the condition, as QTRY_VERIFY does; when it does not come, *told says what held the port's
// connections and where this process's threads waited then, and how much longer the condition took, if it came.
bool waitTelling(const std::function<bool()> &condition, int ms, quint16 port, QString *told)
{
    if (QTest::qWaitFor(condition, ms))
        return true;
    *told = connectionsAndThreads(port);
    QElapsedTimer later;
    later.start();
    const bool came = QTest::qWaitFor(condition, 2 * ms);
    told->prepend(came ? QStringLiteral("came true %1 ms later; ").arg(later.elapsed()) : QStringLiteral("never; "));
    return false;
}

bool waitFinished(quint16 port, const QByteArray &ticket, int ms = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (progress(port, ticket).value("avance").toInt() == 100)
            return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace

class TestLibroServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init()
    {
        descriptorsBefore = descriptorTargets();
        fixture.reset(new ServerFixture);
    }
    // Lines a failed test left held must not keep the server's end waiting.
    void cleanup()
    {
        HeldLines::release();
        fixture.reset();
    }

    void answersAndCloses();
    void requestInPieces();
    void halfClosedClientGetsAnswer();
    void latin1Answer();
    void requestDecoding_data();
    void requestDecoding();
    void stallRuleEndsReading();
    void bytesAfterTheMarker_data();
    void bytesAfterTheMarker();
    void largeAnswerToSlowReader();
    void silentClientGetsNoAnswer();
    void oversizedRequest();
    void hashOverTheWire_data();
    void hashOverTheWire();
    void shutDownWithIdleConnection();
    void validationRoundTrip();
    void jobRunsWhenClientHasGone();
    void patternPastTheBound();
    void setUpWaitingForItsJudge();
    void cancelLongJob();
    void twoJobsAtOnce();
    void shutDownCancelsRunningJob();
    void shutDownLeavesHeldChecks();
    void requestsPastTheBoundWait();
    void silentClientsHoldNoSlot();
    void generatedClients_data();
    void generatedClients();
    void descriptorsRunOut();
    void hashClientsLookedAtWithoutDescriptors();
    void jobsPastTheBound();
    void cancelledChecksKeepTheirPlaces();
    void keptConnectionsHoldNothing_data();
    void keptConnectionsHoldNothing();
    void trickleAfterTheAnswer();
    void shutDownClosesWhatIsClosing();
    void hashesEndWithTheirClients();
    void childrenHoldNoDescriptor();
    void eachDescriptorClosedOnce();
    void requestsBesideLongHashes_data();
    void requestsBesideLongHashes();
    void hashesTakeTurns();
    void hashesAtTheFirstSliceEnd_data();
    void hashesAtTheFirstSliceEnd();
    void hashOfAFileThatChanges_data();
    void hashOfAFileThatChanges();
    void generatedHashClients_data();
    void generatedHashClients();
    void requestBesideTricklers_data();
    void requestBesideTricklers();
    void requestBesideUploads();
    void requestBesideLargeTricklers();
    void acceptingWhileClientsHoldThePool();

private:
    // The steps of descriptorsRunOut, the whole of what the server and the test hold closed when they end.
    void runOutOfDescriptors();
    QScopedPointer<ServerFixture> fixture;
    // The descriptors this process held before the test's server was made: those its runner handed it, and those
    // a sanitizer opened for itself (its log) on the way.
    QMap<QString, QByteArray> descriptorsBefore;
};

// The bounds follow the open-file limit: a small one, as a shell may set, keeps the job bound within reach.
void TestLibroServer::initTestCase()
{
    rlimit files;
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &files) == 0);
    files.rlim_cur = qMin<rlim_t>(files.rlim_max, 256);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &files) == 0);
    QCOMPARE(ServiceLimits::current().jobs, ServiceLimits::forOpenFiles(qint64(files.rlim_cur)).jobs);
    // The bounds stay those of the small limit; the tests' own clients, thousands at once, need more.
    files.rlim_cur = files.rlim_max;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &files) == 0);
    // Patterns only QRegExp can match are judged by a child of the service's own executable, as in the service.
    KovJuezPatron::setEjecutable(QStringLiteral(ORVANTIS_BINARY));
}

void TestLibroServer::answersAndCloses()
{
    TestClient client(fixture->port);
    QVERIFY(client.connected);
    QVERIFY(client.send("110|#CQ#"));
    bool closed = false;
    const QByteArray answer = client.receiveAll(30000, &closed);
    QVERIFY(closed);
    QVERIFY2(answer.startsWith("00|110|{\n    \"ipAddress\": "), answer.constData());
    QVERIFY(answer.endsWith("\"version\": \"Win-4.0.0\"\n}"));

    QCOMPARE(TestClient::exchange(fixture->port, "abc|#CQ#"), QByteArray("96"));
    // A line break after the marker, as a shell's echo sends it, changes nothing.
    QCOMPARE(TestClient::exchange(fixture->port, "160|77|#CQ#\n"), QByteArray("98|160"));
    QCOMPARE(TestClient::exchange(fixture->port, "140|77|#CQ#"), QByteArray("98|140"));
}

void TestLibroServer::requestInPieces()
{
    TestClient client(fixture->port);
    QVERIFY(client.connected);
    // The marker itself arrives split across two pieces.
    const QList<QByteArray> pieces = {"14", "0|nope|#C", "Q#"};
    for (const QByteArray &piece : pieces) {
        QVERIFY(client.send(piece));
        QThread::msleep(150);
    }
    QCOMPARE(client.receiveAll(), QByteArray("98|140"));
}

void TestLibroServer::halfClosedClientGetsAnswer()
{
    TestClient client(fixture->port);
    QVERIFY(client.connected);
    QVERIFY(client.send("110|#CQ#"));
    client.halfClose();
    QVERIFY(client.receiveAll().startsWith("00|110|{"));
}

void TestLibroServer::latin1Answer()
{
    const QString ticket = kovNewJob();
    const auto removed = removedAtEnd(ticket);
    {
        QMutexLocker lock(&gMutex);
        KovControl record = gMap.value(ticket);
        record.status.setPathWork(QString::fromUtf8("/tmp/libró/€/"));
        gMap.insert(ticket, record);
    }
    const QByteArray answer = TestClient::exchange(fixture->port, "150|" + ticket.toLatin1() + "|#CQ#");
    QVERIFY2(answer.contains("\"directorio\": \"/tmp/libr\xF3/?/\""), answer.constData());
}

void TestLibroServer::requestDecoding_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");

    // The record's key stands for "@" in the request.
    QTest::newRow("text ends at the first NUL") << "" << QByteArray("140|@\0|#CQ#", 12) << QByteArray("00|140|{");
    QTest::newRow("NUL inside the ticket") << "" << QByteArray("140|@\0x|#CQ#", 13) << QByteArray("00|140|{");
    QTest::newRow("UTF-8 in") << QString::fromUtf8("ñ") << QByteArray("140|@|#CQ#") << QByteArray("00|140|{");
    QTest::newRow("mark before the code") << "" << QByteArray("\xEF\xBB\xBF" "140|@|#CQ#") << QByteArray("00|140|{");
    QTest::newRow("mark before the ticket is part of it") << "" << QByteArray("140|\xEF\xBB\xBF@|#CQ#")
                                                          << QByteArray("98|140");
    QTest::newRow("marked ticket") << QString(QChar(0xFEFF)) << QByteArray("140|@|#CQ#") << QByteArray("00|140|{");
    QTest::newRow("not read as Latin-1") << QString::fromUtf8("Ã±") << QByteArray("140|\xC3\xB1|#CQ#")
                                         << QByteArray("98|140");
}

void TestLibroServer::requestDecoding()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    const QString ticket = key + kovNewJob();
    const auto removed = qScopeGuard([&ticket, &key] {
        QMutexLocker lock(&gMutex);
        gMap.remove(ticket);
        gMap.remove(ticket.mid(key.size()));
    });
    if (!key.isEmpty()) {
        QMutexLocker lock(&gMutex);
        gMap.insert(ticket, KovControl());
    }
    request.replace('@', ticket.toUtf8());
    const QByteArray answer = TestClient::exchange(fixture->port, request);
    QVERIFY2(answer.startsWith(expected), answer.constData());
}

// "140" without its marker: the attempt after the peer's close brings nothing new, the next one ends the reading.
void TestLibroServer::stallRuleEndsReading()
{
    QTest::ignoreMessage(QtDebugMsg, "Ocurrio una excepcion a la regla de lectura de socket");
    TestClient client(fixture->port);
    QVERIFY(client.connected);
    QVERIFY(client.send("140"));
    client.halfClose();
    bool closed = false;
    QCOMPARE(client.receiveAll(30000, &closed), QByteArray("95|140"));
    QVERIFY(closed);
}

// A result far larger than the socket buffers, read by a client that starts reading late, arrives whole.
void TestLibroServer::bytesAfterTheMarker_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("after");
    QTest::newRow("handshake, 2 MB after") << QByteArray("110") << 2000000;
    QTest::newRow("handshake, the request cap after") << QByteArray("110") << 64 * 1024 * 1024;
    QTest::newRow("validation, 2 MB after") << QByteArray("130") << 2000000;
}

// Whatever a client sends after its request in the same write, up to the size of a request, does not cost it the
// answer: it is read and dropped before the connection closes, so the closing is no reset while the client keeps
// sending. The answer is read while the rest is still being sent, so that it is checked whatever the sender's pace.
// The closing's counts tell what became of the rest: sent whole, it was read and dropped whole but for what came in
// the read that found the marker (one of the room's slices at most), and the connection closed with nothing unread; a
// sender that a loaded machine keeps from sending for a slice is let go for that silence alone, nothing of its unread.
void TestLibroServer::bytesAfterTheMarker()
{
    QFETCH(QByteArray, code);
    QFETCH(int, after);
    BookFixture book;
    const QByteArray request = (code == "130" ? book.request() : code + "|#CQ#") + QByteArray(after, 'x');
    const LingeringClose::Counts before = fixture->closingCounts();
    TestClient client(fixture->port);
    QVERIFY(client.connected);
    bool sentAll = false;
    std::thread sender([&] {
        const int piece = 1024 * 1024;
        for (int at = 0; at < request.size(); at += piece) {
            if (!client.send(request.mid(at, piece)))
                return;
        }
        sentAll = true;
    });
    bool closed = false;
    const QByteArray answer = client.receiveAll(120000, &closed);
    sender.join();
    QVERIFY2(answer.startsWith("00|" + code + "|"), answer.left(40).constData());
    QVERIFY(closed);
    QTRY_COMPARE_WITH_TIMEOUT(closedSince(fixture->closingCounts(), before), 1, 60000);
    const LingeringClose::Counts now = fixture->closingCounts();
    const qint64 dropped = now.dropped - before.dropped;
    const QByteArray told = (sentAll ? "sent whole; " : "sent in part; ") + countsText(now).toLatin1();
    QVERIFY2(now.reset == before.reset && dropped <= after, told.constData());
    if (sentAll)
        QVERIFY2(dropped >= after - WaitingConnections::kSliceBytes, told.constData());
    else
        QVERIFY2(now.silent == before.silent + 1 && now.shortestSilenceMs >= LingeringClose::kSliceMs,
                 told.constData());
    if (code == "130") {
        const QByteArray ticket = ticketOf(answer);
        QVERIFY(waitFinished(fixture->port, ticket));
        QCOMPARE(TestClient::exchange(fixture->port, "160|" + ticket + "|#CQ#"), QByteArray("00|160"));
    }
}

void TestLibroServer::largeAnswerToSlowReader()
{
    const QString ticket = jobWithManyErrors();
    const auto removed = removedAtEnd(ticket);
    TestClient client(fixture->port);
    QVERIFY(client.connected);
    QVERIFY(client.send("150|" + ticket.toLatin1() + "|#CQ#"));
    QThread::msleep(1500);
    bool closed = false;
    const QByteArray answer = fixture->answerWhileServing(&client, 1, &closed);
    QVERIFY(closed);
    QVERIFY2(answer.size() > 10 * 1024 * 1024, QByteArray::number(answer.size()).constData());
    QVERIFY(answer.endsWith("\"resumen\": [\n    ]\n}"));
    QVERIFY(answer.contains("\"fil\": 200000\n"));
}

void TestLibroServer::silentClientGetsNoAnswer()
{
    TestClient client(fixture->port);
    QVERIFY(client.connected);
    client.halfClose();
    bool closed = false;
    QCOMPARE(client.receiveAll(30000, &closed), QByteArray());
    QVERIFY(closed);

    // White space only: the stall rule ends the reading once the peer has nothing more to say.
    TestClient blank(fixture->port);
    QVERIFY(blank.send("  \n"));
    blank.halfClose();
    QCOMPARE(blank.receiveAll(30000, &closed), QByteArray());
    QVERIFY(closed);
}

void TestLibroServer::oversizedRequest()
{
    TestClient client(fixture->port);
    QVERIFY(client.connected);
    QVERIFY(client.send("140|" + QByteArray(64 * 1024 * 1024 - 3, 'A')));
    bool closed = false;
    QCOMPARE(client.receiveAll(60000, &closed), QByteArray("96"));
    QVERIFY(closed);
}

void TestLibroServer::hashOverTheWire_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("file") << "file" << QByteArray("00|180|a9993e364706816aba3e25717850c26c9cd0d89d");
    QTest::newRow("empty file") << "empty" << QByteArray("00|180|da39a3ee5e6b4b0d3255bfef95601890afd80709");
    QTest::newRow("fifo") << "fifo" << QByteArray("94|180");
    // Inside the request a byte-order mark is part of the path, and no file has that name.
    QTest::newRow("mark before the path") << "marked" << QByteArray("94|180");
    // Before the code it is dropped with the text's start, and the path is whole.
    QTest::newRow("mark before the code") << "markedCode" << QByteArray("00|180|a9993e364706816aba3e25717850c26c9cd0d89d");
    // A file of the system's shows no size and is hashed as it reads.
    QTest::newRow("system file without a size") << "/proc/version" << QByteArray();
    // One whose size is a page, holding a few bytes.
    QTest::newRow("system file of a page") << "/sys/devices/system/cpu/possible" << QByteArray();
}

void TestLibroServer::hashOverTheWire()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QString path = dir.filePath("book.txt");
    if (kind == "fifo") {
        QVERIFY(::mkfifo(path.toUtf8().constData(), 0600) == 0);
    } else if (kind.startsWith('/')) {
        path = kind;
        QFile file(path);
        if (!file.exists())
            QSKIP("the system shows no such file here");
        QVERIFY(file.open(QIODevice::ReadOnly));
        expected = hashAnswer(file.readAll());
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kind == "empty" ? "" : "abc");
    }
    const QByteArray mark("\xEF\xBB\xBF");
    const QByteArray request = kind == "markedCode" ? mark + "180|" + path.toUtf8() + "|#CQ#"
                                                    : "180|" + (kind == "marked" ? mark : QByteArray()) + path.toUtf8()
                                                          + "|#CQ#";
    QCOMPARE(TestClient::exchange(fixture->port, request), expected);
}

// A client that connected and sends nothing must not hold the service's exit for its 120 s wait.
void TestLibroServer::shutDownWithIdleConnection()
{
    TestClient client(fixture->port);
    QVERIFY(client.connected);
    QVERIFY(client.send("110|"));
    QThread::msleep(200);
    QElapsedTimer timer;
    timer.start();
    fixture->shutDown();
    // The idle client would hold the end for its whole 120 s wait; half of it tells the two apart on any machine.
    QVERIFY2(timer.elapsed() < 60000, QByteArray::number(timer.elapsed()).constData());
    bool closed = false;
    QCOMPARE(client.receiveAll(5000, &closed), QByteArray());
    QVERIFY(closed);
    QCOMPARE(TestClient(fixture->port).connected, false);
}

void TestLibroServer::validationRoundTrip()
{
    BookFixture book;
    const QByteArray ticket = ticketOf(TestClient::exchange(fixture->port, book.request()));
    QVERIFY(!ticket.isEmpty());
    QVERIFY(waitFinished(fixture->port, ticket));

    const QByteArray answer = TestClient::exchange(fixture->port, "150|" + ticket + "|#CQ#");
    QVERIFY2(answer.startsWith("00|150|{"), answer.constData());
    const QJsonObject result = QJsonDocument::fromJson(answer.mid(7)).object();
    const QJsonObject control = result.value("control").toObject();
    QCOMPARE(control.value("nregistros").toInt(), 3);
    QCOMPARE(control.value("nerrores").toInt(), 0);
    QVERIFY(result.value("errores").toArray().isEmpty());
    const QString folder = control.value("directorio").toString();
    QVERIFY2(folder.startsWith(book.work + "/20100066603/20240100050000"), qPrintable(folder));
    for (const char *key : {"archivoDetalle", "archivoResumen", "archivoCasillas"}) {
        const QString name = control.value(key).toString();
        QVERIFY2(!name.isEmpty() && QFileInfo(QDir(folder).filePath(name)).isFile(), key);
    }
    QFile copy(QDir(folder).filePath(control.value("archivoDetalle").toString()));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QFile original(book.book);
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), original.readAll());

    QCOMPARE(TestClient::exchange(fixture->port, "160|" + ticket + "|#CQ#"), QByteArray("00|160"));
    QCOMPARE(TestClient::exchange(fixture->port, "140|" + ticket + "|#CQ#"), QByteArray("98|140"));
}

namespace {

// The book fixture's request with the period column's pattern replaced, as JSON text.
QByteArray withPattern(const QByteArray &json, const QString &patron)
{
    const QByteArray texto = QJsonDocument(QJsonArray{patron}).toJson(QJsonDocument::Compact);
    return QByteArray(json).replace("\"[0-9]{8}\"", texto.mid(1, texto.size() - 2));
}

} // namespace

// A pattern that QRegExp would compile for seconds, or not at all, is a column that cannot be built; the service
// goes on serving, and the next job is validated whole, also with a pattern only QRegExp can match.
void TestLibroServer::patternPastTheBound()
{
    BookFixture book;
    const QByteArray json = QByteArray::fromBase64(book.request().split('|').value(1));
    QVERIFY(json.contains("\"[0-9]{8}\""));
    QStringList refusedPatterns{QStringLiteral("(a|b)").repeated(20000), QStringLiteral("((a|b){1,999}){1,999}")};
    for (const auto &hostil : patronesHostiles())
        refusedPatterns << hostil.second;
    for (const QString &patron : refusedPatterns) {
        const QByteArray refused = withPattern(json, patron);
        QVERIFY(refused != json);
        QCOMPARE(TestClient::exchange(fixture->port, "130|" + refused.toBase64() + "|#CQ#"),
                 QByteArray("94|130|909"));
    }
    const QByteArray onlyQRegExp = withPattern(json, QStringLiteral("(2)0\\1[0-9]{5}"));
    for (const QByteArray &request : {book.request(), "130|" + onlyQRegExp.toBase64() + "|#CQ#"}) {
        const QByteArray ticket = ticketOf(TestClient::exchange(fixture->port, request));
        QVERIFY(!ticket.isEmpty());
        QVERIFY(waitFinished(fixture->port, ticket));
        const QJsonObject control = progress(fixture->port, ticket);
        QCOMPARE(control.value("nregistros").toInt(), 3);
        QCOMPARE(control.value("nerrores").toInt(), 0);
        QCOMPARE(TestClient::exchange(fixture->port, "160|" + ticket + "|#CQ#"), QByteArray("00|160"));
    }
}

// A set-up whose judge of patterns is slow in wall time, as on a loaded machine, holds no other client back: while
// its child is stopped a 110 is answered and another layout's job runs to its end; and a stop of the server ends it
// all the same, the waiting set-up giving way at once.
void TestLibroServer::setUpWaitingForItsJudge()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("judge.pid"));
    const QString judge = dir.filePath(QStringLiteral("judge"));
    QFile script(judge);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'; kill -STOP $$; exec '" ORVANTIS_BINARY
                 "' \"$@\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    KovJuezPatron::setEjecutable(judge);
    const auto restore = qScopeGuard([] { KovJuezPatron::setEjecutable(QStringLiteral(ORVANTIS_BINARY)); });

    BookFixture book;
    const QByteArray json = QByteArray::fromBase64(book.request().split('|').value(1));
    const QByteArray slow = "130|" + withPattern(json, QStringLiteral("(2)0\\1[0-9]{5}|judged slowly")).toBase64()
                            + "|#CQ#";
    QByteArray slowAnswer;
    std::unique_ptr<QThread> client(
        QThread::create([&] { slowAnswer = TestClient::exchange(fixture->port, slow); }));
    client->start();
    pid_t child = 0;
    // Should the test fail on the way, the set-up's child goes, and with it the wait.
    const auto joined = qScopeGuard([&] {
        if (!client->isFinished() && child > 0)
            ::kill(child, SIGKILL);
        client->wait();
    });
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QFile file(pidFile);
            child = file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : 0;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            const QByteArray text = child > 0 && stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
            const int close = text.lastIndexOf(')');
            return close > 0 && text.mid(close + 2, 1) == "T";
        }(),
        120000);
    KovJuezPatron::setEjecutable(QStringLiteral(ORVANTIS_BINARY));

    QVERIFY(TestClient::exchange(fixture->port, "110|#CQ#").startsWith("00|110|"));
    const QByteArray ticket = ticketOf(TestClient::exchange(fixture->port, book.request()));
    QVERIFY(!ticket.isEmpty());
    QVERIFY(waitFinished(fixture->port, ticket));
    QCOMPARE(progress(fixture->port, ticket).value("nregistros").toInt(), 3);
    QVERIFY(!client->isFinished());

    // The judge would wait 120 s for its child; half of that tells the two apart on any machine, and the server's
    // own wait is longer still, so that only the set-up's giving way can meet it.
    QVERIFY(fixture->stopsWithin(150000, 60000));
    QVERIFY(client->wait(60000));
    QCOMPARE(slowAnswer, QByteArray("94|130|909"));
    QVERIFY(::kill(child, 0) != 0 && errno == ESRCH);
}

// The early reply goes to a client that has already closed: the failed write is ignored and the job still runs.
void TestLibroServer::jobRunsWhenClientHasGone()
{
    BookFixture book;
    qint64 before = 0;
    {
        QMutexLocker lock(&gMutex);
        before = gTicket;
    }
    {
        TestClient client(fixture->port);
        QVERIFY(client.connected);
        QVERIFY(client.send(book.request()));
    }
    const QByteArray ticket = QByteArray::number(before + 1);
    QVERIFY(waitFinished(fixture->port, ticket));
    QCOMPARE(progress(fixture->port, ticket).value("nregistros").toInt(), 3);
    QCOMPARE(TestClient::exchange(fixture->port, "160|" + ticket + "|#CQ#"), QByteArray("00|160"));
}

void TestLibroServer::cancelLongJob()
{
    BookFixture book;
    HeldJobs::hold();
    const QByteArray ticket = ticketOf(TestClient::exchange(fixture->port, book.request(HeldJobs::name())));
    QVERIFY(!ticket.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(HeldJobs::waiting(), 1, 30000);
    QCOMPARE(TestClient::exchange(fixture->port, "120|" + ticket + "|#CQ#"), QByteArray("00|120"));
    // A cancelled job leaves the table; had it run to its end it would stay there with "avance" 100.
    QTRY_COMPARE_WITH_TIMEOUT(TestClient::exchange(fixture->port, "140|" + ticket + "|#CQ#"), QByteArray("98|140"),
                              60000);
    HeldJobs::release();
}

void TestLibroServer::twoJobsAtOnce()
{
    BookFixture first;
    BookFixture second;
    QVERIFY(first.makeLong(20000));
    QVERIFY(second.makeLong(30000));
    const QByteArray one = ticketOf(TestClient::exchange(fixture->port, first.request()));
    const QByteArray two = ticketOf(TestClient::exchange(fixture->port, second.request()));
    QVERIFY(!one.isEmpty() && !two.isEmpty());
    QCOMPARE(two.toLongLong(), one.toLongLong() + 1);
    QVERIFY(waitFinished(fixture->port, one));
    QVERIFY(waitFinished(fixture->port, two));
    QCOMPARE(progress(fixture->port, one).value("nregistros").toInt(), 20000);
    QCOMPARE(progress(fixture->port, two).value("nregistros").toInt(), 30000);
    QCOMPARE(progress(fixture->port, two).value("nerrores").toInt(), 0);
    TestClient::exchange(fixture->port, "160|" + one + "|#CQ#");
    TestClient::exchange(fixture->port, "160|" + two + "|#CQ#");
}

// Stopping the server while a job runs cancels the job and lets its thread end, instead of destroying it.
void TestLibroServer::shutDownCancelsRunningJob()
{
    BookFixture book;
    HeldJobs::hold();
    const QByteArray ticket = ticketOf(TestClient::exchange(fixture->port, book.request(HeldJobs::name())));
    QVERIFY(!ticket.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(progress(fixture->port, ticket).value("nregistros").toInt() > 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(HeldJobs::waiting(), 1, 30000);
    QElapsedTimer timer;
    timer.start();
    fixture->shutDown();
    HeldJobs::release();
    // A held job would keep the end waiting for good; a minute tells the two apart on any machine.
    QVERIFY2(timer.elapsed() < 60000, QByteArray::number(timer.elapsed()).constData());
    QVERIFY(!kovGetJob(QString::fromLatin1(ticket), nullptr));
}

// Stopping the server while three jobs' checks are held inside a line: the jobs stop at once and leave the table,
// with no key index and no temporary file, while the lines are still held. The two that merged no error keep their
// detail copies, which ran beside the checks, whole; the one that merged an error keeps none. Let go, the lines end
// and no later line of any job is checked.
void TestLibroServer::shutDownLeavesHeldChecks()
{
    BookFixture first;
    BookFixture second;
    BookFixture spoiled;
    // Its first line refused, and merged with the batch it ends before the held line is reached in the next one.
    QByteArray lines = "20240100|M1|2024-01-05|Asiento de prueba|10.00|X|\n";
    for (int i = 2; i < 200; ++i)
        lines += "20240100|M" + QByteArray::number(i) + "|2024-01-05|Asiento de prueba|10.00|1|\n";
    lines += "20240100|M200|2024-01-05|Pago de servicios|10.00|1|\n";
    QVERIFY(spoiled.write(lines));
    HeldLines::hold(QStringLiteral("Pago de servicios"));
    const QByteArray one = ticketOf(TestClient::exchange(fixture->port, heldRequest(first)));
    const QByteArray two = ticketOf(TestClient::exchange(fixture->port, heldRequest(second)));
    const QByteArray three = ticketOf(TestClient::exchange(fixture->port, heldRequest(spoiled)));
    QVERIFY(!one.isEmpty() && !two.isEmpty() && !three.isEmpty());
    QVERIFY(HeldLines::waitHeld(3, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(progress(fixture->port, three).value("nerrores").toInt() > 0, 30000);
    // Two lines of each small book, and the spoiled book's two batches to the held line, the first one merged.
    QCOMPARE(HeldLines::checked(), 2 + 2 + 200);
    QTRY_VERIFY_WITH_TIMEOUT(first.copiedWhole() && second.copiedWhole(), 30000);

    // The held lines would keep the end waiting for the whole shutdown wait, 30 s before; half of it tells the two
    // apart on any machine, and the wait given is longer still, so that only the jobs' own end can meet it.
    QVERIFY(fixture->stopsWithin(60000, 15000));
    QCOMPARE(HeldLines::waiting(), 3);
    for (const QByteArray &ticket : {one, two, three}) {
        QVERIFY(!kovGetJob(QString::fromLatin1(ticket), nullptr));
        const QRegularExpression index(QStringLiteral("^[0-9]{6}") + QString::fromLatin1(ticket)
                                       + QStringLiteral("\\.idx$"));
        QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::Files | QDir::Hidden).filter(index), QStringList());
    }
    for (const BookFixture *book : {&first, &second}) {
        const QStringList left = book->workFiles();
        QCOMPARE(left.size(), 1);
        QVERIFY2(left.first().endsWith(QStringLiteral("99.txt")), qPrintable(left.first()));
        QVERIFY(BookFixture::contents(left.first()) == BookFixture::contents(book->book));
    }
    QCOMPARE(spoiled.workFiles(), QStringList());

    HeldLines::release();
    QVERIFY(KovHilos::esperaQuietud(30000));
    QCOMPARE(HeldLines::late(), 0);
    QCOMPARE(HeldLines::checked(), 2 + 2 + 200);
}

// While every connection thread is taken, a request that has come waits for one, read and unanswered; it is served
// as soon as one of them ends. The threads are held by clients that read nothing of a large answer.
void TestLibroServer::requestsPastTheBoundWait()
{
    fixture->setMaxConnections(2);
    const QString ticket = jobWithManyErrors();
    const auto removed = removedAtEnd(ticket);
    TestClient first(fixture->port);
    TestClient second(fixture->port);
    for (TestClient *reader : {&first, &second})
        QVERIFY(reader->connected && reader->send("150|" + ticket.toLatin1() + "|#CQ#"));
    QTRY_COMPARE_WITH_TIMEOUT(fixture->connectionCount(), 2, 30000);

    TestClient waiting(fixture->port);
    QVERIFY(waiting.connected);
    QVERIFY(waiting.send("110|#CQ#"));
    QTRY_VERIFY2_WITH_TIMEOUT(fixture->waitingCount() == 1,
                              qPrintable(QStringLiteral("waiting %1, served %2, threads %3, handshake %4")
                                             .arg(fixture->waitingCount())
                                             .arg(fixture->connectionCount())
                                             .arg(fixture->runningThreads())
                                             .arg(waiting.untouched() ? "unanswered" : "answered")),
                              30000);
    bool closed = true;
    QCOMPARE(waiting.receiveAll(500, &closed), QByteArray());
    QVERIFY(!closed);
    QCOMPARE(fixture->connectionCount(), 2);

    // Each answer is waited for while its connection may still be served: the first two while both are, the
    // handshake while it and the second are, the second while it alone is.
    bool firstClosed = false;
    QVERIFY(fixture->answerWhileServing(&first, 2, &firstClosed).endsWith("\"resumen\": [\n    ]\n}"));
    QVERIFY(firstClosed);
    QVERIFY(fixture->answerWhileServing(&waiting, 2, &closed).startsWith("00|110|{"));
    QVERIFY(closed);
    QVERIFY(fixture->answerWhileServing(&second, 1, &closed).endsWith("\"resumen\": [\n    ]\n}"));
    QTRY_COMPARE_WITH_TIMEOUT(fixture->connectionCount(), 0, 30000);
}

// Thousands of clients that connect and send nothing, or half a request and then nothing, hold no connection thread
// and no connection slot: with two slots, a handshake and a validation are answered while every one of them is still
// connected and unanswered.
void TestLibroServer::silentClientsHoldNoSlot()
{
    const int silent = 2000;
    fixture->setMaxConnections(2);
    fixture->setMaxWaiting(silent + 16);
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < silent; ++i) {
        clients.emplace_back(new TestClient(fixture->port));
        QVERIFY2(clients.back()->connected, QByteArray::number(i).constData());
        if (i % 2 == 1)
            QVERIFY(clients.back()->send(QByteArray("140|", 1 + i % 4)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(fixture->waitingCount(), silent, 60000);
    QCOMPARE(fixture->connectionCount(), 0);
    QCOMPARE(fixture->runningThreads(), 0);

    QVERIFY(TestClient::exchange(fixture->port, "110|#CQ#").startsWith("00|110|{"));
    BookFixture book;
    const QByteArray ticket = ticketOf(TestClient::exchange(fixture->port, book.request()));
    QVERIFY(!ticket.isEmpty());
    QVERIFY(waitFinished(fixture->port, ticket));
    QCOMPARE(progress(fixture->port, ticket).value("nregistros").toInt(), 3);
    QCOMPARE(TestClient::exchange(fixture->port, "160|" + ticket + "|#CQ#"), QByteArray("00|160"));
    for (size_t i = 0; i < clients.size(); ++i)
        QVERIFY2(clients.at(i)->untouched(), QByteArray::number(qulonglong(i)).constData());
    QCOMPARE(fixture->waitingCount(), silent);
}

namespace {

// One generated client: when it connects, what it sends in which pieces after which pauses, whether it then closes
// its side, and the answer it must get (none when it sends no whole request and keeps its connection).
struct GeneratedClient
{
    enum Kind { Silent, HalfThenSilent, Whole, Trickling, HalfThenClosing, ClosingAtOnce };

    Kind kind = Silent;
    qint64 startMs = 0;
    QList<QByteArray> pieces;
    QList<int> pausesMs;
    bool halfClose = false;
    std::unique_ptr<TestClient> client;
    int sent = 0;
    qint64 nextMs = 0;
    QByteArray answer;
    bool closed = false;

    bool answers() const { return kind == Whole || kind == Trickling || kind == HalfThenClosing; }
};

// Requests that change nothing in the service, as bytes that may run past their marker.
QByteArray generatedRequest(QRandomGenerator *random)
{
    static const char *const requests[] = {"110|#CQ#", "140|%|#CQ#", "150|%|#CQ#", "120|%|#CQ#", "160|%|#CQ#",
                                           "abc|#CQ#", "140%|#CQ#", "140|%\0x|#CQ#", " 110|#CQ#"};
    const int which = int(random->bounded(quint32(sizeof requests / sizeof requests[0])));
    const QByteArray shape(requests[which], which == 7 ? 13 : int(qstrlen(requests[which])));
    QByteArray request = QByteArray(shape).replace('%', "nope" + QByteArray::number(random->bounded(1000)));
    if (random->bounded(3) == 0)
        request += QByteArray(int(random->bounded(2000)), 'x');
    return request;
}

// What the dispatcher answers to the bytes, as the wire carries it; empty when nothing is written.
QByteArray dispatched(QByteArray bytes)
{
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    LibroThread thread(KovDescriptor(), nullptr);
    const QString reply = thread.processRequest(QString::fromUtf8(bytes), nullptr);
    return reply == QLatin1String("NO-RETURN") ? QByteArray() : toLatin1Wire(reply);
}

// The bytes cut at random places, each piece at least one byte.
QList<QByteArray> cutAtRandom(const QByteArray &bytes, int most, QRandomGenerator *random)
{
    QList<QByteArray> pieces;
    int at = 0;
    while (at < bytes.size()) {
        const int length = qMin(bytes.size() - at, 1 + int(random->bounded(quint32(most))));
        pieces << bytes.mid(at, length);
        at += length;
    }
    return pieces;
}

GeneratedClient *generatedClient(QRandomGenerator *random, qint64 startMs)
{
    GeneratedClient *generated = new GeneratedClient;
    generated->kind = GeneratedClient::Kind(random->bounded(6));
    generated->startMs = startMs;
    const QByteArray request = generatedRequest(random);
    const int marker = request.indexOf("#CQ#");
    const QByteArray half = request.left(1 + int(random->bounded(quint32(marker))));
    switch (generated->kind) {
    case GeneratedClient::Silent:
    case GeneratedClient::ClosingAtOnce:
        break;
    case GeneratedClient::HalfThenSilent:
        generated->pieces = cutAtRandom(half, 4, random);
        break;
    case GeneratedClient::Whole:
        generated->pieces << request;
        break;
    case GeneratedClient::Trickling:
        generated->pieces = cutAtRandom(request.left(marker + 4), 3, random);
        if (request.size() > marker + 4)
            generated->pieces << request.mid(marker + 4);
        break;
    case GeneratedClient::HalfThenClosing:
        generated->pieces = cutAtRandom(half, 4, random);
        generated->halfClose = true;
        break;
    }
    // Pauses well within the wait for a piece, as a slow client makes them.
    for (int i = 0; i < generated->pieces.size(); ++i)
        generated->pausesMs << int(random->bounded(generated->kind == GeneratedClient::Trickling ? 300 : 50));
    if (generated->answers())
        generated->answer = dispatched(generated->kind == GeneratedClient::HalfThenClosing ? half
                                                                                          : request);
    return generated;
}

} // namespace

void TestLibroServer::generatedClients_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("capacity");
    for (const quint32 seed : {1u, 2u, 3u}) {
        QTest::newRow(qPrintable(QStringLiteral("room for all, seed %1").arg(seed))) << seed << 1000;
        QTest::newRow(qPrintable(QStringLiteral("flood past the room, seed %1").arg(seed))) << seed << 12;
    }
}

// Clients of every kind arriving over two seconds: silent ones, ones that send half a request and then nothing,
// whole requests, requests trickled in small pieces, half requests ended by the client's close, clients that close at
// once. With two connection threads, every whole request is answered exactly as the dispatcher answers its text, and
// so is every half request its client closed; no thread is held by a client still sending. With room for all, every
// silent client is still connected at the end, and every trickled request is answered. Past the room's bound the room
// never holds more than it may, the clients silent longest are closed unanswered, and no answer is ever cut or wrong.
void TestLibroServer::generatedClients()
{
    QFETCH(quint32, seed);
    QFETCH(int, capacity);
    const bool roomForAll = capacity >= 1000;
    QRandomGenerator random(seed);
    fixture->setMaxConnections(2);
    fixture->setMaxWaiting(capacity);
    std::vector<std::unique_ptr<GeneratedClient>> clients;
    for (int i = 0; i < 150; ++i)
        clients.emplace_back(generatedClient(&random, qint64(random.bounded(2000))));

    QElapsedTimer clock;
    clock.start();
    bool busy = true;
    while (busy) {
        busy = false;
        const qint64 now = clock.elapsed();
        for (auto &generated : clients) {
            if (!generated->client && now >= generated->startMs) {
                generated->client.reset(new TestClient(fixture->port));
                QVERIFY(generated->client->connected);
                generated->nextMs = now;
                if (generated->kind == GeneratedClient::ClosingAtOnce)
                    ::shutdown(generated->client->fd, SHUT_RDWR);
            }
            if (!generated->client || generated->sent < generated->pieces.size())
                busy = true;
            if (!generated->client || generated->sent >= generated->pieces.size() || now < generated->nextMs)
                continue;
            // A client closed for want of room sees its sends fail; what it gets is looked at below.
            generated->client->send(generated->pieces.at(generated->sent));
            generated->nextMs = now + generated->pausesMs.at(generated->sent);
            if (++generated->sent == generated->pieces.size() && generated->halfClose)
                generated->client->halfClose();
        }
        QVERIFY(fixture->servingThreads() <= 2);
        QVERIFY(fixture->connectionCount() <= 2);
        QVERIFY2(fixture->waitingCount() <= capacity, QByteArray::number(fixture->waitingCount()).constData());
        QThread::msleep(5);
    }

    int answered = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
        GeneratedClient &generated = *clients.at(i);
        const QByteArray name = QByteArray::number(qulonglong(i)) + " kind " + QByteArray::number(generated.kind);
        if (generated.kind == GeneratedClient::ClosingAtOnce)
            continue;
        if (!generated.answers()) {
            if (roomForAll)
                QVERIFY2(generated.client->untouched(), name.constData());
            continue;
        }
        bool closed = false;
        const QByteArray answer = generated.client->receiveAll(60000, &closed);
        QVERIFY2(closed, name.constData());
        // Past the room's bound a client whose request has not come whole may have been let go, unanswered.
        if (answer.isEmpty() && !roomForAll && generated.kind != GeneratedClient::Whole)
            continue;
        QVERIFY2(answer == generated.answer, (name + ": " + answer.left(60)).constData());
        answered += answer.isEmpty() ? 0 : 1;
    }
    QVERIFY(answered > 0);
    QVERIFY(fixture->waitingCount() <= capacity);
}

// Out of descriptors, a client in the queue takes the place of the client silent longest; with no such client to let
// go, the queued clients are closed at once rather than kept waiting, one at a time, so that one queued behind them is
// served once descriptors are free again; and a handshake that cannot ask for the host's interfaces is closed
// unanswered rather than answered wrongly. With descriptors free again the server serves as before.
void TestLibroServer::descriptorsRunOut()
{
    SKIP_UNDER_SANITIZERS_WITHOUT_DESCRIPTORS();
    fixture.reset();
    const QString before = openFiles();
    // With no descriptor to spare the watch takes none of the numbers closed, as that would change what the server
    // can do: a number closed twice shows when a close finds nothing open, that one or its owner's, once the server
    // and everything the test held have closed what they held.
    CloseWatch::Armed watched(false);
    fixture.reset(new ServerFixture);
    runOutOfDescriptors();
    if (QTest::currentTestFailed())
        return;
    fixture.reset();
    VERIFY_CLOSED_ONCE(watched.finish(), before);
}

void TestLibroServer::runOutOfDescriptors()
{
    const int before = openFileMap().size();
    const QByteArray handshake = TestClient::exchange(fixture->port, "110|#CQ#");
    QVERIFY(handshake.startsWith("00|110|{"));
    TestClient silent(fixture->port);
    QVERIFY(silent.connected);
    QTRY_COMPARE_WITH_TIMEOUT(fixture->waitingCount(), 1, 30000);
    // Made before the descriptors run out: a connect takes none of the client's.
    TestClient replacing;
    TestClient dropped;
    TestClient behindDropped;
    TestClient handshaking;

    rlimit files;
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &files) == 0);
    const rlim_t limit = files.rlim_cur;
    // The lowest descriptor free, and so the soft limit below which none is.
    const auto lowestFree = [] {
        int fd = 0;
        while (::fcntl(fd, F_GETFD) != -1)
            ++fd;
        return rlim_t(fd);
    };
    const auto lowerTo = [&files](rlim_t soft) {
        files.rlim_cur = soft;
        return ::setrlimit(RLIMIT_NOFILE, &files) == 0;
    };
    // Whatever fails, the tests after this one get their descriptors back.
    std::vector<int> ballast;
    const auto restored = qScopeGuard([&] {
        lowerTo(limit);
        for (const int fd : ballast)
            ::close(fd);
    });
    // Each step starts once the server has let go of the connections it is done with, which its closing thread
    // closes a moment after their clients see them end; the count needs a descriptor of its own, so it is taken
    // under the whole limit. Besides what it held before, the process holds the silent client's two ends (until
    // the first step lets it go) and the four clients' sockets. A descriptor closed out of turn leaves a hole
    // below the others, and a limit at the lowest hole would be under the descriptor the server frees in the
    // step: the holes are filled.
    const auto settled = [&](int held) {
        QMap<int, QString> open;
        const auto counted = [&] {
            open = openFileMap();
            return open.size() == before + held + int(ballast.size());
        };
        if (!lowerTo(limit) || !QTest::qWaitFor(counted, 30000))
            return false;
        const int highest = open.isEmpty() ? 0 : open.lastKey();
        while (lowestFree() < rlim_t(highest))
            ballast.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        return true;
    };

    QVERIFY(settled(6));
    QVERIFY(lowerTo(lowestFree()));
    QVERIFY(replacing.connectTo(fixture->port) && replacing.send("140|nope|#CQ#"));
    bool closed = false;
    QCOMPARE(replacing.receiveAll(30000, &closed), QByteArray("98|140"));
    QVERIFY(closed);
    QCOMPARE(silent.receiveAll(30000, &closed), QByteArray());
    QVERIFY(closed);

    // Two clients queued at once, on the server's own thread so that it accepts neither before both are there. The
    // descriptors come back the moment the server closes the first: the second is accepted again then, and served.
    QVERIFY(settled(5));
    QVERIFY(lowerTo(lowestFree()));
    sockaddr_in droppedAddress = {};
    socklen_t droppedLength = sizeof droppedAddress;
    const auto untold = qScopeGuard([] { CloseWatch::setBeforeClose(nullptr); });
    fixture->onServer([&] {
        if (!dropped.connectTo(fixture->port) || !behindDropped.connectTo(fixture->port)
            || ::getsockname(dropped.fd, reinterpret_cast<sockaddr *>(&droppedAddress), &droppedLength) != 0)
            return;
        dropped.send("140|nope|#CQ#");
        behindDropped.send("140|nope|#CQ#");
        CloseWatch::setBeforeClose([&droppedAddress, limit](int fd) {
            sockaddr_in peer = {};
            socklen_t length = sizeof peer;
            rlimit whole;
            if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0
                && peer.sin_port == droppedAddress.sin_port && ::getrlimit(RLIMIT_NOFILE, &whole) == 0) {
                whole.rlim_cur = limit;
                ::setrlimit(RLIMIT_NOFILE, &whole);
            }
        });
    });
    QVERIFY(dropped.connected && behindDropped.connected);
    QCOMPARE(dropped.receiveAll(30000, &closed), QByteArray());
    QVERIFY(closed);
    QCOMPARE(behindDropped.receiveAll(30000, &closed), QByteArray("98|140"));
    QVERIFY(closed);

    // One descriptor: the connection's own, and none for asking the system.
    QVERIFY(settled(5));
    QVERIFY(lowerTo(lowestFree() + 1));
    QVERIFY(handshaking.connectTo(fixture->port) && handshaking.send("110|#CQ#"));
    QCOMPARE(handshaking.receiveAll(30000, &closed), QByteArray());
    QVERIFY(closed);

    QVERIFY(settled(5));
    QCOMPARE(TestClient::exchange(fixture->port, "110|#CQ#"), handshake);
    QCOMPARE(TestClient::exchange(fixture->port, "140|nope|#CQ#"), QByteArray("98|140"));
}

// A hash's client is looked at through a descriptor of the look's own: with none free the look cannot be made, and
// the client, still there, is not taken for gone. Each kind of look is made with none: at a hash holding a place in
// the middle of a file longer than its first slice, and at a request waiting for its first slice while every thread
// reads; each is answered once its reads go on.
void TestLibroServer::hashClientsLookedAtWithoutDescriptors()
{
    SKIP_UNDER_SANITIZERS_WITHOUT_DESCRIPTORS();
    const qint64 size = HashPool::kFirstSliceBytes + 2 * HashPool::kSliceBytes + 12345;
    QTemporaryDir dir;
    const QString held = dir.filePath(QStringLiteral("held.txt"));
    const QString placed = dir.filePath(QStringLiteral("placed.txt"));
    const QByteArray heldBytes = randomBytes(size, 1);
    const QByteArray placedBytes = randomBytes(size, 2);
    QVERIFY(writeFile(held, heldBytes) && writeFile(placed, placedBytes));
    fixture.reset();
    const QString before = openFiles();
    CloseWatch::Counts seen{0, 0};
    {
        CloseWatch::Armed watched;
        fixture.reset(new ServerFixture);
        std::vector<std::unique_ptr<TestClient>> clients;
        const auto hash = [&](const QString &path) {
            clients.emplace_back(new TestClient(fixture->port));
            return clients.back()->send("180|" + path.toUtf8() + "|#CQ#");
        };
        const auto port = [&](size_t client) {
            sockaddr_in own = {};
            socklen_t length = sizeof own;
            ::getsockname(clients.at(client)->fd, reinterpret_cast<sockaddr *>(&own), &length);
            return ntohs(own.sin_port);
        };
        {
            // Every thread's first read of the one file held; of the other, the reads past its first slice and a few.
            ReadGate atFirstRead(held, "orvantis-hash");
            ReadGate inItsPlace(placed, "orvantis-hash", int(HashPool::kFirstSliceBytes / HashPool::kReadBytes) + 4);
            if (!atFirstRead.isValid() || !inItsPlace.isValid())
                QSKIP("reads of a file cannot be held here (fanotify needs CAP_SYS_ADMIN)");
            // Looked at in the order they came: the client before the one holding a place, that one, those the other
            // threads then read for, and the two waiting for a thread.
            QVERIFY(hash(held));
            QTRY_COMPARE_WITH_TIMEOUT(atFirstRead.held(), 1, 30000);
            QVERIFY(hash(placed));
            QTRY_COMPARE_WITH_TIMEOUT(inItsPlace.held(), 1, 30000);
            QCOMPARE(fixture->hashCounts().placed, 1);
            const int threads = ServiceLimits::current().hashes;
            for (int i = 2; i < threads; ++i)
                QVERIFY(hash(held));
            QTRY_COMPARE_WITH_TIMEOUT(atFirstRead.held(), threads - 1, 30000);
            for (int i = 0; i < 2; ++i)
                QVERIFY(hash(held));
            QTRY_COMPARE_WITH_TIMEOUT(fixture->hashCounts().notBegun, 2, 30000);

            const size_t last = clients.size() - 1;
            LookWithoutDescriptors looks({port(0), port(last - 1)}, {port(1), port(last)});
            // A client let go meanwhile, as gone, is told below by the answer it does not get.
            const auto letGo = [&] {
                return std::any_of(clients.begin(), clients.end(), [](const std::unique_ptr<TestClient> &client) {
                    return !client->untouched();
                });
            };
            QVERIFY2(QTest::qWaitFor([&] { return looks.lookedAtWithout() || letGo(); }, 60000),
                     "the watcher never looked at a client while no descriptor was free");
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            bool closed = false;
            const QByteArray answer = clients.at(i)->receiveAll(60000, &closed);
            QVERIFY2(answer == hashAnswer(i == 1 ? placedBytes : heldBytes) && closed,
                     (QByteArray::number(qulonglong(i)) + ": " + answer).constData());
        }
        clients.clear();
        QVERIFY(QTest::qWaitFor([&] { return fixture->hashesDrained(held) && !holdsOpen(placed); }, 30000));
        fixture.reset();
        seen = watched.finish();
    }
    VERIFY_CLOSED_ONCE(seen, before);
}

// Running jobs do not count as connections: with two connections at most, polls are answered while more jobs
// than that run. Past the bound on jobs a validation is refused as one whose files could not be opened, and a
// job that ends makes room again.
void TestLibroServer::jobsPastTheBound()
{
    fixture->setMaxConnections(2);
    const int bound = ServiceLimits::current().jobs;
    QVERIFY(bound > 2);
    HeldJobs::hold();
    QList<QSharedPointer<BookFixture>> books;
    QList<QByteArray> tickets;
    for (int i = 0; i < bound; ++i) {
        books.append(QSharedPointer<BookFixture>::create());
        tickets.append(ticketOf(TestClient::exchange(fixture->port, books.last()->request(HeldJobs::name()))));
        QVERIFY2(!tickets.last().isEmpty(), QByteArray::number(i).constData());
    }
    QTRY_COMPARE_WITH_TIMEOUT(HeldJobs::waiting(), bound, 30000);
    for (const QByteArray &ticket : tickets)
        QCOMPARE(progress(fixture->port, ticket).value("nregistros").toInt(), 1);

    BookFixture extra;
    const QByteArray refused = TestClient::exchange(fixture->port, extra.request());
    QCOMPARE(refused, QByteArray("94|130|908"));
    // A request's own faults are answered as they would be with room, and only a request that would start is
    // answered as past the bound; none of them holds a place or a record.
    const QString emptyBook = extra.dir.filePath(QStringLiteral("empty.txt"));
    QVERIFY(QFile(emptyBook).open(QIODevice::WriteOnly));
    int wouldStart = 0;
    for (const QByteArray &request : faultyRequests(extra, emptyBook, 80, 24)) {
        const QString code = setUpCode(request);
        wouldStart += code.isEmpty() ? 1 : 0;
        const QByteArray expected = "94|130|" + (code.isEmpty() ? QByteArray("908") : code.toLatin1());
        QCOMPARE(TestClient::exchange(fixture->port, request), expected);
    }
    QVERIFY2(wouldStart > 0 && wouldStart < 80, QByteArray::number(wouldStart).constData());
    for (qint64 t = tickets.last().toLongLong() + 1; t <= tickets.last().toLongLong() + 1 + 80; ++t)
        QVERIFY(!kovGetJob(QString::number(t), nullptr));

    HeldJobs::release();
    for (const QByteArray &ticket : tickets) {
        QVERIFY(waitFinished(fixture->port, ticket));
        QCOMPARE(progress(fixture->port, ticket).value("nregistros").toInt(), 3);
        QCOMPARE(TestClient::exchange(fixture->port, "160|" + ticket + "|#CQ#"), QByteArray("00|160"));
    }
    // A job's place is given back when its thread is done with it, a moment after its last status.
    QTRY_COMPARE_WITH_TIMEOUT(fixture->runningThreads(), 0, 30000);
    const QByteArray again = ticketOf(TestClient::exchange(fixture->port, extra.request()));
    QCOMPARE(again.toLongLong(), tickets.last().toLongLong() + 2 + 80);
    QVERIFY(waitFinished(fixture->port, again));
    QCOMPARE(TestClient::exchange(fixture->port, "160|" + again + "|#CQ#"), QByteArray("00|160"));
}

// Jobs cancelled while a check of their lines cannot be stopped (a column function, as a match by QRegExp) leave the
// table and end at once, but each keeps its place among the running jobs until its check ends: with every place so
// kept a validation is refused as past the bound, however many were cancelled, and once the checks end the places
// are free again.
void TestLibroServer::cancelledChecksKeepTheirPlaces()
{
    const int bound = ServiceLimits::current().jobs;
    HeldLines::hold(QStringLiteral("Pago de servicios"));
    QList<QSharedPointer<BookFixture>> books;
    QList<QByteArray> tickets;
    for (int i = 0; i < bound; ++i) {
        books.append(QSharedPointer<BookFixture>::create());
        tickets.append(ticketOf(TestClient::exchange(fixture->port, heldRequest(*books.last()))));
        QVERIFY2(!tickets.last().isEmpty(), QByteArray::number(i).constData());
    }
    QVERIFY(HeldLines::waitHeld(bound, 30000));
    for (const QByteArray &ticket : tickets)
        QCOMPARE(TestClient::exchange(fixture->port, "120|" + ticket + "|#CQ#"), QByteArray("00|120"));
    for (const QByteArray &ticket : tickets)
        QTRY_COMPARE_WITH_TIMEOUT(TestClient::exchange(fixture->port, "140|" + ticket + "|#CQ#"),
                                  QByteArray("98|140"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(fixture->runningThreads(), 0, 30000);
    BookFixture extra;
    for (int round = 0; round < 3; ++round)
        QCOMPARE(TestClient::exchange(fixture->port, extra.request()), QByteArray("94|130|908"));
    QCOMPARE(HeldLines::waiting(), bound);

    HeldLines::release();
    QVERIFY(KovHilos::esperaQuietud(30000));
    // No line after a held one was checked: each book's first two lines were.
    QCOMPARE(HeldLines::checked(), 2 * bound);
    const QByteArray again = ticketOf(TestClient::exchange(fixture->port, extra.request()));
    QVERIFY(!again.isEmpty());
    QVERIFY(waitFinished(fixture->port, again));
    QCOMPARE(progress(fixture->port, again).value("nerrores").toInt(), 0);
    QCOMPARE(TestClient::exchange(fixture->port, "160|" + again + "|#CQ#"), QByteArray("00|160"));
}

void TestLibroServer::keptConnectionsHoldNothing_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("count");
    QTest::newRow("handshakes, as many as are served at once") << QByteArray("110")
                                                                << ServiceLimits::current().connections;
    QTest::newRow("validations, as many as run at once") << QByteArray("130") << ServiceLimits::current().jobs;
}

// Clients that read their answer and keep their connections, as many client libraries do: each costs the service
// one slice of silence, no connection slot and no job slot. Every job ends without waiting for its client, and a
// further handshake and validation are served at once while all of those sockets are still open.
void TestLibroServer::keptConnectionsHoldNothing()
{
    QFETCH(QByteArray, code);
    QFETCH(int, count);
    std::vector<std::unique_ptr<TestClient>> kept;
    QList<QSharedPointer<BookFixture>> books;
    QList<QByteArray> tickets;
    for (int i = 0; i < count; ++i) {
        if (code == "130")
            books.append(QSharedPointer<BookFixture>::create());
        const QByteArray request = code == "130" ? books.last()->request() : code + "|#CQ#";
        kept.emplace_back(new TestClient(fixture->port));
        QVERIFY(kept.back()->connected && kept.back()->send(request));
        // The service's end of the answer; the client's side stays open.
        bool closed = false;
        const QByteArray answer = kept.back()->receiveAll(30000, &closed);
        QVERIFY2(answer.startsWith("00|" + code + "|") && closed, QByteArray::number(i).constData());
        if (code == "130")
            tickets.append(ticketOf(answer));
    }
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray &ticket : tickets)
        QVERIFY2(waitFinished(fixture->port, ticket, kHalfWaitMs), ticket.constData());
    QTRY_COMPARE_WITH_TIMEOUT(fixture->connectionCount(), 0, kHalfWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fixture->runningThreads(), 0, kHalfWaitMs);
    QVERIFY2(timer.elapsed() < kHalfWaitMs, QByteArray::number(timer.elapsed()).constData());

    timer.restart();
    QVERIFY(TestClient::exchange(fixture->port, "110|#CQ#").startsWith("00|110|{"));
    BookFixture further;
    const QByteArray ticket = ticketOf(TestClient::exchange(fixture->port, further.request()));
    QVERIFY(!ticket.isEmpty());
    QVERIFY(waitFinished(fixture->port, ticket, kHalfWaitMs));
    QVERIFY2(timer.elapsed() < kHalfWaitMs, QByteArray::number(timer.elapsed()).constData());
    tickets.append(ticket);
    for (const QByteArray &done : tickets)
        QCOMPARE(TestClient::exchange(fixture->port, "160|" + done + "|#CQ#"), QByteArray("00|160"));
}

// A client that goes on sending after its request, with pauses shorter than the service's slice, keeps the close
// waiting for many slices: the closing holds the connection while it reads forty pieces, every piece is read and
// dropped, the answer arrives whole, and the end is no reset. A client whose thread a loaded machine keeps from
// sending for a slice is let go for that silence alone, and a new one tries again.
void TestLibroServer::trickleAfterTheAnswer()
{
    for (int attempt = 1;; ++attempt) {
        TricklingClient trickling(fixture.data());
        QVERIFY(trickling.trickling());
        if (!trickling.heldThrough(40 * TricklingClient::kPieceBytes)) {
            const QString closed = trickling.closedForSilenceAlone();
            QVERIFY2(closed.isEmpty(), qPrintable(closed));
            QVERIFY2(attempt < TricklingClient::kAttempts, "every client was kept silent for a slice");
            continue;
        }
        const qint64 sent = trickling.stop();
        trickling.client.halfClose();
        bool closed = false;
        QVERIFY(trickling.client.receiveAll(30000, &closed).startsWith("00|110|{"));
        QVERIFY(closed);
        QTRY_COMPARE_WITH_TIMEOUT(trickling.closed(), 1, 30000);
        const LingeringClose::Counts now = fixture->closingCounts();
        QVERIFY2(now.dropped - trickling.before.dropped == sent && now.reset == trickling.before.reset,
                 qPrintable(QString::number(sent) + QStringLiteral(" sent; ") + countsText(now)));
        QCOMPARE(trickling.client.socketError(), 0);
        return;
    }
}

// A quit closes the answered connections at once, however busy their clients: the one below would keep its drain
// going for the whole wait. The closing holds it until the quit, which closes it.
void TestLibroServer::shutDownClosesWhatIsClosing()
{
    for (int attempt = 1;; ++attempt) {
        TricklingClient trickling(fixture.data());
        QVERIFY(trickling.trickling());
        bool closed = false;
        QVERIFY(trickling.client.receiveAll(30000, &closed).startsWith("00|110|{"));
        QVERIFY(closed);
        QTRY_COMPARE_WITH_TIMEOUT(fixture->connectionCount(), 0, 30000);
        const bool held = trickling.heldThrough(TricklingClient::kPieceBytes);
        if (held) {
            QVERIFY(fixture->stopsWithin(30000, kHalfWaitMs));
            // Closed by the quit itself, as its count shows, not by the end of the usual wait.
            if (fixture->closingCounts().atOnce == trickling.before.atOnce + 1 && trickling.closed() == 1) {
                QTRY_VERIFY_WITH_TIMEOUT(trickling.trickle->failed(), kHalfWaitMs);
                return;
            }
        }
        const QString silence = trickling.closedForSilenceAlone();
        QVERIFY2(silence.isEmpty(), qPrintable(silence));
        QVERIFY2(attempt < TricklingClient::kAttempts, "every client was kept silent for a slice");
        // A server that has stopped is replaced for the next attempt.
        if (held)
            fixture.reset(new ServerFixture);
    }
}

// Clients that ask for the hash of a file that takes an hour to read and then go: the hashes in progress stop and
// those waiting for their turn are dropped, the file is no longer read, and the service answers as before.
void TestLibroServer::hashesEndWithTheirClients()
{
    const QTemporaryDir &dir = fixture->folder;
    const QString endless = endlessFile(dir);
    QVERIFY(!endless.isEmpty());
    const ServiceLimits &limits = ServiceLimits::current();
    const int count = limits.hashes + limits.hashQueue + 6;
    {
        std::vector<std::unique_ptr<TestClient>> clients;
        for (int i = 0; i < count; ++i) {
            clients.emplace_back(new TestClient(fixture->port));
            QVERIFY(clients.back()->connected && clients.back()->send("180|" + endless.toUtf8() + "|#CQ#"));
        }
        // Seen once, not looked at again: the count passes through this while the requests still come.
        QVERIFY(QTest::qWaitFor([&] { return fixture->hashCount() == limits.hashes && holdsOpen(endless); }, 30000));
    }
    QString told;
    QVERIFY2(waitTelling([&] { return fixture->hashesDrained(endless); }, 30000, fixture->port, &told),
             qPrintable(told));
    QTRY_COMPARE_WITH_TIMEOUT(fixture->hashCount(), 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(fixture->hashesWaiting(), 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(fixture->waitingCount(), 0, 30000);
    QVERIFY(TestClient::exchange(fixture->port, "110|#CQ#").startsWith("00|110|{"));
}

// Every descriptor the server holds is closed once and none is left open, whatever it served: connections accepted,
// answered and closed after their answers, a hash of a small file, hashes of a file that never ends whose clients go
// while they are read or wait for a place, a client still silent when the server ends; and the server's own.
void TestLibroServer::eachDescriptorClosedOnce()
{
    fixture.reset();
    QTemporaryDir dir;
    const QString endless = endlessFile(dir);
    QVERIFY(!endless.isEmpty());
    const QString small = dir.filePath(QStringLiteral("small.txt"));
    {
        QFile file(small);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("abc") == 3);
    }
    const QString before = openFiles();
    CloseWatch::Counts seen{0, 0};
    {
        CloseWatch::Armed watched;
        fixture.reset(new ServerFixture);
        QVERIFY(TestClient::exchange(fixture->port, "110|#CQ#").startsWith("00|110|{"));
        QCOMPARE(TestClient::exchange(fixture->port, "140|nope|#CQ#"), QByteArray("98|140"));
        QCOMPARE(TestClient::exchange(fixture->port, "180|" + small.toUtf8() + "|#CQ#"), hashAnswer("abc"));
        // The places are taken first, so that the two that wait for one are dropped from their wait.
        const int places = ServiceLimits::current().hashes;
        const auto hashesAre = [&](int placed, int waiting) {
            return QTest::qWaitFor(
                [&] {
                    const HashPool::Counts counts = fixture->hashCounts();
                    return counts.placed == placed && counts.waitingForPlace == waiting;
                },
                30000);
        };
        std::vector<std::unique_ptr<TestClient>> hashing;
        for (int i = 0; i < places + 2; ++i) {
            if (i == places)
                QVERIFY(hashesAre(places, 0));
            hashing.emplace_back(new TestClient(fixture->port));
            QVERIFY(hashing.back()->connected && hashing.back()->send("180|" + endless.toUtf8() + "|#CQ#"));
        }
        QVERIFY(hashesAre(places, 2));
        hashing.resize(size_t(places));
        QVERIFY(hashesAre(places, 0));
        hashing.clear();
        QVERIFY(QTest::qWaitFor([&] { return fixture->hashesDrained(endless); }, 30000));
        {
            TestClient silent(fixture->port);
            QVERIFY(silent.connected);
            QTRY_COMPARE_WITH_TIMEOUT(fixture->waitingCount(), 1, 30000);
            fixture.reset();
            bool closed = false;
            QCOMPARE(silent.receiveAll(30000, &closed), QByteArray());
            QVERIFY(closed);
        }
        seen = watched.finish();
    }
    VERIFY_CLOSED_ONCE(seen, before);
}

// A child the process starts while the service holds connections of every kind and a job runs, as the service
// starts its judge of patterns, or a test the service's own executable, holds none of the process's descriptors,
// however it is started (Qt's processes close nothing for the child): a hash's client that closes has gone, though the
// child lives on, and its file is no longer read.
void TestLibroServer::childrenHoldNoDescriptor()
{
    const QString endless = endlessFile(fixture->folder);
    QVERIFY(!endless.isEmpty());
    std::unique_ptr<TestClient> hash(new TestClient(fixture->port));
    QVERIFY(hash->connected && hash->send("180|" + endless.toUtf8() + "|#CQ#"));
    TestClient silent(fixture->port);
    QVERIFY(silent.connected);
    BookFixture book;
    HeldJobs::hold();
    const auto released = qScopeGuard([] { HeldJobs::release(); });
    QVERIFY(!ticketOf(TestClient::exchange(fixture->port, book.request(HeldJobs::name()))).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(HeldJobs::waiting(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(holdsOpen(endless) && fixture->waitingCount() == 1, 30000);
    // The validation's client has gone: the closing holds no connection but the one made next.
    QTRY_COMPARE_WITH_TIMEOUT(fixture->closingCounts().held, 0, 30000);

    // The closing holds an answered connection, its client still sending, from before the child is started until
    // after. A client whose thread a loaded machine keeps from sending for a slice is let go for that silence, and
    // the child is started again beside a new one.
    std::unique_ptr<TricklingClient> closing;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    for (int attempt = 1;; ++attempt) {
        closing.reset(new TricklingClient(fixture.data()));
        QVERIFY(closing->trickling());
        if (closing->heldThrough(TricklingClient::kPieceBytes)) {
            child.start(QStringLiteral("sleep"), {QStringLiteral("600")});
            QVERIFY(child.waitForStarted(60000));
            if (closing->closed() == 0)
                break;
            child.kill();
            QVERIFY(child.waitForFinished(60000));
        }
        const QString silence = closing->closedForSilenceAlone();
        QVERIFY2(silence.isEmpty(), qPrintable(silence));
        QVERIFY2(attempt < TricklingClient::kAttempts, "every client was kept silent for a slice");
    }
    QVERIFY(closing->client.receiveAll(30000).startsWith("00|110|{"));
    // Besides its standard ones, the child may hold only what this process held before the test's server was made,
    // each descriptor standing for what it stood for then, and a sanitizer's report file. A descriptor handed down
    // stays for the child's life, while those the child's loader opens for a moment as it starts go.
    const QStringList logs = sanitizerLogs();
    QStringList held;
    const auto foreign = [&] {
        held.clear();
        const QMap<QString, QByteArray> inChild = descriptorTargets(QString::number(child.processId()));
        for (auto fd = inChild.cbegin(); fd != inChild.cend(); ++fd) {
            const QString target = QFile::decodeName(fd.value());
            if (fd.key().toInt() > 2 && !target.isEmpty() && descriptorsBefore.value(fd.key()) != fd.value()
                && !logs.contains(target))
                held << fd.key() + QStringLiteral(" -> ") + target;
        }
        return held.isEmpty();
    };
    QVERIFY2(QTest::qWaitFor(foreign, 30000), qPrintable(held.join(QStringLiteral(", "))));

    hash.reset();
    QString told;
    QVERIFY2(waitTelling([&] { return fixture->hashesDrained(endless); }, 30000, fixture->port, &told),
             qPrintable(told));
    QCOMPARE(child.state(), QProcess::Running);
    child.kill();
    QVERIFY(child.waitForFinished(60000));
}

void TestLibroServer::requestsBesideLongHashes_data()
{
    QTest::addColumn<int>("diagnostics");
    QTest::newRow("socket diagnostics") << int(PeerPresence::Asked);
    QTest::newRow("diagnostics refused") << int(PeerPresence::Refused);
    QTest::newRow("no diagnostics for TCP") << int(PeerPresence::WithoutTcp);
}

// However many clients wait for the hashes of endless files, and stay, the other requests are served: a few hashes
// are read at once, as many wait for a place as may, and the rest are refused; a small file is hashed at once all
// the same. A hash whose client has only shut its sending side goes on, however the system answers the look at it.
void TestLibroServer::requestsBesideLongHashes()
{
    QFETCH(int, diagnostics);
    PeerPresence::setDefaultDiagnostics(PeerPresence::Diagnostics(diagnostics));
    const auto asked = qScopeGuard([] { PeerPresence::setDefaultDiagnostics(PeerPresence::Asked); });
    const QTemporaryDir &dir = fixture->folder;
    const QString endless = endlessFile(dir);
    QVERIFY(!endless.isEmpty());
    QFile small(dir.filePath(QStringLiteral("small.txt")));
    QVERIFY(small.open(QIODevice::WriteOnly) && small.write("abc") == 3);
    small.close();
    const QByteArray smallHash("00|180|a9993e364706816aba3e25717850c26c9cd0d89d");
    const ServiceLimits &limits = ServiceLimits::current();
    const int refused = 6;
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < limits.hashes + limits.hashQueue + refused; ++i) {
        clients.emplace_back(new TestClient(fixture->port));
        QVERIFY(clients.back()->connected && clients.back()->send("180|" + endless.toUtf8() + "|#CQ#"));
        if (i % 2 == 0)
            clients.back()->halfClose();
        // One at a time, so that the refused ones are the last: each admitted one has its place or waits for one
        // before the next comes, and each refused one has its answer.
        if (i < limits.hashes + limits.hashQueue) {
            const int placed = qMin(i + 1, limits.hashes);
            QVERIFY(QTest::qWaitFor([&] { return hashesSettled(fixture->hashCounts(), placed, i + 1 - placed); },
                                    30000));
        } else {
            bool closed = false;
            QCOMPARE(clients.back()->receiveAll(30000, &closed), QByteArray("94|180"));
            QVERIFY(closed);
        }
    }
    for (int i = 0; i < limits.hashes + limits.hashQueue; ++i) {
        bool closed = false;
        QVERIFY(clients.at(size_t(i))->receiveAll(0, &closed).isEmpty());
        QVERIFY(!closed);
    }

    QCOMPARE(TestClient::exchange(fixture->port, "180|" + small.fileName().toUtf8() + "|#CQ#"), smallHash);
    QVERIFY(TestClient::exchange(fixture->port, "110|#CQ#").startsWith("00|110|{"));
    QCOMPARE(TestClient::exchange(fixture->port, "140|nope|#CQ#"), QByteArray("98|140"));
    BookFixture book;
    const QByteArray ticket = ticketOf(TestClient::exchange(fixture->port, book.request()));
    QVERIFY(!ticket.isEmpty());
    QVERIFY(waitFinished(fixture->port, ticket));
    QCOMPARE(TestClient::exchange(fixture->port, "160|" + ticket + "|#CQ#"), QByteArray("00|160"));
    QCOMPARE(fixture->hashCount(), limits.hashes);
    QCOMPARE(fixture->hashesWaiting(), limits.hashQueue);
    // Many looks at their clients later, none of those admitted, half-closed or not, was taken for gone.
    for (int i = 0; i < limits.hashes + limits.hashQueue; ++i) {
        bool closed = false;
        QVERIFY(clients.at(size_t(i))->receiveAll(0, &closed).isEmpty());
        QVERIFY2(!closed, QByteArray::number(i).constData());
    }

    // A hash whose turn comes gives its answer.
    clients.clear();
    QString told;
    QVERIFY2(waitTelling([&] { return fixture->hashesDrained(endless); }, 30000, fixture->port, &told),
             qPrintable(told));
    QCOMPARE(TestClient::exchange(fixture->port, "180|" + small.fileName().toUtf8() + "|#CQ#"), smallHash);
}

// Files longer than a turn's slice, while endless ones hold every place: each waits for a place, its client still
// there, and once the endless ones' clients go it is read a slice at a time beside the others, to the same digest as
// read in one go; a small file is answered at once throughout.
void TestLibroServer::hashesTakeTurns()
{
    const QTemporaryDir &dir = fixture->folder;
    const QString endless = endlessFile(dir);
    QVERIFY(!endless.isEmpty());
    QFile small(dir.filePath(QStringLiteral("small.txt")));
    QVERIFY(small.open(QIODevice::WriteOnly) && small.write("abc") == 3);
    small.close();
    const QByteArray smallHash("00|180|a9993e364706816aba3e25717850c26c9cd0d89d");
    // Longer than the first slice and than several after it, its bytes scattered so that a slice read twice or
    // skipped changes the digest.
    QRandomGenerator random(7);
    std::vector<QString> longer;
    std::vector<QByteArray> expected;
    for (const qint64 size : {HashPool::kFirstSliceBytes + 1, HashPool::kFirstSliceBytes + 5 * HashPool::kSliceBytes + 12345}) {
        QFile file(dir.filePath(QStringLiteral("longer%1.txt").arg(longer.size())));
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(size));
        for (qint64 at = 0; at < size; at += 1 + qint64(random.bounded(512 * 1024))) {
            QVERIFY(file.seek(at));
            file.putChar(char(random.bounded(256)));
        }
        QVERIFY(file.seek(0));
        QCryptographicHash digest(QCryptographicHash::Sha1);
        QVERIFY(digest.addData(&file));
        longer.push_back(file.fileName());
        expected.push_back("00|180|" + digest.result().toHex());
    }
    const ServiceLimits &limits = ServiceLimits::current();
    std::vector<std::unique_ptr<TestClient>> endlessClients;
    QVERIFY(takeEveryHashPlace(fixture.data(), endless, &endlessClients));
    std::vector<std::unique_ptr<TestClient>> longerClients;
    for (const QString &path : longer) {
        longerClients.emplace_back(new TestClient(fixture->port));
        QVERIFY(longerClients.back()->send("180|" + path.toUtf8() + "|#CQ#"));
        longerClients.back()->halfClose();
    }
    QVERIFY(QTest::qWaitFor(
        [&] { return hashesSettled(fixture->hashCounts(), limits.hashes, int(longer.size())); }, 30000));
    QCOMPARE(TestClient::exchange(fixture->port, "180|" + small.fileName().toUtf8() + "|#CQ#"), smallHash);
    QCOMPARE(fixture->hashesWaiting(), int(longer.size()));
    // A file changed while it waits is read from its start when its place comes, and answered for what it holds
    // then, the first slice read before the wait counting for nothing.
    {
        QFile file(longer.back());
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(1) && file.putChar('x'));
        QVERIFY(file.seek(file.size()) && file.write(QByteArray(777, 'y')) == 777);
        QVERIFY(file.seek(0));
        QCryptographicHash digest(QCryptographicHash::Sha1);
        QVERIFY(digest.addData(&file));
        expected.back() = "00|180|" + digest.result().toHex();
    }

    endlessClients.clear();
    for (size_t i = 0; i < longer.size(); ++i) {
        bool closed = false;
        QCOMPARE(longerClients.at(i)->receiveAll(60000, &closed), expected.at(i));
        QVERIFY(closed);
    }
    QString told;
    QVERIFY2(waitTelling([&] { return fixture->hashesDrained(endless); }, 30000, fixture->port, &told),
             qPrintable(told));
    QTRY_COMPARE_WITH_TIMEOUT(fixture->hashCount(), 0, 30000);
    QCOMPARE(fixture->hashesWaiting(), 0);
}

void TestLibroServer::hashesAtTheFirstSliceEnd_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("atOnce");
    // Its mode set as its first reading finds its end, so that it is read again from its start.
    QTest::addColumn<bool>("readTwice");
    QTest::newRow("a byte short of the first slice") << HashPool::kFirstSliceBytes - 1 << true << false;
    QTest::newRow("exactly the first slice") << HashPool::kFirstSliceBytes << true << false;
    QTest::newRow("a byte past the first slice") << HashPool::kFirstSliceBytes + 1 << false << false;
    QTest::newRow("three quarters of the first slice, read twice")
        << HashPool::kFirstSliceBytes * 3 / 4 + 5 << true << true;
    QTest::newRow("exactly the first slice, read twice") << HashPool::kFirstSliceBytes << true << true;
}

// While hashes of endless files hold every place, a file that the first slice reads whole is answered at once,
// however exactly it fills that slice, and also when its change time moved while it was read and it is read again;
// one a byte longer waits for a place, and is answered once one frees.
void TestLibroServer::hashesAtTheFirstSliceEnd()
{
    QFETCH(qint64, size);
    QFETCH(bool, atOnce);
    QFETCH(bool, readTwice);
    QTemporaryDir dir;
    const QString endless = endlessFile(dir);
    QVERIFY(!endless.isEmpty());
    const QByteArray bytes = randomBytes(size, quint32(size));
    const QString path = dir.filePath(QStringLiteral("boundary.txt"));
    QVERIFY(writeFile(path, bytes));
    // The read held is the one that finds the end, once every byte has been read.
    std::unique_ptr<ReadGate> gate;
    if (readTwice) {
        const int reads = int((size + HashPool::kReadBytes - 1) / HashPool::kReadBytes);
        gate.reset(new ReadGate(path, "orvantis-hash", reads));
        if (!gate->isValid())
            QSKIP("reads of a file cannot be held here (fanotify needs CAP_SYS_ADMIN)");
    }
    const ServiceLimits &limits = ServiceLimits::current();
    std::vector<std::unique_ptr<TestClient>> endlessClients;
    QVERIFY(takeEveryHashPlace(fixture.data(), endless, &endlessClients));

    TestClient client(fixture->port);
    QVERIFY(client.send("180|" + path.toUtf8() + "|#CQ#"));
    if (gate) {
        QTRY_COMPARE_WITH_TIMEOUT(gate->held(), 1, 30000);
        QCOMPARE(FileChanges::change(path, QStringLiteral("mode set as it was"), QByteArray(), bytes),
                 FileChanges::Changed);
        gate->open();
    }
    bool closed = false;
    if (atOnce) {
        // Every place stays taken for as long as the endless ones' clients stay: a file taken for a longer one waits
        // for one, and would get nothing here.
        QVERIFY(QTest::qWaitFor(
            [&] { return !client.untouched() || hashesSettled(fixture->hashCounts(), limits.hashes, 1); }, 60000));
        QVERIFY2(!client.untouched(), "the file waits for a place");
        QCOMPARE(client.receiveAll(60000, &closed), hashAnswer(bytes));
        QVERIFY(closed);
        QVERIFY(hashesSettled(fixture->hashCounts(), limits.hashes, 0));
    } else {
        QVERIFY(QTest::qWaitFor([&] { return hashesSettled(fixture->hashCounts(), limits.hashes, 1); }, 30000));
        QVERIFY(client.untouched());
    }
    endlessClients.clear();
    if (!atOnce) {
        QCOMPARE(client.receiveAll(60000, &closed), hashAnswer(bytes));
        QVERIFY(closed);
    }
    QString told;
    QVERIFY2(waitTelling([&] { return fixture->hashesDrained(endless); }, 30000, fixture->port, &told),
             qPrintable(told));
}

void TestLibroServer::hashOfAFileThatChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("hashed");
    QTest::addColumn<qint64>("size");
    // Reads of the hash threads that pass before the one held: a few within the first slice, or past the first
    // slice and the next one, in the turns of a file holding a place.
    QTest::addColumn<int>("passing");
    const qint64 small = qint64(1024) * 1024 + 5;
    const qint64 longer = HashPool::kFirstSliceBytes + 3 * HashPool::kSliceBytes + 12345;
    const int reads = int((HashPool::kFirstSliceBytes + HashPool::kSliceBytes) / HashPool::kReadBytes);
    QList<QPair<QString, bool>> changes{{QStringLiteral("unchanged"), true}};
    for (const QString &change : FileChanges::content())
        changes.append({change, false});
    for (const QString &change : FileChanges::metadata())
        changes.append({change, true});
    for (const auto &change : changes) {
        QTest::newRow(qPrintable(change.first + QStringLiteral(" in the first slice")))
            << change.first << change.second << small << 4;
        QTest::newRow(qPrintable(change.first + QStringLiteral(" in a later slice")))
            << change.first << change.second << longer << reads + 4;
    }
}

// A file that changes while its hash is read, held still in the middle of a read: the answer is the digest of the
// file as it stood throughout, or that it could not be read whole, never a digest of bytes it never held at once;
// one that grows is answered once it has given more than it had, however much more it holds. One whose metadata
// alone changed holds the bytes it held and gets their digest.
void TestLibroServer::hashOfAFileThatChanges()
{
    QFETCH(QString, change);
    QFETCH(bool, hashed);
    QFETCH(qint64, size);
    QFETCH(int, passing);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("changing.txt"));
    const QByteArray bytes = randomBytes(size, 1);
    QVERIFY(writeFile(path, bytes));
    // Its last change long past, so that a write now shows in its times on any file system's clock.
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), past, 0), 0);
    ReadGate gate(path, "orvantis-hash", passing);
    if (!gate.isValid())
        QSKIP("reads of a file cannot be held here (fanotify needs CAP_SYS_ADMIN)");

    TestClient client(fixture->port);
    QVERIFY(client.send("180|" + path.toUtf8() + "|#CQ#"));
    QTRY_COMPARE_WITH_TIMEOUT(gate.held(), 1, 30000);
    const FileChanges::Result result = change == QLatin1String("unchanged")
        ? FileChanges::Changed
        : FileChanges::change(path, change, randomBytes(size, 2), bytes);
    gate.open();
    bool closed = false;
    const QByteArray answer = client.receiveAll(60000, &closed);
    if (result == FileChanges::Unsupported)
        QSKIP("the file system takes no such change");
    QCOMPARE(result, FileChanges::Changed);
    QCOMPARE(answer, hashed ? hashAnswer(bytes) : QByteArray("94|180"));
    QVERIFY(closed);
}

void TestLibroServer::generatedHashClients_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {1u, 2u, 3u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// Hash clients of every kind in a random order: of endless files or small ones, staying, shutting their sending
// side, or going at random moments. Each one that stays gets the right answer once the endless ones ahead of it are
// gone, or is refused at once past those that may wait; none of the endless files is read once every client of
// theirs has gone, and nothing is left held.
void TestLibroServer::generatedHashClients()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const QTemporaryDir &dir = fixture->folder;
    const QString endless = endlessFile(dir);
    QVERIFY(!endless.isEmpty());
    QFile small(dir.filePath(QStringLiteral("small.txt")));
    QVERIFY(small.open(QIODevice::WriteOnly) && small.write("abc") == 3);
    small.close();
    const QByteArray smallHash("00|180|a9993e364706816aba3e25717850c26c9cd0d89d");
    enum Kind { EndlessStays, EndlessGoes, SmallStays, SmallHalfClosed };
    struct Client
    {
        Kind kind;
        std::unique_ptr<TestClient> socket;
    };
    std::vector<Client> clients;
    const int count = 10 + int(random.bounded(30));
    for (int i = 0; i < count; ++i) {
        Client client{Kind(random.bounded(4)), std::unique_ptr<TestClient>(new TestClient(fixture->port))};
        const QString path = client.kind == EndlessStays || client.kind == EndlessGoes ? endless : small.fileName();
        QVERIFY(client.socket->connected && client.socket->send("180|" + path.toUtf8() + "|#CQ#"));
        if (client.kind == SmallHalfClosed)
            client.socket->halfClose();
        clients.push_back(std::move(client));
        if (random.bounded(4) == 0)
            QThread::msleep(random.bounded(200));
        // Some of those that go, go now; the rest once all have come.
        for (Client &going : clients) {
            if (going.kind == EndlessGoes && going.socket && random.bounded(3) == 0)
                going.socket.reset();
        }
    }
    for (Client &client : clients) {
        if (client.kind == EndlessGoes)
            client.socket.reset();
    }
    // The small ones ahead of the endless ones that stay are answered; once those go, all are.
    for (Client &client : clients) {
        if (client.kind == EndlessStays) {
            QByteArray answer = client.socket->receiveAll(0);
            QVERIFY2(answer.isEmpty() || answer == "94|180", answer.constData());
            client.socket.reset();
        }
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        Client &client = clients.at(i);
        if (!client.socket)
            continue;
        bool closed = false;
        const QByteArray answer = client.socket->receiveAll(60000, &closed);
        QVERIFY2(closed && (answer == smallHash || answer == "94|180"),
                 (QByteArray::number(qulonglong(i)) + ": " + answer).constData());
    }
    QString told;
    QVERIFY2(waitTelling([&] { return fixture->hashesDrained(endless); }, 30000, fixture->port, &told),
             qPrintable(told));
    QTRY_COMPARE_WITH_TIMEOUT(fixture->hashCount(), 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(fixture->hashesWaiting(), 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(fixture->waitingCount(), 0, 30000);
    QCOMPARE(fixture->requestBytes(), qint64(0));
}

void TestLibroServer::requestBesideTricklers_data()
{
    QTest::addColumn<int>("idle");
    QTest::addColumn<int>("givingWay");
    QTest::newRow("eight clients past their floors, a byte a second") << 0 << 1;
    QTest::newRow("and idle clients filling the room") << 112 << 0;
}

// Clients that send a little more than a request's floor and then a byte a second, forever, keep no request that is
// sent whole from being read, however large. Past the room's capacity one client gives the request its place, never
// the request itself: the slowest of the tricklers when the room holds only them, else an idle one.
void TestLibroServer::requestBesideTricklers()
{
    QFETCH(int, idle);
    QFETCH(int, givingWay);
    const int tricklers = 8;
    fixture->setMaxWaiting(tricklers + idle);
    std::vector<std::unique_ptr<TestClient>> clients;
    std::vector<std::unique_ptr<Trickle>> trickles;
    for (int i = 0; i < tricklers; ++i) {
        clients.emplace_back(new TestClient(fixture->port));
        QVERIFY(clients.back()->connected);
        QVERIFY(clients.back()->send("140|" + QByteArray(WaitingConnections::kFloorBytes + 1, 't')));
        trickles.emplace_back(new Trickle(clients.back()->fd, 1000));
    }
    for (int i = 0; i < idle; ++i) {
        clients.emplace_back(new TestClient(fixture->port));
        QVERIFY(clients.back()->connected);
    }
    QTRY_COMPARE_WITH_TIMEOUT(fixture->waitingCount(), tricklers + idle, 30000);
    // The server's thread goes on only once the room has taken in every client it accepted, and a client that has
    // said nothing counts as idle once its first word's time from then is over: before that it stays, and the
    // slowest trickler gives way instead.
    fixture->onServer([] {});
    const QDeadlineTimer firstWord(ClientPace::kFirstWordMs);

    BookFixture book;
    const QByteArray request = paddedRequest(book, 42 * 1024);
    QVERIFY(request.size() > 42 * 1024);
    QVERIFY(QTest::qWaitFor([&firstWord] { return firstWord.hasExpired(); }, 30000));
    TestClient client(fixture->port);
    QVERIFY(client.connected && client.send(request));
    bool closed = false;
    const QByteArray ticket = ticketOf(client.receiveAll(60000, &closed));
    QVERIFY(closed && !ticket.isEmpty());
    QVERIFY(waitFinished(fixture->port, ticket));
    QCOMPARE(progress(fixture->port, ticket).value("nregistros").toInt(), 3);
    QCOMPARE(TestClient::exchange(fixture->port, "160|" + ticket + "|#CQ#"), QByteArray("00|160"));
    // A client let go sees its connection end at once; one kept was neither answered nor refused a piece.
    int tricklersGone = 0;
    int idleGone = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
        const bool gone = !clients.at(i)->untouched();
        if (i < size_t(tricklers)) {
            tricklersGone += gone ? 1 : 0;
            QVERIFY2(gone || !trickles.at(i)->failed(), QByteArray::number(qulonglong(i)).constData());
        } else {
            idleGone += gone ? 1 : 0;
        }
    }
    QCOMPARE(tricklersGone, givingWay);
    QCOMPARE(tricklersGone + idleGone, 1);
}

// Clients that upload requests near the cap, at full speed, share the reading with everyone: a handshake sent while
// they upload is answered before any of them.
void TestLibroServer::requestBesideUploads()
{
    Senders uploads(fixture->port, 8, "140|" + QByteArray(60 * 1000 * 1000, 'u') + "|#CQ#");
    QVERIFY(uploads.allConnected);
    QTRY_VERIFY_WITH_TIMEOUT(fixture->requestBytes() > 1024 * 1024, 30000);
    TestClient handshake(fixture->port);
    QVERIFY(handshake.connected && handshake.send("110|#CQ#"));
    bool closed = false;
    QVERIFY(handshake.receiveAll(60000, &closed).startsWith("00|110|{"));
    QVERIFY(closed);
    for (auto &client : uploads.clients)
        QVERIFY(client->untouched());
    for (auto &client : uploads.clients)
        QCOMPARE(client->receiveAll(120000, &closed), QByteArray("98|140"));
}

// Clients that send most of a request cap at full speed and then keep sending, fast enough to pass for busy, keep no
// request that is sent whole from being read: while it waits for the pool the pace they must keep rises, and the
// slowest of them gives way.
void TestLibroServer::requestBesideLargeTricklers()
{
    const int tricklers = 3;
    Senders bulk(fixture->port, tricklers, "150|" + QByteArray(34 * 1024 * 1024, 'b'));
    QVERIFY(bulk.allConnected);
    QTRY_COMPARE_WITH_TIMEOUT(bulk.whole.load(), tricklers, 120000);
    std::vector<std::unique_ptr<Trickle>> trickles;
    for (auto &client : bulk.clients)
        trickles.emplace_back(new Trickle(client->fd, 50, 6400));

    for (const QByteArray &request : {"140|" + QByteArray(42 * 1024, '9') + "|#CQ#",
                                      "150|" + QByteArray(42 * 1024, '9') + "|#CQ#"}) {
        TestClient client(fixture->port);
        QVERIFY(client.connected && client.send(request));
        bool closed = false;
        QCOMPARE(client.receiveAll(60000, &closed), request.left(3).prepend("98|"));
        QVERIFY(closed);
    }
    QVERIFY(fixture->requestBytes() <= WaitingConnections::kPoolBytes + WaitingConnections::kMostFirst);
}

// Clients that fill the pool and the room with requests they never end, and then send nothing and keep their
// connections, are closed as the service finds them silent, and each place that frees takes the next client queued:
// a handshake sent after them is answered.
void TestLibroServer::acceptingWhileClientsHoldThePool()
{
    const int places = 8;
    fixture->setMaxWaiting(places);
    const int clientCount = 40;
    Senders bulk(fixture->port, clientCount, "150|" + QByteArray(6 * 1024 * 1024, 'a'));
    QVERIFY(bulk.allConnected);
    QTRY_COMPARE_WITH_TIMEOUT(bulk.ended.load(), clientCount, 120000);
    TestClient handshake(fixture->port);
    QVERIFY(handshake.connected && handshake.send("110|#CQ#"));
    bool closed = false;
    QVERIFY(handshake.receiveAll(60000, &closed).startsWith("00|110|{"));
    QVERIFY(closed);
    QVERIFY(fixture->waitingCount() <= places);
}

QTEST_GUILESS_MAIN(TestLibroServer)
#include "tst_libroserver.moc"
