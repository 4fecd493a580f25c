#include "kovbarrido.h"

#include "archivoseguro.h"
#include "kovdiario.h"
#include "kovnombres.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/file.h>

namespace {

using Tipo = KovNombres::Tipo;

// A record of the build before: three names of at most 255 bytes and a file's identity.
const qint64 kLargoRegistro = 1024;
const char kMarcaRegistro[] = "kov-registro-1";

// A record of the build before: where an earlier file waits (`apartado`), the name it stood under (`destino`), and
// with `nuevo` the set's file a failed publication left under the name. With `temporal`, the name the set's file
// waited under.
struct Registro
{
    QByteArray apartado;
    QByteArray destino;
    QByteArray temporal;
    bool conNuevo = false;
    struct stat nuevo = {};
};

bool leeMarcaRegistro(const QByteArray &texto, struct stat *e)
{
    const QList<QByteArray> partes = texto.split(' ');
    if (partes.size() != 5)
        return false;
    bool ok[5];
    *e = {};
    e->st_dev = dev_t(partes[0].toULongLong(&ok[0]));
    e->st_ino = ino_t(partes[1].toULongLong(&ok[1]));
    e->st_size = off_t(partes[2].toLongLong(&ok[2]));
    e->st_mtim.tv_sec = time_t(partes[3].toLongLong(&ok[3]));
    e->st_mtim.tv_nsec = long(partes[4].toLongLong(&ok[4]));
    e->st_mode = S_IFREG;
    return std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; });
}

bool leeRegistro(const QByteArray &texto, Registro *r)
{
    const QList<QByteArray> partes = texto.split('\0');
    if (partes.size() != 6 || partes[0] != kMarcaRegistro || !partes[5].isEmpty())
        return false;
    r->apartado = partes[1];
    r->destino = partes[2];
    r->temporal = partes[3];
    if (!KovCarpeta::nombreSimple(r->destino) || KovNombres::forma(r->apartado.constData()).tipo == Tipo::Ninguno
        || (!r->temporal.isEmpty() && KovNombres::forma(r->temporal.constData()).tipo == Tipo::Ninguno))
        return false;
    r->conNuevo = !partes[4].isEmpty();
    return !r->conNuevo || leeMarcaRegistro(partes[4], &r->nuevo);
}

// Does what a record of the build before says, its writer gone: true once nothing waits for it. The earlier file
// goes back only into a free name, freed where it held the set's file that record names; it is never removed.
bool cumpleRegistro(const KovCarpeta &carpeta, const Registro &r)
{
    struct stat aparte;
    const int mirado = carpeta.mira(r.apartado, &aparte);
    if (mirado != 0)
        return mirado == ENOENT;
    struct stat visto;
    int enNombre = carpeta.mira(r.destino, &visto);
    if (enNombre == 0 && r.conNuevo && mismaMarca(visto, r.nuevo)) {
        carpeta.quitaSiEs(r.destino, [&](const struct stat &v) { return mismaMarca(v, r.nuevo); });
        enNombre = carpeta.mira(r.destino, &visto);
    }
    if (enNombre != ENOENT)
        return false;
    carpeta.mueveSinReemplazar(r.apartado, carpeta, r.destino);
    return carpeta.mira(r.destino, &visto) == 0 && mismoArchivo(visto, aparte);
}

// Opens a record of ours and takes its lock where its writer is gone: 1 taken, 0 its writer holds it, -1 gone or
// none of ours, -2 unreadable.
int abreRegistro(const KovCarpeta &carpeta, const QByteArray &nombre, uid_t dueno, QByteArray *texto)
{
    const KovDescriptor fd = carpeta.abreLectura(nombre);
    if (!fd.isOpen())
        return errno == ENOENT ? -1 : -2;
    struct stat abierto;
    struct stat visto;
    if (KovCarpeta::miraAbierto(fd.get(), &abierto) != 0)
        return -2;
    if (!S_ISREG(abierto.st_mode) || !KovCarpeta::delServicio(abierto.st_uid, dueno))
        return -1;
    int es = 1;
    KovDescriptor cerrojo;
    if (carpeta.tomaSinEscritor(nombre, abierto, &cerrojo) != 0)
        es = 0;
    else if (carpeta.mira(nombre, &visto) != 0 || !mismoArchivo(visto, abierto))
        return -1;
    if (abierto.st_size > kLargoRegistro)
        return -2;
    texto->resize(int(abierto.st_size));
    if (!KovCarpeta::leeTodo(fd.get(), texto->data(), size_t(texto->size()), 0))
        return -2;
    return es;
}

} // namespace

