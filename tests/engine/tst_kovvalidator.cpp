#include "descriptorstaken.h"
#include "filechanges.h"
#include "heldlines.h"
#include "jobend.h"
#include "kovcontrol.h"
#include "kovcopia.h"
#include "kovhilos.h"
#include "kovjobtable.h"
#include "kovlibro.h"
#include "kovrespuesta.h"
#include "kovrules.h"
#include "kovvalidator.h"
#include "readgate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>

#include <cerrno>
#include <ctime>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// A record validator that, while stepping is on, stops inside every line until the test lets it go: the job is
// then between two of its table steps, so the test can observe and act at a known line.
struct Gate
{
    QAtomicInt stepping;
    QAtomicInt calls;
    // Set when the job held the table's mutex while a line was being validated.
    QAtomicInt lockedDuringLine;
    // Every record then reports a positive box and a negative one of the listed boxes.
    QAtomicInt boxes;
    // Every record then reports a total of each kind.
    QAtomicInt totals;
    QSemaphore reached;
    QSemaphore release;
};

Gate gate;

KovRespuesta gatedValidator(QList<KovColumna> *, ParametrosRegistro *)
{
    gate.calls.fetchAndAddOrdered(1);
    // The mutex is not recursive: held by this very thread, it can never be taken here. The test thread only
    // holds it for short steps, so a free mutex is taken well within the wait.
    const bool free = gMutex.tryLock(1000);
    if (free)
        gMutex.unlock();
    else
        gate.lockedDuringLine.storeRelease(1);
    // Stopping here with the mutex held would only hang the test thread's next look at the table.
    if (gate.stepping.loadAcquire() && free) {
        gate.reached.release();
        gate.release.acquire();
    }
    // Every record counts as a state-7 record, so the published count follows the lines.
    KovRespuesta respuesta;
    respuesta.addEstado7();
    if (gate.boxes.loadAcquire()) {
        respuesta.addCasillas(QStringLiteral("140"), 12.6);
        respuesta.addCasillas(QStringLiteral("100"), -5.0);
    }
    if (gate.totals.loadAcquire()) {
        respuesta.addAcumulador(QStringLiteral("mto_total"), 1.5);
        respuesta.addAcumulador(QStringLiteral("cnt_reg_e1"), 1.0);
        respuesta.addAgregado(QStringLiteral("cdp_cnt_01"), 1.0);
        respuesta.addCasillas(QStringLiteral("107"), 2.25);
        respuesta.addPerAcumulador(QStringLiteral("mto_per"), QStringLiteral("20231200"), 0.5);
    }
    return respuesta;
}

const int kWait = 20000;
const int kCopyBlock = 1024 * 1024;

// The detail copy's progress, seen from its own thread; once it has copied `holdFrom` bytes (1: its first block) it
// stops there until the test lets it go.
struct CopyWatch
{
    QAtomicInteger<qint64> holdFrom;
    QAtomicInteger<qint64> copied;
    QSemaphore blocks;
    QSemaphore reached;
    QSemaphore release;
};

CopyWatch copyWatch;

void watchCopy(qint64 copied)
{
    copyWatch.copied.storeRelease(copied);
    copyWatch.blocks.release();
    const qint64 from = copyWatch.holdFrom.loadAcquire();
    if (from > 0 && copied >= from && copyWatch.holdFrom.testAndSetOrdered(from, 0)) {
        copyWatch.reached.release();
        copyWatch.release.acquire();
    }
}

// The reading's progress through the book, seen from the reading side; once it has read `holdFrom` bytes it stops
// there until the test lets it go.
struct ReadWatch
{
    QAtomicInteger<qint64> holdFrom;
    QAtomicInteger<qint64> read;
    QSemaphore reached;
    QSemaphore release;
};

ReadWatch readWatch;

void watchReading(qint64 read)
{
    readWatch.read.storeRelease(read);
    const qint64 from = readWatch.holdFrom.loadAcquire();
    if (from > 0 && read >= from && readWatch.holdFrom.testAndSetOrdered(from, 0)) {
        readWatch.reached.release();
        readWatch.release.acquire();
    }
}

// Set when a record the job published carried error 44.
QAtomicInt published44;

void watchPublished(const KovControl &published, qint64)
{
    for (const QVariant &e : published.getErrores()) {
        if (e.toMap().value(QStringLiteral("cod")).toString() == QStringLiteral("044"))
            published44.storeRelease(1);
    }
}

// A job held at its end: once done with its book it waits, in the end watcher, until the test lets it go; then it
// decides its end. Its thread, whether it has left the watcher, and whether it went on to summarise.
struct EndHold
{
    QAtomicInt thread;
    QAtomicInt left;
    QAtomicInt summarised;
    QSemaphore reached;
    QSemaphore release;
};

EndHold endHold;

void holdAtTheEnd(const QString &)
{
    endHold.thread.storeRelease(int(::gettid()));
    endHold.reached.release();
    endHold.release.acquire();
    endHold.left.storeRelease(1);
}

void watchSummary(const QString &)
{
    endHold.summarised.storeRelease(1);
}

// The system call a thread of this process is in, as the system tells it: its number, "running", or empty where the
// system does not tell.
QByteArray systemCallOf(int thread)
{
    const QByteArray path = "/proc/self/task/" + QByteArray::number(thread) + "/syscall";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    char text[64] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n > 0 ? QByteArray(text).split(' ').value(0).trimmed() : QByteArray();
}

// Whether the thread waits in the kernel on a futex, as one blocked on a mutex another holds does.
bool waitsOnAFutex(int thread)
{
    return systemCallOf(thread) == QByteArray::number(SYS_futex);
}

// Whether a thread of this process bears the name: the engine names the threads that read a book or copy it.
bool threadNamed(const QByteArray &name)
{
    const QString tasks = QStringLiteral("/proc/self/task/");
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return true;
    }
    return false;
}

// A line past the 16 MiB a line may hold, and the size of the books that end in one.
const qint64 kLineBound = 16 * 1024 * 1024;
const qint64 kSparseBook = 256 * 1024 * 1024;

// Everything in a folder, hidden names (the temporary files) included.
QStringList everything(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QString sha1(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

QJsonObject column(const QString &longitud)
{
    QJsonObject c;
    c.insert(QStringLiteral("longitud"), longitud);
    return c;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString encode(const QJsonObject &request)
{
    return QString::fromLatin1(QJsonDocument(request).toJson(QJsonDocument::Compact).toBase64());
}

QList<QString> codes(const KovControl &record)
{
    QList<QString> result;
    for (const QVariant &e : record.getErrores())
        result << e.toMap().value(QStringLiteral("cod")).toString();
    return result;
}

// The summary's entries by name.
QVariantMap sumsOf(const KovControl &record)
{
    QVariantMap sums;
    for (const QVariant &e : record.getResumen())
        sums.insert(e.toMap().value(QStringLiteral("atrib")).toString(), e.toMap().value(QStringLiteral("valor")));
    return sums;
}

// Lines of four bytes, a whole number of them to a mebibyte, then `tail` more: the reading's reads of the book are
// whole mebibytes and then the tail, so that which read is which is known. Each line counts five bytes to the
// progress, so lines that miss the last fifth of the book still count its whole size.
QByteArray fourByteLines(int mebibytes, int tail)
{
    return QByteArray("ab|\n").repeated(mebibytes * 1024 * 1024 / 4) + QByteArray("cd|\n").repeated(tail);
}

// A folder of its own on a tmpfs, where a write through a shared mapping never moves a file's times, however the
// pages were written back before: null where /dev/shm is not one.
std::unique_ptr<QTemporaryDir> tmpfsFolder()
{
    struct statfs system;
    if (::statfs("/dev/shm", &system) != 0 || system.f_type != TMPFS_MAGIC)
        return nullptr;
    std::unique_ptr<QTemporaryDir> folder(new QTemporaryDir(QStringLiteral("/dev/shm/orvantis-XXXXXX")));
    return folder->isValid() ? std::move(folder) : nullptr;
}

// The job's key-index files: the time of day as six digits, the ticket and ".idx", in the temporary folder.
QStringList indexFiles(const QString &ticket)
{
    const QRegularExpression name(QStringLiteral("^[0-9]{6}") + QRegularExpression::escape(ticket)
                                  + QStringLiteral("\\.idx$"));
    QStringList found;
    for (const QString &file : QDir(QDir::tempPath()).entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        if (name.match(file).hasMatch())
            found << file;
    }
    return found;
}

void cancelJob(const QString &ticket)
{
    kovCancelJob(ticket);
}

void releaseJob(const QString &ticket)
{
    kovRemoveJob(ticket);
}

// A client that stops a job and forgets it.
void cancelAndReleaseJob(const QString &ticket)
{
    kovCancelJob(ticket);
    kovRemoveJob(ticket);
}

// Each file of a folder by name, with its identity and bytes.
QMap<QString, QPair<ino_t, QByteArray>> filesOf(const QString &folder)
{
    QMap<QString, QPair<ino_t, QByteArray>> files;
    for (const QString &name : everything(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat s;
        if (::lstat(QFile::encodeName(path).constData(), &s) == 0)
            files.insert(name, qMakePair(s.st_ino, readAll(path)));
    }
    return files;
}

void idleJob(const QString &ticket)
{
    QMutexLocker lock(&gMutex);
    KovControl record = gMap.value(ticket);
    record.status.setRunning(false);
    gMap.insert(ticket, record);
}

// Lets go every hold a test may have left: the gated lines, the checks held in a column function, the reading and
// the copy.
void letEveryHoldGo()
{
    gate.stepping.storeRelease(0);
    gate.release.release(1000);
    HeldLines::release();
    readWatch.holdFrom.storeRelease(0);
    readWatch.release.release(1000);
    copyWatch.holdFrom.storeRelease(0);
    copyWatch.release.release(1000);
    endHold.release.release(1000);
}

// What a test starts, and the folder of its books and results. However the test ends, every job it started is let go
// from every hold, asked to end if it runs still, joined and deleted; every record it made leaves the job table and
// the engine's work left after its jobs is waited for, all before the folder goes: a failed test spoils neither the
// tests after it nor the end of the process.
class JobFixture
{
public:
    ~JobFixture() { end(); }

    // Draws a ticket, whose record leaves the table when the fixture ends.
    QString newTicket()
    {
        tickets << kovNewJob();
        return tickets.constLast();
    }
    // A job of the request under a new ticket, set up; null when its set-up failed. The job is the fixture's.
    KovValidator *setUp(const QJsonObject &request, QString *ticket)
    {
        *ticket = newTicket();
        jobs.push_back(Job{new KovValidator(*ticket, encode(request)), nullptr});
        return jobs.back().job->init() ? jobs.back().job : nullptr;
    }
    // Runs one of the fixture's jobs on a thread of its own, the fixture's too.
    QThread *start(KovValidator *job)
    {
        for (Job &j : jobs) {
            if (j.job == job && !j.thread) {
                j.thread = QThread::create([job] { job->run(&gMutex); });
                j.thread->start();
                return j.thread;
            }
        }
        return nullptr;
    }
    // Waits up to ms for the thread's job to end; once it has, the thread and the job are deleted. False, and both
    // kept for the fixture's end, when it did not.
    bool join(QThread *thread, int ms = kWait)
    {
        for (auto it = jobs.begin(); it != jobs.end(); ++it) {
            if (it->thread == thread) {
                if (!thread->wait(ms))
                    return false;
                delete thread;
                delete it->job;
                jobs.erase(it);
                return true;
            }
        }
        return false;
    }
    // Ends what the test left, as above; false when the engine's work did not end.
    bool end()
    {
        // Asked to end first, a job once let go reads no further.
        for (const Job &j : jobs) {
            if (j.thread)
                j.thread->requestInterruption();
        }
        letEveryHoldGo();
        for (const Job &j : jobs) {
            if (j.thread)
                j.thread->wait();
            delete j.thread;
            delete j.job;
        }
        jobs.clear();
        // Only now: a job's write-back puts its record back.
        for (const QString &ticket : tickets)
            kovRemoveJob(ticket);
        tickets.clear();
        return KovHilos::esperaQuietud(kWait);
    }

    QTemporaryDir folder;

private:
    struct Job
    {
        KovValidator *job;
        QThread *thread;
    };
    std::vector<Job> jobs;
    QStringList tickets;
};

const char kDetail[] = "LE201000666032024010008010000111199.txt";
const char kResumen[] = "LE201000666032024010008010000011198.txt";
const char kAgregado[] = "LE201000666032024010008010000111197.txt";
const char kCasillas[] = "LE201000666032024010008010000111196.txt";

} // namespace

class TestKovValidator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void setupFailureLeavesTableAlone();
    void cleanBookEndsAtHundred();
    void errorLimitProgressDecidesError44_data();
    void errorLimitProgressDecidesError44();
    void pdfDocumentIsCopiedNotRead();
    void pdfChangedDuringItsCopy_data();
    void pdfChangedDuringItsCopy();
    void progressIsPublishedAfterEachLine();
    void cancelStopsAfterTheLineInProgress_data();
    void cancelStopsAfterTheLineInProgress();
    void stopLeavesTheChecksInProgress_data();
    void stopLeavesTheChecksInProgress();
    void releasedJobReappearsAtNextWriteBack();
    void progressFollowsTheCountedBytes_data();
    void progressFollowsTheCountedBytes();
    void cancelSetBeforeTheRun_data();
    void cancelSetBeforeTheRun();
    void pdfJobTakesAStop_data();
    void pdfJobTakesAStop();
    void entryTakesTheTableRecord();
    void finalStatusNamesTheResultFiles_data();
    void finalStatusNamesTheResultFiles();
    void errorCountIsTakenAfterTheSummary();
    void boxesAreTextsWhileRunningAndWholeAtTheEnd();
    void copyDroppedWhenErrorsFollowIt_data();
    void copyDroppedWhenErrorsFollowIt();
    void cancelDuringTheCopy_data();
    void cancelDuringTheCopy();
    void bookChangedUnderTheJob_data();
    void bookChangedUnderTheJob();
    void pollsSeeTheTotalsOfTheLastPublishedLine();
    void stopDuringAnOverlongLine_data();
    void stopDuringAnOverlongLine();
    void stoppedChecksHoldThePlaceUntilTheyEnd_data();
    void stoppedChecksHoldThePlaceUntilTheyEnd();
    void readingStoppedShortEndsWith44_data();
    void readingStoppedShortEndsWith44();
    void cancelBeforeTheEndIsTaken_data();
    void cancelBeforeTheEndIsTaken();
    void endIsDecidedUnderTheTableLock();
    void writtenBehindTheSecondReading();
    void bookEndingWith44IsNotReadAgain_data();
    void bookEndingWith44IsNotReadAgain();
    void noDescriptorToReadTheBookAgain();

private:
    // A request for `book` with a one-column layout of any length and the given field limit.
    QJsonObject request(const QString &book, int nextendidas = 1) const;
    // Runs a whole job on the calling thread, `prepare` acting on its record between set-up and run; returns
    // its ticket.
    QString runJob(const QJsonObject &request, void (*prepare)(const QString &) = nullptr);
    // Writes the book under the name the tests' result names are cut from, in the fixture's folder or in
    // `bookFolder` when one is set; returns its path, empty on failure.
    QString writeBook(const QByteArray &bytes) const;
    QString bookPath() const;

    // Writes the book and starts a whole job on it with the gated validator on a thread of its own; `prepare`
    // acts on the record first. A `size` past the bytes extends the book with zeros to it, as a sparse file. An
    // `aged` book was last modified an hour ago, so that any later write shows in its modification time.
    // `beforeSetUp`, when given, is done on the book's path before the job looks at it.
    QThread *startGatedJob(const QByteArray &bytes, QString *ticket, void (*prepare)(const QString &) = nullptr,
                           qint64 size = 0, bool aged = false,
                           const std::function<bool(const QString &)> &beforeSetUp = {});
    // Lets the job go on to the end, waits for it and deletes it.
    bool finish(QThread *thread);
    // As finish(), for a job with much to do: waited for as long as it makes progress, however slow the machine.
    bool finishWhileMoving(QThread *thread);
    // Cancels the job, or asks its thread to end as the service's end does, and waits for the job to end and deletes
    // it; false when it did not end.
    // `released`: the cancel is followed at once by the record's release.
    bool stopHeldJob(QThread *thread, const QString &ticket, bool quit, bool released = false);

    std::unique_ptr<JobFixture> fixture;
    // The fixture's folder.
    QTemporaryDir *dir = nullptr;
    std::unique_ptr<QTemporaryDir> bookFolder;
};

void TestKovValidator::initTestCase()
{
    // Key-index files are named after the time of day and the ticket; other test programs running at the same
    // second draw tickets from 1 too.
    QMutexLocker lock(&gMutex);
    gTicket = qint64(QCoreApplication::applicationPid()) * 1000;
}

void TestKovValidator::init()
{
    fixture.reset(new JobFixture);
    dir = &fixture->folder;
    KovRules::registrarFuncionRegistroPrueba(QStringLiteral("fGate"), gatedValidator, 1);
    for (QSemaphore *s : {&gate.reached, &gate.release})
        s->acquire(s->available());
    gate.stepping.storeRelease(1);
    gate.calls.storeRelease(0);
    gate.lockedDuringLine.storeRelease(0);
    gate.boxes.storeRelease(0);
    copyWatch.holdFrom.storeRelease(0);
    copyWatch.copied.storeRelease(0);
    for (QSemaphore *s : {&copyWatch.blocks, &copyWatch.reached, &copyWatch.release})
        s->acquire(s->available());
    KovCopia::setVigia(watchCopy);
    readWatch.holdFrom.storeRelease(0);
    readWatch.read.storeRelease(0);
    for (QSemaphore *s : {&readWatch.reached, &readWatch.release})
        s->acquire(s->available());
    KovLibro::setVigiaLectura(watchReading);
    published44.storeRelease(0);
    gate.totals.storeRelease(0);
    endHold.thread.storeRelease(0);
    endHold.left.storeRelease(0);
    endHold.summarised.storeRelease(0);
    for (QSemaphore *s : {&endHold.reached, &endHold.release})
        s->acquire(s->available());
    QVERIFY(dir->isValid());
    QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("work"))));
}

