#ifndef KOVHUELLA_H
#define KOVHUELLA_H

#include <QtGlobal>

#include <memory>
#include <vector>

struct XXH3_state_s;
struct XXH64_state_s;

// A fingerprint of a run of bytes fed in pieces of any size. The run is cut into mebibytes at fixed places from its
// start, each fingerprinted apart (64 bits of xxHash's XXH3), so that two readings of one file that stopped at other
// places can still be compared on the bytes both read. It tells whether two readings gave the same bytes; it vouches
// for nothing against someone who means to deceive it, which the file's owner has no need to.
class KovHuella
{
public:
    static const qint64 kTramo = qint64(1) << 20;

    // Without `tramos` only valor() is kept, in the same few bytes however long the run: the fingerprint of each
    // mebibyte is folded in and let go.
    explicit KovHuella(bool tramos = true);
    ~KovHuella();
    KovHuella(const KovHuella &otra);
    KovHuella &operator=(const KovHuella &otra);

    void agrega(const char *datos, qint64 largo);
    qint64 largo() const { return total; }
    // The fingerprint of the whole run fed so far; more may be fed after it.
    quint64 valor() const;

    // Keeps the fingerprint of the bytes up to `posicion` once the feeding passes it, in whatever pieces: a run that
    // goes on past it can still be compared up to it.
    void marcaEn(qint64 posicion);
    // Whether this run's part of the mebibyte that holds byte `hasta` - 1, up to `hasta`, is known: the run ends
    // there, a mark stands there, or `hasta` ends a mebibyte.
    bool conoceHasta(qint64 hasta) const;
    // Whether the first `hasta` bytes of this run and of `otra` are the same; both runs were fed at least that far
    // and keep their mebibytes. `propio`, when given, is this run's part of the last mebibyte up to `hasta` (the
    // fingerprint deTramo() gives of those bytes), for a run that went on past it; without it, or when `otra` does
    // not know its own part, false.
    bool igualHasta(const KovHuella &otra, qint64 hasta, const quint64 *propio = nullptr) const;
    // The fingerprint of a mebibyte, or of the part of one from its start, given whole.
    static quint64 deTramo(const char *datos, qint64 largo);

private:
    bool parcial(qint64 hasta, quint64 *valor) const;
    void cierraTramo(quint64 valor);

    bool conTramos;
    // The mebibytes fed whole, and the running state of the one being fed.
    std::vector<quint64> tramos;
    std::unique_ptr<XXH3_state_s, void (*)(XXH3_state_s *)> enCurso;
    // Every whole mebibyte's fingerprint, folded in order.
    std::unique_ptr<XXH64_state_s, void (*)(XXH64_state_s *)> plegado;
    qint64 total;
    qint64 marca;
    quint64 enMarca;
};

#endif // KOVHUELLA_H