struct KovBarrido::Listado
{
    QByteArray nombre;
    KovNombres::Forma forma;
    struct timespec modificado;
};

// A temporary a sweep may take, and the file its name held when it was looked at.
struct KovBarrido::Suelto
{
    QByteArray nombre;
    struct stat visto;
};

KovBarrido::KovBarrido(const KovCarpeta &carpeta, uid_t dueno)
    : carpeta(carpeta), dueno(dueno)
{
}

void KovBarrido::avisa(const QByteArray &nombre)
{
    if (avisados && avisados->contains(nombre))
        return;
    if (avisados)
        avisados->insert(nombre);
    qWarning("El diario %s no se puede leer: quedan los archivos de quien lo escribió", nombre.constData());
}

void KovBarrido::leeDiarios(const std::vector<Listado> &hallados, bool actua)
{
    for (const Listado &h : hallados) {
        KovDiario diario(&carpeta);
        KovDiario::Lectura lectura;
        const KovDiario::Hallado hallado = diario.abre(h.nombre, dueno, &lectura);
        if (hallado == KovDiario::Hallado::Ido)
            continue;
        // A journal reaches its name only whole: one cut short there was written by a build that wrote it in place,
        // and may have changed names before it was on the disk.
        if (hallado == KovDiario::Hallado::Ilegible || lectura == KovDiario::Lectura::Cortado) {
            // What it may name carries its writer's name: that, and only that, is kept.
            escritores.insert(KovNombres::escritorDe(h.nombre));
            guardados.insert(h.nombre);
            avisa(h.nombre);
            continue;
        }
        if (actua && hallado == KovDiario::Hallado::Tomado) {
            std::vector<KovDiario::Espera> esperas;
            if (diario.deshace(&esperas))
                continue;
            Inacabado inacabado{h.nombre, {}};
            for (const KovDiario::Entrada &e : diario.entradas())
                inacabado.destinos.insert(e.destino);
            sinTerminar.push_back(inacabado);
        }
        guardados.insert(h.nombre);
        escritores.insert(KovNombres::escritorDe(h.nombre));
        for (const KovDiario::Entrada &e : diario.entradas()) {
            guardados.insert(e.temporal);
            guardados.insert(e.apartado);
        }
    }
}

void KovBarrido::leeRegistros(const std::vector<Listado> &hallados, bool actua)
{
    for (const Listado &h : hallados) {
        QByteArray texto;
        const int abierto = abreRegistro(carpeta, h.nombre, dueno, &texto);
        if (abierto == -1)
            continue;
        if (abierto == -2) {
            escritores.insert(KovNombres::escritorDe(h.nombre));
            guardados.insert(h.nombre);
            continue;
        }
        Registro reg;
        if (!leeRegistro(texto, &reg)) {
            // Cut short by a kill while it was written, before anything it names was moved: it keeps nothing.
            if (actua && abierto == 1)
                carpeta.quita(h.nombre);
            continue;
        }
        if (actua && abierto == 1 && cumpleRegistro(carpeta, reg)) {
            carpeta.quita(h.nombre);
            continue;
        }
        guardados.insert(h.nombre);
        guardados.insert(reg.apartado);
        guardados.insert(reg.temporal);
    }
}

