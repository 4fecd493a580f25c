#ifndef KOVLIBRO_H
#define KOVLIBRO_H

#include "kovberkeley.h"
#include "kovcache.h"
#include "kovcolumna.h"
#include "kovcontrol.h"
#include "kovcopia.h"
#include "kovhuella.h"
#include "kovrespuesta.h"
#include "kovresultados.h"
#include "kovrevisor.h"
#include "kovrules.h"
#include "kovtotales.h"
#include "kovtypes.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

#include <sys/stat.h>

class KovLote;
class KovTuberia;

// The book engine of one validation job: decodes the request and sets the book up, reads and checks the book line
// by line, keeps the job's error list and totals, summarises, and writes the result files with their hashes.
// It belongs to the job's thread; while a book is read, the pipeline's threads run its reading stages.
// Its work is in three files: bookrequest.cpp decodes the request and sets the book up, kovlibro.cpp runs the
// reading stages and merges each line into the error list, bookresults.cpp merges the totals, summarises and writes
// the result files with their hashes.
class KovLibro
{
public:
    KovLibro();
    ~KovLibro();

    // Names the key-index file, so it comes before parse().
    void setTicket(const QString &ticket);
    // Removes from `carpeta`, the temporary folder, the key-index files of jobs whose process has ended: files of
    // the name parse() gives an index with a numbered ticket, regular and this user's, that no live index holds.
    // How many went.
    static int barreIndicesAbandonados(const QString &carpeta);
    // True when the book is ready to be read; otherwise getParseError() holds "900" to "910". `turno`, when given,
    // is asked once every check before the key index has passed and the book is open: false refuses the book as
    // one whose key index cannot be opened, with nothing left open or made.
    bool parse(const QString &request, const std::function<bool()> &turno = std::function<bool()>());
    QString getParseError() const;
    // The job's working record; not owned. Without one the engine writes into a record of its own.
    void setControl(KovControl *control);
    // What stands for the job's place among the running jobs: held by the engine until the job is over and by each
    // check of the book still running, and let go by the last of them.
    void setPlaza(std::shared_ptr<const void> plaza);
    // Makes the two levels of the work folder below base (never outside it) and returns the second, without "/".
    QString VerifieDirectory(const QString &base, const QString &ruc, const QString &periodo,
                             const QString &prefijo);

    // Reads and checks the next line; its length in bytes, or 0 once reading is over. The lines are read and
    // checked ahead on threads of their own and merged here in order; the results are those of reading them one
    // by one.
    int readLine();
    // The bytes the reading has counted of the book, as a job's progress counts them: one to begin with, then each
    // line merged, its line end included, and one more. The book counts as read whole once they reach its set-up
    // size, which a job's progress shows as 98; a line the full error list stopped is not counted.
    qint64 getBytesContados() const;
    // Asked every tenth of a second while readLine() waits for lines checked ahead, with how long it has waited in
    // milliseconds; true stops the reading there, as at its end. Null, the default, waits for them.
    void setInterrupcion(std::function<bool(qint64)> interrumpe);
    // True once the reading has ended short of the book: a failed read, a line too long to hold, or an end met
    // before the set-up size. The book was not read whole; the detail copy alone may have read on past that point.
    // A reading stopped by the job (a stop, the error list full) is not counted here.
    bool isLecturaCortada() const;

    // How a job's book ended, as far as its result goes: decided once, by concluye(), from how the job ran and what
    // the book shows; each value is one whole end, which aplicaFin() carries out.
    enum class Fin {
        // The job's reading stopped before it counted the book whole (its error list full): error 44, and the book is
        // not looked at again, as no look could change that result.
        Incompleto,
        // Read whole, and as one content: the book did not change under the job.
        Entero,
        // Read whole and unchanged, but its copy could not be made: the service fell short, not the book.
        SinCopia,
        // A reader of the book stopped short of it (a failed read, an end before the set-up size), or the book was
        // never open: error 44.
        Cortado,
        // The book changed under the job, or could not be read again whole to tell: error 44.
        Cambiado,
        // Whether it changed could not be told, for want of a descriptor.
        SinComprobar,
        // The job was stopped: its cancel, or the service ending.
        Cancelado
    };
    // True when the next readLine() merges a line of the batch in hand, with nothing to wait for and no check of its
    // own to run: what the job publishes of its progress can wait for the batch's end.
    bool siguienteEnMano() const;
    // The record validator on the column list as it stands, or an empty result when the layout has none.
    KovRespuesta checkFuncion();
    // For tests and the benchmark: every book is read on its job's thread alone, one line at a time.
    static void setLecturaEnLinea(bool enLinea);
    // For tests: called on the reading side after every read of a book, with the bytes read of it so far, so that a
    // test can hold the reading at a point of the book. Null, the default, calls nothing.
    static void setVigiaLectura(void (*vigia)(qint64 leidos));

