#ifndef KOVRESULTADOS_H
#define KOVRESULTADOS_H

#include "kovdescriptor.h"

#include <QString>

#include <functional>
#include <vector>

#include <sys/stat.h>

class QFile;

// The result files of one job. Each is written under a temporary name of its own beside the name it is meant for,
// and publica() moves the whole set into its names: a name holds an earlier job's whole file or this job's, never a
// half-written one, and two jobs on the same names never leave their files mixed. A set goes in whole or not at all:
// where a move fails, every name gets back the very file it held before (the same file, the same bytes). A file that
// stood under a name is removed only once the set's own file has taken its place; until then it waits under a name
// of the set's own, and wherever it waits without its name standing for it (moved aside on a file system with neither
// an exchange nor links, or left aside because putting it back failed), a record beside it says where it belongs, so
// that no sweep takes it and the next one puts it back, a kill included. Whatever was written and not published is
// removed, at the latest when the set is destroyed. Every temporary file and record is held by its lock (flock) from
// its making until it is published or removed, so what a killed process left, and only that, is taken up by the next
// set that writes into the folder: a process id in a name means nothing in another PID namespace and repeats there at
// every start, a lock nobody holds means its writer is gone. A process killed in the middle of a publication may
// leave some names with the new files and others with the earlier ones, never a name empty.
class KovResultados
{
public:
    KovResultados() = default;
    ~KovResultados();
    KovResultados(const KovResultados &) = delete;
    KovResultados &operator=(const KovResultados &) = delete;

    // Goes into every temporary name, beside the process id, so that a leftover tells whose it was.
    void setEtiqueta(const QString &etiqueta);

    // Writes a file meant for `destino`: `contenido` gets it open, empty and new, and returns whether it wrote all
    // of it. False, with nothing left behind, when a directory stands under the name, when the file cannot be
    // made, or when it was not written whole.
    bool escribe(const QString &destino, const std::function<bool(QFile *)> &contenido);

    // The same in two steps, for a file written elsewhere: makes the temporary file for `destino` and hands back
    // its descriptor (the caller's to write and close; the set keeps the file's lock) and its name, or none with
    // nothing made; then adopta() takes the file, once written whole and closed, into the set. A file not adopted
    // is the caller's to remove; the set lets its lock go once its name is gone, and removes it when the set is
    // dropped. The first temporary file made in a folder first removes there the regular files of this user that
    // temporaries nobody holds left.
    KovDescriptor abreTemporal(const QString &destino, QString *temporal);
    void adopta(const QString &temporal, const QString &destino);

    // Moves every file written into its name, while no other job publishes into `carpeta`. A file that stood under a
    // name waits aside until the whole set is in, and then goes; on a failure no file of the set is left, every name
    // holds what it held before, and the result is false. Where an earlier file cannot be put back (a folder that
    // refuses every rename), the set's file stays under its name rather than leave it empty, and the earlier file waits
    // where it is, which is logged, until a later sweep puts it back. Without `reemplaza`, a file whose name already
    // holds one is dropped instead, and the file under the name stays: for a job that leaves no result naming its
    // files, whose files must not take the place of those another job's result names.
    bool publica(const QString &carpeta, bool reemplaza = true);

    // Removes every file made and not published.
    void descarta();

    // For tests: what stands for renameat2(RENAME_NOREPLACE) between two names, so that the way taken where a file
    // system has no such rename can be run on any. Null, the default, is the system's own.
    static void setMueveSinReemplazo(int (*mueve)(const char *desde, const char *hasta));
    // For tests: what stands for renameat2() in every move between two names, `modo` 0 (a rename that replaces),
    // RENAME_NOREPLACE (where setMueveSinReemplazo() puts nothing in its place) or RENAME_EXCHANGE, so that a move
    // can be failed at any point of a publication. Null, the default, is the system's own.
    static void setMueve(int (*mueve)(const char *desde, const char *hasta, unsigned int modo));
    // For tests: the process id that names carry from now on, 0 for the process's own, as a process started in a PID
    // namespace of its own carries the id of one that ran before it.
    static void setIdProceso(qint64 id);
    // For tests: sweeps `carpeta` as a set of another process would, this process's files taken for another's.
    static void barreComoOtro(const QString &carpeta);

private:
    struct Pendiente
    {
        QString temporal;
        QString destino;
        // Holds the file's lock; none on a file system without locks.
        KovDescriptor cerrojo;
        // While the set goes in: whether the file stands under `destino`, and where the file that stood there waits
        // (its temporary name after an exchange, a name of the set's own beside it otherwise; none when the name was
        // free), that file as it was found, and the lock that keeps other processes' sweeps off it there.
        bool enSuNombre = false;
        QString apartado{};
        struct stat anterior = {};
        KovDescriptor cerrojoAnterior{};
        // The record that says where the earlier file waits, while one is needed, and its lock.
        QString registro{};
        KovDescriptor cerrojoRegistro{};
    };

    // Removes the file, when its name still names it, and lets its lock go; a record left for the sweeps stays.
    static void quita(Pendiente *p);
    // Lets go of the locks of files made and not adopted whose names no longer name them.
    void sueltaQuitados();
    // Moves the file into its name only when the name holds nothing, and drops it otherwise; either way it is gone
    // from its temporary name and its lock is let go.
    static void ocupaLibre(Pendiente *p);
    // Puts the file under its name, what stood there set aside; false, with the name as it was, when it cannot.
    bool entra(Pendiente *p);
    // Gives the earlier file a name of the set's own beside its name, where no exchange is to be had: 0, or the
    // error (ENOENT when the earlier file left its name meanwhile).
    int aparta(Pendiente *p);
    // Takes what now waits under the name the earlier file was set aside to as the earlier file: another writer may
    // have put a file under the name between the look and the move. False when it is a directory.
    static bool tomaApartado(Pendiente *p);
    // Undoes what entra() did: the earlier file back under its name, or the name free again.
    void devuelve(Pendiente *p);
    // Writes a record of where the earlier file waits and what becomes of it, which then stands for the one the
    // set held before, if any; false when it cannot be written.
    bool registra(Pendiente *p, const QByteArray &contenido);
    // Removes the set's record, when `quitar`, and lets its lock go.
    static void sueltaRegistro(Pendiente *p, bool quitar);
    // A new name in `carpeta`, unique to this process and call, for a temporary file or for a record.
    QString nuevoNombre(const QString &carpeta, bool registro = false) const;
    // Takes up in `carpeta` what ended sets left: puts back or removes the earlier files their records name, then
    // removes the temporaries nobody holds.
    static void barre(const QString &carpeta, bool comoOtro);

    // Made, not yet adopted.
    std::vector<Pendiente> abiertos;
    // Written whole, to be published.
    std::vector<Pendiente> pendientes;
    QString etiqueta;
    // The folder already rid of the temporaries of ended processes.
    QString carpetaBarrida;
};

#endif // KOVRESULTADOS_H
