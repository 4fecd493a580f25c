#include "kovresultados.h"

#include "archivoseguro.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kCerrojos = 61;
const int kIntentos = 100;
const int kLargoEtiqueta = 20;
// Three names of at most 255 bytes and a file's identity.
const qint64 kLargoRegistro = 1024;
const char kMarcaRegistro[] = "kov-registro-1";

QAtomicInteger<quint64> gSerie;
std::atomic<qint64> gIdProceso{0};

qint64 idProceso()
{
    const qint64 id = gIdProceso.load();
    return id != 0 ? id : qint64(::getpid());
}

// Drawn once per process: beside the process id in every name, it tells this process's files from those of one that
// ran before it under the same id, as every start in a PID namespace of its own does.
const QString &arranque()
{
    static const QString propio =
        QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    return propio;
}

// The records this process's sets hold now: a sweep of this process passes them over, as a lock emulated per process
// would not keep it off them.
QMutex gRegistrosVivosMutex;
QSet<QString> gRegistrosVivos;

void marcaVivo(const QString &nombre, bool vivo)
{
    const QMutexLocker lock(&gRegistrosVivosMutex);
    if (vivo)
        gRegistrosVivos.insert(nombre);
    else
        gRegistrosVivos.remove(nombre);
}

bool vivo(const QString &nombre)
{
    const QMutexLocker lock(&gRegistrosVivosMutex);
    return gRegistrosVivos.contains(nombre);
}

// A rename replaces anything under the name but a directory; a link planted there is replaced, never followed. A
// name that names no file can take none: nothing is written for it.
bool reemplazable(const QString &ruta)
{
    const QByteArray nombre = nombreNativo(ruta);
    struct stat estado;
    if (nombre.isEmpty())
        return false;
    if (::lstat(nombre.constData(), &estado) != 0)
        return errno == ENOENT;
    return !S_ISDIR(estado.st_mode);
}

// Jobs publishing into one folder take turns; the folder is known by its device and inode, whatever path names it.
// Folders that share a lock only wait for each other's renames.
QMutex *cerrojo(const QString &carpeta)
{
    static QMutex cerrojos[kCerrojos];
    struct stat estado;
    uint clave;
    if (::stat(nombreNativo(carpeta).constData(), &estado) == 0)
        clave = qHash(quint64(estado.st_dev)) ^ qHash(quint64(estado.st_ino));
    else
        clave = qHash(QDir::cleanPath(carpeta));
    return &cerrojos[clave % kCerrojos];
}

QString carpetaDe(const QString &ruta)
{
    return QFileInfo(ruta).path() + QLatin1Char('/');
}

// What a name made by nuevoNombre() says of itself.
struct Forma
{
    bool nuestra = false;
    bool registro = false;
    // Made by this very process: its writer may be a set still at work.
    bool propia = false;
    // The writer's process and its serial, by which a folder's records are taken up newest first.
    QString proceso{};
    quint64 serie = 0;
};

// A name as nuevoNombre() makes it: the writer's process id and start, the label and a serial number, and whether
// it is a file or a record. Whether its writer still runs is told by its lock, never by the id. Names made before the
// start was written in them are still known, as some other process's.
Forma forma(const char *nombre)
{
    Forma f;
    if (std::strncmp(nombre, ".kov-", 5) != 0)
        return f;
    // Made here, not shared: jobs sweep their folders on threads of their own.
    const QRegularExpression patron(
        QStringLiteral("^\\.kov-([1-9][0-9]{0,9})(?:-([0-9a-f]{16}))?-[A-Za-z0-9]{0,%1}-([0-9]{1,20})\\.(tmp|reg)$")
            .arg(kLargoEtiqueta));
    const QRegularExpressionMatch partes = patron.match(QString::fromLatin1(nombre));
    if (!partes.hasMatch())
        return f;
    f.nuestra = true;
    f.registro = partes.captured(4) == QLatin1String("reg");
    f.propia = partes.captured(1).toLongLong() == idProceso() && partes.captured(2) == arranque();
    f.proceso = partes.captured(1) + QLatin1Char('-') + partes.captured(2);
    f.serie = partes.captured(3).toULongLong();
    return f;
}

