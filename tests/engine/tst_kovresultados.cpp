#include "kovresultados.h"

#include "kovcarpeta.h"
#include "kovdiario.h"

#include "abandonofixture.h"
#include "archivoseguro.h"
#include "carpetasimulada.h"
#include "closewatch.h"
#include "publicacionfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Set in a copy of this program that stands for another process writing a temporary file: "set" makes one as a
// job does, in the folder ORVANTIS_TEMPORAL_EN names; "lock" holds the lock of the file it names.
const char kSostiene[] = "ORVANTIS_SOSTIENE";
const char kSostieneEn[] = "ORVANTIS_TEMPORAL_EN";

// The other process: says which file it holds, holds it until its input ends, and then ends as a killed process
// would, leaving the file where it is with nobody holding it.
int sostieneTemporal()
{
    const QString en = qEnvironmentVariable(kSostieneEn);
    QString ruta = en;
    if (qEnvironmentVariable(kSostiene) == QLatin1String("set")) {
        KovResultados *set = new KovResultados;
        set->setEtiqueta(QStringLiteral("12"));
        KovDescriptor fd = set->abreTemporal(QDir(en).filePath(QStringLiteral("a.txt")), &ruta);
        if (!fd.isOpen() || ::write(fd.get(), "a", 1) != 1 || !fd.close())
            return 1;
    } else {
        const int fd = ::open(QFile::encodeName(en).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            return 1;
    }
    std::printf("%s\n", QFile::encodeName(ruta).constData());
    std::fflush(stdout);
    char resto[64];
    while (std::fread(resto, 1, sizeof resto, stdin) > 0) {
    }
    std::_Exit(0);
}

// The other process of sweepsNeverTakeANewTemporary: publishes a file in the folder over and over, as jobs of another
// service would, each set sweeping the folder first, until its input ends; then says how often.
int barreHastaElFin(const QString &carpeta)
{
    std::printf("sweeping\n");
    std::fflush(stdout);
    long rondas = 0;
    forever {
        pollfd entrada = {0, POLLIN, 0};
        if (::poll(&entrada, 1, 0) > 0)
            break;
        KovResultados set;
        set.escribe(QDir(carpeta).filePath(QStringLiteral("s.txt")), escribeTexto("s"));
        set.publica(carpeta);
        ++rondas;
    }
    std::printf("%ld\n", rondas);
    return 0;
}

// Whether this system lets the test make a PID namespace and choose the ids in it.
bool conEspaciosDePid()
{
    if (::geteuid() != 0)
        return false;
    QProcess prueba;
    prueba.start(QStringLiteral("unshare"), {QStringLiteral("--pid"), QStringLiteral("--fork"),
                                             QStringLiteral("--mount-proc"), QStringLiteral("true")});
    return prueba.waitForFinished(10000) && prueba.exitStatus() == QProcess::NormalExit && prueba.exitCode() == 0;
}

// The file systems the rows stand for, each with the name its rows go by: one that exchanges two names (as ext4); one
// that does not, but has a rename that refuses to replace and second links; one with second links only (as NFS); one
// with only a rename that refuses to replace (as exFAT); and one with a plain rename and nothing else (as SMB without
// its Unix extensions, or many FUSE file systems).
QList<QPair<const char *, Sistema>> sistemas()
{
    return {{"exchange", Sistema::Todo},
            {"no exchange", Sistema::SinIntercambio},
            {"links only", Sistema::SoloLinks},
            {"no exchange nor links", Sistema::SoloSinReemplazo},
            {"plain rename", Sistema::Nada}};
}

// Another writer in the folder, at the first step of a publication that touches the name it writes, as the file
// system takes it: it removes the file under the name, renames a file of its own over it, puts one under the name
// once it is free, or puts a directory (holding a file) where the file was; or, at the very first step of all, puts a
// directory where a later name's file was.
enum class Otro { Nadie, QuitaAnterior, Reemplaza, LlenaLibre, Directorio, DirectorioAntes };

// What meets every move of a publication, into a free name, over a taken one or back, on the stand-in folder: the
// rename a test names fails (and, where putting back is to fail as well, every one after it), and before each real
// one another service's sweep comes at the folder, as one may at any moment; another writer changes a name.
struct Mudanzas
{
    int falla = 0;
    Sistema sistema = Sistema::Todo;
    bool sinDevolver = false;
    QString carpeta;
    bool barre = true;
    Otro otro = Otro::Nadie;
    QByteArray nombreOtro{};
    // The temporary whose every move fails; the file the other writer put under the name; and how many steps touched
    // the name of a directory that stood there before its look.
    QByteArray fallaDesde{};
    ino_t inodoOtro = 0;
    int tocados = 0;
    bool directorioPuesto = false;
    // At the first step into this name, another writer renames a file of its own over `nombreOtro`.
    QByteArray alPasarPor{};
    // As the journal is made (the first file made once this is set, after the set's own), once the set has looked at
    // its names, another writer renames a file of its own over `nombreOtro`.
    bool otroAlDiario = false;
};

Mudanzas gMudanzas;

QByteArray nombreEn(const char *ruta)
{
    const char *barra = ruta ? std::strrchr(ruta, '/') : nullptr;
    return ruta ? QByteArray(barra ? barra + 1 : ruta) : QByteArray();
}

ino_t escribeOtro(const QByteArray &ruta)
{
    const int fd = ::open(ruta.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    struct stat estado;
    const bool hecho = fd >= 0 && ::write(fd, "other", 5) == 5 && ::fstat(fd, &estado) == 0;
    if (fd >= 0)
        ::close(fd);
    return hecho ? estado.st_ino : 0;
}

// The other writer's moment, at a step the file system takes.
void escribeElOtro(const char *desde, const char *hasta)
{
    Mudanzas &m = gMudanzas;
    if (m.otro == Otro::Nadie)
        return;
    const bool toca = nombreEn(desde) == m.nombreOtro || nombreEn(hasta) == m.nombreOtro;
    if (m.otro != Otro::DirectorioAntes && !toca)
        return;
    const QByteArray ruta = QFile::encodeName(QDir(m.carpeta).filePath(QString::fromLatin1(m.nombreOtro)));
    switch (m.otro) {
    case Otro::Nadie:
        break;
    case Otro::QuitaAnterior:
        ::unlinkat(AT_FDCWD, ruta.constData(), 0);
        break;
    case Otro::Reemplaza:
        m.inodoOtro = escribeOtro(ruta + ".other");
        ::rename((ruta + ".other").constData(), ruta.constData());
        break;
    case Otro::LlenaLibre:
        // Only once the name is free, where a file is put into it.
        if (nombreEn(hasta) != m.nombreOtro || (m.inodoOtro = escribeOtro(ruta)) == 0)
            return;
        break;
    case Otro::Directorio:
    case Otro::DirectorioAntes:
        ::unlinkat(AT_FDCWD, ruta.constData(), 0);
        ::mkdir(ruta.constData(), 0700);
        escribeOtro(ruta + "/keep");
        m.directorioPuesto = m.otro == Otro::DirectorioAntes;
        break;
    }
    m.otro = Otro::Nadie;
}

// Another writer renames a file of its own over the name it writes.
void otroEncima()
{
    Mudanzas &m = gMudanzas;
    const QByteArray ruta = QFile::encodeName(QDir(m.carpeta).filePath(QString::fromLatin1(m.nombreOtro)));
    m.inodoOtro = escribeOtro(ruta + ".other");
    ::rename((ruta + ".other").constData(), ruta.constData());
}

// Before each call of the publication's: where it is a change, the other writer's moment at a step the file system
// takes, and another service's sweep before each real rename.
void antesDeLaMudanza(const Llamada &l)
{
    Mudanzas &m = gMudanzas;
    if (l.otro || !std::strchr(kCambios, l.tipo))
        return;
    const char *desde = l.desde.constData();
    const char *hacia = l.hacia.constData();
    if (m.directorioPuesto && (nombreEn(desde) == m.nombreOtro || nombreEn(hacia) == m.nombreOtro))
        ++m.tocados;
    // Making or writing a file is a step a kill may come before; the other writer comes at the moves, or at the
    // journal.
    const bool real = l.soportada && l.tipo != 'c' && l.tipo != 'w';
    if (real)
        escribeElOtro(desde, hacia);
    if (real && !m.alPasarPor.isEmpty() && nombreEn(hacia) == m.alPasarPor) {
        otroEncima();
        m.alPasarPor.clear();
    }
    if (m.otroAlDiario && l.tipo == 'c') {
        otroEncima();
        m.otroAlDiario = false;
    }
    if (m.barre && l.soportada && std::strchr("xnr", l.tipo)) {
        const ComoOtro otro;
        KovResultados::barreComoOtro(m.carpeta);
    }
}

// The stand-in folder of `m`: armed from its making, so that its faults count every move.
Simulada simuladaDe(const Mudanzas &m)
{
    Simulada s;
    s.sistema = m.sistema;
    s.armada = true;
    if (m.falla > 0) {
        // The set's moves: the journal's own into its name is none of them.
        Falla f;
        f.tipos = "xnr";
        f.donde = [](const Llamada &l) { return !l.hacia.endsWith(".jnl"); };
        f.en = m.falla;
        f.desdeEntonces = m.sinDevolver;
        s.fallas.push_back(f);
    }
    Falla desde;
    desde.tipos = "xnrl";
    desde.donde = [](const Llamada &l) {
        return !gMudanzas.fallaDesde.isEmpty() && nombreEn(l.desde.constData()) == gMudanzas.fallaDesde;
    };
    desde.cadaVez = true;
    s.fallas.push_back(desde);
    s.antes = &antesDeLaMudanza;
    return s;
}

// The renames the stand-in took, but the journal's into its name.
int renombresHechos()
{
    return int(std::count_if(gSimulada.registro.begin(), gSimulada.registro.end(), [](const Paso &p) {
        return std::strchr("xnr", p.tipo) != nullptr && !p.hacia.endsWith(".jnl");
    }));
}

// Puts `mudanzas` in place of the system's moves for as long as it lives.
class ConMudanzas
{
public:
    explicit ConMudanzas(const Mudanzas &mudanzas)
        : simulada(instala(mudanzas))
    {
    }
    ~ConMudanzas() { gMudanzas = Mudanzas(); }
    ConMudanzas(const ConMudanzas &) = delete;
    ConMudanzas &operator=(const ConMudanzas &) = delete;

private:
    static Simulada instala(const Mudanzas &mudanzas)
    {
        gMudanzas = mudanzas;
        return simuladaDe(mudanzas);
    }

    const ConSimulada simulada;
};

// The sweep of sweepBetweenAnotherSetsJournalAndMove, in a thread that stands for another process: it stops at its
// look at one temporary, before or after that look, until the set has made its journal and moved its first file.
struct Cruce
{
    QByteArray nombre;
    bool despues = false;
    std::atomic<bool> detenido{false};
    // Only the sweep's thread: its look at the temporary is under way.
    bool enLaMirada = false;
    QSemaphore parado;
    QSemaphore sigue;
    QSemaphore hecho;
    int renombres = 0;
};

// The copy of killedPublicationLeavesEveryNameWhole that stands for a service killed at some step of a publication:
// writes a set over the folder's names and publishes it, killed before the step it is told; otherwise it says how
// many steps the publication took.
int publicaHastaMorir()
{
    const QStringList partes = qEnvironmentVariable("ORVANTIS_PUBLICA").split(QLatin1Char('\n'));
    if (partes.size() != 6)
        return 1;
    const QString carpeta = partes[0];
    if (const qint64 id = partes[4].toLongLong())
        KovNombres::setIdProceso(id);
    Mudanzas mudanzas;
    mudanzas.sistema = Sistema(partes[1].toInt());
    mudanzas.falla = partes[2].toInt();
    mudanzas.carpeta = carpeta;
    mudanzas.barre = false;
    mudanzas.nombreOtro = "a.txt";
    const ConMudanzas con(mudanzas);
    KovResultados set;
    QStringList nombres{"a.txt", "b.txt", "c.txt", "d.txt"};
    if (partes[5].contains(QLatin1Char('*')))
        nombres.append(QStringLiteral("a.txt"));
    for (const QString &nombre : nombres) {
        if (!set.escribe(QDir(carpeta).filePath(nombre), escribeTexto("new")))
            return 1;
    }
    gMudanzas.otroAlDiario = partes[5].contains(QLatin1Char('!'));
    // Steps count from the publication on.
    if (const int mataEn = partes[3].toInt()) {
        Falla mata;
        mata.como = Falla::Mata;
        mata.en = mataEn;
        gSimulada.fallas.push_back(mata);
    }
    arma();
    // What a failed move leaves is the put-back's; the set goes or fails as the row says.
    if (set.publica(carpeta) != (mudanzas.falla == 0))
        return 1;
    std::printf("%d\n", int(gSimulada.registro.size()));
    return 0;
}

enum class Final { Publicado, Descartado, Fallido };

} // namespace

Q_DECLARE_METATYPE(Final)
Q_DECLARE_METATYPE(Otro)

class TestKovResultados : public QObject
{
    Q_OBJECT

private slots:
    void nothingUnderTheNamesUntilPublished();
    void failedWriteLeavesNothing();
    void unpublishedFilesGoWithTheSet();
    void setsPublishedAtOnceStayWhole();
    void failedPublicationKeepsEarlierFiles_data();
    void failedPublicationKeepsEarlierFiles();
    void anotherWriterBetweenLookAndMove_data();
    void anotherWriterBetweenLookAndMove();
    void killedPublicationLeavesEveryNameWhole_data();
    void killedPublicationLeavesEveryNameWhole();
    void linkedFileInWhenItsTemporaryStays();
    void removedTemporaryLetsGoOfItsLock();
    void eachDescriptorClosedOnce_data();
    void eachDescriptorClosedOnce();
    void leftoversOfEndedProcessesGo_data();
    void leftoversOfEndedProcessesGo();
    void heldTemporariesStay_data();
    void heldTemporariesStay();
    void sweepsNeverTakeANewTemporary();
    void sweepBetweenAnotherSetsJournalAndMove_data();
    void sweepBetweenAnotherSetsJournalAndMove();
    void laterSetFinishesAnUnfinishedOneFirst();
    void anotherWritersFileOverTheSetsStays();
    void folderMadeReadOnlyMidPublication();
};

// Written files wait under hidden names of their own, one per file even for one name, and reach their names only
// when the set is published.
void TestKovResultados::nothingUnderTheNamesUntilPublished()
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    KovResultados set;
    set.setEtiqueta(QStringLiteral("12/../x"));
    QVERIFY(set.escribe(a, escribeTexto("first")));
    QVERIFY(set.escribe(b, escribeTexto("b")));
    QVERIFY(set.escribe(a, escribeTexto("second")));
    const QStringList esperando = todo(dir.path());
    QCOMPARE(esperando.size(), 3);
    for (const QString &nombre : esperando)
        QVERIFY2(nombre.startsWith(QLatin1String(".kov-")) && nombre.contains(QLatin1String("-12x-")),
                 qPrintable(nombre));
    QVERIFY(set.publica(dir.path()));
    QCOMPARE(todo(dir.path()), (QStringList{"a.txt", "b.txt"}));
    QCOMPARE(leeArchivo(a), QByteArray("second"));
    QCOMPARE(leeArchivo(b), QByteArray("b"));
}