void TestKovValidator::cleanup()
{
    const bool quiet = fixture->end();
    dir = nullptr;
    fixture.reset();
    // No watcher is left for the next test.
    KovCopia::setVigia(nullptr);
    KovLibro::setVigiaLectura(nullptr);
    KovLibro::setLecturaEnLinea(false);
    KovValidator::setPublishWatcher(nullptr);
    KovValidator::setSummaryWatcher(nullptr);
    KovValidator::setEndWatcher(nullptr);
    bookFolder.reset();
    QVERIFY2(quiet, "the engine's work went on after the test's jobs had ended");
    QCOMPARE(gate.lockedDuringLine.loadAcquire(), 0);
}

QJsonObject TestKovValidator::request(const QString &book, int nextendidas) const
{
    QJsonObject r;
    r.insert(QStringLiteral("generateDetail"), 1);
    r.insert(QStringLiteral("pathHacolKov"), dir->filePath(QStringLiteral("work")));
    r.insert(QStringLiteral("codigo"), QStringLiteral("080100"));
    r.insert(QStringLiteral("ruc"), QStringLiteral("20100066603"));
    r.insert(QStringLiteral("periodo"), QStringLiteral("20240100"));
    r.insert(QStringLiteral("path"), book);
    r.insert(QStringLiteral("ncolumnas"), 1);
    r.insert(QStringLiteral("nextendidas"), nextendidas);
    r.insert(QStringLiteral("columnas"), QJsonArray{column(QStringLiteral("0"))});
    return r;
}

QString TestKovValidator::runJob(const QJsonObject &request, void (*prepare)(const QString &))
{
    const QString ticket = fixture->newTicket();
    KovValidator job(ticket, encode(request));
    if (!job.init())
        return QString();
    if (prepare)
        prepare(ticket);
    job.run(&gMutex);
    return ticket;
}

QString TestKovValidator::bookPath() const
{
    const QString name = QStringLiteral("LE2010006660320240100080100001111.txt");
    return bookFolder ? bookFolder->filePath(name) : dir->filePath(name);
}

QString TestKovValidator::writeBook(const QByteArray &bytes) const
{
    const QString book = bookPath();
    return writeFile(book, bytes) ? book : QString();
}

void TestKovValidator::setupFailureLeavesTableAlone()
{
    QJsonObject r = request(dir->filePath(QStringLiteral("missing.txt")));
    const QString ticket = fixture->newTicket();
    KovValidator job(ticket, encode(r));
    QVERIFY(!job.init());
    QCOMPARE(job.getInitError(), QStringLiteral("906"));

    // A job whose set-up failed must not touch its record, even if run is called by mistake.
    QVERIFY(kovCancelJob(ticket));
    job.run(&gMutex);
    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    QVERIFY(record.getStatus().isRunning());
    QVERIFY(record.getStatus().isCancel());
    QCOMPARE(record.getStatus().getAvance(), 0);
    QVERIFY(kovRemoveJob(ticket));
}

void TestKovValidator::cleanBookEndsAtHundred()
{
    const QString book = dir->filePath(QStringLiteral("LE2010006660320240100080100001111.txt"));
    const QByteArray bytes("a|\nb|\nc|\n");
    QVERIFY(writeFile(book, bytes));
    const QString ticket = runJob(request(book));
    QVERIFY(!ticket.isEmpty());

    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    const KovStatus status = record.getStatus();
    QCOMPARE(status.getAvance(), 100);
    QCOMPARE(status.getRegistros(), qint64(3));
    QCOMPARE(status.getNerrores(), qint64(0));
    QVERIFY(!status.isRunning());
    QVERIFY(record.getErrores().isEmpty());
    QVERIFY(status.getPathWork().endsWith(QLatin1Char('/')));
    QVERIFY(!status.getNameFileDetail().isEmpty());
    QCOMPARE(readAll(status.getPathWork() + status.getNameFileDetail()), bytes);
    QVERIFY(kovRemoveJob(ticket));
}

void TestKovValidator::errorLimitProgressDecidesError44_data()
{
    QTest::addColumn<int>("tail");
    QTest::addColumn<bool>("error44");
    // The stop comes on line 1002; 6005 bytes are counted by then (1 + 4 + 1000 * 6), the first 1002 lines
    // hold 5008, so a tail of 997 unread bytes puts the count exactly at the size.
    QTest::newRow("count reaches the size: 98") << 997 << false;
    QTest::newRow("one byte short: 97") << 998 << true;
}

void TestKovValidator::errorLimitProgressDecidesError44()
{
    QFETCH(int, tail);
    QFETCH(bool, error44);

    // The first line fixes one field; every later line has two and fails the count, one error each.
    QByteArray bytes("a|\n");
    for (int i = 0; i < 1001; ++i)
        bytes += "a|b|\n";
    bytes += QByteArray(tail - 1, 'x') + '\n';
    const QString book = writeBook(bytes);
    QVERIFY(!book.isEmpty());

    const QString ticket = runJob(request(book));
    QVERIFY(!ticket.isEmpty());
    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    const QList<QString> found = codes(record);
    QCOMPARE(found.count(QStringLiteral("040")), 1001);
    QCOMPARE(found.count(QStringLiteral("010")), 1);
    QCOMPARE(found.contains(QStringLiteral("044")), error44);
    if (error44) {
        const QVariantMap last = record.getErrores().last().toMap();
        QCOMPARE(last.value(QStringLiteral("cod")).toString(), QStringLiteral("044"));
        QCOMPARE(last.value(QStringLiteral("fil")).toInt(), 0);
        QCOMPARE(last.value(QStringLiteral("col")).toInt(), 0);
    }
    const KovStatus status = record.getStatus();
    QCOMPARE(status.getAvance(), 100);
    QCOMPARE(status.getRegistros(), qint64(1002));
    QCOMPARE(status.getNerrores(), qint64(found.size()));
    // A book with errors is never copied.
    QVERIFY(!QFile::exists(status.getPathWork() + status.getNameFileDetail()));
    QVERIFY(kovRemoveJob(ticket));

    // The engine read to its end without a job decides the same end from its own count.
    KovLibro alone;
    KovControl control;
    alone.setTicket(fixture->newTicket());
    QVERIFY(alone.parse(encode(request(book))));
    alone.setControl(&control);
    while (alone.readLine() > 0) {
    }
    endAsTheJob(alone);
    QCOMPARE(control.getErrores(), record.getErrores());
}

