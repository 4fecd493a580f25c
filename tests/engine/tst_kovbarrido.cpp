#include "kovbarrido.h"

#include "kovcarpeta.h"
#include "kovdiario.h"
#include "kovresultados.h"

#include "carpetasimulada.h"
#include "publicacionfixture.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names of ended writers of other processes, as a killed service leaves them.
const char kIlegible[] = ".kov-4194305-0123456789abcdef-ilegible-9.jnl";
const char kDelIlegible[] = ".kov-4194305-0123456789abcdef-ilegible-3.tmp";
const char kSuelto[] = ".kov-4194306-0123456789abcdef-suelto-1.tmp";

// A folder that refuses every rename and link from the first that touches `desde` on, and every one of names that
// hold `etiqueta`.
Simulada rechazando(const QByteArray &desde, const QByteArray &etiqueta = QByteArray())
{
    Simulada s;
    s.armada = true;
    s.fallas.push_back(rechazaDesde(desde, "xnrl"));
    if (!etiqueta.isEmpty())
        s.fallas.push_back(rechazaConNombre(etiqueta, "xnrl"));
    return s;
}

const QStringList kNombres{"a.txt", "b.txt", "c.txt", "d.txt"};

// What the set's files hold beside the earlier ones: other bytes of another size, other bytes of the same size, or the
// very bytes.
enum class Bytes { Otros, MismoLargo, Iguales };

// The folder of a row: earlier files under a.txt and c.txt, the others free.
struct Anteriores
{
    QHash<QString, ino_t> inodos;
};

bool plantaAnteriores(const QString &carpeta, Anteriores *a)
{
    for (const QString &nombre : {QStringLiteral("a.txt"), QStringLiteral("c.txt")}) {
        const QString ruta = QDir(carpeta).filePath(nombre);
        if (!escribeArchivo(ruta, "earlier " + nombre.toLatin1()))
            return false;
        a->inodos.insert(nombre, inodo(ruta));
    }
    return true;
}

// Empty where every name holds its earlier file, the very one, the free names are free, and of the sets' names only
// `quedan` are left.
QString comoEstaban(const QString &carpeta, const Anteriores &a, const QStringList &quedan = QStringList())
{
    if (restos(carpeta) != quedan)
        return QStringLiteral("left: ") + todo(carpeta).join(' ');
    for (const QString &nombre : kNombres) {
        const QString ruta = QDir(carpeta).filePath(nombre);
        if (a.inodos.contains(nombre)) {
            if (leeArchivo(ruta) != "earlier " + nombre.toLatin1() || inodo(ruta) != a.inodos.value(nombre))
                return nombre + QStringLiteral(" does not hold its earlier file: ") + todo(carpeta).join(' ');
        } else if (QFileInfo::exists(ruta)) {
            return nombre + QStringLiteral(" is not free: ") + todo(carpeta).join(' ');
        }
    }
    return QString();
}

// Leaves a set whose writer is gone half in: `bytes` went into the names up to the first that touches `desde`, and
// the folder refused every change from then on, the roll-back's too, and every change of names that hold
// `rechazaEtiqueta`. Its journal stays.
bool dejaAMedias(const QString &carpeta, const QByteArray &desde, const QString &etiqueta = QStringLiteral("medias"),
                 const QByteArray &bytes = "new", const QByteArray &rechazaEtiqueta = QByteArray())
{
    KovResultados set;
    set.setEtiqueta(etiqueta);
    for (const QString &nombre : kNombres) {
        if (!set.escribe(QDir(carpeta).filePath(nombre), escribeTexto(bytes)))
            return false;
    }
    const ConSimulada con(rechazando(desde, rechazaEtiqueta));
    const Avisos avisos;
    return !set.publica(carpeta) && !diarios(carpeta).isEmpty();
}

// A folder with its earlier files, another writer's file ready beside it, and a set of "new" written for every name.
struct ConOtro
{
    QTemporaryDir dir;
    Anteriores anteriores;
    KovResultados set;

    bool prepara()
    {
        if (!plantaAnteriores(dir.path(), &anteriores)
            || !escribeArchivo(dir.filePath(QStringLiteral("otro")), "another writer's"))
            return false;
        for (const QString &nombre : kNombres) {
            if (!set.escribe(dir.filePath(nombre), escribeTexto("new")))
                return false;
        }
        return true;
    }
    // The other writer renames its file over a.txt, once.
    void llega()
    {
        const QString otro = dir.filePath(QStringLiteral("otro"));
        if (QFileInfo::exists(otro))
            ::rename(QFile::encodeName(otro).constData(),
                     QFile::encodeName(dir.filePath(QStringLiteral("a.txt"))).constData());
    }
    // The earlier file of a.txt waits aside, whole.
    bool apartado()
    {
        for (const QString &n : restos(dir.path())) {
            if (inodo(dir.filePath(n)) == anteriores.inodos.value(QStringLiteral("a.txt")))
                return leeArchivo(dir.filePath(n)) == "earlier a.txt";
        }
        return false;
    }
};

