#ifndef RANDOMBYTES_H
#define RANDOMBYTES_H

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QString>

// Bytes of every value, from a generator a test seeds so that a failure can be had again.
inline QByteArray randomBytes(QRandomGenerator *random, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(random->bounded(256));
    return bytes;
}

// Their SHA-1 as Qt's own digest gives it, in the text every answer carries.
inline QString qtHex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

#endif // RANDOMBYTES_H
