#include "kovdiario.h"

#include "archivoseguro.h"
#include "kovhuella.h"
#include "kovtextodiario.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Far past a set's few names of at most 4096 bytes: what is longer is no journal of ours.
const qint64 kLargoDiario = 1 << 20;
// Steps a roll-back takes for one name before it leaves it for a later sweep.
const int kPasos = 8;
// How far apart two modification times may lie and be one: a volume mounted again may keep them coarser than it
// showed them (FAT keeps two seconds).
const time_t kHolgura = 2;
// What a fingerprint reads at a time.
const size_t kBloque = size_t(1) << 20;

bool mismoTiempo(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool mismosNumerosQue(const struct stat &visto, const KovDiario::Marca &m)
{
    return visto.st_dev == m.dispositivo && visto.st_ino == m.inodo;
}

// The very file the journal noted, as it noted it: a volume mounted again hands numbers out anew, and a number alone
// may name another file there.
bool conocido(const struct stat &visto, const KovDiario::Marca &m)
{
    return mismosNumerosQue(visto, m) && mode_t(visto.st_mode & S_IFMT) == m.tipo && visto.st_size == m.largo
           && mismoTiempo(visto.st_mtim, m.modificado);
}

bool cerca(const struct timespec &a, const struct timespec &b)
{
    const time_t lejos = a.tv_sec - b.tv_sec;
    return lejos <= kHolgura && lejos >= -kHolgura;
}

// The live numbers of what stands under `nombre`: two names of one file, or one file still under its name, are told
// by them within one look, whatever the journal knows files by.
bool mismoQue(const KovCarpeta &carpeta, const QByteArray &nombre, const struct stat &antes)
{
    struct stat visto;
    return carpeta.mira(nombre, &visto) == 0 && mismoArchivo(visto, antes);
}

} // namespace

KovDiario::Marca KovDiario::marcaDe(const struct stat &estado)
{
    Marca m;
    m.dispositivo = estado.st_dev;
    m.inodo = estado.st_ino;
    m.tipo = estado.st_mode & S_IFMT;
    m.largo = estado.st_size;
    m.modificado = estado.st_mtim;
    return m;
}

KovDiario::KovDiario(const KovCarpeta *carpeta)
    : carpeta(carpeta)
{
}

KovDiario::~KovDiario()
{
    if (retenidoAqui)
        KovNombres::libera(nombreDiario);
}

bool KovDiario::huellaDe(const KovCarpeta &en, const QByteArray &nombre, const struct stat &visto,
                         quint64 *huella) const
{
    const QByteArray clave = QByteArray::number(quint64(visto.st_dev)) + ' ' + QByteArray::number(quint64(visto.st_ino))
                             + ' ' + QByteArray::number(qint64(visto.st_size)) + ' '
                             + QByteArray::number(qint64(visto.st_mtim.tv_sec)) + ' '
                             + QByteArray::number(qint64(visto.st_mtim.tv_nsec)) + ' '
                             + QByteArray::number(qint64(visto.st_ctim.tv_sec)) + ' '
                             + QByteArray::number(qint64(visto.st_ctim.tv_nsec));
    const auto hallada = huellas.constFind(clave);
    if (hallada != huellas.constEnd()) {
        *huella = hallada.value();
        return true;
    }
    const KovDescriptor abierto = en.abreLectura(nombre);
    struct stat estado;
    if (!abierto.isOpen() || KovCarpeta::miraAbierto(abierto.get(), &estado) != 0 || !mismaMarca(estado, visto))
        return false;
    qint64 largo = 0;
    if (!huellaAbierto(abierto.get(), huella, &largo) || largo != visto.st_size)
        return false;
    huellas.insert(clave, *huella);
    return true;
}

bool KovDiario::marcaAnterior(const KovCarpeta &en, const QByteArray &nombre, const struct stat &visto,
                              const Marca &nuevo, Marca *anterior)
{
    *anterior = marcaDe(visto);
    if (!S_ISREG(visto.st_mode) || visto.st_size != nuevo.largo)
        return true;
    const KovDescriptor abierto = en.abreLectura(nombre);
    struct stat estado;
    qint64 largo = 0;
    if (!abierto.isOpen() || KovCarpeta::miraAbierto(abierto.get(), &estado) != 0 || !mismaMarca(estado, visto)
        || !huellaAbierto(abierto.get(), &anterior->huella, &largo) || largo != visto.st_size)
        return false;
    anterior->conHuella = true;
    return true;
}

