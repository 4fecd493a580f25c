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

bool threadAskedToEnd()
{
    return QThread::currentThread()->isInterruptionRequested();
}

} // namespace

KovValidator::KovValidator(const QString &ticket, const QString &request)
    : QObject(nullptr), ticket(ticket), request(request), progress(0), total(0), done(0), ready(false), takings(0),
      merged(0), copyMoment(QDeadlineTimer::Forever)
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
    step(n);
}

int KovValidator::getProgress() const
{
    return progress;
}

void KovValidator::step(qint64 n)
{
    done += n + 1;
    // An empty book never reaches here (set-up refuses it), but a zero size must not divide.
    const double r = total > 0 ? double(done) / double(total) : 1.0;
    progress = r < 1.0 ? int(r * 98.0) : 98;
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
    if (stop && copyMoment.isForever())
        copyMoment = QDeadlineTimer(kQuitCopyMs);
    return stop;
}

std::function<bool()> KovValidator::stopOutlastsCopy(const std::function<bool()> &stop)
{
    return [this, stop] { return stopSeen(stop()) && copyMoment.hasExpired(); };
}

bool KovValidator::stopped()
{
    return stopSeen(stopRequested()) || !copyMoment.isForever();
}

bool KovValidator::publish(QMutex *mutex, KovControl *control, bool last)
{
    QMutexLocker lock(mutex);
    ++takings;
    const auto it = gMap.find(ticket);
    // A cancel answered before the job's end is taken, whatever stage it found the job in: its record leaves.
    if (last && it != gMap.end() && it.value().status.isCancel()) {
        gMap.erase(it);
        kovLeaveCancelFlag(ticket, cancel);
        return false;
    }
    if (it == gMap.end()) {
        gMap.insert(ticket, *control);
    } else {
        // A cancel set since the last read must survive this write, or the request would be lost.
        if (it.value().status.isCancel())
            control->status.setCancel(true);
        it.value() = *control;
    }
    if (cancel)
        cancel->store(control->status.isCancel(), std::memory_order_relaxed);
    if (void (*watcher)(const KovControl &, qint64) = gWatcher.load())
        watcher(*control, merged);
    if (last)
        kovLeaveCancelFlag(ticket, cancel);
    return true;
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
        control = gMap.value(ticket);
        control.status.setRunning(true);
        gMap.insert(ticket, control);
        cancel = kovEnterCancelFlag(ticket, control.status.isCancel());
    }
    book.setControl(&control);
    total = book.getFileSize();
    step(0);

    bool cancelled = false;
    // A copy still under way is given a moment from when the job saw its cancel or the service ending, and dropped
    // whole past it. A reading of the book again, made when some mark of the book moved under the job, ends at once
    // on a stop: nothing a stopped job reads is kept.
    const std::function<bool()> copyGiveUp = stopOutlastsCopy([this] { return stopRequested(); });
    const std::function<bool()> rereadGiveUp = [this] { return stopSeen(stopRequested()); };
    if (book.isFilePDF()) {
        step(1);
        control.status.setAvance(progress);
        control.status.setRegistros(1);
        control.status.setNerrores(0);
        control.status.setNestado7(0);
        publish(mutex, &control);
        progress = 100;
        book.setNumLinea(1);
        book.completaInfoPdf();
        book.copyDetail(copyGiveUp, rereadGiveUp);
        book.closeHandles();
    } else {
        // Copied beside the reading; the copy is kept below only for a book without errors.
        book.iniciaCopia();
        // Lines are checked ahead of the merge: a stop is looked for while the merge waits for them too, so that it
        // never waits long for a line whose checks take long, nor for a read of the book that does not return. The
        // service's end is met at once.
        book.setInterrupcion([this](qint64 waitedMs) {
            return stopSeen(quitting()) || (stopSeen(cancelPending()) && waitedMs >= kCancelGraceMs);
        });
        const bool everyLine = gEveryLine.load();
        for (;;) {
            const int n = book.readLine();
            if (n == 0) {
                cancelled = book.isInterrumpida();
                break;
            }
            if (stopSeen(stopRequested())) {
                cancelled = true;
                break;
            }
            step(n);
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
        // A stop that came with the reading's end is met as after its last line.
        cancelled = cancelled || stopped();
        if (!cancelled && book.isLecturaCortada()) {
            // Not read whole: it ends with 44 whatever its bytes say, so its copy and a second look are not waited for.
            book.renunciaCopia();
        } else if (book.getNumErrores() < 1) {
            book.copyDetail(copyGiveUp, rereadGiveUp);
        } else {
            // A copy not kept is not waited for: it may be long, or held in a read of the book.
            book.abandonaCopia();
            // A book read whole, with errors, ends with 44 only when it changed; one that ends with it anyway, or a
            // cancelled one, needs no look.
            if (!cancelled && progress >= 98)
                book.isLibroCambiado(rereadGiveUp);
            else
                book.dejaDeComprobar();
        }
        book.closeHandles();
    }
    // A stop the job saw before its end, a cancel or the service's, is met as after the line in progress: while a
    // copy was finished or given up, or a book read again.
    cancelled = cancelled || stopped();

    if (cancelled) {
        // The copy made before the stop is the only file a cancelled job leaves.
        book.publicaArchivos();
        leave(mutex);
        return;
    }

    // A book not read whole, or one that changed under the job and so was not read whole as one content, ends as
    // after a failed read; one that could not be looked at again has its own error.
    if (progress < 98 || book.isLecturaCortada() || (book.isLibroCambiado() && !book.isComprobacionFallida()))
        book.addError(44, 0, 0);
    book.generaResumen();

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
    if (!publish(mutex, &control, true)) {
        // Cancelled while it summarised: what a cancelled job leaves is its copy alone.
        book.retiraResumen();
        qDebug() << "Se cancelo el proceso";
    }
}

void KovValidator::leave(QMutex *mutex)
{
    qDebug() << "Se cancelo el proceso";
    book.setControl(nullptr);
    QMutexLocker lock(mutex);
    ++takings;
    gMap.remove(ticket);
    kovLeaveCancelFlag(ticket, cancel);
}