// A file not written whole, or meant for a name a directory holds, leaves nothing behind; the other files of the set
// are still there to publish or drop.
void TestKovResultados::failedWriteLeavesNothing()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("dir.txt/keep"))));
    KovResultados set;
    QVERIFY(set.escribe(dir.filePath(QStringLiteral("a.txt")), escribeTexto("a")));
    QVERIFY(!set.escribe(dir.filePath(QStringLiteral("b.txt")), [](QFile *archivo) {
        archivo->write("half");
        return false;
    }));
    QVERIFY(!set.escribe(dir.filePath(QStringLiteral("dir.txt")), escribeTexto("d")));
    QVERIFY(!set.escribe(dir.filePath(QStringLiteral("missing/c.txt")), escribeTexto("c")));
    QCOMPARE(todo(dir.path()).size(), 2);
    set.descarta();
    QCOMPARE(todo(dir.path()), QStringList{QStringLiteral("dir.txt")});
}

// A set that is destroyed unpublished removes its files; one whose publication fails leaves none of them, and the
// files that stood under the names before are untouched.
void TestKovResultados::unpublishedFilesGoWithTheSet()
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    QFile viejo(a);
    QVERIFY(viejo.open(QIODevice::WriteOnly));
    viejo.write("earlier");
    viejo.close();
    {
        KovResultados set;
        QVERIFY(set.escribe(a, escribeTexto("new")));
    }
    QCOMPARE(todo(dir.path()), QStringList{QStringLiteral("a.txt")});

    KovResultados set;
    QVERIFY(set.escribe(a, escribeTexto("new")));
    QVERIFY(set.escribe(b, escribeTexto("new")));
    QVERIFY(QDir().mkpath(b + QStringLiteral("/keep")));
    QVERIFY(!set.publica(dir.path()));
    QCOMPARE(todo(dir.path()), (QStringList{"a.txt", "b.txt"}));
    QCOMPARE(leeArchivo(a), QByteArray("earlier"));
    QVERIFY(QFileInfo(b).isDir());
}