QString journalDe(const QString &carpeta)
{
    const QStringList jnl = diarios(carpeta);
    return jnl.size() == 1 ? jnl.first() : QString();
}

// A journal as the build before the last one wrote it: no numbers of its own, marks of five fields. Empty where
// `texto` is not a journal.
QByteArray aFormato1(const QByteArray &texto)
{
    const QByteArray fin("\nkov-fin\n");
    QByteArray hecho;
    for (int pos = 0; pos < texto.size();) {
        const int salto = texto.indexOf('\n', pos);
        if (texto[pos] != 'K' || salto < 0)
            return QByteArray();
        const int largo = texto.mid(pos + 1, salto - pos - 1).toInt();
        QList<QByteArray> campos = texto.mid(salto + 1, largo - 1).split('\0');
        pos = salto + 1 + largo + fin.size();
        if (campos[0] == "kov-diario-2") {
            campos[0] = "kov-diario-1";
            campos.removeAt(1);
        }
        for (QByteArray &campo : campos) {
            const QList<QByteArray> partes = campo.split(' ');
            if (partes.size() >= 6)
                campo = partes.mid(0, 5).join(' ');
        }
        const QByteArray cuerpo = campos.join('\0') + '\0';
        hecho += 'K' + QByteArray::number(cuerpo.size()) + '\n' + cuerpo + fin;
    }
    return hecho;
}

} // namespace

class TestKovBarrido : public QObject
{
    Q_OBJECT

private slots:
    void unreadableJournalKeepsItsWriterOnly_data();
    void unreadableJournalKeepsItsWriterOnly();
    void anotherUsersJournalKeepsItsWriter();
    void leftByThisProcessGoes_data();
    void leftByThisProcessGoes();
    void recordsOfTheBuildBeforeFailClosed_data();
    void recordsOfTheBuildBeforeFailClosed();
    void laterPublicationLetsGo();
    void remountedVolume_data();
    void remountedVolume();
    void stackedSetsNewestFirst();
    void journalCutShort_data();
    void journalCutShort();
    void temporaryChangedSinceItsLook();
    void journalGoneAsItsLockIsTaken();
    void journalBackAfterItsCommit();
    void anotherWritersFileGoesBackToItsName();
    void nameTakenBeforeTheCommitFailsTheSet();
    void commitKeepsWhatWaitsForANameTakenSince();
    void thisProcesssLiveSetStays();
    void journalNamingAnotherWriter();
};

void TestKovBarrido::unreadableJournalKeepsItsWriterOnly_data()
{
    QTest::addColumn<QByteArray>("contenido");

    QTest::newRow("zeros") << QByteArray(4096, '\0');
    // What a power cut may leave past a journal's end.
    QTest::newRow("a trailing NUL") << QByteArray("journal");
    QByteArray azar(3000, Qt::Uninitialized);
    QRandomGenerator semilla(7);
    for (char &c : azar)
        c = char(semilla.bounded(256));
    QTest::newRow("random bytes") << azar;
    QTest::newRow("larger than any journal") << QByteArray((1 << 20) + 1, 'K');
}

// A journal that cannot be read, beside a set left half in: the set is rolled back whole, what the unreadable
// journal's writer named stays as it is, another writer's leftover goes, and the job logs the journal's name once.
void TestKovBarrido::unreadableJournalKeepsItsWriterOnly()
{
    QFETCH(QByteArray, contenido);
    QTemporaryDir dir;
    Anteriores anteriores;
    QVERIFY(plantaAnteriores(dir.path(), &anteriores));
    QVERIFY(dejaAMedias(dir.path(), "c.txt"));
    if (contenido == "journal")
        contenido = leeArchivo(dir.filePath(journalDe(dir.path()))) + '\0';
    QVERIFY(escribeArchivo(dir.filePath(QLatin1String(kIlegible)), contenido));
    QVERIFY(escribeArchivo(dir.filePath(QLatin1String(kDelIlegible)), "earlier file it set aside"));
    QVERIFY(escribeArchivo(dir.filePath(QLatin1String(kSuelto)), "left"));

    for (int job = 0; job < 2; ++job) {
        const Avisos avisos;
        QVERIFY(siguienteJob(dir.path()));
        QCOMPARE(Avisos::lista().filter(QLatin1String(kIlegible)),
                 QStringList(QStringLiteral("El diario %1 no se puede leer: quedan los archivos de quien lo escribió")
                                 .arg(QLatin1String(kIlegible))));
    }
    const QString mal = comoEstaban(dir.path(), anteriores, {kDelIlegible, kIlegible});
    QVERIFY2(mal.isEmpty(), qPrintable(mal));
    QCOMPARE(leeArchivo(dir.filePath(QLatin1String(kIlegible))), contenido);
    QCOMPARE(leeArchivo(dir.filePath(QLatin1String(kDelIlegible))), QByteArray("earlier file it set aside"));
}

