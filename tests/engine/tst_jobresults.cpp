// Whole validation jobs run through KovValidator against the job table: what the final record publishes (file
// names, folder, counts, boxes) and what the job leaves on disk.
#include "carpetasimulada.h"
#include "closewatch.h"
#include "kovcontrol.h"
#include "kovhilos.h"
#include "kovjobtable.h"
#include "kovrespuesta.h"
#include "kovresultados.h"
#include "kovrules.h"
#include "kovvalidator.h"
#include "openfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPrefijo = QStringLiteral("LE2010006660320240100080100");
const int kEspera = 20000;

// A record that fails on a first field "E"; every record counts itself and reports three boxes: a listed one and
// an unlisted one that both end negative, and one whose sum needs rounding.
KovRespuesta validadorCajas(QList<KovColumna> *columnas, ParametrosRegistro *)
{
    KovRespuesta r;
    if (columnas->at(0).getData() == QLatin1String("E"))
        r.addError(55, 0);
    r.addAcumulador(QStringLiteral("cnt_reg_e1"), 1);
    r.addAgregado(QStringLiteral("cdp_cnt_01"), 1);
    r.addCasillas(QStringLiteral("107"), -2.5);
    r.addCasillas(QStringLiteral("102"), -2.5);
    r.addCasillas(QStringLiteral("100"), 0.6);
    return r;
}

QString ticketEnCurso;

// Whether the job's record stood in the table once the job was done with its book, before its end was decided.
bool listadoAlFinal = false;

void miraListado(const QString &ticket)
{
    listadoAlFinal = kovGetJob(ticket, nullptr);
}

// On its first line reports enough errors to stop the reading there and, meanwhile, cancels its own job: the cancel
// then arrives after the job's last cancel read, and only the decision of its end can keep it.
KovRespuesta validadorCancelaAlLimite(QList<KovColumna> *, ParametrosRegistro *)
{
    KovRespuesta r;
    for (int i = 0; i < 1001; ++i)
        r.addError(60, 0);
    kovCancelJob(ticketEnCurso);
    return r;
}

QByteArray leeArchivo(const QString &ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList atribs(const QList<QVariant> &lista)
{
    QStringList nombres;
    for (const QVariant &v : lista)
        nombres.append(v.toMap().value(QStringLiteral("atrib")).toString());
    return nombres;
}

QString valorDe(const QList<QVariant> &lista, const QString &atrib)
{
    for (const QVariant &v : lista) {
        if (v.toMap().value(QStringLiteral("atrib")).toString() == atrib)
            return v.toMap().value(QStringLiteral("valor")).toString();
    }
    return QStringLiteral("<none>");
}

QStringList codigos(const KovControl &registro)
{
    QStringList lista;
    for (const QVariant &e : registro.getErrores())
        lista.append(e.toMap().value(QStringLiteral("cod")).toString());
    return lista;
}

QString sha1(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// A result file as the job writes it from one of its lists.
QByteArray documento(const QString &clave, const QList<QVariant> &lista)
{
    return QJsonDocument::fromVariant(QVariantMap{{clave, lista}}).toJson();
}

// Everything in a folder, hidden files included, apart from the entries named.
QStringList restos(const QString &carpeta, const QStringList &conocidos = QStringList())
{
    QStringList todo = QDir(carpeta).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &c : conocidos)
        todo.removeAll(c);
    return todo;
}

// Key-index files of the ticket left in the temporary folder.
QStringList indices(const QString &ticket)
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("*") + ticket + QStringLiteral(".idx")}, QDir::Files);
}

} // namespace

class TestJobResults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void publishedFiles_data();
    void publishedFiles();
    void bookWithErrorsPublishesNoFiles();
    void unwritableResultFileIsNotPublished_data();
    void unwritableResultFileIsNotPublished();
    void jobsOnOneRequestPublishWholeSets();
    void failedCopyIsNotPublished();
    void overlongLineCountsAsUnread();
    void cancelledJobLeavesOnlyTheCopy();
    void lateCancelIsTakenAtTheEnd();
    void eachDescriptorClosedOnce_data();
    void eachDescriptorClosedOnce();
    void cancelDuringTheSetUpIsKept_data();
    void cancelDuringTheSetUpIsKept();
    void stopDuringTheWaitForTheTurn_data();
    void stopDuringTheWaitForTheTurn();
    void madeFoldersReachTheDisk_data();
    void madeFoldersReachTheDisk();

