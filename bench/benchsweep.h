#ifndef BENCHSWEEP_H
#define BENCHSWEEP_H

#include <QString>

// What crowds the folder a job publishes into, besides the job's own result files.
enum class BenchCrowd {
    // Ordinary files, whose names no sweep has to look at twice.
    Plain,
    // Temporaries, records and journals as ended writers of another user leave them, old-style names included:
    // names a sweep must look at and must leave where they are.
    Foreign,
};

QString benchCrowdName(BenchCrowd crowd);

// The outcome of putting a crowd into a folder.
struct BenchCrowdFill
{
    // Names made now, and names that already stood (made before and left by the jobs since).
    qint64 made = 0;
    qint64 present = 0;
    // Empty when every name stands; otherwise what failed first.
    QString error;
};

// Makes the crowd's `names` names in `folder`, skipping those already there, so that the same call puts back
// whatever a job took away. With `giveAway` the files go to user and group 65534 (root only).
BenchCrowdFill benchFillCrowd(const QString &folder, BenchCrowd crowd, qint64 names, bool giveAway);

// Times one job's publication into `folder`: a new result set writes four small result files there and publishes
// them over whatever stood under their names. Seconds, or -1 with `error` set when the set failed.
double benchPublishJob(const QString &folder, QString *error);

#endif // BENCHSWEEP_H
