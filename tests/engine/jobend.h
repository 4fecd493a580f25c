#ifndef JOBEND_H
#define JOBEND_H

#include "kovlibro.h"

#include <functional>

// How a job that was not cancelled ends a book read to its end: the copy kept for a clean book read whole as one
// content, the service's own shortages as 999, a book not read whole as one content as 44, and the summary, with its
// files. How the reading ended is the result.
inline KovLibro::Fin endAsTheJob(KovLibro &libro, const std::function<bool()> &basta = std::function<bool()>(),
                                 const std::function<bool()> &bastaRelectura = std::function<bool()>())
{
    const bool conCopia = libro.isFilePDF() || libro.getNumErrores() < 1;
    const KovLibro::Fin fin = libro.concluye(conCopia, true, basta, bastaRelectura);
    libro.closeHandles();
    if (fin == KovLibro::Fin::Entero) {
        if (conCopia)
            libro.guardaCopia();
    } else if (fin != KovLibro::Fin::NoMirado) {
        libro.quitaCopia();
    }
    if (fin == KovLibro::Fin::SinCopia || fin == KovLibro::Fin::SinComprobar)
        libro.addError(999, 0, 0);
    if (fin == KovLibro::Fin::Cortado || fin == KovLibro::Fin::Cambiado)
        libro.addError(44, 0, 0);
    libro.generaResumen();
    return fin;
}

#endif // JOBEND_H
