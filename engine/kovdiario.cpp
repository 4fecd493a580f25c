#include "kovdiario.h"

#include "archivoseguro.h"

#include <QAtomicInteger>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const int kLargoEtiqueta = 20;
const char kMarcaDiario[] = "kov-diario-1";
const char kMarcaAnota[] = "anterior";
const char kFin[] = "\nkov-fin\n";
const int kLargoFin = int(sizeof kFin) - 1;
// Far past a set's few names of at most 4096 bytes: what is longer is no journal of ours.
const qint64 kLargoDiario = 1 << 20;
// A record of the build before: three names of at most 255 bytes and a file's identity.
const qint64 kLargoRegistro = 1024;
const char kMarcaRegistro[] = "kov-registro-1";
// Steps a roll-back takes for one name before it leaves it for a later sweep.
const int kPasos = 8;

QAtomicInteger<quint64> gSerie;
std::atomic<qint64> gIdProceso{0};

qint64 idProceso()
{
    // Asked once: every name made and looked at carries it.
    static const qint64 propio = qint64(::getpid());
    const qint64 id = gIdProceso.load();
    return id != 0 ? id : propio;
}

// Drawn once per process: beside the process id in every name, it tells this process's files from those of one that
// ran before it under the same id, as every start in a PID namespace of its own does.
const QByteArray &arranque()
{
    static const QByteArray propio =
        QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
    return propio;
}

enum class Tipo { Ninguno, Temporal, Registro, Diario };

// What a name made by nuevoNombre() says of itself: the writer's process id and start (old names carry none), a label,
// a serial number and what it is. Whether its writer still runs is told by its lock, never by the id. Read without a
// pattern: a folder may hold a hundred thousand such names of another user's.
struct Forma
{
    Tipo tipo = Tipo::Ninguno;
    // Made by this very process: its writer may be a set still at work.
    bool propia = false;
    quint64 serie = 0;
};

bool cifras(const char *desde, const char *hasta, int minimo, int maximo)
{
    const long largo = long(hasta - desde);
    return largo >= minimo && largo <= maximo
           && std::all_of(desde, hasta, [](char c) { return c >= '0' && c <= '9'; });
}

bool alfanumerico(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

Forma forma(const char *nombre)
{
    Forma f;
    if (std::strncmp(nombre, ".kov-", 5) != 0)
        return f;
    const char *partes[5];
    const char *fin[5];
    int n = 0;
    const char *p = nombre + 5;
    partes[0] = p;
    for (; *p; ++p) {
        if (*p != '-')
            continue;
        if (n == 3)
            return f;
        fin[n++] = p;
        partes[n] = p + 1;
    }
    fin[n] = p;
    if (n != 2 && n != 3)
        return f;
    // The id: a process id, never 0, at most ten digits.
    if (!cifras(partes[0], fin[0], 1, 10) || *partes[0] == '0')
        return f;
    const bool conArranque = n == 3;
    if (conArranque
        && (fin[1] - partes[1] != 16
            || !std::all_of(partes[1], fin[1],
                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })))
        return f;
    const int e = conArranque ? 2 : 1;
    if (fin[e] - partes[e] > kLargoEtiqueta || !std::all_of(partes[e], fin[e], alfanumerico))
        return f;
    const char *ultima = partes[e + 1];
    const char *punto = std::strchr(ultima, '.');
    if (!punto || !cifras(ultima, punto, 1, 20))
        return f;
    if (std::strcmp(punto, ".tmp") == 0)
        f.tipo = Tipo::Temporal;
    else if (std::strcmp(punto, ".reg") == 0)
        f.tipo = Tipo::Registro;
    else if (std::strcmp(punto, ".jnl") == 0)
        f.tipo = Tipo::Diario;
    else
        return f;
    f.serie = QByteArray(ultima, int(punto - ultima)).toULongLong();
    if (conArranque && std::memcmp(partes[1], arranque().constData(), 16) == 0) {
        // Asked of the system only for names of this process's start, which few are.
        f.propia = QByteArray(partes[0], int(fin[0] - partes[0])).toLongLong() == idProceso();
    }
    return f;
}