// Another user's set went in half over names of a folder both users write to, the earlier file it set aside owned by
// this user: its journal is none of this user's to read, but what its writer named waits for that writer's own sweep.
void TestKovBarrido::anotherUsersJournalKeepsItsWriter()
{
    if (::geteuid() != 0)
        QSKIP("only root can make another user's file");
    QTemporaryDir dir;
    Anteriores anteriores;
    QVERIFY(plantaAnteriores(dir.path(), &anteriores));
    QVERIFY(dejaAMedias(dir.path(), "c.txt", QStringLiteral("otro")));
    const QString jnl = journalDe(dir.path());
    QVERIFY(!jnl.isEmpty());
    // A user namespace maps no other user.
    if (::chown(QFile::encodeName(dir.filePath(jnl)).constData(), 65534, 65534) != 0)
        QSKIP("no other user here");
    const QStringList suyos = restos(dir.path());
    QVERIFY(escribeArchivo(dir.filePath(QLatin1String(kSuelto)), "left"));

    KovResultados::barreComoOtro(dir.path());
    QVERIFY(siguienteJob(dir.path()));
    QCOMPARE(restos(dir.path()), suyos);
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("a.txt"))), QByteArray("new"));
    // Given back to its user, whose next job rolls it back.
    QCOMPARE(::chown(QFile::encodeName(dir.filePath(jnl)).constData(), 0, 0), 0);
    QVERIFY(siguienteJob(dir.path()));
    const QString mal = comoEstaban(dir.path(), anteriores);
    QVERIFY2(mal.isEmpty(), qPrintable(mal));
}

void TestKovBarrido::leftByThisProcessGoes_data()
{
    QTest::addColumn<QString>("como");
    QTest::newRow("the commit's removals fail") << "commit";
    QTest::newRow("dropped while no folder can be opened") << "sin carpeta";
}

// What one of this process's sets left and holds no more is the next job's to take up, as another process's would be.
void TestKovBarrido::leftByThisProcessGoes()
{
    QFETCH(QString, como);
    QTemporaryDir dir;
    Anteriores anteriores;
    QVERIFY(plantaAnteriores(dir.path(), &anteriores));
    if (como == "commit") {
        KovResultados set;
        for (const QString &nombre : kNombres)
            QVERIFY(set.escribe(dir.filePath(nombre), escribeTexto("new")));
        Simulada simulada;
        simulada.armada = true;
        simulada.fallas.push_back(rechazaConNombre(".tmp", "q"));
        const ConSimulada con(simulada);
        QVERIFY(set.publica(dir.path()));
        QVERIFY(!restos(dir.path()).isEmpty());
    } else {
        KovResultados set;
        QVERIFY(set.escribe(dir.filePath(QStringLiteral("a.txt")), escribeTexto("new")));
        Simulada sinCarpetas;
        sinCarpetas.armada = true;
        Falla carpetas;
        carpetas.tipos = "a";
        carpetas.donde = [](const Llamada &l) { return (l.banderas & O_DIRECTORY) != 0; };
        carpetas.cadaVez = true;
        carpetas.error = EMFILE;
        sinCarpetas.fallas.push_back(carpetas);
        {
            const ConSimulada con(sinCarpetas);
            set.descarta();
        }
        // Removed by its path, under its lock, as the folder could not be opened.
        QVERIFY2(restos(dir.path()).isEmpty(), qPrintable(todo(dir.path()).join(' ')));
    }
    QVERIFY(siguienteJob(dir.path()));
    QVERIFY2(restos(dir.path()).isEmpty(), qPrintable(todo(dir.path()).join(' ')));
    if (como == "commit") {
        for (const QString &nombre : kNombres)
            QCOMPARE(leeArchivo(dir.filePath(nombre)), QByteArray("new"));
    }
}

