#ifndef JOBEND_H
#define JOBEND_H

#include "kovlibro.h"

// How a job that was not stopped ends a book once its reading is over: the end the engine decides, applied. That is
// the result.
inline KovLibro::Fin endAsTheJob(KovLibro &libro)
{
    const KovLibro::Fin fin = libro.concluye(false);
    libro.aplicaFin(fin);
    return fin;
}

#endif // JOBEND_H
