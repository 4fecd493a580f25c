#ifndef KOVVALIDATOR_H
#define KOVVALIDATOR_H

#include "kovjobtable.h"
#include "kovlibro.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QMutex;
class KovControl;

// One validation job, from set-up to the final status, run on the thread of the connection that started it.
// It publishes its record into the job table under the mutex handed to run(), and never holds that mutex while
// a line is validated or a file is written. It reads its cancel after every line without that mutex, and publishes
// its progress once the lines in hand are merged: at the end of each batch, and after every line that was read or
// checked on its own thread. The service's end stops it at once; a cancel, after the line in progress, or after a
// second when that line's checks take longer. A detail copy still under way is then given a second to finish.
// How the book ended is the engine's to decide, from whether the job stopped and from the book's own count of what
// its reading merged; the job decides only whether it was cancelled, before any of its files takes its name, and a
// stop while its files wait for their folder's turn cancels it as well. A cancelled job leaves the table once its
// files are where they end.
class KovValidator : public QObject
{
    Q_OBJECT

public:
    KovValidator(const QString &ticket, const QString &request);
    ~KovValidator() override;

    // Sets the book up; on false getInitError() holds the code ("900" to "910") and run() must not be called.
    // `turno` is asked as KovLibro::parse() asks it: only once the request would otherwise start.
    bool init(const std::function<bool()> &turno = std::function<bool()>());
    QString getInitError() const;
    // What stands for the job's place among the running jobs: the job holds it until it is over, and each of its
    // checks still running after it (one that cannot be stopped) until that check ends.
    void setPlace(std::shared_ptr<const void> place);

    // Runs the job to its end or to its cancellation. Does nothing unless init() succeeded.
    void run(QMutex *mutex);

    // Adds a line of n bytes (its line end included) and one more to the job's own count and works the progress out
    // again: a step, not a setting, under the name the job's callers know it by. What a PDF document, which is not
    // read, counts; a book read line by line is counted by the book itself.
    void setProgress(int n);
    int getProgress() const;

    // How many times the job has taken the table's mutex.
    qint64 getTableTakings() const;
    // For tests: every merged line is published, the plain way the publication per batch is held to; and a
    // function called, under the table's mutex, with each record as it is published and how many lines the job
    // had merged by then.
    static void setPublishEveryLine(bool everyLine);
    static void setPublishWatcher(void (*watcher)(const KovControl &published, qint64 lines));
    // For tests: a function called with the ticket once the job has summarised, before its last publication, without
    // the table's mutex.
    static void setSummaryWatcher(void (*watcher)(const QString &ticket));
    // For tests: a function called with the ticket once the job is done with its book, before it decides its end,
    // without the table's mutex.
    static void setEndWatcher(void (*watcher)(const QString &ticket));

private:
    // Takes the book's count of the bytes read as the job's.
    void followBook();
    int currentProgress() const;
    bool cancelPending() const;
    bool stopRequested() const;
    // The service is ending: the thread that runs the job was asked to end.
    static bool quitting();
    // Passes `stop` on, starting the moment a detail copy is given from the first stop the job sees.
    bool stopSeen(bool stop);
    // Asked while a detail copy is waited for: true once `stop` holds and the copy's moment is over.
    std::function<bool()> stopOutlastsCopy(const std::function<bool()> &stop);
    // A stop seen now or before: the job's cancel, or the service's end.
    bool stopped();
    // Writes the record back, but for one released after a cancel, which stays out. The last publication also
    // takes the job's cancel out of those read without the table's mutex.
    void publish(QMutex *mutex, KovControl *control, bool last = false);
    // Under the table's mutex, once the job is done with its book: for a job cancelled by then, or stopped by the
    // service's end, the result is Cancelado; otherwise the job is ending, and `fin` stands.
    KovLibro::Fin decideEnd(QMutex *mutex, KovLibro::Fin fin);
    // A cancelled job leaves the table, its cancel with it.
    void leave(QMutex *mutex);

    QString ticket;
    QString request;
    QString initError;
    KovLibro book;
    int progress;
    qint64 total;
    qint64 done;
    // run() is only meaningful on a book that set-up opened.
    bool ready;
    KovCancelFlag cancel;
    qint64 takings;
    qint64 merged;
    // A stop, once seen, stays seen; a detail copy still under way is given copyMoment from then.
    bool stopWasSeen;
    QDeadlineTimer copyMoment;
};

#endif // KOVVALIDATOR_H
