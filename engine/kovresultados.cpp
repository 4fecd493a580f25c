#include "kovresultados.h"

#include "archivoseguro.h"
#include "kovbarrido.h"
#include "kovcarpeta.h"
#include "kovdiario.h"
#include "kovnombres.h"
#include "kovhuella.h"
#include "kovturno.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kIntentos = 100;
// How long a publication waits for its folder's turn: far past any set's publication, which takes milliseconds, and
// bounded, so that another user who keeps the turn for good fails the job rather than hanging it.
const int kEsperaTurno = 30000;

std::atomic<int> gEsperaTurno{0};

// The publications under way, which the service's end waits for, and whether it has come.
QMutex gPublicandoMutex;
QWaitCondition gPublicacionAcabada;
int gPublicando = 0;
std::atomic<bool> gCerradas{false};

// One publication under way from its turn on: counted only where the service's end has not come.
class EnCurso
{
public:
    EnCurso()
    {
        const QMutexLocker lock(&gPublicandoMutex);
        contado = !gCerradas.load();
        if (contado)
            ++gPublicando;
    }
    ~EnCurso()
    {
        if (!contado)
            return;
        const QMutexLocker lock(&gPublicandoMutex);
        if (--gPublicando == 0)
            gPublicacionAcabada.wakeAll();
    }
    EnCurso(const EnCurso &) = delete;
    EnCurso &operator=(const EnCurso &) = delete;
    bool admitida() const { return contado; }

private:
    bool contado = false;
};

// A rename replaces anything under the name but a directory; a link planted there is replaced, never followed. A
// name that names no file can take none: nothing is written for it.
bool reemplazable(const QString &ruta)
{
    struct stat estado;
    if (nombreNativo(ruta).isEmpty())
        return false;
    const int mirado = KovCarpeta::miraRuta(ruta, &estado);
    if (mirado != 0)
        return mirado == ENOENT;
    return !S_ISDIR(estado.st_mode);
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
    QByteArray nombreTemporal;
    KovDescriptor cerrojo;
    KovDescriptor fd;
    const KovCarpeta base(carpeta);
    KovCarpeta debajo;
    QByteArray solo;
    if (!base.carpetaDe(nombre, &debajo, &solo))
        return KovDescriptor();
    for (int intento = 0; intento < kIntentos && !fd.isOpen(); ++intento) {
        // In the set's folder, so that every move stays within one file system and is atomic. Unique to this process
        // and this call; made new, so that no file of someone else's is ever written through.
        nombreTemporal = KovNombres::nuevo(etiqueta, "tmp");
        KovNombres::retiene(nombreTemporal);
        fd = base.creaRetenido(nombreTemporal, &cerrojo);
        if (fd.isOpen())
            break;
        const int error = errno;
        KovNombres::libera(nombreTemporal);
        // A name taken, or a new file a sweep took before its lock: another name.
        if (error != EEXIST && error != EAGAIN)
            return KovDescriptor();
    }
    if (!fd.isOpen())
        return fd;
    if (!conCarpetaHecha)
        conCarpetaHecha = KovCarpeta::miraAbierto(base.get(), &carpetaHecha) == 0;
    *temporal = rutaDe(nombreTemporal);
    abiertos.push_back({nombreTemporal, nombre, std::move(cerrojo), {}, 0, -1});
    return fd;
}

void KovResultados::adopta(const QString &temporal, const QString &destino, const KovHuella *huella)
{
    const QByteArray nombre = relativa(destino);
    const auto hecho = std::find_if(abiertos.begin(), abiertos.end(),
                                    [&](const Pendiente &p) { return rutaDe(p.temporal) == temporal; });
    if (hecho == abiertos.end()) {
        pendientes.push_back({nombreNativo(QFileInfo(temporal).fileName()), nombre, KovDescriptor(), {}, 0, -1});
    } else {
        hecho->destino = nombre;
        pendientes.push_back(std::move(*hecho));
        abiertos.erase(hecho);
    }
    if (huella) {
        pendientes.back().huella = huella->valor();
        pendientes.back().largo = huella->largo();
    }
}