bool KovDiario::huellaAbierto(int abierto, quint64 *huella, qint64 *largo)
{
    KovHuella suma(false);
    QByteArray bloque(int(kBloque), Qt::Uninitialized);
    for (off_t desde = 0;;) {
        const ssize_t leidos = KovCarpeta::leeHasta(abierto, bloque.data(), kBloque, desde);
        if (leidos < 0)
            return false;
        suma.agrega(bloque.constData(), leidos);
        desde += leidos;
        if (size_t(leidos) < kBloque)
            break;
    }
    *huella = suma.valor();
    *largo = suma.largo();
    return true;
}

bool KovDiario::confundibles(const Entrada &e) const
{
    return !propio && e.conAnterior && e.anterior.tipo == S_IFREG && e.anterior.largo == e.nuevo.largo
           && cerca(e.anterior.modificado, e.nuevo.modificado);
}

bool KovDiario::porNumeros(const struct stat &visto, const Marca &m, const Entrada &e) const
{
    return conocido(visto, m) && !confundibles(e);
}

int KovDiario::pareceNuevo(const KovCarpeta &en, const QByteArray &nombre, const struct stat &visto,
                           const Entrada &e) const
{
    // A volume mounted again keeps a file's time, if only to the two seconds FAT keeps: a file rewritten since with
    // the set's bytes is another writer's.
    if (!S_ISREG(visto.st_mode) || visto.st_size != e.nuevo.largo || !cerca(visto.st_mtim, e.nuevo.modificado))
        return 0;
    if (!e.nuevo.conHuella)
        return mismoTiempo(visto.st_mtim, e.nuevo.modificado) ? 1 : 0;
    quint64 huella = 0;
    if (!huellaDe(en, nombre, visto, &huella))
        return -1;
    return huella == e.nuevo.huella ? 1 : 0;
}

int KovDiario::pareceAnterior(const KovCarpeta &en, const QByteArray &nombre, const struct stat &visto,
                              const Entrada &e) const
{
    if (!e.conAnterior || mode_t(visto.st_mode & S_IFMT) != e.anterior.tipo
        || !cerca(visto.st_mtim, e.anterior.modificado))
        return 0;
    // Where its size is the set's file's, only its bytes tell it apart; otherwise its size does.
    if (!S_ISREG(visto.st_mode) || !e.anterior.conHuella)
        return !S_ISREG(visto.st_mode) || visto.st_size == e.anterior.largo ? 1 : 0;
    if (visto.st_size != e.anterior.largo)
        return 0;
    quint64 huella = 0;
    if (!huellaDe(en, nombre, visto, &huella))
        return -1;
    return huella == e.anterior.huella ? 1 : 0;
}

bool KovDiario::esNuevo(const KovCarpeta &en, const QByteArray &nombre, const struct stat &visto,
                        const Entrada &e) const
{
    return (S_ISREG(visto.st_mode) && porNumeros(visto, e.nuevo, e)) || pareceNuevo(en, nombre, visto, e) == 1;
}

bool KovDiario::esAnterior(const KovCarpeta &en, const QByteArray &nombre, const struct stat &visto,
                           const Entrada &e) const
{
    return (e.conAnterior && porNumeros(visto, e.anterior, e)) || pareceAnterior(en, nombre, visto, e) == 1;
}

KovDiario::Es KovDiario::cual(const KovCarpeta &en, const QByteArray &nombre, const struct stat &visto,
                              const Entrada &e) const
{
    if (S_ISREG(visto.st_mode) && porNumeros(visto, e.nuevo, e))
        return Es::Nuevo;
    if (e.conAnterior && porNumeros(visto, e.anterior, e))
        return Es::Anterior;
    const int nuevo = pareceNuevo(en, nombre, visto, e);
    const int anterior = pareceAnterior(en, nombre, visto, e);
    // Where it cannot be read, a file may still be either.
    if (nuevo < 0 || anterior < 0)
        return Es::Dudoso;
    if (nuevo && anterior)
        return Es::Ambos;
    return nuevo ? Es::Nuevo : anterior ? Es::Anterior : Es::Otro;
}

