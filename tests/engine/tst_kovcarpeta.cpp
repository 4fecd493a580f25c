#include "kovcarpeta.h"

#include "kovresultados.h"

#include "carpetasimulada.h"
#include "publicacionfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set in a copy of this program: "turno" holds the folder it names by its lock until its input ends, as another
// user's service may; "publica" publishes sets over the folder's names, round after round, as another service does.
const char kCopia[] = "ORVANTIS_CARPETA_COPIA";

const QStringList kNombres{"a.txt", "b.txt", "c.txt", "d.txt"};
const int kRondas = 150;
// The bound of the turn in the tests of its wait: far past a publication, and short.
const int kCota = 2000;
// The bound of another service's set among this process's, far past a few of their publications.
const int kEsperaDelOtro = 10000;

int copia()
{
    const QStringList partes = qEnvironmentVariable(kCopia).split(QLatin1Char('\n'));
    if (partes.size() != 3)
        return 2;
    const QString carpeta = partes[1];
    if (partes[0] == QLatin1String("turno")) {
        if (partes[2] == QLatin1String("otro")
            && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
                || ::setresuid(65534, 65534, 65534) != 0))
            return 3;
        const int fd = ::open(QFile::encodeName(carpeta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            return 4;
        std::printf("held\n");
        std::fflush(stdout);
        char resto[64];
        while (std::fread(resto, 1, sizeof resto, stdin) > 0) {
        }
        return 0;
    }
    // One set, as another service's job asks among this process's sets: whether it went in.
    if (partes[0] == QLatin1String("una")) {
        KovResultados::setEsperaTurno(kEsperaDelOtro);
        KovResultados set;
        set.setEtiqueta(partes[2]);
        for (const QString &nombre : kNombres) {
            if (!set.escribe(QDir(carpeta).filePath(nombre), escribeTexto(partes[2].toLatin1())))
                return 5;
        }
        std::printf("asking\n");
        std::fflush(stdout);
        std::printf("%d\n", set.publica(carpeta) ? 1 : 0);
        return 0;
    }
    // Every set whole: each publication answers for all four names, or none.
    int fallidas = 0;
    for (int ronda = 0; ronda < kRondas; ++ronda) {
        KovResultados set;
        set.setEtiqueta(partes[2]);
        const QByteArray bytes = partes[2].toLatin1() + ' ' + QByteArray::number(ronda);
        for (const QString &nombre : kNombres) {
            if (!set.escribe(QDir(carpeta).filePath(nombre), escribeTexto(bytes)))
                return 5;
        }
        if (!set.publica(carpeta))
            ++fallidas;
    }
    std::printf("%d\n", fallidas);
    return 0;
}

// Ends a copy however the test ends: its input closed, which ends a copy that holds a turn, and killed where it does
// not end soon after, so that nothing of it outlives the test's folder.
void terminaCopia(QProcess *p)
{
    p->closeWriteChannel();
    if (!p->waitForFinished(5000)) {
        p->kill();
        p->waitForFinished(-1);
    }
    delete p;
}

using CopiaViva = std::unique_ptr<QProcess, void (*)(QProcess *)>;

// A copy of this program told `que`, started.
CopiaViva inicia(const QString &que, const QString &carpeta, const QString &quien)
{
    CopiaViva p(new QProcess, &terminaCopia);
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QLatin1String(kCopia), que + QLatin1Char('\n') + carpeta + QLatin1Char('\n') + quien);
    p->setProcessEnvironment(entorno);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QCoreApplication::applicationFilePath(), QStringList());
    return p;
}

// A folder in `dentro` whose device and inode fall in the same of 61 buckets as those of `carpeta`, as this process's
// jobs once shared their locks by folder; empty where none is made.
QString carpetaDeNumerosCercanos(const QString &carpeta, const QString &dentro)
{
    const auto cubo = [](const QString &ruta) {
        struct stat estado;
        if (::stat(QFile::encodeName(ruta).constData(), &estado) != 0)
            return -1;
        return int((qHash(quint64(estado.st_dev)) ^ qHash(quint64(estado.st_ino))) % 61);
    };
    for (int i = 0; i < 2000; ++i) {
        const QString una = QDir(dentro).filePath(QString::number(i));
        if (!QDir().mkdir(una))
            return QString();
        if (cubo(una) == cubo(carpeta))
            return una;
    }
    return QString();
}

// A publication's bound on its wait for the turn, for as long as it lives.
class EsperaTurno
{
public:
    explicit EsperaTurno(int ms) { KovResultados::setEsperaTurno(ms); }
    ~EsperaTurno() { KovResultados::setEsperaTurno(0); }
    EsperaTurno(const EsperaTurno &) = delete;
    EsperaTurno &operator=(const EsperaTurno &) = delete;
};

