#ifndef JOBEND_H
#define JOBEND_H

#include "kovlibro.h"

#include <functional>

// How a job that was not cancelled ends a book read to its end, as far as the book goes: the copy waited for only
// for a clean book, and the end the job decides from how the reading ended. That is the result.
inline KovLibro::Fin endAsTheJob(KovLibro &libro, const std::function<bool()> &basta = std::function<bool()>(),
                                 const std::function<bool()> &bastaRelectura = std::function<bool()>())
{
    const KovLibro::Fin fin = libro.concluye(libro.isFilePDF() || libro.getNumErrores() < 1, true, basta,
                                             bastaRelectura);
    libro.closeHandles();
    libro.aplicaFin(fin, true);
    return fin;
}

#endif // JOBEND_H