void KovResultados::quita(const KovCarpeta &base, Pendiente *p) const
{
    // Removed under its lock, so that no sweep ever finds it unlocked under its name.
    struct stat abierto;
    struct stat visto;
    const bool suyo = !p->cerrojo.isOpen()
                      || (KovCarpeta::miraAbierto(p->cerrojo.get(), &abierto) == 0
                          && (base.isOpen() ? base.mira(p->temporal, &visto) == 0 && mismoArchivo(abierto, visto)
                                            : KovCarpeta::nombraAbierto(rutaDe(p->temporal), p->cerrojo.get())));
    if (suyo && base.isOpen())
        base.quita(p->temporal);
    else if (suyo)
        KovCarpeta::quitaRuta(rutaDe(p->temporal));
    p->cerrojo.close();
    // Whatever is left under its name is a leftover now, for the next sweep of any process.
    KovNombres::libera(p->temporal);
}

void KovResultados::sueltaQuitados()
{
    abiertos.erase(std::remove_if(abiertos.begin(), abiertos.end(),
                                  [this](const Pendiente &p) {
                                      struct stat estado;
                                      const QString ruta = rutaDe(p.temporal);
                                      const bool ido = p.cerrojo.isOpen()
                                                           ? !KovCarpeta::nombraAbierto(ruta, p.cerrojo.get())
                                                           : KovCarpeta::miraRuta(ruta, &estado) != 0;
                                      if (ido)
                                          KovNombres::libera(p.temporal);
                                      return ido;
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

void KovResultados::setEsperaTurno(int ms)
{
    gEsperaTurno.store(ms);
}

void KovResultados::setDetencion(const std::function<bool()> &detenido)
{
    detencion = detenido;
}

void KovResultados::cierraPublicaciones()
{
    QMutexLocker lock(&gPublicandoMutex);
    gCerradas.store(true);
    while (gPublicando > 0)
        gPublicacionAcabada.wait(&gPublicandoMutex);
}

void KovResultados::abrePublicaciones()
{
    const QMutexLocker lock(&gPublicandoMutex);
    gCerradas.store(false);
}

bool KovResultados::mismaCarpeta(const KovCarpeta &base) const
{
    struct stat abierta;
    return KovCarpeta::miraAbierto(base.get(), &abierta) == 0
           && (!conCarpetaHecha || mismoArchivo(abierta, carpetaHecha))
           && KovCarpeta::nombraAbierto(carpeta, base.get());
}

bool KovResultados::preparaArchivos(const KovCarpeta &base)
{
    for (Pendiente &p : pendientes) {
        KovDescriptor abierto = base.abreLectura(p.temporal);
        struct stat lo;
        struct stat retenido;
        if (!abierto.isOpen() || KovCarpeta::miraAbierto(abierto.get(), &lo) != 0 || !S_ISREG(lo.st_mode)
            || (p.cerrojo.isOpen()
                && (KovCarpeta::miraAbierto(p.cerrojo.get(), &retenido) != 0 || !mismoArchivo(lo, retenido))))
            return false;
        // A copy's own fingerprint serves where its length is the file's: a long copy is not read twice.
        if (p.largo != lo.st_size && !KovDiario::huellaAbierto(abierto.get(), &p.huella, &p.largo))
            return false;
        if (KovCarpeta::miraAbierto(abierto.get(), &p.estado) != 0 || p.estado.st_size != p.largo)
            return false;
        // On its way to the disk now, outside the folder's turn, so that the sync in it finds little left to write.
        KovCarpeta::adelanta(abierto.get());
        // Its lock's descriptor serves the sync; one that has none keeps this one.
        if (!p.cerrojo.isOpen())
            p.cerrojo = std::move(abierto);
    }
    return true;
}

void KovResultados::barre(const KovCarpeta &base, uid_t dueno, KovBarrido *barrido)
{
    barrido->setAvisados(&avisados);
    barrido->barre();
    QList<QByteArray> destinos;
    for (const Pendiente &p : pendientes)
        destinos.append(p.destino);
    for (const QByteArray &relativa : KovCarpeta::carpetasDebajo(destinos)) {
        const KovCarpeta carpetaDebajo = base.debajo(relativa);
        KovBarrido otro(carpetaDebajo, dueno);
        otro.setAvisados(&avisados);
        otro.barre();
    }
}

bool KovResultados::publica(const QString &carpetaPedida, bool reemplaza)
{
    fueDetenida = false;
    sueltaQuitados();
    if (pendientes.empty())
        return true;
    if (carpeta.isEmpty())
        setCarpeta(carpetaPedida);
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
    // Outside the turn: a long copy's reading and writing keep no other publication waiting.
    if (!preparaArchivos(base)) {
        qWarning("No se pudieron leer los archivos de la publicación en %s: ningún nombre cambió",
                 qUtf8Printable(carpeta));
        descarta();
        return false;
    }
    // One bound from the moment the set asks, over every wait of the turn; a turn that is free is had at once.
    const int espera = gEsperaTurno.load();
    const QDeadlineTimer plazo(espera > 0 ? espera : kEsperaTurno);
    const std::function<bool()> detenido = [this] { return gCerradas.load() || (detencion && detencion()); };
    KovTurno turno;
    const KovTurno::Respuesta respuesta = turno.toma(base, carpeta, plazo, detenido);
    if (respuesta == KovTurno::Respuesta::Agotado) {
        qWarning("No llegó el turno de publicar en %s: otro proceso lo retiene", qUtf8Printable(carpeta));
        descarta();
        return false;
    }
    // Once the turn is had, the publication is finished or rolled back, and the service's end waits for it; one the
    // end came before does not begin.
    const EnCurso enCurso;
    if (respuesta == KovTurno::Respuesta::Detenido || !enCurso.admitida()) {
        fueDetenida = true;
        descarta();
        return false;
    }
    // The set's answer names the folder its path names: one renamed or replaced while the set waited is not it.
    if (!mismaCarpeta(base)) {
        qWarning("La carpeta %s ya no es la de la publicación: ningún nombre cambió", qUtf8Printable(carpeta));
        // Its files go from the folder they were made in, wherever it is now.
        descartaEn(base);
        return false;
    }
    // What ended sets left unfinished is taken up first: a set rolled back puts back the very files this one is to
    // set aside.
    const uid_t dueno = duenoDe(pendientes.front().cerrojo);
    KovBarrido barrido(base, dueno);
    barre(base, dueno, &barrido);
    if (!reemplaza)
        return ocupaLibres(base);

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
        e.apartado = KovNombres::nuevo(etiqueta, "tmp");
        e.nuevo = KovDiario::marcaDe(p.estado);
        e.nuevo.conHuella = true;
        e.nuevo.huella = p.huella;
        QByteArray nombre;
        KovCarpeta debajo;
        const KovCarpeta *destino = base.carpetaDe(e.destino, &debajo, &nombre);
        struct stat anterior;
        const int mirado = destino ? destino->mira(nombre, &anterior) : ENOTDIR;
        if ((mirado != 0 && mirado != ENOENT) || (mirado == 0 && S_ISDIR(anterior.st_mode))) {
            descarta();
            return false;
        }
        e.conAnterior = mirado == 0;
        if (e.conAnterior && !KovDiario::marcaAnterior(*destino, nombre, anterior, e.nuevo, &e.anterior)) {
            qWarning("No se pudo leer el archivo anterior %s: ningún nombre cambió", qUtf8Printable(rutaDe(e.destino)));
            descarta();
            return false;
        }
        entradas.insert(entradas.begin(), e);
    }

    std::vector<int> archivos;
    for (const Pendiente &p : pendientes) {
        if (p.cerrojo.isOpen())
            archivos.push_back(p.cerrojo.get());
    }
    KovDiario diario(&base);
    const KovDiario::Escrito escrito = diario.escribe(etiqueta, std::move(entradas), archivos);
    if (escrito != KovDiario::Escrito::Hecho) {
        if (escrito == KovDiario::Escrito::SinDiario)
            qWarning("No se pudo escribir el diario de la publicación en %s: ningún nombre cambió",
                     qUtf8Printable(carpeta));
        else
            qWarning("No se pudo llevar al disco la publicación en %s: ningún nombre cambió", qUtf8Printable(carpeta));
        descarta();
        return false;
    }
    size_t movidos = 0;
    while (movidos < diario.entradas().size() && diario.entra(movidos))
        ++movidos;
    const KovDiario::Confirmado confirmado =
        movidos == diario.entradas().size() ? diario.confirma() : KovDiario::Confirmado::No;
    const bool hecho = confirmado == KovDiario::Confirmado::Si;
    if (confirmado == KovDiario::Confirmado::SinDisco) {
        // In, and not to be touched again; but a power cut may yet roll it back, so it does not answer success.
        qWarning("La publicación en %s entró, pero no se pudo llevar al disco su fin: un corte de luz aún puede "
                 "devolver sus nombres a lo que tenían",
                 qUtf8Printable(carpeta));
        barrido.sueltaTomados(tomados);
    } else if (confirmado == KovDiario::Confirmado::Incierto) {
        // Rolled back by its journal where that stands, and in otherwise: never touched again without one.
        qWarning("No se pudo saber si se quitó el diario %s de la publicación en %s: la próxima publicación allí la "
                 "deja entera o como estaba",
                 diario.nombre().constData(), qUtf8Printable(carpeta));
    } else if (!hecho) {
        qWarning("La publicación en %s no entró (%s): sus nombres vuelven a lo que tenían", qUtf8Printable(carpeta),
                 diario.porque().constData());
        std::vector<KovDiario::Espera> esperas;
        if (!diario.deshace(&esperas)) {
            for (const KovDiario::Espera &e : esperas) {
                if (!e.apartado.isEmpty()) {
                    qWarning("No se pudo devolver a su nombre el archivo anterior %s: queda en %s",
                             qUtf8Printable(rutaDe(e.destino)), qUtf8Printable(rutaDe(e.apartado)));
                }
            }
            qWarning("La publicación en %s queda por deshacer: su diario %s queda, y la próxima publicación allí lo "
                     "retoma",
                     qUtf8Printable(carpeta), diario.nombre().constData());
        }
    } else {
        // A journal left unfinished over names this set took lets go of what waited for them.
        barrido.sueltaTomados(tomados);
    }
    // The set's files are in, or gone with the roll-back, or named by the journal that stays.
    for (Pendiente &p : pendientes) {
        p.cerrojo.close();
        KovNombres::libera(p.temporal);
    }
    pendientes.clear();
    return hecho;
}

void KovResultados::barreComoOtro(const QString &carpeta)
{
    // Whose files are the service's is told by one it makes there now.
    const KovCarpeta base(carpeta);
    const QByteArray prueba = KovNombres::nuevo(QString(), "tmp");
    KovDescriptor cerrojo;
    KovDescriptor hecho = base.creaRetenido(prueba, &cerrojo);
    const uid_t dueno = duenoDe(hecho);
    if (hecho.isOpen())
        base.quita(prueba);
    // Not in the folder's turn: another process's sweep may come in the middle of a publication.
    KovBarrido barrido(base, dueno);
    barrido.setComoOtro(true);
    barrido.barre();
}

// The file takes its name only where the name holds nothing; otherwise it is removed, and that is no failure: nothing
// under the name is ever replaced.
bool KovResultados::ocupaLibres(const KovCarpeta &base)
{
    // Their bytes on the disk before any name changes.
    if (!std::all_of(pendientes.begin(), pendientes.end(),
                     [](const Pendiente &p) { return KovCarpeta::sincronizaAbierto(p.cerrojo.get()) == 0; })) {
        qWarning("No se pudieron llevar al disco los archivos de la publicación en %s: ningún nombre cambió",
                 qUtf8Printable(carpeta));
        descarta();
        return false;
    }
    bool enDisco = true;
    for (Pendiente &p : pendientes) {
        QByteArray nombre;
        KovCarpeta carpetaDebajo;
        const KovCarpeta *destino = base.carpetaDe(p.destino, &carpetaDebajo, &nombre);
        if (destino) {
            base.mueveSinReemplazar(p.temporal, *destino, nombre);
            if (destino != &base)
                enDisco = destino->sincroniza() == 0 && enDisco;
        }
        // Gone from its temporary name once in; a second name the move left, or a file kept out, goes.
        quita(base, &p);
    }
    enDisco = base.sincroniza() == 0 && enDisco;
    pendientes.clear();
    if (!enDisco)
        qWarning("La publicación en %s entró, pero no se pudo llevar al disco su fin", qUtf8Printable(carpeta));
    return enDisco;
}

void KovResultados::descarta()
{
    if (pendientes.empty() && abiertos.empty())
        return;
    descartaEn(carpeta.isEmpty() ? KovCarpeta() : KovCarpeta(carpeta));
}

void KovResultados::descartaEn(const KovCarpeta &base)
{
    for (Pendiente &p : pendientes)
        quita(base, &p);
    pendientes.clear();
    for (Pendiente &p : abiertos)
        quita(base, &p);
    abiertos.clear();
}
