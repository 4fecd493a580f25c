/*
 * Copies a book into a temporary file on a copying thread run by KovLector. Escritura is the
 * lector's destination: it writes each block, adds it to a SHA-1, counts the bytes and calls the
 * test watcher. KovCopia starts the lector with an Escritura and waits for it in termina().
 * termina() records whether the read was cut and removes the file on any failure. coincideCon()
 * checks fingerprints, reading back the last partial block from the written file when the lector's
 * fingerprint cannot answer.
 */
#include "kovcopia.h"

#include "archivoseguro.h"
#include "kovsha1.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Shared by every copy: stored from any thread and loaded on each copying side after every block.
std::atomic<void (*)(qint64)> gVigia{nullptr};

// The copy's file, written and hashed block by block on the copying side.
class Escritura : public KovLector::Destino
{
public:
    explicit Escritura(KovDescriptor fd)
        : fd(std::move(fd))
    {
    }

    bool escribe(const char *datos, qint64 largo) override
    {
        // Returns before hashing, so the hash and count cover only bytes that were written.
        if (!escribeTodo(fd.get(), datos, size_t(largo)))
            return false;
        sha1.agrega(datos, largo);
        copiados += largo;
        if (void (*vigia)(qint64) = gVigia.load())
            vigia(copiados);
        return true;
    }

    bool cierra() override
    {
        // A full disk or a lost write on a network folder may show only at the close.
        const bool cerrada = fd.close();
        hash = sha1.hex();
        // A failed close or an empty hash fails the copy.
        return cerrada && !hash.isEmpty();
    }

    KovDescriptor fd;
    KovSha1 sha1;
    qint64 copiados = 0;
    QString hash;
};

} // namespace

KovCopia::KovCopia()
    : corta(false)
{
}

KovCopia::~KovCopia()
{
    abandona();
}

void KovCopia::setVigia(void (*vigia)(qint64 copiados))
{
    gVigia.store(vigia);
}

void KovCopia::inicia(KovDescriptor origen, KovDescriptor destino, const QString &temporal, qint64 tope)
{
    // Any earlier copy still under way stops here and its file is removed.
    abandona();
    this->temporal = temporal;
    corta = false;
    lector.inicia(std::move(origen), tope, -1, std::unique_ptr<KovLector::Destino>(new Escritura(std::move(destino))),
                  "orvantis-copia");
}

bool KovCopia::iniciada() const
{
    return lector.iniciada();
}

bool KovCopia::termina(QString *hashCopia, qint64 *tam, const std::function<bool()> &basta)
{
    if (!lector.iniciada())
        return false;
    const bool hecha = lector.termina(basta);
    corta = lector.cortado();
    if (!hecha) {
        quitaArchivo();
        return false;
    }
    // The cast holds because inicia() always hands the lector an Escritura.
    const auto *escritura = static_cast<const Escritura *>(lector.destino());
    *hashCopia = escritura->hash;
    *tam = escritura->copiados;
    return true;
}

const KovHuella &KovCopia::huella() const
{
    return lector.huella();
}

bool KovCopia::coincideCon(const KovHuella &leida, bool *sinDescriptor) const
{
    const KovHuella &propia = lector.huella();
    const qint64 hasta = leida.largo();
    if (hasta > propia.largo())
        return false;
    if (propia.conoceHasta(hasta))
        return propia.igualHasta(leida, hasta);
    // If kTramo is a mebibyte, a hasta of 2.5 MiB gives desde 2 MiB, so half a mebibyte is read
    // back.
    const qint64 desde = hasta - hasta % KovHuella::kTramo;
    std::vector<char> bytes(size_t(hasta - desde));
    const KovDescriptor fd = abreRegularFd(temporal);
    if (!fd.isOpen()) {
        if (sinDescriptor)
            *sinDescriptor = errno == EMFILE || errno == ENFILE;
        return false;
    }
    if (!leeTodo(fd.get(), bytes.data(), bytes.size(), desde))
        return false;
    const quint64 parte = KovHuella::deTramo(bytes.data(), qint64(bytes.size()));
    return propia.igualHasta(leida, hasta, &parte);
}

void KovCopia::quitaArchivo()
{
    if (!temporal.isEmpty())
        ::unlink(nombreNativo(temporal).constData());
}

QString KovCopia::archivo() const
{
    return temporal;
}

bool KovCopia::cortada() const
{
    return corta;
}

void KovCopia::abandona()
{
    if (!lector.iniciada())
        return;
    lector.abandona();
    quitaArchivo();
}
