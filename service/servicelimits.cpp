#include "servicelimits.h"

#include "platform.h"

namespace {

// The display connection, the event loop, the listening socket, the threads that wait on the connections and
// whatever the libraries keep open.
const qint64 kReservedFiles = 64;
// A short request being served holds its socket and, for a moment, one more, and once answered its socket in the
// closing list, which holds as many as are served at once. A job holds at most ten. While it reads, seven: its book
// as set-up opened it and the reading's own, its key index twice (the file, held locked, and Berkeley DB's own opening
// of it), and the copy's own of the book, its temporary and that temporary's lock. As the reading ends, before the
// book and the index are closed, a comparison opens the copy's temporary again, or a second reading the book, while a
// reading or a copy given up in a read keeps what it held: eight. Then, the book and the index closed, the locks of
// its four temporaries and the file it writes, beside what a reading given up still keeps. Its first temporary in a
// folder, the copy's, takes up what ended sets left there while the reading runs: the folder, a journal it rolls back
// and the folder below of a name that journal puts back, beside the seven: ten. As its files go in, or back, the four
// temporaries' locks, the folder, its journal and the folder below of a name going in (or, as it takes up an ended
// set's journal first, that journal and such a folder): seven, eight with the book's reading let go in a read. A set-up
// holds its socket and the book it opens, which its job then keeps; a hash its socket, its file and, for a moment, its
// look at its client.
const qint64 kFilesPerConnection = 3;
const qint64 kFilesPerJob = ServiceLimits::kFilesPerJob;
const qint64 kFilesPerSetUp = 2;
const qint64 kFilesPerHash = 3;
// Enough for a desktop's clients many times over; more would only be more threads sharing the same cores.
const int kMaxConnections = 256;
const int kMaxJobs = 64;
const int kMaxSetUps = 16;
// A hash reads its file as fast as the disk gives it: a few at once share the disk, more would only share it worse.
const int kHashes = 4;
const int kMaxHashQueue = 1024;
// Thousands of clients still sending their requests, each holding a descriptor and, most of them, a small buffer.
const int kMaxWaiting = 8192;

int bounded(qint64 files, qint64 each, int most)
{
    return int(qBound<qint64>(1, files / each, most));
}

} // namespace

ServiceLimits ServiceLimits::forOpenFiles(qint64 openFiles)
{
    // Half the descriptors for the jobs; of the other half, a quarter for the short requests being served and
    // closed, and what is left after the set-ups and the hashes for the connections that wait: a third of it for
    // hashes waiting for their turn, a sixth for validations waiting to be set up, the rest for requests still
    // coming.
    const qint64 files = qMax<qint64>(0, openFiles - kReservedFiles);
    const int jobs = bounded(files / 2, kFilesPerJob, kMaxJobs);
    const int connections = bounded(files / 8, kFilesPerConnection, kMaxConnections);
    const int setUps = qMin(jobs, bounded(files / 16, kFilesPerSetUp, kMaxSetUps));
    const int hashes = kHashes;
    const qint64 left = files - kFilesPerJob * jobs - kFilesPerConnection * connections - kFilesPerSetUp * setUps
                        - kFilesPerHash * hashes;
    const int hashQueue = bounded(left / 3, 1, kMaxHashQueue);
    const int setUpQueue = bounded(left / 6, 1, kMaxSetUps * 4);
    // The waiting hashes and set-ups stand in the same room as the requests still coming.
    const int waiting = bounded(left, 1, kMaxWaiting + hashQueue + setUpQueue);
    return ServiceLimits{connections, jobs, connections, waiting, setUps, setUpQueue, hashes, hashQueue};
}

const ServiceLimits &ServiceLimits::current()
{
    static const ServiceLimits limits = forOpenFiles(openFileLimit());
    return limits;
}