// Sets for the same names published at the same moment take turns: afterwards every name holds the same set's file.
void TestKovResultados::setsPublishedAtOnceStayWhole()
{
    QTemporaryDir dir;
    const QStringList nombres{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"};
    const int kSets = 6;
    for (int ronda = 0; ronda < 200; ++ronda) {
        QSemaphore escritos;
        QSemaphore salida;
        QAtomicInt fallos;
        QList<QThread *> hilos;
        for (int k = 0; k < kSets; ++k) {
            hilos.append(QThread::create([&, k] {
                KovResultados set;
                for (const QString &nombre : nombres) {
                    if (!set.escribe(dir.filePath(nombre), escribeTexto(QByteArray::number(k))))
                        fallos.ref();
                }
                escritos.release();
                salida.acquire();
                if (!set.publica(dir.path()))
                    fallos.ref();
            }));
            hilos.last()->start();
        }
        escritos.acquire(kSets);
        salida.release(kSets);
        for (QThread *hilo : hilos) {
            hilo->wait();
            delete hilo;
        }
        QCOMPARE(fallos.loadAcquire(), 0);
        const QByteArray primero = leeArchivo(dir.filePath(nombres.first()));
        for (const QString &nombre : nombres)
            QCOMPARE(leeArchivo(dir.filePath(nombre)), primero);
        QCOMPARE(todo(dir.path()), nombres);
    }
}

void TestKovResultados::failedPublicationKeepsEarlierFiles_data()
{
    QTest::addColumn<QString>("tomados");
    QTest::addColumn<Sistema>("sistema");
    QTest::addColumn<int>("falla");
    QTest::addColumn<bool>("sinDevolver");
    QTest::addColumn<bool>("dosVeces");

    const Sistema todo = Sistema::Todo;
    const Sistema sinIntercambio = Sistema::SinIntercambio;
    const Sistema ninguno = Sistema::SoloSinReemplazo;
    // One move a name, by an exchange or a rename once the earlier file has a second link; on the last system an
    // earlier file leaves its name by a move of its own before the set's file takes it.
    // Up to the first move, taken in both, names free and taken go as an earlier set does.
    for (int falla = 1; falla <= 4; ++falla) {
        QTest::addRow("earlier set, move %d fails", falla) << "abcd" << todo << falla << false << false;
        QTest::addRow("earlier set, no exchange, move %d fails", falla)
            << "abcd" << sinIntercambio << falla << false << false;
        if (falla > 1)
            QTest::addRow("names free and taken, move %d fails", falla) << "ac" << todo << falla << false << false;
    }
    for (int falla = 3; falla <= 6; ++falla) {
        QTest::addRow("names free and taken, no exchange nor links, move %d fails", falla)
            << "ac" << ninguno << falla << false << false;
    }
    for (int falla = 1; falla <= 8; ++falla) {
        QTest::addRow("earlier set, no exchange nor links, move %d fails", falla)
            << "abcd" << ninguno << falla << false << false;
    }
    // The set's first two files are for one name: the second takes the place of the first, and each goes back in turn,
    // last first.
    QTest::newRow("two files for one name") << "abcd" << todo << 3 << false << true;
    QTest::newRow("two files for one name, no exchange") << "abcd" << sinIntercambio << 3 << false << true;
    QTest::newRow("two files for one name, no exchange nor links") << "abcd" << ninguno << 5 << false << true;
    QTest::newRow("two files for a free name") << "bd" << todo << 3 << false << true;
    QTest::newRow("putting back fails") << "abcd" << todo << 3 << true << false;
    QTest::newRow("putting back fails, no exchange") << "abcd" << sinIntercambio << 4 << true << false;
    QTest::newRow("putting back fails, names free and taken") << "ac" << todo << 4 << true << false;
    QTest::newRow("putting back fails, no exchange nor links") << "abcd" << ninguno << 6 << true << false;
    QTest::newRow("putting back fails, no exchange nor links, name set aside")
        << "abcd" << ninguno << 5 << true << false;
}

// A set whose move fails at any point goes out whole: every name holds the very file it held before, and a name that
// was free is free again, whether the earlier file waited under the set's temporary name (an exchange) or under one
// of its own beside it, and whatever another service's sweep did meanwhile. Where putting an earlier file back fails
// too, that is logged, the name keeps the set's file rather than stand empty, and the earlier file waits whole; the
// next set that writes into the folder puts it back.
void TestKovResultados::failedPublicationKeepsEarlierFiles()
{
    QFETCH(QString, tomados);
    QFETCH(Sistema, sistema);
    QFETCH(int, falla);
    QFETCH(bool, sinDevolver);
    QFETCH(bool, dosVeces);

    QTemporaryDir dir;
    const QStringList nombres{"a.txt", "b.txt", "c.txt", "d.txt"};
    const QStringList delSet = dosVeces ? QStringList{"a.txt"} + nombres : nombres;
    QHash<QString, ino_t> inodos;
    // Where putting back fails: the names the set's file went into before the failing move, which keep it, and the
    // one whose earlier file had left it for the set's file that then failed to go in, which stays empty until the
    // next set comes by.
    QStringList conNuevo;
    QStringList vacios;
    QStringList libresConNuevo;
    int movidas = 0;
    for (const QString &nombre : nombres) {
        const bool tomado = tomados.contains(nombre[0]);
        movidas += tomado && sistema == Sistema::SoloSinReemplazo ? 2 : 1;
        // A free name the set's file went into is freed by a move too: it keeps the file until the next set.
        if (!tomado && sinDevolver && movidas < falla)
            libresConNuevo.append(nombre);
        if (tomado) {
            QFile viejo(dir.filePath(nombre));
            QVERIFY(viejo.open(QIODevice::WriteOnly));
            viejo.write("earlier " + nombre.toLatin1());
            viejo.close();
            inodos.insert(nombre, inodo(viejo.fileName()));
            const bool apartado = sistema == Sistema::SoloSinReemplazo && movidas == falla;
            if (sinDevolver && (movidas < falla || apartado)) {
                (apartado ? vacios : conNuevo).append(nombre);
                const QString linea = QStringLiteral("anterior .*/%1: queda en .*/\\.kov-").arg(nombre);
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(linea));
            }
        }
    }

    int hechas;
    {
        const ConMudanzas mudanzas({falla, sistema, sinDevolver, dir.path()});
        KovResultados set;
        for (const QString &nombre : delSet)
            QVERIFY(set.escribe(dir.filePath(nombre), escribeTexto("new")));
        QVERIFY(!set.publica(dir.path()));
        hechas = renombresHechos();
        // A sweep while the folder still refuses every move keeps each earlier file where it waits.
        KovResultados::barreComoOtro(dir.path());
    }
    // A set that gave up before its failing move would pass for one that put everything back.
    QVERIFY2(hechas >= falla, qPrintable(QString::number(hechas)));
    for (const QString &nombre : inodos.keys()) {
        if (vacios.contains(nombre)) {
            QVERIFY(!QFileInfo::exists(dir.filePath(nombre)));
        } else if (conNuevo.contains(nombre)) {
            QCOMPARE(leeArchivo(dir.filePath(nombre)), QByteArray("new"));
        } else {
            QCOMPARE(leeArchivo(dir.filePath(nombre)), "earlier " + nombre.toLatin1());
            QCOMPARE(inodo(dir.filePath(nombre)), inodos.value(nombre));
        }
    }
    QStringList esperados = inodos.keys();
    esperados.sort();
    int aparte = 0;
    for (const QString &nombre : todo(dir.path()))
        aparte += leeArchivo(dir.filePath(nombre)).startsWith("earlier") && nombre.startsWith(QLatin1String(".kov-"));
    QCOMPARE(aparte, conNuevo.size() + vacios.size());
    QStringList bajoSuNombre = esperados + libresConNuevo;
    bajoSuNombre.sort();
    for (const QString &vacio : vacios)
        bajoSuNombre.removeOne(vacio);
    for (const QString &nombre : libresConNuevo)
        QCOMPARE(leeArchivo(dir.filePath(nombre)), QByteArray("new"));
    QCOMPARE(todo(dir.path()).filter(QRegularExpression(QStringLiteral("^[a-z]"))), bajoSuNombre);

    // The next set in the folder, of this very process, puts every earlier file back and leaves nothing else.
    {
        QVERIFY(siguienteJob(dir.path()));
    }
    QCOMPARE(todo(dir.path()), esperados);
    for (const QString &nombre : esperados) {
        QCOMPARE(leeArchivo(dir.filePath(nombre)), "earlier " + nombre.toLatin1());
        QCOMPARE(inodo(dir.filePath(nombre)), inodos.value(nombre));
    }
}

