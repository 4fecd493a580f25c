#include "kovhasharchivo.h"

#include "archivoseguro.h"

#include <unistd.h>

KovHashArchivo::KovHashArchivo()
    : fd(-1), antes(), hecho(false), releyendo(false), primera(0)
{
}

bool KovHashArchivo::inicia(int fd, const QString &ruta)
{
    this->fd = fd;
    this->ruta = ruta;
    if (::fstat(fd, &antes) != 0)
        return false;
    hecho = hechoAlLeer(fd, antes);
    return true;
}

KovHashArchivo::Paso KovHashArchivo::agrega(const char *datos, qint64 largo)
{
    if (!releyendo)
        sha1.agrega(datos, largo);
    huella.agrega(datos, largo);
    return !hecho && leidos() > tamano() ? Fallido : Sigue;
}

KovHashArchivo::Paso KovHashArchivo::alFinal()
{
    if (!hecho && leidos() != tamano())
        return Fallido;
    const Cambio cambio = cambioDesde(fd, ruta, antes);
    if (cambio == Cambio::Contenido)
        return Fallido;
    if (releyendo)
        return huella.valor() == primera ? Hecho : Fallido;
    if (cambio == Cambio::Ninguno)
        return Hecho;
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return Fallido;
    releyendo = true;
    primera = huella.valor();
    huella = KovHuella();
    return Sigue;
}

QString KovHashArchivo::hex()
{
    return sha1.hex();
}