// What a file system that has no such move answers: the way round it is taken instead.
bool sinSoporte(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

std::atomic<int (*)(const char *, const char *)> gMueveSinReemplazo{nullptr};
std::atomic<int (*)(const char *, const char *, unsigned int)> gMueve{nullptr};

int mueve(const char *desde, const char *hasta, unsigned int modo)
{
    if (int (*otro)(const char *, const char *, unsigned int) = gMueve.load())
        return otro(desde, hasta, modo);
    return ::renameat2(AT_FDCWD, desde, AT_FDCWD, hasta, modo);
}

int mueveSinReemplazo(const char *desde, const char *hasta)
{
    if (int (*otro)(const char *, const char *) = gMueveSinReemplazo.load())
        return otro(desde, hasta);
    return mueve(desde, hasta, RENAME_NOREPLACE);
}

// Moves `desde` to `hasta` only while `hasta` names nothing: 0, or the error (EEXIST where the name is taken). In one
// step where the file system has such a rename; where it has none, a second link, which a taken name refuses, and then
// the first name goes (where that removal fails, so does the move: the file would stay under both); where it has no
// links either (FAT, exFAT), a look and then a plain rename is all there is, and a file another writer puts under the
// name in that instant is replaced.
int mueveSinReemplazar(const char *desde, const char *hasta)
{
    if (mueveSinReemplazo(desde, hasta) == 0)
        return 0;
    if (!sinSoporte(errno))
        return errno;
    if (::link(desde, hasta) == 0) {
        if (::unlink(desde) == 0)
            return 0;
        const int error = errno;
        ::unlink(hasta);
        return error;
    }
    if (errno == EEXIST)
        return EEXIST;
    struct stat visto;
    if (::lstat(hasta, &visto) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return mueve(desde, hasta, 0) == 0 ? 0 : errno;
}

// True when the name, not followed, names the file `estado` describes.
bool nombra(const QByteArray &ruta, const struct stat &estado)
{
    struct stat visto;
    return !ruta.isEmpty() && ::lstat(ruta.constData(), &visto) == 0 && mismoArchivo(visto, estado);
}

// While an earlier file waits under a temporary name, another process's sweep would take it for one its writer
// left: a shared lock keeps the sweep off it, as the set's own keep it off the set's files. Only what such a sweep
// removes needs it, a regular file of this user that it can open; a lock someone else holds keeps the sweep off too.
KovDescriptor retieneAnterior(const QByteArray &ruta, const struct stat &estado)
{
    if (!S_ISREG(estado.st_mode) || estado.st_uid != ::geteuid())
        return KovDescriptor();
    KovDescriptor fd(::open(ruta.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat abierto;
    if (!fd.isOpen() || ::fstat(fd.get(), &abierto) != 0 || !mismoArchivo(abierto, estado))
        return KovDescriptor();
    if (tomaCerrojo(fd.get(), LOCK_SH | LOCK_NB) != 0)
        return KovDescriptor();
    return fd;
}

// A record: where an earlier file waits (`apartado`), the name it stood under (`destino`), and what becomes of it
// when that name holds a file. With `temporal`, the name the set's file waited under: once that name is gone the
// set's file took the earlier one's place, and the earlier file goes. With `nuevo`, the set's file a failed
// publication left under the name: the earlier file goes back over that very file. With neither, it goes back only
// into a free name. Names are the bare names in the folder the record stands in.
struct Registro
{
    QByteArray apartado;
    QByteArray destino;
    QByteArray temporal;
    bool conNuevo = false;
    struct stat nuevo = {};
};

QByteArray nombreSolo(const QString &ruta)
{
    return nombreNativo(QFileInfo(ruta).fileName());
}

QByteArray escribeRegistro(const Registro &r)
{
    QByteArray texto(kMarcaRegistro);
    texto += '\0' + r.apartado + '\0' + r.destino + '\0' + r.temporal + '\0';
    if (r.conNuevo) {
        const QList<QByteArray> cifras{QByteArray::number(quint64(r.nuevo.st_dev)),
                                       QByteArray::number(quint64(r.nuevo.st_ino)),
                                       QByteArray::number(qint64(r.nuevo.st_size)),
                                       QByteArray::number(qint64(r.nuevo.st_mtim.tv_sec)),
                                       QByteArray::number(qint64(r.nuevo.st_mtim.tv_nsec))};
        texto += cifras.join(' ');
    }
    return texto + '\0';
}

// A bare name of this folder: no folder in it, and not the folder itself.
bool nombreSimple(const QByteArray &nombre)
{
    return !nombre.isEmpty() && !nombre.contains('/') && nombre != "." && nombre != "..";
}

bool leeRegistro(const QByteArray &texto, Registro *r)
{
    const QList<QByteArray> partes = texto.split('\0');
    if (partes.size() != 6 || partes[0] != kMarcaRegistro || !partes[5].isEmpty())
        return false;
    r->apartado = partes[1];
    r->destino = partes[2];
    r->temporal = partes[3];
    // What a record moves or removes is only ever a name the sets make.
    if (!nombreSimple(r->destino) || !forma(r->apartado.constData()).nuestra
        || (!r->temporal.isEmpty() && !forma(r->temporal.constData()).nuestra))
        return false;
    r->conNuevo = !partes[4].isEmpty();
    if (r->conNuevo) {
        const QList<QByteArray> cifras = partes[4].split(' ');
        if (cifras.size() != 5)
            return false;
        bool ok[5];
        r->nuevo.st_dev = dev_t(cifras[0].toULongLong(&ok[0]));
        r->nuevo.st_ino = ino_t(cifras[1].toULongLong(&ok[1]));
        r->nuevo.st_size = off_t(cifras[2].toLongLong(&ok[2]));
        r->nuevo.st_mtim.tv_sec = time_t(cifras[3].toLongLong(&ok[3]));
        r->nuevo.st_mtim.tv_nsec = long(cifras[4].toLongLong(&ok[4]));
        if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }))
            return false;
    }
    return true;
}

// The record `nombre` of the folder open as `carpetaFd`, read without its lock: only to know which names it keeps.
// A record is written whole before anything it names is moved.
bool leeRegistroEn(int carpetaFd, const char *nombre, Registro *r, KovDescriptor *abierto = nullptr)
{
    KovDescriptor fd(::openat(carpetaFd, nombre, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat estado;
    if (!fd.isOpen() || ::fstat(fd.get(), &estado) != 0 || !S_ISREG(estado.st_mode) || estado.st_uid != ::geteuid()
        || estado.st_size > kLargoRegistro)
        return false;
    QByteArray texto(int(estado.st_size), '\0');
    if (!leeTodo(fd.get(), texto.data(), size_t(texto.size()), 0) || !leeRegistro(texto, r))
        return false;
    if (abierto)
        *abierto = std::move(fd);
    return true;
}

// Does what the record `nombre`, read as `*r`, says, when its writer is gone (`tomado`, a set of this process holds
// it): true when the record is done with and removed, false when it stays (its writer still holds it, or the earlier
// file still waits for its name), and then `*r` names what it keeps, where it could be read.
bool cumpleRegistro(int carpetaFd, const QString &carpeta, const char *nombre, bool tomado, Registro *leido)
{
    Registro &r = *leido;
    KovDescriptor fd;
    struct stat visto;
    if (!leeRegistroEn(carpetaFd, nombre, &r, &fd)) {
        r = Registro();
        // Cut short by a kill while it was written, before anything it names was moved: it keeps nothing.
        return !tomado && quitaAbandonado(carpetaFd, nombre, Abandono::SinCerrojo);
    }
    struct stat abierto;
    if (tomado || ::fstat(fd.get(), &abierto) != 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0
        || ::fstatat(carpetaFd, nombre, &visto, AT_SYMLINK_NOFOLLOW) != 0 || !mismoArchivo(visto, abierto))
        return false;
    const QByteArray base = nombreNativo(carpeta);
    const QByteArray apartado = base + r.apartado;
    const QByteArray destino = base + r.destino;
    bool hecho = false;
    if (::lstat(apartado.constData(), &visto) != 0) {
        // Put back, or removed once the set's file took its place.
        hecho = errno == ENOENT;
    } else if (::lstat(destino.constData(), &visto) != 0) {
        hecho = errno == ENOENT && mueveSinReemplazar(apartado.constData(), destino.constData()) == 0;
    } else if (!r.temporal.isEmpty()) {
        struct stat temporal;
        // The set's file went in: the earlier one's place is taken by it.
        if (::lstat((base + r.temporal).constData(), &temporal) != 0 && errno == ENOENT)
            hecho = ::unlink(apartado.constData()) == 0;
    } else if (r.conNuevo && mismaMarca(visto, r.nuevo)) {
        struct stat anterior;
        if (::lstat(apartado.constData(), &anterior) == 0 && S_ISDIR(anterior.st_mode)) {
            // A directory is not renamed over a file: the file leaves the name first.
            hecho = ::unlink(destino.constData()) == 0
                    && mueveSinReemplazar(apartado.constData(), destino.constData()) == 0;
        } else {
            hecho = mueve(apartado.constData(), destino.constData(), 0) == 0;
        }
    }
    return hecho && ::unlinkat(carpetaFd, nombre, 0) == 0;
}

} // namespace

KovResultados::~KovResultados()
{
    descarta();
}

void KovResultados::setEtiqueta(const QString &etiqueta)
{
    this->etiqueta.clear();
    for (const QChar c : etiqueta) {
        if (this->etiqueta.size() < kLargoEtiqueta && c.unicode() < 0x80 && c.isLetterOrNumber())
            this->etiqueta.append(c);
    }
}

KovDescriptor KovResultados::abreTemporal(const QString &destino, QString *temporal)
{
    if (!reemplazable(destino))
        return KovDescriptor();
    // Beside the final name, so that the rename stays within one file system and is atomic. Unique to this process
    // and this call; made new, so that no file of someone else's is ever written through.
    const QString carpeta = carpetaDe(destino);
    if (carpeta != carpetaBarrida) {
        // A killed writer's files would stay for good, and an earlier file it had set aside stay out of its name;
        // the folder's lock keeps two sweeps of this process from crossing, and them off a publication in it.
        carpetaBarrida = carpeta;
        QMutexLocker lock(cerrojo(carpeta));
        barre(carpeta, false);
    }
    sueltaQuitados();
    for (int intento = 0; intento < kIntentos; ++intento) {
        *temporal = nuevoNombre(carpeta);
        KovDescriptor cerrojo;
        KovDescriptor fd = creaNuevoRetenido(*temporal, &cerrojo);
        if (fd.isOpen()) {
            abiertos.push_back({*temporal, destino, std::move(cerrojo)});
            return fd;
        }
        // A name taken, or a new file a sweep took before its lock: another name.
        if (errno != EEXIST && errno != EAGAIN)
            return KovDescriptor();
    }
    return KovDescriptor();
}

QString KovResultados::nuevoNombre(const QString &carpeta, bool registro) const
{
    return carpeta + QStringLiteral(".kov-%1-%2-%3-%4.%5")
                         .arg(idProceso())
                         .arg(arranque(), etiqueta)
                         .arg(gSerie.fetchAndAddRelaxed(1))
                         .arg(registro ? QLatin1String("reg") : QLatin1String("tmp"));
}

void KovResultados::adopta(const QString &temporal, const QString &destino)
{
    const auto hecho = std::find_if(abiertos.begin(), abiertos.end(),
                                    [&temporal](const Pendiente &p) { return p.temporal == temporal; });
    if (hecho == abiertos.end()) {
        pendientes.push_back({temporal, destino, KovDescriptor()});
        return;
    }
    hecho->destino = destino;
    pendientes.push_back(std::move(*hecho));
    abiertos.erase(hecho);
}

void KovResultados::quita(Pendiente *p)
{
    // Removed under its lock, so that no sweep ever finds it unlocked under its name.
    if (!p->cerrojo.isOpen() || nombraAbierto(p->temporal, p->cerrojo.get()))
        ::unlink(nombreNativo(p->temporal).constData());
    p->cerrojo.close();
    p->cerrojoAnterior.close();
    sueltaRegistro(p, false);
}

void KovResultados::sueltaQuitados()
{
    abiertos.erase(std::remove_if(abiertos.begin(), abiertos.end(),
                                  [](const Pendiente &p) {
                                      struct stat estado;
                                      return p.cerrojo.isOpen()
                                                 ? !nombraAbierto(p.temporal, p.cerrojo.get())
                                                 : ::lstat(nombreNativo(p.temporal).constData(), &estado) != 0;
                                  }),
                   abiertos.end());
}

bool KovResultados::escribe(const QString &destino, const std::function<bool(QFile *)> &contenido)
{
    QString temporal;
    KovDescriptor fd = abreTemporal(destino, &temporal);
    if (!fd.isOpen())
        return false;

    bool ok;
    {
        QFile archivo;
        // Once open, the file closes the descriptor; otherwise it is still ours to close.
        ok = entregaA(&archivo, &fd, QIODevice::WriteOnly);
        ok = ok && contenido(&archivo);
        if (ok)
            ok = cierraComprobado(&archivo);
        else
            archivo.close();
    }
    fd.close();
    // abreTemporal() has just added it last.
    Pendiente hecho = std::move(abiertos.back());
    abiertos.pop_back();
    if (!ok) {
        quita(&hecho);
        return false;
    }
    pendientes.push_back(std::move(hecho));
    return true;
}

bool KovResultados::publica(const QString &carpeta, bool reemplaza)
{
    sueltaQuitados();
    if (pendientes.empty())
        return true;
    QMutexLocker lock(cerrojo(carpeta));
    // A name that cannot take its file fails the set before any name changes.
    const bool ok = std::all_of(pendientes.begin(), pendientes.end(),
                                [](const Pendiente &p) { return reemplazable(p.destino); });
    if (ok && !reemplaza) {
        for (Pendiente &p : pendientes)
            ocupaLibre(&p);
        pendientes.clear();
        return true;
    }
    size_t movidos = 0;
    while (ok && movidos < pendientes.size() && entra(&pendientes[movidos]))
        ++movidos;
    if (ok && movidos == pendientes.size()) {
        // The earlier files go while they are still held, then the records that named them, and only then every
        // lock: no sweep finds one of them unheld under its temporary name.
        for (const Pendiente &p : pendientes) {
            const QByteArray apartado = nombreNativo(p.apartado);
            if (!p.apartado.isEmpty() && nombra(apartado, p.anterior))
                ::unlink(apartado.constData());
        }
        for (Pendiente &p : pendientes) {
            sueltaRegistro(&p, true);
            p.cerrojoAnterior.close();
            p.cerrojo.close();
        }
        pendientes.clear();
        return true;
    }
    // Last in, first out: a name two files of the set went into gets back what it held before either.
    for (size_t i = movidos; i-- > 0;)
        devuelve(&pendientes[i]);
    descarta();
    return false;
}

void KovResultados::setMueveSinReemplazo(int (*mueve)(const char *desde, const char *hasta))
{
    gMueveSinReemplazo.store(mueve);
}

void KovResultados::setMueve(int (*mueve)(const char *desde, const char *hasta, unsigned int modo))
{
    gMueve.store(mueve);
}

void KovResultados::setIdProceso(qint64 id)
{
    gIdProceso.store(id);
}

void KovResultados::barreComoOtro(const QString &carpeta)
{
    barre(carpeta.endsWith(QLatin1Char('/')) ? carpeta : carpeta + QLatin1Char('/'), true);
}

// A name that holds a file gets the set's file by an exchange, which leaves the earlier file under the temporary
// name, or, where the file system has none, once the earlier file has a name of the set's own beside it. A name that
// holds nothing takes the file without replacing anything. The name is looked at again when another process changed
// it between the look and the move; a directory never leaves its name.
bool KovResultados::entra(Pendiente *p)
{
    const QByteArray temporal = nombreNativo(p->temporal);
    const QByteArray destino = nombreNativo(p->destino);
    for (int intento = 0; intento < kIntentos; ++intento) {
        if (::lstat(destino.constData(), &p->anterior) != 0) {
            if (errno != ENOENT)
                return false;
            const int movido = mueveSinReemplazar(temporal.constData(), destino.constData());
            if (movido == 0) {
                p->enSuNombre = true;
                return true;
            }
            // Filled since the look: looked at again.
            if (movido == EEXIST)
                continue;
            return false;
        }
        if (S_ISDIR(p->anterior.st_mode))
            return false;
        p->cerrojoAnterior = retieneAnterior(destino, p->anterior);
        if (mueve(temporal.constData(), destino.constData(), RENAME_EXCHANGE) == 0) {
            p->apartado = p->temporal;
            p->enSuNombre = true;
            if (tomaApartado(p))
                return true;
            devuelve(p);
            return false;
        }
        const int error = errno;
        struct stat propio;
        if (error == ENOENT && ::lstat(temporal.constData(), &propio) == 0) {
            // The earlier file went meanwhile, not the set's.
            p->cerrojoAnterior.close();
            continue;
        }
        const int apartado = sinSoporte(error) ? aparta(p) : error;
        if (apartado != 0) {
            p->cerrojoAnterior.close();
            // The earlier file went meanwhile: the name is looked at again.
            if (apartado == ENOENT)
                continue;
            return false;
        }
        // Linked aside, the earlier file still stands under its name, and the set's file replaces it there; moved
        // aside, it left the name free, which the set's file takes unless another writer filled it meanwhile.
        const int movido = p->registro.isEmpty()
                               ? (mueve(temporal.constData(), destino.constData(), 0) == 0 ? 0 : errno)
                               : mueveSinReemplazar(temporal.constData(), destino.constData());
        if (movido == 0) {
            p->enSuNombre = true;
            return true;
        }
        devuelve(p);
        return false;
    }
    return false;
}

// A second link keeps the earlier file under its name all the while. Where the file system has no links, the file
// leaves its name for that one, once a record says where it waits: a kill before the set's file is in leaves the
// name free and the file to the next sweep, which puts it back.
int KovResultados::aparta(Pendiente *p)
{
    const QByteArray destino = nombreNativo(p->destino);
    const QString carpeta = carpetaDe(p->destino);
    for (int intento = 0; intento < kIntentos; ++intento) {
        const QString apartado = nuevoNombre(carpeta);
        const QByteArray nombre = nombreNativo(apartado);
        if (::link(destino.constData(), nombre.constData()) == 0) {
            p->apartado = apartado;
            tomaApartado(p);
            return 0;
        }
        if (errno == EEXIST)
            continue;
        if (errno == ENOENT)
            return ENOENT;
        Registro r;
        r.apartado = nombreSolo(apartado);
        r.destino = nombreSolo(p->destino);
        r.temporal = nombreSolo(p->temporal);
        // From now on the record, not a lock of its own, keeps the sweeps off the earlier file: one descriptor less
        // for each file of a set while it goes in.
        p->cerrojoAnterior.close();
        if (!registra(p, escribeRegistro(r)))
            return EIO;
        const int movido = mueveSinReemplazar(destino.constData(), nombre.constData());
        if (movido == 0) {
            p->apartado = apartado;
            if (tomaApartado(p))
                return 0;
            devuelve(p);
            return EISDIR;
        }
        // Nothing moved: the record keeps nothing.
        sueltaRegistro(p, true);
        if (movido != EEXIST)
            return movido;
    }
    return EEXIST;
}

bool KovResultados::tomaApartado(Pendiente *p)
{
    const QByteArray apartado = nombreNativo(p->apartado);
    struct stat visto;
    if (::lstat(apartado.constData(), &visto) != 0)
        return true;
    if (!mismoArchivo(visto, p->anterior)) {
        p->anterior = visto;
        if (p->registro.isEmpty())
            p->cerrojoAnterior = retieneAnterior(apartado, visto);
    }
    return !S_ISDIR(visto.st_mode);
}

void KovResultados::devuelve(Pendiente *p)
{
    const QByteArray destino = nombreNativo(p->destino);
    const QByteArray apartado = nombreNativo(p->apartado);
    // Whether the set's file stands under the name, asked again once putting back failed.
    const auto nuestroBajoSuNombre = [p] {
        return p->enSuNombre && (!p->cerrojo.isOpen() || nombraAbierto(p->destino, p->cerrojo.get()));
    };
    bool vuelto = true;
    if (p->apartado.isEmpty()) {
        // The name held nothing before.
        if (nuestroBajoSuNombre())
            ::unlink(destino.constData());
    } else if (nombra(destino, p->anterior)) {
        // Only linked aside: the set's file never went in.
        if (nombra(apartado, p->anterior))
            ::unlink(apartado.constData());
    } else if (nuestroBajoSuNombre()) {
        // An exchange is undone by another, whatever the earlier file is; otherwise the earlier file is renamed over
        // the set's, and a directory, which no rename puts over a file, takes the name once the set's file left it.
        vuelto = (p->apartado == p->temporal
                  && mueve(apartado.constData(), destino.constData(), RENAME_EXCHANGE) == 0)
                 || (S_ISDIR(p->anterior.st_mode)
                         ? ::unlink(destino.constData()) == 0
                               && mueveSinReemplazar(apartado.constData(), destino.constData()) == 0
                         : mueve(apartado.constData(), destino.constData(), 0) == 0);
    } else {
        // The set's file is not under the name: the earlier file goes back only into a free name.
        vuelto = mueveSinReemplazar(apartado.constData(), destino.constData()) == 0;
    }
    if (vuelto) {
        sueltaRegistro(p, true);
    } else {
        // The earlier file stays where it waits, and the set's file, where it took the name, stays there, so that the
        // name is not left empty; a record keeps every sweep off the earlier file and has the next one put it back,
        // over that very file of the set's or into a free name.
        Registro r;
        r.apartado = nombreSolo(p->apartado);
        r.destino = nombreSolo(p->destino);
        r.conNuevo = nuestroBajoSuNombre() && ::lstat(destino.constData(), &r.nuevo) == 0;
        const bool guardado = registra(p, escribeRegistro(r));
        qWarning("No se pudo devolver a su nombre el archivo anterior %s: queda en %s%s", destino.constData(),
                 apartado.constData(), guardado ? "" : " (sin registro)");
    }
    p->enSuNombre = false;
    p->apartado.clear();
    p->cerrojoAnterior.close();
}

bool KovResultados::registra(Pendiente *p, const QByteArray &contenido)
{
    const QString carpeta = carpetaDe(p->destino);
    for (int intento = 0; intento < kIntentos; ++intento) {
        const QString nombre = nuevoNombre(carpeta, true);
        const QString solo = QFileInfo(nombre).fileName();
        // Known as held before it is there: a sweep of this process never takes it up while the set holds it.
        marcaVivo(solo, true);
        KovDescriptor cerrojo;
        KovDescriptor fd = creaNuevoRetenido(nombre, &cerrojo);
        if (!fd.isOpen()) {
            marcaVivo(solo, false);
            if (errno != EEXIST && errno != EAGAIN)
                return false;
            continue;
        }
        if (!escribeTodo(fd.get(), contenido.constData(), size_t(contenido.size())) || !fd.close()) {
            ::unlink(nombreNativo(nombre).constData());
            marcaVivo(solo, false);
            return false;
        }
        // The new record stands before the one it replaces goes: a kill between leaves both, which agree.
        sueltaRegistro(p, true);
        p->registro = nombre;
        p->cerrojoRegistro = std::move(cerrojo);
        return true;
    }
    return false;
}

void KovResultados::sueltaRegistro(Pendiente *p, bool quitar)
{
    if (p->registro.isEmpty())
        return;
    if (quitar && (!p->cerrojoRegistro.isOpen() || nombraAbierto(p->registro, p->cerrojoRegistro.get())))
        ::unlink(nombreNativo(p->registro).constData());
    p->cerrojoRegistro.close();
    marcaVivo(QFileInfo(p->registro).fileName(), false);
    p->registro.clear();
}

// The file takes its name only where the name holds nothing; otherwise it is removed, and that is no failure: nothing
// under the name is ever replaced.
void KovResultados::ocupaLibre(Pendiente *p)
{
    if (mueveSinReemplazar(nombreNativo(p->temporal).constData(), nombreNativo(p->destino).constData()) == 0) {
        p->cerrojo.close();
        return;
    }
    quita(p);
}

void KovResultados::barre(const QString &carpeta, bool comoOtro)
{
    const KovDescriptor carpetaFd(::open(nombreNativo(carpeta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!carpetaFd.isOpen())
        return;
    struct Entrada
    {
        QByteArray nombre;
        Forma forma;
    };
    std::vector<Entrada> registros;
    std::vector<QByteArray> temporales;
    for (QByteArray &nombre : nombresEn(carpetaFd.get(), [](const char *n) { return forma(n).nuestra; })) {
        const Forma f = forma(nombre.constData());
        if (f.registro)
            registros.push_back({std::move(nombre), f});
        // This process's own are left to the sets that made them: where a file system emulates the lock per
        // process, its sweep would not be kept off them by their locks.
        else if (comoOtro || !f.propia)
            temporales.push_back(std::move(nombre));
    }
    // Newest first: where two files of one set went into one name, the later set the earlier aside.
    std::sort(registros.begin(), registros.end(), [](const Entrada &a, const Entrada &b) {
        return a.forma.proceso != b.forma.proceso ? a.forma.proceso < b.forma.proceso : a.forma.serie > b.forma.serie;
    });
    // What a record still stands for, an earlier file or the set's file it waits for, is no leftover.
    QSet<QByteArray> guardados;
    for (const Entrada &e : registros) {
        const bool tomado = !comoOtro && e.forma.propia && vivo(QString::fromLatin1(e.nombre));
        Registro r;
        if (!cumpleRegistro(carpetaFd.get(), carpeta, e.nombre.constData(), tomado, &r)) {
            guardados.insert(r.apartado);
            guardados.insert(r.temporal);
        }
    }
    for (const QByteArray &nombre : temporales) {
        if (!guardados.contains(nombre))
            quitaAbandonado(carpetaFd.get(), nombre.constData(), Abandono::SinCerrojo);
    }
}

void KovResultados::descarta()
{
    for (Pendiente &p : pendientes)
        quita(&p);
    pendientes.clear();
    for (Pendiente &p : abiertos)
        quita(&p);
    abiertos.clear();
}
