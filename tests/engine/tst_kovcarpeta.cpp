#include "kovcarpeta.h"

#include "kovresultados.h"

#include "carpetasimulada.h"
#include "publicacionfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// A publication's bound on its wait for the turn, for as long as it lives.
class EsperaTurno
{
public:
    explicit EsperaTurno(int ms) { KovResultados::setEsperaTurno(ms); }
    ~EsperaTurno() { KovResultados::setEsperaTurno(0); }
    EsperaTurno(const EsperaTurno &) = delete;
    EsperaTurno &operator=(const EsperaTurno &) = delete;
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