void TestKovResultados::anotherWriterBetweenLookAndMove_data()
{
    QTest::addColumn<Sistema>("sistema");
    QTest::addColumn<Otro>("otro");
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<bool>("fallaDespues");

    for (const auto &s : sistemas()) {
        for (const bool fallaDespues : {false, true}) {
            const char *fin = fallaDespues ? ", a later move fails" : "";
            QTest::addRow("%s: earlier file removed%s", s.first, fin)
                << s.second << Otro::QuitaAnterior << "a.txt" << fallaDespues;
            QTest::addRow("%s: earlier file replaced%s", s.first, fin)
                << s.second << Otro::Reemplaza << "a.txt" << fallaDespues;
            // With a plain rename only, a look and the rename is all there is: what fills the name between them is
            // replaced.
            if (s.second != Sistema::Nada) {
                QTest::addRow("%s: free name filled%s", s.first, fin)
                    << s.second << Otro::LlenaLibre << "b.txt" << fallaDespues;
            }
            QTest::addRow("%s: a directory in place of the earlier file%s", s.first, fin)
                << s.second << Otro::Directorio << "a.txt" << fallaDespues;
            QTest::addRow("%s: a directory in place of a later earlier file%s", s.first, fin)
                << s.second << Otro::Directorio << "c.txt" << fallaDespues;
        }
        QTest::addRow("%s: a directory there before its look", s.first)
            << s.second << Otro::DirectorioAntes << "c.txt" << false;
    }
    // Where the earlier file leaves its name before the set's file takes it, the name may be filled in between.
    QTest::newRow("no exchange nor links: name filled once the earlier file left it")
        << Sistema::SoloSinReemplazo << Otro::LlenaLibre << "a.txt" << false;
}

// Another writer changes a name between the set's look at it and its move: what it put there is the earlier file from
// then on, kept whole through a failure and replaced only by the set's own file; what it removed is not brought back;
// a directory stays under its name, and the set fails rather than take it. A name filled while its earlier file
// waited aside keeps what filled it, and the earlier file waits, logged, for its name to be free.
void TestKovResultados::anotherWriterBetweenLookAndMove()
{
    QFETCH(Sistema, sistema);
    QFETCH(Otro, otro);
    QFETCH(QString, nombre);
    QFETCH(bool, fallaDespues);

    QTemporaryDir dir;
    QHash<QString, ino_t> inodos;
    for (const QString &tomado : {QStringLiteral("a.txt"), QStringLiteral("c.txt")}) {
        QFile viejo(dir.filePath(tomado));
        QVERIFY(viejo.open(QIODevice::WriteOnly));
        viejo.write("earlier");
        viejo.close();
        inodos.insert(tomado, inodo(viejo.fileName()));
    }
    const bool llenaApartado = otro == Otro::LlenaLibre && nombre == QLatin1String("a.txt");
    if (llenaApartado) {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("anterior .*/a.txt: queda en .*/\\.kov-.*\\.tmp$")));
    }
    Mudanzas mudanzas;
    mudanzas.sistema = sistema;
    mudanzas.carpeta = dir.path();
    mudanzas.otro = otro;
    mudanzas.nombreOtro = nombre.toLatin1();
    bool publicado;
    {
        const ConMudanzas con(mudanzas);
        // a and c hold earlier files, b and d are free; b gets two files of the set, the later one last, whose move
        // fails where a later move is to fail.
        KovResultados set;
        for (const QString n : {"a.txt", "b.txt", "c.txt", "d.txt"})
            QVERIFY(set.escribe(dir.filePath(n), escribeTexto("new " + n.toLatin1())));
        QString ultimo;
        KovDescriptor fd = set.abreTemporal(dir.filePath(QStringLiteral("b.txt")), &ultimo);
        QVERIFY(fd.isOpen() && ::write(fd.get(), "last b", 6) == 6 && fd.close());
        set.adopta(ultimo, dir.filePath(QStringLiteral("b.txt")));
        if (fallaDespues)
            gMudanzas.fallaDesde = QFile::encodeName(QFileInfo(ultimo).fileName());
        publicado = set.publica(dir.path());
        mudanzas = gMudanzas;
    }
    // The other writer came, and a directory there before the look was never moved.
    QCOMPARE(mudanzas.otro, Otro::Nadie);
    QCOMPARE(mudanzas.tocados, 0);
    const bool directorio = otro == Otro::Directorio || otro == Otro::DirectorioAntes;
    QCOMPARE(publicado, !fallaDespues && !directorio && !llenaApartado);

    // What each name must hold: a directory where one came, what the set wrote once it is in, and otherwise what
    // stood there before the publication, the other writer's doing included.
    QHash<QString, QByteArray> esperado;
    if (publicado) {
        esperado = {{"a.txt", "new a.txt"}, {"b.txt", "last b"}, {"c.txt", "new c.txt"}, {"d.txt", "new d.txt"}};
    } else {
        esperado = {{"a.txt", "earlier"}, {"c.txt", "earlier"}};
        if (otro == Otro::LlenaLibre || otro == Otro::Reemplaza)
            esperado.insert(nombre, "other");
        if (otro == Otro::QuitaAnterior)
            esperado.remove(nombre);
        if (directorio)
            esperado.insert(nombre, "<dir>");
    }
    QStringList nombres = esperado.keys();
    // Filled while it waited aside, the earlier file waits on, with the record that keeps the sweeps off it.
    int apartados = 0;
    for (const QString &n : todo(dir.path())) {
        if (llenaApartado && n.startsWith(QLatin1String(".kov-"))) {
            ++apartados;
            nombres.append(n);
            if (n.endsWith(QLatin1String(".tmp"))) {
                QCOMPARE(leeArchivo(dir.filePath(n)), QByteArray("earlier"));
                QCOMPARE(inodo(dir.filePath(n)), inodos.value(QStringLiteral("a.txt")));
            }
        }
    }
    QCOMPARE(apartados, llenaApartado ? 2 : 0);
    nombres.sort();
    QCOMPARE(todo(dir.path()), nombres);
    for (const QString &n : esperado.keys()) {
        const QString ruta = dir.filePath(n);
        if (esperado.value(n) == "<dir>") {
            QVERIFY(QFileInfo(ruta).isDir());
            QVERIFY(QFileInfo::exists(ruta + QStringLiteral("/keep")));
            continue;
        }
        QCOMPARE(leeArchivo(ruta), esperado.value(n));
        if (esperado.value(n) == "earlier")
            QCOMPARE(inodo(ruta), inodos.value(n));
        if (esperado.value(n) == "other")
            QCOMPARE(inodo(ruta), mudanzas.inodoOtro);
    }
}

void TestKovResultados::killedPublicationLeavesEveryNameWhole_data()
{
    QTest::addColumn<Sistema>("sistema");
    QTest::addColumn<QString>("tomados");
    QTest::addColumn<int>("falla");
    QTest::addColumn<bool>("mismoId");
    QTest::addColumn<bool>("paraEscribir");

    for (const auto &s : sistemas()) {
        // Links make a kill no different there from where a rename refuses to replace as well.
        if (s.second == Sistema::SinIntercambio)
            continue;
        QTest::addRow("%s, earlier set", s.first) << s.second << "abcd" << 0 << false << false;
        // The set's second file for a name sets the first aside in its turn.
        QTest::addRow("%s, earlier set, two files for one name", s.first) << s.second << "abcd*" << 0 << false << false;
        QTest::addRow("%s, names free and taken", s.first) << s.second << "ac" << 0 << false << false;
        QTest::addRow("%s, earlier set, putting back after move 2 failed", s.first)
            << s.second << "abcd" << 2 << false << false;
        QTest::addRow("%s, names free and taken, putting back after move 2 failed", s.first)
            << s.second << "ac" << 2 << false << false;
    }
    // Another writer's file takes the first name between the set's look and its move: the journal names it before the
    // set moves it, so a kill at any step puts it back.
    for (const auto &s : sistemas()) {
        if (s.second != Sistema::SinIntercambio)
            QTest::addRow("%s, earlier set, another writer's file over a as the journal is made", s.first)
                << s.second << "abcd!" << 0 << false << false;
    }
    QTest::newRow("no exchange nor links, earlier set, killed service had this process's id")
        << Sistema::SoloSinReemplazo << "abcd" << 0 << true << false;
    QTest::newRow("exchange, names free and taken, killed service had this process's id")
        << Sistema::Todo << "ac" << 2 << true << false;
    // The next job asks whether the killed set's writer is gone where an exclusive lock needs a descriptor open for
    // writing (NFSv4): the set is rolled back, and its leftovers go, all the same.
    QTest::newRow("exchange, earlier set, exclusive locks only to a writer")
        << Sistema::Todo << "abcd" << 0 << false << true;
    QTest::newRow("exchange, names free and taken, putting back after move 2 failed, exclusive locks only to a writer")
        << Sistema::Todo << "ac" << 2 << false << true;
}

