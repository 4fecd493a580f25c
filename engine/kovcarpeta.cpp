#include "kovcarpeta.h"

#include "archivoseguro.h"

#include <QFileInfo>
#include <QList>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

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

int sincronizaSistema(int fd)
{
    return ::fsync(fd);
}

int cerrojoSistema(int fd, int operacion)
{
    return ::flock(fd, operacion);
}

const KovCarpeta::Llamadas kDelSistema = {&renombraSistema, &enlazaSistema,     &quitaSistema,
                                          &abreSistema,     &escribeSistema,    &leeSistema,
                                          &miraSistema,     &sincronizaSistema, &cerrojoSistema};

std::atomic<const KovCarpeta::Llamadas *> gLlamadas{&kDelSistema};

const KovCarpeta::Llamadas &sys()
{
    return *gLlamadas.load();
}

// The process's user, asked once: a sweep may look at a hundred thousand names.
uid_t usuario()
{
    static const uid_t efectivo = ::geteuid();
    return efectivo;
}

// What a file system has shown it cannot do, by its device.
enum Falta { kSinIntercambio = 1, kSinNoReemplazo = 2, kSinLinks = 4, kSinCarpetaEnDisco = 8 };

QMutex gFaltasMutex;
QHash<quint64, int> gFaltas;

int faltas(dev_t dispositivo)
{
    const QMutexLocker lock(&gFaltasMutex);
    return gFaltas.value(quint64(dispositivo));
}

// True where it was not known before.
bool aprende(dev_t dispositivo, int falta)
{
    const QMutexLocker lock(&gFaltasMutex);
    int &sabidas = gFaltas[quint64(dispositivo)];
    const bool nueva = !(sabidas & falta);
    sabidas |= falta;
    return nueva;
}