KovDiario::Es KovDiario::es(const KovCarpeta &en, const QByteArray &nombre, const Entrada &e) const
{
    struct stat visto;
    const int mirado = en.mira(nombre, &visto);
    if (mirado == ENOENT)
        return Es::Nada;
    if (mirado != 0)
        return Es::Dudoso;
    return cual(en, nombre, visto, e);
}

bool KovDiario::lugares(const Entrada &e, Lugares *l, bool resuelve) const
{
    KovCarpeta debajo;
    QByteArray nombre;
    const KovCarpeta *destino = carpeta->carpetaDe(e.destino, &debajo, &nombre);
    if (!destino)
        return false;
    const KovCarpeta *en[3] = {destino, carpeta, carpeta};
    const QByteArray *nombres[3] = {&nombre, &e.temporal, &e.apartado};
    for (int i = 0; i < 3; ++i) {
        const int mirado = en[i]->mira(*nombres[i], &l->visto[i]);
        l->es[i] = mirado == ENOENT ? Es::Nada : mirado != 0 ? Es::Dudoso : cual(*en[i], *nombres[i], l->visto[i], e);
    }
    // Two names of one file are one.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (l->es[i] == Es::Ambos && j != i && l->es[j] != Es::Ambos && l->es[j] != Es::Nada
                && l->es[j] != Es::Dudoso && mismoArchivo(l->visto[i], l->visto[j]))
                l->es[i] = l->es[j];
        }
    }
    // Where another file is known to be one of the two, a file that holds both's bytes is the other.
    const auto hay = [&](Es x) { return std::count(std::begin(l->es), std::end(l->es), x) > 0; };
    const bool anterior = hay(Es::Anterior);
    const bool nuevo = hay(Es::Nuevo);
    for (Es &x : l->es) {
        if (x == Es::Ambos && (anterior || nuevo))
            x = anterior ? Es::Nuevo : Es::Anterior;
    }
    // The set's own temporary name holds the earlier file only once it has left its name: beside a name that holds
    // its earlier file, or a free one that held none, what else stands there is the set's file, cut short by a power
    // cut before it was synced (a journal written beside unsynced files, by a build before).
    if (resuelve && l->es[1] == Es::Otro && l->es[2] == Es::Nada
        && (l->es[0] == Es::Anterior || (l->es[0] == Es::Nada && !e.conAnterior)) && S_ISREG(l->visto[1].st_mode))
        l->es[1] = Es::Nuevo;
    if (!resuelve || !hay(Es::Ambos))
        return true;
    // Files the journal cannot tell apart hold the same bytes, so either carries the earlier content: the earlier file
    // itself where it shows what was noted of it, else what the result name holds, stays; the others are the set's.
    int elegido = -1;
    int mejor = -1;
    for (int i = 0; i < 3; ++i) {
        if (l->es[i] != Es::Ambos)
            continue;
        const int puntos = (conocido(l->visto[i], e.anterior) ? 4 : 0)
                           + (mismoTiempo(l->visto[i].st_mtim, e.anterior.modificado)
                                      && !mismoTiempo(l->visto[i].st_mtim, e.nuevo.modificado)
                                  ? 2
                                  : 0)
                           + (i == 0 ? 1 : 0);
        if (puntos > mejor) {
            mejor = puntos;
            elegido = i;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (l->es[i] == Es::Ambos)
            l->es[i] = mismoArchivo(l->visto[i], l->visto[elegido]) ? Es::Anterior : Es::Nuevo;
    }
    return true;
}

bool KovDiario::agrega(const QByteArray &texto)
{
    if (fd.isOpen() && KovCarpeta::escribeTodo(fd.get(), texto) && KovCarpeta::sincronizaAbierto(fd.get()) == 0)
        return true;
    falla("no se pudo llevar al disco una nota de su diario");
    return false;
}

void KovDiario::falla(const char *porque)
{
    if (motivo.isEmpty())
        motivo = porque;
}

