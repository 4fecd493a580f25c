#include "kovresultados.h"

#include "archivoseguro.h"
#include "kovcarpeta.h"
#include "kovdiario.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kCerrojos = 61;
const int kIntentos = 100;

using Es = KovDiario::Es;

// A rename replaces anything under the name but a directory; a link planted there is replaced, never followed. A
// name that names no file can take none: nothing is written for it.
bool reemplazable(const QString &ruta)
{
    const QByteArray nombre = nombreNativo(ruta);
    struct stat estado;
    if (nombre.isEmpty())
        return false;
    if (::lstat(nombre.constData(), &estado) != 0)
        return errno == ENOENT;
    return !S_ISDIR(estado.st_mode);
}

// Jobs publishing into one folder take turns; the folder is known by its device and inode, whatever path names it.
// Folders that share a lock only wait for each other's renames.
QMutex *cerrojo(const QString &carpeta)
{
    static QMutex cerrojos[kCerrojos];
    struct stat estado;
    uint clave;
    if (::stat(nombreNativo(carpeta).constData(), &estado) == 0)
        clave = qHash(quint64(estado.st_dev)) ^ qHash(quint64(estado.st_ino));
    else
        clave = qHash(QDir::cleanPath(carpeta));
    return &cerrojos[clave % kCerrojos];
}

QString conBarra(const QString &carpeta)
{
    return carpeta.endsWith(QLatin1Char('/')) ? carpeta : carpeta + QLatin1Char('/');
}

QString carpetaDe(const QString &ruta)
{
    return conBarra(QFileInfo(ruta).path());
}

// The owner a file just made in a folder shows: on a volume that shows every file as one user's, that user's.
uid_t duenoDe(const KovDescriptor &hecho)
{
    struct stat estado;
    return hecho.isOpen() && KovCarpeta::miraAbierto(hecho.get(), &estado) == 0 ? estado.st_uid : ::geteuid();
}

void barreEn(const QString &carpeta, uid_t propio)
{
    const QMutexLocker lock(cerrojo(carpeta));
    KovDiario::barre(KovCarpeta(carpeta), propio, false);
}

} // namespace

KovResultados::~KovResultados()
{
    descarta();
}

void KovResultados::setEtiqueta(const QString &etiqueta)
{
    this->etiqueta = etiqueta;
}

void KovResultados::setCarpeta(const QString &carpeta)
{
    this->carpeta = conBarra(carpeta);
}

QByteArray KovResultados::relativa(const QString &destino)
{
    if (carpeta.isEmpty())
        carpeta = carpetaDe(destino);
    const QString limpia = QDir::cleanPath(destino);
    const QString base = conBarra(QDir::cleanPath(carpeta));
    if (limpia.size() <= base.size() || !limpia.startsWith(base))
        return QByteArray();
    return nombreNativo(limpia.mid(base.size()));
}

QString KovResultados::rutaDe(const QByteArray &nombre) const
{
    return carpeta + QString::fromUtf8(nombre);
}

KovDescriptor KovResultados::abreTemporal(const QString &destino, QString *temporal)
{
    const QByteArray nombre = relativa(destino);
    if (nombre.isEmpty() || !reemplazable(destino))
        return KovDescriptor();
    sueltaQuitados();
    QByteArray propio;
    KovDescriptor cerrojo;
    KovDescriptor fd;
    {
        // The folders are let go before the sweep below, which opens what it needs: a job holds its book and key
        // index meanwhile.
        const KovCarpeta base(carpeta);
        KovCarpeta debajo;
        QByteArray solo;
        if (!KovDiario::carpetaDe(base, nombre, &debajo, &solo))
            return KovDescriptor();
        for (int intento = 0; intento < kIntentos && !fd.isOpen(); ++intento) {
            // In the set's folder, so that every move stays within one file system and is atomic. Unique to this
            // process and this call; made new, so that no file of someone else's is ever written through.
            propio = KovDiario::nuevoNombre(etiqueta, "tmp");
            fd = base.creaRetenido(propio, &cerrojo);
            // A name taken, or a new file a sweep took before its lock: another name.
            if (!fd.isOpen() && errno != EEXIST && errno != EAGAIN)
                return KovDescriptor();
        }
    }
    if (!fd.isOpen())
        return fd;
    // A killed writer's files would stay for good, and an earlier file it had set aside stay out of its name.
    for (const QString &barrer : {carpeta, carpetaDe(QDir::cleanPath(destino))}) {
        if (!barridas.contains(barrer)) {
            barridas.append(barrer);
            barreEn(barrer, duenoDe(fd));
        }
    }
    *temporal = rutaDe(propio);
    abiertos.push_back({propio, nombre, std::move(cerrojo)});
    return fd;
}

