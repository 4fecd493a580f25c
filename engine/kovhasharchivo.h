#ifndef KOVHASHARCHIVO_H
#define KOVHASHARCHIVO_H

#include "kovhuella.h"
#include "kovsha1.h"

#include <QString>

#include <functional>

#include <sys/stat.h>

// The digest of one whole content of a file, read from its start by its owner, who hands it every piece read and says
// when a read found the end. The digest stands only when the file, read to its end, gave as many bytes as it had, is
// still the one under its name and shows what it showed before its first read (see cambioDesde()). A file of that
// size still under its name whose other marks moved (its change time, its modification time, its identity) may have
// had only its metadata changed, or its content written as well: it is read again from its start, and the digest
// stands when that reading gives the very same bytes and the file shows after it what it showed before it.
class KovHashArchivo
{
public:
    enum Paso {
        // Read on: when alFinal() says so, from the file's start again.
        Sigue,
        Hecho,
        Fallido,
    };

    KovHashArchivo();
    KovHashArchivo(const KovHashArchivo &) = delete;
    KovHashArchivo &operator=(const KovHashArchivo &) = delete;

    // Takes the state of the file open as `fd` (not owned), before its first read; false when it cannot be had.
    bool inicia(int fd, const QString &ruta);
    // The bytes just read. Fallido once the file has given more bytes than it had: it grows as it is read, and no
    // reading of it would end with it whole. A file made as it is read has no size to hold its reading to.
    Paso agrega(const char *datos, qint64 largo);
    // A read found the end of the file: Sigue when it is to be read again, its descriptor set back to its start.
    Paso alFinal();
    // The digest, once alFinal() said Hecho.
    QString hex();
    // The bytes given by the reading in course, and the size the file showed before the first.
    qint64 leidos() const { return huella.largo(); }
    qint64 tamano() const { return qint64(antes.st_size); }

    // The digest of a regular file read to its end, and its size when `tam` is given. False, leaving both alone, when
    // the file cannot be opened, a read fails, or the file changed while it was read. `sigue`, when given, is asked
    // after every block, and at least every tenth of a second while the file has nothing to give (a file of the
    // system's that waits for its data, as the kernel's log does): false as soon as it says to stop.
    static bool archivo(const QString &ruta, QString *hash, qint64 *tam,
                        const std::function<bool()> &sigue = std::function<bool()>());

private:
    int fd;
    QString ruta;
    struct stat antes;
    // What the file showed when its second reading began, which it must show once that reading is done.
    struct stat antesRelectura;
    bool hecho;
    KovSha1 sha1;
    KovHuella huella;
    // The fingerprint of the first reading, once the second one has begun.
    bool releyendo;
    quint64 primera;
};

#endif // KOVHASHARCHIVO_H
