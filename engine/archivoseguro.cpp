#include "archivoseguro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

QString rutaAbsolutaLimpia(const QString &ruta)
{
    return QDir::cleanPath(QFileInfo(ruta).absoluteFilePath());
}

} // namespace

QByteArray nombreNativo(const QString &ruta)
{
    if (ruta.contains(QChar(0)))
        return QByteArray();
    return ruta.toUtf8();
}

bool estaDentro(const QString &baseLimpia, const QString &ruta)
{
    // A name that names no file lies nowhere; nor is it handed to Qt, which would log it as broken.
    if (baseLimpia.isEmpty() || nombreNativo(ruta).isEmpty())
        return false;
    const QString limpia = rutaAbsolutaLimpia(ruta);
    const QString prefijo = baseLimpia.endsWith(QLatin1Char('/')) ? baseLimpia : baseLimpia + QLatin1Char('/');
    return limpia.size() > prefijo.size() && limpia.startsWith(prefijo);
}

QString baseLimpia(const QString &base)
{
    return nombreNativo(base).isEmpty() ? QString() : rutaAbsolutaLimpia(base);
}

KovDescriptor abreRegularFd(const QString &ruta)
{
    const QByteArray nativo = nombreNativo(ruta);
    if (nativo.isEmpty()) {
        errno = ENOENT;
        return KovDescriptor();
    }
    // Without O_NONBLOCK the open itself would wait for a FIFO's writer before the check could refuse it.
    KovDescriptor fd(::open(nativo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isOpen())
        return fd;
    struct stat estado;
    if (::fstat(fd.get(), &estado) != 0 || !S_ISREG(estado.st_mode))
        return KovDescriptor();
    const int banderas = ::fcntl(fd.get(), F_GETFL);
    if (banderas != -1)
        ::fcntl(fd.get(), F_SETFL, banderas & ~O_NONBLOCK);
    return fd;
}

bool abreRegular(const QString &ruta, QFile *archivo)
{
    KovDescriptor fd = abreRegularFd(ruta);
    return fd.isOpen() && entregaA(archivo, &fd, QIODevice::ReadOnly);
}

bool entregaA(QFile *archivo, KovDescriptor *fd, QIODevice::OpenMode modo)
{
    // The file answers false only before it has taken the number.
    if (!archivo->open(fd->get(), modo, QFileDevice::AutoCloseHandle))
        return false;
    fd->release();
    return true;
}

KovDescriptor creaNuevo(const QString &ruta, mode_t modo)
{
    return KovDescriptor(
        ::open(nombreNativo(ruta).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, modo));
}

bool cierraComprobado(QFile *archivo)
{
    const bool ok = archivo->flush();
    archivo->close();
    return ok && archivo->error() == QFileDevice::NoError;
}

int tomaCerrojo(int fd, int operacion)
{
    int hecho;
    while ((hecho = ::flock(fd, operacion)) != 0 && errno == EINTR) {
    }
    return hecho;
}

bool escribeTodo(int fd, const char *datos, size_t largo)
{
    return escribeTodoCon(&::write, fd, datos, largo);
}

bool escribeTodoCon(ssize_t (*escribe)(int, const void *, size_t), int fd, const char *datos, size_t largo)
{
    while (largo > 0) {
        const ssize_t n = escribe(fd, datos, largo);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        datos += n;
        largo -= size_t(n);
    }
    return true;
}

bool leeTodo(int fd, char *datos, size_t largo, qint64 desde)
{
    return leeTodoCon(&::pread, fd, datos, largo, desde);
}

bool leeTodoCon(ssize_t (*lee)(int, void *, size_t, off_t), int fd, char *datos, size_t largo, qint64 desde)
{
    while (largo > 0) {
        const ssize_t n = lee(fd, datos, largo, off_t(desde));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        datos += n;
        largo -= size_t(n);
        desde += n;
    }
    return true;
}

bool mismoArchivo(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

bool mismoTiempo(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Magic numbers the kernel defines in its own sources only, not in <linux/magic.h>.
const std::uint32_t kConfigfsMagic = 0x62656570;
const std::uint32_t kFusectlMagic = 0x65735543;
const std::uint32_t kMqueueMagic = 0x19800202;
const std::uint32_t kNfsdMagic = 0x6e667364;
const std::uint32_t kRpcPipefsMagic = 0x67596969;

// File systems whose files the kernel makes as they are read, the size they show (0, a page, a figure of its own)
// not what a read gives. Those holding files of true sizes (tmpfs, ramfs, hugetlbfs, overlay, fuse) are not among
// them.
const std::uint32_t kHechosAlLeer[] = {
    PROC_SUPER_MAGIC,
    SYSFS_MAGIC,
    BINFMTFS_MAGIC,       // binfmt_misc
    kFusectlMagic,        // fuse's connections, not fuse itself
    kMqueueMagic,         // a queue's file reads as a line telling of its messages
    DEBUGFS_MAGIC,
    TRACEFS_MAGIC,
    SECURITYFS_MAGIC,
    SELINUX_MAGIC,
    SMACK_MAGIC,
    AAFS_MAGIC,           // apparmorfs
    kConfigfsMagic,
    CGROUP_SUPER_MAGIC,
    CGROUP2_SUPER_MAGIC,
    RDTGROUP_SUPER_MAGIC, // resctrl
    BPF_FS_MAGIC,
    PSTOREFS_MAGIC,
    EFIVARFS_MAGIC,       // read from the firmware at each read
    kNfsdMagic,
    kRpcPipefsMagic,
    BINDERFS_SUPER_MAGIC,
    XENFS_SUPER_MAGIC,
    OPENPROM_SUPER_MAGIC,
};

// A file system's magic number is 32 bits, whatever the width statfs gives it.
bool sistemaHechoAlLeer(std::uint32_t tipo)
{
    return std::find(std::begin(kHechosAlLeer), std::end(kHechosAlLeer), tipo) != std::end(kHechosAlLeer);
}

} // namespace

bool hechoAlLeer(int fd)
{
    struct statfs sistema;
    return ::fstatfs(fd, &sistema) == 0 && sistemaHechoAlLeer(std::uint32_t(sistema.f_type));
}

bool mismaMarca(const struct stat &a, const struct stat &b)
{
    return mismoArchivo(a, b) && a.st_size == b.st_size && mismoTiempo(a.st_mtim, b.st_mtim);
}

namespace {

// The file open as `fd`, as it shows now, still under its path.
bool bajoSuNombre(int fd, const QString &ruta, struct stat *ahora)
{
    struct stat enNombre;
    return ::fstat(fd, ahora) == 0 && ::stat(nombreNativo(ruta).constData(), &enNombre) == 0
           && mismoArchivo(*ahora, enNombre);
}

} // namespace

Cambio cambioDesde(int fd, const QString &ruta, const struct stat &antes, bool hecho, struct stat *ahora)
{
    struct stat propio;
    struct stat &visto = ahora ? *ahora : propio;
    if (!bajoSuNombre(fd, ruta, &visto))
        return Cambio::Contenido;
    if (hecho)
        return mismoArchivo(antes, visto) && mismoTiempo(antes.st_mtim, visto.st_mtim) ? Cambio::Ninguno
                                                                                       : Cambio::Contenido;
    if (visto.st_size != antes.st_size)
        return Cambio::Contenido;
    return mismaMarca(antes, visto) && mismoTiempo(antes.st_ctim, visto.st_ctim) ? Cambio::Ninguno
                                                                                 : Cambio::Metadatos;
}

bool sigueIgual(int fd, const QString &ruta, const struct stat &antes)
{
    struct stat ahora;
    return bajoSuNombre(fd, ruta, &ahora) && mismaMarca(antes, ahora);
}
