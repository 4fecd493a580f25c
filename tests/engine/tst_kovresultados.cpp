#include "kovresultados.h"

#include "abandonofixture.h"
#include "archivoseguro.h"
#include "closewatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Set in a copy of this program that stands for another process writing a temporary file: "set" makes one as a
// job does, in the folder ORVANTIS_TEMPORAL_EN names; "lock" holds the lock of the file it names.
const char kSostiene[] = "ORVANTIS_SOSTIENE";
const char kSostieneEn[] = "ORVANTIS_TEMPORAL_EN";

QByteArray leeArchivo(const QString &ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList todo(const QString &carpeta)
{
    QStringList lista = QDir(carpeta).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    lista.sort();
    return lista;
}

std::function<bool(QFile *)> escribeTexto(const QByteArray &texto)
{
    return [texto](QFile *archivo) { return archivo->write(texto) == texto.size(); };
}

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

// The other process of sweepsNeverTakeANewTemporary: makes a temporary in the folder over and over, as jobs of
// another service would, each set sweeping the folder first, until its input ends; then says how often.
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
        QString temporal;
        set.abreTemporal(QDir(carpeta).filePath(QStringLiteral("s.txt")), &temporal);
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

// What renameat2 answers on a file system that cannot refuse to replace in one step.
int sinMovimientoExclusivo(const char *, const char *)
{
    errno = EINVAL;
    return -1;
}

// What the file system of a test's folder stands for: one that exchanges two names, one that does not (as NFS), and
// one that makes no second link to a file either (as FAT, or SMB without its Unix extensions).
enum class Sistema { Todo, SinIntercambio, SinIntercambioNiLinks };

// Stands for every move of a publication, into a free name, over a taken one or back: counts them, fails the one a
// test names (and, where putting back is to fail as well, every one after it), and before each lets another
// service's sweep at the folder, as one may come at any moment: it takes every temporary that nobody holds, whatever
// process id its name carries.
struct Mudanzas
{
    int falla = 0;
    Sistema sistema = Sistema::Todo;
    bool sinDevolver = false;
    int hechas = 0;
    QString carpeta;
};

Mudanzas gMudanzas;

int mudanza(const char *desde, const char *hasta, unsigned int modo)
{
    Mudanzas &m = gMudanzas;
    if (modo == RENAME_EXCHANGE && m.sistema != Sistema::Todo) {
        errno = EINVAL;
        return -1;
    }
    barreAbandonados(
        m.carpeta, [](const char *nombre) { return std::strncmp(nombre, ".kov-", 5) == 0; }, Abandono::SinCerrojo);
    ++m.hechas;
    if (m.falla > 0 && (m.hechas == m.falla || (m.sinDevolver && m.hechas > m.falla))) {
        errno = EIO;
        return -1;
    }
    return ::renameat2(AT_FDCWD, desde, AT_FDCWD, hasta, modo);
}

// Puts `mudanzas` in place of the system's moves for as long as it lives.
class ConMudanzas
{
public:
    explicit ConMudanzas(const Mudanzas &mudanzas)
    {
        gMudanzas = mudanzas;
        KovResultados::setMueve(&mudanza);
    }
    ~ConMudanzas()
    {
        KovResultados::setMueve(nullptr);
        gMudanzas = Mudanzas();
    }
    ConMudanzas(const ConMudanzas &) = delete;
    ConMudanzas &operator=(const ConMudanzas &) = delete;
};

// Set, the next removal of a temporary name fails once, as any call may on a network folder.
std::atomic<bool> gFallaQuitaTemporal{false};

ino_t inodo(const QString &ruta)
{
    struct stat estado;
    return ::lstat(QFile::encodeName(ruta).constData(), &estado) == 0 ? estado.st_ino : 0;
}

enum class Final { Publicado, Descartado, Fallido };

} // namespace

extern "C" int unlink(const char *ruta) noexcept
{
    using Unlink = int (*)(const char *);
    static const Unlink siguiente = reinterpret_cast<Unlink>(::dlsym(RTLD_NEXT, "unlink"));
    if (std::strstr(ruta, "/.kov-") && gFallaQuitaTemporal.exchange(false)) {
        errno = EIO;
        return -1;
    }
    return siguiente(ruta);
}

extern "C" int link(const char *desde, const char *hasta) noexcept
{
    using Link = int (*)(const char *, const char *);
    static const Link siguiente = reinterpret_cast<Link>(::dlsym(RTLD_NEXT, "link"));
    if (gMudanzas.sistema == Sistema::SinIntercambioNiLinks) {
        errno = EPERM;
        return -1;
    }
    return siguiente(desde, hasta);
}

