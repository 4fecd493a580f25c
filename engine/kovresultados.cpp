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
    const QString prefijo = QStringLiteral(".kov-%1-%2-").arg(qint64(::getpid())).arg(etiqueta);
    for (int intento = 0; intento < kIntentos; ++intento) {
        *temporal = carpeta + prefijo + QString::number(gSerie.fetchAndAddRelaxed(1)) + QStringLiteral(".tmp");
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
        ok = archivo.open(fd.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
        // Once open, the file closes the descriptor; otherwise it is still ours to close.
        if (ok)
            fd.release();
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
    while (ok && movidos < pendientes.size()) {
        const Pendiente &p = pendientes[movidos];
        if (::rename(nombreNativo(p.temporal).constData(), nombreNativo(p.destino).constData()) != 0)
            break;
        ++movidos;
    }
    const bool todos = ok && movidos == pendientes.size();
    // Under their names the files are no temporaries any more: their locks go.
    for (size_t i = 0; i < movidos; ++i) {
        // What this job already moved goes too: no other job has published since, so those names hold its files.
        if (!todos)
            ::unlink(nombreNativo(pendientes[i].destino).constData());
        pendientes[i].cerrojo.close();
    }
    pendientes.erase(pendientes.begin(), pendientes.begin() + std::ptrdiff_t(movidos));
    if (todos)
        return true;
    descarta();
    return false;
}

namespace {

std::atomic<int (*)(const char *, const char *)> gMueveSinReemplazo{nullptr};

int mueveSinReemplazo(const char *desde, const char *hasta)
{
    if (int (*mueve)(const char *, const char *) = gMueveSinReemplazo.load())
        return mueve(desde, hasta);
    return ::renameat2(AT_FDCWD, desde, AT_FDCWD, hasta, RENAME_NOREPLACE);
}

} // namespace

void KovResultados::setMueveSinReemplazo(int (*mueve)(const char *desde, const char *hasta))
{
    gMueveSinReemplazo.store(mueve);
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
    if ((errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
        && ::link(temporal.constData(), destino.constData()) == 0) {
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