private:
    QJsonObject peticion(const QByteArray &libro, const QJsonObject &cambios = QJsonObject());
    // Runs a whole job on this thread; the record it left in the table, or false when the ticket is gone.
    // `antes`, when given, is called once the job is set up, before it runs.
    bool corre(const QJsonObject &peticion, KovControl *registro, bool cancelar = false,
               const std::function<void()> &antes = std::function<void()>());
    QString trabajo() const;

    QTemporaryDir *dir = nullptr;
    QString ticket;
};

void TestJobResults::initTestCase()
{
    KovRules::registrarFuncionRegistroPrueba(QStringLiteral("tstCajas"), validadorCajas, 1);
    KovRules::registrarFuncionRegistroPrueba(QStringLiteral("tstCancela"), validadorCancelaAlLimite, 1);
    // Tickets name key-index files in the shared temporary folder; other test programs draw from 1 too.
    QMutexLocker lock(&gMutex);
    gTicket = qint64(QCoreApplication::applicationPid()) * 1000;
}

void TestJobResults::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("base"))));
}

void TestJobResults::cleanup()
{
    if (!ticket.isEmpty())
        kovRemoveJob(ticket);
    ticket.clear();
    delete dir;
    dir = nullptr;
}

QJsonObject TestJobResults::peticion(const QByteArray &libro, const QJsonObject &cambios)
{
    const QString book = dir->filePath(QStringLiteral("LE2010006660320240100080100001111.txt"));
    QFile f(book);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(libro);
    QJsonObject r{{"codigo", "080100"}, {"ruc", "20100066603"}, {"periodo", "20240100"}, {"path", book},
                  {"pathHacolKov", dir->filePath(QStringLiteral("base"))}, {"funcion", "tstCajas"},
                  {"ncolumnas", 1}, {"nextendidas", 1}, {"generateDetail", 1}, {"generateQVR", 1},
                  {"columnas", QJsonArray{QJsonObject{{"longitud", "0"}}}}};
    for (auto it = cambios.begin(); it != cambios.end(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

bool TestJobResults::corre(const QJsonObject &peticion, KovControl *registro, bool cancelar,
                           const std::function<void()> &antes)
{
    ticket = kovNewJob();
    ticketEnCurso = ticket;
    const QString texto = QString::fromLatin1(QJsonDocument(peticion).toJson(QJsonDocument::Compact).toBase64());
    KovValidator job(ticket, texto);
    if (!job.init())
        return false;
    if (cancelar)
        kovCancelJob(ticket);
    if (antes)
        antes();
    job.run(&gMutex);
    return kovGetJob(ticket, registro);
}

QString TestJobResults::trabajo() const
{
    return dir->filePath(QStringLiteral("base/20100066603/20240100080000/"));
}

void TestJobResults::publishedFiles_data()
{
    QTest::addColumn<int>("generateDetail");
    QTest::addColumn<int>("generateQVR");
    QTest::newRow("detail and boxes") << 1 << 1;
    QTest::newRow("detail only") << 1 << 0;
    QTest::newRow("boxes only") << 0 << 1;
    QTest::newRow("flags count only as 1") << 2 << 2;
}

// A clean book publishes the folder and exactly the names of the files written, and the files are what the record
// holds: the copy byte for byte, the boxes rounded and clamped.
void TestJobResults::publishedFiles()
{
    QFETCH(int, generateDetail);
    QFETCH(int, generateQVR);

    const QByteArray libro = "A|\nB|\n";
    KovControl registro;
    QVERIFY(corre(peticion(libro, {{"generateDetail", generateDetail}, {"generateQVR", generateQVR}}), &registro));
    const KovStatus status = registro.getStatus();
    QCOMPARE(status.getAvance(), 100);
    QCOMPARE(status.getNerrores(), qint64(0));
    QVERIFY(!status.isRunning());
    QCOMPARE(status.getPathWork(), trabajo());

    const QString detalle = kPrefijo + QStringLiteral("00111199.txt");
    const QString resumen = generateDetail == 1 ? kPrefijo + QStringLiteral("00011198.txt") : QString();
    const QString agregado = generateDetail == 1 ? kPrefijo + QStringLiteral("00111197.txt") : QString();
    const QString casillas = generateQVR == 1 ? kPrefijo + QStringLiteral("00111196.txt") : QString();
    QCOMPARE(status.getNameFileDetail(), detalle);
    QCOMPARE(status.getNameFileResumen(), resumen);
    QCOMPARE(status.getNameFileAgregado(), agregado);
    QCOMPARE(status.getNameFileCasillas(), casillas);
    QStringList escritos{detalle, resumen, agregado, casillas};
    escritos.removeAll(QString());
    escritos.sort();
    QCOMPARE(QDir(trabajo()).entryList(QDir::Files, QDir::Name), escritos);
    QCOMPARE(leeArchivo(trabajo() + detalle), libro);

    QCOMPARE(atribs(registro.getResumen()),
             (QStringList{"cnt_reg_e1", "cod_hash", "cod_hash_det", "cnt_reg_det", "cnt_tam_det"}));
    QCOMPARE(valorDe(registro.getResumen(), QStringLiteral("cnt_reg_e1")), QStringLiteral("2"));
    QCOMPARE(valorDe(registro.getResumen(), QStringLiteral("cnt_tam_det")), QString::number(libro.size()));
    const QList<QVariant> cajas = registro.getCasillas();
    QCOMPARE(atribs(cajas), (QStringList{"107", "102", "100"}));
    QCOMPARE(cajas.at(0).toMap().value(QStringLiteral("valor")), QVariant(QStringLiteral("0")));
    QCOMPARE(cajas.at(1).toMap().value(QStringLiteral("valor")), QVariant(-5.0));
    QCOMPARE(cajas.at(2).toMap().value(QStringLiteral("valor")), QVariant(1.0));
    QVERIFY(registro.toJson().contains(QStringLiteral("\"valor\": -5\n")));
    if (!resumen.isEmpty()) {
        const QVariantMap documento{{"resumen", registro.getResumen()}};
        QCOMPARE(leeArchivo(trabajo() + resumen), QJsonDocument::fromVariant(documento).toJson());
    }
    if (!casillas.isEmpty()) {
        QCOMPARE(leeArchivo(trabajo() + casillas),
                 QByteArray("{\n    \"casillas\": [\n        {\n            \"atrib\": \"107\",\n"
                            "            \"valor\": \"0\"\n        },\n        {\n            \"atrib\": \"102\",\n"
                            "            \"valor\": -5\n        },\n        {\n            \"atrib\": \"100\",\n"
                            "            \"valor\": 1\n        }\n    ]\n}\n"));
    }
    QCOMPARE(indices(ticket), QStringList());
}

// Errors leave the summary with the reading totals only: no copy, no hashes, no result file, no published name;
// the boxes are still rounded and clamped.
void TestJobResults::bookWithErrorsPublishesNoFiles()
{
    KovControl registro;
    QVERIFY(corre(peticion("A|\nE|\n"), &registro));
    const KovStatus status = registro.getStatus();
    QCOMPARE(status.getAvance(), 100);
    QCOMPARE(status.getNerrores(), qint64(1));
    QCOMPARE(codigos(registro), QStringList{QStringLiteral("055")});
    QCOMPARE(atribs(registro.getResumen()), QStringList{QStringLiteral("cnt_reg_e1")});
    QVERIFY(status.getNameFileResumen().isEmpty());
    QVERIFY(status.getNameFileAgregado().isEmpty());
    QVERIFY(status.getNameFileCasillas().isEmpty());
    QCOMPARE(QDir(trabajo()).entryList(QDir::Files), QStringList());
    QCOMPARE(registro.getCasillas().at(0).toMap().value(QStringLiteral("valor")), QVariant(QStringLiteral("0")));
    QCOMPARE(registro.getCasillas().at(1).toMap().value(QStringLiteral("valor")), QVariant(-5.0));
    QCOMPARE(indices(ticket), QStringList());
}

void TestJobResults::unwritableResultFileIsNotPublished_data()
{
    QTest::addColumn<QString>("bloqueado");
    QTest::newRow("summary") << kPrefijo + QStringLiteral("00011198.txt");
    QTest::newRow("aggregate") << kPrefijo + QStringLiteral("00111197.txt");
    QTest::newRow("boxes") << kPrefijo + QStringLiteral("00111196.txt");
}

// A result file that cannot be written, as on a full disk, fails the job's whole set: error 999 counts in the final
// status, no name is published, and none of the job's files (copy and summary included) is left in the folder.
void TestJobResults::unwritableResultFileIsNotPublished()
{
    QFETCH(QString, bloqueado);
    QVERIFY(QDir().mkpath(trabajo() + bloqueado + QStringLiteral("/keep")));
    KovControl registro;
    QVERIFY(corre(peticion("A|\n"), &registro));
    const KovStatus status = registro.getStatus();
    QCOMPARE(codigos(registro), QStringList{QStringLiteral("999")});
    QCOMPARE(status.getNerrores(), qint64(1));
    QCOMPARE(status.getNameFileDetail(), QString());
    QCOMPARE(status.getNameFileResumen(), QString());
    QCOMPARE(status.getNameFileAgregado(), QString());
    QCOMPARE(status.getNameFileCasillas(), QString());
    QCOMPARE(restos(trabajo(), {bloqueado}), QStringList());
}

// Jobs on one request (one work folder, the same names) started together, as a client's retry does, over and over.
// Their two books differ, so every file tells whose it is. Each job hashes the bytes it copied, and what stands under
// the names once both have ended is one job's whole set: the copy whose hash the summary holds, beside that job's
// aggregates and boxes.
void TestJobResults::jobsOnOneRequestPublishWholeSets()
{
    QByteArray libros[2];
    QString textos[2];
    for (int k = 0; k < 2; ++k) {
        const QByteArray linea = QByteArray(64 * 1024, char('a' + k)) + "|\n";
        for (int i = 0; i < 24 + k; ++i)
            libros[k] += linea;
        const QString carpeta = dir->filePath(QStringLiteral("libro%1").arg(k));
        QVERIFY(QDir().mkpath(carpeta));
        QJsonObject r = peticion(libros[k]);
        const QString ruta = carpeta + QStringLiteral("/LE2010006660320240100080100001111.txt");
        QVERIFY(QFile::rename(r.value(QStringLiteral("path")).toString(), ruta));
        r.insert(QStringLiteral("path"), ruta);
        textos[k] = QString::fromLatin1(QJsonDocument(r).toJson(QJsonDocument::Compact).toBase64());
    }
    const QString detalle = kPrefijo + QStringLiteral("00111199.txt");
    const QString resumen = kPrefijo + QStringLiteral("00011198.txt");
    const QString agregado = kPrefijo + QStringLiteral("00111197.txt");
    const QString casillas = kPrefijo + QStringLiteral("00111196.txt");

    for (int ronda = 0; ronda < 12; ++ronda) {
        QString tickets[2];
        bool listos[2] = {false, false};
        QSemaphore preparados;
        QSemaphore salida;
        QThread *hilos[2];
        for (int k = 0; k < 2; ++k) {
            tickets[k] = kovNewJob();
            hilos[k] = QThread::create([&, k] {
                KovValidator job(tickets[k], textos[k]);
                listos[k] = job.init();
                preparados.release();
                salida.acquire();
                if (listos[k])
                    job.run(&gMutex);
            });
            hilos[k]->start();
        }
        preparados.acquire(2);
        salida.release(2);
        for (QThread *hilo : hilos) {
            hilo->wait();
            delete hilo;
        }

        KovControl registros[2];
        for (int k = 0; k < 2; ++k) {
            QVERIFY(listos[k]);
            QVERIFY(kovGetJob(tickets[k], &registros[k]));
            kovRemoveJob(tickets[k]);
            const QList<QVariant> suma = registros[k].getResumen();
            QCOMPARE(codigos(registros[k]), QStringList());
            QCOMPARE(registros[k].getStatus().getNameFileDetail(), detalle);
            QCOMPARE(registros[k].getStatus().getNameFileCasillas(), casillas);
            QCOMPARE(valorDe(suma, QStringLiteral("cod_hash")), sha1(libros[k]));
            QCOMPARE(valorDe(suma, QStringLiteral("cod_hash_det")), sha1(libros[k]));
            QCOMPARE(valorDe(suma, QStringLiteral("cnt_tam_det")), QString::number(libros[k].size()));
        }

        const QByteArray copia = leeArchivo(trabajo() + detalle);
        const int k = copia == libros[0] ? 0 : copia == libros[1] ? 1 : -1;
        QVERIFY2(k >= 0, qPrintable(QStringLiteral("round %1: the copy is neither book").arg(ronda)));
        QCOMPARE(leeArchivo(trabajo() + resumen), documento(QStringLiteral("resumen"), registros[k].getResumen()));
        QCOMPARE(leeArchivo(trabajo() + agregado), documento(QStringLiteral("agregado"), registros[k].getAgregado()));
        QCOMPARE(leeArchivo(trabajo() + casillas), documento(QStringLiteral("casillas"), registros[k].getCasillas()));
        QCOMPARE(restos(trabajo(), {detalle, resumen, agregado, casillas}), QStringList());
    }
    ticket.clear();
}

// A copy that would land outside the base is not made, and no name stands for it.
void TestJobResults::failedCopyIsNotPublished()
{
    KovControl registro;
    QVERIFY(corre(peticion("A|\n", {{"ruc", "../../fuera"}}), &registro));
    const KovStatus status = registro.getStatus();
    QCOMPARE(codigos(registro), QStringList{QStringLiteral("999")});
    QCOMPARE(status.getNerrores(), qint64(1));
    QVERIFY(status.getNameFileDetail().isEmpty());
    QVERIFY(status.getNameFileResumen().isEmpty());
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("fuera"))));
    QVERIFY(!QFileInfo::exists(QFileInfo(dir->path()).path() + QStringLiteral("/fuera")));
}