void TestKovValidator::pdfDocumentIsCopiedNotRead()
{
    // The copy is named after the last 37 characters of the path: here the file name itself.
    const QString name = QStringLiteral("LE20100066603202401000801000011111.pdf");
    QCOMPARE(name.size(), 38);
    const QString book = dir->filePath(name);
    const QByteArray bytes("%PDF-1.4\nnot|a|book|\n\x01\x02");
    QVERIFY(writeFile(book, bytes));
    QJsonObject r = request(book);
    r.insert(QStringLiteral("isFilePDF"), 1);

    const QString ticket = runJob(r);
    QVERIFY(!ticket.isEmpty());
    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    const KovStatus status = record.getStatus();
    QCOMPARE(status.getAvance(), 100);
    QCOMPARE(status.getRegistros(), qint64(1));
    QCOMPARE(status.getNerrores(), qint64(0));
    QCOMPARE(status.getNestado7(), qint64(0));
    QVERIFY(record.getErrores().isEmpty());
    QCOMPARE(status.getNameFileDetail(), name.right(37));
    QCOMPARE(readAll(status.getPathWork() + status.getNameFileDetail()), bytes);

    const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    const QVariantMap sums = sumsOf(record);
    QCOMPARE(sums.value(QStringLiteral("cod_hash")).toString(), hash);
    QCOMPARE(sums.value(QStringLiteral("cod_hash_det")).toString(), hash);
    QVERIFY(kovRemoveJob(ticket));
}

QThread *TestKovValidator::startGatedJob(const QByteArray &bytes, QString *ticket, void (*prepare)(const QString &),
                                         qint64 size, bool aged,
                                         const std::function<bool(const QString &)> &beforeSetUp)
{
    const QString book = writeBook(bytes);
    if (book.isEmpty() || (size > bytes.size() && !QFile::resize(book, size)))
        return nullptr;
    if (aged) {
        struct timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 3600;
        times[1] = times[0];
        if (::utimensat(AT_FDCWD, QFile::encodeName(book).constData(), times, 0) != 0)
            return nullptr;
    }
    if (beforeSetUp && !beforeSetUp(book))
        return nullptr;
    QJsonObject r = request(book);
    r.insert(QStringLiteral("funcion"), QStringLiteral("fGate"));
    KovValidator *job = fixture->setUp(r, ticket);
    if (!job)
        return nullptr;
    if (prepare)
        prepare(*ticket);
    return fixture->start(job);
}

bool TestKovValidator::finish(QThread *thread)
{
    gate.stepping.storeRelease(0);
    gate.release.release(1000);
    return fixture->join(thread);
}

// Progress is the reading's or the copy's bytes moving, or the process's time on the processors: a second reading
// of the book, or checks, use it; a job that waits for nothing (a read that does not return) does not.
bool TestKovValidator::finishWhileMoving(QThread *thread)
{
    gate.stepping.storeRelease(0);
    gate.release.release(1000);
    const auto mark = [] { return readWatch.read.loadAcquire() + copyWatch.copied.loadAcquire(); };
    for (;;) {
        const qint64 bytes = mark();
        const std::clock_t busy = std::clock();
        if (thread->wait(kWait))
            return fixture->join(thread);
        if (mark() == bytes && std::clock() - busy < CLOCKS_PER_SEC)
            return false;
    }
}

bool TestKovValidator::stopHeldJob(QThread *thread, const QString &ticket, bool quit, bool released)
{
    // Expected before the stop: the job may take it and log at once, before this thread's next step.
    QTest::ignoreMessage(QtDebugMsg, "Se cancelo el proceso");
    if (quit)
        thread->requestInterruption();
    else if (!kovCancelJob(ticket) || (released && !kovRemoveJob(ticket)))
        return false;
    return fixture->join(thread);
}

void TestKovValidator::pdfChangedDuringItsCopy_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("kept");
    QTest::newRow("appended to") << "appended to" << false;
    QTest::newRow("overwritten, its times put back") << "overwritten, its times put back" << false;
    QTest::newRow("mode changed") << "mode changed" << true;
}

// A document changed while it is copied ends as one that could not be read whole: error 44, and no copy, no name for
// it and no hash of bytes the copy never held. One whose mode alone changed is copied and hashed as ever.
void TestKovValidator::pdfChangedDuringItsCopy()
{
    QFETCH(QString, change);
    QFETCH(bool, kept);
    const QString book = dir->filePath(QStringLiteral("LE20100066603202401000801000011111.pdf"));
    const QByteArray bytes = "%PDF-1.4\n" + QByteArray(2 * kCopyBlock, 'p');
    QVERIFY(writeFile(book, bytes));
    QJsonObject r = request(book);
    r.insert(QStringLiteral("isFilePDF"), 1);
    copyWatch.holdFrom.storeRelease(1);
    QString ticket;
    KovValidator *job = fixture->setUp(r, &ticket);
    QVERIFY(job);
    QThread *thread = fixture->start(job);
    const bool held = copyWatch.reached.tryAcquire(1, kWait);
    const FileChanges::Result result = FileChanges::change(book, change, QByteArray(bytes.size(), 'q'), bytes);
    copyWatch.release.release();
    QVERIFY(fixture->join(thread));
    QVERIFY(held);
    QCOMPARE(result, FileChanges::Changed);

    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    QCOMPARE(record.getStatus().getAvance(), 100);
    const QString folder = dir->filePath(QStringLiteral("work/20100066603/20240100080000"));
    if (kept) {
        QCOMPARE(codes(record), QList<QString>());
        QCOMPARE(readAll(folder + QLatin1Char('/') + record.getStatus().getNameFileDetail()), bytes);
        const QVariantMap sums = sumsOf(record);
        QCOMPARE(sums.value(QStringLiteral("cod_hash")).toString(), sha1(bytes));
        QCOMPARE(sums.value(QStringLiteral("cod_hash_det")).toString(), sha1(bytes));
    } else {
        QCOMPARE(codes(record), QList<QString>{QStringLiteral("044")});
        QVERIFY(record.getStatus().getNameFileDetail().isEmpty());
        QCOMPARE(record.getResumen(), QList<QVariant>());
        QCOMPARE(everything(folder), QStringList());
    }
    QVERIFY(kovRemoveJob(ticket));
}

void TestKovValidator::progressIsPublishedAfterEachLine()
{
    // 1000 bytes, the first line 100 with its line end: 1 + 101 counted bytes after it, 9.996 percent of 98.
    const QByteArray bytes = QByteArray(98, 'a') + "|\n" + QByteArray(898, 'b') + "|\n";
    QCOMPARE(bytes.size(), 1000);
    QString ticket;
    QThread *thread = startGatedJob(bytes, &ticket);
    QVERIFY(thread);

    QVERIFY(gate.reached.tryAcquire(1, kWait));
    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    QVERIFY(record.getStatus().isRunning());
    QCOMPARE(record.getStatus().getAvance(), 0);
    gate.release.release();

    QVERIFY(gate.reached.tryAcquire(1, kWait));
    QVERIFY(kovGetJob(ticket, &record));
    QCOMPARE(record.getStatus().getAvance(), 9);
    QCOMPARE(record.getStatus().getRegistros(), qint64(1));
    QCOMPARE(record.getStatus().getNestado7(), qint64(1));
    QVERIFY(record.getStatus().isRunning());

    QVERIFY(finish(thread));
    QVERIFY(kovGetJob(ticket, &record));
    QCOMPARE(record.getStatus().getAvance(), 100);
    QCOMPARE(record.getStatus().getRegistros(), qint64(2));
    QCOMPARE(record.getStatus().getNestado7(), qint64(2));
    QVERIFY(!record.getStatus().isRunning());
    QVERIFY(record.getErrores().isEmpty());
    QVERIFY(kovRemoveJob(ticket));
}

void TestKovValidator::cancelStopsAfterTheLineInProgress_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<qint64>("published");
    QTest::addColumn<bool>("copied");
    QTest::newRow("during the first line") << QByteArray("a|\nb|\nc|\nd|\n") << 1 << qint64(0) << true;
    QTest::newRow("after the first line") << QByteArray("a|\nb|\nc|\nd|\n") << 2 << qint64(1) << true;
    // Line 2 has a field too many: it is never handed to the validator, and the book is no longer copied.
    QTest::newRow("after a line with an error") << QByteArray("a|\nb|c|\nd|\ne|\n") << 2 << qint64(2) << false;
}

void TestKovValidator::cancelStopsAfterTheLineInProgress()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, cancelAt);
    QFETCH(qint64, published);
    QFETCH(bool, copied);
    QString ticket;
    QThread *thread = startGatedJob(bytes, &ticket);
    QVERIFY(thread);

    for (int line = 1; line < cancelAt; ++line) {
        QVERIFY(gate.reached.tryAcquire(1, kWait));
        gate.release.release();
    }
    QVERIFY(gate.reached.tryAcquire(1, kWait));
    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    QCOMPARE(record.getStatus().getRegistros(), published);
    QCOMPARE(indexFiles(ticket).size(), 1);
    QVERIFY(kovCancelJob(ticket));

    QTest::ignoreMessage(QtDebugMsg, "Se cancelo el proceso");
    QVERIFY(finish(thread));
    // No line after the one in progress was validated, and the job left the table.
    QCOMPARE(gate.calls.loadAcquire(), cancelAt);
    QVERIFY(!kovGetJob(ticket, &record));
    QVERIFY(indexFiles(ticket).isEmpty());
    // Without errors so far the book is still copied; no summary file is written.
    const QString folder = dir->filePath(QStringLiteral("work/20100066603/20240100080000"));
    QCOMPARE(QDir(folder).entryList(QDir::Files),
             copied ? QStringList{QString::fromLatin1(kDetail)} : QStringList());
    if (copied)
        QCOMPARE(readAll(folder + QLatin1Char('/') + QString::fromLatin1(kDetail)), bytes);
}

void TestKovValidator::stopLeavesTheChecksInProgress_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("quit");
    QTest::addColumn<bool>("oneBatch");
    QTest::addColumn<bool>("released");
    // In a book of one batch a single thread checks the lines: once the held one is let go, none follows it.
    QTest::newRow("cancel, first line") << 100 << 1 << false << true << false;
    QTest::newRow("cancel, tenth line of one batch") << 100 << 10 << false << true << false;
    QTest::newRow("cancel, last line of a full batch") << 128 << 128 << false << true << false;
    // Batches after the held one are checked meanwhile, as far as what is in flight allows, and the reading waits.
    QTest::newRow("cancel, a batch among many in flight") << 20000 << 1000 << false << false << false;
    // The record released at once after its cancel: the cancel stands all the same.
    QTest::newRow("cancel and release, tenth line of one batch") << 100 << 10 << false << true << true;
    QTest::newRow("cancel and release, a batch among many in flight") << 20000 << 1000 << false << false << true;
    // The service ends: the job's thread is asked to end, and the job keeps the copy a cancel keeps.
    QTest::newRow("the service ends, tenth line of one batch") << 100 << 10 << true << true << false;
    QTest::newRow("the service ends, a batch among many in flight") << 20000 << 1000 << true << false << false;
}

// A line held inside its check: the merge waits for its batch, and a stop still ends the job at once, while the line
// is held. Let go, the line ends, no later line is checked and the reading went no further.
void TestKovValidator::stopLeavesTheChecksInProgress()
{
    QFETCH(int, lines);
    QFETCH(int, held);
    QFETCH(bool, quit);
    QFETCH(bool, oneBatch);
    QFETCH(bool, released);
    QByteArray bytes;
    for (int i = 1; i <= lines; ++i)
        bytes += "L" + QByteArray::number(i) + "|\n";
    const QString book = writeBook(bytes);
    QVERIFY(!book.isEmpty());
    QJsonObject heldColumn = column(QStringLiteral("0"));
    heldColumn.insert(QStringLiteral("funcion"), QString::fromLatin1(HeldLines::name()));
    QJsonObject r = request(book);
    r.insert(QStringLiteral("columnas"), QJsonArray{heldColumn});
    HeldLines::hold(QStringLiteral("L%1").arg(held));

    QString ticket;
    KovValidator *job = fixture->setUp(r, &ticket);
    QVERIFY(job);
    QThread *thread = fixture->start(job);
    QVERIFY(HeldLines::waitHeld(1, kWait));
    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    QVERIFY(record.getStatus().getRegistros() < held);

    // The copy runs beside the reading and is given only a moment from the stop: the stop comes once it has ended,
    // so that whether it is kept does not hang on the machine's speed.
    QTRY_VERIFY_WITH_TIMEOUT(copyWatch.copied.loadAcquire() == bytes.size() && !threadNamed("orvantis-copia"), kWait);
    QVERIFY2(stopHeldJob(thread, ticket, quit, released), "the job waited for the line held in its check");
    QCOMPARE(HeldLines::waiting(), 1);
    QVERIFY(!kovGetJob(ticket, &record));
    QVERIFY(indexFiles(ticket).isEmpty());
    const QString folder = dir->filePath(QStringLiteral("work/20100066603/20240100080000"));
    QCOMPARE(everything(folder), QStringList{QString::fromLatin1(kDetail)});
    QCOMPARE(readAll(folder + QLatin1Char('/') + QString::fromLatin1(kDetail)), bytes);

    HeldLines::release();
    QVERIFY(KovHilos::esperaQuietud(kWait));
    if (oneBatch) {
        QCOMPARE(HeldLines::late(), 0);
        QCOMPARE(HeldLines::checked(), held);
    } else {
        QVERIFY2(HeldLines::checked() < lines / 2, QByteArray::number(HeldLines::checked()).constData());
    }
}

