#include "kovturno.h"

#include "kovcarpeta.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QString>
#include <QSet>
#include <QWaitCondition>

#include <cerrno>
#include <list>

#include <sys/stat.h>

namespace {

// How often a job waiting behind another of this process's looks at its bound and its stop.
const qint64 kMiradaMs = 20;
// What a process that has just let a folder's turn go leaves another process's waiter to take it in, before its own
// next job asks for it: a waiter blocked on the lock is woken at once, and takes it well within this.
const qint64 kCesionMs = 30;

const int kColasGuardadas = 64;

using Clave = QPair<quint64, quint64>;

} // namespace

struct KovTurno::Cola
{
    // This process's jobs waiting for the folder, in the order they asked: the first waits for the folder's lock or
    // holds it.
    std::list<quint64> fila;
    // When this process last let the turn go; invalid while it never did.
    QElapsedTimer soltada;
    QWaitCondition cambio;
};

namespace {

QMutex gColasMutex;
QHash<Clave, std::shared_ptr<KovTurno::Cola>> gColas;
quint64 gNumero = 0;
// The file systems already logged as keeping no locks.
QSet<quint64> gSinCerrojos;

// The queue of a folder; those of folders nobody of this process waits for, and whose turn it let go long enough
// ago, go.
std::shared_ptr<KovTurno::Cola> colaDe(const Clave &clave)
{
    if (gColas.size() > kColasGuardadas) {
        for (auto it = gColas.begin(); it != gColas.end();) {
            const KovTurno::Cola &c = *it.value();
            if (c.fila.empty() && (!c.soltada.isValid() || c.soltada.hasExpired(kCesionMs)))
                it = gColas.erase(it);
            else
                ++it;
        }
    }
    std::shared_ptr<KovTurno::Cola> cola = gColas.value(clave);
    if (!cola) {
        cola = std::make_shared<KovTurno::Cola>();
        gColas.insert(clave, cola);
    }
    return cola;
}

} // namespace

KovTurno::~KovTurno()
{
    suelta();
}

KovTurno::Respuesta KovTurno::toma(const KovCarpeta &carpeta, const QString &ruta, const QDeadlineTimer &plazo,
                                   const std::function<bool()> &detenido)
{
    suelta();
    struct stat estado;
    const bool conClave = KovCarpeta::miraAbierto(carpeta.get(), &estado) == 0;
    const Clave clave(quint64(estado.st_dev), quint64(estado.st_ino));
    if (conClave) {
        QMutexLocker lock(&gColasMutex);
        cola = colaDe(clave);
        numero = ++gNumero;
        cola->fila.push_back(numero);
        // First this process's jobs that asked before, then, where this process has just let the turn go, the moment
        // another process's waiter is given.
        for (;;) {
            const bool primero = cola->fila.front() == numero;
            const qint64 cedido = primero && cola->soltada.isValid() ? kCesionMs - cola->soltada.elapsed() : 0;
            if (primero && cedido <= 0)
                break;
            if (detenido && detenido()) {
                sale();
                return Respuesta::Detenido;
            }
            if (plazo.hasExpired()) {
                sale();
                return Respuesta::Agotado;
            }
            const qint64 mirada = primero ? qMin(cedido, kMiradaMs) : kMiradaMs;
            cola->cambio.wait(&gColasMutex, QDeadlineTimer(qMin(mirada, qMax<qint64>(1, plazo.remainingTime()))));
        }
    }
    const int tomado = carpeta.tomaTurno(plazo, detenido);
    if (tomado == 0) {
        retenida = &carpeta;
        return Respuesta::Tomado;
    }
    const QMutexLocker lock(&gColasMutex);
    if (tomado == ETIMEDOUT || tomado == ECANCELED) {
        sale();
        return tomado == ETIMEDOUT ? Respuesta::Agotado : Respuesta::Detenido;
    }
    // No lock to be had there: this process's jobs still take turns, other processes' do not.
    if (conClave && !gSinCerrojos.contains(quint64(estado.st_dev))) {
        gSinCerrojos.insert(quint64(estado.st_dev));
        qWarning("El sistema de archivos de %s no guarda cerrojos: allí los procesos no se turnan al publicar",
                 qUtf8Printable(ruta));
    }
    return Respuesta::SinCerrojos;
}

// With gColasMutex held.
void KovTurno::sale()
{
    if (!cola)
        return;
    const bool primero = !cola->fila.empty() && cola->fila.front() == numero;
    cola->fila.remove(numero);
    if (primero)
        cola->cambio.wakeAll();
    cola.reset();
    numero = 0;
}

void KovTurno::suelta()
{
    const bool conCerrojo = retenida != nullptr;
    if (retenida) {
        retenida->sueltaTurno();
        retenida = nullptr;
    }
    if (!cola)
        return;
    const QMutexLocker lock(&gColasMutex);
    // Only a turn other processes wait for too, let go while another of this process's jobs waits for it, is given
    // them a moment first.
    if (conCerrojo && cola->fila.size() > 1 && cola->fila.front() == numero)
        cola->soltada.start();
    sale();
}