// A line past 16 MiB ends the reading as a failed read does: the book counts as not read to its end (error 44), and
// no copy of it is kept nor named, however far the copy came.
void TestJobResults::overlongLineCountsAsUnread()
{
    QByteArray libro = "A|\n";
    libro += QByteArray(16 * 1024 * 1024 + 1, 'x');
    libro += "\nB|\n";
    KovControl registro;
    QVERIFY(corre(peticion(libro), &registro));
    const KovStatus status = registro.getStatus();
    QCOMPARE(status.getRegistros(), qint64(1));
    QCOMPARE(codigos(registro), QStringList{QStringLiteral("044")});
    QCOMPARE(status.getNerrores(), qint64(1));
    QVERIFY(status.getNameFileResumen().isEmpty());
    QVERIFY(status.getNameFileDetail().isEmpty());
    QCOMPARE(restos(trabajo()), QStringList());
}

// A cancelled job logs it, leaves the table and deletes its key index; of its files only the copy is made.
void TestJobResults::cancelledJobLeavesOnlyTheCopy()
{
    QTest::ignoreMessage(QtDebugMsg, "Se cancelo el proceso");
    KovControl registro;
    QVERIFY(!corre(peticion("A|\nB|\n"), &registro, true));
    QCOMPARE(indices(ticket), QStringList());
    QCOMPARE(restos(trabajo()), QStringList{kPrefijo + QStringLiteral("00111199.txt")});
}

