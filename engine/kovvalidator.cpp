#include "kovvalidator.h"

#include "kovcontrol.h"
#include "kovjobtable.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// A cancel waits this long for the line in progress to be checked and merged, as it always takes effect after it;
// only a line whose checks take longer is left to end by itself.
const qint64 kCancelGraceMs = 1000;
// What a detail copy still under way is given from the moment the job sees its cancel or the service ending, well
// inside the 2 s the service waits for its jobs: a copy runs beside the reading, so it is mostly done by then, and
// one that is not may have the rest of a long book on a slow share to read.
const qint64 kQuitCopyMs = 1000;

std::atomic<bool> gEveryLine{false};
std::atomic<void (*)(const KovControl &, qint64)> gWatcher{nullptr};
std::atomic<void (*)(const QString &)> gSummaryWatcher{nullptr};
std::atomic<void (*)(const QString &)> gEndWatcher{nullptr};

bool threadAskedToEnd()
{
    return QThread::currentThread()->isInterruptionRequested();
}

} // namespace

KovValidator::KovValidator(const QString &ticket, const QString &request)
    : QObject(nullptr), ticket(ticket), request(request), progress(0), total(0), done(0), ready(false), takings(0),
      merged(0), stopWasSeen(false), copyMoment(QDeadlineTimer::Forever)
{
}

KovValidator::~KovValidator() = default;

bool KovValidator::init(const std::function<bool()> &turno)
{
    book.setTicket(ticket);
    ready = book.parse(request, turno);
    if (ready)
        return true;
    initError = book.getParseError();
    return false;
}

QString KovValidator::getInitError() const
{
    return initError;
}

void KovValidator::setPlace(std::shared_ptr<const void> place)
{
    book.setPlaza(std::move(place));
}

void KovValidator::setProgress(int n)
{
    done += qint64(n) + 1;
    progress = currentProgress();
}

int KovValidator::getProgress() const
{
    return progress;
}

// The book counts the bytes its reading merged, and decides from that same count whether it was read whole: the
// progress shown follows it, so that 98 and "read whole" always go together.
void KovValidator::followBook()
{
    done = book.getBytesContados();
    progress = currentProgress();
}

int KovValidator::currentProgress() const
{
    // An empty book never reaches here (set-up refuses it), but a zero size must not divide.
    const double r = total > 0 ? double(done) / double(total) : 1.0;
    return r < 1.0 ? int(r * 98.0) : 98;
}

qint64 KovValidator::getTableTakings() const
{
    return takings;
}

void KovValidator::setPublishEveryLine(bool everyLine)
{
    gEveryLine.store(everyLine);
}

void KovValidator::setPublishWatcher(void (*watcher)(const KovControl &, qint64))
{
    gWatcher.store(watcher);
}

void KovValidator::setSummaryWatcher(void (*watcher)(const QString &))
{
    gSummaryWatcher.store(watcher);
}

void KovValidator::setEndWatcher(void (*watcher)(const QString &))
{
    gEndWatcher.store(watcher);
}

bool KovValidator::cancelPending() const
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// The job's own cancel, or the end of the service, which asks the job's thread to end.
bool KovValidator::stopRequested() const
{
    return quitting() || cancelPending();
}

bool KovValidator::quitting()
{
    return threadAskedToEnd();
}

bool KovValidator::stopSeen(bool stop)
{
    if (stop && !stopWasSeen) {
        stopWasSeen = true;
        copyMoment = QDeadlineTimer(kQuitCopyMs);
    }
    return stop;
}

std::function<bool()> KovValidator::stopOutlastsCopy(const std::function<bool()> &stop)
{
    return [this, stop] { return stopSeen(stop()) && copyMoment.hasExpired(); };
}

bool KovValidator::stopped()
{
    return stopSeen(stopRequested()) || stopWasSeen;
}

void KovValidator::publish(QMutex *mutex, KovControl *control, bool last)
{
    QMutexLocker lock(mutex);
    ++takings;
    const auto it = gMap.find(ticket);
    if (it == gMap.end()) {
        // A record released while the job runs comes back with its next write-back; not once a cancel was answered
        // for it, which no release takes back.
        if (cancelPending()) {
            if (last)
                kovLeaveCancelFlag(ticket, cancel);
            return;
        }
        gMap.insert(ticket, *control);
    } else {
        // A cancel set since the last read must survive this write, or the request would be lost.
        if (it.value().status.isCancel())
            control->status.setCancel(true);
        it.value() = *control;
    }
    // A cancel once seen stays seen: only a new one changes the flag.
    if (cancel && control->status.isCancel())
        cancel->store(true, std::memory_order_relaxed);
    if (void (*watcher)(const KovControl &, qint64) = gWatcher.load())
        watcher(*control, merged);
    if (last)
        kovLeaveCancelFlag(ticket, cancel);
}

