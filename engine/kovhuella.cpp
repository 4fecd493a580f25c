/*
 * Fingerprints a byte run fed in pieces of any size by cutting it at fixed mebibyte offsets.
 * agrega() streams each mebibyte through an XXH3 state and closes it with cierraTramo(), which
 * stores its value when asked and always folds it into an XXH64 state. valor() finishes a copy of
 * that fold, so feeding may go on. A mark set before feeding passes it saves the partial digest
 * there, for parcial() and igualHasta() to compare runs over a shared prefix.
 */
#include "kovhuella.h"

#include <xxhash.h>

namespace {

void liberaTramo(XXH3_state_s *estado)
{
    XXH3_freeState(estado);
}

void liberaPlegado(XXH64_state_s *estado)
{
    XXH64_freeState(estado);
}

XXH3_state_s *nuevoTramo()
{
    XXH3_state_s *estado = XXH3_createState();
    // A new XXH3 state is reset before its first update; the fold below is reset with seed 0.
    XXH3_64bits_reset(estado);
    return estado;
}

XXH64_state_s *nuevoPlegado()
{
    XXH64_state_s *estado = XXH64_createState();
    XXH64_reset(estado, 0);
    return estado;
}

} // namespace

const qint64 KovHuella::kTramo;

KovHuella::KovHuella(bool tramos)
    : conTramos(tramos), enCurso(nuevoTramo(), &liberaTramo), plegado(nuevoPlegado(), &liberaPlegado), total(0),
      marca(-1), enMarca(0)
{
}

KovHuella::~KovHuella() = default;

// Fresh states are filled by copyState, so the copy goes on feeding apart from the original.
KovHuella::KovHuella(const KovHuella &otra)
    : conTramos(otra.conTramos), tramos(otra.tramos), enCurso(XXH3_createState(), &liberaTramo),
      plegado(XXH64_createState(), &liberaPlegado), total(otra.total), marca(otra.marca), enMarca(otra.enMarca)
{
    XXH3_copyState(enCurso.get(), otra.enCurso.get());
    XXH64_copyState(plegado.get(), otra.plegado.get());
}

KovHuella &KovHuella::operator=(const KovHuella &otra)
{
    if (this != &otra) {
        conTramos = otra.conTramos;
        tramos = otra.tramos;
        XXH3_copyState(enCurso.get(), otra.enCurso.get());
        XXH64_copyState(plegado.get(), otra.plegado.get());
        total = otra.total;
        marca = otra.marca;
        enMarca = otra.enMarca;
    }
    return *this;
}

quint64 KovHuella::deTramo(const char *datos, qint64 largo)
{
    // A negative length is clamped to 0, hashing no bytes.
    return XXH3_64bits(datos, size_t(qMax(largo, qint64(0))));
}

void KovHuella::cierraTramo(quint64 valor)
{
    if (conTramos)
        tramos.push_back(valor);
    // In one byte order whatever the processor, so that a fingerprint means the same everywhere.
    XXH64_canonical_t canonico;
    XXH64_canonicalFromHash(&canonico, valor);
    XXH64_update(plegado.get(), &canonico, sizeof canonico);
}

void KovHuella::agrega(const char *datos, qint64 largo)
{
    while (largo > 0) {
        // Each piece stops at the next mebibyte boundary and at the mark. With marca 1,500,000,
        // total 1,000,000 and 800,000 bytes fed, the pieces are 48,576 (closing a mebibyte),
        // 451,424 (ending at the mark, where enMarca is saved) and 300,000.
        const qint64 enTramo = total % kTramo;
        qint64 pieza = qMin(largo, kTramo - enTramo);
        // A mark ends the piece, so that the bytes before it can be fingerprinted apart.
        if (marca > total)
            pieza = qMin(pieza, marca - total);
        // Only a piece that starts on a boundary and fills a whole mebibyte skips the streaming
        // state, which is then still freshly reset.
        if (enTramo == 0 && pieza == kTramo) {
            // A whole mebibyte at once, as a copy reads it: no state to go through.
            cierraTramo(XXH3_64bits(datos, size_t(pieza)));
        } else {
            XXH3_64bits_update(enCurso.get(), datos, size_t(pieza));
            if (enTramo + pieza == kTramo) {
                cierraTramo(XXH3_64bits_digest(enCurso.get()));
                XXH3_64bits_reset(enCurso.get());
            }
        }
        datos += pieza;
        largo -= pieza;
        total += pieza;
        // A mark on a boundary needs no saved value, since parcial() answers 0 there.
        if (total == marca && total % kTramo != 0)
            enMarca = XXH3_64bits_digest(enCurso.get());
    }
}

quint64 KovHuella::valor() const
{
    XXH64_state_s *copia = XXH64_createState();
    XXH64_copyState(copia, plegado.get());
    // The part of a mebibyte and the length close the run, so that a run and a longer one never agree.
    XXH64_canonical_t canonico;
    // An empty partial, with total on a boundary or 0, adds 0.
    XXH64_canonicalFromHash(&canonico, total % kTramo != 0 ? XXH3_64bits_digest(enCurso.get()) : 0);
    XXH64_update(copia, &canonico, sizeof canonico);
    XXH64_canonicalFromHash(&canonico, quint64(total));
    XXH64_update(copia, &canonico, sizeof canonico);
    const quint64 resultado = XXH64_digest(copia);
    XXH64_freeState(copia);
    return resultado;
}

void KovHuella::marcaEn(qint64 posicion)
{
    marca = posicion;
}

bool KovHuella::parcial(qint64 hasta, quint64 *valor) const
{
    // Checked first, so a boundary offset, 0 included, is known whatever the total or mark.
    if (hasta % kTramo == 0) {
        *valor = 0;
        return true;
    }
    if (hasta == total) {
        *valor = XXH3_64bits_digest(enCurso.get());
        return true;
    }
    // total >= marca means feeding reached the mark and saved enMarca.
    if (hasta == marca && total >= marca) {
        *valor = enMarca;
        return true;
    }
    return false;
}

bool KovHuella::conoceHasta(qint64 hasta) const
{
    quint64 valor;
    return hasta <= total && parcial(hasta, &valor);
}

bool KovHuella::igualHasta(const KovHuella &otra, qint64 hasta, const quint64 *propio) const
{
    if (!conTramos || !otra.conTramos || hasta < 0 || hasta > total || hasta > otra.total)
        return false;
    // hasta being within both totals ensures each vector holds at least this many whole mebibytes.
    const size_t enteros = size_t(hasta / kTramo);
    for (size_t i = 0; i < enteros; ++i) {
        if (tramos[i] != otra.tramos[i])
            return false;
    }
    quint64 suyo = 0;
    quint64 mio = 0;
    if (!otra.parcial(hasta, &suyo))
        return false;
    // propio stands in only for a partial; on a boundary parcial() gives 0 anyway.
    if (propio && hasta % kTramo != 0)
        mio = *propio;
    else if (!parcial(hasta, &mio))
        return false;
    return mio == suyo;
}