KovDiario::Escrito KovDiario::escribe(const QString &etiqueta, std::vector<Entrada> entradas,
                                     const std::vector<int> &archivos)
{
    lista = std::move(entradas);
    // The set's files on the disk before a journal names them.
    if (!std::all_of(archivos.begin(), archivos.end(), [](int a) { return KovCarpeta::sincronizaAbierto(a) == 0; }))
        return Escrito::SinDisco;
    // Written under a temporary name of its writer's, held by its lock, and given the journal's name only once whole
    // on the disk, as a file is saved whole: a journal under its name is always whole, and one a kill or a power cut
    // left under the other is a leftover of a set that changed no name.
    QByteArray temporal;
    for (int intento = 0; intento < 100 && !fd.isOpen(); ++intento) {
        temporal = KovNombres::nuevo(etiqueta, "tmp");
        KovNombres::retiene(temporal);
        KovDescriptor cerrojo;
        fd = carpeta->creaRetenido(temporal, &cerrojo, 0600);
        // The descriptor written through shares the lock: one is enough.
        cerrojo.close();
        if (fd.isOpen())
            break;
        const int error = errno;
        KovNombres::libera(temporal);
        if (error != EEXIST && error != EAGAIN)
            return Escrito::SinDiario;
    }
    if (!fd.isOpen())
        return Escrito::SinDiario;
    propio = true;
    Escrito escrito = Escrito::SinDiario;
    struct stat hecho;
    if (KovCarpeta::miraAbierto(fd.get(), &hecho) == 0) {
        if (KovCarpeta::escribeTodo(fd.get(), KovTextoDiario::primero(hecho, lista))) {
            escrito = KovCarpeta::sincronizaAbierto(fd.get()) == 0 ? Escrito::Hecho : Escrito::SinDisco;
        }
    }
    if (escrito == Escrito::Hecho) {
        nombreDiario = KovNombres::nuevo(etiqueta, "jnl");
        KovNombres::retiene(nombreDiario);
        retenidoAqui = true;
        carpeta->mueveSinReemplazar(temporal, *carpeta, nombreDiario);
        // Where the move left the file under both names, the temporary one goes.
        struct stat visto;
        escrito = carpeta->mira(nombreDiario, &visto) == 0 && mismoArchivo(visto, hecho) ? Escrito::Hecho
                                                                                           : Escrito::SinDiario;
        if (escrito == Escrito::Hecho && carpeta->sincroniza() != 0)
            escrito = Escrito::SinDisco;
        if (escrito != Escrito::Hecho)
            quitaPropio();
    }
    carpeta->quitaSiEs(temporal, [&](const struct stat &v) { return mismoArchivo(v, hecho); });
    KovNombres::libera(temporal);
    if (escrito == Escrito::Hecho)
        return escrito;
    // No name has changed yet, and no sweep takes what it names for more than a kill's leftovers.
    fd.close();
    if (retenidoAqui)
        KovNombres::libera(nombreDiario);
    retenidoAqui = false;
    nombreDiario.clear();
    return escrito;
}

bool KovDiario::anota(size_t i, const KovCarpeta &en, const QByteArray &nombre, const struct stat *estado)
{
    Entrada &e = lista[i];
    e.conAnterior = estado != nullptr;
    if (estado && !marcaAnterior(en, nombre, *estado, e.nuevo, &e.anterior))
        return false;
    return agrega(KovTextoDiario::nota(i, e));
}

bool KovDiario::suelta(const QSet<QByteArray> &tomados)
{
    if (!fd.isOpen())
        return false;
    // The journal was opened to be read: its notes go through a descriptor of their own, onto the very file; the
    // lock stays with the one it was taken through.
    KovDescriptor lectura = std::move(fd);
    fd = carpeta->abreEscritura(nombreDiario);
    struct stat leido;
    struct stat escrito;
    bool hecho = fd.isOpen() && KovCarpeta::miraAbierto(lectura.get(), &leido) == 0
                 && KovCarpeta::miraAbierto(fd.get(), &escrito) == 0 && mismoArchivo(leido, escrito);
    for (size_t i = 0; hecho && i < lista.size(); ++i) {
        if (lista[i].suelto || !tomados.contains(lista[i].destino))
            continue;
        hecho = agrega(KovTextoDiario::suelto(i));
        lista[i].suelto = hecho;
    }
    fd = std::move(lectura);
    return hecho;
}