void TestKovValidator::releasedJobReappearsAtNextWriteBack()
{
    const QByteArray bytes("a|\nb|\nc|\nd|\n");
    QString ticket;
    QThread *thread = startGatedJob(bytes, &ticket);
    QVERIFY(thread);

    QVERIFY(gate.reached.tryAcquire(1, kWait));
    gate.release.release();
    QVERIFY(gate.reached.tryAcquire(1, kWait));
    QVERIFY(kovRemoveJob(ticket));
    gate.release.release();

    // The write-back after line 2 puts the record back.
    QVERIFY(gate.reached.tryAcquire(1, kWait));
    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    QCOMPARE(record.getStatus().getRegistros(), qint64(2));

    QVERIFY(finish(thread));
    QVERIFY(kovGetJob(ticket, &record));
    QCOMPARE(record.getStatus().getAvance(), 100);
    QCOMPARE(record.getStatus().getRegistros(), qint64(4));
    QVERIFY(!record.getStatus().isRunning());
    QVERIFY(kovRemoveJob(ticket));
}

void TestKovValidator::progressFollowsTheCountedBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("published");
    // Ten lines of ten bytes: 1 + 11 k bytes counted after line k, of 100; line 9 reaches the size exactly.
    QTest::newRow("ten lines of ten bytes") << QByteArray("abcdefgh|\n").repeated(10)
                                           << QList<int>{11, 22, 33, 44, 54, 65, 76, 87, 98};
    // A last line without its line end: the count reaches the size one line early and stays at 98.
    QTest::newRow("size reached before the last line") << QByteArray("a|\nb|") << QList<int>{98};
}

void TestKovValidator::progressFollowsTheCountedBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, published);
    QString ticket;
    QThread *thread = startGatedJob(bytes, &ticket);
    QVERIFY(thread);

    // Inside line k + 1 the table shows what the job published after line k.
    QVERIFY(gate.reached.tryAcquire(1, kWait));
    gate.release.release();
    KovControl record;
    for (int k = 1; k <= published.size(); ++k) {
        QVERIFY(gate.reached.tryAcquire(1, kWait));
        QVERIFY(kovGetJob(ticket, &record));
        QCOMPARE(record.getStatus().getAvance(), published.at(k - 1));
        QCOMPARE(record.getStatus().getRegistros(), qint64(k));
        QCOMPARE(record.getStatus().getNestado7(), qint64(k));
        gate.release.release();
    }
    QVERIFY(finish(thread));
    QVERIFY(kovGetJob(ticket, &record));
    QCOMPARE(record.getStatus().getAvance(), 100);
    QVERIFY(!codes(record).contains(QStringLiteral("044")));
    QVERIFY(kovRemoveJob(ticket));
}

void TestKovValidator::cancelSetBeforeTheRun_data()
{
    QTest::addColumn<bool>("releasedDuringFirstLine");
    QTest::newRow("record kept") << false;
    // A cancel answered stays with the job whatever follows it: the record does not come back.
    QTest::newRow("record released during the first line") << true;
}

void TestKovValidator::cancelSetBeforeTheRun()
{
    QFETCH(bool, releasedDuringFirstLine);
    QString ticket;
    QThread *thread = startGatedJob("a|\nb|\nc|\nd|\n", &ticket, cancelJob);
    QVERIFY(thread);

    QVERIFY(gate.reached.tryAcquire(1, kWait));
    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    QVERIFY(record.getStatus().isCancel());
    QVERIFY(record.getStatus().isRunning());
    if (releasedDuringFirstLine)
        QVERIFY(kovRemoveJob(ticket));
    QTest::ignoreMessage(QtDebugMsg, "Se cancelo el proceso");
    QVERIFY(finish(thread));
    QCOMPARE(gate.calls.loadAcquire(), 1);
    QVERIFY(!kovGetJob(ticket, &record));
}

void TestKovValidator::pdfJobTakesAStop_data()
{
    QTest::addColumn<bool>("copyHeld");
    QTest::addColumn<bool>("quit");
    // A cancel there before the job runs finds its small copy done within the copy's moment.
    QTest::newRow("cancelled before it runs") << false << false;
    QTest::newRow("cancelled while its copy is held") << true << false;
    QTest::newRow("the service ends while its copy is held") << true << true;
}

// A document is only copied, so its copy is its reading: a stop while it is made ends the job as a cancel during a
// book's lines does, out of the table at once, its copy kept only when it was done within its moment and no other
// file written.
void TestKovValidator::pdfJobTakesAStop()
{
    QFETCH(bool, copyHeld);
    QFETCH(bool, quit);
    const QString name = QStringLiteral("LE20100066603202401000801000011111.pdf");
    const QString book = dir->filePath(name);
    const QByteArray bytes = "%PDF-1.4\n" + QByteArray(copyHeld ? 2 * kCopyBlock : 0, 'p');
    QVERIFY(writeFile(book, bytes));
    QJsonObject r = request(book);
    r.insert(QStringLiteral("isFilePDF"), 1);
    const QString folder = dir->filePath(QStringLiteral("work/20100066603/20240100080000"));
    QString ticket;
    if (!copyHeld) {
        QTest::ignoreMessage(QtDebugMsg, "Se cancelo el proceso");
        ticket = runJob(r, cancelJob);
        QVERIFY(!ticket.isEmpty());
        QVERIFY(!kovGetJob(ticket, nullptr));
        QCOMPARE(readAll(folder + QLatin1Char('/') + name.right(37)), bytes);
        QCOMPARE(everything(folder), QStringList{name.right(37)});
        return;
    }
    copyWatch.holdFrom.storeRelease(1);
    KovValidator *job = fixture->setUp(r, &ticket);
    QVERIFY(job);
    QThread *thread = fixture->start(job);
    QVERIFY(copyWatch.reached.tryAcquire(1, kWait));
    QVERIFY(stopHeldJob(thread, ticket, quit));
    QVERIFY(!kovGetJob(ticket, nullptr));
    QCOMPARE(everything(folder), QStringList());
    copyWatch.release.release();
    QVERIFY(KovHilos::esperaQuietud(kWait));
    QCOMPARE(everything(folder), QStringList());
}

void TestKovValidator::entryTakesTheTableRecord()
{
    const QString book = writeBook("a|\nb|\n");
    QVERIFY(!book.isEmpty());

    // A record that is not there reads as a fresh one and is entered.
    {
        const QString ticket = runJob(request(book), releaseJob);
        QVERIFY(!ticket.isEmpty());
        KovControl record;
        QVERIFY(kovGetJob(ticket, &record));
        QCOMPARE(record.getStatus().getAvance(), 100);
        QCOMPARE(record.getStatus().getRegistros(), qint64(2));
        QVERIFY(kovRemoveJob(ticket));
    }

    // Whatever the record said, the job counts as running from its entry on.
    QString ticket;
    QThread *thread = startGatedJob("a|\nb|\n", &ticket, idleJob);
    QVERIFY(thread);
    QVERIFY(gate.reached.tryAcquire(1, kWait));
    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    QVERIFY(record.getStatus().isRunning());
    QVERIFY(finish(thread));
    QVERIFY(kovGetJob(ticket, &record));
    QVERIFY(!record.getStatus().isRunning());
    QVERIFY(kovRemoveJob(ticket));
}

void TestKovValidator::finalStatusNamesTheResultFiles_data()
{
    QTest::addColumn<int>("generateDetail");
    QTest::addColumn<int>("generateQVR");
    QTest::addColumn<QString>("resumen");
    QTest::addColumn<QString>("agregado");
    QTest::addColumn<QString>("casillas");
    const QString r = QString::fromLatin1(kResumen);
    const QString a = QString::fromLatin1(kAgregado);
    const QString c = QString::fromLatin1(kCasillas);
    QTest::newRow("detail") << 1 << 0 << r << a << QString();
    QTest::newRow("detail and boxes") << 1 << 1 << r << a << c;
    QTest::newRow("boxes") << 0 << 1 << QString() << QString() << c;
    QTest::newRow("flags other than 1") << 2 << 2 << QString() << QString() << QString();
}

void TestKovValidator::finalStatusNamesTheResultFiles()
{
    QFETCH(int, generateDetail);
    QFETCH(int, generateQVR);
    QFETCH(QString, resumen);
    QFETCH(QString, agregado);
    QFETCH(QString, casillas);
    const QString book = writeBook("a|\nb|\n");
    QVERIFY(!book.isEmpty());
    QJsonObject r = request(book);
    r.insert(QStringLiteral("generateDetail"), generateDetail);
    r.insert(QStringLiteral("generateQVR"), generateQVR);
    const QString ticket = runJob(r);
    QVERIFY(!ticket.isEmpty());

    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    const KovStatus status = record.getStatus();
    QCOMPARE(status.getNerrores(), qint64(0));
    QCOMPARE(status.getPathWork(),
             dir->filePath(QStringLiteral("work")) + QStringLiteral("/20100066603/20240100080000/"));
    QCOMPARE(status.getNameFileDetail(), QString::fromLatin1(kDetail));
    QCOMPARE(status.getNameFileResumen(), resumen);
    QCOMPARE(status.getNameFileAgregado(), agregado);
    QCOMPARE(status.getNameFileCasillas(), casillas);
    const QStringList published = QStringList{status.getNameFileDetail(), resumen, agregado, casillas};
    for (const QString &name : published) {
        if (!name.isEmpty())
            QVERIFY2(QFile::exists(status.getPathWork() + name), qPrintable(name));
    }
    QVERIFY(indexFiles(ticket).isEmpty());
    QVERIFY(kovRemoveJob(ticket));
}

void TestKovValidator::errorCountIsTakenAfterTheSummary()
{
    const QString book = writeBook("a|\nb|\n");
    QVERIFY(!book.isEmpty());
    // A folder where the summary file belongs: the summary cannot write it and reports 999, and the job's files go
    // with it.
    QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("work/20100066603/20240100080000/"))
                          + QString::fromLatin1(kResumen)));
    const QString ticket = runJob(request(book));
    QVERIFY(!ticket.isEmpty());

    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    const KovStatus status = record.getStatus();
    QCOMPARE(codes(record), QList<QString>{QStringLiteral("999")});
    QCOMPARE(status.getNerrores(), qint64(1));
    QCOMPARE(status.getAvance(), 100);
    QCOMPARE(status.getNameFileDetail(), QString());
    QCOMPARE(status.getNameFileResumen(), QString());
    QCOMPARE(status.getNameFileAgregado(), QString());
    QVERIFY(!QFile::exists(status.getPathWork() + QString::fromLatin1(kDetail)));
    QVERIFY(kovRemoveJob(ticket));
}

