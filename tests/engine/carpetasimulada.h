#ifndef CARPETASIMULADA_H
#define CARPETASIMULADA_H

// The folder's calls (KovCarpeta::Llamadas) as the tests of result sets stand them in: a file system that lacks an
// exchange, a rename that refuses to replace or second links; faults at any step, a look's included; the record of
// every step; files shown as another user's; a volume mounted again; a hook around each call; and copies of the test
// program, each killed at a step. A new way for a folder to fail is added here, once, for every test.

#include "kovcarpeta.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QMetaType>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// What the file system can do beyond a plain rename: all of it (ext4); second links and a rename that refuses to
// replace, no exchange; an exchange and links, no such rename; second links only (NFS); only a rename that refuses to
// replace (exFAT); a plain rename and nothing else (SMB without its Unix extensions, many FUSE file systems).
enum class Sistema { Todo, SinIntercambio, SinExclusivo, SoloLinks, SoloSinReemplazo, Nada };
Q_DECLARE_METATYPE(Sistema)

inline bool conIntercambio(Sistema s)
{
    return s == Sistema::Todo || s == Sistema::SinExclusivo;
}

inline bool conSinReemplazo(Sistema s)
{
    return s == Sistema::Todo || s == Sistema::SinIntercambio || s == Sistema::SoloSinReemplazo;
}

inline bool conLinks(Sistema s)
{
    return s == Sistema::Todo || s == Sistema::SinIntercambio || s == Sistema::SinExclusivo || s == Sistema::SoloLinks;
}

// The kinds of call, by a letter. The changes: 'c' a file made, 'w' a write, 'x' an exchange, 'n' a rename that
// refuses to replace, 'r' a plain rename, 'l' a link, 'q' a removal. The rest: 's' a sync, 'a' an open to read, 'o'
// another open, 'e' a read, 'm' a look, 'k' a lock.
const char kCambios[] = "cwxnrlq";

// One call as the stand-in takes it: the names it acts on (a call on an open file: the file's name).
struct Llamada
{
    char tipo = 0;
    QByteArray desde;
    QByteArray hacia;
    // An open's flags.
    int banderas = 0;
    // The file system has such a call.
    bool soportada = true;
    // Another process's, made through the system's own call (ComoOtro): neither counted, recorded nor failed.
    bool otro = false;
    // Once made: 0 or more, or -1 with `error`.
    long hecho = 0;
    int error = 0;
    // Where it was recorded, its place in the record; -1 where it was not.
    int paso = -1;
};

inline bool toca(const Llamada &l, const QByteArray &nombre)
{
    return l.desde == nombre || l.hacia == nombre;
}

// The owner another user's file shows.
inline uid_t otroUsuario()
{
    return ::geteuid() + 1;
}

// One step the stand-in recorded. Steps are the changes; with the whole record (Simulada::entero) the syncs too, and
// each step carries what a model of the disk needs: the file's inode, whether a sync was a folder's, the file's
// modification time after it, and a write's bytes or a file's bytes at its sync.
struct Paso
{
    char tipo = 0;
    QByteArray desde;
    QByteArray hacia;
    ino_t inodo = 0;
    bool carpeta = false;
    struct timespec modificado = {};
    QByteArray datos;
};

// A fault at the calls it watches: those of its kinds that `donde` takes (all where it is empty), counted while the
// stand-in is armed.
struct Falla
{
    // Refused (nothing done), done and answered `error` (as a network folder that loses the answer to a change it
    // made), or the process killed before it.
    enum Como { Rechaza, Miente, Mata };
    Como como = Rechaza;
    QByteArray tipos = kCambios;
    std::function<bool(const Llamada &)> donde;
    // It comes at the `en`-th call it watches (from 1); with `cadaVez` at every one it watches from then on, with
    // `desdeEntonces` at every call of its kinds from then on, as a folder that refuses everything once it fails.
    int en = 1;
    bool cadaVez = false;
    bool desdeEntonces = false;
    int error = EIO;
    // How many calls it watched, and whether it came.
    int vistas = 0;
    bool vino = false;
};

