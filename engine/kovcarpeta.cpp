#include "kovcarpeta.h"

#include "archivoseguro.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int renombraSistema(int desdeFd, const char *desde, int haciaFd, const char *hacia, unsigned int modo)
{
    return ::renameat2(desdeFd, desde, haciaFd, hacia, modo);
}

int enlazaSistema(int desdeFd, const char *desde, int haciaFd, const char *hacia)
{
    return ::linkat(desdeFd, desde, haciaFd, hacia, 0);
}

int quitaSistema(int fd, const char *nombre)
{
    return ::unlinkat(fd, nombre, 0);
}

int abreSistema(int fd, const char *nombre, int banderas, mode_t modo)
{
    return ::openat(fd, nombre, banderas, modo);
}

ssize_t escribeSistema(int fd, const void *datos, size_t largo)
{
    return ::write(fd, datos, largo);
}

ssize_t leeSistema(int fd, void *datos, size_t largo, off_t desde)
{
    return ::pread(fd, datos, largo, desde);
}

int miraSistema(int fd, const char *nombre, struct stat *estado)
{
    return ::fstatat(fd, nombre, estado, AT_SYMLINK_NOFOLLOW | (*nombre ? 0 : AT_EMPTY_PATH));
}

const KovCarpeta::Llamadas kDelSistema = {&renombraSistema, &enlazaSistema, &quitaSistema, &abreSistema,
                                          &escribeSistema,  &leeSistema,    &miraSistema};

std::atomic<const KovCarpeta::Llamadas *> gLlamadas{&kDelSistema};

const KovCarpeta::Llamadas &sys()
{
    return *gLlamadas.load();
}

// What a file system has shown it cannot do, by its device.
enum Falta { kSinIntercambio = 1, kSinNoReemplazo = 2, kSinLinks = 4 };

QMutex gFaltasMutex;
QHash<quint64, int> gFaltas;

int faltas(dev_t dispositivo)
{
    const QMutexLocker lock(&gFaltasMutex);
    return gFaltas.value(quint64(dispositivo));
}

void aprende(dev_t dispositivo, int falta)
{
    const QMutexLocker lock(&gFaltasMutex);
    gFaltas[quint64(dispositivo)] |= falta;
}