void TestKovBarrido::recordsOfTheBuildBeforeFailClosed_data()
{
    QTest::addColumn<QString>("enNombre");
    QTest::addColumn<bool>("conTemporal");
    QTest::addColumn<bool>("vuelve");

    // The name free: the earlier file goes back.
    QTest::newRow("name free") << QString() << false << true;
    // The set's file the record names under the name: it goes, and the earlier file back.
    QTest::newRow("the set's file under the name") << "nuevo" << false << true;
    // Another file under the name, the set's temporary gone: the earlier file stays aside, whole.
    QTest::newRow("another file, temporary gone") << "otro" << true << false;
    QTest::newRow("another file") << "otro" << false << false;
}

// A record of the build before puts its earlier file back only into a free name, and never removes it because a name
// is absent.
void TestKovBarrido::recordsOfTheBuildBeforeFailClosed()
{
    QFETCH(QString, enNombre);
    QFETCH(bool, conTemporal);
    QFETCH(bool, vuelve);
    QTemporaryDir dir;
    const QString apartado = QStringLiteral(".kov-4194307-12-3.tmp");
    const QString registro = QStringLiteral(".kov-4194307-12-4.reg");
    QVERIFY(escribeArchivo(dir.filePath(apartado), "earlier"));
    const ino_t anterior = inodo(dir.filePath(apartado));
    QByteArray marca;
    if (!enNombre.isEmpty()) {
        QVERIFY(escribeArchivo(dir.filePath(QStringLiteral("a.txt")), enNombre.toLatin1()));
        struct stat estado;
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(QStringLiteral("a.txt"))).constData(), &estado), 0);
        if (enNombre == "nuevo")
            marca = QByteArray::number(quint64(estado.st_dev)) + ' ' + QByteArray::number(quint64(estado.st_ino)) + ' '
                    + QByteArray::number(qint64(estado.st_size)) + ' '
                    + QByteArray::number(qint64(estado.st_mtim.tv_sec)) + ' '
                    + QByteArray::number(qint64(estado.st_mtim.tv_nsec));
    }
    const QByteArray temporal = conTemporal ? QByteArray(".kov-4194307-12-2.tmp") : QByteArray();
    const QByteArray texto =
        QByteArray("kov-registro-1") + '\0' + apartado.toLatin1() + '\0' + "a.txt" + '\0' + temporal + '\0' + marca + '\0';
    QVERIFY(escribeArchivo(dir.filePath(registro), texto));

    QVERIFY(siguienteJob(dir.path()));
    if (vuelve) {
        QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("a.txt"))), QByteArray("earlier"));
        QCOMPARE(inodo(dir.filePath(QStringLiteral("a.txt"))), anterior);
        QVERIFY2(restos(dir.path()).isEmpty(), qPrintable(todo(dir.path()).join(' ')));
    } else {
        QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("a.txt"))), enNombre.toLatin1());
        QCOMPARE(leeArchivo(dir.filePath(apartado)), QByteArray("earlier"));
        QCOMPARE(restos(dir.path()), (QStringList{apartado, registro}));
    }
}

// A set left half in whose first name another writer took since waits there, its earlier file aside; once a later
// publication takes that name, the journal lets that earlier file go and is done.
void TestKovBarrido::laterPublicationLetsGo()
{
    QTemporaryDir dir;
    Anteriores anteriores;
    QVERIFY(plantaAnteriores(dir.path(), &anteriores));
    QVERIFY(dejaAMedias(dir.path(), "c.txt"));
    QVERIFY(escribeArchivo(dir.filePath(QStringLiteral("otro")), "another writer's"));
    QCOMPARE(::rename(QFile::encodeName(dir.filePath(QStringLiteral("otro"))).constData(),
                      QFile::encodeName(dir.filePath(QStringLiteral("a.txt"))).constData()),
             0);
    {
        const Avisos avisos;
        QVERIFY(siguienteJob(dir.path()));
    }
    // The other names went back; the first keeps the other writer's file, its earlier one waiting aside.
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("a.txt"))), QByteArray("another writer's"));
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("c.txt"))), QByteArray("earlier c.txt"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("b.txt"))));
    QCOMPARE(restos(dir.path()).size(), 2);

    QVERIFY(siguienteJob(dir.path(), QStringLiteral("a.txt"), "later", true));
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("a.txt"))), QByteArray("later"));
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("c.txt"))), QByteArray("earlier c.txt"));
    QVERIFY2(restos(dir.path()).isEmpty(), qPrintable(todo(dir.path()).join(' ')));
}