// Every call of `tipos` refused from the first that touches `nombre` on, as a folder that stops taking changes.
inline Falla rechazaDesde(const QByteArray &nombre, const char *tipos = kCambios)
{
    Falla f;
    f.tipos = tipos;
    f.donde = [nombre](const Llamada &l) { return toca(l, nombre); };
    f.desdeEntonces = true;
    return f;
}

// Every call of `tipos` refused where one of its names holds `parte`.
inline Falla rechazaConNombre(const QByteArray &parte, const char *tipos)
{
    Falla f;
    f.tipos = tipos;
    f.donde = [parte](const Llamada &l) { return l.desde.contains(parte) || l.hacia.contains(parte); };
    f.cadaVez = true;
    return f;
}

// The `en`-th look (from 1) answers `error`, once: a name's or an open file's, as a network folder's may.
inline Falla miraFalla(int en, int error = EIO)
{
    Falla f;
    f.tipos = "m";
    f.en = en;
    f.error = error;
    return f;
}

// The stand-in: what the file system is and does, and what it recorded.
struct Simulada
{
    Sistema sistema = Sistema::Todo;
    std::vector<Falla> fallas;
    // Every regular file a look shows is another user's, as on a volume mounted with uid=; or those under `ajenos`, as
    // another user's files in a folder both write to.
    bool otroDueno = false;
    QSet<QByteArray> ajenos;
    // A volume mounted again: every look shows the device moved by `corrimiento`, and an inode in `cambios` as the one
    // it maps to, as numbers handed out anew may come back swapped between two files.
    dev_t corrimiento = 0;
    QHash<ino_t, ino_t> cambios;
    // Writes while armed take so many bytes in all before they fail (-1: all), or the first one all but so many.
    qint64 bytesHasta = -1;
    int bytesFalta = 0;
    // Syncs are steps too, and every step is recorded whole (Paso).
    bool entero = false;
    // The bare name of a folder below the one the set works in: the names in it are taken as "debajo/name", so that
    // the record tells its entries from the folder's.
    QByteArray debajo;
    // Locks the file system keeps per process, as NFS's emulation does: every lock this process asks for is had,
    // whoever else in it holds the file's.
    bool cerrojosDelProceso = false;
    // Exclusive locks granted only through a descriptor open for writing, as an NFSv4 client grants them: one asked
    // through a regular file open only to read is refused with EBADF.
    bool exclusivoParaEscribir = false;
    // Before and after every call, another process's included; a call the file system lacks gets only the first.
    std::function<void(const Llamada &)> antes;
    std::function<void(const Llamada &)> despues;

    // Faults count and steps are recorded only while armed (arma()).
    bool armada = false;
    qint64 quedan = -1;
    QVector<Paso> registro;
};

inline Simulada gSimulada;

// Set while the calls of this thread are another process's.
inline thread_local bool tComoOtro = false;

// The calls made on this thread while it lives are another process's: the system's own, seen only by the hooks.
class ComoOtro
{
public:
    ComoOtro() { tComoOtro = true; }
    ~ComoOtro() { tComoOtro = false; }
    ComoOtro(const ComoOtro &) = delete;
    ComoOtro &operator=(const ComoOtro &) = delete;
};

// Arms the stand-in: its faults count and its record starts from here.
inline void arma()
{
    Simulada &s = gSimulada;
    s.armada = true;
    s.registro.clear();
    s.quedan = s.bytesHasta;
    for (Falla &f : s.fallas) {
        f.vistas = 0;
        f.vino = false;
    }
}

// The name of what `fd` has open, as the process sees it.
inline QByteArray nombreAbierto(int fd)
{
    char ruta[4096];
    const ssize_t n =
        ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), ruta, sizeof ruta - 1);
    if (n <= 0)
        return QByteArray();
    const QByteArray entera(ruta, int(n));
    return entera.mid(entera.lastIndexOf('/') + 1);
}