// A result name below the folder: bare names joined by '/', none of them "." or "..".
bool destinoValido(const QByteArray &destino)
{
    if (destino.isEmpty() || destino.size() > 4096)
        return false;
    const QList<QByteArray> pasos = destino.split('/');
    return std::all_of(pasos.begin(), pasos.end(), &KovCarpeta::nombreSimple);
}

QByteArray marca(const struct stat &e)
{
    return QByteArray::number(quint64(e.st_dev)) + ' ' + QByteArray::number(quint64(e.st_ino)) + ' '
           + QByteArray::number(qint64(e.st_size)) + ' ' + QByteArray::number(qint64(e.st_mtim.tv_sec)) + ' '
           + QByteArray::number(qint64(e.st_mtim.tv_nsec));
}

bool leeMarca(const QByteArray &texto, struct stat *e)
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

// A record of the journal: its length, its fields each ended by a NUL, and the end mark, written last.
QByteArray registro(const QList<QByteArray> &campos)
{
    QByteArray cuerpo;
    for (const QByteArray &campo : campos)
        cuerpo += campo + '\0';
    return 'K' + QByteArray::number(cuerpo.size()) + '\n' + cuerpo + kFin;
}

enum class Lectura {
    Entero,
    // The first record not ended: its writer never got to change a name.
    Cortado,
    // Not to be read, or not what a set writes: it keeps everything it may name.
    Ilegible,
};

// The journal `texto`: its first record, then each note on it; a note its writer did not end was never acted on.
Lectura leeDiario(const QByteArray &texto, std::vector<KovDiario::Entrada> *entradas)
{
    entradas->clear();
    int pos = 0;
    for (int n = 0;; ++n) {
        if (pos == texto.size())
            return n == 0 ? Lectura::Cortado : Lectura::Entero;
        const bool primero = n == 0;
        const Lectura cortado = primero ? Lectura::Cortado : Lectura::Entero;
        if (texto[pos] != 'K')
            return Lectura::Ilegible;
        const int salto = texto.indexOf('\n', pos);
        if (salto < 0)
            return cifras(texto.constData() + pos + 1, texto.constData() + texto.size(), 0, 9) ? cortado
                                                                                                : Lectura::Ilegible;
        if (!cifras(texto.constData() + pos + 1, texto.constData() + salto, 1, 9))
            return Lectura::Ilegible;
        const int largo = texto.mid(pos + 1, salto - pos - 1).toInt();
        const int cuerpo = salto + 1;
        if (qint64(cuerpo) + largo + kLargoFin > texto.size()) {
            // Ended before its mark: a prefix of what was being written, or not ours.
            const QByteArray resto = texto.mid(cuerpo + largo);
            return QByteArray(kFin).startsWith(resto.left(kLargoFin)) ? cortado : Lectura::Ilegible;
        }
        if (texto.mid(cuerpo + largo, kLargoFin) != kFin || largo == 0 || texto[cuerpo + largo - 1] != '\0')
            return Lectura::Ilegible;
        QList<QByteArray> campos = texto.mid(cuerpo, largo - 1).split('\0');
        pos = cuerpo + largo + kLargoFin;
        if (primero) {
            if (campos.size() < 2 || campos[0] != kMarcaDiario)
                return Lectura::Ilegible;
            bool ok = false;
            const int cuantos = campos[1].toInt(&ok);
            if (!ok || cuantos < 0 || campos.size() != 2 + 5 * cuantos)
                return Lectura::Ilegible;
            for (int i = 0; i < cuantos; ++i) {
                const QByteArray *c = &campos[2 + 5 * i];
                KovDiario::Entrada e;
                e.destino = c[0];
                e.temporal = c[1];
                e.apartado = c[2];
                e.conAnterior = !c[4].isEmpty();
                // What a journal moves or removes is only ever a name the sets make, and what it puts back, a name
                // below its folder.
                if (!destinoValido(e.destino) || forma(e.temporal.constData()).tipo != Tipo::Temporal
                    || forma(e.apartado.constData()).tipo != Tipo::Temporal || !leeMarca(c[3], &e.nuevo)
                    || (e.conAnterior && !leeMarca(c[4], &e.anterior)))
                    return Lectura::Ilegible;
                entradas->push_back(e);
            }
            continue;
        }
        bool ok = false;
        const size_t i = campos.size() == 3 && campos[0] == kMarcaAnota ? campos[1].toULongLong(&ok) : 0;
        if (!ok || i >= entradas->size())
            return Lectura::Ilegible;
        KovDiario::Entrada &e = (*entradas)[i];
        e.conAnterior = !campos[2].isEmpty();
        if (e.conAnterior && !leeMarca(campos[2], &e.anterior))
            return Lectura::Ilegible;
    }
}