void TestKovValidator::boxesAreTextsWhileRunningAndWholeAtTheEnd()
{
    gate.boxes.storeRelease(1);
    QString ticket;
    QThread *thread = startGatedJob("a|\nb|\n", &ticket);
    QVERIFY(thread);
    QVERIFY(gate.reached.tryAcquire(1, kWait));
    gate.release.release();
    QVERIFY(gate.reached.tryAcquire(1, kWait));

    // After line 1 of 6 bytes: 5 counted, 81.67 percent of 98.
    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    QCOMPARE(record.getStatus().toJson(), QStringLiteral(
        "{\n"
        "    \"avance\": 81,\n"
        "    \"nerrores\": 0,\n"
        "    \"nregistros\": 1\n"
        "}\n"));
    QCOMPARE(record.toJson(), QStringLiteral(
        "{\n"
        "    \"casillas\": [\n"
        "        {\n"
        "            \"atrib\": \"140\",\n"
        "            \"valor\": \"12.600\"\n"
        "        },\n"
        "        {\n"
        "            \"atrib\": \"100\",\n"
        "            \"valor\": \"-5.000\"\n"
        "        }\n"
        "    ],\n"
        "    \"control\": {\n"
        "        \"archivoAgregado\": \"\",\n"
        "        \"archivoCasillas\": \"\",\n"
        "        \"archivoDetalle\": \"\",\n"
        "        \"archivoResumen\": \"\",\n"
        "        \"avance\": 81,\n"
        "        \"directorio\": \"\",\n"
        "        \"nerrores\": 0,\n"
        "        \"nestado7\": 1,\n"
        "        \"nregistros\": 1\n"
        "    },\n"
        "    \"errores\": [\n"
        "    ],\n"
        "    \"resumen\": [\n"
        "    ]\n"
        "}\n"));

    QVERIFY(finish(thread));
    QVERIFY(kovGetJob(ticket, &record));
    const QJsonObject result = QJsonDocument::fromJson(record.toJson().toUtf8()).object();
    const QJsonArray boxes = result.value(QStringLiteral("casillas")).toArray();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0).toObject().value(QStringLiteral("valor")), QJsonValue(25));
    QCOMPARE(boxes.at(1).toObject().value(QStringLiteral("valor")), QJsonValue(QStringLiteral("0")));
    const QJsonObject control = result.value(QStringLiteral("control")).toObject();
    QCOMPARE(control.value(QStringLiteral("avance")), QJsonValue(100));
    QCOMPARE(control.value(QStringLiteral("nestado7")), QJsonValue(2));
    QCOMPARE(control.value(QStringLiteral("nregistros")), QJsonValue(2));
    QCOMPARE(control.value(QStringLiteral("archivoDetalle")), QJsonValue(QString::fromLatin1(kDetail)));
    QCOMPARE(control.value(QStringLiteral("archivoResumen")), QJsonValue(QString::fromLatin1(kResumen)));
    QCOMPARE(control.value(QStringLiteral("archivoCasillas")), QJsonValue(QString()));
    QCOMPARE(control.value(QStringLiteral("directorio")), QJsonValue(record.getStatus().getPathWork()));
    QVERIFY(!control.contains(QStringLiteral("running")) && !control.contains(QStringLiteral("cancel")));
    QVERIFY(kovRemoveJob(ticket));
}

void TestKovValidator::copyDroppedWhenErrorsFollowIt_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("holdCopy");
    QTest::addColumn<QList<QString>>("expected");
    // Line 2 has a field too many, found once the copy has the whole book.
    QTest::newRow("error after the copy finished") << QByteArray("a|\nb|c|\nd|\n") << false
                                                   << QList<QString>{QStringLiteral("040")};
    // The error limit stops the reading while the copy is held half-way.
    QList<QString> limit;
    for (int i = 0; i < 1001; ++i)
        limit << QStringLiteral("040");
    limit << QStringLiteral("010") << QStringLiteral("044");
    QTest::newRow("error limit with the copy half-way")
        << QByteArray("a|\n") + QByteArray("a|b|\n").repeated(1001) + QByteArray("c|\n").repeated(400000) << true
        << limit;
}

// A book with errors keeps no copy, however far the copy had come: nothing is published and no temporary file is
// left.
void TestKovValidator::copyDroppedWhenErrorsFollowIt()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, holdCopy);
    QFETCH(QList<QString>, expected);
    copyWatch.holdFrom.storeRelease(holdCopy ? 1 : 0);
    QString ticket;
    QThread *thread = startGatedJob(bytes, &ticket);
    QVERIFY(thread);

    QVERIFY(gate.reached.tryAcquire(1, kWait));
    if (holdCopy) {
        QVERIFY(copyWatch.reached.tryAcquire(1, kWait));
        QCOMPARE(copyWatch.copied.loadAcquire(), qint64(kCopyBlock));
    } else {
        while (copyWatch.copied.loadAcquire() < bytes.size())
            QVERIFY(copyWatch.blocks.tryAcquire(1, kWait));
    }
    copyWatch.release.release();
    QVERIFY(finish(thread));

    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    QCOMPARE(codes(record), expected);
    QCOMPARE(record.getStatus().getAvance(), 100);
    QCOMPARE(everything(dir->filePath(QStringLiteral("work/20100066603/20240100080000"))), QStringList());
    QVERIFY(indexFiles(ticket).isEmpty());
    QVERIFY(kovRemoveJob(ticket));
}

void TestKovValidator::cancelDuringTheCopy_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("linesBefore");
    QTest::addColumn<bool>("quit");
    // The reading has read the whole book when the stop comes: the copy has nothing left to read that the job did
    // not. Otherwise the job's lines in flight hold the reading back.
    QTest::addColumn<bool>("readWhole");
    // The book grows by a hundred megabytes of zeros once the reading has read it, before the stop.
    QTest::addColumn<bool>("grows");
    // The copy, held at its last block, is let go right after the stop; otherwise it is held until the job has ended.
    QTest::addColumn<bool>("letGo");
    QTest::addColumn<bool>("copied");
    const QByteArray tail = QByteArray("c|\n").repeated(400000);
    const QByteArray clean = QByteArray("a|\nb|\n") + tail;
    // Line 2 has a field too many and never reaches the validator.
    const QByteArray wrong = QByteArray("a|\nb|c|\n") + tail;
    // Past the copy's first block, and few enough lines that the reading holds them all in flight.
    const QByteArray inFlight = QByteArray("a|\nb|\n") + (QByteArray(997, 'c') + "|\n").repeated(1100);
    QTest::newRow("no error so far, the book read: the copy is finished")
        << inFlight << 2 << false << true << false << true << true;
    QTest::newRow("an error so far: the copy is dropped") << wrong << 1 << false << false << false << false << false;
    // A copy that does not finish within a moment of the stop is dropped whole, and the job does not wait for it,
    // whatever the reading had read.
    QTest::newRow("no error so far, the book not read: dropped")
        << clean << 2 << false << false << false << false << false;
    QTest::newRow("no error so far, the book read, the copy held: dropped")
        << inFlight << 2 << false << true << false << false << false;
    // A book that grew holds no one content the copy could equal.
    QTest::newRow("the book read and grown, the copy finished: dropped")
        << inFlight << 2 << false << true << true << true << false;
    QTest::newRow("the book read and grown, the copy held: dropped")
        << inFlight << 2 << false << true << true << false << false;
    QTest::newRow("the service ends, the copy unfinished: dropped")
        << clean << 2 << true << false << false << false << false;
    QTest::newRow("the service ends, the book read: dropped")
        << inFlight << 2 << true << true << false << false << false;
    QTest::newRow("the service ends, an error so far: dropped")
        << wrong << 1 << true << false << false << false << false;
}

// A job cancelled while its copy is under way keeps the copy only when it is finished within a moment of the cancel
// and equals the book as the job found it; otherwise nothing is left of it, and the job ends without waiting for it.
void TestKovValidator::cancelDuringTheCopy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, linesBefore);
    QFETCH(bool, quit);
    QFETCH(bool, readWhole);
    QFETCH(bool, grows);
    QFETCH(bool, letGo);
    QFETCH(bool, copied);
    copyWatch.holdFrom.storeRelease(letGo ? bytes.size() : 1);
    QString ticket;
    QThread *thread = startGatedJob(bytes, &ticket);
    QVERIFY(thread);

    for (int line = 0; line < linesBefore; ++line) {
        QVERIFY(gate.reached.tryAcquire(1, kWait));
        gate.release.release();
    }
    QVERIFY(gate.reached.tryAcquire(1, kWait));
    QVERIFY(copyWatch.reached.tryAcquire(1, kWait));
    if (readWhole)
        QTRY_COMPARE_WITH_TIMEOUT(readWatch.read.loadAcquire(), qint64(bytes.size()), kWait);
    const QString book = dir->filePath(QStringLiteral("LE2010006660320240100080100001111.txt"));
    if (grows)
        QVERIFY(QFile::resize(book, bytes.size() + 100 * qint64(kCopyBlock)));
    if (quit)
        thread->requestInterruption();
    else
        QVERIFY(kovCancelJob(ticket));
    QTest::ignoreMessage(QtDebugMsg, "Se cancelo el proceso");
    if (letGo)
        copyWatch.release.release();
    QVERIFY(finish(thread));
    // Let go only now: a copy dropped meanwhile finds its file already gone.
    copyWatch.release.release();
    QVERIFY(KovHilos::esperaQuietud(kWait));
    // Neither the reading nor the copy read past the size the book had at set-up.
    if (readWhole)
        QCOMPARE(readWatch.read.loadAcquire(), qint64(bytes.size()));
    QVERIFY(copyWatch.copied.loadAcquire() <= bytes.size());

    KovControl record;
    QVERIFY(!kovGetJob(ticket, &record));
    QVERIFY(indexFiles(ticket).isEmpty());
    const QString folder = dir->filePath(QStringLiteral("work/20100066603/20240100080000"));
    QCOMPARE(everything(folder), copied ? QStringList{QString::fromLatin1(kDetail)} : QStringList());
    if (copied)
        QCOMPARE(readAll(folder + QLatin1Char('/') + QString::fromLatin1(kDetail)), bytes);
}

namespace {

// The lines of the block the reading is held in, the one the block ends inside counted: how far the block reaches is
// the reading's own figure, which its watch tells.
const qint64 kLinesOfTheHeldBlock = -1;

} // namespace

void TestKovValidator::bookChangedUnderTheJob_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<qint64>("lines");
    QTest::addColumn<QList<QString>>("expected");
    // Where the change finds the job: its reading and its copy held in the middle of the book ("both"), the reading
    // done and the copy alone held there ("copy"), or the copy done and the reading alone held there ("reading").
    QTest::addColumn<QString>("held");
    const qint64 whole = 400000;
    const QList<QString> failedRead{QStringLiteral("044")};
    const QString both = QStringLiteral("both");
    QTest::newRow("unchanged") << "none" << whole << QList<QString>() << both;
    // The reading stops at the size the book had at set-up.
    QTest::newRow("appended to") << "append" << whole << failedRead << both;
    // The reading, held in its first block, finds the book cut to half under it: the line the block ends inside ends
    // the book now, one field short.
    QTest::newRow("cut to half") << "cut" << kLinesOfTheHeldBlock
                                 << QList<QString>{QStringLiteral("040"), QStringLiteral("044")} << both;
    // Same size, the same file: its bytes, read again, tell.
    QTest::newRow("rewritten in place, same size") << "rewrite" << whole << failedRead << both;
    // The job reads on the file it opened; its path names another by the end.
    QTest::newRow("renamed over by a book full of errors") << "rename errors" << whole << failedRead << both;
    QTest::newRow("renamed over by another valid book") << "rename valid" << whole << failedRead << both;
    QTest::newRow("removed") << "remove" << whole << failedRead << both;
    for (const QString &held : {both, QStringLiteral("copy"), QStringLiteral("reading")}) {
        const QString stage = held == both ? QString() : QStringLiteral(", the %1 alone held").arg(held);
        // Its times as they were but for its change time: only its bytes tell it from a change of metadata.
        QTest::newRow(qPrintable(QStringLiteral("overwritten, its times put back") + stage))
            << "overwritten, its times put back" << whole << failedRead << held;
        if (held != both) {
            // No time of the book moves: only the reading and the copy, which met other bytes there, tell.
            QTest::newRow(qPrintable(QStringLiteral("written through a mapping") + stage))
                << "mapped" << whole << failedRead << held;
        }
        // The book keeps its bytes: the job's result is the one it gets unchanged.
        for (const QString &change : FileChanges::metadata())
            QTest::newRow(qPrintable(change + stage)) << change << whole << QList<QString>() << held;
    }
}