// A cancel set after the job's last cancel read, in the line that fills the error list, is taken at its end: the
// job had not ended, so it leaves the table as any cancelled job does, and its key index goes.
void TestJobResults::lateCancelIsTakenAtTheEnd()
{
    QTest::ignoreMessage(QtDebugMsg, "Se cancelo el proceso");
    KovControl registro;
    QVERIFY(!corre(peticion("L|\nB|\n", {{"funcion", "tstCancela"}}), &registro));
    QCOMPARE(indices(ticket), QStringList());
    QCOMPARE(restos(trabajo()), QStringList());
}

void TestJobResults::eachDescriptorClosedOnce_data()
{
    QTest::addColumn<QByteArray>("libro");
    QTest::addColumn<QJsonObject>("cambios");
    QTest::addColumn<bool>("anterior");
    QTest::addColumn<bool>("cancelar");
    QTest::addColumn<QString>("bloqueado");
    QTest::addColumn<bool>("releer");

    const QByteArray limpio = "A|\nB|\n";
    const QJsonObject ninguno;
    QTest::newRow("clean book") << limpio << ninguno << false << false << QString() << false;
    QTest::newRow("clean book whose mode changed, read again") << limpio << ninguno << false << false << QString()
                                                                << true;
    QTest::newRow("clean book over an earlier job's files") << limpio << ninguno << true << false << QString() << false;
    QTest::newRow("book with errors") << QByteArray("A|\nE|\n") << ninguno << false << false << QString() << false;
    QTest::newRow("cancelled, names free") << limpio << ninguno << false << true << QString() << false;
    QTest::newRow("cancelled over an earlier job's files") << limpio << ninguno << true << true << QString() << false;
    QTest::newRow("a result file that cannot be written")
        << limpio << ninguno << false << false << kPrefijo + QStringLiteral("00011198.txt") << false;
    QTest::newRow("PDF document") << QByteArray("%PDF-1.4\n") << QJsonObject{{"isFilePDF", 1}} << false << false
                                  << QString() << false;
}