// A service killed before any step of a publication, putting back after a failed move included, leaves every name
// that held a file with a whole file of one set or the other, never empty, and a free name free or with the set's
// file; the next set that writes into the folder, of another process or of one that took the killed one's id, puts
// back what waited aside and leaves nothing else.
void TestKovResultados::killedPublicationLeavesEveryNameWhole()
{
    QFETCH(Sistema, sistema);
    QFETCH(QString, tomados);
    QFETCH(int, falla);
    QFETCH(bool, mismoId);
    QFETCH(bool, paraEscribir);

    const QStringList nombres{"a.txt", "b.txt", "c.txt", "d.txt"};
    // Runs the killed copy in a new folder, with the earlier files; how many steps it took, or -1 once killed.
    const auto publicaEnCopia = [&](const QString &carpeta, int mataEn) {
        const Copia copia = correCopia(
            "ORVANTIS_PUBLICA",
            QStringList{carpeta, QString::number(int(sistema)), QString::number(falla), QString::number(mataEn),
                        QString::number(mismoId ? QCoreApplication::applicationPid() : 0), tomados}
                .join(QLatin1Char('\n')));
        if (copia.fin != Copia::Acabada)
            return copia.fin == Copia::Muerta ? -1 : -2;
        return copia.codigo == 0 ? copia.salida.trimmed().toInt() : -3;
    };
    const auto planta = [&](const QString &carpeta, QHash<QString, ino_t> *inodos) {
        for (const QString &nombre : nombres) {
            if (!tomados.contains(nombre[0]))
                continue;
            QFile viejo(QDir(carpeta).filePath(nombre));
            if (!viejo.open(QIODevice::WriteOnly) || viejo.write("earlier " + nombre.toLatin1()) < 0)
                return false;
            viejo.close();
            inodos->insert(nombre, inodo(viejo.fileName()));
        }
        return true;
    };

    int pasos;
    {
        QTemporaryDir dir;
        QHash<QString, ino_t> inodos;
        QVERIFY(planta(dir.path(), &inodos));
        pasos = publicaEnCopia(dir.path(), 0);
        QVERIFY2(pasos > 0, qPrintable(QString::number(pasos)));
    }
    for (int mataEn = 1; mataEn <= pasos; ++mataEn) {
        const QByteArray paso = "killed before step " + QByteArray::number(mataEn);
        QTemporaryDir dir;
        QHash<QString, ino_t> inodos;
        QVERIFY(planta(dir.path(), &inodos));
        QVERIFY2(publicaEnCopia(dir.path(), mataEn) == -1, paso.constData());
        // The copy that took this process's id left names that carry it, which a sweep here must not take for its own.
        if (mismoId) {
            const QString propio = QStringLiteral(".kov-%1-").arg(QCoreApplication::applicationPid());
            for (const QString &nombre : restos(dir.path()))
                QVERIFY2(nombre.startsWith(propio), qPrintable(paso + ": " + nombre));
        }
        {
            Simulada simulada;
            simulada.exclusivoParaEscribir = true;
            const std::unique_ptr<ConSimulada> con(paraEscribir ? new ConSimulada(simulada) : nullptr);
            QVERIFY(siguienteJob(dir.path()));
        }
        const QStringList quedan = todo(dir.path());
        for (const QString &nombre : quedan)
            QVERIFY2(nombres.contains(nombre), qPrintable(paso + ": " + quedan.join(QLatin1Char(' '))));
        // The whole set in, or every name as it stood: never the two mixed.
        const bool entero = falla == 0 && std::all_of(nombres.begin(), nombres.end(), [&](const QString &nombre) {
                                return leeArchivo(dir.filePath(nombre)) == "new";
                            });
        for (const QString &nombre : nombres) {
            const QString ruta = dir.filePath(nombre);
            const QByteArray dice = paso + ", " + nombre.toLatin1() + ": " + leeArchivo(ruta);
            if (entero)
                continue;
            if (nombre == QLatin1String("a.txt") && tomados.contains(QLatin1Char('!')) && mataEn > 1) {
                QVERIFY2(leeArchivo(ruta) == "other", dice.constData());
            } else if (inodos.contains(nombre)) {
                QVERIFY2(leeArchivo(ruta) == "earlier " + nombre.toLatin1(), dice.constData());
                QVERIFY2(inodo(ruta) == inodos.value(nombre), dice.constData());
            } else {
                QVERIFY2(!QFileInfo::exists(ruta), dice.constData());
            }
        }
    }
}

// Where the file system has no rename that refuses to replace, a set that may not replace links its file into a free
// name and then removes the temporary name. When that removal fails, the file stands under both: the name holds it,
// which a look tells whatever the call answered, and the temporary name goes.
void TestKovResultados::linkedFileInWhenItsTemporaryStays()
{
    QTemporaryDir dir;
    Mudanzas mudanzas;
    mudanzas.sistema = Sistema::SinExclusivo;
    mudanzas.barre = false;
    const ConMudanzas con(mudanzas);
    KovResultados set;
    QVERIFY(set.escribe(dir.filePath(QStringLiteral("a.txt")), escribeTexto("new")));
    // The next removal of a temporary name fails once, as any call may on a network folder.
    Falla quita;
    quita.tipos = "q";
    quita.donde = [](const Llamada &l) { return l.desde.startsWith(".kov-") && l.desde.endsWith(".tmp"); };
    gSimulada.fallas.push_back(quita);
    QVERIFY(set.publica(dir.path(), false));
    QVERIFY(gSimulada.fallas.back().vino);
    QCOMPARE(todo(dir.path()), QStringList{QStringLiteral("a.txt")});
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("a.txt"))), QByteArray("new"));
}

// A temporary made and never adopted whose name its caller removed lets its lock go at the set's next step, wherever
// it stands among those made, and only its own: the others are still held.
void TestKovResultados::removedTemporaryLetsGoOfItsLock()
{
    QTemporaryDir dir;
    KovResultados set;
    QString primero;
    QString segundo;
    QVERIFY(set.abreTemporal(dir.filePath(QStringLiteral("a.txt")), &primero).close());
    QVERIFY(set.abreTemporal(dir.filePath(QStringLiteral("b.txt")), &segundo).close());
    const KovDescriptor mira1(::open(QFile::encodeName(primero).constData(), O_RDONLY | O_CLOEXEC));
    const KovDescriptor mira2(::open(QFile::encodeName(segundo).constData(), O_RDONLY | O_CLOEXEC));
    QVERIFY(mira1.isOpen() && mira2.isOpen());
    QVERIFY(::flock(mira1.get(), LOCK_EX | LOCK_NB) != 0);
    QVERIFY(QFile::remove(primero));

    QVERIFY(set.publica(dir.path()));
    QCOMPARE(::flock(mira1.get(), LOCK_EX | LOCK_NB), 0);
    QVERIFY(::flock(mira2.get(), LOCK_EX | LOCK_NB) != 0);
}

