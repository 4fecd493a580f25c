#include "libroserver.h"

#include "kovjobtable.h"
#include "kovresultados.h"
#include "librothread.h"
#include "platform.h"
#include "requestline.h"
#include "servicelimits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An accept that failed for want of descriptors, with nothing to let go, is tried again after this long, and so is a
// connection the system would make no thread for.
const int kAcceptRetryMs = 100;
// How often a stop looks again at the jobs' records and at the threads.
const qint64 kStopSliceMs = 50;
// What the service's end waits for its threads: the jobs stop within a tenth of a second whatever they are doing.
const int kQuitWaitMs = 2000;
const qint64 kHashStopMs = 500;
// Requests larger than a short one take turns for the memory to decode them in: more at once would only wait.
const int kLargeRequestBytes = 1024 * 1024;
const int kLargeAtOnce = 2;
// A path no longer than this can name a file: a longer one is refused by the system at once, so its request needs
// no turn among the hashes.
const int kLongestPath = 4096;

bool clientQueued(int listener)
{
    pollfd queued = {listener, POLLIN, 0};
    return ::poll(&queued, 1, 0) > 0;
}

// A job stops once its thread is asked to end; its record is marked cancelled as well, for whatever follows the
// job through the table. A job whose record was released writes it back and is caught on a later pass, so the
// caller repeats this until the threads are gone.
void cancelRunningJobs()
{
    QMutexLocker lock(&gMutex);
    for (auto it = gMap.begin(); it != gMap.end(); ++it) {
        if (it.value().status.isRunning() && !it.value().status.isCancel())
            it.value().status.setCancel(true);
    }
}

// A short answer, written by whoever read the request.
void answerAtOnce(KovDescriptor fd, const QString &answer, LingeringClose *closing)
{
    LingeringClose::answerAndClose(std::move(fd), toLatin1Wire(answer), closing);
}

} // namespace

LibroServer::LibroServer(QObject *parent)
    : QTcpServer(parent)
    , hashQueue(ServiceLimits::current().hashQueue)
    , setUpQueue(ServiceLimits::current().setUpQueue)
    , reserve(::open("/dev/null", O_RDONLY | O_CLOEXEC))
    , lingering(ServiceLimits::current().closing)
    , waiting(
          ServiceLimits::current().waiting,
          [this] { QMetaObject::invokeMethod(this, [this] { serveReady(); }, Qt::QueuedConnection); },
          WaitingConnections::kPoolBytes, [this](WaitingConnections::Ready *ready) { return arrived(ready); },
          WaitingConnections::kPaceBytes,
          [this] { QMetaObject::invokeMethod(this, [this] { acceptIfRoom(); }, Qt::QueuedConnection); })
    , hashes(
          ServiceLimits::current().hashes, ServiceLimits::current().hashQueue, &waiting, kHashLane, kHashPlaceLane,
          [](const QByteArray &request) { return RequestLine(request).argument(); },
          [](const QString &digest) { return toLatin1Wire(LibroThread::hashAnswer(digest)); },
          &lingering)
{
    most[kShortLane] = ServiceLimits::current().connections;
    most[kSetUpLane] = ServiceLimits::current().setUps;
    most[kLargeLane] = kLargeAtOnce;
    // A server started again in the same process publishes again.
    KovResultados::abrePublicaciones();
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { shutDown(kQuitWaitMs); });
}

LibroServer::~LibroServer()
{
    shutDown(-1);
}