void KovBarrido::barre(bool conTemporales)
{
    if (!carpeta.isOpen())
        return;
    std::vector<Listado> diarios;
    std::vector<Listado> registros;
    std::vector<Suelto> temporales;
    const auto nuestro = [](const char *n) { return std::strncmp(n, ".kov-", 5) == 0; };
    const auto lista = [&](std::vector<Listado> *d, std::vector<Listado> *r, std::vector<Suelto> *t) {
        for (QByteArray &nombre : carpeta.nombres(nuestro)) {
            const KovNombres::Forma f = KovNombres::forma(nombre.constData());
            if (f.tipo == Tipo::Ninguno || (f.tipo == Tipo::Temporal && !t))
                continue;
            // A file a set of this process still holds is left to it.
            if (f.deEsteProceso && !comoOtro && KovNombres::retenido(nombre))
                continue;
            struct stat visto;
            const int mirado = carpeta.mira(nombre, &visto);
            if (mirado != 0) {
                // A journal or record that cannot be looked at keeps its writer's files.
                if (mirado != ENOENT && f.tipo != Tipo::Temporal) {
                    escritores.insert(nombre.left(f.largoEscritor));
                    if (f.tipo == Tipo::Diario)
                        avisa(nombre);
                }
                continue;
            }
            if (!S_ISREG(visto.st_mode))
                continue;
            if (!KovCarpeta::delServicio(visto.st_uid, dueno)) {
                // Another user's journal is none of ours to read, but what it may name waits for its own user's
                // sweep: the earlier files its set moved aside may show this user as their owner.
                if (f.tipo == Tipo::Diario)
                    escritores.insert(nombre.left(f.largoEscritor));
                continue;
            }
            if (f.tipo == Tipo::Temporal)
                t->push_back({std::move(nombre), visto});
            else
                (f.tipo == Tipo::Diario ? d : r)->push_back({std::move(nombre), f, visto.st_mtim});
        }
    };

    lista(&diarios, &registros, conTemporales ? &temporales : nullptr);
    // Newest first: a set that went in over an unfinished one set that one's files aside, and gives them back first.
    std::sort(diarios.begin(), diarios.end(), [](const Listado &a, const Listado &b) {
        if (a.modificado.tv_sec != b.modificado.tv_sec)
            return a.modificado.tv_sec > b.modificado.tv_sec;
        if (a.modificado.tv_nsec != b.modificado.tv_nsec)
            return a.modificado.tv_nsec > b.modificado.tv_nsec;
        return a.forma.serie > b.forma.serie;
    });
    leeDiarios(diarios, true);
    leeRegistros(registros, true);

    const auto guardado = [&](const Suelto &s) {
        return guardados.contains(s.nombre) || escritores.contains(KovNombres::escritorDe(s.nombre));
    };
    temporales.erase(std::remove_if(temporales.begin(), temporales.end(), guardado), temporales.end());
    if (temporales.empty())
        return;
    // A set at work may have written its journal after the listing and, since, moved an earlier file under one of
    // these names, unlocked: its journal stands from before that move until the set is in or rolled back, so a
    // second listing finds it, and a name whose file has changed since the first one is left alone.
    QSet<QByteArray> leidos;
    for (const Listado &h : diarios)
        leidos.insert(h.nombre);
    std::vector<Listado> masDiarios;
    std::vector<Listado> masRegistros;
    lista(&masDiarios, &masRegistros, nullptr);
    // A journal read above names no more now: its notes add none.
    masDiarios.erase(std::remove_if(masDiarios.begin(), masDiarios.end(),
                                    [&](const Listado &h) { return leidos.contains(h.nombre); }),
                     masDiarios.end());
    leeDiarios(masDiarios, false);
    leeRegistros(masRegistros, false);
    for (const Suelto &s : temporales) {
        if (!guardado(s))
            carpeta.quitaSinDueno(s.nombre, dueno, &s.visto);
    }
}

void KovBarrido::sueltaTomados(const QSet<QByteArray> &tomados)
{
    for (const Inacabado &p : sinTerminar) {
        if (!p.destinos.intersects(tomados))
            continue;
        KovDiario diario(&carpeta);
        KovDiario::Lectura lectura;
        if (diario.abre(p.nombre, dueno, &lectura) != KovDiario::Hallado::Tomado
            || lectura != KovDiario::Lectura::Entero || !diario.suelta(tomados))
            continue;
        std::vector<KovDiario::Espera> esperas;
        diario.deshace(&esperas);
    }
}
