#include "kovhuella.h"

#include <QtEndian>

#include <cstring>

namespace {

const quint64 kPrimo1 = 0x9E3779B185EBCA87ULL;
const quint64 kPrimo2 = 0xC2B2AE3D27D4EB4FULL;
const quint64 kPrimo3 = 0x165667B19E3779F9ULL;
const quint64 kPrimo4 = 0x85EBCA77C2B2AE63ULL;
const quint64 kPrimo5 = 0x27D4EB2F165667C5ULL;

inline quint64 rota(quint64 x, int r)
{
    return (x << r) | (x >> (64 - r));
}

// Little-endian whatever the processor, so that a fingerprint means the same everywhere.
inline quint64 lee64(const uchar *p)
{
    return qFromLittleEndian<quint64>(p);
}

inline quint64 lee32(const uchar *p)
{
    return qFromLittleEndian<quint32>(p);
}

inline quint64 ronda(quint64 acumulado, quint64 entrada)
{
    return rota(acumulado + entrada * kPrimo2, 31) * kPrimo1;
}

inline quint64 funde(quint64 h, quint64 acumulado)
{
    return (h ^ ronda(0, acumulado)) * kPrimo1 + kPrimo4;
}

} // namespace

KovHuella::KovHuella()
    : acumulado{kPrimo1 + kPrimo2, kPrimo2, 0, 0 - kPrimo1}, pendiente(), enPendiente(0), total(0)
{
}

void KovHuella::franja(const uchar *p)
{
    acumulado[0] = ronda(acumulado[0], lee64(p));
    acumulado[1] = ronda(acumulado[1], lee64(p + 8));
    acumulado[2] = ronda(acumulado[2], lee64(p + 16));
    acumulado[3] = ronda(acumulado[3], lee64(p + 24));
}

void KovHuella::agrega(const char *datos, qint64 largo)
{
    if (largo <= 0)
        return;
    const uchar *p = reinterpret_cast<const uchar *>(datos);
    const uchar *const fin = p + largo;
    total += largo;
    if (enPendiente > 0) {
        const int faltan = int(qMin(qint64(32 - enPendiente), largo));
        std::memcpy(pendiente + enPendiente, p, size_t(faltan));
        enPendiente += faltan;
        p += faltan;
        if (enPendiente < 32)
            return;
        franja(pendiente);
        enPendiente = 0;
    }
    for (; fin - p >= 32; p += 32)
        franja(p);
    enPendiente = int(fin - p);
    std::memcpy(pendiente, p, size_t(enPendiente));
}

quint64 KovHuella::valor() const
{
    quint64 h;
    if (total >= 32) {
        h = rota(acumulado[0], 1) + rota(acumulado[1], 7) + rota(acumulado[2], 12) + rota(acumulado[3], 18);
        for (const quint64 a : acumulado)
            h = funde(h, a);
    } else {
        h = kPrimo5;
    }
    h += quint64(total);
    const uchar *p = pendiente;
    const uchar *const fin = pendiente + enPendiente;
    for (; fin - p >= 8; p += 8)
        h = rota(h ^ ronda(0, lee64(p)), 27) * kPrimo1 + kPrimo4;
    if (fin - p >= 4) {
        h = rota(h ^ (lee32(p) * kPrimo1), 23) * kPrimo2 + kPrimo3;
        p += 4;
    }
    for (; p < fin; ++p)
        h = rota(h ^ (*p * kPrimo5), 11) * kPrimo1;
    h ^= h >> 33;
    h *= kPrimo2;
    h ^= h >> 29;
    h *= kPrimo3;
    h ^= h >> 32;
    return h;
}