    void addError(int cod, int fil, int col);
    // Entries without a column of their own take `col`.
    void addError(const KovRespuesta &respuesta, int fil, int col);
    void addAcumulador(const KovRespuesta &respuesta);
    // Folded as they arrive: auxResumen holds one element per name and period, "valor" its running total.
    void addPerAcumulador(const KovRespuesta &respuesta);
    void addAgregador(const KovRespuesta &respuesta);
    void addCasillas(const KovRespuesta &respuesta);

    void generaResumen();
    void recopilaPerAcumulador();

    // Starts copying the book under a temporary name, beside the reading; concluye() ends it. The copy reads the
    // very file set-up opened, up to its set-up size.
    void iniciaCopia();
    // Ends the job's use of its book once it is done reading, every handle closed, and tells how the book ended,
    // from how the job ran: `detenido`, it was stopped (its cancel, or the service ending), which makes the end
    // Cancelado. Whether the reading counted the book whole is the book's own count (a PDF document, never read,
    // always counts whole), so that no caller can say otherwise.
    // The copy is waited for only for a PDF document and for a clean book read whole or whose job was stopped (that
    // job keeps it whatever its reading found), asking `bastaCopia` every tenth of a second whether to give it up;
    // any other copy is dropped at once. The book is looked at only where its result depends on it (a copy was
    // waited for, or a job not stopped counted it whole): its marks against those set-up found, what the reading
    // checked against what the copy holds and, when only its metadata moved, the book read again, asking
    // `bastaRelectura`. A copy of a book that changed, or could not be looked at, is dropped. Nothing is recorded
    // or published here.
    [[nodiscard]] Fin concluye(bool detenido, const std::function<bool()> &bastaCopia = std::function<bool()>(),
                               const std::function<bool()> &bastaRelectura = std::function<bool()>());
    // Ends the job as `fin` says. Cancelado: the copy concluye() finished, of a book that did not change, is the only
    // file left, and only where no file stands under its name. Otherwise: the copy is kept for a book read whole as
    // one content, the service's own shortages are error 999, a book not read whole as one content is error 44, and
    // the summary is made and published.
    void aplicaFin(Fin fin);
    // The book hash is the copy's: both are of the bytes the job read, never of whatever the path names later.
    // Without a copy it stays empty.
    void generaHash();
    void generateHashDetail();
    void createFileResumen(QList<QVariant> *lista);
    void createFileAgregado(QList<QVariant> *lista);
    void createFileCasillas(QList<QVariant> *lista);
    // Closes the book, its reading, a copy not finished and the key index; true when the index file is gone.
    bool closeHandles();
    void completaInfoPdf();
    // Moves the result files written so far into their names, as one set; the summary does it itself, a cancelled
    // job calls it for its copy. On a failure no file of the set takes its name, its names are cleared and 999 is
    // recorded. Without `reemplaza` no file takes a name that already holds one: a cancelled job's result names no
    // file, so it never takes the place of one another job's result names.
    void publicaArchivos(bool reemplaza = true);
    // What ends the wait of a publication for its folder's turn; and whether the last one ended on it, in which case
    // nothing of the set took a name and no 999 was recorded: the job ends as a cancelled one.
    void setDetencion(const std::function<bool()> &detenido);
    bool publicacionDetenida() const;

    // The book's size at set-up: all the job reads of it.
    qint64 getFileSize() const;
    void setNumLinea(qint64 numLinea);
    qint64 getNumLinea() const;
    int getNumErrores() const;
    bool isFilePDF() const;
    int getNumEstado7() const;
    QString getNameFileDetail() const;
    QString getNameFileResumen() const;
    QString getNameFileAgregado() const;
    QString getNameFileCasillas() const;
    QString getPathWork() const;

private:
    // Set-up (bookrequest.cpp).
    bool abreLibro();
    // Opens the key index under its name, or under another one when that name cannot be had.
    bool abreIndice();

    // Line reading (kovlibro.cpp): the reading stage (Lectura), the checks of a batch (Revision), the key stage,
    // the merge.
    struct Lectura;
    struct Revision;
    void preparaLectura();
    void guardaClaves(KovLote *lote);
    int aplicaLinea(const KovLote &lote, int i);
    void sumaTotales(const KovRespuesta &respuesta);
    bool sumasUsables(const KovLote &lote) const;
    void sumaTotalesDelLote(const KovLote &lote);
    KovRespuesta validaEnOrden(const KovLote &lote, int i);
    std::shared_ptr<KovLote> proximoLote();
    // True once the reading met the book's end before its set-up size, whether or not the job read on to it.
    bool finTemprano() const;
    // The fingerprint of the bytes the reading has read so far.
    KovHuella huellaLeida() const;
    // The copy concluye() finished whole becomes one of the job's result files, published with them; without one,
    // nothing.
    void guardaCopia();
    // Drops the copy, finished or not, and the name that would have stood for it.
    void quitaCopia();
    // Removes the file of a copy finished and not kept.
    void borraCopiaLeida();
    // Whether the book changed under the job, once every reader of it is done.
    Fin compara(const std::function<bool()> &basta);
    // The book read again, for a book whose metadata alone moved; `leida` is what the reading read of it.
    Fin relee(const std::function<bool()> &basta, const KovHuella &leida, const struct stat &antesRelectura);
    void terminaLectura();
    void anota(int cod, int fil, int col, const QString *des);