KovDiario::Hallado KovDiario::abre(const QByteArray &nombre, uid_t dueno, Lectura *lectura)
{
    *lectura = Lectura::Ilegible;
    nombreDiario = nombre;
    fd = carpeta->abreLectura(nombre);
    if (!fd.isOpen())
        return errno == ENOENT ? Hallado::Ido : Hallado::Ilegible;
    struct stat abierto;
    struct stat visto;
    if (KovCarpeta::miraAbierto(fd.get(), &abierto) != 0)
        return Hallado::Ilegible;
    // Another user's file is none of ours, whatever it says: it neither moves nor removes anything.
    if (!S_ISREG(abierto.st_mode) || !KovCarpeta::delServicio(abierto.st_uid, dueno))
        return Hallado::Ido;
    Hallado hallado = Hallado::Tomado;
    KovDescriptor cerrojo;
    if (carpeta->tomaSinEscritor(nombre, abierto, &cerrojo) != 0)
        hallado = Hallado::Vivo;
    else if (carpeta->mira(nombre, &visto) != 0 || !mismoArchivo(visto, abierto))
        // Its lock was taken as its name went: whoever removed it held the lock first.
        return Hallado::Ido;
    // Read through the descriptor it was opened by; held, from now on, by the one its lock was taken through.
    KovDescriptor paraLeer;
    if (cerrojo.isOpen()) {
        paraLeer = std::move(fd);
        fd = std::move(cerrojo);
    }
    if (abierto.st_size > kLargoDiario)
        return Hallado::Ilegible;
    QByteArray texto(int(abierto.st_size), Qt::Uninitialized);
    if (!KovCarpeta::leeTodo(paraLeer.isOpen() ? paraLeer.get() : fd.get(), texto.data(), size_t(texto.size()), 0))
        return Hallado::Ilegible;
    *lectura = KovTextoDiario::lee(texto, nombre, &lista);
    if (*lectura == Lectura::Ilegible)
        return Hallado::Ilegible;
    return hallado;
}

bool KovDiario::sincronizaNombres(bool debajoPrimero)
{
    bool hecho = debajoPrimero || carpeta->sincroniza() == 0;
    QList<QByteArray> destinos;
    for (const Entrada &e : lista)
        destinos.append(e.destino);
    for (const QByteArray &relativa : KovCarpeta::carpetasDebajo(destinos)) {
        const KovCarpeta debajo = carpeta->debajo(relativa);
        hecho = debajo.isOpen() && debajo.sincroniza() == 0 && hecho;
    }
    return hecho && (!debajoPrimero || carpeta->sincroniza() == 0);
}

bool KovDiario::completo() const
{
    for (const Entrada &e : lista) {
        Lugares l;
        // A file that holds the bytes of both holds the set's.
        if (!lugares(e, &l, false) || (l.es[0] != Es::Nuevo && l.es[0] != Es::Ambos))
            return false;
    }
    return true;
}

KovDiario::Quitado KovDiario::quitaPropio()
{
    struct stat abierto;
    if (!fd.isOpen() || KovCarpeta::miraAbierto(fd.get(), &abierto) != 0)
        return Quitado::Queda;
    // Gone once its name no longer names it, whatever the removal answered; a look that fails is made again, as the
    // removal may have been done.
    bool pedido = false;
    bool dudoso = false;
    for (int paso = 0; paso < kPasos; ++paso) {
        struct stat visto;
        const int mirado = carpeta->mira(nombreDiario, &visto);
        if (mirado == ENOENT || (mirado == 0 && !mismoArchivo(visto, abierto))) {
            fd.close();
            if (retenidoAqui)
                KovNombres::libera(nombreDiario);
            retenidoAqui = false;
            return Quitado::Ido;
        }
        dudoso = mirado != 0;
        if (dudoso)
            continue;
        carpeta->quita(nombreDiario);
        pedido = true;
    }
    return pedido && dudoso ? Quitado::Incierto : Quitado::Queda;
}