KovLibro::Fin KovValidator::decideEnd(QMutex *mutex, KovLibro::Fin fin)
{
    QMutexLocker lock(mutex);
    ++takings;
    const auto it = gMap.find(ticket);
    const bool cancelled = stopped() || (it != gMap.end() && it.value().status.isCancel());
    return cancelled ? KovLibro::Fin::Cancelado : fin;
}

void KovValidator::leave(QMutex *mutex)
{
    QMutexLocker lock(mutex);
    ++takings;
    gMap.remove(ticket);
    kovLeaveCancelFlag(ticket, cancel);
}

void KovValidator::run(QMutex *mutex)
{
    if (!ready)
        return;
    if (!mutex)
        mutex = &gMutex;

    KovControl control;
    {
        QMutexLocker lock(mutex);
        ++takings;
        const auto it = gMap.constFind(ticket);
        const bool listed = it != gMap.constEnd();
        if (listed)
            control = it.value();
        control.status.setRunning(true);
        cancel = kovEnterCancelFlag(ticket, control.status.isCancel());
        // A record released once its cancel was answered, while the job was still being set up, stays out: the job
        // ends as a cancelled one.
        if (listed || !cancelPending())
            gMap.insert(ticket, control);
    }
    book.setControl(&control);
    total = book.getFileSize();
    followBook();

    // A copy still under way is given a moment from when the job saw its cancel or the service ending, and dropped
    // whole past it. A reading of the book again, made when some mark of the book moved under the job, ends at once
    // on a stop: nothing a stopped job reads is kept.
    const std::function<bool()> copyGiveUp = stopOutlastsCopy([this] { return stopRequested(); });
    const std::function<bool()> rereadGiveUp = [this] { return stopSeen(stopRequested()); };
    if (book.isFilePDF()) {
        // Not read: it counts as a line of one byte.
        setProgress(1);
        control.status.setAvance(progress);
        control.status.setRegistros(1);
        control.status.setNerrores(0);
        control.status.setNestado7(0);
        publish(mutex, &control);
        progress = 100;
        book.setNumLinea(1);
        book.completaInfoPdf();
    } else {
        // Copied beside the reading; only a book without errors keeps it.
        book.iniciaCopia();
        // Lines are checked ahead of the merge: a stop is looked for while the merge waits for them too, so that it
        // never waits long for a line whose checks take long, nor for a read of the book that does not return. The
        // service's end is met at once.
        book.setInterrupcion([this](qint64 waitedMs) {
            return stopSeen(quitting()) || (stopSeen(cancelPending()) && waitedMs >= kCancelGraceMs);
        });
        const bool everyLine = gEveryLine.load();
        // A stop, or one that came with the reading's end, is met after the line in progress.
        for (;;) {
            const int n = book.readLine();
            if (n == 0 || stopped())
                break;
            followBook();
            ++merged;
            control.status.setAvance(progress);
            control.status.setRegistros(book.getNumLinea());
            control.status.setNerrores(book.getNumErrores());
            control.status.setNestado7(book.getNumEstado7());
            // The lines in hand are merged in a moment: a poll meanwhile sees the record as it stood before them,
            // as it would have between two lines.
            if (everyLine || !book.siguienteEnMano())
                publish(mutex, &control);
        }
        book.setInterrupcion(nullptr);
    }
    // How the book ended is the engine's to decide, from whether the job stopped and from its own count of the book.
    const KovLibro::Fin read = book.concluye(stopped(), copyGiveUp, rereadGiveUp);
    if (void (*watcher)(const QString &) = gEndWatcher.load())
        watcher(ticket);

    // The cancel is decided under the table's lock, after the book is done with and before any file takes its
    // name: one found here leaves every name as it stood. One that comes while the job's results wait for their
    // folder's turn still ends the job as cancelled, with nothing of them in; a cancelled job's kept copy waits on
    // only for the service's end.
    const KovLibro::Fin end = decideEnd(mutex, read);
    if (end == KovLibro::Fin::Cancelado)
        book.setDetencion([] { return quitting(); });
    else
        book.setDetencion([this] { return stopRequested(); });
    book.aplicaFin(end);
    if (end == KovLibro::Fin::Cancelado || book.publicacionDetenida()) {
        // Out of the table only once its files are where they end: a client that reads the folder on "98" finds
        // them there.
        leave(mutex);
        qDebug() << "Se cancelo el proceso";
        book.setControl(nullptr);
        return;
    }

    control.status.setAvance(100);
    control.status.setRegistros(book.getNumLinea());
    control.status.setNerrores(book.getNumErrores());
    control.status.setNameFileDetail(book.getNameFileDetail());
    control.status.setNameFileResumen(book.getNameFileResumen());
    control.status.setNameFileAgregado(book.getNameFileAgregado());
    control.status.setNameFileCasillas(book.getNameFileCasillas());
    control.status.setPathWork(book.getPathWork());
    control.status.setRunning(false);
    // The engine must not keep a pointer to a record that dies with this call.
    book.setControl(nullptr);
    if (void (*watcher)(const QString &) = gSummaryWatcher.load())
        watcher(ticket);
    publish(mutex, &control, true);
}
