#include "kovlector.h"

#include "kovhilos.h"

#include <cerrno>
#include <chrono>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Large enough that the system calls cost little beside the work on the bytes, small enough to be nothing beside the
// job; a mebibyte, so that each block is one piece of the fingerprint.
const qint64 kBloque = KovHuella::kTramo;
// How often a wait that may give the reading up asks whether to.
const auto kRebanada = std::chrono::milliseconds(100);

} // namespace

KovLector::Destino::~Destino() = default;

KovLector::KovLector()
    : enCurso(false), enHilo(false), id()
{
}

KovLector::~KovLector()
{
    descarta();
}

void KovLector::inicia(KovDescriptor origen, qint64 tope, qint64 marca, std::unique_ptr<Destino> destino,
                       const char *nombreHilo)
{
    descarta();
    estado = std::make_shared<Estado>();
    estado->origen = std::move(origen);
    estado->tope = tope;
    estado->destino = std::move(destino);
    estado->nombre = nombreHilo;
    if (marca >= 0)
        estado->huella.marcaEn(marca);
    enCurso = true;
    auto *propio = new std::shared_ptr<Estado>(estado);
    KovHilos::empieza();
    enHilo = ::pthread_create(&id, nullptr, &KovLector::hilo, propio) == 0;
    if (!enHilo) {
        delete propio;
        KovHilos::acaba();
    }
}

bool KovLector::iniciada() const
{
    return enCurso;
}

// The reading's side counts as the engine's work until it has let go of its state.
void *KovLector::hilo(void *estado)
{
    {
        const std::unique_ptr<std::shared_ptr<Estado>> propio(static_cast<std::shared_ptr<Estado> *>(estado));
        // Named apart, so that what copies a book can be told from what reads it again.
        ::pthread_setname_np(::pthread_self(), (*propio)->nombre);
        lee(propio->get());
    }
    KovHilos::acaba();
    return nullptr;
}

void KovLector::lee(Estado *e, const std::function<bool()> *basta)
{
    ::posix_fadvise(e->origen.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> bloque(static_cast<size_t>(kBloque));
    qint64 leidos = 0;
    bool completa = false;
    bool escrita = true;
    for (;;) {
        if (e->alto.load(std::memory_order_relaxed) || (basta && *basta && (*basta)()))
            break;
        qint64 pedidos = kBloque;
        if (e->tope >= 0) {
            if (leidos >= e->tope) {
                completa = true;
                break;
            }
            pedidos = qMin(pedidos, e->tope - leidos);
        }
        const ssize_t n = ::pread(e->origen.get(), bloque.data(), size_t(pedidos), off_t(leidos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A failed read leaves the file unread past it, as an end before the tope does.
            const bool corta = n < 0 || e->tope >= 0;
            e->corta.store(corta);
            completa = !corta;
            break;
        }
        e->huella.agrega(bloque.data(), n);
        leidos += n;
        if (e->destino && !e->destino->escribe(bloque.data(), n)) {
            escrita = false;
            break;
        }
    }
    e->origen.close();
    const bool cerrada = !e->destino || e->destino->cierra();
    e->ok = completa && escrita && cerrada;
    std::lock_guard<std::mutex> lock(e->mutex);
    e->hecha = true;
    e->terminada.notify_all();
}

bool KovLector::espera(const std::function<bool()> *basta)
{
    if (!enHilo) {
        lee(estado.get(), basta);
        return true;
    }
    if (basta && *basta) {
        Estado &e = *estado;
        std::unique_lock<std::mutex> lock(e.mutex);
        while (!e.hecha) {
            lock.unlock();
            if ((*basta)())
                return false;
            lock.lock();
            e.terminada.wait_for(lock, kRebanada, [&e] { return e.hecha; });
        }
    }
    ::pthread_join(id, nullptr);
    enHilo = false;
    return true;
}

bool KovLector::termina(const std::function<bool()> &basta)
{
    if (!enCurso)
        return false;
    if (!espera(&basta)) {
        abandona();
        return false;
    }
    enCurso = false;
    return estado->ok;
}

const KovHuella &KovLector::huella() const
{
    static const KovHuella ninguna;
    return estado ? estado->huella : ninguna;
}

bool KovLector::cortado() const
{
    return estado && estado->corta.load();
}

KovLector::Destino *KovLector::destino() const
{
    return estado ? estado->destino.get() : nullptr;
}

void KovLector::descarta()
{
    if (!enCurso)
        return;
    estado->alto.store(true);
    espera();
    enCurso = false;
}

void KovLector::abandona()
{
    if (!enCurso)
        return;
    estado->alto.store(true);
    if (enHilo) {
        ::pthread_detach(id);
        enHilo = false;
    } else {
        // Never started: stopped before its first block, it only closes its files.
        lee(estado.get());
    }
    enCurso = false;
}