// `nombre` as taken in the folder open as `fd`: within a folder below (Simulada::debajo), with that folder's name.
inline QByteArray califica(int fd, const char *nombre)
{
    const QByteArray &debajo = gSimulada.debajo;
    if (debajo.isEmpty() || !*nombre || fd < 0 || nombreAbierto(fd) != debajo)
        return QByteArray(nombre);
    return debajo + '/' + nombre;
}

enum class Trato { Hace, Rechaza, Miente };

// Before a call of this process: records it where it is a step, counts it for every fault, kills the process where
// one says so, calls the hook, and says how the call is to be answered. `*error` is the answer of a refusal.
inline Trato antesDe(Llamada &l, int *error)
{
    Simulada &s = gSimulada;
    Trato trato = Trato::Hace;
    if (l.soportada && s.armada) {
        if (std::strchr(kCambios, l.tipo) || (s.entero && l.tipo == 's')) {
            l.paso = s.registro.size();
            s.registro.push_back({l.tipo, l.desde, l.hacia, 0, false, {}, QByteArray()});
        }
        bool mata = false;
        for (Falla &f : s.fallas) {
            if (!std::strchr(f.tipos.constData(), l.tipo))
                continue;
            const bool vigila = !f.donde || f.donde(l);
            if (vigila)
                ++f.vistas;
            const bool viene = (vigila && (f.vistas == f.en || (f.cadaVez && f.vistas > f.en)))
                               || (f.vino && f.desdeEntonces);
            if (!viene)
                continue;
            f.vino = true;
            if (f.como == Falla::Mata)
                mata = true;
            else if (f.como == Falla::Rechaza || trato == Trato::Hace) {
                trato = f.como == Falla::Rechaza ? Trato::Rechaza : Trato::Miente;
                *error = f.error;
            }
        }
        if (mata)
            ::kill(::getpid(), SIGKILL);
    }
    if (s.antes)
        s.antes(l);
    return trato;
}

// After a call of this process: what it answered, to the hook.
inline void despuesDe(Llamada &l, long hecho)
{
    l.hecho = hecho;
    l.error = hecho < 0 ? errno : 0;
    if (gSimulada.despues)
        gSimulada.despues(l);
    errno = l.error;
}

inline long falla(int error)
{
    errno = error;
    return -1;
}

// A call of another process's: the system's own, between the hooks.
template <typename Hace>
auto comoOtro(Llamada &l, Hace hace) -> decltype(hace())
{
    l.otro = true;
    if (gSimulada.antes)
        gSimulada.antes(l);
    const auto hecho = hace();
    despuesDe(l, long(hecho));
    return hecho;
}

// A call of this process: refused, done, or done and answered with an error, as the faults say; `hace` is the
// system's call.
template <typename Hace>
auto simula(Llamada &l, int sinSoporte, Hace hace) -> decltype(hace())
{
    using Tipo = decltype(hace());
    if (tComoOtro)
        return comoOtro(l, hace);
    int error = 0;
    const Trato trato = antesDe(l, &error);
    if (!l.soportada)
        return Tipo(falla(sinSoporte));
    if (trato == Trato::Rechaza) {
        despuesDe(l, falla(error));
        return Tipo(-1);
    }
    Tipo hecho = hace();
    if (hecho >= 0 && trato == Trato::Miente) {
        if (l.tipo == 'c')
            ::close(int(hecho));
        hecho = Tipo(falla(error));
    }
    despuesDe(l, long(hecho));
    return hecho;
}

// What only the call tells of a step recorded whole: the file's numbers and time, and with `datos` its bytes.
inline void marcaPaso(const Llamada &l, int fd, const QByteArray *datos = nullptr)
{
    Simulada &s = gSimulada;
    struct stat estado;
    if (!s.entero || l.paso < 0 || l.paso >= s.registro.size() || ::fstat(fd, &estado) != 0)
        return;
    Paso &p = s.registro[l.paso];
    p.inodo = estado.st_ino;
    p.carpeta = S_ISDIR(estado.st_mode);
    p.modificado = estado.st_mtim;
    if (datos)
        p.datos = *datos;
}