// What a file system that keeps no folder to sync answers a folder's sync (shared folders of virtual machines, older
// network file systems).
bool sinCarpetaEnDisco(int error)
{
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

// What a file system that has no such rename answers.
bool sinRenombre(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// How often a wait for a folder's turn looks at its bound and its stop.
const long kTicTurnoMs = 20;

void sinEfecto(int)
{
}

// The signal that cuts a wait for a folder's turn: installed once, without SA_RESTART, doing nothing.
int senalTurno()
{
    static const int senal = [] {
        const int elegida = SIGRTMIN + 6;
        struct sigaction accion = {};
        accion.sa_handler = &sinEfecto;
        sigemptyset(&accion.sa_mask);
        accion.sa_flags = 0;
        ::sigaction(elegida, &accion, nullptr);
        return elegida;
    }();
    return senal;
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

int KovCarpeta::miraRuta(const QString &ruta, struct stat *estado)
{
    const QByteArray nativo = nombreNativo(ruta);
    if (nativo.isEmpty())
        return ENOENT;
    return sys().mira(AT_FDCWD, nativo.constData(), estado) == 0 ? 0 : errno;
}

bool KovCarpeta::nombraAbierto(const QString &ruta, int abierto)
{
    struct stat estado;
    struct stat visto;
    return miraAbierto(abierto, &estado) == 0 && miraRuta(ruta, &visto) == 0 && mismoArchivo(estado, visto);
}

std::vector<QByteArray> KovCarpeta::nombres(const std::function<bool(const char *nombre)> &toma) const
{
    std::vector<QByteArray> vistos;
    if (!isOpen())
        return vistos;
    // A listing of its own: a copy of the descriptor would share the folder's read position with every other.
    KovDescriptor listado(sys().abre(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!listado.isOpen())
        return vistos;
    // The listing closes its descriptor from now on, when it is closed itself.
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::fdopendir(listado.get()), &::closedir);
    if (!dir)
        return vistos;
    listado.release();
    while (const dirent *entrada = ::readdir(dir.get())) {
        if (toma(entrada->d_name))
            vistos.emplace_back(entrada->d_name);
    }
    return vistos;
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

int KovCarpeta::mueveSinReemplazar(const QByteArray &desde, const KovCarpeta &hacia, const QByteArray &nombre,
                                   bool guardado) const
{
    const int sinReemplazo = conFalta(kSinNoReemplazo, &sinRenombre, [&] {
        return sys().renombra(fd.get(), desde.constData(), hacia.get(), nombre.constData(), RENAME_NOREPLACE);
    });
    if (sinReemplazo != ENOTSUP)
        return sinReemplazo;
    const int enlazado = enlaza(desde, hacia, nombre);
    if (enlazado == 0) {
        const int enDisco = guardado ? hacia.sincroniza() : 0;
        return enDisco != 0 ? enDisco : quita(desde);
    }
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
    bool ajeno = false;
    const int hecho = conFalta(kSinLinks, &sinLinks, [&] {
        if (sys().enlaza(fd.get(), desde.constData(), hacia.get(), nombre.constData()) == 0)
            return 0;
        // Where links are protected, another user's file refuses one on a file system that makes them: that file's
        // answer, not the file system's, and nothing to learn.
        const int error = errno;
        struct stat visto;
        ajeno = error == EPERM && mira(desde, &visto) == 0 && visto.st_uid != usuario();
        errno = ajeno ? EACCES : error;
        return -1;
    });
    return ajeno ? ENOTSUP : hecho;
}

int KovCarpeta::quita(const QByteArray &nombre) const
{
    return sys().quita(fd.get(), nombre.constData()) == 0 ? 0 : errno;
}

bool KovCarpeta::quitaSiEs(const QByteArray &nombre, const std::function<bool(const struct stat &)> &es) const
{
    struct stat visto;
    if (mira(nombre, &visto) != 0 || !es(visto))
        return false;
    quita(nombre);
    // Gone, whatever the removal answered, or still there.
    struct stat ahora;
    const int mirado = mira(nombre, &ahora);
    return mirado == ENOENT || (mirado == 0 && !mismoArchivo(ahora, visto));
}

int KovCarpeta::quitaRuta(const QString &ruta)
{
    const QByteArray nativo = nombreNativo(ruta);
    if (nativo.isEmpty())
        return ENOENT;
    return sys().quita(AT_FDCWD, nativo.constData()) == 0 ? 0 : errno;
}

int KovCarpeta::sincroniza() const
{
    if (!isOpen())
        return EBADF;
    if (faltas(dispositivo()) & kSinCarpetaEnDisco)
        return 0;
    const int hecho = sincronizaAbierto(fd.get());
    if (!sinCarpetaEnDisco(hecho))
        return hecho;
    // Its folders' changes reach the disk with its files' or not at all: nothing more to wait for.
    if (aprende(dispositivo(), kSinCarpetaEnDisco))
        qWarning("El sistema de archivos de la carpeta no lleva carpetas al disco (error %d): se publica sin ello",
                 hecho);
    return 0;
}

int KovCarpeta::sincronizaAbierto(int abierto)
{
    int hecho;
    while ((hecho = sys().sincroniza(abierto)) != 0 && errno == EINTR) {
    }
    return hecho == 0 ? 0 : errno;
}

void KovCarpeta::adelanta(int abierto)
{
    ::sync_file_range(abierto, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int KovCarpeta::cerrojo(int abierto, int operacion)
{
    int hecho;
    while ((hecho = sys().cerrojo(abierto, operacion)) != 0 && errno == EINTR) {
    }
    return hecho == 0 ? 0 : errno;
}

int KovCarpeta::tomaTurno(const QDeadlineTimer &plazo, const std::function<bool()> &detenido) const
{
    if (!isOpen())
        return EBADF;
    // A free turn is had at once, and a file system that keeps no locks says so at once.
    int tomado = cerrojo(fd.get(), LOCK_EX | LOCK_NB);
    if (tomado != EWOULDBLOCK)
        return tomado;
    // A blocking wait, so that the turn goes to the waiters in the order the file system keeps them rather than to
    // whoever polls at the right moment; a tick of this thread's own cuts it every few tens of milliseconds, so that
    // the bound and the stop are read. The tick is blocked but in the wait itself: no other call of the thread is cut,
    // and a tick that comes just before the wait only delays it to the next one.
    const int senal = senalTurno();
    sigset_t solo;
    sigemptyset(&solo);
    sigaddset(&solo, senal);
    sigset_t antes;
    ::pthread_sigmask(SIG_BLOCK, &solo, &antes);
    struct sigevent aviso = {};
    aviso.sigev_notify = SIGEV_THREAD_ID;
    aviso.sigev_signo = senal;
    aviso.sigev_notify_thread_id = pid_t(::syscall(SYS_gettid));
    timer_t reloj;
    const bool conReloj = ::timer_create(CLOCK_MONOTONIC, &aviso, &reloj) == 0;
    if (conReloj) {
        const struct itimerspec cada = {{0, kTicTurnoMs * 1000000L}, {0, kTicTurnoMs * 1000000L}};
        ::timer_settime(reloj, 0, &cada, nullptr);
    }
    for (;;) {
        if (detenido && detenido()) {
            tomado = ECANCELED;
            break;
        }
        if (plazo.hasExpired()) {
            tomado = ETIMEDOUT;
            break;
        }
        int hecho;
        int error;
        if (conReloj) {
            ::pthread_sigmask(SIG_UNBLOCK, &solo, nullptr);
            hecho = sys().cerrojo(fd.get(), LOCK_EX);
            error = errno;
            ::pthread_sigmask(SIG_BLOCK, &solo, nullptr);
        } else {
            // Without a tick of its own the wait is polled: bounded all the same.
            hecho = sys().cerrojo(fd.get(), LOCK_EX | LOCK_NB);
            error = errno;
            if (hecho != 0 && error == EWOULDBLOCK) {
                const struct timespec pausa = {0, kTicTurnoMs * 1000000L};
                ::nanosleep(&pausa, nullptr);
                error = EINTR;
            }
        }
        if (hecho == 0) {
            tomado = 0;
            break;
        }
        if (error != EINTR) {
            tomado = error;
            break;
        }
    }
    if (conReloj)
        ::timer_delete(reloj);
    // A tick still pending goes with the wait.
    const struct timespec nada = {0, 0};
    while (::sigtimedwait(&solo, nullptr, &nada) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &antes, nullptr);
    return tomado;
}

void KovCarpeta::sueltaTurno() const
{
    if (isOpen())
        cerrojo(fd.get(), LOCK_UN);
}

KovDescriptor KovCarpeta::creaRetenido(const QByteArray &nombre, KovDescriptor *cerrojo, mode_t modo) const
{
    cerrojo->reset();
    KovDescriptor nuevo(
        sys().abre(fd.get(), nombre.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, modo));
    if (!nuevo.isOpen())
        return nuevo;
    const int tomado = KovCarpeta::cerrojo(nuevo.get(), LOCK_EX | LOCK_NB);
    // Only a sweep locks a file of ours that nobody else knows of, and only to remove it.
    if (tomado == EWOULDBLOCK) {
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

KovDescriptor KovCarpeta::creaRetenidoEn(const QString &ruta, KovDescriptor *cerrojo, mode_t modo)
{
    cerrojo->reset();
    const QFileInfo info(ruta);
    const KovCarpeta carpeta(info.path());
    if (!carpeta.isOpen())
        return KovDescriptor();
    return carpeta.creaRetenido(nombreNativo(info.fileName()), cerrojo, modo);
}

KovDescriptor KovCarpeta::abreLectura(const QByteArray &nombre) const
{
    return KovDescriptor(
        sys().abre(fd.get(), nombre.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
}

KovDescriptor KovCarpeta::abreEscritura(const QByteArray &nombre) const
{
    return KovDescriptor(
        sys().abre(fd.get(), nombre.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                   0));
}

int KovCarpeta::tomaSinEscritor(const QByteArray &nombre, const struct stat &leido, KovDescriptor *cerrojo) const
{
    cerrojo->reset();
    // Opened for writing: a file system that takes a lock for a write (NFSv4) grants an exclusive one through no
    // other descriptor, and refuses it through one opened only to read.
    KovDescriptor escritor(sys().abre(fd.get(), nombre.constData(),
                                      O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!escritor.isOpen())
        return errno;
    struct stat abierto;
    if (miraAbierto(escritor.get(), &abierto) != 0 || !mismoArchivo(abierto, leido))
        return ESTALE;
    const int tomado = KovCarpeta::cerrojo(escritor.get(), LOCK_EX | LOCK_NB);
    if (tomado == 0)
        *cerrojo = std::move(escritor);
    return tomado;
}

bool KovCarpeta::quitaSinDueno(const QByteArray &nombre, uid_t dueno, const struct stat *antes) const
{
    struct stat visto;
    if (mira(nombre, &visto) != 0 || !S_ISREG(visto.st_mode) || !delServicio(visto.st_uid, dueno)
        || (antes && !mismoArchivo(visto, *antes)))
        return false;
    KovDescriptor retenido;
    const struct stat antesDelCerrojo = visto;
    // Under the lock the name must still be the file locked: whoever removes such a file holds its lock first, and
    // a new one cannot be made under the name while this one stands there.
    return tomaSinEscritor(nombre, antesDelCerrojo, &retenido) == 0 && mira(nombre, &visto) == 0
           && mismoArchivo(visto, antesDelCerrojo) && quita(nombre) == 0;
}

int KovCarpeta::barreAbandonados(const QString &carpeta, const std::function<bool(const char *nombre)> &abandonado)
{
    const KovCarpeta abierta(carpeta);
    int quitados = 0;
    for (const QByteArray &nombre : abierta.nombres(abandonado)) {
        if (abierta.quitaSinDueno(nombre, usuario()))
            ++quitados;
    }
    return quitados;
}

bool KovCarpeta::nombreSimple(const QByteArray &nombre)
{
    return !nombre.isEmpty() && nombre.size() <= 255 && !nombre.contains('/') && !nombre.contains('\0')
           && nombre != "." && nombre != "..";
}

bool KovCarpeta::delServicio(uid_t uid, uid_t dueno)
{
    return uid == usuario() || uid == dueno;
}

bool KovCarpeta::escribeTodo(int abierto, const QByteArray &datos)
{
    return escribeTodoCon(sys().escribe, abierto, datos.constData(), size_t(datos.size()));
}

bool KovCarpeta::leeTodo(int abierto, char *datos, size_t largo, off_t desde)
{
    return leeTodoCon(sys().lee, abierto, datos, largo, qint64(desde));
}

ssize_t KovCarpeta::leeHasta(int abierto, char *datos, size_t largo, off_t desde)
{
    size_t leidos = 0;
    while (leidos < largo) {
        const ssize_t n = sys().lee(abierto, datos + leidos, largo - leidos, desde + off_t(leidos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        leidos += size_t(n);
    }
    return ssize_t(leidos);
}

const KovCarpeta *KovCarpeta::carpetaDe(const QByteArray &destino, KovCarpeta *abierta, QByteArray *nombre) const
{
    const int barra = destino.lastIndexOf('/');
    *nombre = destino.mid(barra + 1);
    if (barra < 0)
        return isOpen() ? this : nullptr;
    *abierta = debajo(destino.left(barra));
    return abierta->isOpen() ? abierta : nullptr;
}

QList<QByteArray> KovCarpeta::carpetasDebajo(const QList<QByteArray> &destinos)
{
    QList<QByteArray> carpetas;
    for (const QByteArray &destino : destinos) {
        const int barra = destino.lastIndexOf('/');
        if (barra >= 0 && !carpetas.contains(destino.left(barra)))
            carpetas.append(destino.left(barra));
    }
    return carpetas;
}