// However a set ends (published over free names or taken ones, by an exchange or with the earlier files set aside
// where there is none, kept off taken ones, by a rename that refuses to replace or by a link where the file system
// has none, failed before any move or at any move, or dropped), every descriptor it made is closed once, and none
// stays open: a number closed twice may by then be another thread's file. A name that held a file before, in a set
// that may not replace or that failed, still holds that very file, however the set's file was kept off it.
void TestKovResultados::eachDescriptorClosedOnce_data()
{
    QTest::addColumn<bool>("reemplaza");
    QTest::addColumn<bool>("anteriores");
    QTest::addColumn<bool>("conLink");
    QTest::addColumn<Final>("final");
    QTest::addColumn<Sistema>("sistema");
    QTest::addColumn<int>("falla");
    QTest::addColumn<bool>("sinDevolver");

    const Sistema todo = Sistema::Todo;
    const Sistema sinIntercambio = Sistema::SinIntercambio;
    const Sistema ninguno = Sistema::SoloSinReemplazo;
    QTest::newRow("replacing, names free") << true << false << false << Final::Publicado << todo << 0 << false;
    QTest::newRow("replacing earlier files") << true << true << false << Final::Publicado << todo << 0 << false;
    QTest::newRow("replacing earlier files, no exchange")
        << true << true << false << Final::Publicado << sinIntercambio << 0 << false;
    QTest::newRow("replacing earlier files, no exchange nor links")
        << true << true << false << Final::Publicado << Sistema::SoloSinReemplazo << 0 << false;
    QTest::newRow("not replacing, names free") << false << false << false << Final::Publicado << todo << 0 << false;
    QTest::newRow("not replacing, earlier files") << false << true << false << Final::Publicado << todo << 0 << false;
    QTest::newRow("not replacing by a link, names free") << false << false << true << Final::Publicado << todo << 0 << false;
    QTest::newRow("not replacing by a link, earlier files") << false << true << true << Final::Publicado << todo << 0 << false;
    QTest::newRow("replacing with no rename that refuses to replace or exchanges")
        << true << true << true << Final::Publicado << sinIntercambio << 0 << false;
    QTest::newRow("publication failed") << true << true << false << Final::Fallido << todo << 0 << false;
    for (int falla = 1; falla <= 4; ++falla) {
        QTest::addRow("move %d failed", falla) << true << true << false << Final::Fallido << todo << falla << false;
        QTest::addRow("move %d failed, no exchange", falla)
            << true << true << false << Final::Fallido << sinIntercambio << falla << false;
    }
    QTest::newRow("replacing earlier files, links only")
        << true << true << false << Final::Publicado << Sistema::SoloLinks << 0 << false;
    QTest::newRow("replacing earlier files, plain rename")
        << true << true << false << Final::Publicado << Sistema::Nada << 0 << false;
    for (int falla = 1; falla <= 4; ++falla) {
        QTest::addRow("move %d failed, no exchange nor links", falla)
            << true << true << false << Final::Fallido << ninguno << falla << false;
    }
    // The earlier file that cannot go back is left with a record, which its set lets go.
    QTest::newRow("putting back failed") << true << true << false << Final::Fallido << todo << 2 << true;
    QTest::newRow("putting back failed, no exchange nor links")
        << true << true << false << Final::Fallido << ninguno << 3 << true;
    QTest::newRow("set dropped") << true << true << false << Final::Descartado << todo << 0 << false;
}

void TestKovResultados::eachDescriptorClosedOnce()
{
    QFETCH(bool, reemplaza);
    QFETCH(bool, anteriores);
    QFETCH(bool, conLink);
    QFETCH(Final, final);
    QFETCH(Sistema, sistema);
    QFETCH(int, falla);
    QFETCH(bool, sinDevolver);

    QTemporaryDir dir;
    const QStringList nombres{"a.txt", "b.txt", "c.txt"};
    QHash<QString, ino_t> inodos;
    if (sinDevolver)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("anterior .*/a.txt: queda en ")));
    if (anteriores) {
        for (const QString &nombre : nombres) {
            QFile viejo(dir.filePath(nombre));
            QVERIFY(viejo.open(QIODevice::WriteOnly));
            viejo.write("earlier");
            viejo.close();
            struct stat estado;
            QCOMPARE(::stat(QFile::encodeName(viejo.fileName()).constData(), &estado), 0);
            inodos.insert(nombre, estado.st_ino);
        }
    }
    QDir().mkpath(dir.filePath(QStringLiteral("d.txt")));
    Mudanzas conLaFalla{falla, sistema, sinDevolver, dir.path()};
    // A file system that links but cannot refuse to replace in one step.
    if (conLink)
        conLaFalla.sistema = sistema == Sistema::Todo ? Sistema::SinExclusivo : Sistema::SoloLinks;
    const ConMudanzas mudanzas(conLaFalla);

    // A descriptor never closed would keep an earlier file's lock, or a file of the set, for the life of the process.
    const QString abiertos = openFiles();
    CloseWatch::Armed vigilado;
    {
        KovResultados set;
        for (const QString &nombre : nombres)
            QVERIFY(set.escribe(dir.filePath(nombre), escribeTexto("new")));
        // A file written elsewhere, as the detail copy is, and adopted once closed.
        QString temporal;
        KovDescriptor fd = set.abreTemporal(dir.filePath(QStringLiteral("e.txt")), &temporal);
        QVERIFY(fd.isOpen());
        QVERIFY(fd.close());
        set.adopta(temporal, dir.filePath(QStringLiteral("e.txt")));
        if (final == Final::Fallido && falla == 0)
            set.adopta(temporal, dir.filePath(QStringLiteral("d.txt")));
        if (final == Final::Descartado)
            set.descarta();
        else
            QCOMPARE(set.publica(dir.path(), reemplaza), final == Final::Publicado);
    }
    VERIFY_CLOSED_ONCE(vigilado.finish(), abiertos);
    if (sinDevolver) {
        KovCarpeta::setLlamadas(nullptr);
        QVERIFY(siguienteJob(dir.path()));
    }

    QStringList quedan = final == Final::Publicado ? nombres + QStringList{"e.txt"} : (anteriores ? nombres : QStringList());
    quedan.append(QStringLiteral("d.txt"));
    quedan.sort();
    QCOMPARE(todo(dir.path()), quedan);
    const bool nuevos = final == Final::Publicado && (reemplaza || !anteriores);
    for (const QString &nombre : nombres) {
        if (!quedan.contains(nombre))
            continue;
        QCOMPARE(leeArchivo(dir.filePath(nombre)), QByteArray(nuevos ? "new" : "earlier"));
        struct stat estado;
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(nombre)).constData(), &estado), 0);
        if (!nuevos)
            QCOMPARE(estado.st_ino, inodos.value(nombre));
    }
}

// A temporary that nobody holds was left by a writer that is gone, whatever process id its name carries: in another
// PID namespace the id of a live writer may be any, here that of a process that runs or of none.
void TestKovResultados::leftoversOfEndedProcessesGo_data()
{
    columnasDeBarrido();

    // What this process writes beside its id in every name: its start.
    QTemporaryDir dir;
    KovResultados set;
    QString temporal;
    QVERIFY(set.abreTemporal(dir.filePath(QStringLiteral("a.txt")), &temporal).close());
    const QStringList partes = QFileInfo(temporal).fileName().split(QLatin1Char('-'));
    QCOMPARE(partes.size(), 5);
    const QString propio = partes[1];
    const QString arranque = partes[2];
    const QString otro = QString(arranque).replace(0, 1, arranque.startsWith(QLatin1Char('0')) ? "1" : "0");

    QTest::newRow("ended process") << QStringLiteral(".kov-4194305-12-0.tmp") << Planta::Archivo << false;
    QTest::newRow("ended process, no label") << QStringLiteral(".kov-4194305--7.tmp") << Planta::Archivo << false;
    QTest::newRow("ended process, with its start")
        << QStringLiteral(".kov-4194305-%1-12-0.tmp").arg(arranque) << Planta::Archivo << false;
    // Left by one of this process's sets, which holds it no more (a removal that failed at its commit).
    QTest::newRow("this process, held by no set")
        << QStringLiteral(".kov-%1-%2-12-0.tmp").arg(propio, arranque) << Planta::Archivo << false;
    // A service in a PID namespace of its own has the same id at every start.
    QTest::newRow("this process's id, an earlier start")
        << QStringLiteral(".kov-%1-%2-12-0.tmp").arg(propio, otro) << Planta::Archivo << false;
    QTest::newRow("this process's id, named before starts were")
        << QStringLiteral(".kov-%1-12-0.tmp").arg(propio) << Planta::Archivo << false;
    QTest::newRow("a record cut short by a kill")
        << QStringLiteral(".kov-%1-%2-12-0.reg").arg(propio, otro) << Planta::Archivo << false;
    QTest::newRow("the id of a running process") << QStringLiteral(".kov-1-12-0.tmp") << Planta::Archivo << false;
    QTest::newRow("process id 0") << QStringLiteral(".kov-0-12-0.tmp") << Planta::Archivo << true;
    QTest::newRow("past any process id") << QStringLiteral(".kov-99999999999-12-0.tmp") << Planta::Archivo << true;
    QTest::newRow("another ending") << QStringLiteral(".kov-4194305-12-0.txt") << Planta::Archivo << true;
    QTest::newRow("label not ours") << QStringLiteral(".kov-4194305-1.2-0.tmp") << Planta::Archivo << true;
    filasQueQuedan(QStringLiteral(".kov-4194305-12-0.tmp"));
}

// A publication clears its folder of what ended processes left, and of nothing else.
void TestKovResultados::leftoversOfEndedProcessesGo()
{
    QFETCH(QString, nombre);
    QFETCH(Planta, tipo);
    QFETCH(bool, queda);
    if (!puedePlantar(tipo))
        QSKIP("only root can make another user's file");

    QTemporaryDir dir;
    QVERIFY(planta(dir.path(), nombre, tipo));
    KovResultados set;
    QVERIFY(set.escribe(dir.filePath(QStringLiteral("a.txt")), escribeTexto("a")));
    QVERIFY(sigue(dir.path(), nombre, tipo));
    QVERIFY(set.publica(dir.path()));
    QCOMPARE(sigue(dir.path(), nombre, tipo), queda);
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("a.txt"))), QByteArray("a"));
}