using Es = KovDiario::Es;

// Removes `nombre` where it still is the file `estado` describes.
void quitaSi(const KovCarpeta &carpeta, const QByteArray &nombre, const struct stat &estado)
{
    struct stat visto;
    if (carpeta.mira(nombre, &visto) == 0 && mismoArchivo(visto, estado))
        carpeta.quita(nombre);
}

// Moves what stands under `nombre` to the free name `libre` of the journal's folder; where a look then shows it was
// not the set's file (another writer's, put there meanwhile), it goes back.
void apartaNuevo(const KovCarpeta &base, const KovCarpeta &destino, const QByteArray &nombre, const QByteArray &libre,
                 const KovDiario::Entrada &e)
{
    destino.mueveSinReemplazar(nombre, base, libre);
    if (KovDiario::es(base, libre, e, false) == Es::Otro)
        base.mueveSinReemplazar(libre, destino, nombre);
}

// Rolls one name back: true once it holds its earlier file again (or nothing, where it held none or that file is
// gone) and none of the set's names holds anything. `*apartado` names where the earlier file waits, when it does.
bool deshaceNombre(const KovCarpeta &base, const KovDiario::Entrada &e, QByteArray *apartado)
{
    QByteArray nombre;
    KovCarpeta debajo;
    const KovCarpeta *lugar = KovDiario::carpetaDe(base, e.destino, &debajo, &nombre);
    apartado->clear();
    if (!lugar)
        return false;
    const KovCarpeta &destino = *lugar;
    for (int paso = 0; paso < kPasos; ++paso) {
        const Es d = KovDiario::es(destino, nombre, e, true);
        const Es t = KovDiario::es(base, e.temporal, e, false);
        const Es a = KovDiario::es(base, e.apartado, e, false);
        // A name that cannot be looked at decides nothing; a file the journal does not know under one of the set's
        // names (another writer's, taken from the result name at a step whose note a kill cut short) may be what
        // belongs there: the name keeps what it holds, and the journal stays and names them.
        if (d == Es::Dudoso || t == Es::Dudoso || a == Es::Dudoso || t == Es::Otro || a == Es::Otro)
            return false;
        const QByteArray *espera = t == Es::Anterior ? &e.temporal : a == Es::Anterior ? &e.apartado : nullptr;
        if (espera)
            *apartado = *espera;
        // A second name of the set's file under its result name goes first: the name stays with it.
        if (d == Es::Nuevo && (t == Es::Nuevo || a == Es::Nuevo)) {
            quitaSi(base, t == Es::Nuevo ? e.temporal : e.apartado, e.nuevo);
            continue;
        }
        if (d == Es::Nada && espera) {
            base.mueveSinReemplazar(*espera, destino, nombre);
            continue;
        }
        if (d == Es::Nuevo) {
            if (espera && base.intercambia(*espera, destino, nombre) != ENOTSUP) {
                // What the exchange took from the name was not the set's file: it goes back.
                if (KovDiario::es(base, *espera, e, false) == Es::Otro)
                    base.intercambia(*espera, destino, nombre);
                continue;
            }
            // The set's file leaves the name for one of the set's own that is free, and the earlier file, if any,
            // goes into the name once it is free.
            const QByteArray *libre = t == Es::Nada ? &e.temporal : a == Es::Nada ? &e.apartado : nullptr;
            if (!libre)
                return false;
            apartaNuevo(base, destino, nombre, *libre, e);
            continue;
        }
        // The name holds its earlier file, another writer's, or nothing with nothing to put back: the set's files
        // go, and so does a second name of the earlier file that still stands under its own.
        if (t == Es::Nuevo || (t == Es::Anterior && d == Es::Anterior))
            quitaSi(base, e.temporal, t == Es::Nuevo ? e.nuevo : e.anterior);
        if (a == Es::Nuevo || (a == Es::Anterior && d == Es::Anterior))
            quitaSi(base, e.apartado, a == Es::Nuevo ? e.nuevo : e.anterior);
        const Es t2 = KovDiario::es(base, e.temporal, e, false);
        const Es a2 = KovDiario::es(base, e.apartado, e, false);
        if (t2 == Es::Dudoso || a2 == Es::Dudoso || t2 == Es::Nuevo || a2 == Es::Nuevo)
            return false;
        // An earlier file kept from a name another writer holds waits, named by the journal, for the name to be free.
        return t2 == Es::Nada && a2 == Es::Nada;
    }
    return false;
}

