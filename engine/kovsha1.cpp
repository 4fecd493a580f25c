#include "kovsha1.h"

#include "archivoseguro.h"
#include "kovhasharchivo.h"

#include <openssl/evp.h>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const int kBloqueHash = 8192;
// How long a read that waits for its data is waited for before the caller is asked again.
const int kEsperaDatosMs = 100;

} // namespace

KovSha1::KovSha1()
    : contexto(EVP_MD_CTX_new())
{
    ok = contexto && EVP_DigestInit_ex(contexto, EVP_sha1(), nullptr) == 1;
}

KovSha1::~KovSha1()
{
    EVP_MD_CTX_free(contexto);
}

void KovSha1::agrega(const char *datos, qint64 largo)
{
    if (ok && largo > 0)
        ok = EVP_DigestUpdate(contexto, datos, size_t(largo)) == 1;
}

QString KovSha1::hex()
{
    unsigned char digesto[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    ok = ok && EVP_DigestFinal_ex(contexto, digesto, &largo) == 1 && largo == 20;
    if (!ok)
        return QString();
    ok = false;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digesto), int(largo)).toHex());
}

bool KovSha1::archivo(const QString &ruta, QString *hash, qint64 *tam)
{
    return archivo(ruta, hash, tam, std::function<bool()>());
}

bool KovSha1::archivo(const QString &ruta, QString *hash, qint64 *tam, const std::function<bool()> &sigue)
{
    const int fd = abreRegularFd(ruta);
    if (fd < 0)
        return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A read that would wait comes back at once, so that the caller is asked between waits; a plain file never
    // waits.
    if (sigue) {
        const int banderas = ::fcntl(fd, F_GETFL);
        if (banderas != -1)
            ::fcntl(fd, F_SETFL, banderas | O_NONBLOCK);
    }
    KovHashArchivo lectura;
    KovHashArchivo::Paso paso = lectura.inicia(fd, ruta) ? KovHashArchivo::Sigue : KovHashArchivo::Fallido;
    char bloque[kBloqueHash];
    while (paso == KovHashArchivo::Sigue) {
        if (sigue && !sigue()) {
            paso = KovHashArchivo::Fallido;
            break;
        }
        const ssize_t n = ::read(fd, bloque, sizeof bloque);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && sigue && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd datos = {fd, POLLIN, 0};
            ::poll(&datos, 1, kEsperaDatosMs);
            continue;
        }
        if (n < 0)
            paso = KovHashArchivo::Fallido;
        else
            paso = n == 0 ? lectura.alFinal() : lectura.agrega(bloque, n);
    }
    ::close(fd);
    const QString texto = paso == KovHashArchivo::Hecho ? lectura.hex() : QString();
    if (texto.isEmpty())
        return false;
    *hash = texto;
    if (tam)
        *tam = lectura.leidos();
    return true;
}