// Counts this process's asks for the lock of the folder `nombre` names (its last step): a set waits for its turn from
// the first.
class VigilaTurno
{
public:
    explicit VigilaTurno(const QString &nombre)
    {
        Simulada simulada;
        const QByteArray paso = QFile::encodeName(QFileInfo(nombre).fileName());
        simulada.antes = [this, paso](const Llamada &l) {
            if (l.tipo == 'k' && !l.otro && l.desde == paso)
                pedidos.release();
        };
        con.reset(new ConSimulada(simulada));
    }
    // Whether a set has asked for the turn, within a wait far past any.
    bool pedido() { return pedidos.tryAcquire(1, 30000); }

private:
    QSemaphore pedidos;
    std::unique_ptr<ConSimulada> con;
};

// A set of the four names publishing into `carpeta` on a thread of its own: whether it went in, and when it ended.
struct SetAparte
{
    std::atomic<bool> hecho{false};
    std::atomic<bool> publicado{false};
    QElapsedTimer reloj;
    qint64 duro = -1;
    std::unique_ptr<QThread> hilo;

    SetAparte(const QString &carpeta, const QByteArray &bytes)
    {
        reloj.start();
        hilo.reset(QThread::create([this, carpeta, bytes] {
            KovResultados set;
            for (const QString &nombre : kNombres) {
                if (!set.escribe(QDir(carpeta).filePath(nombre), escribeTexto(bytes)))
                    return;
            }
            publicado = set.publica(carpeta);
            duro = reloj.elapsed();
            hecho = true;
        }));
        hilo->start();
    }
    ~SetAparte() { hilo->wait(); }
};

// The links the stand-in was asked for since it was armed.
int enlaces()
{
    return int(std::count_if(gSimulada.registro.begin(), gSimulada.registro.end(),
                             [](const Paso &p) { return p.tipo == 'l'; }));
}

} // namespace

class TestKovCarpeta : public QObject
{
    Q_OBJECT

private slots:
    void turnHeldPastItsBound_data();
    void turnHeldPastItsBound();
    void servicesTakeTurns();
    void turnGoesRoundTheProcesses();
    void folderRenamedDuringTheWait();
    void folderWithoutLocks();
    void linkRefusedForOneFile();
    void listedAgainFromTheStart();
    void moveNeverReplaces_data();
    void moveNeverReplaces();
    void looksNeverFollowALink();
};

void TestKovCarpeta::turnHeldPastItsBound_data()
{
    QTest::addColumn<QString>("quien");
    QTest::newRow("another process") << "propio";
    QTest::newRow("another user") << "otro";
}

