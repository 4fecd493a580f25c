#ifndef KOVDIARIO_H
#define KOVDIARIO_H

#include "kovcarpeta.h"
#include "kovdescriptor.h"

#include <QByteArray>
#include <QString>

#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

// The journal of one set of result files going into their names, as a database's rollback journal: written whole,
// ended by a mark written last, before the first name changes, and removed once every name holds the set's file,
// which is the commit. Until then whoever finds it with its writer gone (its lock let go) rolls the whole set back:
// each name gets back the file it held, or is freed where it held none, and the set's files go. Every decision is
// taken by what stands under the names, by identity (device, inode; at a result name also size and modification time),
// never by a missing name or by what a call answered. A file it does not know is never moved, replaced or removed; a
// journal that cannot be read keeps everything in its folder.
//
// Every file of a set lies in one folder, the journal's, under names that say whose they are: the set's files and the
// earlier files they set aside (".tmp") and the journal (".jnl"). A result name may lie in a folder below it.
class KovDiario
{
public:
    struct Entrada
    {
        // The result name, below the journal's folder ("name" or "folder/name").
        QByteArray destino;
        // Where the set's file waits until it goes in, and where the earlier file waits once it has left its name
        // (where an exchange puts it, the set's file's own name; otherwise the other).
        QByteArray temporal;
        QByteArray apartado;
        // The set's file, and the file that stood under the result name, if any.
        struct stat nuevo = {};
        bool conAnterior = false;
        struct stat anterior = {};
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
        // A file the journal does not know: another writer's, never touched.
        Otro,
        // Could not be looked at: nothing is decided on it.
        Dudoso,
    };
    // At the result name (`enDestino`) the set's file counts only while it is as it went in: rewritten in place
    // since, it is another writer's. Under the set's own names a file is known by its identity alone.
    static Es es(const KovCarpeta &carpeta, const QByteArray &nombre, const Entrada &e, bool enDestino);
    // The folder a result name lies in, `base` itself or one opened below it into `*debajo`, and its bare name there;
    // null where that folder cannot be opened.
    static const KovCarpeta *carpetaDe(const KovCarpeta &base, const QByteArray &destino, KovCarpeta *debajo,
                                       QByteArray *nombre);

    explicit KovDiario(const KovCarpeta *carpeta);
    ~KovDiario();
    KovDiario(const KovDiario &) = delete;
    KovDiario &operator=(const KovDiario &) = delete;

    // A new name in the journal's folder for a file of this process and call: `extension` "tmp" or "jnl".
    static QByteArray nuevoNombre(const QString &etiqueta, const char *extension);
    // For tests: the process id that names carry from now on, 0 for the process's own, as a process started in a PID
    // namespace of its own carries the id of one that ran before it.
    static void setIdProceso(qint64 id);

    // Writes the journal of `entradas` whole, held by its lock: false, with nothing left of it, where it cannot.
    bool escribe(const QString &etiqueta, std::vector<Entrada> entradas);
    std::vector<Entrada> &entradas() { return lista; }
    // Records that the file under entry `i`'s result name is now `estado` (none for a free name), before the set acts
    // on it: false where that cannot be written, and then the set must not act.
    bool anota(size_t i, const struct stat *estado);
    // The commit: removes the journal, and then what waited aside; true once the journal is gone.
    bool confirma();
    // Rolls the set back. True when every name is as it stood and the journal is gone; false leaves the journal, let
    // go, for a later sweep to finish, and `*esperas` says what waits.
    bool deshace(std::vector<Espera> *esperas);
    // The journal's own name.
    const QByteArray &nombre() const { return propio; }

    // Takes up in `carpeta` what ended sets left, `propio` the owner a file made there just now shows (on a volume
    // that shows every file as one user's) beside the process's own: rolls back each journal whose writer is gone, and
    // removes the set's files that no journal names and nobody holds, where the name still holds the file it held
    // when the sweep looked and no journal written since names it either. A journal or record that cannot be opened or
    // read keeps every name in the folder: that sweep removes nothing. The names this process wrote are left to its
    // own sets unless `comoOtro`; journals are not, as a set holds its folder's turn for as long as its journal stands
    // unfinished. Records of the build before (".reg") are taken up as that build did. Without `conTemporales` only
    // journals and records are taken up, which costs no look at the names of temporaries.
    static void barre(const KovCarpeta &carpeta, uid_t propio, bool comoOtro, bool conTemporales = true);

private:
    // Removes the journal where its name still names it: true once the name no longer does, whatever the removal
    // answered, and the journal is let go.
    bool quitaPropio();

    const KovCarpeta *carpeta;
    std::vector<Entrada> lista;
    QByteArray propio;
    // The journal open for writing, holding its lock.
    KovDescriptor fd;
};

#endif // KOVDIARIO_H
