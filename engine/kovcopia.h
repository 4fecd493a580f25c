#ifndef KOVCOPIA_H
#define KOVCOPIA_H

#include "kovhuella.h"
#include "kovlector.h"

#include <QString>

// The detail copy of a book, made on a thread of its own while the job checks the lines: the book's bytes go into
// a new file in blocks, hashed and fingerprinted as they are written, so that what it holds grows only by the
// fingerprint's 8 bytes a mebibyte. The file is the caller's once termina() said it was written whole; otherwise it
// is removed, at the latest on destruction.
class KovCopia
{
public:
    KovCopia();
    ~KovCopia();
    KovCopia(const KovCopia &) = delete;
    KovCopia &operator=(const KovCopia &) = delete;

    // Starts copying the book open as `origen` into the new file `temporal`, open for writing as `destino`; both
    // descriptors are the copy's from now on. The book is read from its start by position, so a descriptor whose
    // offset another reader moves serves as well; with `tope` at 0 or above no byte past it is read, and a book that
    // ends before it gives no copy. Should no thread be had, termina() makes the copy itself.
    void inicia(KovDescriptor origen, KovDescriptor destino, const QString &temporal, qint64 tope = -1);
    bool iniciada() const;
    // Waits for the copy to reach the end of the book. True when every byte read was written and the file closed
    // cleanly: the file is then the caller's, and `hash` and `tam` are those of the bytes it holds. Otherwise the
    // file is removed, and cortada() tells a book that could not be read whole from a copy that could not be written.
    // While it waits it asks `basta`, when given, every tenth of a second whether to give the copy up: true drops it
    // as abandona() does, whatever its copying side is doing, and the result is false.
    bool termina(QString *hashCopia, qint64 *tam, const std::function<bool()> &basta = std::function<bool()>());
    // Once termina() said the copy was whole: the fingerprint of every byte it holds.
    const KovHuella &huella() const;
    // Once termina() said the copy was whole: whether its first bytes, as many as `leida` was fed, are those. The
    // copy's own part of the mebibyte where `leida` ends, when it went on past it, is read back from the file it
    // wrote, not from the book; false with `*sinDescriptor` set when no descriptor could be had for that.
    bool coincideCon(const KovHuella &leida, bool *sinDescriptor = nullptr) const;
    // The file's name, as inicia() was given it.
    QString archivo() const;
    // True once termina() found that the copy could not read the book up to its `tope`: a read failed, or the book
    // ended before it (it was cut while it was copied).
    bool cortada() const;
    // Stops a copy under way and removes its file at once, without waiting for the block in hand: a read of the book
    // that does not return costs the copying side alone, which closes its files once it does.
    void abandona();

    // Called on the copying side after every block, with the bytes copied so far: lets a test catch a copy
    // half-way. Null, the default, calls nothing.
    static void setVigia(void (*vigia)(qint64 copiados));

private:
    void quitaArchivo();

    KovLector lector;
    QString temporal;
    bool corta;
};

#endif // KOVCOPIA_H