// However a job ends, every descriptor it opened is closed once, by whatever owns it: a number closed a second time
// may by then be another job's key index or book, or a client's socket, closed under it, and one never closed is
// lost to the service for good. Once the job and whatever it left running (a cancelled job's copy) have ended, the
// process holds the very descriptors it held before.
void TestJobResults::eachDescriptorClosedOnce()
{
    QFETCH(QByteArray, libro);
    QFETCH(QJsonObject, cambios);
    QFETCH(bool, anterior);
    QFETCH(bool, cancelar);
    QFETCH(QString, bloqueado);
    QFETCH(bool, releer);

    const QJsonObject r = peticion(libro, cambios);
    KovControl registro;
    if (anterior) {
        QVERIFY(corre(r, &registro));
        QVERIFY(kovRemoveJob(ticket));
        QVERIFY(!QDir(trabajo()).entryList(QDir::Files).isEmpty());
    }
    if (!bloqueado.isEmpty())
        QVERIFY(QDir().mkpath(trabajo() + bloqueado + QStringLiteral("/keep")));
    QVERIFY(KovHilos::esperaQuietud(kEspera));
    const QString abiertos = openFiles();
    CloseWatch::Armed vigilado;
    // Only its metadata moves under the job: the book is read once more at its end.
    const QByteArray ruta = QFile::encodeName(r.value(QStringLiteral("path")).toString());
    const auto cambiaModo = [&ruta] { QCOMPARE(::chmod(ruta.constData(), 0640), 0); };
    QCOMPARE(corre(r, &registro, cancelar, releer ? std::function<void()>(cambiaModo) : std::function<void()>()),
             !cancelar);
    // Read again, its bytes as they were: no 44.
    if (releer)
        QCOMPARE(registro.getStatus().getNerrores(), qint64(0));
    QVERIFY(KovHilos::esperaQuietud(kEspera));
    VERIFY_CLOSED_ONCE(vigilado.finish(), abiertos);
}

