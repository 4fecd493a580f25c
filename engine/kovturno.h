#ifndef KOVTURNO_H
#define KOVTURNO_H

#include <QDeadlineTimer>
#include <QString>

#include <functional>
#include <memory>

class KovCarpeta;

// A publication's turn in its folder, and the whole of its wait for it. This process's jobs into one folder, known by
// its device and inode whatever path names it, wait in the order they asked, and only the first of them waits for the
// folder's lock, which other processes take too: a job into another folder never waits for this one. The wait is
// bounded once, whatever waits before it, and ends on a stop. A process that lets the turn go while another of its
// jobs waits for it gives a waiter of another process a moment to take it first, so that turns go round the processes
// rather than staying with the one that asks most.
class KovTurno
{
public:
    enum class Respuesta {
        // Held until suelta() or the end of this object.
        Tomado,
        // Another kept it past the bound.
        Agotado,
        // The stop came first.
        Detenido,
        // Held among this process's jobs only: the folder's file system keeps no locks, so processes do not take
        // turns there (logged once per file system).
        SinCerrojos
    };

    KovTurno() = default;
    ~KovTurno();
    KovTurno(const KovTurno &) = delete;
    KovTurno &operator=(const KovTurno &) = delete;

    // Waits for the turn of `carpeta`, which `ruta` names in the log and which must outlive the turn, until `plazo`,
    // or until `detenido` holds: it is asked every few tens of milliseconds.
    Respuesta toma(const KovCarpeta &carpeta, const QString &ruta, const QDeadlineTimer &plazo,
                   const std::function<bool()> &detenido);
    // Lets the turn go, where it is held.
    void suelta();

    // One folder's queue of this process's jobs.
    struct Cola;

private:
    // Leaves this process's queue for the folder.
    void sale();

    std::shared_ptr<Cola> cola;
    quint64 numero = 0;
    const KovCarpeta *retenida = nullptr;
};

#endif // KOVTURNO_H