inline int renombraSimulado(int desdeFd, const char *desde, int haciaFd, const char *hacia, unsigned int modo)
{
    const Sistema s = gSimulada.sistema;
    Llamada l;
    l.tipo = (modo & RENAME_EXCHANGE) ? 'x' : (modo & RENAME_NOREPLACE) ? 'n' : 'r';
    l.desde = califica(desdeFd, desde);
    l.hacia = califica(haciaFd, hacia);
    l.soportada =
        !((modo & RENAME_EXCHANGE) && !conIntercambio(s)) && !((modo & RENAME_NOREPLACE) && !conSinReemplazo(s));
    return simula(l, EINVAL, [&] { return ::renameat2(desdeFd, desde, haciaFd, hacia, modo); });
}

inline int enlazaSimulado(int desdeFd, const char *desde, int haciaFd, const char *hacia)
{
    Llamada l;
    l.tipo = 'l';
    l.desde = califica(desdeFd, desde);
    l.hacia = califica(haciaFd, hacia);
    l.soportada = conLinks(gSimulada.sistema);
    return simula(l, EPERM, [&] { return ::linkat(desdeFd, desde, haciaFd, hacia, 0); });
}

inline int quitaSimulado(int fd, const char *nombre)
{
    Llamada l;
    l.tipo = 'q';
    l.desde = califica(fd, nombre);
    return simula(l, 0, [&] { return ::unlinkat(fd, nombre, 0); });
}

inline int abreSimulado(int fd, const char *nombre, int banderas, mode_t modo)
{
    Llamada l;
    l.tipo = (banderas & O_CREAT) ? 'c' : (banderas & O_ACCMODE) == O_RDONLY ? 'a' : 'o';
    l.desde = califica(fd, nombre);
    l.banderas = banderas;
    return simula(l, 0, [&] {
        const int hecho = ::openat(fd, nombre, banderas, modo);
        if (hecho >= 0)
            marcaPaso(l, hecho);
        return hecho;
    });
}

inline ssize_t escribeSimulado(int fd, const void *datos, size_t largo)
{
    Simulada &s = gSimulada;
    Llamada l;
    l.tipo = 'w';
    l.desde = nombreAbierto(fd);
    // The first write's length is what "all but so many" is counted from.
    const bool cuenta = s.armada && !tComoOtro;
    if (cuenta && s.bytesFalta > 0 && s.quedan < 0)
        s.quedan = std::max<qint64>(0, qint64(largo) - s.bytesFalta);
    return simula(l, 0, [&]() -> ssize_t {
        if (cuenta && s.quedan == 0)
            return ssize_t(falla(EIO));
        const size_t toma = cuenta && s.quedan > 0 ? std::min(largo, size_t(s.quedan)) : largo;
        const ssize_t hecho = ::write(fd, datos, toma);
        if (hecho > 0 && cuenta && s.quedan > 0)
            s.quedan -= hecho;
        const QByteArray escritos(static_cast<const char *>(datos), int(std::max<ssize_t>(hecho, 0)));
        marcaPaso(l, fd, &escritos);
        return hecho;
    });
}

inline ssize_t leeSimulado(int fd, void *datos, size_t largo, off_t desde)
{
    Llamada l;
    l.tipo = 'e';
    l.desde = nombreAbierto(fd);
    return simula(l, 0, [&] { return ::pread(fd, datos, largo, desde); });
}

inline int miraSimulado(int fd, const char *nombre, struct stat *estado)
{
    Llamada l;
    l.tipo = 'm';
    l.desde = califica(fd, nombre);
    return simula(l, 0, [&] {
        const Simulada &s = gSimulada;
        const int hecho = ::fstatat(fd, nombre, estado, AT_SYMLINK_NOFOLLOW | (*nombre ? 0 : AT_EMPTY_PATH));
        if (hecho != 0)
            return hecho;
        if (S_ISREG(estado->st_mode) && (s.otroDueno || s.ajenos.contains(l.desde)))
            estado->st_uid = otroUsuario();
        estado->st_dev += s.corrimiento;
        estado->st_ino = s.cambios.value(estado->st_ino, estado->st_ino);
        return hecho;
    });
}

