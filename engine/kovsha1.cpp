/*
 * Wraps a libcrypto SHA-1 context: ok turns false at the first failed step, and hex() ends the
 * digest once, as 40 hexadecimal digits.
 */
#include "kovsha1.h"

#include <openssl/evp.h>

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
    // Once the digest has ended, later agrega() calls do nothing and a second hex() gives empty
    // text.
    ok = false;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digesto), int(largo)).toHex());
}