KovDiario::Confirmado KovDiario::confirma()
{
    // A name another writer took since its file went in is not the set's: the set is not in.
    if (!completo())
        return falla("otro escritor tomó uno de sus nombres"), Confirmado::No;
    if (!sincronizaNombres(false))
        return falla("no se pudieron llevar al disco sus nombres"), Confirmado::No;
    const Quitado quitado = quitaPropio();
    if (quitado != Quitado::Ido)
        return quitado == Quitado::Queda ? (falla("no se pudo quitar su diario"), Confirmado::No)
                                         : Confirmado::Incierto;
    // What waited aside goes with the journal, and one sync puts both on the disk before the set answers that it is in:
    // until then a power cut may bring the journal back, and the set with it. A file system that kept a removal below
    // and lost the journal's leaves the journal's finder a set that was in (yaConfirmado()).
    quitaApartados();
    return carpeta->sincroniza() == 0 ? Confirmado::Si : Confirmado::SinDisco;
}

void KovDiario::quitaApartados()
{
    for (const Entrada &e : lista) {
        QByteArray nombre;
        KovCarpeta debajo;
        const KovCarpeta *lugar = carpeta->carpetaDe(e.destino, &debajo, &nombre);
        struct stat dentro;
        // What waited aside goes only while the name still holds the set's file, looked at now.
        if (!lugar || lugar->mira(nombre, &dentro) != 0 || !esNuevo(*lugar, nombre, dentro, e))
            continue;
        for (const QByteArray &aparte : {e.temporal, e.apartado}) {
            carpeta->quitaSiEs(aparte, [&](const struct stat &v) {
                return esAnterior(*carpeta, aparte, v, e)
                       || (mismoArchivo(v, dentro) && esNuevo(*carpeta, aparte, v, e));
            });
        }
    }
}

bool KovDiario::yaConfirmado() const
{
    if (!completo())
        return false;
    bool falta = false;
    for (const Entrada &e : lista) {
        if (!e.conAnterior || e.suelto)
            continue;
        Lugares l;
        if (!lugares(e, &l, false))
            return false;
        const Es t = l.es[1];
        const Es a = l.es[2];
        if (t == Es::Dudoso || a == Es::Dudoso)
            return false;
        // A file that may be the earlier one still waits.
        const auto espera = [](Es x) { return x == Es::Anterior || x == Es::Otro || x == Es::Ambos; };
        falta = falta || (!espera(t) && !espera(a));
    }
    return falta;
}

