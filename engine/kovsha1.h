#ifndef KOVSHA1_H
#define KOVSHA1_H

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/stat.h>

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
    // the file cannot be opened, a read fails, or the file changed while it was read (see intacto).
    static bool archivo(const QString &ruta, QString *hash, qint64 *tam);
    // The same, asking `sigue` after every block, and at least every tenth of a second while the file has nothing
    // to give (a file of the system's that waits for its data, as the kernel's log does): false as soon as it says
    // to stop.
    static bool archivo(const QString &ruta, QString *hash, qint64 *tam, const std::function<bool()> &sigue);

    // Whether a digest of the file open as `fd`, read from its start until a read found its end after `leidos`
    // bytes, stands for one whole content of it: the file shows what it showed before its first read, `antes` (size,
    // times of change), those bytes were all it had, and `ruta` still names it. A write, a cut or another file put under the
    // name while it was read shows in one of them.
    static bool intacto(int fd, const QString &ruta, const struct stat &antes, qint64 leidos);
    // Whether a file that showed `antes` before its first read has given more bytes than it had: it grows as it is
    // read, and no reading of it would end with it whole. A file that shows no size (the system's own files, made as
    // they are read) has none to hold its reading to; a write still shows in its times.
    static bool excede(const struct stat &antes, qint64 leidos);

private:
    evp_md_ctx_st *contexto;
    bool ok;
};

#endif // KOVSHA1_H