enum class Abierto { Tomado, Vivo, Ido, Ilegible };

// Opens `nombre`, a journal or record of ours, and takes its lock where its writer is gone; `*texto` what it holds.
Abierto abreDeOtro(const KovCarpeta &carpeta, const QByteArray &nombre, uid_t propio, qint64 maximo,
                   KovDescriptor *fd, QByteArray *texto)
{
    *fd = carpeta.abreLectura(nombre);
    if (!fd->isOpen())
        return errno == ENOENT ? Abierto::Ido : Abierto::Ilegible;
    struct stat abierto;
    struct stat visto;
    if (KovCarpeta::miraAbierto(fd->get(), &abierto) != 0)
        return Abierto::Ilegible;
    // Another user's file is none of ours, whatever it says: it neither moves nor keeps anything.
    if (!S_ISREG(abierto.st_mode) || !KovCarpeta::esPropio(abierto.st_uid, propio))
        return Abierto::Ido;
    Abierto es = Abierto::Tomado;
    if (tomaCerrojo(fd->get(), LOCK_EX | LOCK_NB) != 0)
        es = Abierto::Vivo;
    else if (carpeta.mira(nombre, &visto) != 0 || !mismoArchivo(visto, abierto))
        return Abierto::Ido;
    if (abierto.st_size > maximo)
        return Abierto::Ilegible;
    texto->resize(int(abierto.st_size));
    if (!KovCarpeta::leeTodo(fd->get(), texto->data(), size_t(texto->size()), 0))
        return Abierto::Ilegible;
    return es;
}

// A record of the build before: where an earlier file waits (`apartado`), the name it stood under (`destino`), and
// what becomes of it when that name holds a file. With `temporal`, the name the set's file waited under: once that
// name is gone the set's file took the earlier one's place, and the earlier file goes. With `nuevo`, the set's file a
// failed publication left under the name: the earlier file goes back over that very file. With neither, it goes back
// only into a free name.
struct Registro
{
    QByteArray apartado;
    QByteArray destino;
    QByteArray temporal;
    bool conNuevo = false;
    struct stat nuevo = {};
};

bool leeRegistro(const QByteArray &texto, Registro *r)
{
    const QList<QByteArray> partes = texto.split('\0');
    if (partes.size() != 6 || partes[0] != kMarcaRegistro || !partes[5].isEmpty())
        return false;
    r->apartado = partes[1];
    r->destino = partes[2];
    r->temporal = partes[3];
    if (!KovCarpeta::nombreSimple(r->destino) || forma(r->apartado.constData()).tipo == Tipo::Ninguno
        || (!r->temporal.isEmpty() && forma(r->temporal.constData()).tipo == Tipo::Ninguno))
        return false;
    r->conNuevo = !partes[4].isEmpty();
    return !r->conNuevo || leeMarca(partes[4], &r->nuevo);
}