void KovResultados::adopta(const QString &temporal, const QString &destino)
{
    const QByteArray nombre = relativa(destino);
    const auto hecho = std::find_if(abiertos.begin(), abiertos.end(),
                                    [&](const Pendiente &p) { return rutaDe(p.temporal) == temporal; });
    if (hecho == abiertos.end()) {
        pendientes.push_back({nombreNativo(QFileInfo(temporal).fileName()), nombre, KovDescriptor()});
        return;
    }
    hecho->destino = nombre;
    pendientes.push_back(std::move(*hecho));
    abiertos.erase(hecho);
}

void KovResultados::quita(const KovCarpeta &base, Pendiente *p) const
{
    // Removed under its lock, so that no sweep ever finds it unlocked under its name.
    struct stat abierto;
    struct stat visto;
    const bool suyo = !p->cerrojo.isOpen()
                      || (KovCarpeta::miraAbierto(p->cerrojo.get(), &abierto) == 0
                          && base.mira(p->temporal, &visto) == 0 && mismoArchivo(abierto, visto));
    if (suyo && base.isOpen())
        base.quita(p->temporal);
    else if (suyo)
        ::unlink(nombreNativo(rutaDe(p->temporal)).constData());
    p->cerrojo.close();
}

void KovResultados::sueltaQuitados()
{
    abiertos.erase(std::remove_if(abiertos.begin(), abiertos.end(),
                                  [this](const Pendiente &p) {
                                      struct stat estado;
                                      const QString ruta = rutaDe(p.temporal);
                                      return p.cerrojo.isOpen()
                                                 ? !nombraAbierto(ruta, p.cerrojo.get())
                                                 : ::lstat(nombreNativo(ruta).constData(), &estado) != 0;
                                  }),
                   abiertos.end());
}

bool KovResultados::escribe(const QString &destino, const std::function<bool(QFile *)> &contenido)
{
    QString temporal;
    KovDescriptor fd = abreTemporal(destino, &temporal);
    if (!fd.isOpen())
        return false;

    bool ok;
    {
        QFile archivo;
        // Once open, the file closes the descriptor; otherwise it is still ours to close.
        ok = entregaA(&archivo, &fd, QIODevice::WriteOnly);
        ok = ok && contenido(&archivo);
        if (ok)
            ok = cierraComprobado(&archivo);
        else
            archivo.close();
    }
    fd.close();
    // abreTemporal() has just added it last.
    Pendiente hecho = std::move(abiertos.back());
    abiertos.pop_back();
    if (!ok) {
        quita(KovCarpeta(carpeta), &hecho);
        return false;
    }
    pendientes.push_back(std::move(hecho));
    return true;
}