void TestJobResults::cancelDuringTheSetUpIsKept_data()
{
    QTest::addColumn<bool>("cancelar");
    QTest::addColumn<bool>("liberar");
    QTest::newRow("cancelled, then released") << true << true;
    QTest::newRow("cancelled") << true << false;
    QTest::newRow("released") << false << true;
}

// A cancel answered while the job is still being set up is a cancel, whatever release follows it: the job runs as a
// cancelled one, its ticket never comes back, and the files an earlier job of the request left keep their place.
// A release alone lets the job come back at its first write-back and end with its own files.
void TestJobResults::cancelDuringTheSetUpIsKept()
{
    QFETCH(bool, cancelar);
    QFETCH(bool, liberar);

    KovControl registro;
    QVERIFY(corre(peticion("A|\nB|\n"), &registro));
    QVERIFY(kovRemoveJob(ticket));
    QHash<QString, QPair<QByteArray, ino_t>> anteriores;
    for (const QString &nombre : QDir(trabajo()).entryList(QDir::Files)) {
        struct stat estado;
        QCOMPARE(::stat(QFile::encodeName(trabajo() + nombre).constData(), &estado), 0);
        anteriores.insert(nombre, qMakePair(leeArchivo(trabajo() + nombre), estado.st_ino));
    }
    QCOMPARE(anteriores.size(), 4);

    const QJsonObject r = peticion("C|\nD|\nF|\n");
    ticket = kovNewJob();
    KovValidator job(ticket, QString::fromLatin1(QJsonDocument(r).toJson(QJsonDocument::Compact).toBase64()));
    QVERIFY(job.init());
    if (cancelar)
        QVERIFY(kovCancelJob(ticket));
    if (liberar)
        QVERIFY(kovRemoveJob(ticket));
    KovValidator::setEndWatcher(miraListado);
    job.run(&gMutex);
    KovValidator::setEndWatcher(nullptr);

    // Released after its cancel, the record never came back, not even while the job ran.
    QCOMPARE(listadoAlFinal, !(cancelar && liberar));
    QCOMPARE(kovGetJob(ticket, &registro), !cancelar);
    QCOMPARE(QDir(trabajo()).entryList(QDir::Files).size(), 4);
    for (auto it = anteriores.cbegin(); it != anteriores.cend(); ++it) {
        struct stat estado;
        QCOMPARE(::stat(QFile::encodeName(trabajo() + it.key()).constData(), &estado), 0);
        QCOMPARE(leeArchivo(trabajo() + it.key()) == it.value().first, cancelar);
        QCOMPARE(estado.st_ino == it.value().second, cancelar);
    }
    if (!cancelar)
        QCOMPARE(registro.getStatus().getAvance(), 100);
    QCOMPARE(restos(trabajo(), anteriores.keys()), QStringList());
    QCOMPARE(indices(ticket), QStringList());
}