// Does what a record of the build before says, its writer gone: true once it is done with and removed.
bool cumpleRegistro(const KovCarpeta &carpeta, const QByteArray &nombre, const Registro &r)
{
    struct stat visto;
    bool hecho = false;
    int mirado = carpeta.mira(r.apartado, &visto);
    if (mirado != 0) {
        // Put back, or removed once the set's file took its place.
        hecho = mirado == ENOENT;
    } else if ((mirado = carpeta.mira(r.destino, &visto)) != 0) {
        hecho = mirado == ENOENT && carpeta.mueveSinReemplazar(r.apartado, carpeta, r.destino) == 0;
    } else if (!r.temporal.isEmpty()) {
        struct stat temporal;
        // The set's file went in: the earlier one's place is taken by it.
        if (carpeta.mira(r.temporal, &temporal) == ENOENT)
            hecho = carpeta.quita(r.apartado) == 0;
    } else if (r.conNuevo && mismaMarca(visto, r.nuevo)) {
        struct stat anterior;
        if (carpeta.mira(r.apartado, &anterior) == 0 && S_ISDIR(anterior.st_mode)) {
            // A directory is not renamed over a file: the file leaves the name first.
            hecho = carpeta.quita(r.destino) == 0 && carpeta.mueveSinReemplazar(r.apartado, carpeta, r.destino) == 0;
        } else {
            hecho = carpeta.reemplaza(r.apartado, carpeta, r.destino) == 0;
        }
    }
    return hecho && carpeta.quita(nombre) == 0;
}

struct Hallado
{
    QByteArray nombre;
    Forma forma;
    struct timespec cambio;
};

// A temporary a sweep may take, and the file its name held when it was looked at.
struct Suelto
{
    QByteArray nombre;
    struct stat visto;
};

} // namespace

KovDiario::Es KovDiario::es(const KovCarpeta &carpeta, const QByteArray &nombre, const Entrada &e, bool enDestino)
{
    struct stat visto;
    const int mirado = carpeta.mira(nombre, &visto);
    if (mirado == ENOENT)
        return Es::Nada;
    if (mirado != 0)
        return Es::Dudoso;
    if (enDestino ? mismaMarca(visto, e.nuevo) : mismoArchivo(visto, e.nuevo))
        return Es::Nuevo;
    if (e.conAnterior && mismoArchivo(visto, e.anterior))
        return Es::Anterior;
    return Es::Otro;
}

const KovCarpeta *KovDiario::carpetaDe(const KovCarpeta &base, const QByteArray &destino, KovCarpeta *debajo,
                                       QByteArray *nombre)
{
    const int barra = destino.lastIndexOf('/');
    *nombre = destino.mid(barra + 1);
    if (barra < 0)
        return base.isOpen() ? &base : nullptr;
    *debajo = base.debajo(destino.left(barra));
    return debajo->isOpen() ? debajo : nullptr;
}

KovDiario::KovDiario(const KovCarpeta *carpeta)
    : carpeta(carpeta)
{
}

KovDiario::~KovDiario() = default;

QByteArray KovDiario::nuevoNombre(const QString &etiqueta, const char *extension)
{
    QByteArray limpia;
    for (const QChar c : etiqueta) {
        if (limpia.size() < kLargoEtiqueta && c.unicode() < 0x80 && alfanumerico(char(c.unicode())))
            limpia.append(char(c.unicode()));
    }
    return ".kov-" + QByteArray::number(idProceso()) + '-' + arranque() + '-' + limpia + '-'
           + QByteArray::number(gSerie.fetchAndAddRelaxed(1)) + '.' + extension;
}

void KovDiario::setIdProceso(qint64 id)
{
    gIdProceso.store(id);
}

bool KovDiario::escribe(const QString &etiqueta, std::vector<Entrada> entradas)
{
    lista = std::move(entradas);
    QList<QByteArray> campos{kMarcaDiario, QByteArray::number(qulonglong(lista.size()))};
    for (const Entrada &e : lista)
        campos << e.destino << e.temporal << e.apartado << marca(e.nuevo)
               << (e.conAnterior ? marca(e.anterior) : QByteArray());
    const QByteArray texto = registro(campos);
    for (int intento = 0; intento < 100; ++intento) {
        propio = nuevoNombre(etiqueta, "jnl");
        KovDescriptor cerrojo;
        fd = carpeta->creaRetenido(propio, &cerrojo, 0600);
        if (!fd.isOpen()) {
            if (errno == EEXIST || errno == EAGAIN)
                continue;
            return false;
        }
        // The descriptor written through shares the lock: one is enough.
        cerrojo.close();
        if (KovCarpeta::escribeTodo(fd.get(), texto))
            return true;
        // Cut short: no name has changed yet, and no sweep takes what it names for more than a kill's leftovers.
        carpeta->quita(propio);
        fd.close();
        return false;
    }
    return false;
}