bool KovResultados::publica(const QString &carpetaPedida, bool reemplaza)
{
    sueltaQuitados();
    if (pendientes.empty())
        return true;
    if (carpeta.isEmpty())
        setCarpeta(carpetaPedida);
    QMutexLocker lock(cerrojo(carpeta));
    const KovCarpeta base(carpeta);
    // A name that cannot take its file fails the set before any name changes (where the set replaces, its look at
    // each name before the journal tells).
    const bool ok = base.isOpen()
                    && (reemplaza || std::all_of(pendientes.begin(), pendientes.end(), [this](const Pendiente &p) {
                            return reemplazable(rutaDe(p.destino));
                        }));
    if (!ok) {
        descarta();
        return false;
    }
    // What ended sets left unfinished is taken up first: a set rolled back puts back the very files this one is to
    // set aside. Their leftover temporaries went with the set's first file.
    KovDiario::barre(base, duenoDe(pendientes.front().cerrojo), false, false);
    if (!reemplaza) {
        ocupaLibres(base);
        return true;
    }

    // One file a name, the set's last for it: the others never go in.
    std::vector<KovDiario::Entrada> entradas;
    QSet<QByteArray> tomados;
    for (size_t i = pendientes.size(); i-- > 0;) {
        Pendiente &p = pendientes[i];
        if (tomados.contains(p.destino)) {
            quita(base, &p);
            continue;
        }
        tomados.insert(p.destino);
        KovDiario::Entrada e;
        e.destino = p.destino;
        e.temporal = p.temporal;
        e.apartado = KovDiario::nuevoNombre(etiqueta, "tmp");
        QByteArray nombre;
        KovCarpeta debajo;
        const KovCarpeta *destino = KovDiario::carpetaDe(base, e.destino, &debajo, &nombre);
        const int nuevo = p.cerrojo.isOpen() ? KovCarpeta::miraAbierto(p.cerrojo.get(), &e.nuevo)
                                             : base.mira(e.temporal, &e.nuevo);
        const int mirado = destino ? destino->mira(nombre, &e.anterior) : ENOTDIR;
        if (nuevo != 0 || (mirado != 0 && mirado != ENOENT) || (mirado == 0 && S_ISDIR(e.anterior.st_mode))) {
            descarta();
            return false;
        }
        e.conAnterior = mirado == 0;
        entradas.insert(entradas.begin(), e);
    }

    KovDiario diario(&base);
    if (!diario.escribe(etiqueta, std::move(entradas))) {
        qWarning("No se pudo escribir el diario de la publicación en %s: ningún nombre cambió",
                 qUtf8Printable(carpeta));
        descarta();
        return false;
    }
    size_t movidos = 0;
    while (movidos < diario.entradas().size() && entra(&diario, movidos, base))
        ++movidos;
    const bool hecho = movidos == diario.entradas().size() && diario.confirma();
    if (!hecho) {
        std::vector<KovDiario::Espera> esperas;
        if (!diario.deshace(&esperas)) {
            for (const KovDiario::Espera &e : esperas) {
                if (!e.apartado.isEmpty()) {
                    qWarning("No se pudo devolver a su nombre el archivo anterior %s: queda en %s",
                             qUtf8Printable(rutaDe(e.destino)), qUtf8Printable(rutaDe(e.apartado)));
                }
            }
            qWarning("La publicación en %s queda por deshacer: su diario %s lo hará en la próxima",
                     qUtf8Printable(carpeta), diario.nombre().constData());
        }
    }
    // The set's files are in, or gone with the roll-back, or named by the journal that stays.
    for (Pendiente &p : pendientes)
        p.cerrojo.close();
    pendientes.clear();
    return hecho;
}

void KovResultados::barreComoOtro(const QString &carpeta)
{
    // Whose files are the service's is told by one it makes there now.
    const KovCarpeta base(carpeta);
    const QByteArray prueba = KovDiario::nuevoNombre(QString(), "tmp");
    KovDescriptor cerrojo;
    KovDescriptor hecho = base.creaRetenido(prueba, &cerrojo);
    const uid_t propio = duenoDe(hecho);
    if (hecho.isOpen())
        base.quita(prueba);
    // Not in this process's turn: another process's sweep takes none, and may come in the middle of a publication.
    KovDiario::barre(base, propio, true);
}

