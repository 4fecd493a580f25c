#ifndef KOVNOMBRES_H
#define KOVNOMBRES_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The names of a set's files in its journal's folder, each made by nuevo(): ".kov-", the writer's process id and
// start, a label, a serial number and what the file is. What a name says of its writer tells whose files a journal
// may name; which of them a set of this process still holds tells this process's sweeps what to leave.
class KovNombres
{
public:
    // What a name made by nuevo() says of itself: the writer's process id and start (old names carry none), a
    // label, a serial number and what it is. Whether its writer still runs is told by its lock, never by the id. Read
    // without a pattern: a folder may hold a hundred thousand such names of another user's.
    enum class Tipo { Ninguno, Temporal, Registro, Diario };
    struct Forma
    {
        Tipo tipo = Tipo::Ninguno;
        // Made by this very process: its writer may be a set still at work.
        bool deEsteProceso = false;
        quint64 serie = 0;
        // The bytes of the name that say whose it is (".kov-<id>-<start>-"), which every name its writer made shares.
        int largoEscritor = 0;
    };
    static Forma forma(const char *nombre);
    // The bytes of `nombre` that say whose it is; empty for a name no set makes.
    static QByteArray escritorDe(const QByteArray &nombre);

    // A new name in the journal's folder for a file of this process and call: `extension` "tmp" or "jnl".
    static QByteArray nuevo(const QString &etiqueta, const char *extension);
    // For tests: the process id that names carry from now on, 0 for the process's own, as a process started in a PID
    // namespace of its own carries the id of one that ran before it.
    static void setIdProceso(qint64 id);

    // This process's files that a set still holds, by name: a sweep of this process leaves them alone, where its file
    // system would let it take their locks (locks a file system keeps per process, as NFS's).
    static void retiene(const QByteArray &nombre);
    static void libera(const QByteArray &nombre);
    static bool retenido(const QByteArray &nombre);
};

#endif // KOVNOMBRES_H