Q_DECLARE_METATYPE(Final)
Q_DECLARE_METATYPE(Sistema)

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
    void linkedFileDroppedWhenItsTemporaryStays();
    void removedTemporaryLetsGoOfItsLock();
    void eachDescriptorClosedOnce_data();
    void eachDescriptorClosedOnce();
    void leftoversOfEndedProcessesGo_data();
    void leftoversOfEndedProcessesGo();
    void heldTemporariesStay_data();
    void heldTemporariesStay();
    void sweepsNeverTakeANewTemporary();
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

    const Sistema todo = Sistema::Todo;
    const Sistema sinIntercambio = Sistema::SinIntercambio;
    for (int falla = 1; falla <= 4; ++falla) {
        QTest::addRow("earlier set, move %d fails", falla) << "abcd" << todo << falla << false;
        QTest::addRow("earlier set, no exchange, move %d fails", falla) << "abcd" << sinIntercambio << falla << false;
        QTest::addRow("names free and taken, move %d fails", falla) << "ac" << todo << falla << false;
        QTest::addRow("names free and taken, no exchange, move %d fails", falla)
            << "ac" << sinIntercambio << falla << false;
    }
    // Each earlier file leaves its name by a move of its own before the set's file takes it.
    for (int falla = 1; falla <= 8; ++falla) {
        QTest::addRow("earlier set, no exchange nor links, move %d fails", falla)
            << "abcd" << Sistema::SinIntercambioNiLinks << falla << false;
    }
    QTest::newRow("putting back fails") << "abcd" << todo << 3 << true;
    QTest::newRow("putting back fails, no exchange") << "abcd" << sinIntercambio << 3 << true;
    QTest::newRow("putting back fails, names free and taken") << "ac" << todo << 4 << true;
}

// A set whose move fails at any point goes out whole: every name holds the very file it held before, and a name that
// was free is free again, whether the earlier file waited under the set's temporary name (an exchange) or under one
// of its own beside it, and whatever another service's sweep did meanwhile. Only an earlier file that cannot be put
// back is lost, and that is logged.
void TestKovResultados::failedPublicationKeepsEarlierFiles()
{
    QFETCH(QString, tomados);
    QFETCH(Sistema, sistema);
    QFETCH(int, falla);
    QFETCH(bool, sinDevolver);

    QTemporaryDir dir;
    const QStringList nombres{"a.txt", "b.txt", "c.txt", "d.txt"};
    QHash<QString, ino_t> inodos;
    QStringList quedan;
    for (int i = 0; i < nombres.size(); ++i) {
        const QString &nombre = nombres[i];
        if (!tomados.contains(nombre[0]))
            continue;
        QFile viejo(dir.filePath(nombre));
        QVERIFY(viejo.open(QIODevice::WriteOnly));
        viejo.write("earlier " + nombre.toLatin1());
        viejo.close();
        inodos.insert(nombre, inodo(viejo.fileName()));
        // Moved before the failed one, it is put back by a move that fails as well.
        if (sinDevolver && i < falla - 1)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("anterior .*/%1$").arg(nombre)));
        else
            quedan.append(nombre);
    }

    const ConMudanzas mudanzas({falla, sistema, sinDevolver, 0, dir.path()});
    {
        KovResultados set;
        for (const QString &nombre : nombres)
            QVERIFY(set.escribe(dir.filePath(nombre), escribeTexto("new")));
        QVERIFY(!set.publica(dir.path()));
    }
    QCOMPARE(todo(dir.path()), quedan);
    for (const QString &nombre : quedan) {
        QCOMPARE(leeArchivo(dir.filePath(nombre)), "earlier " + nombre.toLatin1());
        QCOMPARE(inodo(dir.filePath(nombre)), inodos.value(nombre));
    }
}

