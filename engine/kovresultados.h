#ifndef KOVRESULTADOS_H
#define KOVRESULTADOS_H

#include "kovdescriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

class KovCarpeta;
class KovDiario;
class QFile;

// The result files of one job. Each is written under a temporary name of its own in the set's folder, and publica()
// moves the whole set into its names: a name holds an earlier job's whole file or this job's, never a half-written
// one, and two jobs of this process on the same names take turns. Before the first name changes the set writes its
// journal (KovDiario): for each name, the set's file and the file that stood there. The set is in once every name
// holds its file and the journal is removed; on a failure, and after a kill at any step, the journal has the whole
// set rolled back, by the set itself or by the next job that writes into the folder, of any book and in any process:
// every name holds again the very file it held before, or is free where it was. Where a folder refuses the roll-back
// too, the journal stays with what it names, logged, and the next job finishes it. Where the journal cannot be
// written, the set fails before any name changes. A file another writer puts under a name meanwhile is never moved,
// replaced or removed; the earlier file then waits aside, named by the journal, until the name is free.
//
// Every temporary file is held by its lock (flock) while the set uses it, so what a killed process left, and only
// that, is taken up by the next set in the folder: a process id means nothing in another PID namespace. Two services
// on two mounts of one folder whose locks are not shared (NFS mounted without locks, two machines) cannot see each
// other's locks, and take each other's live sets for ended ones.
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
    // nothing made; then adopta() takes the file, once written whole and closed, into the set. A file not adopted
    // is the caller's to remove; the set lets its lock go once its name is gone, and removes it when the set is
    // dropped. The first temporary file made in a folder first takes up there what ended sets left.
    KovDescriptor abreTemporal(const QString &destino, QString *temporal);
    void adopta(const QString &temporal, const QString &destino);

    // Moves every file written into its name, while no other set of this process publishes into `carpeta`. What
    // ended sets left there is taken up first. A file that stood under a name waits aside until the whole set is in,
    // and then goes; on a failure the set is rolled back and the result is false. Without `reemplaza`, a file whose
    // name already holds one is dropped instead, and the file under the name stays: for a job that leaves no result
    // naming its files, whose files must not take the place of those another job's result names.
    bool publica(const QString &carpeta, bool reemplaza = true);

    // Removes every file made and not published.
    void descarta();

    // For tests: sweeps `carpeta` as a set of another process would, this process's files taken for another's.
    static void barreComoOtro(const QString &carpeta);

private:
    struct Pendiente
    {
        // The bare name in the set's folder, and the result name below it.
        QByteArray temporal;
        QByteArray destino;
        // Holds the file's lock; none on a file system without locks.
        KovDescriptor cerrojo;
    };

    // The set's folder for a first file meant for `destino`, and the result name below it; empty outside it.
    QByteArray relativa(const QString &destino);
    QString rutaDe(const QByteArray &nombre) const;
    // Removes the file, when its name still names it, and lets its lock go.
    void quita(const KovCarpeta &base, Pendiente *p) const;
    // Lets go of the locks of files made and not adopted whose names no longer name them.
    void sueltaQuitados();
    // Moves each file into its name only where the name holds nothing, and drops it otherwise.
    void ocupaLibres(const KovCarpeta &base);
    // Puts entry `i` of the journal into its name, what stood there set aside: false when it cannot.
    static bool entra(KovDiario *diario, size_t i, const KovCarpeta &base);

    // Made, not yet adopted.
    std::vector<Pendiente> abiertos;
    // Written whole, to be published.
    std::vector<Pendiente> pendientes;
    QString etiqueta;
    // The set's folder, ending in '/', and the folders already rid of what ended sets left.
    QString carpeta;
    QStringList barridas;
};

#endif // KOVRESULTADOS_H