bool KovDiario::anota(size_t i, const struct stat *estado)
{
    Entrada &e = lista[i];
    e.conAnterior = estado != nullptr;
    if (estado)
        e.anterior = *estado;
    return fd.isOpen()
           && KovCarpeta::escribeTodo(fd.get(), registro({kMarcaAnota, QByteArray::number(qulonglong(i)),
                                                           estado ? marca(*estado) : QByteArray()}));
}

bool KovDiario::quitaPropio()
{
    struct stat abierto;
    struct stat visto;
    if (!fd.isOpen() || KovCarpeta::miraAbierto(fd.get(), &abierto) != 0)
        return false;
    if (carpeta->mira(propio, &visto) == 0 && mismoArchivo(visto, abierto))
        carpeta->quita(propio);
    // Gone, whatever the removal answered, or still there.
    const int mirado = carpeta->mira(propio, &visto);
    if (mirado != ENOENT && (mirado != 0 || mismoArchivo(visto, abierto)))
        return false;
    fd.close();
    return true;
}

bool KovDiario::confirma()
{
    if (!quitaPropio())
        return false;
    // The set is in: what waited aside goes, and a second name of a set's file its move left.
    for (const Entrada &e : lista) {
        const Es t = es(*carpeta, e.temporal, e, false);
        if (t == Es::Anterior || t == Es::Nuevo)
            carpeta->quita(e.temporal);
        if (e.conAnterior && t != Es::Anterior)
            quitaSi(*carpeta, e.apartado, e.anterior);
    }
    return true;
}

bool KovDiario::deshace(std::vector<Espera> *esperas)
{
    esperas->clear();
    // Last in, first out, as the set went in.
    for (size_t i = lista.size(); i-- > 0;) {
        QByteArray apartado;
        if (!deshaceNombre(*carpeta, lista[i], &apartado))
            esperas->push_back({lista[i].destino, apartado});
    }
    const bool hecho = esperas->empty() && quitaPropio();
    fd.close();
    return hecho;
}

