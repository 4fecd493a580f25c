#ifndef KOVSHA1_H
#define KOVSHA1_H

#include <QByteArray>
#include <QString>

#include <functional>

struct evp_md_ctx_st;

// A SHA-1 digest through libcrypto, whose code for this processor is several times faster than a portable one.
// Its text is the one every result and answer carries: 40 lower-case hexadecimal digits.
class KovSha1
{
public:
    KovSha1();
    ~KovSha1();
    KovSha1(const KovSha1 &) = delete;
    KovSha1 &operator=(const KovSha1 &) = delete;

    void agrega(const char *datos, qint64 largo);
    // Ends the digest. Empty when libcrypto failed at some step: no text then stands for bytes not hashed.
    QString hex();

    // The hash of a regular file read to its end, and its size when `tam` is given. False, leaving both alone, when
    // the file cannot be opened, a read fails, or the file changed while it was read (see KovHashArchivo).
    static bool archivo(const QString &ruta, QString *hash, qint64 *tam);
    // The same, asking `sigue` after every block, and at least every tenth of a second while the file has nothing
    // to give (a file of the system's that waits for its data, as the kernel's log does): false as soon as it says
    // to stop.
    static bool archivo(const QString &ruta, QString *hash, qint64 *tam, const std::function<bool()> &sigue);

private:
    evp_md_ctx_st *contexto;
    bool ok;
};

#endif // KOVSHA1_H
