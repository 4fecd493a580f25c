#ifndef KOVCARPETA_H
#define KOVCARPETA_H

#include "kovdescriptor.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

// A folder held by its descriptor, and every look and change the result files make in one, or by a path. Names are
// bare names in the folder, taken relative to its descriptor: a folder renamed or replaced meanwhile never sends a
// move elsewhere. What a file system cannot do (exchange two names, refuse to replace in one step, make a second
// link) is learnt from its first answer and not asked again of that file system.
class KovCarpeta
{
public:
    // The calls every look, change, lock and sync goes through, so that a test can fail, count, record or stop at any
    // step.
    struct Llamadas
    {
        int (*renombra)(int desdeFd, const char *desde, int haciaFd, const char *hacia, unsigned int modo);
        int (*enlaza)(int desdeFd, const char *desde, int haciaFd, const char *hacia);
        int (*quita)(int fd, const char *nombre);
        int (*abre)(int fd, const char *nombre, int banderas, mode_t modo);
        ssize_t (*escribe)(int fd, const void *datos, size_t largo);
        ssize_t (*lee)(int fd, void *datos, size_t largo, off_t desde);
        // fstatat() without following a link; with an empty name, the open file itself.
        int (*mira)(int fd, const char *nombre, struct stat *estado);
        // fsync() of a file or a folder.
        int (*sincroniza)(int fd);
        // flock().
        int (*cerrojo)(int fd, int operacion);
    };
    // The system's own calls.
    static const Llamadas &delSistema();
    // For tests: `llamadas` in place of the system's from now on, null for the system's own. What was learnt of file
    // systems is forgotten either way.
    static void setLlamadas(const Llamadas *llamadas);

    KovCarpeta() = default;
    // The folder `ruta` names now; none when it names no folder.
    explicit KovCarpeta(const QString &ruta);
    KovCarpeta(KovCarpeta &&) = default;
    KovCarpeta &operator=(KovCarpeta &&) = default;

    // The folder `relativa` (bare names joined by '/') names below this one, each step only a folder and never a link.
    KovCarpeta debajo(const QByteArray &relativa) const;
    // The folder a result name (a bare name, or names joined by '/') lies in, this one or one opened below it into
    // `*abierta`, and its bare name there; null where that folder cannot be opened.
    const KovCarpeta *carpetaDe(const QByteArray &destino, KovCarpeta *abierta, QByteArray *nombre) const;
    // The folders below this one that result names lie in, each once.
    static QList<QByteArray> carpetasDebajo(const QList<QByteArray> &destinos);
    bool isOpen() const { return fd.isOpen(); }
    int get() const { return fd.get(); }
    // What stands under `nombre`, not followed if it is a link: 0, ENOENT where nothing does, or another error.
    int mira(const QByteArray &nombre, struct stat *estado) const;
    // The open file itself, through the same calls.
    static int miraAbierto(int abierto, struct stat *estado);
    // What a path names, not followed if it is a link.
    static int miraRuta(const QString &ruta, struct stat *estado);
    // Whether `ruta`, not followed, still names the file open as `abierto`.
    static bool nombraAbierto(const QString &ruta, int abierto);
    // The names in the folder that `toma` takes, all gathered before the caller acts on any: what a listing shows of
    // entries removed while it runs is left open. Each listing starts from the folder's first name.
    std::vector<QByteArray> nombres(const std::function<bool(const char *nombre)> &toma) const;

    // Every change answers 0 or the error; only a look afterwards tells what was done, as a network folder may lose
    // the answer to a change it made.
    // Exchanges the two names; ENOTSUP where the file system cannot.
    int intercambia(const QByteArray &desde, const KovCarpeta &hacia, const QByteArray &nombre) const;
    // Moves `desde` to `nombre` only while nothing stands there: EEXIST where something does. In one step where the
    // file system refuses to replace; where it cannot, by a second link, which a taken name refuses, and the removal
    // of the first name (which, when it fails, leaves the file under both); where it has no links either (FAT, exFAT,
    // many network and FUSE file systems), by a look and a plain rename, which replaces a file another writer puts
    // under the name in between. With `guardado`, a second link is on the disk before the first name goes, as a
    // folder that keeps its changes in any order could keep the removal alone: where that sync fails, the file stays
    // under both names.
    int mueveSinReemplazar(const QByteArray &desde, const KovCarpeta &hacia, const QByteArray &nombre,
                           bool guardado = false) const;
    // Moves `desde` to `nombre`, replacing what stands there.
    int reemplaza(const QByteArray &desde, const KovCarpeta &hacia, const QByteArray &nombre) const;
    // A second name for the file under `desde`; ENOTSUP where the file system makes none, or where this one file
    // may not have one (protected links: another user's file).
    int enlaza(const QByteArray &desde, const KovCarpeta &hacia, const QByteArray &nombre) const;
    int quita(const QByteArray &nombre) const;
    // Removes `nombre` only while what stands there is what `es` takes it for: true once the name no longer holds
    // it, whatever the removal answered.
    bool quitaSiEs(const QByteArray &nombre, const std::function<bool(const struct stat &)> &es) const;
    // Removes a path, for a file whose folder could not be opened.
    static int quitaRuta(const QString &ruta);