enum class EnLaEspera { Cancela, Termina, Suelta };
Q_DECLARE_METATYPE(EnLaEspera)

void TestJobResults::stopDuringTheWaitForTheTurn_data()
{
    QTest::addColumn<bool>("cancelada");
    QTest::addColumn<EnLaEspera>("que");
    QTest::newRow("cancel") << false << EnLaEspera::Cancela;
    QTest::newRow("the service ends") << false << EnLaEspera::Termina;
    QTest::newRow("the service ends, a cancelled job's copy waiting") << true << EnLaEspera::Termina;
    // Its own cancel does not end the wait of a cancelled job's copy, which goes in once the turn comes.
    QTest::newRow("the turn comes, a cancelled job's copy waiting") << true << EnLaEspera::Suelta;
}

// Another process holds the work folder's turn while a job's results wait for it. A cancel or the service's end ends
// the wait at once: nothing is published, nothing is left, and the job ends as a cancelled one. A cancelled job leaves
// the table only once its files are where they end.
void TestJobResults::stopDuringTheWaitForTheTurn()
{
    QFETCH(bool, cancelada);
    QFETCH(EnLaEspera, que);

    // Far past the test: a wait that the stop does not end shows.
    KovResultados::setEsperaTurno(kEspera);
    ticket = kovNewJob();
    const QString texto =
        QString::fromLatin1(QJsonDocument(peticion("A|\nB|\n")).toJson(QJsonDocument::Compact).toBase64());
    KovValidator job(ticket, texto);
    QVERIFY(job.init());
    if (cancelada)
        QVERIFY(kovCancelJob(ticket));
    KovDescriptor retenida(::open(QFile::encodeName(trabajo()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(retenida.isOpen());
    QCOMPARE(::flock(retenida.get(), LOCK_EX), 0);

    // At the job's first ask for the folder's turn, on its own thread.
    std::atomic<bool> pedido{false};
    std::atomic<bool> listadoAlPedir{false};
    QSemaphore haPedido;
    Simulada simulada;
    const QString idTicket = ticket;
    simulada.antes = [&](const Llamada &l) {
        if (l.tipo != 'k' || l.otro || l.desde != "20240100080000" || pedido.exchange(true))
            return;
        listadoAlPedir = kovGetJob(idTicket, nullptr);
        if (que == EnLaEspera::Cancela)
            kovCancelJob(idTicket);
        else if (que == EnLaEspera::Termina)
            QThread::currentThread()->requestInterruption();
        haPedido.release();
    };
    QTest::ignoreMessage(QtDebugMsg, "Se cancelo el proceso");
    std::unique_ptr<QThread> hilo;
    {
        const ConSimulada con(simulada);
        // However the test ends, the job lets its folder go and ends before the calls it goes through do.
        const auto acaba = qScopeGuard([&] {
            retenida.close();
            if (hilo)
                hilo->wait();
            KovResultados::setEsperaTurno(0);
        });
        hilo.reset(QThread::create([&job] { job.run(&gMutex); }));
        hilo->start();
        const bool vino = haPedido.tryAcquire(1, kEspera);
        if (que == EnLaEspera::Suelta || !vino)
            retenida.close();
        // Well within the bound it would otherwise wait.
        const bool acabo = hilo->wait(kEspera / 2);
        retenida.close();
        hilo->wait();
        KovResultados::setEsperaTurno(0);
        QVERIFY(vino);
        QVERIFY(acabo);
    }
    QCOMPARE(listadoAlPedir.load(), true);
    QVERIFY(!kovGetJob(ticket, nullptr));
    QCOMPARE(indices(ticket), QStringList());
    QCOMPARE(restos(trabajo()),
             que == EnLaEspera::Suelta ? QStringList{kPrefijo + QStringLiteral("00111199.txt")} : QStringList());
}

void TestJobResults::madeFoldersReachTheDisk_data()
{
    QTest::addColumn<QByteArray>("fallida");
    QTest::newRow("synced") << QByteArray();
    QTest::newRow("the base's sync fails") << QByteArrayLiteral("base");
    QTest::newRow("the taxpayer's folder's sync fails") << QByteArrayLiteral("20100066603");
}

// The folders a job makes below its base reach the disk with their parents' entries before any of its files is said
// to be in them; where one cannot, the job publishes nothing and says so.
void TestJobResults::madeFoldersReachTheDisk()
{
    QFETCH(QByteArray, fallida);

    Simulada simulada;
    QList<QByteArray> sincronizadas;
    simulada.despues = [&](const Llamada &l) {
        if (l.tipo == 's' && l.hecho == 0)
            sincronizadas.append(l.desde);
    };
    if (!fallida.isEmpty()) {
        Falla falla;
        falla.tipos = "s";
        falla.donde = [fallida](const Llamada &l) { return l.desde == fallida; };
        falla.cadaVez = true;
        simulada.fallas.push_back(falla);
        simulada.armada = true;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^No se pudo llevar al disco la carpeta ")));
    }
    KovControl registro;
    {
        const ConSimulada con(simulada);
        QVERIFY(corre(peticion("A|\nB|\n"), &registro));
    }
    const KovStatus status = registro.getStatus();
    QCOMPARE(status.getAvance(), 100);
    if (fallida.isEmpty()) {
        QVERIFY(sincronizadas.contains("base"));
        QVERIFY(sincronizadas.contains("20100066603"));
        QCOMPARE(codigos(registro), QStringList());
        QCOMPARE(status.getNameFileDetail(), kPrefijo + QStringLiteral("00111199.txt"));
    } else {
        QCOMPARE(codigos(registro), QStringList{QStringLiteral("999")});
        QVERIFY(status.getNameFileDetail().isEmpty());
        QVERIFY(status.getNameFileResumen().isEmpty());
        QCOMPARE(restos(trabajo()), QStringList());
    }
    QCOMPARE(indices(ticket), QStringList());
}

QTEST_GUILESS_MAIN(TestJobResults)
#include "tst_jobresults.moc"