void TestKovBarrido::remountedVolume_data()
{
    QTest::addColumn<dev_t>("corrimiento");
    QTest::addColumn<bool>("intercambia");
    QTest::addColumn<int>("bytes");

    QTest::newRow("every number changed") << dev_t(1) << false << int(Bytes::Otros);
    // The numbers handed out again come back swapped between a set's file and the earlier file of its name.
    QTest::newRow("numbers swapped between the sets") << dev_t(1) << true << int(Bytes::Otros);
    // So swapped, the device's number and the journal's own as they were: each file is known by what the journal
    // noted of it, never by a number alone.
    QTest::newRow("numbers swapped, the journal's kept") << dev_t(0) << true << int(Bytes::Otros);
    QTest::newRow("numbers swapped, the journal's kept, files of one size and second")
        << dev_t(0) << true << int(Bytes::MismoLargo);
    // The set's files of the earlier files' sizes, other bytes, times a second apart, within what a coarse volume
    // keeps: the earlier files' own fingerprints tell them apart.
    QTest::newRow("files of one size and second") << dev_t(1) << false << int(Bytes::MismoLargo);
    // The set's files hold the earlier files' bytes: either carries the earlier content, and the earlier file itself
    // goes back.
    QTest::newRow("the same bytes in both sets") << dev_t(1) << false << int(Bytes::Iguales);
    QTest::newRow("the same bytes, numbers swapped, the journal's kept") << dev_t(0) << true << int(Bytes::Iguales);
}

// A set left half in, found on a volume mounted again: each file whose numbers no longer show what the journal noted
// is known by its size, time and bytes, and the set goes back whole, nothing left behind and nothing logged.
void TestKovBarrido::remountedVolume()
{
    QFETCH(dev_t, corrimiento);
    QFETCH(bool, intercambia);
    QFETCH(int, bytes);
    QTemporaryDir dir;
    Anteriores anteriores;
    QVERIFY(plantaAnteriores(dir.path(), &anteriores));
    if (bytes != int(Bytes::Otros)) {
        // A second older than the set's files: within what a coarse volume keeps, though not the same second.
        for (const QString &nombre : anteriores.inodos.keys()) {
            struct timespec tiempos[2];
            QCOMPARE(::clock_gettime(CLOCK_REALTIME, &tiempos[1]), 0);
            tiempos[1].tv_sec -= 1;
            tiempos[0] = tiempos[1];
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(dir.filePath(nombre)).constData(), tiempos, 0), 0);
        }
    }
    {
        KovResultados set;
        for (const QString &nombre : kNombres) {
            const QByteArray anterior = "earlier " + nombre.toLatin1();
            const QByteArray datos = bytes == int(Bytes::Iguales)      ? anterior
                                     : bytes == int(Bytes::MismoLargo) ? anterior.toUpper()
                                                                       : QByteArray("new");
            QVERIFY(set.escribe(dir.filePath(nombre), escribeTexto(datos)));
        }
        const ConSimulada con(rechazando("c.txt"));
        const Avisos avisos;
        QVERIFY(!set.publica(dir.path()));
    }
    Simulada remontado;
    remontado.corrimiento = corrimiento;
    if (intercambia) {
        const ino_t nuevo = inodo(dir.filePath(QStringLiteral("a.txt")));
        const ino_t anterior = anteriores.inodos.value(QStringLiteral("a.txt"));
        remontado.cambios.insert(nuevo, anterior);
        remontado.cambios.insert(anterior, nuevo);
    }
    {
        const ConSimulada con(remontado);
        const Avisos avisos;
        QVERIFY(siguienteJob(dir.path()));
        QVERIFY2(Avisos::lista().isEmpty(), qPrintable(Avisos::lista().join('\n')));
    }
    // No earlier file is lost, wherever it waits.
    for (const QString &nombre : anteriores.inodos.keys()) {
        bool hallado = false;
        for (const QString &n : todo(dir.path()))
            hallado = hallado || inodo(dir.filePath(n)) == anteriores.inodos.value(nombre);
        QVERIFY2(hallado, qPrintable(nombre + QStringLiteral(" lost: ") + todo(dir.path()).join(' ')));
    }
    const QString mal = comoEstaban(dir.path(), anteriores);
    QVERIFY2(mal.isEmpty(), qPrintable(mal));
}