inline int sincronizaSimulado(int fd)
{
    Llamada l;
    l.tipo = 's';
    l.desde = nombreAbierto(fd);
    return simula(l, 0, [&] {
        // What a file holds at its sync is what reaches the disk, however it was written: read through a descriptor
        // of its own, as the one synced may be open only to write.
        struct stat estado;
        if (gSimulada.entero && l.paso >= 0 && ::fstat(fd, &estado) == 0 && S_ISREG(estado.st_mode)) {
            QByteArray bytes(int(estado.st_size), Qt::Uninitialized);
            const int lectura = ::open(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(),
                                       O_RDONLY | O_CLOEXEC);
            if (lectura < 0 || ::pread(lectura, bytes.data(), size_t(bytes.size()), 0) != estado.st_size)
                bytes = "<unread>";
            if (lectura >= 0)
                ::close(lectura);
            marcaPaso(l, fd, &bytes);
        } else {
            marcaPaso(l, fd);
        }
        return ::fsync(fd);
    });
}

inline int cerrojoSimulado(int fd, int operacion)
{
    Llamada l;
    l.tipo = 'k';
    l.desde = nombreAbierto(fd);
    return simula(l, 0, [&] {
        struct stat estado;
        if (gSimulada.exclusivoParaEscribir && (operacion & LOCK_EX) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY
            && ::fstat(fd, &estado) == 0 && S_ISREG(estado.st_mode))
            return int(falla(EBADF));
        return gSimulada.cerrojosDelProceso ? 0 : ::flock(fd, operacion);
    });
}

inline const KovCarpeta::Llamadas &llamadasSimuladas()
{
    static const KovCarpeta::Llamadas llamadas = {&renombraSimulado, &enlazaSimulado, &quitaSimulado,
                                                  &abreSimulado,     &escribeSimulado, &leeSimulado,
                                                  &miraSimulado,     &sincronizaSimulado, &cerrojoSimulado};
    return llamadas;
}

// The folder's calls answered as `simulada` says for as long as it lives; the system's own afterwards.
class ConSimulada
{
public:
    explicit ConSimulada(const Simulada &simulada)
    {
        gSimulada = simulada;
        if (gSimulada.armada)
            arma();
        KovCarpeta::setLlamadas(&llamadasSimuladas());
    }
    ~ConSimulada()
    {
        KovCarpeta::setLlamadas(nullptr);
        gSimulada = Simulada();
    }
    ConSimulada(const ConSimulada &) = delete;
    ConSimulada &operator=(const ConSimulada &) = delete;
};

// How a copy of the test program ended: killed, ended by itself with `codigo`, or lost (it could not start, or did
// not end within a bound far past what any copy takes); what it printed.
struct Copia
{
    enum Fin { Muerta, Acabada, Perdida };
    Fin fin = Perdida;
    int codigo = -1;
    QByteArray salida;
    QByteArray errores;
};

// Runs a copy of the test program with `encargo` in the environment variable `variable`, which its main() reads to
// do what it is told instead of the tests. What the copy logged is shown only where it neither was killed nor ended
// well.
inline Copia correCopia(const char *variable, const QString &encargo)
{
    QProcess copia;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QString::fromLatin1(variable), encargo);
    copia.setProcessEnvironment(entorno);
    copia.start(QCoreApplication::applicationFilePath(), QStringList());
    Copia hecha;
    if (!copia.waitForFinished(300000)) {
        copia.kill();
        copia.waitForFinished(-1);
    } else if (copia.exitStatus() == QProcess::CrashExit) {
        hecha.fin = Copia::Muerta;
    } else {
        hecha.fin = Copia::Acabada;
        hecha.codigo = copia.exitCode();
    }
    hecha.salida = copia.readAllStandardOutput();
    hecha.errores = copia.readAllStandardError();
    if (hecha.fin == Copia::Perdida || (hecha.fin == Copia::Acabada && hecha.codigo != 0))
        std::fprintf(stderr, "%s", hecha.errores.constData());
    return hecha;
}

#endif // CARPETASIMULADA_H