void KovDiario::barre(const KovCarpeta &carpeta, uid_t propio, bool comoOtro, bool conTemporales)
{
    if (!carpeta.isOpen())
        return;
    std::vector<Hallado> diarios;
    std::vector<Hallado> registros;
    std::vector<Suelto> temporales;
    // What a journal or record still names is no leftover; one that cannot be read keeps the whole folder.
    QSet<QByteArray> guardados;
    bool cerrado = false;

    const auto lista = [&](std::vector<Hallado> *d, std::vector<Hallado> *r, std::vector<Suelto> *t) {
        const auto nuestro = [](const char *n) { return std::strncmp(n, ".kov-", 5) == 0; };
        for (QByteArray &nombre : nombresEn(carpeta.get(), nuestro)) {
            const Forma f = forma(nombre.constData());
            // This process's own files are left to the sets that made them: where a file system emulates the lock
            // per process, its sweep would not be kept off them by their locks.
            if (f.tipo == Tipo::Ninguno || (f.tipo == Tipo::Temporal && (!t || (f.propia && !comoOtro))))
                continue;
            struct stat visto;
            const int mirado = carpeta.mira(nombre, &visto);
            if (mirado != 0) {
                cerrado = cerrado || (mirado != ENOENT && f.tipo != Tipo::Temporal);
                continue;
            }
            // Another user's file is none of ours, whatever it says: it neither moves nor keeps anything.
            if (!S_ISREG(visto.st_mode) || !KovCarpeta::esPropio(visto.st_uid, propio))
                continue;
            if (f.tipo == Tipo::Temporal)
                t->push_back({std::move(nombre), visto});
            else
                (f.tipo == Tipo::Diario ? d : r)->push_back({std::move(nombre), f, visto.st_mtim});
        }
    };

    const auto lee = [&](const std::vector<Hallado> &d, const std::vector<Hallado> &r, bool actua) {
        for (const Hallado &h : d) {
            KovDescriptor fd;
            QByteArray texto;
            const Abierto abierto = abreDeOtro(carpeta, h.nombre, propio, kLargoDiario, &fd, &texto);
            if (abierto == Abierto::Ido)
                continue;
            std::vector<Entrada> entradas;
            const Lectura lectura = abierto == Abierto::Ilegible ? Lectura::Ilegible : leeDiario(texto, &entradas);
            if (lectura == Lectura::Ilegible) {
                cerrado = true;
                guardados.insert(h.nombre);
                continue;
            }
            if (actua && !cerrado && abierto == Abierto::Tomado) {
                if (lectura == Lectura::Cortado) {
                    // Its writer was killed while it wrote it, before any name changed: what it named are leftovers.
                    carpeta.quita(h.nombre);
                    continue;
                }
                KovDiario diario(&carpeta);
                diario.lista = std::move(entradas);
                diario.propio = h.nombre;
                diario.fd = std::move(fd);
                std::vector<Espera> esperas;
                if (diario.deshace(&esperas))
                    continue;
                entradas = std::move(diario.lista);
            }
            guardados.insert(h.nombre);
            for (const Entrada &e : entradas) {
                guardados.insert(e.temporal);
                guardados.insert(e.apartado);
            }
        }
        for (const Hallado &h : r) {
            KovDescriptor fd;
            QByteArray texto;
            const Abierto abierto = abreDeOtro(carpeta, h.nombre, propio, kLargoRegistro, &fd, &texto);
            if (abierto == Abierto::Ido)
                continue;
            if (abierto == Abierto::Ilegible) {
                cerrado = true;
                guardados.insert(h.nombre);
                continue;
            }
            Registro reg;
            if (!leeRegistro(texto, &reg)) {
                // Cut short by a kill while it was written, before anything it names was moved: it keeps nothing.
                if (actua && !cerrado && abierto == Abierto::Tomado)
                    carpeta.quita(h.nombre);
                continue;
            }
            if (actua && !cerrado && abierto == Abierto::Tomado && cumpleRegistro(carpeta, h.nombre, reg))
                continue;
            guardados.insert(reg.apartado);
            guardados.insert(reg.temporal);
        }
    };

    lista(&diarios, &registros, conTemporales ? &temporales : nullptr);
    // Newest first: a set that went in over an unfinished one set that one's files aside, and gives them back first.
    std::sort(diarios.begin(), diarios.end(), [](const Hallado &a, const Hallado &b) {
        if (a.cambio.tv_sec != b.cambio.tv_sec)
            return a.cambio.tv_sec > b.cambio.tv_sec;
        if (a.cambio.tv_nsec != b.cambio.tv_nsec)
            return a.cambio.tv_nsec > b.cambio.tv_nsec;
        return a.forma.serie > b.forma.serie;
    });
    // Every journal and record is read before any is acted on: where one cannot be, nothing is.
    for (int pasada = 0; pasada < 2 && !cerrado; ++pasada) {
        guardados.clear();
        lee(diarios, registros, pasada == 1);
    }
    const auto guardado = [&](const Suelto &s) { return guardados.contains(s.nombre); };
    temporales.erase(std::remove_if(temporales.begin(), temporales.end(), guardado), temporales.end());
    if (cerrado || temporales.empty())
        return;
    // A set at work may have written its journal after the listing and, since, moved an earlier file under one of
    // these names, unlocked: its journal stands from before that move until the set is in or rolled back, so a
    // second listing finds it, and a name whose file has changed since the first one is left alone.
    std::vector<Hallado> masDiarios;
    std::vector<Hallado> masRegistros;
    lista(&masDiarios, &masRegistros, nullptr);
    // A journal read above names no more now: its notes add none.
    masDiarios.erase(std::remove_if(masDiarios.begin(), masDiarios.end(),
                                    [&](const Hallado &h) { return guardados.contains(h.nombre); }),
                     masDiarios.end());
    if (!cerrado)
        lee(masDiarios, masRegistros, false);
    if (cerrado)
        return;
    for (const Suelto &s : temporales) {
        if (!guardado(s))
            carpeta.quitaSinDueno(s.nombre, propio, &s.visto);
    }
}