// Two sets left half in, the later over the names of the earlier: the later goes back first, which gives the earlier
// its files back, and then the earlier, so that one job puts every name back.
void TestKovBarrido::stackedSetsNewestFirst()
{
    QTemporaryDir dir;
    Anteriores anteriores;
    QVERIFY(plantaAnteriores(dir.path(), &anteriores));
    QVERIFY(dejaAMedias(dir.path(), "c.txt", QStringLiteral("uno")));
    QVERIFY(dejaAMedias(dir.path(), "c.txt", QStringLiteral("dos"), "newer", "-uno-"));
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("a.txt"))), QByteArray("newer"));
    QCOMPARE(diarios(dir.path()).size(), 2);
    QVERIFY(siguienteJob(dir.path()));
    const QString mal = comoEstaban(dir.path(), anteriores);
    QVERIFY2(mal.isEmpty(), qPrintable(mal));
}

void TestKovBarrido::journalCutShort_data()
{
    QTest::addColumn<int>("nota");
    QTest::addColumn<int>("formato");
    QTest::addColumn<bool>("queda");
    // A note cut short was never acted on: the journal before it stands, and the set goes back.
    QTest::newRow("a note cut short") << 1 << 2 << false;
    // A journal reaches its name whole: one cut short there was written in place by a build before, which may have
    // changed names before it was on the disk, and its writer's files stay.
    QTest::newRow("the first record cut short") << 0 << 2 << true;
    // The journals of the build before the last one (format 1): whole, they roll their set back; cut short or empty,
    // as a power cut left one that build never synced, they keep their writer's files.
    QTest::newRow("format 1, whole") << 2 << 1 << false;
    QTest::newRow("format 1, cut short") << 3 << 1 << true;
    QTest::newRow("format 1, empty") << 4 << 1 << true;
    // A whole journal beside set's files a power cut left short, every name still holding its earlier file or free:
    // the roll-back finishes.
    QTest::newRow("the set's files waiting cut short") << 5 << 2 << false;
}

void TestKovBarrido::journalCutShort()
{
    QFETCH(int, nota);
    QFETCH(int, formato);
    QFETCH(bool, queda);
    QTemporaryDir dir;
    Anteriores anteriores;
    QVERIFY(plantaAnteriores(dir.path(), &anteriores));
    if (nota != 0) {
        QVERIFY(dejaAMedias(dir.path(), "c.txt"));
        QFile jnl(dir.filePath(journalDe(dir.path())));
        if (nota == 1) {
            QVERIFY(jnl.open(QIODevice::Append));
            QVERIFY(jnl.write(QByteArray("K24\nanterior") + '\0' + "1") > 0);
        } else if (nota == 5) {
            // The names the set had not reached yet, one that held a file and one free: their files wait under their
            // temporaries, as the journal names them, cut short.
            QVERIFY(jnl.open(QIODevice::ReadOnly));
            const QList<QByteArray> campos = jnl.readAll().split('\0');
            for (const QByteArray &destino : {QByteArray("c.txt"), QByteArray("d.txt")}) {
                const int i = int(campos.indexOf(destino));
                QVERIFY(i > 0 && i + 1 < campos.size());
                QVERIFY(escribeArchivo(dir.filePath(QString::fromLatin1(campos[i + 1])), "n"));
            }
        } else {
            QVERIFY(jnl.open(QIODevice::ReadWrite));
            QByteArray texto = aFormato1(jnl.readAll());
            QVERIFY(!texto.isEmpty());
            texto = nota == 2 ? texto : nota == 3 ? texto.left(texto.indexOf('\0') + 3) : QByteArray();
            QVERIFY(jnl.resize(0) && jnl.seek(0) && jnl.write(texto) == texto.size());
        }
    } else {
        QVERIFY(escribeArchivo(dir.filePath(QStringLiteral(".kov-4194308-0123456789abcdef-corto-2.jnl")),
                               QByteArray("K300\nkov-diario-") + QByteArray::number(formato) + '\0' + "1 2"));
        QVERIFY(escribeArchivo(dir.filePath(QStringLiteral(".kov-4194308-0123456789abcdef-corto-1.tmp")), "new"));
    }
    const QStringList antes = restos(dir.path());
    {
        const Avisos avisos;
        QVERIFY(siguienteJob(dir.path()));
        QCOMPARE(Avisos::lista().filter(QStringLiteral("no se puede leer")).size(), queda ? 1 : 0);
    }
    if (queda) {
        // Nothing its writer made goes, and nothing goes back.
        QCOMPARE(restos(dir.path()), antes);
        return;
    }
    const QString mal = comoEstaban(dir.path(), anteriores);
    QVERIFY2(mal.isEmpty(), qPrintable(mal));
}