// What a file system that has no such rename answers.
bool sinRenombre(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// What one that makes no second links answers (FAT and exFAT: EPERM).
bool sinLinks(int error)
{
    return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

} // namespace

const KovCarpeta::Llamadas &KovCarpeta::delSistema()
{
    return kDelSistema;
}

void KovCarpeta::setLlamadas(const Llamadas *llamadas)
{
    gLlamadas.store(llamadas ? llamadas : &kDelSistema);
    const QMutexLocker lock(&gFaltasMutex);
    gFaltas.clear();
}

KovCarpeta::KovCarpeta(const QString &ruta)
{
    const QByteArray nativo = nombreNativo(ruta);
    if (!nativo.isEmpty())
        fd.reset(sys().abre(AT_FDCWD, nativo.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
}

dev_t KovCarpeta::dispositivo() const
{
    struct stat estado;
    if (!conDispositivo && isOpen() && sys().mira(fd.get(), "", &estado) == 0) {
        dispositivoVisto = estado.st_dev;
        conDispositivo = true;
    }
    return dispositivoVisto;
}

KovCarpeta KovCarpeta::debajo(const QByteArray &relativa) const
{
    KovCarpeta carpeta;
    if (!isOpen())
        return carpeta;
    // Each step is opened from the one before, this folder's own descriptor the first: no copy of it is held.
    int desde = fd.get();
    for (const QByteArray &paso : relativa.split('/')) {
        if (paso.isEmpty() || paso == ".")
            continue;
        if (!nombreSimple(paso)) {
            carpeta.fd.reset();
            return carpeta;
        }
        carpeta.fd.reset(sys().abre(desde, paso.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
        if (!carpeta.isOpen())
            return carpeta;
        desde = carpeta.fd.get();
    }
    if (desde == fd.get())
        carpeta.fd.reset(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    return carpeta;
}

int KovCarpeta::mira(const QByteArray &nombre, struct stat *estado) const
{
    if (!isOpen() || nombre.isEmpty())
        return EBADF;
    return sys().mira(fd.get(), nombre.constData(), estado) == 0 ? 0 : errno;
}

int KovCarpeta::miraAbierto(int abierto, struct stat *estado)
{
    return sys().mira(abierto, "", estado) == 0 ? 0 : errno;
}

template <typename Llama>
int KovCarpeta::conFalta(int falta, bool (*sinSoporte)(int), Llama llama) const
{
    if (faltas(dispositivo()) & falta)
        return ENOTSUP;
    if (llama() == 0)
        return 0;
    const int error = errno;
    if (!sinSoporte(error))
        return error;
    aprende(dispositivo(), falta);
    return ENOTSUP;
}

int KovCarpeta::intercambia(const QByteArray &desde, const KovCarpeta &hacia, const QByteArray &nombre) const
{
    return conFalta(kSinIntercambio, &sinRenombre, [&] {
        return sys().renombra(fd.get(), desde.constData(), hacia.get(), nombre.constData(), RENAME_EXCHANGE);
    });
}

int KovCarpeta::mueveSinReemplazar(const QByteArray &desde, const KovCarpeta &hacia, const QByteArray &nombre) const
{
    const int sinReemplazo = conFalta(kSinNoReemplazo, &sinRenombre, [&] {
        return sys().renombra(fd.get(), desde.constData(), hacia.get(), nombre.constData(), RENAME_NOREPLACE);
    });
    if (sinReemplazo != ENOTSUP)
        return sinReemplazo;
    const int enlazado = enlaza(desde, hacia, nombre);
    if (enlazado == 0)
        return quita(desde);
    if (enlazado != ENOTSUP)
        return enlazado;
    struct stat visto;
    const int mirado = hacia.mira(nombre, &visto);
    if (mirado == 0)
        return EEXIST;
    if (mirado != ENOENT)
        return mirado;
    return reemplaza(desde, hacia, nombre);
}

int KovCarpeta::reemplaza(const QByteArray &desde, const KovCarpeta &hacia, const QByteArray &nombre) const
{
    return sys().renombra(fd.get(), desde.constData(), hacia.get(), nombre.constData(), 0) == 0 ? 0 : errno;
}

int KovCarpeta::enlaza(const QByteArray &desde, const KovCarpeta &hacia, const QByteArray &nombre) const
{
    return conFalta(kSinLinks, &sinLinks,
                    [&] { return sys().enlaza(fd.get(), desde.constData(), hacia.get(), nombre.constData()); });
}

int KovCarpeta::quita(const QByteArray &nombre) const
{
    return sys().quita(fd.get(), nombre.constData()) == 0 ? 0 : errno;
}

KovDescriptor KovCarpeta::creaRetenido(const QByteArray &nombre, KovDescriptor *cerrojo, mode_t modo) const
{
    cerrojo->reset();
    KovDescriptor nuevo(
        sys().abre(fd.get(), nombre.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, modo));
    if (!nuevo.isOpen())
        return nuevo;
    const int tomado = tomaCerrojo(nuevo.get(), LOCK_EX | LOCK_NB);
    // Only a sweep locks a file of ours that nobody else knows of, and only to remove it.
    if (tomado != 0 && errno == EWOULDBLOCK) {
        nuevo.close();
        errno = EAGAIN;
        return KovDescriptor();
    }
    if (tomado != 0)
        return nuevo;
    struct stat abierto;
    struct stat visto;
    if (miraAbierto(nuevo.get(), &abierto) != 0 || mira(nombre, &visto) != 0 || !mismoArchivo(abierto, visto)) {
        nuevo.close();
        errno = EAGAIN;
        return KovDescriptor();
    }
    cerrojo->reset(::fcntl(nuevo.get(), F_DUPFD_CLOEXEC, 0));
    if (!cerrojo->isOpen()) {
        // A file whose lock could not outlive its writer's descriptor is not made at all.
        const int error = errno;
        quita(nombre);
        nuevo.close();
        errno = error;
        return KovDescriptor();
    }
    return nuevo;
}

KovDescriptor KovCarpeta::abreLectura(const QByteArray &nombre) const
{
    return KovDescriptor(
        sys().abre(fd.get(), nombre.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
}

bool KovCarpeta::quitaSinDueno(const QByteArray &nombre, uid_t propio, const struct stat *antes) const
{
    struct stat visto;
    if (mira(nombre, &visto) != 0 || !S_ISREG(visto.st_mode) || !esPropio(visto.st_uid, propio)
        || (antes && !mismoArchivo(visto, *antes)))
        return false;
    const KovDescriptor abierto = abreLectura(nombre);
    struct stat estado;
    // Under the lock the name must still be the file locked: whoever removes such a file holds its lock first, and
    // a new one cannot be made under the name while this one stands there.
    return abierto.isOpen() && miraAbierto(abierto.get(), &estado) == 0 && mismoArchivo(estado, visto)
           && ::flock(abierto.get(), LOCK_EX | LOCK_NB) == 0 && mira(nombre, &visto) == 0
           && mismoArchivo(visto, estado) && quita(nombre) == 0;
}

bool KovCarpeta::nombreSimple(const QByteArray &nombre)
{
    return !nombre.isEmpty() && nombre.size() <= 255 && !nombre.contains('/') && !nombre.contains('\0')
           && nombre != "." && nombre != "..";
}

bool KovCarpeta::esPropio(uid_t uid, uid_t propio)
{
    // Asked once: a sweep may look at a hundred thousand names.
    static const uid_t efectivo = ::geteuid();
    return uid == efectivo || uid == propio;
}

bool KovCarpeta::escribeTodo(int abierto, const QByteArray &datos)
{
    return escribeTodoCon(sys().escribe, abierto, datos.constData(), size_t(datos.size()));
}

bool KovCarpeta::leeTodo(int abierto, char *datos, size_t largo, off_t desde)
{
    return leeTodoCon(sys().lee, abierto, datos, largo, qint64(desde));
}