void TestKovResultados::heldTemporariesStay_data()
{
    QTest::addColumn<QString>("sostiene");
    // Its id is past any this system gives, as another namespace's may be.
    QTest::newRow("a lock held by another process") << "lock";
    QTest::newRow("a set in another process") << "set";
    QTest::newRow("a set in another PID namespace") << "namespace";
}

// A temporary stays while its writer holds it, wherever the writer runs; once the writer is gone, the next sweep
// removes it.
void TestKovResultados::heldTemporariesStay()
{
    QFETCH(QString, sostiene);
    QTemporaryDir dir;
    QProcess otro;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QLatin1String(kSostiene), sostiene == "lock" ? "lock" : "set");
    entorno.insert(QLatin1String(kSostieneEn), dir.path());
    if (sostiene == "lock") {
        const QString nombre = QStringLiteral(".kov-4194305-12-0.tmp");
        QVERIFY(planta(dir.path(), nombre, Planta::Archivo));
        entorno.insert(QLatin1String(kSostieneEn), dir.filePath(nombre));
    }
    otro.setProcessEnvironment(entorno);
    otro.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (sostiene == "namespace") {
        if (!conEspaciosDePid())
            QSKIP("no PID namespaces for this user");
        // The writer's id is chosen there so that no process here has it.
        otro.start(QStringLiteral("unshare"),
                   {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
                    QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("echo 4194000 > /proc/sys/kernel/ns_last_pid; \"$0\"; exit $?"),
                    QCoreApplication::applicationFilePath()});
    } else {
        otro.start(QCoreApplication::applicationFilePath(), QStringList());
    }
    QVERIFY(otro.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(otro.canReadLine() || otro.state() == QProcess::NotRunning, 60000);
    const QString ruta = QFile::decodeName(otro.readLine().trimmed());
    QVERIFY2(QFileInfo(ruta).isFile(), qPrintable(ruta));
    if (sostiene == "namespace")
        QVERIFY2(QFileInfo(ruta).fileName().startsWith(".kov-4194001-"), qPrintable(ruta));

    {
        KovResultados set;
        QVERIFY(set.escribe(dir.filePath(QStringLiteral("b.txt")), escribeTexto("b")));
        QVERIFY(set.publica(dir.path()));
    }
    QVERIFY(QFileInfo(ruta).isFile());

    otro.closeWriteChannel();
    QVERIFY(otro.waitForFinished(30000));
    QCOMPARE(otro.exitCode(), 0);
    QVERIFY(QFileInfo(ruta).isFile());
    QVERIFY(siguienteJob(dir.path()));
    QVERIFY(!QFileInfo::exists(ruta));
}

// Another process sweeping the folder over and over while this one makes and publishes files there: a sweep that
// took a new temporary between its making and its lock would fail a publication.
void TestKovResultados::sweepsNeverTakeANewTemporary()
{
    QTemporaryDir dir;
    QProcess barrendero;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QStringLiteral("ORVANTIS_BARRE"), dir.path());
    barrendero.setProcessEnvironment(entorno);
    barrendero.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    barrendero.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(barrendero.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(barrendero.canReadLine() || barrendero.state() == QProcess::NotRunning, 60000);
    QCOMPARE(barrendero.readLine(), QByteArray("sweeping\n"));
    for (int ronda = 0; ronda < 4000; ++ronda) {
        KovResultados set;
        const QString nombre = dir.filePath(QStringLiteral("r%1.txt").arg(ronda % 10));
        QVERIFY2(set.escribe(nombre, escribeTexto(QByteArray::number(ronda))), QByteArray::number(ronda).constData());
        QVERIFY2(set.publica(dir.path()), QByteArray::number(ronda).constData());
    }
    barrendero.closeWriteChannel();
    QVERIFY(barrendero.waitForFinished(30000));
    QCOMPARE(barrendero.exitCode(), 0);
    QVERIFY(barrendero.readLine().toInt() > 0);
}

void TestKovResultados::sweepBetweenAnotherSetsJournalAndMove_data()
{
    QTest::addColumn<bool>("despues");
    QTest::newRow("looked at before the move") << true;
    QTest::newRow("looked at after the move") << false;
}

// Another process's sweep lists the folder before a set writes its journal, and reaches one of the set's temporaries
// only once the set's first move has left the earlier file under it, unlocked: that file is the set's to put back
// when a later move fails, and the sweep leaves it.
void TestKovResultados::sweepBetweenAnotherSetsJournalAndMove()
{
    QFETCH(bool, despues);
    QTemporaryDir dir;
    QHash<QString, ino_t> inodos;
    for (const QString &nombre : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
        QFile viejo(dir.filePath(nombre));
        QVERIFY(viejo.open(QIODevice::WriteOnly) && viejo.write("earlier " + nombre.toLatin1()) > 0);
        viejo.close();
        inodos.insert(nombre, inodo(viejo.fileName()));
    }
    Cruce cruce;
    cruce.despues = despues;
    Simulada simulada;
    simulada.armada = true;
    // The sweep stops at its look at the temporary, before it or after it.
    simulada.antes = [&](const Llamada &l) {
        if (l.otro && l.tipo == 'm' && l.desde == cruce.nombre && !cruce.detenido.exchange(true)) {
            cruce.enLaMirada = true;
            if (!cruce.despues) {
                cruce.parado.release();
                cruce.sigue.acquire();
            }
        }
        // The set's second move lets the sweep go on and waits for it to end; then it fails, and the set rolls back.
        if (!l.otro && std::strchr("xnr", l.tipo) && !l.hacia.endsWith(".jnl") && ++cruce.renombres == 2) {
            cruce.sigue.release();
            cruce.hecho.acquire();
        }
    };
    simulada.despues = [&](const Llamada &l) {
        if (l.otro && cruce.enLaMirada) {
            cruce.enLaMirada = false;
            if (cruce.despues) {
                cruce.parado.release();
                cruce.sigue.acquire();
            }
        }
    };
    Falla segunda;
    segunda.tipos = "xnr";
    segunda.donde = [](const Llamada &l) { return !l.hacia.endsWith(".jnl"); };
    segunda.en = 2;
    simulada.fallas.push_back(segunda);
    const ConSimulada con(simulada);
    std::thread otro;
    const auto fin = qScopeGuard([&] {
        cruce.sigue.release();
        if (otro.joinable())
            otro.join();
    });
    KovResultados set;
    QVERIFY(set.escribe(dir.filePath(QStringLiteral("a.txt")), escribeTexto("new")));
    const QStringList primero = todo(dir.path()).filter(QRegularExpression(QStringLiteral("\\.tmp$")));
    QCOMPARE(primero.size(), 1);
    cruce.nombre = QFile::encodeName(primero.first());
    QVERIFY(set.escribe(dir.filePath(QStringLiteral("b.txt")), escribeTexto("new")));
    otro = std::thread([&] {
        {
            const ComoOtro comoOtro;
            KovResultados::barreComoOtro(dir.path());
        }
        cruce.hecho.release();
    });
    QVERIFY(cruce.parado.tryAcquire(1, 30000));
    QVERIFY(!set.publica(dir.path()));
    QCOMPARE(cruce.renombres, 3);
    QCOMPARE(todo(dir.path()), (QStringList{"a.txt", "b.txt"}));
    for (const QString &nombre : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
        QCOMPARE(leeArchivo(dir.filePath(nombre)), "earlier " + nombre.toLatin1());
        QCOMPARE(inodo(dir.filePath(nombre)), inodos.value(nombre));
    }
}

// A set that could not put its earlier files back leaves its journal; a later set into the same names, whose files
// were written before that, finishes the roll-back before it goes in: the earlier files go back and then give way to
// its own, and nothing waits aside for good.
void TestKovResultados::laterSetFinishesAnUnfinishedOneFirst()
{
    QTemporaryDir dir;
    const QStringList nombres{"a.txt", "b.txt"};
    for (const QString &nombre : nombres) {
        QFile viejo(dir.filePath(nombre));
        QVERIFY(viejo.open(QIODevice::WriteOnly) && viejo.write("earlier") == 7);
    }
    KovResultados despues;
    for (const QString &nombre : nombres)
        QVERIFY(despues.escribe(dir.filePath(nombre), escribeTexto("later")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("anterior .*/a.txt: queda en ")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("queda por deshacer")));
    {
        // Every move from the second on refused: a goes in, b fails, and a's earlier file cannot go back.
        Mudanzas mudanzas{2, Sistema::Todo, true, dir.path()};
        mudanzas.barre = false;
        const ConMudanzas con(mudanzas);
        KovResultados fallido;
        for (const QString &nombre : nombres)
            QVERIFY(fallido.escribe(dir.filePath(nombre), escribeTexto("failed")));
        QVERIFY(!fallido.publica(dir.path()));
    }
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("a.txt"))), QByteArray("failed"));
    QVERIFY(despues.publica(dir.path()));
    QCOMPARE(todo(dir.path()), nombres);
    for (const QString &nombre : nombres)
        QCOMPARE(leeArchivo(dir.filePath(nombre)), QByteArray("later"));
}