// A name that holds a file gets the set's file by an exchange, which leaves the earlier file under the set's
// temporary name, or, where the file system has none, once the earlier file has a second name of the set's own, or
// has moved to it. A name that holds nothing takes the file without replacing anything. Before each move the journal
// notes, on the disk, what stands under the name where that is not what it holds, and after it a look, not the answer,
// tells what was done; the name is looked at again where another writer changed it between the look and the move. A
// directory never leaves its name.
bool KovDiario::entra(size_t i)
{
    Entrada &e = lista[i];
    const KovCarpeta &base = *carpeta;
    QByteArray nombre;
    KovCarpeta debajo;
    const KovCarpeta *lugar = base.carpetaDe(e.destino, &debajo, &nombre);
    if (!lugar)
        return false;
    const KovCarpeta &destino = *lugar;
    // In once the set's file stands under the name; a second name of it the move left goes.
    const auto dentro = [&] {
        struct stat visto;
        if (destino.mira(nombre, &visto) != 0 || !esNuevo(destino, nombre, visto, e))
            return false;
        base.quitaSiEs(e.temporal, [&](const struct stat &v) { return mismoArchivo(v, visto); });
        return true;
    };
    // What now waits under one of the set's names is the earlier file, whatever the look before saw.
    // A directory that came to the name meanwhile is named too, and goes back with the roll-back.
    const auto aparte = [&](const QByteArray &donde) {
        struct stat visto;
        if (base.mira(donde, &visto) != 0)
            return false;
        if (!(e.conAnterior && conocido(visto, e.anterior)) && !anota(i, base, donde, &visto))
            return false;
        return !S_ISDIR(visto.st_mode);
    };
    for (int intento = 0; intento < 100; ++intento) {
        struct stat visto;
        const int mirado = destino.mira(nombre, &visto);
        if (mirado != 0 && mirado != ENOENT)
            return false;
        const bool hay = mirado == 0;
        if (hay && S_ISDIR(visto.st_mode))
            return false;
        if ((hay != e.conAnterior || (hay && !conocido(visto, e.anterior)))
            && !anota(i, destino, nombre, hay ? &visto : nullptr))
            return false;

        if (!hay) {
            base.mueveSinReemplazar(e.temporal, destino, nombre);
            if (dentro())
                return true;
            // Filled since the look: looked at again.
            if (es(base, e.temporal, e) == Es::Nuevo && es(destino, nombre, e) == Es::Otro)
                continue;
            return false;
        }

        if (base.intercambia(e.temporal, destino, nombre) != ENOTSUP) {
            if (es(destino, nombre, e) == Es::Nuevo)
                return aparte(e.temporal);
            // Not exchanged: where the name changed meanwhile it is looked at again.
            const Es ahora = es(destino, nombre, e);
            if (es(base, e.temporal, e) == Es::Nuevo && (ahora == Es::Otro || ahora == Es::Nada))
                continue;
            return false;
        }

        // A second name keeps the earlier file under its own all the while, and the set's file replaces it there;
        // where there are no links, the earlier file leaves its name first, and the set's file takes the free name
        // unless another writer filled it meanwhile.
        const bool enlazado = destino.enlaza(nombre, base, e.apartado) != ENOTSUP;
        if (!enlazado)
            destino.mueveSinReemplazar(nombre, base, e.apartado);
        if (!aparte(e.apartado)) {
            // The earlier file left its name meanwhile: the name is looked at again.
            if (destino.mira(nombre, &visto) == ENOENT && es(base, e.apartado, e) == Es::Nada)
                continue;
            return false;
        }
        // Two changes where an exchange makes one: the earlier file's name of the set's own is on the disk before the
        // set's file takes its name, as a file system that keeps its folder's changes in any order (FAT) could keep
        // the second without the first.
        if (base.sincroniza() != 0 || (&destino != &base && destino.sincroniza() != 0)) {
            falla("no se pudo llevar al disco el nombre aparte de un archivo anterior");
            return false;
        }
        if (enlazado)
            base.reemplaza(e.temporal, destino, nombre);
        else
            base.mueveSinReemplazar(e.temporal, destino, nombre);
        return dentro();
    }
    return false;
}

bool KovDiario::devuelve(const Entrada &e, QByteArray *apartado)
{
    QByteArray nombre;
    KovCarpeta debajo;
    const KovCarpeta *lugar = carpeta->carpetaDe(e.destino, &debajo, &nombre);
    apartado->clear();
    if (!lugar)
        return false;
    const KovCarpeta &destino = *lugar;
    const KovCarpeta &base = *carpeta;
    for (int paso = 0; paso < kPasos; ++paso) {
        Lugares l;
        if (!lugares(e, &l, true))
            return false;
        const Es d = l.es[0];
        const Es t = l.es[1];
        const Es a = l.es[2];
        // A name that cannot be looked at, or a file that cannot be told apart, decides nothing.
        if (d == Es::Dudoso || t == Es::Dudoso || a == Es::Dudoso)
            return false;
        if (t == Es::Anterior || a == Es::Anterior)
            *apartado = t == Es::Anterior ? e.temporal : e.apartado;
        // A later publication took the name: nothing goes back into it.
        if (e.suelto)
            return true;
        // A second name of the set's file beside its result name goes first: the name stays with it.
        if (d == Es::Nuevo && (t == Es::Nuevo || a == Es::Nuevo)) {
            const QByteArray &segundo = t == Es::Nuevo ? e.temporal : e.apartado;
            base.quitaSiEs(segundo, [&](const struct stat &v) { return esNuevo(base, segundo, v, e); });
            continue;
        }
        // What goes back: the earlier file, or else a file the journal does not know under one of the set's names,
        // which left the name through one of the set's moves before the journal could note it.
        const QByteArray *espera = t == Es::Anterior   ? &e.temporal
                                   : a == Es::Anterior ? &e.apartado
                                   : t == Es::Otro     ? &e.temporal
                                   : a == Es::Otro     ? &e.apartado
                                                       : nullptr;
        if (d == Es::Nada && espera) {
            base.mueveSinReemplazar(*espera, destino, nombre, true);
            continue;
        }
        if (d == Es::Nuevo) {
            struct stat antes;
            if (destino.mira(nombre, &antes) != 0)
                return false;
            if (espera && base.intercambia(*espera, destino, nombre) != ENOTSUP) {
                // What the exchange took from the name was not the set's file (another writer's, put there since the
                // look): it goes back.
                struct stat salido;
                if (base.mira(*espera, &salido) == 0 && !mismoArchivo(salido, antes)
                    && !mismoQue(destino, nombre, antes))
                    base.intercambia(*espera, destino, nombre);
                continue;
            }
            // The earlier file is nowhere: the name keeps what it holds rather than go empty.
            if (!espera && e.conAnterior)
                return false;
            // The set's file leaves the name for one of the set's own that is free, and what waits goes into the
            // name once it is free.
            const QByteArray *libre = t == Es::Nada ? &e.temporal : a == Es::Nada ? &e.apartado : nullptr;
            if (!libre)
                return false;
            destino.mueveSinReemplazar(nombre, base, *libre);
            // Where what arrived was not the file that stood under the name, it goes back.
            struct stat llegado;
            if (base.mira(*libre, &llegado) == 0 && !mismoArchivo(llegado, antes))
                base.mueveSinReemplazar(*libre, destino, nombre);
            continue;
        }
        // The name holds its earlier file, another writer's, or nothing with nothing to put back. What waits beside
        // a name that holds another file waits on, named by the journal, unless it is a second name of that file
        // (the earlier file, even where a power cut took bytes its writer never synced and the journal knows it no
        // more).
        if (!espera)
            return true;
        struct stat enNombre;
        struct stat esperando;
        return d != Es::Nada && destino.mira(nombre, &enNombre) == 0 && base.mira(*espera, &esperando) == 0
               && mismoArchivo(enNombre, esperando);
    }
    return false;
}