    // The folder's own entries to the disk: 0 or the error. Where the file system keeps no folder to sync (its sync
    // answers EINVAL or ENOTSUP), 0: learnt for that file system and logged once. Any other failure is the caller's
    // to fail on.
    int sincroniza() const;
    // A file's bytes and size to the disk.
    static int sincronizaAbierto(int abierto);
    // Starts writing a file's bytes to the disk, without waiting: a later sync of it, or of another file whose sync
    // commits the file system's journal, then finds them written. Promises nothing.
    static void adelanta(int abierto);
    // flock() with `operacion`, taken again when a signal cut it short: 0 or the error.
    static int cerrojo(int abierto, int operacion);
    // The folder's lock, for a publication's turn across processes, waited for in the order the file system keeps
    // its waiters: 0 once held, ETIMEDOUT when another holds it past `plazo`, ECANCELED once `detenido` holds (asked
    // every few tens of milliseconds), or the error where the file system keeps no such locks. Held until
    // sueltaTurno() or until the folder is closed.
    int tomaTurno(const QDeadlineTimer &plazo, const std::function<bool()> &detenido) const;
    void sueltaTurno() const;

    // Makes a file under `nombre` only where nothing stands there, not even a link, held by its lock (flock) through
    // `*cerrojo`, a descriptor of its own that keeps the lock once the one returned is closed. The name is looked at
    // again under the lock: where a sweep took the new file for a left one in that moment, none, with errno EAGAIN.
    // On a file system without locks `*cerrojo` holds none. None with errno set when it cannot be made.
    KovDescriptor creaRetenido(const QByteArray &nombre, KovDescriptor *cerrojo, mode_t modo = 0666) const;
    // The same by a path: in the folder the path names.
    static KovDescriptor creaRetenidoEn(const QString &ruta, KovDescriptor *cerrojo, mode_t modo = 0666);
    // Opens `nombre` for reading, never through a link, and without waiting on a FIFO.
    KovDescriptor abreLectura(const QByteArray &nombre) const;
    // Opens `nombre` to append to it, never through a link.
    KovDescriptor abreEscritura(const QByteArray &nombre) const;
    // Whether the writer of `nombre` is gone: its exclusive lock, asked without waiting through a descriptor of its
    // own opened for writing, never through a link, on the very file `leido` shows. 0 once had, held through
    // `*cerrojo`; EWOULDBLOCK while its writer holds it; ESTALE where the name names another file now; or the error.
    int tomaSinEscritor(const QByteArray &nombre, const struct stat &leido, KovDescriptor *cerrojo) const;
    // Removes `nombre` when it is a regular file of the service's (delServicio()), not a link, whose lock nobody holds:
    // its owner holds it for as long as the file is in use. The lock is held from the look to the removal, so a file
    // never goes from under an owner that locks it. With `visto`, only while the name still holds the file it held
    // then. True once removed.
    bool quitaSinDueno(const QByteArray &nombre, uid_t dueno, const struct stat *visto = nullptr) const;
    // Removes the entries of the folder `carpeta` whose names `abandonado` takes for files their owners left:
    // quitaSinDueno() of this user. How many went.
    static int barreAbandonados(const QString &carpeta, const std::function<bool(const char *nombre)> &abandonado);

    // A bare name of a folder: no '/', no NUL, not "." or "..", at most 255 bytes.
    static bool nombreSimple(const QByteArray &nombre);
    // Whether a file of owner `uid` is the service's: the process's own user, or `dueno`, the owner a file just made
    // in its folder shows (on a volume that shows every file as one user's, that user).
    static bool delServicio(uid_t uid, uid_t dueno);

    // Writes all of it to `abierto`; false once it takes no more.
    static bool escribeTodo(int abierto, const QByteArray &datos);
    // Reads exactly `largo` bytes from `desde`; false on a failed read or an end before them.
    static bool leeTodo(int abierto, char *datos, size_t largo, off_t desde);
    // Reads `largo` bytes or up to the end from `desde`: how many, or -1.
    static ssize_t leeHasta(int abierto, char *datos, size_t largo, off_t desde);

private:
    // The folder's device, by which what its file system cannot do is known; asked at the first move.
    dev_t dispositivo() const;
    // `llama` (0, or -1 with errno), unless the file system has shown it lacks `falta`: ENOTSUP then, and where the
    // error `llama` gives is one `sinSoporte` takes for such a lack, which is learnt.
    template <typename Llama>
    int conFalta(int falta, bool (*sinSoporte)(int), Llama llama) const;

    KovDescriptor fd;
    mutable dev_t dispositivoVisto = 0;
    mutable bool conDispositivo = false;
};

#endif // KOVCARPETA_H