// A leftover temporary that another file took the name of after the sweep looked at it stays: the sweep removes
// only the file it saw.
void TestKovBarrido::temporaryChangedSinceItsLook()
{
    QTemporaryDir dir;
    QVERIFY(escribeArchivo(dir.filePath(QLatin1String(kSuelto)), "left"));
    QVERIFY(escribeArchivo(dir.filePath(QStringLiteral("otro")), "another"));
    const QByteArray otro = QFile::encodeName(dir.filePath(QStringLiteral("otro")));
    const QByteArray suelto = QFile::encodeName(dir.filePath(QLatin1String(kSuelto)));
    Simulada simulada;
    simulada.despues = [&](const Llamada &l) {
        if (l.tipo == 'm' && l.hecho == 0 && l.desde == kSuelto && QFileInfo::exists(QFile::decodeName(otro)))
            ::rename(otro.constData(), suelto.constData());
    };
    {
        const ConSimulada con(simulada);
        QVERIFY(siguienteJob(dir.path()));
    }
    QCOMPARE(leeArchivo(dir.filePath(QLatin1String(kSuelto))), QByteArray("another"));
}

// A journal whose writer removed it as the sweep took its lock is no longer one: nothing it names is touched.
void TestKovBarrido::journalGoneAsItsLockIsTaken()
{
    QTemporaryDir dir;
    Anteriores anteriores;
    QVERIFY(plantaAnteriores(dir.path(), &anteriores));
    QVERIFY(dejaAMedias(dir.path(), "c.txt"));
    const QString jnl = journalDe(dir.path());
    Simulada simulada;
    simulada.antes = [&](const Llamada &l) {
        if (l.tipo == 'k' && l.desde == jnl.toLatin1())
            QFile::remove(dir.filePath(jnl));
    };
    {
        const ConSimulada con(simulada);
        QVERIFY(siguienteJob(dir.path()));
    }
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("a.txt"))), QByteArray("new"));
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("b.txt"))), QByteArray("new"));
}

// A file system that kept the removal of what waited aside but lost the journal's removal before it: every name
// holds the set's file and the earlier files are gone, so the set was in, and the next job finishes it.
void TestKovBarrido::journalBackAfterItsCommit()
{
    QTemporaryDir dir;
    Anteriores anteriores;
    QVERIFY(plantaAnteriores(dir.path(), &anteriores));
    QString jnl;
    QByteArray bytes;
    {
        KovResultados set;
        for (const QString &nombre : kNombres)
            QVERIFY(set.escribe(dir.filePath(nombre), escribeTexto("new")));
        Simulada simulada;
        simulada.antes = [&](const Llamada &l) {
            if (l.tipo == 'q' && l.desde.endsWith(".jnl")) {
                jnl = QString::fromLatin1(l.desde);
                bytes = leeArchivo(dir.filePath(jnl));
            }
        };
        const ConSimulada con(simulada);
        QVERIFY(set.publica(dir.path()));
    }
    QVERIFY(!jnl.isEmpty());
    QVERIFY(restos(dir.path()).isEmpty());
    QVERIFY(escribeArchivo(dir.filePath(jnl), bytes));
    QVERIFY(siguienteJob(dir.path()));
    for (const QString &nombre : kNombres)
        QCOMPARE(leeArchivo(dir.filePath(nombre)), QByteArray("new"));
    QVERIFY2(restos(dir.path()).isEmpty(), qPrintable(todo(dir.path()).join(' ')));
}

// Another writer's file put under a name just before the set's move into it, which the journal could not note before
// the folder stopped taking changes: the move took it out of the name, and the next job's roll-back puts it back there,
// the later writer's.
void TestKovBarrido::anotherWritersFileGoesBackToItsName()
{
    ConOtro o;
    QVERIFY(o.prepara());
    Simulada simulada;
    simulada.armada = true;
    // The note the journal writes after the move is refused, and every change from then on: the journal stays,
    // without it, for the next job.
    Falla nota;
    nota.tipos = "wxnrlq";
    // The journal's first record is written under a name of its own, before it takes the journal's.
    nota.donde = [](const Llamada &l) { return l.tipo == 'w' && l.desde.endsWith(".jnl"); };
    nota.en = 1;
    nota.desdeEntonces = true;
    simulada.fallas.push_back(nota);
    simulada.antes = [&](const Llamada &l) {
        if (!l.otro && l.hacia == "a.txt")
            o.llega();
    };
    {
        const ConSimulada con(simulada);
        const Avisos avisos;
        QVERIFY(!o.set.publica(o.dir.path()));
    }
    QVERIFY(siguienteJob(o.dir.path()));
    QCOMPARE(leeArchivo(o.dir.filePath(QStringLiteral("a.txt"))), QByteArray("another writer's"));
    QCOMPARE(leeArchivo(o.dir.filePath(QStringLiteral("c.txt"))), QByteArray("earlier c.txt"));
    QCOMPARE(todo(o.dir.path()), (QStringList{"a.txt", "c.txt"}));
}