// A name that holds a file gets the set's file by an exchange, which leaves the earlier file under the set's
// temporary name, or, where the file system has none, once the earlier file has a second name of the set's own, or
// has moved to it. A name that holds nothing takes the file without replacing anything. Before each move the journal
// names what stands under the name, and after it a look, not the answer, tells what was done; the name is looked at
// again where another writer changed it between the look and the move. A directory never leaves its name.
bool KovResultados::entra(KovDiario *diario, size_t i, const KovCarpeta &base)
{
    KovDiario::Entrada &e = diario->entradas()[i];
    QByteArray nombre;
    KovCarpeta debajo;
    const KovCarpeta *lugar = KovDiario::carpetaDe(base, e.destino, &debajo, &nombre);
    if (!lugar)
        return false;
    const KovCarpeta &destino = *lugar;
    // In once the set's file stands under the name; a second name of it the move left goes.
    const auto dentro = [&] {
        if (KovDiario::es(destino, nombre, e, true) != Es::Nuevo)
            return false;
        if (KovDiario::es(base, e.temporal, e, false) == Es::Nuevo)
            base.quita(e.temporal);
        return true;
    };
    // What now waits under one of the set's names is the earlier file, whatever the look before saw.
    // A directory that came to the name meanwhile is named too, and goes back with the roll-back.
    const auto aparte = [&](const QByteArray &donde) {
        struct stat visto;
        if (base.mira(donde, &visto) != 0)
            return false;
        if (!mismoArchivo(visto, e.anterior) && !diario->anota(i, &visto))
            return false;
        return !S_ISDIR(visto.st_mode);
    };
    for (int intento = 0; intento < kIntentos; ++intento) {
        struct stat visto;
        const int mirado = destino.mira(nombre, &visto);
        if (mirado != 0 && mirado != ENOENT)
            return false;
        const bool hay = mirado == 0;
        if (hay && S_ISDIR(visto.st_mode))
            return false;
        if ((hay != e.conAnterior || (hay && !mismoArchivo(visto, e.anterior)))
            && !diario->anota(i, hay ? &visto : nullptr))
            return false;

        if (!hay) {
            base.mueveSinReemplazar(e.temporal, destino, nombre);
            if (dentro())
                return true;
            // Filled since the look: looked at again.
            if (KovDiario::es(base, e.temporal, e, false) == Es::Nuevo
                && KovDiario::es(destino, nombre, e, true) == Es::Otro)
                continue;
            return false;
        }

        if (base.intercambia(e.temporal, destino, nombre) != ENOTSUP) {
            if (KovDiario::es(destino, nombre, e, true) == Es::Nuevo)
                return aparte(e.temporal);
            // Not exchanged: where the name changed meanwhile it is looked at again.
            const Es ahora = KovDiario::es(destino, nombre, e, true);
            if (KovDiario::es(base, e.temporal, e, false) == Es::Nuevo && (ahora == Es::Otro || ahora == Es::Nada))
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
            if (destino.mira(nombre, &visto) == ENOENT && KovDiario::es(base, e.apartado, e, false) == Es::Nada)
                continue;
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

// The file takes its name only where the name holds nothing; otherwise it is removed, and that is no failure: nothing
// under the name is ever replaced.
void KovResultados::ocupaLibres(const KovCarpeta &base)
{
    for (Pendiente &p : pendientes) {
        QByteArray nombre;
        KovCarpeta debajo;
        if (const KovCarpeta *destino = KovDiario::carpetaDe(base, p.destino, &debajo, &nombre))
            base.mueveSinReemplazar(p.temporal, *destino, nombre);
        // Gone from its temporary name once in; a second name the move left, or a file kept out, goes.
        quita(base, &p);
    }
    pendientes.clear();
}

void KovResultados::descarta()
{
    if (pendientes.empty() && abiertos.empty())
        return;
    const KovCarpeta base = carpeta.isEmpty() ? KovCarpeta() : KovCarpeta(carpeta);
    for (Pendiente &p : pendientes)
        quita(base, &p);
    pendientes.clear();
    for (Pendiente &p : abiertos)
        quita(base, &p);
    abiertos.clear();
}
