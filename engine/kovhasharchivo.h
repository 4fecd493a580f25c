#ifndef KOVHASHARCHIVO_H
#define KOVHASHARCHIVO_H

#include "kovhuella.h"
#include "kovsha1.h"

#include <QString>

#include <sys/stat.h>

// The digest of one whole content of a file, read from its start by its owner, who hands it every piece read and says
// when a read found the end. The digest stands only when the file, read to its end, shows what it showed before its
// first read (see cambioDesde()), gave as many bytes as it had, and is still the one under its name. A file whose
// change time alone moved may have had only its metadata changed, or its content written with its modification time
// put back: it is read again from its start, and the digest stands when that reading gives the very same bytes.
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
    // The bytes given by the reading in course, and the size the file showed before it.
    qint64 leidos() const { return huella.largo(); }
    qint64 tamano() const { return qint64(antes.st_size); }

private:
    int fd;
    QString ruta;
    struct stat antes;
    bool hecho;
    KovSha1 sha1;
    KovHuella huella;
    // The fingerprint of the first reading, once the second one has begun.
    bool releyendo;
    quint64 primera;
};

#endif // KOVHASHARCHIVO_H