// Where the file system has no rename that refuses to replace, a set that may not replace links its file into a free
// name and then removes the temporary name. When that removal fails, the file would stand under both names, and under
// the temporary one for good: the link goes again, and the file is dropped.
void TestKovResultados::linkedFileDroppedWhenItsTemporaryStays()
{
    QTemporaryDir dir;
    KovResultados::setMueveSinReemplazo(&sinMovimientoExclusivo);
    const auto restaura = qScopeGuard([] {
        KovResultados::setMueveSinReemplazo(nullptr);
        gFallaQuitaTemporal = false;
    });
    KovResultados set;
    QVERIFY(set.escribe(dir.filePath(QStringLiteral("a.txt")), escribeTexto("new")));
    gFallaQuitaTemporal = true;
    QVERIFY(set.publica(dir.path(), false));
    QVERIFY(!gFallaQuitaTemporal);
    QCOMPARE(todo(dir.path()), QStringList());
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

    const Sistema todo = Sistema::Todo;
    const Sistema sinIntercambio = Sistema::SinIntercambio;
    QTest::newRow("replacing, names free") << true << false << false << Final::Publicado << todo << 0;
    QTest::newRow("replacing earlier files") << true << true << false << Final::Publicado << todo << 0;
    QTest::newRow("replacing earlier files, no exchange")
        << true << true << false << Final::Publicado << sinIntercambio << 0;
    QTest::newRow("replacing earlier files, no exchange nor links")
        << true << true << false << Final::Publicado << Sistema::SinIntercambioNiLinks << 0;
    QTest::newRow("not replacing, names free") << false << false << false << Final::Publicado << todo << 0;
    QTest::newRow("not replacing, earlier files") << false << true << false << Final::Publicado << todo << 0;
    QTest::newRow("not replacing by a link, names free") << false << false << true << Final::Publicado << todo << 0;
    QTest::newRow("not replacing by a link, earlier files") << false << true << true << Final::Publicado << todo << 0;
    QTest::newRow("replacing with no rename that refuses to replace or exchanges")
        << true << true << true << Final::Publicado << sinIntercambio << 0;
    QTest::newRow("publication failed") << true << true << false << Final::Fallido << todo << 0;
    for (int falla = 1; falla <= 4; ++falla) {
        QTest::addRow("move %d failed", falla) << true << true << false << Final::Fallido << todo << falla;
        QTest::addRow("move %d failed, no exchange", falla)
            << true << true << false << Final::Fallido << sinIntercambio << falla;
    }
    QTest::newRow("set dropped") << true << true << false << Final::Descartado << todo << 0;
}

void TestKovResultados::eachDescriptorClosedOnce()
{
    QFETCH(bool, reemplaza);
    QFETCH(bool, anteriores);
    QFETCH(bool, conLink);
    QFETCH(Final, final);
    QFETCH(Sistema, sistema);
    QFETCH(int, falla);

    QTemporaryDir dir;
    const QStringList nombres{"a.txt", "b.txt", "c.txt"};
    QHash<QString, ino_t> inodos;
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
    KovResultados::setMueveSinReemplazo(conLink ? &sinMovimientoExclusivo : nullptr);
    const auto restaura = qScopeGuard([] { KovResultados::setMueveSinReemplazo(nullptr); });
    QDir().mkpath(dir.filePath(QStringLiteral("d.txt")));
    const ConMudanzas mudanzas({falla, sistema, false, 0, dir.path()});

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

    const QString propio = QString::number(QCoreApplication::applicationPid());
    QTest::newRow("ended process") << QStringLiteral(".kov-4194305-12-0.tmp") << Planta::Archivo << false;
    QTest::newRow("ended process, no label") << QStringLiteral(".kov-4194305--7.tmp") << Planta::Archivo << false;
    QTest::newRow("this process") << QStringLiteral(".kov-%1-12-0.tmp").arg(propio) << Planta::Archivo << true;
    QTest::newRow("the id of a running process") << QStringLiteral(".kov-1-12-0.tmp") << Planta::Archivo << false;
    QTest::newRow("process id 0") << QStringLiteral(".kov-0-12-0.tmp") << Planta::Archivo << true;
    QTest::newRow("past any process id") << QStringLiteral(".kov-99999999999-12-0.tmp") << Planta::Archivo << true;
    QTest::newRow("another ending") << QStringLiteral(".kov-4194305-12-0.txt") << Planta::Archivo << true;
    QTest::newRow("label not ours") << QStringLiteral(".kov-4194305-1.2-0.tmp") << Planta::Archivo << true;
    filasQueQuedan(QStringLiteral(".kov-4194305-12-0.tmp"));
}

// The first file a set writes in a folder clears it of what ended processes left, and of nothing else.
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
    QCOMPARE(sigue(dir.path(), nombre, tipo), queda);
    QVERIFY(set.publica(dir.path()));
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
    KovResultados set;
    QVERIFY(set.escribe(dir.filePath(QStringLiteral("c.txt")), escribeTexto("c")));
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

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(kSostiene))
        return sostieneTemporal();
    if (qEnvironmentVariableIsSet("ORVANTIS_BARRE"))
        return barreHastaElFin(qEnvironmentVariable("ORVANTIS_BARRE"));
    QCoreApplication app(argc, argv);
    TestKovResultados tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_kovresultados.moc"
