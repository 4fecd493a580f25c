/*
 * Hashes one file's whole content and checks that the file did not change while it was read.
 * archivo() opens the regular file and, when `sigue` is given, makes its reads non-blocking so
 * `sigue` is asked between waits. It feeds each block to a KovHashArchivo: inicia() records the
 * file's state before the first read, agrega() takes each block, and alFinal() checks the byte
 * count and the file's state. When only the file's marks moved, alFinal() starts a second reading
 * from offset zero, and that reading's fingerprint must match the first.
 */
#include "kovhasharchivo.h"

#include "archivoseguro.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const int kBloqueHash = 8192;
// How long a read that waits for its data is waited for before the caller is asked again.
const int kEsperaDatosMs = 100;

} // namespace

KovHashArchivo::KovHashArchivo()
    : fd(-1), antes(), antesRelectura(), hecho(false), huella(false), releyendo(false), primera(0)
{
}

bool KovHashArchivo::inicia(int fd, const QString &ruta)
{
    this->fd = fd;
    this->ruta = ruta;
    if (::fstat(fd, &antes) != 0)
        return false;
    hecho = hechoAlLeer(fd);
    return true;
}

KovHashArchivo::Paso KovHashArchivo::agrega(const char *datos, qint64 largo)
{
    // Only the first reading feeds the SHA-1; a second reading feeds only the fingerprint, which
    // alFinal() compares with `primera`.
    if (!releyendo)
        sha1.agrega(datos, largo);
    huella.agrega(datos, largo);
    // A file that showed 100 bytes and has now given 101 fails at once, unless `hecho` says it is
    // made as it is read.
    return !hecho && leidos() > tamano() ? Fallido : Sigue;
}

KovHashArchivo::Paso KovHashArchivo::alFinal()
{
    if (!hecho && leidos() != tamano())
        return Fallido;
    if (releyendo)
        return huella.valor() == primera && sigueIgual(fd, ruta, antesRelectura) ? Hecho : Fallido;
    const Cambio cambio = cambioDesde(fd, ruta, antes, hecho, &antesRelectura);
    if (cambio != Cambio::Metadatos)
        return cambio == Cambio::Ninguno ? Hecho : Fallido;
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return Fallido;
    releyendo = true;
    primera = huella.valor();
    // Keeps the first reading's fingerprint and starts a fresh one for the second reading.
    huella = KovHuella(false);
    return Sigue;
}

QString KovHashArchivo::hex()
{
    return sha1.hex();
}

bool KovHashArchivo::archivo(const QString &ruta, QString *hash, qint64 *tam, const std::function<bool()> &sigue)
{
    const KovDescriptor abierto = abreRegularFd(ruta);
    if (!abierto.isOpen())
        return false;
    const int fd = abierto.get();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A read that would wait comes back at once, so that the caller is asked between waits; a plain file never
    // waits.
    if (sigue) {
        const int banderas = ::fcntl(fd, F_GETFL);
        if (banderas != -1)
            ::fcntl(fd, F_SETFL, banderas | O_NONBLOCK);
    }
    KovHashArchivo lectura;
    Paso paso = lectura.inicia(fd, ruta) ? Sigue : Fallido;
    char bloque[kBloqueHash];
    while (paso == Sigue) {
        if (sigue && !sigue()) {
            paso = Fallido;
            break;
        }
        const ssize_t n = ::read(fd, bloque, sizeof bloque);
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN can only come once O_NONBLOCK was set, which happens only when `sigue` exists;
        // the poll waits at most 100 ms before `sigue` is asked again.
        if (n < 0 && sigue && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd datos = {fd, POLLIN, 0};
            ::poll(&datos, 1, kEsperaDatosMs);
            continue;
        }
        if (n < 0)
            paso = Fallido;
        else
            paso = n == 0 ? lectura.alFinal() : lectura.agrega(bloque, n);
    }
    const QString texto = paso == Hecho ? lectura.hex() : QString();
    if (texto.isEmpty())
        return false;
    *hash = texto;
    if (tam)
        *tam = lectura.leidos();
    return true;
}