// Another process keeps the folder's turn: a publication waits for it within a bound and then fails cleanly, every
// name as it stood and nothing of the set left, and says so; once the turn is free it goes in.
void TestKovCarpeta::turnHeldPastItsBound()
{
    QFETCH(QString, quien);
    if (quien == "otro" && ::geteuid() != 0)
        QSKIP("only root can run a copy as another user");
    QTemporaryDir dir(QStringLiteral("/tmp/orvantis-XXXXXX"));
    QVERIFY(dir.isValid());
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QFile anterior(dir.filePath(QStringLiteral("a.txt")));
    QVERIFY(anterior.open(QIODevice::WriteOnly) && anterior.write("earlier") == 7);
    anterior.close();

    const CopiaViva otro = inicia(QStringLiteral("turno"), dir.path(), quien);
    QVERIFY(otro->waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(otro->canReadLine() || otro->state() == QProcess::NotRunning, 60000);
    // A user namespace maps no other user to become.
    if (quien == "otro" && otro->state() == QProcess::NotRunning && otro->exitCode() == 3)
        QSKIP("no other user here");
    QCOMPARE(otro->readLine(), QByteArray("held\n"));

    const EsperaTurno espera(300);
    {
        const KovCarpeta carpeta(dir.path());
        QElapsedTimer reloj;
        reloj.start();
        QCOMPARE(carpeta.tomaTurno(QDeadlineTimer(300), nullptr), ETIMEDOUT);
        QVERIFY2(reloj.elapsed() >= 290 && reloj.elapsed() < 20000, qPrintable(QString::number(reloj.elapsed())));
    }
    {
        KovResultados set;
        for (const QString &nombre : kNombres)
            QVERIFY(set.escribe(dir.filePath(nombre), escribeTexto("new")));
        const Avisos avisos;
        QVERIFY(!set.publica(dir.path()));
        QCOMPARE(Avisos::lista(),
                 QStringList(
                     QStringLiteral("No llegó el turno de publicar en %1/: otro proceso lo retiene").arg(dir.path())));
    }
    QCOMPARE(todo(dir.path()), QStringList{"a.txt"});
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("a.txt"))), QByteArray("earlier"));

    // Two sets of this process wait for the held folder at once: each fails within one bound of its own start. A set
    // into another folder meanwhile goes in at once, whatever its folder's numbers: one whose numbers fall beside the
    // held folder's in any table of this process's included.
    {
        const QTemporaryDir otra;
        const QString cercana = carpetaDeNumerosCercanos(dir.path(), otra.path());
        QVERIFY(!cercana.isEmpty());
        const EsperaTurno espera(kCota);
        const Avisos avisos;
        VigilaTurno vigila(dir.path());
        SetAparte primero(dir.path(), "first");
        QVERIFY(vigila.pedido());
        SetAparte segundo(dir.path(), "second");
        KovResultados set;
        for (const QString &nombre : kNombres)
            QVERIFY(set.escribe(QDir(cercana).filePath(nombre), escribeTexto("near")));
        QVERIFY(set.publica(cercana));
        QVERIFY(!primero.hecho);
        QCOMPARE(todo(cercana), kNombres);
        primero.hilo->wait();
        segundo.hilo->wait();
        for (const SetAparte *s : {&primero, &segundo}) {
            QVERIFY(!s->publicado);
            QVERIFY2(s->duro >= kCota - 10 && s->duro < kCota * 3 / 2, qPrintable(QString::number(s->duro)));
        }
        QCOMPARE(Avisos::lista().size(), 2);
    }
    QCOMPARE(todo(dir.path()), QStringList{"a.txt"});

    otro->closeWriteChannel();
    QVERIFY(otro->waitForFinished(30000));
    QCOMPARE(otro->exitCode(), 0);
    KovResultados set;
    for (const QString &nombre : kNombres)
        QVERIFY(set.escribe(dir.filePath(nombre), escribeTexto("new")));
    QVERIFY(set.publica(dir.path()));
    QCOMPARE(todo(dir.path()), kNombres);
}

// Services publishing the same names into one folder at once take turns: every set goes in whole, none fails, and
// nothing of any is left.
void TestKovCarpeta::servicesTakeTurns()
{
    QTemporaryDir dir;
    std::vector<CopiaViva> copias;
    for (const char *quien : {"uno", "dos", "tres"})
        copias.push_back(inicia(QStringLiteral("publica"), dir.path(), QLatin1String(quien)));
    for (const CopiaViva &c : copias) {
        QVERIFY(c->waitForFinished(300000));
        QCOMPARE(c->exitCode(), 0);
        QCOMPARE(c->readAllStandardOutput().trimmed(), QByteArray("0"));
    }
    QCOMPARE(todo(dir.path()), kNombres);
    const QByteArray primero = leeArchivo(dir.filePath(kNombres.first()));
    for (const QString &nombre : kNombres)
        QCOMPARE(leeArchivo(dir.filePath(nombre)), primero);
}

// Another service's set asks for a folder's turn while this process's sets publish into it back to back, on moves
// slow as a slow stick's: it gets the turn within a few of their publications, never waiting for a turn that was let
// go.
void TestKovCarpeta::turnGoesRoundTheProcesses()
{
    QTemporaryDir dir;
    Simulada simulada;
    simulada.antes = [](const Llamada &l) {
        if (std::strchr("xnr", l.tipo) && !l.otro)
            QThread::msleep(20);
    };
    const ConSimulada con(simulada);
    std::atomic<bool> basta{false};
    std::atomic<int> hechas{0};
    std::vector<std::unique_ptr<QThread>> hilos;
    // However the test ends, its sets end before the folder and the calls they go through go.
    const auto acaba = qScopeGuard([&] {
        basta = true;
        for (const auto &h : hilos)
            h->wait();
    });
    for (int i = 0; i < 4; ++i) {
        hilos.emplace_back(QThread::create([&] {
            while (!basta) {
                KovResultados set;
                for (const QString &nombre : kNombres) {
                    if (!set.escribe(dir.filePath(nombre), escribeTexto("ours")))
                        return;
                }
                if (set.publica(dir.path()))
                    ++hechas;
            }
        }));
        hilos.back()->start();
    }
    QTRY_VERIFY_WITH_TIMEOUT(hechas >= 4, 30000);
    const CopiaViva otro = inicia(QStringLiteral("una"), dir.path(), QStringLiteral("theirs"));
    QTRY_VERIFY_WITH_TIMEOUT(otro->canReadLine() || otro->state() == QProcess::NotRunning, 60000);
    const int alPedir = hechas;
    const QByteArray pide = otro->readLine();
    QTRY_VERIFY_WITH_TIMEOUT(otro->canReadLine() || otro->state() == QProcess::NotRunning, 60000);
    const int alTomar = hechas;
    const QByteArray tomado = otro->readLine();
    basta = true;
    for (const auto &h : hilos)
        h->wait();
    QCOMPARE(pide, QByteArray("asking\n"));
    QCOMPARE(tomado, QByteArray("1\n"));
    // The one under way when it asked, and at most a couple more that its wake-up was slower than.
    QVERIFY2(alTomar - alPedir <= 3, qPrintable(QString::number(alTomar - alPedir)));
    QCOMPARE(todo(dir.path()), kNombres);
}