    // Totals and results (bookresults.cpp).
    void fusiona(const QVector<TotalRespuesta> &entradas, KovTotales *totales, QVector<int> *previas,
                 const QString &marca, bool nuevaConMarca);
    QString nombreDetalle() const;
    bool dentroDeBase(const QString &ruta) const;
    void escribeJson(QList<QVariant> *lista, int bandera, const QString &nombre, const QString &clave,
                     QString *nombreGuardado);
    void fallanResultados();
    // No file of the set takes a name, and none is named.
    void olvidaResultados();

    KovCache cache;
    KovBerkeley indice;
    KovRules rules;
    KovControl *control;
    QList<KovColumna> columnas;
    QFile libro;
    QString ticket;
    QString codigo;
    QString periodo;
    QString path;
    QString nameFileDetail;
    QString nameFileResumen;
    QString nameFileAgregado;
    QString nameFileCasillas;
    QString pathIndice;
    FuncionRegistro funcionRegistro;
    QString ruc;
    QString hashLibro;
    QString hashDetalle;
    QString parseError;
    QString descripcion;
    qint32 ncolumnas;
    qint32 nextendidas;
    qint32 numEstado7;
    qint64 totalLineDetail;
    qint32 numErrores;
    qint64 numLinea;
    qint64 tamDetalle;
    QString pathHacolKov;
    QString pathWork;
    qint32 filePDF;
    qint32 withKeyKov;
    qint32 generateDetail;
    double estado1Debe;
    double estado1Haber;
    qint32 generateQVR;
    qint32 tipoEnvioRcRvi;
    qint32 numPerAcumuladores;
    qint32 ricTipo;

    // Engine state beyond the record: what keeps the hot path lean and the results safe.
    KovControl propio;
    ParametrosRegistro parametrosRegistro;
    bool lecturaTerminada;
    qint64 tamLibro;
    // Where each entry of the previous record's lists was found, by its rank in the record.
    QVector<int> previasResumen;
    QVector<int> previasAgregado;
    QVector<int> previasCasillas;
    QVector<int> previasPeriodos;
    // The book's file as set-up found it open, what the end of the job compares it with.
    struct stat estadoLibro;
    // The hash taken while copying is the detail hash and the book's own: both are of the bytes the job read.
    QString hashCopia;
    qint64 tamCopia;
    // The copy read the book whole: its fingerprint is what a book read again is compared with.
    bool copiaLeida;
    bool copiaHecha;
    KovCopia copia;
    QString destinoCopia;
    bool copiaPedida;
    // The job's result files until they are published, and whether one of them failed, which fails them all.
    KovResultados resultados;
    bool resultadosFallidos;
    // A folder this job made could not be put on the disk with its parent's entry: its files would be said to be in
    // a folder a power cut may take away, so none is published.
    bool carpetaSinDisco;
    // The error count at which the line being read stops recording errors, and whether it reached it.
    qint32 topeLinea;
    bool lineaDesbordada;

    // The stages' own state while the book is read: the reading and the checks, each shared with the threads that
    // run it; the column list the sequences are followed on, the pipeline, the batch being merged, and what stops
    // the wait for the next one.
    std::shared_ptr<Lectura> lectura;
    std::shared_ptr<Revision> revision;
    // The columns' patterns, compiled once at set-up for every checker of the book.
    std::shared_ptr<const KovPatrones> patrones;
    QList<KovColumna> columnasSecuencia;
    std::unique_ptr<KovTuberia> tuberia;
    std::shared_ptr<KovLote> lote;
    int enLote;
    std::function<bool(qint64)> interrupcion;
    bool lecturaCortada;
    // What getBytesContados() tells.
    qint64 bytesContados;
    // The batch being merged adds its totals as its sums, after its last line.
    bool sumasDelLote;
    bool lecturaIniciada;
    // The layout's own validator, which keeps nothing between records; a stand-in a test registered is called in
    // line order on the job's thread.
    bool validadorPropio;
    std::shared_ptr<const void> plaza;
};

// True when some element of the list equals the text exactly.
bool enLista(const QString &texto, const QStringList &lista);

#endif // KOVLIBRO_H