// A book changed while its copy, and its reading or not, stand in the middle of it ends as a book that could not be
// read whole: error 44 at line 0, no copy and no name for it, no hash and no summary file of bytes the job never
// checked. An unchanged book keeps its copy, and both hashes are of the bytes the job read; so does one whose metadata
// alone changed.
void TestKovValidator::bookChangedUnderTheJob()
{
    QFETCH(QString, change);
    QFETCH(qint64, lines);
    QFETCH(QList<QString>, expected);
    QFETCH(QString, held);
    const QByteArray line("a|\n");
    const QByteArray before = line.repeated(400000);
    gate.stepping.storeRelease(0);
    readWatch.holdFrom.storeRelease(held == QLatin1String("copy") ? 0 : 1);
    copyWatch.holdFrom.storeRelease(held == QLatin1String("reading") ? 0 : 1);
    FileChanges::MappedWrites mapping;
    const auto mapped = [&mapping](const QString &path) { return mapping.map(path); };
    // On a tmpfs no time of the book moves whatever the machine's writeback did meanwhile: the reading and the copy
    // alone tell.
    if (change == QLatin1String("mapped"))
        bookFolder = tmpfsFolder();
    QString ticket;
    QThread *thread = startGatedJob(before, &ticket, nullptr, 0, true,
                                    change == QLatin1String("mapped") ? mapped : std::function<bool(const QString &)>());
    QVERIFY(thread);
    qint64 readTo = before.size();
    if (held == QLatin1String("copy")) {
        // The whole book read: the job is left to merge its lines and wait for its copy.
        QTRY_COMPARE_WITH_TIMEOUT(readWatch.read.loadAcquire(), qint64(before.size()), kWait);
    } else {
        QVERIFY(readWatch.reached.tryAcquire(1, kWait));
        readTo = readWatch.read.loadAcquire();
        QVERIFY(readTo < before.size());
    }
    if (held == QLatin1String("reading")) {
        QTRY_COMPARE_WITH_TIMEOUT(copyWatch.copied.loadAcquire(), qint64(before.size()), kWait);
    } else {
        QVERIFY(copyWatch.reached.tryAcquire(1, kWait));
        QVERIFY(copyWatch.copied.loadAcquire() < before.size());
    }
    const bool inTheHeldBlock = lines == kLinesOfTheHeldBlock;
    if (inTheHeldBlock) {
        QVERIFY2(readTo > before.size() / 2 && readTo % line.size() != 0,
                 "the block the reading is held in reaches past the half and ends inside a line");
        lines = (readTo + line.size() - 1) / line.size();
    }
    const QString book = bookPath();
    const QString other = dir->filePath(QStringLiteral("other.txt"));
    if (change == QLatin1String("append")) {
        QFile f(book);
        QVERIFY(f.open(QIODevice::Append));
        QCOMPARE(f.write(QByteArray("b|\n").repeated(1000)), qint64(3000));
    } else if (change == QLatin1String("cut")) {
        QVERIFY(QFile::resize(book, before.size() / 2));
    } else if (change == QLatin1String("rewrite")) {
        QVERIFY(writeFile(book, QByteArray("b|\n").repeated(400000)));
    } else if (change.startsWith(QLatin1String("rename"))) {
        const QByteArray line = change.endsWith(QLatin1String("errors")) ? "x|y|\n" : "b|\n";
        QVERIFY(writeFile(other, line.repeated(400000)));
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(book).constData()) == 0);
    } else if (change == QLatin1String("remove")) {
        QVERIFY(QFile::remove(book));
    } else if (change == QLatin1String("mapped")) {
        // Past what the reading or the copy held has read, in its last tenth.
        struct stat times;
        QCOMPARE(::stat(QFile::encodeName(book).constData(), &times), 0);
        const qint64 at = before.size() - before.size() / 10;
        QVERIFY(at > readWatch.read.loadAcquire() || held == QLatin1String("copy"));
        QVERIFY(at > copyWatch.copied.loadAcquire() || held == QLatin1String("reading"));
        QVERIFY(mapping.write(at, QByteArray("b|\n").repeated(1000)));
        if (!FileChanges::sameTimes(book, times)) {
            readWatch.release.release();
            copyWatch.release.release();
            QVERIFY(finish(thread));
            QSKIP("the file system moved the book's times on a write through its mapping");
        }
    } else if (change != QLatin1String("none")) {
        const FileChanges::Result result = FileChanges::change(book, change, QByteArray("b|\n").repeated(400000), before);
        if (result == FileChanges::Unsupported) {
            copyWatch.release.release();
            QVERIFY(finish(thread));
            QSKIP("the file system takes no such change");
        }
        QCOMPARE(result, FileChanges::Changed);
    }
    readWatch.release.release();
    copyWatch.release.release();
    QVERIFY(finishWhileMoving(thread));
    QVERIFY(KovHilos::esperaQuietud(kWait));
    QVERIFY(readWatch.read.loadAcquire() <= before.size() && copyWatch.copied.loadAcquire() <= before.size());

    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    const KovStatus status = record.getStatus();
    QCOMPARE(status.getAvance(), 100);
    QCOMPARE(status.getRegistros(), lines);
    QCOMPARE(codes(record), expected);
    const QVariantMap sums = sumsOf(record);
    const QString folder = dir->filePath(QStringLiteral("work/20100066603/20240100080000"));
    if (expected.isEmpty()) {
        QCOMPARE(readAll(status.getPathWork() + status.getNameFileDetail()), before);
        QCOMPARE(sums.value(QStringLiteral("cod_hash")).toString(), sha1(before));
        QCOMPARE(sums.value(QStringLiteral("cod_hash_det")).toString(), sha1(before));
        QCOMPARE(sums.value(QStringLiteral("cnt_tam_det")).toString(), QString::number(before.size()));
        QCOMPARE(everything(folder), (QStringList{QString::fromLatin1(kResumen), QString::fromLatin1(kAgregado),
                                                  QString::fromLatin1(kDetail)}));
    } else {
        const QVariantMap last = record.getErrores().constLast().toMap();
        QCOMPARE(last.value(QStringLiteral("fil")).toInt(), 0);
        QCOMPARE(last.value(QStringLiteral("col")).toInt(), 0);
        // The line short of its field is the one the block ends inside.
        if (inTheHeldBlock)
            QCOMPARE(record.getErrores().constFirst().toMap().value(QStringLiteral("fil")).toLongLong(), lines);
        QVERIFY(status.getNameFileDetail().isEmpty());
        QVERIFY(status.getNameFileResumen().isEmpty());
        QVERIFY(!sums.contains(QStringLiteral("cod_hash")) && !sums.contains(QStringLiteral("cod_hash_det")));
        QCOMPARE(everything(folder), QStringList());
    }
    QVERIFY(indexFiles(ticket).isEmpty());
    QVERIFY(kovRemoveJob(ticket));
}

namespace {

QString totalsOf(const KovControl &record)
{
    QStringList texts;
    const QList<QList<QVariant>> lists{record.getResumen(), record.getAgregado(), record.getCasillas(),
                                       record.getAuxResumen()};
    for (const QList<QVariant> &list : lists) {
        for (const QVariant &v : list) {
            const QVariantMap m = v.toMap();
            texts << m.value(QStringLiteral("atrib")).toString() + QLatin1Char('=')
                         + m.value(QStringLiteral("valor")).toString();
        }
        texts << QStringLiteral(";");
    }
    return texts.join(QLatin1Char(' '));
}

} // namespace

// A record copied out of the table while the job runs holds the totals of the lines its counts say were read,
// and keeps them while the job goes on merging into its own record.
void TestKovValidator::pollsSeeTheTotalsOfTheLastPublishedLine()
{
    gate.totals.storeRelease(1);
    QString ticket;
    QThread *thread = startGatedJob("a|\nb|\nc|\n", &ticket);
    QVERIFY(thread);

    QVERIFY(gate.reached.tryAcquire(1, kWait));
    KovControl first;
    QVERIFY(kovGetJob(ticket, &first));
    QCOMPARE(first.getStatus().getRegistros(), qint64(0));
    QCOMPARE(totalsOf(first), QStringLiteral("; ; ; ;"));
    gate.release.release();

    QVERIFY(gate.reached.tryAcquire(1, kWait));
    KovControl second;
    QVERIFY(kovGetJob(ticket, &second));
    const QString afterOne = QStringLiteral("mto_total=1.500 cnt_reg_e1=1.000 ; cdp_cnt_01=1 ; 107=2.250 ; "
                                            "mto_per__20231200=0.500 ;");
    QCOMPARE(second.getStatus().getRegistros(), qint64(1));
    QCOMPARE(totalsOf(second), afterOne);
    const QString secondJson = second.toJson();
    gate.release.release();

    QVERIFY(gate.reached.tryAcquire(1, kWait));
    KovControl third;
    QVERIFY(kovGetJob(ticket, &third));
    QCOMPARE(third.getStatus().getRegistros(), qint64(2));
    const QString afterTwo = QStringLiteral("mto_total=3.000 cnt_reg_e1=2 ; cdp_cnt_01=2 ; 107=4.500 ; "
                                            "mto_per__20231200=1.000 ;");
    QCOMPARE(totalsOf(third), afterTwo);
    QCOMPARE(totalsOf(second), afterOne);
    QCOMPARE(second.toJson(), secondJson);
    QVERIFY(secondJson.contains(QStringLiteral("\"valor\": \"2.250\"")));

    QVERIFY(finish(thread));
    KovControl last;
    QVERIFY(kovGetJob(ticket, &last));
    QCOMPARE(totalsOf(third), afterTwo);
    QCOMPARE(last.getStatus().getRegistros(), qint64(3));
    QCOMPARE(last.resumen.at(0).toMap().value(QStringLiteral("valor")), QVariant(QStringLiteral("4.500")));
    QCOMPARE(last.resumen.at(2).toMap().value(QStringLiteral("atrib")), QVariant(QStringLiteral("cod_hash")));
    QCOMPARE(last.resumen.at(3).toMap().value(QStringLiteral("valor")), QVariant(QStringLiteral("20231200=1.500")));
    QVERIFY(kovRemoveJob(ticket));
}

void TestKovValidator::stopDuringAnOverlongLine_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("oneThread");
    QTest::addColumn<bool>("quit");
    // How far into the long line the reading is held when the stop comes, and whether its read is let go then or
    // only once the job has ended.
    QTest::addColumn<qint64>("readTo");
    QTest::addColumn<bool>("readLetGo");
    QTest::addColumn<bool>("copyDone");
    QTest::addColumn<bool>("copied");
    // A whole number of batches of 128 lines: the long line comes alone in the batch that ends the reading.
    const QByteArray good = QByteArray("a|\n").repeated(20480);
    // Read on the job's thread, the lines before the long one are all merged when the cancel comes.
    const QByteArray few = QByteArray("a|\nb|\nc|\n");
    // Line 2 has a field too many and never reaches the validator.
    const QByteArray wrong = QByteArray("a|\nb|c|\nd|\n");
    // A cancel at the read that carries the line past what it may hold, the reading's last, which makes the long
    // line known however far the job has merged.
    const qint64 past = kLineBound + 1;
    // A copy let go at its last block finishes in the moment the cancel gives it, and is kept.
    QTest::newRow("cancel, first line") << QByteArray() << false << false << past << true << true << true;
    QTest::newRow("cancel, after 20,480 good lines") << good << false << false << past << true << true << true;
    QTest::newRow("cancel, after good lines, one thread") << few << true << false << past << true << true << true;
    // A copy that cannot finish in that moment is dropped whole, and the job does not wait for it.
    QTest::newRow("cancel, first line, copy held") << QByteArray() << false << false << past << true << false << false;
    QTest::newRow("cancel, after 20,480 good lines, copy held")
        << good << false << false << past << true << false << false;
    QTest::newRow("cancel, after good lines, one thread, copy held")
        << few << true << false << past << true << false << false;
    QTest::newRow("cancel, after a line with an error, one thread")
        << wrong << true << false << past << true << false << false;
    // The cancel stops the reading before it has seen what the line may hold: what is left of the book is the copy's
    // alone all the same, and given the same moment, whatever the reading saw of the line.
    QTest::newRow("cancel, the reading at its first read") << good << false << false << qint64(1) << false << true
                                                          << true;
    QTest::newRow("cancel, the reading at its first read, copy held")
        << good << false << false << qint64(1) << false << false << false;
    QTest::newRow("cancel, the reading half-way into the line, copy held")
        << good << false << false << kLineBound / 2 << false << false << false;
    QTest::newRow("cancel, first line, the reading in it, copy held")
        << QByteArray() << false << false << kLineBound / 4 << false << false << false;
    // The copy stays held until the job has ended: the service's end gives it its moment and drops it whole.
    QTest::newRow("the service ends, first line")
        << QByteArray() << false << true << kLineBound / 4 << false << false << false;
    QTest::newRow("the service ends, after 20,480 good lines")
        << good << false << true << kLineBound / 4 << false << false << false;
}

