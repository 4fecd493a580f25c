#include "kovresultados.h"

#include "archivoseguro.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kCerrojos = 61;
const int kIntentos = 100;
const int kLargoEtiqueta = 20;

QAtomicInteger<quint64> gSerie;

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

// A temporary name as abreTemporal() makes it: the writer's process id, the label and a serial number. Whether its
// writer still runs is told by its lock, never by the id, which means nothing in another PID namespace.
bool nombreTemporal(const char *nombre)
{
    if (std::strncmp(nombre, ".kov-", 5) != 0)
        return false;
    // Made here, not shared: jobs sweep their folders on threads of their own.
    const QRegularExpression forma(
        QStringLiteral("^\\.kov-([1-9][0-9]{0,9})-[A-Za-z0-9]{0,%1}-[0-9]+\\.tmp$").arg(kLargoEtiqueta));
    const QRegularExpressionMatch partes = forma.match(QString::fromLatin1(nombre));
    // This process's own are left to the sets that made them: where a file system emulates the lock per process,
    // its sweep would not be kept off them by their locks.
    return partes.hasMatch() && partes.captured(1).toLongLong() != qint64(::getpid());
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
    const QString carpeta = QFileInfo(destino).path() + QLatin1Char('/');
    if (carpeta != carpetaBarrida) {
        // A killed writer's temporaries would stay for good; the folder's lock keeps two sweeps of this process
        // from crossing.
        carpetaBarrida = carpeta;
        QMutexLocker lock(cerrojo(carpeta));
        barreAbandonados(carpeta, nombreTemporal, Abandono::SinCerrojo);
    }
    sueltaQuitados();
    for (int intento = 0; intento < kIntentos; ++intento) {
        *temporal = nuevoTemporal(carpeta);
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

QString KovResultados::nuevoTemporal(const QString &carpeta) const
{
    return carpeta + QStringLiteral(".kov-%1-%2-%3.tmp")
                         .arg(qint64(::getpid()))
                         .arg(etiqueta)
                         .arg(gSerie.fetchAndAddRelaxed(1));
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
        // The earlier files go while they are still held, and only then every lock: no sweep finds one of them
        // unheld under its temporary name.
        for (const Pendiente &p : pendientes) {
            const QByteArray apartado = nombreNativo(p.apartado);
            if (!p.apartado.isEmpty() && nombra(apartado, p.anterior))
                ::unlink(apartado.constData());
        }
        for (Pendiente &p : pendientes) {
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

// A name that holds a file gets the set's file by an exchange, which leaves the earlier file under the temporary
// name, or, where the file system has none, once the earlier file has a second name of the set's own. A name that
// holds nothing takes the file without replacing anything. The name is looked at again when another process changed
// it between the look and the move.
bool KovResultados::entra(Pendiente *p) const
{
    const QByteArray temporal = nombreNativo(p->temporal);
    const QByteArray destino = nombreNativo(p->destino);
    for (int intento = 0; intento < kIntentos; ++intento) {
        if (::lstat(destino.constData(), &p->anterior) != 0) {
            if (errno != ENOENT)
                return false;
            int movido = mueveSinReemplazo(temporal.constData(), destino.constData());
            // The name held nothing a moment ago; only another process could have filled it since.
            if (movido != 0 && sinSoporte(errno))
                movido = mueve(temporal.constData(), destino.constData(), 0);
            if (movido == 0) {
                p->enSuNombre = true;
                return true;
            }
            if (errno == EEXIST)
                continue;
            return false;
        }
        p->cerrojoAnterior = retieneAnterior(destino, p->anterior);
        if (mueve(temporal.constData(), destino.constData(), RENAME_EXCHANGE) == 0) {
            p->apartado = p->temporal;
            p->enSuNombre = true;
            return true;
        }
        const int error = errno;
        struct stat propio;
        if (error == ENOENT && ::lstat(temporal.constData(), &propio) == 0) {
            // The earlier file went meanwhile, not the set's.
            p->cerrojoAnterior.close();
            continue;
        }
        if (!sinSoporte(error) || !aparta(p)) {
            p->cerrojoAnterior.close();
            return false;
        }
        if (mueve(temporal.constData(), destino.constData(), 0) == 0) {
            p->enSuNombre = true;
            return true;
        }
        devuelve(p);
        return false;
    }
    return false;
}

// A second link keeps the earlier file under its name all the while; where the file system has no links, the file
// leaves its name for the new one.
bool KovResultados::aparta(Pendiente *p) const
{
    const QByteArray destino = nombreNativo(p->destino);
    const QString carpeta = QFileInfo(p->destino).path() + QLatin1Char('/');
    for (int intento = 0; intento < kIntentos; ++intento) {
        const QString apartado = nuevoTemporal(carpeta);
        const QByteArray nombre = nombreNativo(apartado);
        int hecho = ::link(destino.constData(), nombre.constData());
        if (hecho != 0 && errno != EEXIST) {
            hecho = mueveSinReemplazo(destino.constData(), nombre.constData());
            if (hecho != 0 && sinSoporte(errno))
                hecho = mueve(destino.constData(), nombre.constData(), 0);
        }
        if (hecho == 0) {
            p->apartado = apartado;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void KovResultados::devuelve(Pendiente *p)
{
    const QByteArray destino = nombreNativo(p->destino);
    const QByteArray apartado = nombreNativo(p->apartado);
    const bool nuestro = p->enSuNombre && (!p->cerrojo.isOpen() || nombraAbierto(p->destino, p->cerrojo.get()));
    if (p->apartado.isEmpty()) {
        // The name held nothing before.
        if (nuestro)
            ::unlink(destino.constData());
    } else if (nombra(destino, p->anterior)) {
        // Only linked aside: the set's file never went in.
        if (nombra(apartado, p->anterior))
            ::unlink(apartado.constData());
    } else if (mueve(apartado.constData(), destino.constData(), 0) != 0) {
        // Left under a temporary name, the earlier file would be swept once its lock goes; and the set's file may
        // not stay under the name of a publication that failed.
        qWarning("No se pudo devolver a su nombre el archivo anterior %s", destino.constData());
        if (nombra(apartado, p->anterior))
            ::unlink(apartado.constData());
        if (nuestro)
            ::unlink(destino.constData());
    }
    p->enSuNombre = false;
    p->apartado.clear();
    p->cerrojoAnterior.close();
}

// The file takes its name only where the name holds nothing; otherwise it is removed, and that is no failure. Where
// the file system cannot say so in one step, a link does; where it cannot link either, the file is dropped: nothing
// under the name is ever replaced.
void KovResultados::ocupaLibre(Pendiente *p)
{
    const QByteArray temporal = nombreNativo(p->temporal);
    const QByteArray destino = nombreNativo(p->destino);
    if (mueveSinReemplazo(temporal.constData(), destino.constData()) == 0) {
        p->cerrojo.close();
        return;
    }
    if (sinSoporte(errno) && ::link(temporal.constData(), destino.constData()) == 0) {
        if (::unlink(temporal.constData()) == 0) {
            p->cerrojo.close();
            return;
        }
        // Under both names, it would stay under the temporary one for good: the link just made goes, as the name
        // held nothing before it, and the file is dropped.
        ::unlink(destino.constData());
    }
    quita(p);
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
