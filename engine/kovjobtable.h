#ifndef KOVJOBTABLE_H
#define KOVJOBTABLE_H

#include "kovcontrol.h"

#include <QMap>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

// The process-wide job table, from ticket to record, and the ticket counter. Both are touched only while
// gMutex is held; records go in and out as whole copies, never by reference.
extern QMap<QString, KovControl> &gMap;
extern qint64 gTicket;
extern QMutex gMutex;

// Each helper below is one short step under gMutex; none may be called while the caller holds it, but for the two
// that a job calls within its own steps.

// Draws the next ticket ("1" first) and enters a fresh record under it, with the ticket's cancel, not set.
QString kovNewJob();
// Copies the record out; false, and *record untouched, when the ticket is not in the table.
bool kovGetJob(const QString &ticket, KovControl *record);
// Sets the cancel flag of the record; false when the ticket is not in the table.
bool kovCancelJob(const QString &ticket);
// Takes the record out of the table; false when the ticket was not in it. A cancel already answered stays with the
// ticket: a release does not take it back.
bool kovRemoveJob(const QString &ticket);
// For a ticket whose job will never run (its set-up failed): its record and its cancel both go.
void kovDropJob(const QString &ticket);

// Whether a ticket's job is cancelled, as the job reads it after every line without the table's lock. It exists from
// the moment the ticket does, so that a cancel answered while the job is still being set up is kept as well:
// kovCancelJob sets it, and so does the job when one of its write-backs finds its record cancelled; nothing clears
// it, not even the record's release. The job takes it (made anew for a ticket that has none), set as well when
// `cancel` holds, and takes it out at its end, while it holds gMutex for its own steps.
using KovCancelFlag = std::shared_ptr<std::atomic<bool>>;
KovCancelFlag kovEnterCancelFlag(const QString &ticket, bool cancel);
void kovLeaveCancelFlag(const QString &ticket, const KovCancelFlag &flag);

#endif // KOVJOBTABLE_H