// A book whose last line, a sparse run of zeros, is far past what a line may hold: the reading stops in it, or at the
// stop, the copy alone reads on to the book's end, and a cancel or the service's end meanwhile is met as after the
// line in progress. The job leaves the table with no error 44, closes and removes its key index, writes no result
// file and keeps the copy only when no error came before and the copy finishes within a moment of the stop; the job
// ends while a copy that does not is still held, and nothing of that copy is left. A reading still held when the job
// has ended reads no further once let go.
void TestKovValidator::stopDuringAnOverlongLine()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, oneThread);
    QFETCH(bool, quit);
    QFETCH(qint64, readTo);
    QFETCH(bool, readLetGo);
    QFETCH(bool, copyDone);
    QFETCH(bool, copied);
    KovLibro::setLecturaEnLinea(oneThread);
    gate.stepping.storeRelease(0);
    copyWatch.holdFrom.storeRelease(copyDone ? kSparseBook : 1);
    const qint64 holdFrom = head.size() + readTo;
    readWatch.holdFrom.storeRelease(holdFrom);
    KovValidator::setPublishWatcher(watchPublished);
    QString ticket;
    QThread *thread = startGatedJob(head, &ticket, nullptr, kSparseBook);
    QVERIFY(thread);

    QVERIFY(readWatch.reached.tryAcquire(1, kWait));
    const qint64 held = readWatch.read.loadAcquire();
    QVERIFY(held >= holdFrom && held <= head.size() + kLineBound + 1);
    QVERIFY(copyWatch.reached.tryAcquire(1, kWait));
    KovControl record;
    if (oneThread) {
        QVERIFY(kovGetJob(ticket, &record));
        QCOMPARE(record.getStatus().getRegistros(), qint64(head.count('\n')));
    }
    QTest::ignoreMessage(QtDebugMsg, "Se cancelo el proceso");
    if (quit)
        thread->requestInterruption();
    else
        QVERIFY(kovCancelJob(ticket));
    if (readLetGo)
        readWatch.release.release();
    if (copyDone)
        copyWatch.release.release();
    // The job slot is free once the job's run is over: a held copy is still held then.
    const bool ended = thread->wait(kWait);
    readWatch.release.release();
    copyWatch.release.release();
    QVERIFY(finish(thread));
    QVERIFY2(ended, "the job waited for its copy");
    QVERIFY(KovHilos::esperaQuietud(kWait));
    if (!readLetGo)
        QCOMPARE(readWatch.read.loadAcquire(), held);

    QVERIFY(!kovGetJob(ticket, &record));
    QCOMPARE(published44.loadAcquire(), 0);
    QVERIFY(indexFiles(ticket).isEmpty());
    const QString folder = dir->filePath(QStringLiteral("work/20100066603/20240100080000"));
    QCOMPARE(everything(folder), copied ? QStringList{QString::fromLatin1(kDetail)} : QStringList());
    if (copied) {
        QFile book(dir->filePath(QStringLiteral("LE2010006660320240100080100001111.txt")));
        QFile copy(folder + QLatin1Char('/') + QString::fromLatin1(kDetail));
        QVERIFY(book.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.size(), kSparseBook);
        QCryptographicHash bookHash(QCryptographicHash::Sha1);
        QCryptographicHash copyHash(QCryptographicHash::Sha1);
        QVERIFY(bookHash.addData(&book) && copyHash.addData(&copy));
        QCOMPARE(copyHash.result(), bookHash.result());
    }
}

namespace {

// What stands for a job's place among the running jobs: it tells when the last holder lets go of it.
QAtomicInt placeFree;

struct Place
{
    ~Place() { placeFree.storeRelease(1); }
};

} // namespace

void TestKovValidator::stoppedChecksHoldThePlaceUntilTheyEnd_data()
{
    QTest::addColumn<int>("fieldLength");
    QTest::addColumn<bool>("quit");
    // The job is stopped while its line is held in a column function, or once the function has let the line go
    // to the next field.
    QTest::addColumn<bool>("stopWhileHeld");
    QTest::newRow("cancel, held") << 1 << false << true;
    QTest::newRow("the service ends, held") << 1 << true << true;
    // The costly pattern takes some seconds for a field this long, about a microsecond a character, unless the
    // stop gives its match up; the fields after it are left unchecked either way.
    QTest::newRow("cancel, held, a field of 12 MiB next") << 12 * 1024 * 1024 << false << true;
    QTest::newRow("cancel, in a field of 12 MiB") << 12 * 1024 * 1024 << false << false;
    QTest::newRow("the service ends, in a field of 12 MiB") << 12 * 1024 * 1024 << true << false;
}

// A job stopped while a check of its line cannot be stopped (a column function, or a match by QRegExp) ends at once;
// its place among the running jobs is still held by that check, and given back once the check ends. The own
// automaton gives its match of a long field up at once, and no later field or line is checked.
void TestKovValidator::stoppedChecksHoldThePlaceUntilTheyEnd()
{
    QFETCH(int, fieldLength);
    QFETCH(bool, quit);
    QFETCH(bool, stopWhileHeld);
    const QByteArray bytes = "X|" + QByteArray(fieldLength, 'a') + "|X|\nY|a|Y|\n";
    const QString book = writeBook(bytes);
    QVERIFY(!book.isEmpty());
    QJsonObject held = column(QStringLiteral("0"));
    held.insert(QStringLiteral("funcion"), QString::fromLatin1(HeldLines::name()));
    QJsonObject costly = column(QStringLiteral("0"));
    costly.insert(QStringLiteral("patron"),
                  QStringLiteral("(?:(?:a|aa|aaa|[b-z\u00f1\u20ac])*a(?:.|..){150}|[a-z\u00f1\u20ac]*)"));
    QJsonObject r = request(book, 3);
    r.insert(QStringLiteral("ncolumnas"), 3);
    r.insert(QStringLiteral("columnas"), QJsonArray{held, costly, held});
    HeldLines::hold(QStringLiteral("X"));
    placeFree.storeRelease(0);

    QString ticket;
    KovValidator *job = fixture->setUp(r, &ticket);
    QVERIFY(job);
    job->setPlace(std::make_shared<Place>());
    QThread *thread = fixture->start(job);
    QVERIFY(HeldLines::waitHeld(1, kWait));
    if (!stopWhileHeld)
        HeldLines::release();
    QVERIFY2(stopHeldJob(thread, ticket, quit), "the job waited for the check in its line");
    QVERIFY(!kovGetJob(ticket, nullptr));
    if (stopWhileHeld) {
        QCOMPARE(HeldLines::waiting(), 1);
        QCOMPARE(placeFree.loadAcquire(), 0);
        HeldLines::release();
    }
    QVERIFY(KovHilos::esperaQuietud(kWait));
    QCOMPARE(placeFree.loadAcquire(), 1);
    QCOMPARE(HeldLines::checked(), 1);
}

void TestKovValidator::readingStoppedShortEndsWith44_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A size past the bytes extends the book with zeros, as a sparse file.
    QTest::addColumn<qint64>("size");
    // Which thread's reads of the book are watched, and which of its reads fails, counted from 0; -1 for none.
    QTest::addColumn<QByteArray>("reader");
    QTest::addColumn<int>("failedRead");
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<qint64>("lines");
    // Reads of 1 MiB, 1 MiB and the last 20,000 bytes.
    const QByteArray book = fourByteLines(2, 5000);
    const QByteArray reading("orvantis-lee");
    const QByteArray copy("orvantis-copia");
    // The lines before the last read count more than the book's size: the progress alone would end it at 98.
    QTest::newRow("the reading's last read fails") << book << qint64(0) << reading << 2 << false << qint64(524288);
    QTest::newRow("an early read fails") << book << qint64(0) << reading << 1 << false << qint64(262144);
    // The reading reads the book whole; the copy alone fails.
    QTest::newRow("the copy's middle read fails") << book << qint64(0) << copy << 1 << false << qint64(529288);
    QTest::newRow("the copy's last read fails") << book << qint64(0) << copy << 2 << false << qint64(529288);
    QTest::newRow("a PDF document's only read fails") << book << qint64(0) << copy << 0 << true << qint64(1);
    const QByteArray head("a|\nb|\n");
    QTest::newRow("the book ends in an unterminated line past what a line may hold")
        << head << qint64(head.size() + kLineBound + 1) << reading << -1 << false << qint64(2);
}

// A reading that ended short of its book, on a read that failed or on a line too long to hold, never ends clean,
// whatever the bytes it counted say: error 44 alone, and no copy, no name for one and no hash, however far the copy
// came. A read of the copy's that failed is one of the book too. The same bytes read without the failure give the
// usual result.
void TestKovValidator::readingStoppedShortEndsWith44()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, size);
    QFETCH(QByteArray, reader);
    QFETCH(int, failedRead);
    QFETCH(bool, pdf);
    QFETCH(qint64, lines);
    const QString book = pdf ? dir->filePath(QStringLiteral("LE20100066603202401000801000011111.pdf")) : bookPath();
    QVERIFY(writeFile(book, bytes));
    if (size > 0)
        QVERIFY(QFile::resize(book, size));
    QJsonObject r = request(book);
    if (pdf)
        r.insert(QStringLiteral("isFilePDF"), 1);
    const QString folder = dir->filePath(QStringLiteral("work/20100066603/20240100080000"));
    KovControl record;
    std::unique_ptr<ReadGate> reads;
    if (failedRead >= 0) {
        const QString plain = runJob(r);
        QVERIFY(kovGetJob(plain, &record));
        QCOMPARE(codes(record), QList<QString>());
        QCOMPARE(record.getStatus().getRegistros(), pdf ? qint64(1) : qint64(bytes.count('\n')));
        QCOMPARE(sumsOf(record).value(QStringLiteral("cod_hash")).toString(), sha1(bytes));
        QCOMPARE(readAll(folder + QLatin1Char('/') + record.getStatus().getNameFileDetail()), bytes);
        QVERIFY(QDir(folder).removeRecursively());
        // That thread alone sees its read fail; the other reads on.
        reads.reset(new ReadGate(book, reader, failedRead, ReadGate::DenyOnce));
        if (!reads->isValid())
            QSKIP("reads of a file cannot be failed here (fanotify needs CAP_SYS_ADMIN)");
    }

    const QString ticket = runJob(r);
    QVERIFY(!ticket.isEmpty());
    if (reads)
        QCOMPARE(reads->denied(), 1);
    QVERIFY(kovGetJob(ticket, &record));
    const KovStatus status = record.getStatus();
    QCOMPARE(status.getAvance(), 100);
    QCOMPARE(status.getRegistros(), lines);
    QCOMPARE(codes(record), QList<QString>{QStringLiteral("044")});
    QVERIFY(status.getNameFileDetail().isEmpty());
    QVERIFY(status.getNameFileResumen().isEmpty());
    QVERIFY(!sumsOf(record).contains(QStringLiteral("cod_hash")));
    QVERIFY(!sumsOf(record).contains(QStringLiteral("cod_hash_det")));
    QCOMPARE(everything(folder), QStringList());
    QVERIFY(indexFiles(ticket).isEmpty());
}

void TestKovValidator::cancelBeforeTheEndIsTaken_data()
{
    QTest::addColumn<bool>("pdf");
    // "copy held": the cancel comes once every line is merged, the copy held at its last block; "done": once the job
    // is done with its book, before it decides its end; "summarised": once it has summarised, after its end.
    QTest::addColumn<QString>("stage");
    // The cancel is followed at once by the record's release.
    QTest::addColumn<bool>("released");
    // A job of the same request ran to its end first, into the same folder.
    QTest::addColumn<bool>("earlier");
    QTest::newRow("a book, its lines merged, its copy held") << false << "copy held" << false << false;
    QTest::newRow("a book done with") << false << "done" << false << false;
    QTest::newRow("a PDF document done with") << true << "done" << false << false;
    QTest::newRow("a book done with, cancelled and released") << false << "done" << true << false;
    QTest::newRow("a book done with, over an earlier job's files") << false << "done" << false << true;
    QTest::newRow("a book done with, cancelled and released, over an earlier job's files")
        << false << "done" << true << true;
    QTest::newRow("a PDF document done with, over an earlier job's files") << true << "done" << false << true;
    QTest::newRow("a book that has summarised") << false << "summarised" << false << false;
    // Released after its end: it keeps its files, and its record does not come back.
    QTest::newRow("a book that has summarised, cancelled and released") << false << "summarised" << true << false;
}