// The folder a set's path names is renamed while the set waits for its turn: the set fails, publishing nothing there
// or anywhere, and its files go from the renamed folder.
void TestKovCarpeta::folderRenamedDuringTheWait()
{
    QTemporaryDir dir;
    const QString antes = dir.filePath(QStringLiteral("work"));
    const QString despues = dir.filePath(QStringLiteral("moved"));
    QVERIFY(QDir().mkdir(antes));
    const EsperaTurno espera(30000);
    const Avisos avisos;
    {
        // Held by this test, as another process would hold it: a lock of another open of the folder.
        KovDescriptor retenida(::open(QFile::encodeName(antes).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(retenida.isOpen());
        QCOMPARE(::flock(retenida.get(), LOCK_EX), 0);
        VigilaTurno vigila(antes);
        SetAparte set(antes, "new");
        // Let go before the set is waited for, however the test ends.
        const auto suelta = qScopeGuard([&] { retenida.close(); });
        QVERIFY(vigila.pedido());
        QVERIFY(QDir().rename(antes, despues));
        QVERIFY(retenida.close());
        set.hilo->wait();
        QVERIFY(!set.publicado);
    }
    QCOMPARE(todo(despues), QStringList());
    QVERIFY(!QFileInfo::exists(antes));
    const QString aviso = QStringLiteral("La carpeta %1/ ya no es la de la publicación: ningún nombre cambió");
    QCOMPARE(Avisos::lista(), QStringList(aviso.arg(antes)));
}

// On a file system that keeps no locks the sets go in without a turn across processes, and the log says so once for
// that file system.
void TestKovCarpeta::folderWithoutLocks()
{
    QTemporaryDir dir;
    Simulada simulada;
    simulada.armada = true;
    Falla sinCerrojos;
    sinCerrojos.tipos = "k";
    const QByteArray paso = QFile::encodeName(QFileInfo(dir.path()).fileName());
    sinCerrojos.donde = [paso](const Llamada &l) { return l.desde == paso; };
    sinCerrojos.cadaVez = true;
    sinCerrojos.error = ENOLCK;
    simulada.fallas.push_back(sinCerrojos);
    const ConSimulada con(simulada);
    const Avisos avisos;
    for (const QByteArray &bytes : {QByteArray("first"), QByteArray("second")}) {
        KovResultados set;
        for (const QString &nombre : kNombres)
            QVERIFY(set.escribe(dir.filePath(nombre), escribeTexto(bytes)));
        QVERIFY(set.publica(dir.path()));
    }
    QCOMPARE(todo(dir.path()), kNombres);
    QCOMPARE(leeArchivo(dir.filePath(kNombres.first())), QByteArray("second"));
    const QString aviso =
        QStringLiteral("El sistema de archivos de %1/ no guarda cerrojos: allí los procesos no se turnan al publicar");
    QCOMPARE(Avisos::lista(), QStringList(aviso.arg(dir.path())));
}

// A link another user's file refuses where links are protected is that file's answer: the file system still makes
// links for the next file.
void TestKovCarpeta::linkRefusedForOneFile()
{
    QTemporaryDir dir;
    for (const char *n : {"ajeno", "propio"}) {
        QFile f(dir.filePath(QLatin1String(n)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Every link of "ajeno" refused with EPERM, as protected links refuse one of another user's file.
    Simulada simulada;
    simulada.armada = true;
    Falla ajeno;
    ajeno.tipos = "l";
    ajeno.donde = [](const Llamada &l) { return l.desde == "ajeno"; };
    ajeno.cadaVez = true;
    ajeno.error = EPERM;
    simulada.fallas.push_back(ajeno);
    simulada.ajenos.insert("ajeno");
    {
        const ConSimulada con(simulada);
        const KovCarpeta carpeta(dir.path());
        QCOMPARE(carpeta.enlaza("ajeno", carpeta, "ajeno2"), ENOTSUP);
        QCOMPARE(carpeta.enlaza("propio", carpeta, "propio2"), 0);
        QCOMPARE(enlaces(), 2);
        QCOMPARE(carpeta.enlaza("ajeno", carpeta, "ajeno3"), ENOTSUP);
        QCOMPARE(enlaces(), 3);
    }
    // Where the file system itself refuses, it is learnt, and not asked again.
    simulada.ajenos.clear();
    {
        const ConSimulada con(simulada);
        const KovCarpeta otra(dir.path());
        QCOMPARE(otra.enlaza("ajeno", otra, "ajeno4"), ENOTSUP);
        QCOMPARE(otra.enlaza("propio", otra, "propio3"), ENOTSUP);
        QCOMPARE(enlaces(), 1);
    }
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("propio2"))));
}

// Each listing of one open folder starts from its first name.
void TestKovCarpeta::listedAgainFromTheStart()
{
    QTemporaryDir dir;
    for (const char *n : {"a", "b", "c"}) {
        QFile f(dir.filePath(QLatin1String(n)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const KovCarpeta carpeta(dir.path());
    const auto todos = [](const char *n) { return n[0] != '.'; };
    QCOMPARE(carpeta.nombres(todos).size(), size_t(3));
    QCOMPARE(carpeta.nombres(todos).size(), size_t(3));
}

void TestKovCarpeta::moveNeverReplaces_data()
{
    QTest::addColumn<Sistema>("sistema");
    QTest::newRow("a rename that refuses to replace") << Sistema::SinIntercambio;
    QTest::newRow("links only") << Sistema::SoloLinks;
    QTest::newRow("neither") << Sistema::Nada;
}

// However the file system moves a file into a free name, a name that holds one keeps it.
void TestKovCarpeta::moveNeverReplaces()
{
    QFETCH(Sistema, sistema);
    QTemporaryDir dir;
    for (const char *n : {"nuevo", "tomado"}) {
        QFile f(dir.filePath(QLatin1String(n)));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(n) > 0);
    }
    Simulada simulada;
    simulada.sistema = sistema;
    int tomado;
    int libre;
    {
        const ConSimulada con(simulada);
        const KovCarpeta carpeta(dir.path());
        tomado = carpeta.mueveSinReemplazar("nuevo", carpeta, "tomado");
        libre = carpeta.mueveSinReemplazar("nuevo", carpeta, "libre");
    }
    QCOMPARE(tomado, EEXIST);
    QCOMPARE(libre, 0);
    QCOMPARE(todo(dir.path()), (QStringList{"libre", "tomado"}));
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("tomado"))), QByteArray("tomado"));
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("libre"))), QByteArray("nuevo"));
}

