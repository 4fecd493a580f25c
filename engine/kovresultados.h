#ifndef KOVRESULTADOS_H
#define KOVRESULTADOS_H

#include "kovdescriptor.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

class KovBarrido;
class KovCarpeta;
class KovHuella;
class QFile;

// The result files of one job, and their bookkeeping. Each is written under a temporary name of its own in the set's
// folder, and publica() moves the whole set into its names: a name holds an earlier job's whole file or this job's,
// never a half-written one. The set's files reach the disk before anything changes; then, in the folder's turn, which
// every publication into it takes across processes and users, what ended sets left there is taken up (KovBarrido),
// the set's journal is written (KovDiario), and each name takes its file. The set is in once every name holds its file
// and the journal's removal is on the disk; on a failure, and after a kill or a power cut at any step, the journal has
// the whole set rolled back, by the set itself or by the next job that publishes into the folder: every name holds
// again the file it held before, or is free where it was. A job that answers success has every name holding its file.
//
// Every temporary file is held by its lock (flock) while the set uses it, so what a killed process left, and only
// that, is taken up by a later set in the folder: a process id means nothing in another PID namespace. Two services
// on two mounts of one folder whose locks are not shared (NFS mounted without locks, two machines) cannot see each
// other's locks or turns, and take each other's live sets for ended ones.
class KovResultados
{
public:
    KovResultados() = default;
    ~KovResultados();
    KovResultados(const KovResultados &) = delete;
    KovResultados &operator=(const KovResultados &) = delete;

    // Goes into every temporary name, beside the process id, so that a leftover tells whose it was.
    void setEtiqueta(const QString &etiqueta);
    // The folder the set's files wait in and its journal is written to: the result names lie in it or below it. By
    // default, the folder of the first file's name.
    void setCarpeta(const QString &carpeta);

    // Writes a file meant for `destino`: `contenido` gets it open, empty and new, and returns whether it wrote all
    // of it. False, with nothing left behind, when a directory stands under the name, when the name lies outside the
    // set's folder, when the file cannot be made, or when it was not written whole.
    bool escribe(const QString &destino, const std::function<bool(QFile *)> &contenido);

    // The same in two steps, for a file written elsewhere: makes the temporary file for `destino` and hands back
    // its descriptor (the caller's to write and close; the set keeps the file's lock) and its name, or none with
    // nothing made; then adopta() takes the file, once written whole and closed, into the set, with the fingerprint
    // of what was written into it where the writer kept one (the publication reads it otherwise). A file not adopted
    // is the caller's to remove; the set lets its lock go once its name is gone, and removes it when the set is
    // dropped.
    KovDescriptor abreTemporal(const QString &destino, QString *temporal);
    void adopta(const QString &temporal, const QString &destino, const KovHuella *huella = nullptr);

    // What ends the set's wait for its folder's turn: the job's stop. Asked every few tens of milliseconds while
    // the set waits, never once the turn is had.
    void setDetencion(const std::function<bool()> &detenido);

    // Moves every file written into its name, in the folder's turn: false, with every name as it stood, where the
    // turn does not come within its bound of 30 s from the moment the set asks for it (another process keeps it),
    // where the wait was stopped (detenida() then holds, and the set is discarded), where the folder the set's path
    // names is no longer the one its files were made in, where the files cannot be put on the disk, or where
    // anything fails on the way. What ended sets left there is taken up first. A file that stood under a name
    // waits aside until the whole set is in, and then goes. Without `reemplaza`, a file whose name already holds one
    // is dropped instead, and the file under the name stays: for a job that leaves no result naming its files, whose
    // files must not take the place of those another job's result names.
    bool publica(const QString &carpeta, bool reemplaza = true);

    // Whether the last publica() ended on the set's stop, or on the service's end.
    bool detenida() const { return fueDetenida; }

    // Removes every file made and not published.
    void descarta();

    // The service's end: from now on no publication begins, and a set waiting for its turn ends as stopped; waits
    // until every publication that had begun is in or rolled back. abrePublicaciones() undoes it, for a service
    // started again in the same process.
    static void cierraPublicaciones();
    static void abrePublicaciones();

    // For tests: sweeps `carpeta` as a set of another process would, this process's files taken for another's.
    static void barreComoOtro(const QString &carpeta);
    // For tests: how long a publication waits for its folder's turn, in milliseconds; 0 for the default.
    static void setEsperaTurno(int ms);

private:
    struct Pendiente
    {
        // The bare name in the set's folder, and the result name below it.
        QByteArray temporal;
        QByteArray destino;
        // Holds the file's lock; on a file system without locks none, or from its publication on the file open.
        KovDescriptor cerrojo;
        // What the file shows, and the fingerprint of its bytes and their length (-1 until known).
        struct stat estado = {};
        quint64 huella = 0;
        qint64 largo = -1;
    };

    // The set's folder for a first file meant for `destino`, and the result name below it; empty outside it.
    QByteArray relativa(const QString &destino);
    QString rutaDe(const QByteArray &nombre) const;
    // Removes the file, when its name still names it, and lets its lock go.
    void quita(const KovCarpeta &base, Pendiente *p) const;
    // Every file fingerprinted and started for the disk: false where one cannot be read.
    bool preparaArchivos(const KovCarpeta &base);
    // Takes up what ended sets left in the set's folder and in the folders its names lie in.
    void barre(const KovCarpeta &base, uid_t dueno, KovBarrido *barrido);
    // Whether `base` is the folder the set's files were made in, and its path still names it.
    bool mismaCarpeta(const KovCarpeta &base) const;
    // Removes every file made and not published from `base`, the set's folder.
    void descartaEn(const KovCarpeta &base);
    // Lets go of the locks of files made and not adopted whose names no longer name them.
    void sueltaQuitados();
    // Moves each file into its name only where the name holds nothing, and drops it otherwise: false where their
    // bytes, or the names they took, could not be put on the disk.
    bool ocupaLibres(const KovCarpeta &base);

    // Made, not yet adopted.
    std::vector<Pendiente> abiertos;
    // Written whole, to be published.
    std::vector<Pendiente> pendientes;
    QString etiqueta;
    // The set's folder, ending in '/'.
    QString carpeta;
    // The unreadable journals this job has logged.
    QSet<QByteArray> avisados;
    std::function<bool()> detencion;
    bool fueDetenida = false;
    // The folder the set's first file was made in, by its device and inode.
    struct stat carpetaHecha = {};
    bool conCarpetaHecha = false;
};

#endif // KOVRESULTADOS_H