// Once the set's file went into a name, another writer renames a file of its own over it, and a later move of the set
// fails: the roll-back never puts the earlier file over that file. The earlier file waits aside, logged and named by
// the journal, which stays through the sweeps while the name is taken, and goes back once the name is free.
void TestKovResultados::anotherWritersFileOverTheSetsStays()
{
    QTemporaryDir dir;
    QHash<QString, ino_t> inodos;
    for (const QString &nombre : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
        QFile viejo(dir.filePath(nombre));
        QVERIFY(viejo.open(QIODevice::WriteOnly) && viejo.write("earlier") == 7);
        viejo.close();
        inodos.insert(nombre, inodo(viejo.fileName()));
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("anterior .*/a.txt: queda en .*/\\.kov-")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("queda por deshacer")));
    Mudanzas mudanzas;
    mudanzas.carpeta = dir.path();
    mudanzas.barre = false;
    mudanzas.nombreOtro = "a.txt";
    mudanzas.alPasarPor = "b.txt";
    ino_t otro;
    {
        const ConMudanzas con(mudanzas);
        KovResultados set;
        QVERIFY(set.escribe(dir.filePath(QStringLiteral("a.txt")), escribeTexto("new")));
        QString temporal;
        KovDescriptor fd = set.abreTemporal(dir.filePath(QStringLiteral("b.txt")), &temporal);
        QVERIFY(fd.isOpen() && ::write(fd.get(), "new", 3) == 3 && fd.close());
        set.adopta(temporal, dir.filePath(QStringLiteral("b.txt")));
        gMudanzas.fallaDesde = QFile::encodeName(QFileInfo(temporal).fileName());
        QVERIFY(!set.publica(dir.path()));
        otro = gMudanzas.inodoOtro;
    }
    QVERIFY(otro != 0);
    const auto comprueba = [&](int esperan) {
        QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("a.txt"))), QByteArray("other"));
        QCOMPARE(inodo(dir.filePath(QStringLiteral("a.txt"))), otro);
        QCOMPARE(inodo(dir.filePath(QStringLiteral("b.txt"))), inodos.value(QStringLiteral("b.txt")));
        const QStringList aparte = restos(dir.path());
        QCOMPARE(diarios(dir.path()).size(), esperan);
        QCOMPARE(aparte.size(), 2 * esperan);
        for (const QString &nombre : aparte.filter(QRegularExpression(QStringLiteral("\\.tmp$"))))
            QCOMPARE(inodo(dir.filePath(nombre)), inodos.value(QStringLiteral("a.txt")));
    };
    comprueba(1);
    if (QTest::currentTestFailed())
        return;
    KovResultados::barreComoOtro(dir.path());
    {
        QVERIFY(siguienteJob(dir.path()));
    }
    comprueba(1);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("a.txt"))));
    KovResultados::barreComoOtro(dir.path());
    QCOMPARE(todo(dir.path()), (QStringList{"a.txt", "b.txt"}));
    QCOMPARE(inodo(dir.filePath(QStringLiteral("a.txt"))), inodos.value(QStringLiteral("a.txt")));
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("a.txt"))), QByteArray("earlier"));
}

// The copy of folderMadeReadOnlyMidPublication: a service of an ordinary user, whose folder is made read-only in the
// middle of its publication ("publica"), or its next job in the folder ("siguiente"). Ends 0 when the set did as told.
int publicaComoUsuario()
{
    const QStringList partes = qEnvironmentVariable("ORVANTIS_SOLO_LECTURA").split(QLatin1Char('\n'));
    if (partes.size() != 2 || ::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
        || ::setresuid(65534, 65534, 65534) != 0)
        return 2;
    const QString carpeta = partes[0];
    if (partes[1] == QLatin1String("prueba"))
        return ::access(QFile::encodeName(carpeta).constData(), W_OK | X_OK) == 0 ? 0 : 5;
    if (partes[1] == QLatin1String("siguiente"))
        return siguienteJob(carpeta) ? 0 : 3;
    KovResultados set;
    for (const QString nombre : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        if (!set.escribe(QDir(carpeta).filePath(nombre), escribeTexto("new")))
            return 3;
    }
    // The folder made read-only at the set's second move.
    Simulada simulada;
    int movidas = 0;
    simulada.antes = [&](const Llamada &l) {
        if (std::strchr("xnr", l.tipo) && ++movidas == 2)
            ::chmod(QFile::encodeName(carpeta).constData(), 0555);
    };
    const ConSimulada con(simulada);
    return set.publica(carpeta) ? 4 : 0;
}

// A folder made read-only in the middle of a publication, the kernel refusing every change from then on to a service
// of an ordinary user: the set can neither go in nor go back, and every earlier file stays whole, under its name or
// aside under a name its journal keeps; once the folder takes changes again, the next job in it puts every one back
// under its name.
void TestKovResultados::folderMadeReadOnlyMidPublication()
{
    if (::geteuid() != 0)
        QSKIP("only root can run a copy as another user");
    // Under /tmp, which every user may pass through, wherever the tests' own folder lies.
    QTemporaryDir dir(QStringLiteral("/tmp/orvantis-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString carpeta = dir.filePath(QStringLiteral("user"));
    const QByteArray nativa = QFile::encodeName(carpeta);
    QVERIFY(QDir().mkpath(carpeta));
    QHash<QString, ino_t> inodos;
    for (const QString &nombre : {QStringLiteral("a.txt"), QStringLiteral("c.txt")}) {
        QFile viejo(QDir(carpeta).filePath(nombre));
        QVERIFY(viejo.open(QIODevice::WriteOnly) && viejo.write("earlier " + nombre.toLatin1()) > 0);
        viejo.close();
        inodos.insert(nombre, inodo(viejo.fileName()));
    }
    if (::chown(nativa.constData(), 65534, 65534) != 0 || ::chmod(QFile::encodeName(dir.path()).constData(), 0755) != 0)
        QSKIP("no other user here");
    const auto comoUsuario = [&](const char *que) {
        const Copia copia = correCopia("ORVANTIS_SOLO_LECTURA", carpeta + QLatin1Char('\n') + QLatin1String(que));
        return copia.fin == Copia::Acabada ? copia.codigo : -1;
    };
    if (comoUsuario("prueba") != 0)
        QSKIP("the other user cannot reach the test's folder here");
    QCOMPARE(comoUsuario("publica"), 0);
    // Each earlier file whole, under its name or aside, and the journal there to finish the roll-back.
    for (const QString &nombre : inodos.keys()) {
        bool hallado = false;
        for (const QString &hay : todo(carpeta))
            hallado = hallado || inodo(QDir(carpeta).filePath(hay)) == inodos.value(nombre);
        QVERIFY2(hallado, qPrintable(nombre + QLatin1String(": ") + todo(carpeta).join(QLatin1Char(' '))));
    }
    QVERIFY(!diarios(carpeta).isEmpty());

    QCOMPARE(::chmod(nativa.constData(), 0755), 0);
    QCOMPARE(comoUsuario("siguiente"), 0);
    QCOMPARE(todo(carpeta), (QStringList{"a.txt", "c.txt"}));
    for (const QString &nombre : inodos.keys()) {
        QCOMPARE(inodo(QDir(carpeta).filePath(nombre)), inodos.value(nombre));
        QCOMPARE(leeArchivo(QDir(carpeta).filePath(nombre)), "earlier " + nombre.toLatin1());
    }
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(kSostiene))
        return sostieneTemporal();
    if (qEnvironmentVariableIsSet("ORVANTIS_PUBLICA"))
        return publicaHastaMorir();
    if (qEnvironmentVariableIsSet("ORVANTIS_SOLO_LECTURA"))
        return publicaComoUsuario();
    if (qEnvironmentVariableIsSet("ORVANTIS_BARRE"))
        return barreHastaElFin(qEnvironmentVariable("ORVANTIS_BARRE"));
    QCoreApplication app(argc, argv);
    TestKovResultados tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_kovresultados.moc"
