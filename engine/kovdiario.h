#ifndef KOVDIARIO_H
#define KOVDIARIO_H

#include "kovcarpeta.h"
#include "kovdescriptor.h"
#include "kovnombres.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

// The journal of one set of result files going into their names, as a database's rollback journal, and the moves of
// one name both ways. The set's files are on the disk before it is written; it is written whole under a temporary
// name, ended by a mark written last, put on the disk, and only then given its name, which is on the disk before the
// first result name changes. Once every name holds the set's file and the names are on the disk, its removal is the
// commit; what waited aside goes only after it, and both are on the disk before the set answers that it is in. Until
// then whoever finds it with its writer gone (its lock let go) rolls the whole set back: each name gets back the file
// it held, or is freed where it held the set's file and nothing before, and the set's files go.
//
// Every decision is taken by what stands under the names, never by a missing name or by what a call answered. A file
// is known by its numbers (device, inode) only where it still shows the kind, size and modification time the journal
// noted of it, and, for a journal's finder, where those do not fit both of an entry's files; any other file is judged
// by what a volume mounted again keeps, which hands numbers out anew: the set's file by its size and a fingerprint of
// its bytes, the earlier file by its size and, where that is the set's file's size, its own fingerprint, taken as the
// set begins or as it is moved aside. Two files that still cannot be told apart hold the same bytes, so either
// carries the earlier content: a roll-back leaves one of them under the name, the earlier file itself where it shows
// what was noted of it, and the other goes.
//
// Every file of a set lies in one folder, the journal's, under names that say whose they are (KovNombres): the
// set's files and the earlier files they set aside (".tmp") and the journal (".jnl"). A result name may lie in a
// folder below it.
class KovDiario
{
public:
    // What the journal knows a file by.
    struct Marca
    {
        dev_t dispositivo = 0;
        ino_t inodo = 0;
        // The kind of file (S_IFMT).
        mode_t tipo = S_IFREG;
        off_t largo = 0;
        struct timespec modificado = {};
        // A fingerprint of its bytes (KovHuella), kept for the set's own files.
        bool conHuella = false;
        quint64 huella = 0;
    };
    static Marca marcaDe(const struct stat &estado);

    struct Entrada
    {
        // The result name, below the journal's folder ("name" or "folder/name").
        QByteArray destino;
        // Where the set's file waits until it goes in, and where the earlier file waits once it has left its name
        // (where an exchange puts it, the set's file's own name; otherwise the other).
        QByteArray temporal;
        QByteArray apartado;
        // The set's file, and the file that stood under the result name, if any.
        Marca nuevo;
        bool conAnterior = false;
        Marca anterior;
        // A later publication took the name: nothing goes back into it, and what waits for it goes.
        bool suelto = false;
    };

    // What a roll-back found where it could not finish.
    struct Espera
    {
        QByteArray destino;
        // Where the earlier file waits, if it does; the name stays with the journal.
        QByteArray apartado;
    };

    // What stands under one of an entry's names, as the journal knows it.
    enum class Es {
        Nada,
        Nuevo,
        Anterior,
        // A file the journal does not know: another writer's, or one that left the result name through one of the
        // set's moves before the journal could note it.
        Otro,
        // Could not be looked at, or not read: nothing is decided on it.
        Dudoso,
        // Fits both the set's file and the earlier one: the two hold the same bytes.
        Ambos,
    };

    // How a journal found in a folder reads.
    enum class Lectura {
        Entero,
        // The first record not ended: a journal reaches its name whole, so this one was written in place, by a build
        // before, whose writer may have changed names before it was on the disk.
        Cortado,
        // Not to be read, or not what a set writes: it keeps what its writer's names may name.
        Ilegible,
    };
    // How a journal found in a folder stands once opened.
    enum class Hallado {
        // Gone, or another user's, or no regular file: none of ours to act on.
        Ido,
        // Its writer holds it: a set at work.
        Vivo,
        // Its writer is gone, and its lock is ours now.
        Tomado,
        Ilegible,
    };

    explicit KovDiario(const KovCarpeta *carpeta);
    ~KovDiario();
    KovDiario(const KovDiario &) = delete;
    KovDiario &operator=(const KovDiario &) = delete;

    // The mark of the earlier file under `nombre`, which showed `visto`, for a set whose file is `nuevo`: with the
    // fingerprint of its bytes where its size is the set's file's, as only those tell the two apart on a volume
    // mounted again. False where they cannot be read.
    static bool marcaAnterior(const KovCarpeta &en, const QByteArray &nombre, const struct stat &visto,
                              const Marca &nuevo, Marca *anterior);
    // The fingerprint of the bytes of the file open as `abierto`, read to its end, and how many there were.
    static bool huellaAbierto(int abierto, quint64 *huella, qint64 *largo);
    enum class Escrito {
        Hecho,
        // The journal could not be made or written whole.
        SinDiario,
        // It, or one of `archivos`, could not be put on the disk.
        SinDisco,
    };
    // Writes the journal of `entradas` whole, held by its lock, and puts it, the files open as `archivos` (the set's)
    // and its folder's entries on the disk; where it cannot, nothing is left of it.
    Escrito escribe(const QString &etiqueta, std::vector<Entrada> entradas, const std::vector<int> &archivos);
    std::vector<Entrada> &entradas() { return lista; }
    // Puts entry `i` into its name, what stood there set aside: false when it cannot.
    bool entra(size_t i);
    enum class Confirmado {
        Si,
        // Not in, the journal still there: the set is to be rolled back.
        No,
        // Whether the journal's removal was done cannot be told: nothing more is to be done to the set, as its
        // journal, if it stands, rolls it back, and otherwise the set is in.
        Incierto,
        // In, but the last sync failed: a power cut may still bring the journal back and roll the set back.
        SinDisco,
    };
    // The commit, once every name holds the set's file: the names to the disk, the journal removed, then what waited
    // aside, where its name still holds the set's file, and that to the disk. Where a name does not hold the set's
    // file, or what comes before the removal cannot be done, nothing is removed.
    Confirmado confirma();
    // Rolls the set back. True when every name is as it stood and the journal is gone; false leaves the journal, let
    // go, for a later sweep to finish, and `*esperas` says what waits.
    bool deshace(std::vector<Espera> *esperas);
    // The journal's own name.
    const QByteArray &nombre() const { return nombreDiario; }
    // Why the set did not go in, once entra() or confirma() failed: what failed first.
    QByteArray porque() const { return motivo.isEmpty() ? QByteArray("un nombre no tomó su archivo") : motivo; }
    // What stands under one of entry `e`'s names.
    Es es(const KovCarpeta &carpeta, const QByteArray &nombre, const Entrada &e) const;