bool LibroServer::listen(const QHostAddress &address, quint16 port)
{
    if (!QTcpServer::listen(address, port))
        return false;
    pauseAccepting();
    const int listener = int(socketDescriptor());
    // Qt makes the kernel's queue only 50 deep: a burst of clients past that would wait a second or more for the
    // system to try again.
    ::listen(listener, SOMAXCONN);
    delete acceptor;
    acceptor = new QSocketNotifier(listener, QSocketNotifier::Read, this);
    connect(acceptor, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    return true;
}

bool LibroServer::shutDown(int waitMs)
{
    delete acceptor;
    acceptor = nullptr;
    close();
    // What a hash in progress was doing is dropped: its thread leaves it within a tenth of a second, its client
    // closed.
    hashes.stop(0);
    waiting.closeAll();
    lingering.closeAll();
    const QList<LibroThread *> threads = findChildren<LibroThread *>(QString(), Qt::FindDirectChildrenOnly);
    for (LibroThread *thread : threads)
        thread->requestInterruption();

    // A negative wait never expires.
    const QDeadlineTimer deadline(waitMs);
    // A hash leaves its work within a tenth of a second unless a read of its file holds it: then it is not waited
    // for, unless the caller waits for everything.
    const QDeadlineTimer hashesDeadline(waitMs < 0 ? waitMs : qMin<qint64>(waitMs, kHashStopMs));
    forever {
        cancelRunningJobs();
        // One wait of a slice at most per pass, however many threads still run: they all end at about once.
        LibroThread *running = nullptr;
        for (LibroThread *thread : threads) {
            if (!thread->isFinished()) {
                running = thread;
                break;
            }
        }
        const bool hashesEnded = hashes.stop(0);
        if (!running && hashesEnded) {
            for (LibroThread *thread : threads)
                thread->wait();
            hasStopped = true;
            return true;
        }
        if (deadline.hasExpired() || (!running && hashesDeadline.hasExpired())) {
            qWarning() << "Connection threads still running at exit";
            // A job waiting for its folder's turn has ended on its thread's stop, before it changed a name; no
            // publication begins from here, and one under way is waited for, so that the exit never cuts a set half
            // in.
            KovResultados::cierraPublicaciones();
            return false;
        }
        const int slice = int(deadline.isForever() ? kStopSliceMs
                                                   : qMin<qint64>(kStopSliceMs, deadline.remainingTime()));
        if (running)
            running->wait(QDeadlineTimer(slice));
        else
            hashes.stop(slice);
    }
}

void LibroServer::setMaxConnections(int count)
{
    most[kShortLane] = qMax(1, count);
    serveReady();
}

void LibroServer::setMaxWaiting(int count)
{
    waiting.setCapacity(count);
    acceptIfRoom();
}

void LibroServer::incomingConnection(qintptr socketDescriptor)
{
    waiting.add(KovDescriptor(int(socketDescriptor)));
}

bool LibroServer::arrived(WaitingConnections::Ready *ready)
{
    ready->lane = kShortLane;
    if (ready->state != RequestReader::Complete)
        return true;
    // A code is three printable characters, so a request whose field 0 is one is never blank nor short, and
    // telling so decodes nothing.
    const RequestLine line(ready->request);
    if (line.codeIs(QLatin1String("170"))) {
        answerAtOnce(std::move(ready->fd), LibroThread::quit(QStringLiteral("170")), &lingering);
        return false;
    }
    if (ready->request.size() > kLargeRequestBytes && !line.codeIs(QLatin1String("130")))
        ready->lane = kLargeLane;
    if (!line.hasArgument())
        return true;
    if (line.codeIs(QLatin1String("180")) && line.argumentSize() <= kLongestPath) {
        // Each has its first slice at once, and is refused only then when it needs a place and none is left to wait
        // for; here only the hashes not yet begun are bounded, for a moment when every thread's read is held.
        if (waiting.readyCount(kHashLane) >= hashQueue) {
            answerAtOnce(std::move(ready->fd),
                         LibroThread::formatResponse(QStringLiteral("94"), QStringLiteral("180"), QString()),
                         &lingering);
            return false;
        }
        // Its path is all it keeps while it waits for its turn.
        ready->request = QByteArray(ready->request.constData(), line.argumentEnd());
        ready->lane = kHashLane;
        return true;
    }
    if (line.codeIs(QLatin1String("130"))) {
        // Past as many as may wait to be set up the service can run no more: answered as a set-up that found every
        // job's place taken, its ticket drawn and its record gone, as any set-up that fails.
        if (waiting.readyCount(kSetUpLane) >= setUpQueue) {
            kovDropJob(kovNewJob());
            answerAtOnce(std::move(ready->fd),
                         LibroThread::formatResponse(QStringLiteral("94"), QStringLiteral("130"), QStringLiteral("908")),
                         &lingering);
            return false;
        }
        ready->lane = kSetUpLane;
    }
    return true;
}

void LibroServer::serveReady()
{
    if (waiting.readyCount(kHashLane) > 0)
        hashes.wake();
    WaitingConnections::Ready ready;
    for (const int lane : {kShortLane, kLargeLane, kSetUpLane}) {
        while (served[lane] < most[lane] && waiting.takeReady(&ready, lane)) {
            if (!serve(&ready, lane)) {
                // The system would make no thread: this client is let go, the next ones wait for one that ends.
                QTimer::singleShot(kAcceptRetryMs, this, [this] { serveReady(); });
                break;
            }
        }
    }
    acceptIfRoom();
}

bool LibroServer::serve(WaitingConnections::Ready *ready, int lane)
{
    LibroThread *thread = new LibroThread(std::move(ready->fd), this);
    const qint64 charged = ready->charged;
    if (!ready->unread)
        thread->setRequest(ready->request, ready->state == RequestReader::TooLong,
                           [this, charged] { waiting.release(charged); });
    ready->request = QByteArray();
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &LibroThread::connectionDone, this, [this, lane] { connectionEnded(lane); });
    thread->setLingeringClose(&lingering);
    ++served[lane];
    if (thread->startServing())
        return true;
    // The connection goes with the thread that never ran.
    delete thread;
    waiting.release(charged);
    --served[lane];
    return false;
}

void LibroServer::connectionEnded(int lane)
{
    --served[lane];
    serveReady();
}

void LibroServer::acceptIfRoom()
{
    if (!acceptor || !isListening())
        return;
    if (!reserve.isOpen())
        reserve.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // While every place is taken by a request that has come, the clients wait in the kernel's queue.
    acceptor->setEnabled(waiting.hasRoom());
}

void LibroServer::acceptPending()
{
    const int listener = int(socketDescriptor());
    while (acceptor && waiting.hasRoom()) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            incomingConnection(fd);
            continue;
        }
        // A client that went before it was accepted.
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Out of descriptors, and with a client in the queue (the system tells the shortage before it looks), the
        // client silent longest gives its place; failing that, the client queued first is closed at once, so that
        // none waits for a descriptor the service may not have for long.
        const bool outOfDescriptors = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        if (outOfDescriptors && !clientQueued(listener))
            return;
        if (outOfDescriptors && (waiting.closeSlowest() || dropQueued()))
            continue;
        acceptor->setEnabled(false);
        QTimer::singleShot(kAcceptRetryMs, this, [this] { acceptIfRoom(); });
        return;
    }
    if (acceptor)
        acceptor->setEnabled(false);
}

// One client at a time: the next one is accepted again first, so that none that comes once descriptors are free
// again is closed with those queued during the shortage.
bool LibroServer::dropQueued()
{
    if (!reserve.isOpen())
        return false;
    reserve.close();
    KovDescriptor queued(::accept4(int(socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC));
    const bool dropped = queued.isOpen();
    queued.close();
    reserve.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    return dropped;
}