// A link under a result name is that name's entry, never what it points to: a set goes in over it, even where it
// points to a folder, and puts it back as it was.
void TestKovCarpeta::looksNeverFollowALink()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("carpeta")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("carpeta")), dir.filePath(QStringLiteral("a.txt"))));
    const KovCarpeta carpeta(dir.path());
    struct stat visto;
    QCOMPARE(carpeta.mira("a.txt", &visto), 0);
    QVERIFY(S_ISLNK(visto.st_mode));

    for (const bool falla : {true, false}) {
        KovResultados set;
        QVERIFY(set.escribe(dir.filePath(QStringLiteral("a.txt")), escribeTexto("new")));
        QVERIFY(set.escribe(dir.filePath(QStringLiteral("b.txt")), escribeTexto("new")));
        // The second name's move fails: the first goes back.
        Simulada simulada;
        simulada.armada = true;
        if (falla)
            simulada.fallas.push_back(rechazaConNombre("b.txt", "xnr"));
        bool publicado;
        {
            const ConSimulada con(simulada);
            publicado = set.publica(dir.path());
        }
        QCOMPARE(publicado, !falla);
        if (falla) {
            QCOMPARE(todo(dir.path()), (QStringList{"a.txt", "carpeta"}));
            QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("a.txt"))).symLinkTarget(),
                     dir.filePath(QStringLiteral("carpeta")));
        }
    }
    QCOMPARE(todo(dir.path()), (QStringList{"a.txt", "b.txt", "carpeta"}));
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("a.txt"))), QByteArray("new"));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(kCopia))
        return copia();
    QCoreApplication app(argc, argv);
    TestKovCarpeta tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_kovcarpeta.moc"
