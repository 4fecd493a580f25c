#ifndef KOVBARRIDO_H
#define KOVBARRIDO_H

#include "kovcarpeta.h"

#include <QByteArray>
#include <QSet>

#include <vector>

#include <sys/types.h>

// Takes up in a folder what ended sets left there: rolls back each journal whose writer is gone (KovDiario), and
// removes the set's files that nothing keeps and nobody holds. Each writer fails closed on its own: a journal that
// cannot be read, or another user's journal, keeps every file that carries its writer's name (and the log names an
// unreadable one once per job), while the folder's other journals are still rolled back and its other leftovers still
// taken up. Records of the build before (".reg") are taken up as that build did, but an earlier file they name only
// ever goes back into a free name, and is never removed because a name is absent.
class KovBarrido
{
public:
    // `dueno`: the owner a file made in the folder just now shows (on a volume that shows every file as one user's),
    // beside the process's own user.
    KovBarrido(const KovCarpeta &carpeta, uid_t dueno);

    // The names this process's sets still hold are taken for another process's, as a sweep of another would: for
    // tests.
    void setComoOtro(bool comoOtro) { this->comoOtro = comoOtro; }
    // The journals already logged as unreadable in this job: each is logged once.
    void setAvisados(QSet<QByteArray> *avisados) { this->avisados = avisados; }

    // Sweeps the folder once: its journals and records, and with `conTemporales` its temporaries too, which costs a
    // look at each of them. The folder is listed once, and again only where a temporary is to go.
    void barre(bool conTemporales = true);

    // A later publication took `tomados`: each journal the sweep could not finish lets go of what waits for those
    // names, and is finished where nothing else keeps it.
    void sueltaTomados(const QSet<QByteArray> &tomados);

private:
    // A journal the sweep found, whose writer is gone, and could not finish: the names it puts back.
    struct Inacabado
    {
        QByteArray nombre;
        QSet<QByteArray> destinos;
    };

    // A journal or record a listing found, and its modification time.
    struct Listado;
    struct Suelto;

    // Reads the journals in `hallados`, rolls back with `actua` those whose writer is gone, and keeps in `guardados`
    // and `escritores` what the others name.
    void leeDiarios(const std::vector<Listado> &hallados, bool actua);
    void leeRegistros(const std::vector<Listado> &hallados, bool actua);
    void avisa(const QByteArray &nombre);

    const KovCarpeta &carpeta;
    uid_t dueno;
    bool comoOtro = false;
    QSet<QByteArray> *avisados = nullptr;
    // What a journal or record still names, and the writers whose every file is kept.
    QSet<QByteArray> guardados;
    QSet<QByteArray> escritores;
    std::vector<Inacabado> sinTerminar;
};

#endif // KOVBARRIDO_H
