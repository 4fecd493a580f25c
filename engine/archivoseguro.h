#ifndef ARCHIVOSEGURO_H
#define ARCHIVOSEGURO_H

#include "kovdescriptor.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <sys/stat.h>

class QFile;

// The engine's file operations on names that come from a request or lie in folders other users share: what stands
// under such a name is never trusted to be what it was when the name was checked.

// The bytes under which the file system knows a name: UTF-8 whatever the locale. Empty for a name that holds a NUL:
// such a name names no file, the bytes before the NUL name another one, and every call given empty bytes fails.
// Every name the engine hands the file system passes through here.
QByteArray nombreNativo(const QString &ruta);

// The base folder as estaDentro() takes it: absolute and clean; an empty base, or one that names no folder, is empty.
QString baseLimpia(const QString &base);
// True when the path, made absolute and clean, lies below the clean base and is not the base itself; an empty base
// holds nothing, and a path that names no file lies nowhere.
bool estaDentro(const QString &baseLimpia, const QString &ruta);

// Opens a file for reading only when it is a regular file: a directory, FIFO or device would hang or never end.
// The descriptor is checked after opening, so a path swapped between a check and the open cannot slip through.
// A blocking descriptor, or none.
KovDescriptor abreRegularFd(const QString &ruta);
// The same, held by `archivo`.
bool abreRegular(const QString &ruta, QFile *archivo);
// Hands the descriptor over to `archivo`, which closes it from then on; false when the file did not take it, and the
// descriptor is still `fd`'s to close.
bool entregaA(QFile *archivo, KovDescriptor *fd, QIODevice::OpenMode modo);
// Makes the file for writing only when nothing stands under the name, not even a link: a descriptor, or none with
// errno set (EEXIST when the name is taken). `modo` before the process's umask.
KovDescriptor creaNuevo(const QString &ruta, mode_t modo = 0666);
// Flushes and closes the file; true only when everything written reached it.
bool cierraComprobado(QFile *archivo);
// flock() with `operacion`, taken again when a signal cut it short: 0 once done, -1 with errno set otherwise.
int tomaCerrojo(int fd, int operacion);

// Writes all of it, through interruptions; false once the descriptor takes no more. Safe in a signal handler.
bool escribeTodo(int fd, const char *datos, size_t largo);
// The same through `escribe`, a call of write()'s kind.
bool escribeTodoCon(ssize_t (*escribe)(int, const void *, size_t), int fd, const char *datos, size_t largo);

// True when both describe the same file.
bool mismoArchivo(const struct stat &a, const struct stat &b);
// True when both describe the same file, of the same size and modification time.
bool mismaMarca(const struct stat &a, const struct stat &b);

// Reads exactly `largo` bytes from `desde`, through interruptions; false on a failed read or an end before them.
bool leeTodo(int fd, char *datos, size_t largo, qint64 desde);
// The same through `lee`, a call of pread()'s kind.
bool leeTodoCon(ssize_t (*lee)(int, void *, size_t, off_t), int fd, char *datos, size_t largo, qint64 desde);

// How a file stands against the state `antes` it showed before it was read.
enum class Cambio {
    Ninguno,
    // Its path still names the file open, of the size it had, but some other mark of it moved: its change time (its
    // mode, owner, links, attributes or access time were changed), its modification time (touched, or saved with
    // the same bytes), or its identity (an overlay copies a file up to give it new metadata). Its content may have
    // been written as well: only its bytes can tell.
    Metadatos,
    // Another file under the path, or the file open cut or grown: what was read of it is not one content of it.
    Contenido,
};
// How the file open as `fd` stands against `antes`, as far as its metadata can tell, `*ahora` (when given) what it
// shows now. A file made as it is read (hechoAlLeer()) has no size of what it holds, nor anything of its content in
// its change time: it stands when it is the same file, of the same modification time, still under its path.
Cambio cambioDesde(int fd, const QString &ruta, const struct stat &antes, bool hechoAlLeer,
                   struct stat *ahora = nullptr);
// True when the file open as `fd` still shows the identity, size and modification time of `antes` and `ruta` names
// it: what a file read again must show after the reading as before it, whatever its change time.
bool sigueIgual(int fd, const QString &ruta, const struct stat &antes);
// Whether the file open as `fd` lies on one of the file systems the kernel makes as they are read (/proc, /sys and
// the like): the size such a file shows, 0 or a page, is not what it holds. Asked once, at its open.
bool hechoAlLeer(int fd);

#endif // ARCHIVOSEGURO_H
