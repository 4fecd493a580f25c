#include "kovnombres.h"

#include <QAtomicInteger>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <unistd.h>

namespace {

const int kLargoEtiqueta = 20;

QAtomicInteger<quint64> gSerie;
std::atomic<qint64> gIdProceso{0};

qint64 idProceso()
{
    // Asked once: every name made and looked at carries it.
    static const qint64 delSistema = qint64(::getpid());
    const qint64 id = gIdProceso.load();
    return id != 0 ? id : delSistema;
}

// Drawn once per process: beside the process id in every name, it tells this process's files from those of one that
// ran before it under the same id, as every start in a PID namespace of its own does.
const QByteArray &arranque()
{
    static const QByteArray sorteado =
        QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
    return sorteado;
}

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

// This process's files that a set still holds, by name: a sweep of this process leaves them, where its file system
// would let it take their locks (locks a file system keeps per process).
QMutex gVivosMutex;
QSet<QByteArray> gVivos;

} // namespace

void KovNombres::retiene(const QByteArray &nombre)
{
    const QMutexLocker lock(&gVivosMutex);
    gVivos.insert(nombre);
}

void KovNombres::libera(const QByteArray &nombre)
{
    const QMutexLocker lock(&gVivosMutex);
    gVivos.remove(nombre);
}

bool KovNombres::retenido(const QByteArray &nombre)
{
    const QMutexLocker lock(&gVivosMutex);
    return gVivos.contains(nombre);
}

KovNombres::Forma KovNombres::forma(const char *nombre)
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
    Tipo tipo;
    if (std::strcmp(punto, ".tmp") == 0)
        tipo = Tipo::Temporal;
    else if (std::strcmp(punto, ".reg") == 0)
        tipo = Tipo::Registro;
    else if (std::strcmp(punto, ".jnl") == 0)
        tipo = Tipo::Diario;
    else
        return f;
    f.tipo = tipo;
    f.serie = QByteArray(ultima, int(punto - ultima)).toULongLong();
    f.largoEscritor = int(partes[e] - nombre);
    if (conArranque && std::memcmp(partes[1], arranque().constData(), 16) == 0) {
        // Asked of the system only for names of this process's start, which few are.
        f.deEsteProceso = QByteArray(partes[0], int(fin[0] - partes[0])).toLongLong() == idProceso();
    }
    return f;
}

QByteArray KovNombres::escritorDe(const QByteArray &nombre)
{
    return nombre.left(forma(nombre.constData()).largoEscritor);
}

QByteArray KovNombres::nuevo(const QString &etiqueta, const char *extension)
{
    QByteArray limpia;
    for (const QChar c : etiqueta) {
        if (limpia.size() < kLargoEtiqueta && c.unicode() < 0x80 && alfanumerico(char(c.unicode())))
            limpia.append(char(c.unicode()));
    }
    return ".kov-" + QByteArray::number(idProceso()) + '-' + arranque() + '-' + limpia + '-'
           + QByteArray::number(gSerie.fetchAndAddRelaxed(1)) + '.' + extension;
}

void KovNombres::setIdProceso(qint64 id)
{
    gIdProceso.store(id);
}
