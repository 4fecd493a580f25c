#ifndef KOVTEXTODIARIO_H
#define KOVTEXTODIARIO_H

#include "kovdiario.h"

#include <QByteArray>

#include <vector>

#include <sys/stat.h>

// The text of a journal: records, each its length, its fields each ended by a NUL, and an end mark written last. The
// first names the set's entries; each later one notes a change to one entry, and is on the disk before that change
// is made. Written in the second format, which begins with the numbers the journal was made under; the first, of the
// build before the last, is read too.
class KovTextoDiario
{
public:
    // The first record of the journal made as `hecho`, for `entradas`.
    static QByteArray primero(const struct stat &hecho, const std::vector<KovDiario::Entrada> &entradas);
    // The note that entry `i`'s result name now holds what `e.anterior` marks, or nothing where it has none.
    static QByteArray nota(size_t i, const KovDiario::Entrada &e);
    // The note that a later publication took entry `i`'s result name.
    static QByteArray suelto(size_t i);
    // Reads the journal `texto` named `nombre` into `*entradas`: its first record, then each note on it; a note its
    // writer did not end was never acted on.
    static KovDiario::Lectura lee(const QByteArray &texto, const QByteArray &nombre,
                                  std::vector<KovDiario::Entrada> *entradas);
};

#endif // KOVTEXTODIARIO_H