    // Opens the journal `nombre` found in `carpeta`, of the service's (`dueno` beside the process's user), taking
    // its lock where its writer is gone, and reads it into this one: how it stands, and in `*lectura` how it reads.
    Hallado abre(const QByteArray &nombre, uid_t dueno, Lectura *lectura);
    // A later publication took the names `tomados`: the entries for them let go, noted in the journal, on the disk.
    bool suelta(const QSet<QByteArray> &tomados);

private:
    // Appends a record to the journal and puts it on the disk: false where it cannot, and then nothing may act on it.
    bool agrega(const QByteArray &registro);
    // Keeps `porque` as why the set did not go in, unless something failed before.
    void falla(const char *porque);
    // Records that the file under entry `i`'s result name is now `estado`, found under `nombre` in `en` (none for a
    // free name), before the set acts on it.
    bool anota(size_t i, const KovCarpeta &en, const QByteArray &nombre, const struct stat *estado);
    // The folders every name lies in, to the disk: the journal's first, or with `debajoPrimero` last. A move between
    // two folders is two entry changes, one in each, and the folder that gains the earlier file goes first (the
    // journal's as the set goes in, the one below as it goes back), so that no sync keeps the earlier file nowhere.
    bool sincronizaNombres(bool debajoPrimero);
    // Every name holds the set's file.
    bool completo() const;
    // Every name holds the set's file, and an earlier file it set aside is gone: the set was in.
    bool yaConfirmado() const;
    // Removes what waited aside for each name that holds the set's file.
    void quitaApartados();
    enum class Quitado { Ido, Queda, Incierto };
    // Removes the journal where its name still names it: Ido once the name no longer does, whatever the removal
    // answered, and the journal is let go; Queda where it still stands; Incierto where a removal was asked and no look
    // could tell whether it was done.
    Quitado quitaPropio();
    // Moves one name back until it holds its earlier file, or nothing where it held none, the set's file out of it.
    bool devuelve(const Entrada &e, QByteArray *apartado);
    // Removes the set's files and what else waits under the set's names once the name needs it no more: true once
    // none of them holds anything.
    bool limpia(const Entrada &e);
    // An entry whose two files a finder cannot tell by their numbers: of one size, and times a volume may not keep
    // apart.
    bool confundibles(const Entrada &e) const;
    // `visto` is the file `m` notes, by its numbers.
    bool porNumeros(const struct stat &visto, const Marca &m, const Entrada &e) const;
    // By what a volume mounted again keeps: 1 it fits, 0 it does not, -1 it could not be read.
    int pareceNuevo(const KovCarpeta &en, const QByteArray &nombre, const struct stat &visto, const Entrada &e) const;
    int pareceAnterior(const KovCarpeta &en, const QByteArray &nombre, const struct stat &visto,
                       const Entrada &e) const;
    bool esAnterior(const KovCarpeta &carpeta, const QByteArray &nombre, const struct stat &visto,
                    const Entrada &e) const;
    bool esNuevo(const KovCarpeta &carpeta, const QByteArray &nombre, const struct stat &visto,
                 const Entrada &e) const;
    Es cual(const KovCarpeta &en, const QByteArray &nombre, const struct stat &visto, const Entrada &e) const;
    // What stands under an entry's result name, temporary and aside name, in that order.
    struct Lugares
    {
        Es es[3] = {Es::Nada, Es::Nada, Es::Nada};
        struct stat visto[3] = {};
    };
    // Looks at the three; a file that fits both is taken for the other where another is known, and with `resuelve`
    // one of those left is taken for the earlier file and the rest for the set's. False where the result name's
    // folder cannot be opened.
    bool lugares(const Entrada &e, Lugares *l, bool resuelve) const;
    // The fingerprint of what stands under `nombre`, as it showed `visto`; false where it cannot be read.
    bool huellaDe(const KovCarpeta &carpeta, const QByteArray &nombre, const struct stat &visto,
                  quint64 *huella) const;

    const KovCarpeta *carpeta;
    std::vector<Entrada> lista;
    QByteArray nombreDiario;
    // The journal open for writing, holding its lock.
    KovDescriptor fd;
    // This one wrote the journal, and holds its name for this process's sweeps to leave.
    bool retenidoAqui = false;
    // This one wrote the journal: its files are known by the numbers it noted.
    bool propio = false;
    QByteArray motivo;
    // Fingerprints already taken, by what the file showed.
    mutable QHash<QByteArray, quint64> huellas;
};

#endif // KOVDIARIO_H
