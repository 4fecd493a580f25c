#ifndef KOVHUELLA_H
#define KOVHUELLA_H

#include <QtGlobal>

// A fingerprint of a run of bytes, fed in pieces of any size: 64 bits of XXH64 (seed 0), fast enough to be taken of
// every byte a job reads beside its checks. It tells whether two readings of a file gave the same bytes; it vouches
// for nothing against someone who means to deceive it, which the file's owner has no need to.
class KovHuella
{
public:
    KovHuella();

    void agrega(const char *datos, qint64 largo);
    // The fingerprint of the bytes fed so far; more may be fed after it.
    quint64 valor() const;
    qint64 largo() const { return total; }

private:
    void franja(const uchar *p);

    quint64 acumulado[4];
    uchar pendiente[32];
    int enPendiente;
    qint64 total;
};

#endif // KOVHUELLA_H