// Another writer's file put under a name after the set's file went in, before the commit: the set is not in, and
// answers so; that name keeps the later writer's file, its earlier file waiting aside, and the others go back.
void TestKovBarrido::nameTakenBeforeTheCommitFailsTheSet()
{
    ConOtro o;
    QVERIFY(o.prepara());
    Simulada simulada;
    simulada.armada = true;
    // Once the last name took its file.
    simulada.despues = [&](const Llamada &l) {
        if (!l.otro && l.hacia == "d.txt")
            o.llega();
    };
    {
        const ConSimulada con(simulada);
        const Avisos avisos;
        QVERIFY(!o.set.publica(o.dir.path()));
    }
    QCOMPARE(leeArchivo(o.dir.filePath(QStringLiteral("a.txt"))), QByteArray("another writer's"));
    QCOMPARE(leeArchivo(o.dir.filePath(QStringLiteral("c.txt"))), QByteArray("earlier c.txt"));
    QVERIFY(!QFileInfo::exists(o.dir.filePath(QStringLiteral("b.txt"))));
    QVERIFY(!QFileInfo::exists(o.dir.filePath(QStringLiteral("d.txt"))));
    QVERIFY2(o.apartado(), qPrintable(todo(o.dir.path()).join(' ')));
}

// What waited aside goes at the commit only while its name still holds the set's file: one another writer took in
// that moment keeps it.
void TestKovBarrido::commitKeepsWhatWaitsForANameTakenSince()
{
    ConOtro o;
    QVERIFY(o.prepara());
    Simulada simulada;
    simulada.armada = true;
    // Once the journal is gone.
    simulada.despues = [&](const Llamada &l) {
        if (!l.otro && l.tipo == 'q' && l.desde.endsWith(".jnl"))
            o.llega();
    };
    {
        const ConSimulada con(simulada);
        QVERIFY(o.set.publica(o.dir.path()));
    }
    QCOMPARE(leeArchivo(o.dir.filePath(QStringLiteral("a.txt"))), QByteArray("another writer's"));
    QCOMPARE(leeArchivo(o.dir.filePath(QStringLiteral("c.txt"))), QByteArray("new"));
    QVERIFY2(o.apartado(), qPrintable(todo(o.dir.path()).join(' ')));
}

// Where the file system keeps locks per process, the process's own sweep could take a live set's file for a left
// one: what a set of this process still holds is left to it.
void TestKovBarrido::thisProcesssLiveSetStays()
{
    QTemporaryDir dir;
    KovResultados vivo;
    QVERIFY(vivo.escribe(dir.filePath(QStringLiteral("a.txt")), escribeTexto("a")));
    const QStringList suyos = restos(dir.path());
    QCOMPARE(suyos.size(), 1);
    Simulada simulada;
    simulada.cerrojosDelProceso = true;
    {
        const ConSimulada con(simulada);
        QVERIFY(siguienteJob(dir.path()));
    }
    QCOMPARE(restos(dir.path()), suyos);
    QVERIFY(vivo.publica(dir.path()));
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("a.txt"))), QByteArray("a"));
}

// A journal names only its own writer's files: one whose entries name another writer's is none of a set's, and is
// kept and logged as unreadable, while the journal its entries came from rolls its set back.
void TestKovBarrido::journalNamingAnotherWriter()
{
    QTemporaryDir dir;
    Anteriores anteriores;
    QVERIFY(plantaAnteriores(dir.path(), &anteriores));
    QVERIFY(dejaAMedias(dir.path(), "c.txt"));
    const QByteArray copia = leeArchivo(dir.filePath(journalDe(dir.path())));
    QVERIFY(escribeArchivo(dir.filePath(QLatin1String(kIlegible)), copia));
    {
        const Avisos avisos;
        QVERIFY(siguienteJob(dir.path()));
        QCOMPARE(Avisos::lista().filter(QLatin1String(kIlegible)).size(), 1);
    }
    const QString mal = comoEstaban(dir.path(), anteriores, {kIlegible});
    QVERIFY2(mal.isEmpty(), qPrintable(mal));
}

QTEST_GUILESS_MAIN(TestKovBarrido)
#include "tst_kovbarrido.moc"
