#ifndef LINGERINGCLOSE_H
#define LINGERINGCLOSE_H

#include "kovdescriptor.h"
#include "requestreader.h"
#include "wakeup.h"

#include <QByteArray>
#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <vector>

#include <pthread.h>

// Closes answered connections on one thread of its own, so that no connection thread, and no job, waits for a
// client to close. Bytes a client sends after its request, left unread, would make the close a reset, and a reset
// can throw the answer away before the client has read it; so a connection handed over is read and dropped while
// data keeps coming, and closed once the client has been silent for one slice, has closed its side, has sent a
// request's size in all, or has had the usual wait. Each connection held is one descriptor, and at most
// `capacity` are held: past that the one held longest is closed first.
class LingeringClose
{
public:
    // What a client that sends nothing more costs. Long enough for bytes a client writes right after its request
    // to arrive on a loaded machine, short beside any wait a client would notice.
    static const int kSliceMs = 250;
    // What a client still sending may cost: the wait for an answer to leave, and a request's size in all.
    static const int kWaitMs = 20000;
    static const qint64 kDropLimitBytes = RequestReader::kMaxBytes;

    explicit LingeringClose(int capacity, int waitMs = kWaitMs);
    // Closes whatever is still held.
    ~LingeringClose();
    LingeringClose(const LingeringClose &) = delete;
    LingeringClose &operator=(const LingeringClose &) = delete;

    // Takes over `fd`, a descriptor of its own of a connection whose answer is written and whose sending side is
    // shut, after `dropped` bytes of the client were already read and dropped. Without a thread of its own the
    // connection is closed at once, once what has arrived so far is read.
    void takeOver(KovDescriptor fd, qint64 dropped);
    // Closes every connection held, at once: a quit waits for no client.
    void closeAll();
    int held() const;

    // What the closing holds and has done since it was made, all at one moment: every connection handed over is
    // held, or closed for one reason only.
    struct Counts
    {
        // Connections held now, and every one handed over.
        int held = 0;
        int handedOver = 0;
        // Bytes the clients sent after their requests and the service read and dropped, those read while their
        // answers were written included.
        qint64 dropped = 0;
        // Closed once the client had been silent for a slice, had closed its side (or the connection was lost), had
        // sent past the limit or had had the usual wait, to make room, and at once (a quit, or no thread).
        int silent = 0;
        int done = 0;
        int pastLimit = 0;
        int waitOver = 0;
        int forRoom = 0;
        int atOnce = 0;
        // Of those, the ones closed with bytes of their clients still unread: a reset for the client.
        int reset = 0;
        // The shortest silence, since the last bytes read or the hand-over, that one was closed for; -1 until then.
        qint64 shortestSilenceMs = -1;
    };
    Counts counts() const;

    // Reads and drops what the client has sent so far, until `*dropped` passes the limit. False once the client
    // has closed its side or the connection is lost.
    static bool dropAvailable(int fd, qint64 *dropped);

    // Writes the whole answer on `fd`, reading and dropping what the client sends meanwhile, and ends this side's
    // sending; false when the client has gone or has taken nothing for a whole wait, or has closed its side (what
    // it had sent is then read already).
    static bool writeAnswer(int fd, const QByteArray &answer, qint64 *dropped);
    // Writes the answer on `fd`, which this takes over, then hands the connection to `closing`, or closes it when
    // there is none.
    static void answerAndClose(KovDescriptor fd, const QByteArray &answer, LingeringClose *closing);

private:
    struct Held
    {
        KovDescriptor fd;
        qint64 dropped;
        qint64 heardAt;
        qint64 quietUntil;
        qint64 endAt;
    };

    static void *run(void *self);
    void serve();
    // Reads what has arrived and closes, adding to `counts` what it dropped and whether it left any unread.
    static void finish(KovDescriptor fd, Counts *counts);

    const size_t capacity;
    const int waitMs;
    mutable std::mutex mutex;
    std::condition_variable changed;
    // In the order they were handed over; only the closing thread removes them, and it holds them all. While it
    // reads them without the lock, those it reads are out of here, their places kept.
    std::vector<Held> connections;
    // Hand-overs waiting for room.
    int waiting = 0;
    // Everything but `held`, which is the size of `connections`.
    Counts totals;
    bool closeAllWanted = false;
    bool stopping = false;
    bool running = false;
    WakeUp wakeUp;
    pthread_t thread;
};

#endif // LINGERINGCLOSE_H