// A cancel answered before the job's end is taken whatever stage it finds the job in, and whatever follows it: the
// job leaves the table, so its ticket is unknown from then on, and of its files only the copy it finished is left,
// where no earlier job's file stands under its name; every name holds what it held before the job. A cancel after
// the job's end changes nothing of it.
void TestKovValidator::cancelBeforeTheEndIsTaken()
{
    QFETCH(bool, pdf);
    QFETCH(QString, stage);
    QFETCH(bool, released);
    QFETCH(bool, earlier);
    const QString name = pdf ? QStringLiteral("LE20100066603202401000801000011111.pdf")
                             : QStringLiteral("LE2010006660320240100080100001111.txt");
    const QString book = dir->filePath(name);
    const QByteArray bytes = pdf ? "%PDF-1.4\n" + QByteArray(1000, 'p') : QByteArray("a|\n").repeated(1000);
    QVERIFY(writeFile(book, bytes));
    QJsonObject r = request(book);
    r.insert(QStringLiteral("generateQVR"), 1);
    if (pdf)
        r.insert(QStringLiteral("isFilePDF"), 1);
    const QString folder = dir->filePath(QStringLiteral("work/20100066603/20240100080000"));
    const QString copy = pdf ? name.right(37) : QString::fromLatin1(kDetail);
    KovControl first;
    if (earlier) {
        const QString ticket = runJob(r);
        QVERIFY(kovGetJob(ticket, &first));
        QCOMPARE(codes(first), QList<QString>());
        // Its copy is the book as it stood then.
        QVERIFY(writeFile(book, bytes + (pdf ? "q" : "b|\n")));
    }
    const QMap<QString, QPair<ino_t, QByteArray>> before = filesOf(folder);
    void (*stop)(const QString &) = released ? cancelAndReleaseJob : cancelJob;
    if (stage != QLatin1String("summarised"))
        QTest::ignoreMessage(QtDebugMsg, "Se cancelo el proceso");
    QString ticket;
    if (stage == QLatin1String("copy held")) {
        gate.stepping.storeRelease(0);
        copyWatch.holdFrom.storeRelease(bytes.size());
        r.insert(QStringLiteral("funcion"), QStringLiteral("fGate"));
        KovValidator *job = fixture->setUp(r, &ticket);
        QVERIFY(job);
        QThread *thread = fixture->start(job);
        QVERIFY(copyWatch.reached.tryAcquire(1, kWait));
        KovControl record;
        QTRY_VERIFY_WITH_TIMEOUT(kovGetJob(ticket, &record) && record.getStatus().getRegistros() == 1000, kWait);
        stop(ticket);
        copyWatch.release.release();
        QVERIFY(fixture->join(thread));
    } else {
        if (stage == QLatin1String("done"))
            KovValidator::setEndWatcher(stop);
        else
            KovValidator::setSummaryWatcher(stop);
        ticket = runJob(r);
        QVERIFY(!ticket.isEmpty());
    }
    QVERIFY(indexFiles(ticket).isEmpty());
    if (stage == QLatin1String("summarised")) {
        KovControl record;
        QCOMPARE(kovGetJob(ticket, &record), !released);
        if (!released) {
            QCOMPARE(record.getStatus().getAvance(), 100);
            QCOMPARE(codes(record), QList<QString>());
        }
        QStringList all{QString::fromLatin1(kCasillas), QString::fromLatin1(kDetail), QString::fromLatin1(kAgregado),
                        QString::fromLatin1(kResumen)};
        all.sort();
        QCOMPARE(everything(folder), all);
        return;
    }
    QVERIFY(!kovGetJob(ticket, nullptr));
    if (!earlier) {
        QCOMPARE(everything(folder), QStringList{copy});
        QCOMPARE(readAll(folder + QLatin1Char('/') + copy), bytes);
        return;
    }
    QCOMPARE(filesOf(folder), before);
    const KovStatus status = first.getStatus();
    for (const QString &file : {status.getNameFileDetail(), status.getNameFileResumen(), status.getNameFileAgregado(),
                                status.getNameFileCasillas()}) {
        QVERIFY(!file.isEmpty());
        QVERIFY2(before.contains(file), qPrintable(file));
    }
}

// The job decides its end under the table's lock, and reads its record's cancel there: a cancel the record takes while
// the job waits for that lock is the one the job finds. It leaves the table and publishes nothing; a job that decided
// without the lock would have found no cancel, summarised and published its end.
void TestKovValidator::endIsDecidedUnderTheTableLock()
{
    if (systemCallOf(int(::gettid())).isEmpty())
        QSKIP("the system does not tell which system call a thread is in");
    QVERIFY(!writeBook(QByteArray("a|\n").repeated(1000)).isEmpty());
    KovValidator::setEndWatcher(holdAtTheEnd);
    KovValidator::setSummaryWatcher(watchSummary);
    QString ticket;
    KovValidator *job = fixture->setUp(request(bookPath()), &ticket);
    QVERIFY(job);
    QThread *thread = fixture->start(job);
    QVERIFY(endHold.reached.tryAcquire(1, kWait));
    const int jobThread = endHold.thread.loadAcquire();
    QTest::ignoreMessage(QtDebugMsg, "Se cancelo el proceso");
    {
        QMutexLocker lock(&gMutex);
        endHold.release.release();
        // Out of the watcher, the job's next wait in the kernel is for the table's lock; one that went on without
        // it summarises first.
        QTRY_VERIFY_WITH_TIMEOUT(endHold.summarised.loadAcquire()
                                     || (endHold.left.loadAcquire() && waitsOnAFutex(jobThread)),
                                 kWait);
        // Straight into the record: the job's own flag, which it reads without the lock, stays as it was.
        const auto it = gMap.find(ticket);
        QVERIFY(it != gMap.end());
        it.value().status.setCancel(true);
    }
    QVERIFY(fixture->join(thread));
    QCOMPARE(endHold.summarised.loadAcquire(), 0);
    QVERIFY(!kovGetJob(ticket, nullptr));
}

// A book whose metadata moved under the job is read again; a write behind that second reading, over bytes it has
// already passed, moves the book's modification time past what it showed before the second reading: the book changed,
// and the job ends with 44 and keeps no copy.
void TestKovValidator::writtenBehindTheSecondReading()
{
    const QByteArray bytes = QByteArray("a|\n").repeated(1024 * 1024);
    gate.stepping.storeRelease(0);
    copyWatch.holdFrom.storeRelease(1);
    // Its second reading is held once it has read its first mebibyte. The gate stands before the book is opened: the
    // system asks no gate about the reads of a file opened while none stood.
    std::unique_ptr<ReadGate> again;
    const auto gated = [&again](const QString &path) {
        again.reset(new ReadGate(path, "orvantis-relee", 1));
        return again->isValid();
    };
    QString ticket;
    QThread *thread = startGatedJob(bytes, &ticket, nullptr, 0, true, gated);
    if (again && !again->isValid())
        QSKIP("reads of a file cannot be held here (fanotify needs CAP_SYS_ADMIN)");
    QVERIFY(thread);
    QVERIFY(copyWatch.reached.tryAcquire(1, kWait));
    const QString book = bookPath();
    QCOMPARE(FileChanges::change(book, QStringLiteral("touched"), QByteArray(), bytes), FileChanges::Changed);
    copyWatch.release.release();
    QTRY_COMPARE_WITH_TIMEOUT(again->held(), 1, kWait);
    struct stat now;
    QCOMPARE(::stat(QFile::encodeName(book).constData(), &now), 0);
    FileChanges::waitPastChangeTime(now);
    QVERIFY(FileChanges::overwrite(book, QByteArray("b|\n").repeated(1000)));
    again->open();
    QVERIFY(finish(thread));

    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    QCOMPARE(codes(record), QList<QString>{QStringLiteral("044")});
    QVERIFY(record.getStatus().getNameFileDetail().isEmpty());
    QVERIFY(!sumsOf(record).contains(QStringLiteral("cod_hash")));
    QCOMPARE(everything(dir->filePath(QStringLiteral("work/20100066603/20240100080000"))), QStringList());
}

void TestKovValidator::bookEndingWith44IsNotReadAgain_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Which read of the reading's thread is denied, counted from 0; -1 for none.
    QTest::addColumn<int>("deniedRead");
    QTest::addColumn<QList<QString>>("ending");
    QList<QString> full;
    for (int i = 0; i < 1001; ++i)
        full << QStringLiteral("040");
    full << QStringLiteral("010") << QStringLiteral("044");
    QTest::newRow("the error list filled before its end")
        << QByteArray("a|\n") + QByteArray("a|b|\n").repeated(1001) + QByteArray("c|\n").repeated(400000) << -1 << full;
    QTest::newRow("a read of the book denied") << fourByteLines(2, 5000) << 1 << QList<QString>{QStringLiteral("044")};
    // The tail's read denied: the two mebibytes of lines before it count past the book's size, so the job's progress
    // is 98 and it asks for the book to be looked at; only the reading that stopped short keeps it from being read
    // again.
    QTest::newRow("a read of the book denied once 98 is reached")
        << fourByteLines(2, 5000) << 2 << QList<QString>{QStringLiteral("044")};
}

// A book that ends with 44 whatever its bytes say (the error list filled before its end, a reading that stopped
// short, whatever its progress) is not read again when its metadata moved: every read of a second reading is held,
// and the job ends all the same.
void TestKovValidator::bookEndingWith44IsNotReadAgain()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, deniedRead);
    QFETCH(QList<QString>, ending);
    std::unique_ptr<ReadGate> again;
    std::unique_ptr<ReadGate> denied;
    const auto gated = [&](const QString &path) {
        again.reset(new ReadGate(path, "orvantis-relee"));
        if (deniedRead >= 0)
            denied.reset(new ReadGate(path, "orvantis-lee", deniedRead, ReadGate::DenyOnce));
        return again->isValid() && (!denied || denied->isValid());
    };
    QString ticket;
    QThread *thread = startGatedJob(bytes, &ticket, nullptr, 0, true, gated);
    if ((again && !again->isValid()) || (denied && !denied->isValid()))
        QSKIP("reads of a file cannot be held here (fanotify needs CAP_SYS_ADMIN)");
    QVERIFY(thread);
    QVERIFY(gate.reached.tryAcquire(1, kWait));
    QCOMPARE(FileChanges::change(bookPath(), QStringLiteral("touched"), QByteArray(), bytes), FileChanges::Changed);
    QVERIFY2(finish(thread), "the job read its book again");
    QCOMPARE(again->seen(), 0);
    if (denied)
        QCOMPARE(denied->denied(), 1);

    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    QCOMPARE(codes(record), ending);
}

// A job left without a descriptor to read its book again, when its metadata moved under it, reports 999 and not a
// changed book: no 44, and no copy kept.
void TestKovValidator::noDescriptorToReadTheBookAgain()
{
    SKIP_UNDER_SANITIZERS_WITHOUT_DESCRIPTORS();
    const QByteArray bytes = QByteArray("a|\n").repeated(400000);
    gate.stepping.storeRelease(0);
    // The reading held at its first read, the copy at its last block: the copy's descriptors are taken too once it
    // has closed them, before the reading goes on to the end.
    readWatch.holdFrom.storeRelease(1);
    copyWatch.holdFrom.storeRelease(bytes.size());
    QString ticket;
    QThread *thread = startGatedJob(bytes, &ticket, nullptr, 0, true);
    QVERIFY(thread);
    QVERIFY(readWatch.reached.tryAcquire(1, kWait));
    QVERIFY(copyWatch.reached.tryAcquire(1, kWait));
    QCOMPARE(FileChanges::change(bookPath(), QStringLiteral("mode changed"), QByteArray(), bytes),
             FileChanges::Changed);
    bool exhausted;
    int copyDescriptors = 0;
    bool ended;
    {
        DescriptorsTaken taken;
        exhausted = taken.isExhausted();
        copyWatch.release.release();
        QDeadlineTimer limit(kWait);
        while (copyDescriptors < 2 && !limit.hasExpired()) {
            copyDescriptors += taken.takeFreed();
            QThread::msleep(5);
        }
        readWatch.release.release();
        ended = thread->wait(kWait);
    }
    QVERIFY(exhausted);
    QVERIFY(copyDescriptors >= 2);
    QVERIFY(ended);
    QVERIFY(finish(thread));

    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    QCOMPARE(codes(record), QList<QString>{QStringLiteral("999")});
    QCOMPARE(record.getStatus().getNerrores(), qint64(1));
    QVERIFY(record.getStatus().getNameFileDetail().isEmpty());
    QCOMPARE(everything(dir->filePath(QStringLiteral("work/20100066603/20240100080000"))), QStringList());
}

QTEST_GUILESS_MAIN(TestKovValidator)
#include "tst_kovvalidator.moc"
