#ifndef SERVICELIMITS_H
#define SERVICELIMITS_H

#include <QtGlobal>

// How many short requests the service serves at once, how many validations it sets up and runs at once, how many
// hashes it reads at once and how many may wait for their turn, how many answered connections it may hold while
// their clients are still sending, and how many connections it holds while their requests are still coming. Every
// connection holds its socket, and for a moment one more (a short request's look at the system, a set-up's book, a
// hash's file and its look at its client); every job its thread, its book, its key index, the two ends of its detail
// copy and the locks of its temporary files. Past the open-file limit a connection could not even be accepted, so
// the bounds follow that limit.
struct ServiceLimits
{
    int connections;
    int jobs;
    int closing;
    int waiting;
    int setUps;
    int setUpQueue;
    int hashes;
    int hashQueue;

    // The descriptors one job holds at most, counted in servicelimits.cpp; what its publication holds is measured.
    static constexpr qint64 kFilesPerJob = 10;

    static ServiceLimits forOpenFiles(qint64 openFiles);
    // For the process's open-file limit as it stands at the first call (main raises it before anything runs).
    static const ServiceLimits &current();
};

#endif // SERVICELIMITS_H