bool KovDiario::limpia(const Entrada &e)
{
    QByteArray nombre;
    KovCarpeta debajo;
    const KovCarpeta *lugar = carpeta->carpetaDe(e.destino, &debajo, &nombre);
    struct stat enNombre;
    const int mirado = lugar ? lugar->mira(nombre, &enNombre) : EBADF;
    if (mirado != 0 && mirado != ENOENT)
        return false;
    const KovCarpeta &base = *carpeta;
    Lugares l;
    if (!lugares(e, &l, true))
        return false;
    for (int i = 1; i < 3; ++i) {
        const QByteArray &aparte = i == 1 ? e.temporal : e.apartado;
        const Es x = l.es[i];
        const struct stat &visto = l.visto[i];
        if (x == Es::Nada || x == Es::Dudoso)
            continue;
        // The set's file goes; so does a second name of what the name holds, and, once a later publication took
        // the name, whatever waited for it.
        const bool segundo = mirado == 0 && mismoArchivo(visto, enNombre);
        const bool va = x == Es::Nuevo || segundo || (x == Es::Anterior && e.suelto) || (x == Es::Otro && e.suelto);
        if (va)
            base.quitaSiEs(aparte, [&](const struct stat &v) { return mismoArchivo(v, visto); });
    }
    return es(base, e.temporal, e) == Es::Nada && es(base, e.apartado, e) == Es::Nada;
}

bool KovDiario::deshace(std::vector<Espera> *esperas)
{
    esperas->clear();
    // Every name holds the set's file and an earlier file that waited aside is gone: only the commit removes those,
    // so the set was in, and a file system that kept that removal and lost the journal's finds it finished.
    if (yaConfirmado()) {
        const bool hecho = quitaPropio() == Quitado::Ido;
        if (hecho)
            quitaApartados();
        fd.close();
        return hecho;
    }
    std::vector<QByteArray> aparte(lista.size());
    std::vector<bool> devuelto(lista.size());
    // Last in, first out, as the set went in.
    for (size_t i = lista.size(); i-- > 0;)
        devuelto[i] = devuelve(lista[i], &aparte[i]);
    // What went back is on the disk before the set's files or the journal go.
    const bool enDisco = sincronizaNombres(true);
    for (size_t i = lista.size(); i-- > 0;) {
        if (!(enDisco && limpia(lista[i]) && devuelto[i]))
            esperas->push_back({lista[i].destino, aparte[i]});
    }
    const bool hecho = esperas->empty() && quitaPropio() == Quitado::Ido;
    fd.close();
    return hecho;
}
