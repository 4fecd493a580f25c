#include "abandonofixture.h"
#include "archivoseguro.h"
#include "heldchild.h"
#include "kovberkeley.h"
#include "kovcarpeta.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>

class TestKovBerkeley : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void keys_data();
    void keys();
    void joinsWithBar();
    void pendingKeyEmptiedEveryLine();
    void takenNameStaysAsItIs_data();
    void takenNameStaysAsItIs();
    void closeTwiceAndRemove();
    void endWritesNothingBack_data();
    void endWritesNothingBack();
    void openFailure();
    void copiesShareOneHandle();
    void liveIndexKeepsItsPath();
    void removesOnlyTheFileItMade_data();
    void removesOnlyTheFileItMade();
    void removedWhileAChildHoldsItsDescriptors();
    void racingOpensShareNoFile();
    void warningNamesFileAndFunction();

private:
    QString ruta() const;
    QTemporaryDir dir;
};

QString TestKovBerkeley::ruta() const
{
    return dir.filePath(QStringLiteral("indice.idx"));
}

void TestKovBerkeley::init()
{
    QVERIFY(dir.isValid());
    QFile::remove(ruta());
}

// Each row is a list of lines; a line is its key parts joined by ";" (an empty entry is an empty part).
void TestKovBerkeley::keys_data()
{
    QTest::addColumn<QStringList>("lineas");
    QTest::addColumn<QList<bool>>("aceptadas");

    QTest::newRow("repeat refused, index lives all job")
        << QStringList{ "A;1", "B;1", "A;1", "B;1" } << QList<bool>{ true, true, false, false };
    QTest::newRow("dash inside parts does not collide")
        << QStringList{ "A-B;C", "A;B-C" } << QList<bool>{ true, true };
    QTest::newRow("empty part keeps its place")
        << QStringList{ ";B", "B;", ";B" } << QList<bool>{ true, true, false };
    QTest::newRow("all parts empty is never stored")
        << QStringList{ ";", ";", "" } << QList<bool>{ true, true, true };
    QTest::newRow("outside Latin-1 stays distinct")
        << QStringList{ QString::fromUtf8("Ñ€"), QString::fromUtf8("Ñ₤"), QString::fromUtf8("Ñ€") }
        << QList<bool>{ true, true, false };
    QTest::newRow("long keys stored whole")
        << QStringList{ QString(600, QLatin1Char('x')) + QLatin1Char('1'),
                        QString(600, QLatin1Char('x')) + QLatin1Char('2'),
                        QString(600, QLatin1Char('x')) + QLatin1Char('1') }
        << QList<bool>{ true, true, false };
    QTest::newRow("case-sensitive") << QStringList{ "abc", "ABC" } << QList<bool>{ true, true };
}

void TestKovBerkeley::keys()
{
    QFETCH(QStringList, lineas);
    QFETCH(QList<bool>, aceptadas);

    KovBerkeley b;
    QVERIFY(b.open(ruta()));
    for (int i = 0; i < lineas.size(); ++i) {
        const QString linea = lineas.at(i);
        if (!linea.isEmpty()) {
            for (const QString &parte : linea.split(QLatin1Char(';')))
                b.addKey(parte);
        }
        if (!aceptadas.value(i))
            QTest::ignoreMessage(QtWarningMsg, "Llave ya existe");
        QCOMPARE(b.insert(), aceptadas.value(i));
        QVERIFY(b.getKey().isEmpty());
    }
    b.removeFile();
    QVERIFY(!QFileInfo::exists(ruta()));
}

void TestKovBerkeley::joinsWithBar()
{
    KovBerkeley b;
    b.addKey(QStringLiteral("A-B"));
    b.addKey(QString());
    b.addKey(QStringLiteral("C"));
    QCOMPARE(b.getKey(), QStringLiteral("A-B||C"));
}

void TestKovBerkeley::pendingKeyEmptiedEveryLine()
{
    KovBerkeley b;
    QVERIFY(b.open(ruta()));
    b.addKey(QStringLiteral("A"));
    b.clearKeyData();
    QVERIFY(b.getKey().isEmpty());
    QVERIFY(b.insert());
    b.addKey(QStringLiteral("A"));
    QVERIFY(b.insert());
    b.removeFile();

    // Without an open index a key is refused quietly.
    KovBerkeley cerrado;
    cerrado.addKey(QStringLiteral("A"));
    QVERIFY(!cerrado.insert());
    QVERIFY(cerrado.getKey().isEmpty());
}

namespace {

// What stands under an index's name when it is opened.
enum class Hallado {
    // The file an index left behind when it was dropped without its removal, as by a killed job, with a key in it.
    IndiceDejado,
    // A regular file, a link, a directory, another user's file, as planted.
    Plantado,
    // A link to a name where nothing stands yet: following it would make a file there.
    EnlaceColgante,
};

} // namespace

Q_DECLARE_METATYPE(Hallado)

void TestKovBerkeley::takenNameStaysAsItIs_data()
{
    QTest::addColumn<Hallado>("hallado");
    QTest::addColumn<Planta>("tipo");

    QTest::newRow("left by a dropped index") << Hallado::IndiceDejado << Planta::Archivo;
    QTest::newRow("plain file") << Hallado::Plantado << Planta::Archivo;
    QTest::newRow("link to a file") << Hallado::Plantado << Planta::Enlace;
    QTest::newRow("dangling link") << Hallado::EnlaceColgante << Planta::Enlace;
    QTest::newRow("directory") << Hallado::Plantado << Planta::Carpeta;
    QTest::newRow("another user's file") << Hallado::Plantado << Planta::Ajeno;
}

// A name that is taken is never taken over, whoever holds it and whatever stands there: the index is not made, and
// what stands there stays as it was, a link's target whole and a dangling link's target unmade. Once the name is
// free the index is made there, new.
void TestKovBerkeley::takenNameStaysAsItIs()
{
    QFETCH(Hallado, hallado);
    QFETCH(Planta, tipo);
    if (!puedePlantar(tipo))
        QSKIP("only root can make another user's file");

    const QString nombre = QFileInfo(ruta()).fileName();
    const QString colgante = dir.filePath(QStringLiteral("nunca-hecho"));
    QFile::remove(dir.filePath(QStringLiteral("destino")));
    switch (hallado) {
    case Hallado::IndiceDejado: {
        std::unique_ptr<KovBerkeley> dejado(new KovBerkeley);
        QVERIFY(dejado->open(ruta()));
        dejado->addKey(QStringLiteral("A"));
        QVERIFY(dejado->insert());
        break;
    }
    case Hallado::Plantado:
        QVERIFY(planta(dir.path(), nombre, tipo));
        break;
    case Hallado::EnlaceColgante:
        QVERIFY(QFile::link(colgante, ruta()));
        break;
    }
    struct stat antes;
    QCOMPARE(::lstat(QFile::encodeName(ruta()).constData(), &antes), 0);

    KovBerkeley b;
    QVERIFY(!b.open(ruta()));
    QVERIFY(!b.isOpen());
    b.removeFile();
    struct stat despues;
    QCOMPARE(::lstat(QFile::encodeName(ruta()).constData(), &despues), 0);
    QVERIFY(mismoArchivo(antes, despues));
    QCOMPARE(despues.st_size, antes.st_size);
    QCOMPARE(despues.st_mtim.tv_nsec, antes.st_mtim.tv_nsec);
    if (hallado == Hallado::Plantado)
        QVERIFY(sigue(dir.path(), nombre, tipo));
    if (tipo == Planta::Enlace && hallado == Hallado::Plantado)
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("destino"))).size(), qint64(0));
    QVERIFY(!QFileInfo::exists(colgante));

    if (tipo == Planta::Carpeta)
        QVERIFY(QDir(ruta()).removeRecursively());
    else
        QCOMPARE(::unlink(QFile::encodeName(ruta()).constData()), 0);
    QVERIFY(b.open(ruta()));
    b.addKey(QStringLiteral("A"));
    QVERIFY(b.insert());
    b.removeFile();
    QVERIFY(!QFileInfo::exists(ruta()));
}

void TestKovBerkeley::closeTwiceAndRemove()
{
    KovBerkeley nuevo;
    nuevo.close();
    nuevo.close();
    nuevo.removeFile();

    KovBerkeley b;
    QVERIFY(b.open(ruta()));
    QVERIFY(b.isOpen());
    b.close();
    b.close();
    QVERIFY(!b.isOpen());
    b.addKey(QStringLiteral("A"));
    QVERIFY(!b.insert());
    QVERIFY(QFileInfo::exists(ruta()));
    b.removeFile();
    b.removeFile();
    QVERIFY(!QFileInfo::exists(ruta()));
}

void TestKovBerkeley::endWritesNothingBack_data()
{
    QTest::addColumn<bool>("quitado");
    QTest::newRow("closed") << false;
    QTest::newRow("removed") << true;
}

// The index is never read again once closed, so what only its cache holds is dropped, not written to the file: the
// file, seen through a descriptor opened before the end, is byte for byte what it was, whether it is then kept for
// its removal or removed.
void TestKovBerkeley::endWritesNothingBack()
{
    QFETCH(bool, quitado);
    const int kLlaves = 100000;
    KovBerkeley b;
    QVERIFY(b.open(ruta()));
    for (int i = 0; i < kLlaves; ++i)
        QVERIFY(b.insertKey("20240100|M" + QByteArray::number(i * 7919 % kLlaves)));
    QTest::ignoreMessage(QtWarningMsg, "Llave ya existe");
    QVERIFY(!b.insertKey("20240100|M" + QByteArray::number(kLlaves - 1)));

    QFile visto(ruta());
    QVERIFY(visto.open(QIODevice::ReadOnly));
    const QByteArray antes = visto.readAll();
    if (quitado) {
        b.removeFile();
        QVERIFY(!QFileInfo::exists(ruta()));
    } else {
        b.close();
    }
    QVERIFY(visto.seek(0));
    const QByteArray despues = visto.readAll();
    QCOMPARE(despues.size(), antes.size());
    QVERIFY(despues == antes);
    b.removeFile();
    QVERIFY(!QFileInfo::exists(ruta()));
}

void TestKovBerkeley::openFailure()
{
    KovBerkeley b;
    QVERIFY(!b.open(dir.filePath(QStringLiteral("falta/indice.idx"))));
    QVERIFY(!b.isOpen());
    b.removeFile();
    QVERIFY(!b.open(QString()));
    b.addKey(QStringLiteral("A"));
    QVERIFY(!b.insert());
}

void TestKovBerkeley::copiesShareOneHandle()
{
    KovBerkeley b;
    QVERIFY(b.open(ruta()));
    {
        KovBerkeley copia = b;
        copia.addKey(QStringLiteral("A"));
        QVERIFY(copia.insert());
    }
    QVERIFY(b.isOpen());
    b.addKey(QStringLiteral("A"));
    QTest::ignoreMessage(QtWarningMsg, "Llave ya existe");
    QVERIFY(!b.insert());

    KovBerkeley otra = b;
    otra.close();
    QVERIFY(!b.isOpen());
    b.removeFile();

    // Opening again drops the earlier index cleanly.
    QVERIFY(b.open(ruta()));
    QVERIFY(b.open(ruta()));
    b.addKey(QStringLiteral("A"));
    QVERIFY(b.insert());
    b.removeFile();
}

// Two jobs given the same path: the second is refused while the first one's index is open, and neither loses the
// other's keys.
void TestKovBerkeley::liveIndexKeepsItsPath()
{
    KovBerkeley primero;
    QVERIFY(primero.open(ruta()));
    primero.addKey(QStringLiteral("A"));
    QVERIFY(primero.insert());

    KovBerkeley segundo;
    QVERIFY(!segundo.open(ruta()));
    segundo.removeFile();
    QVERIFY(QFileInfo::exists(ruta()));
    primero.addKey(QStringLiteral("A"));
    QTest::ignoreMessage(QtWarningMsg, "Llave ya existe");
    QVERIFY(!primero.insert());

    primero.removeFile();
    QVERIFY(segundo.open(ruta()));
    segundo.removeFile();
    QVERIFY(!QFileInfo::exists(ruta()));
}

void TestKovBerkeley::removesOnlyTheFileItMade_data()
{
    QTest::addColumn<bool>("cerrado");
    QTest::newRow("open") << false;
    QTest::newRow("closed") << true;
}

// Another job's index that took the path after this index's file was removed stays, whether this index is still
// open or was closed first.
void TestKovBerkeley::removesOnlyTheFileItMade()
{
    QFETCH(bool, cerrado);
    KovBerkeley b;
    QVERIFY(b.open(ruta()));
    if (cerrado)
        b.close();
    QVERIFY(QFile::remove(ruta()));
    KovBerkeley otro;
    QVERIFY(otro.open(ruta()));

    b.removeFile();
    QVERIFY(QFileInfo::exists(ruta()));
    otro.addKey(QStringLiteral("A"));
    QVERIFY(otro.insert());
    otro.removeFile();
    QVERIFY(!QFileInfo::exists(ruta()));
}

// A child being started holds a copy of every descriptor, and so of the index's lock, until it runs its program:
// the index's maker removes its file all the same, and the index works until then.
void TestKovBerkeley::removedWhileAChildHoldsItsDescriptors()
{
    KovBerkeley b;
    QVERIFY(b.open(ruta()));
    HeldChild hijo;
    QVERIFY(hijo.isValid());
    b.addKey(QStringLiteral("A"));
    QVERIFY(b.insert());
    b.removeFile();
    QVERIFY(!QFileInfo::exists(ruta()));
    QVERIFY(!b.isOpen());
}

// Indexes of jobs of several processes that draw the same ticket in the same second race for one name while a
// sweep of a starting service runs through the folder: at most one gets the name, the one that does holds the file
// it made, with no key of anyone else's, and the sweep never takes it; nothing is left once it is removed.
void TestKovBerkeley::racingOpensShareNoFile()
{
    const int kRondas = 60;
    const int kRivales = 4;
    const QString nombre = QFileInfo(ruta()).fileName();
    int ganadas = 0;
    for (int ronda = 0; ronda < kRondas; ++ronda) {
        std::vector<std::unique_ptr<KovBerkeley>> indices;
        for (int i = 0; i < kRivales; ++i)
            indices.emplace_back(new KovBerkeley);
        std::vector<char> abiertos(kRivales, 0);
        std::atomic<int> listos{0};
        std::atomic<bool> barriendo{true};
        std::vector<std::thread> hilos;
        for (int i = 0; i < kRivales; ++i) {
            hilos.emplace_back([&, i] {
                ++listos;
                while (listos.load() < kRivales + 1)
                    std::this_thread::yield();
                abiertos[size_t(i)] = indices[size_t(i)]->open(ruta());
            });
        }
        std::thread barrido([&] {
            ++listos;
            while (barriendo.load())
                KovCarpeta::barreAbandonados(dir.path(), [&](const char *n) { return nombre == QLatin1String(n); });
        });
        for (std::thread &hilo : hilos)
            hilo.join();
        barriendo = false;
        barrido.join();

        int abiertosEnRonda = 0;
        for (int i = 0; i < kRivales; ++i) {
            if (!abiertos[size_t(i)])
                continue;
            ++abiertosEnRonda;
            KovBerkeley &ganador = *indices[size_t(i)];
            QVERIFY(QFileInfo(ruta()).isFile());
            QCOMPARE(KovCarpeta::barreAbandonados(dir.path(), [&](const char *n) { return nombre == QLatin1String(n); }),
                     0);
            ganador.addKey(QStringLiteral("A"));
            QVERIFY(ganador.insert());
            ganador.removeFile();
        }
        QVERIFY2(abiertosEnRonda <= 1, qPrintable(QString::number(abiertosEnRonda)));
        ganadas += abiertosEnRonda;
        for (const auto &indice : indices)
            indice->removeFile();
        struct stat queda;
        QVERIFY2(::lstat(QFile::encodeName(ruta()).constData(), &queda) != 0, qPrintable(QString::number(ronda)));
    }
    QVERIFY(ganadas > 0);
}

namespace {

QString ultimoArchivo;
QString ultimaFuncion;
QString ultimoTexto;

void guardaContexto(QtMsgType, const QMessageLogContext &contexto, const QString &texto)
{
    ultimoArchivo = QString::fromUtf8(contexto.file ? contexto.file : "");
    ultimaFuncion = QString::fromUtf8(contexto.function ? contexto.function : "");
    ultimoTexto = texto;
}

} // namespace

void TestKovBerkeley::warningNamesFileAndFunction()
{
    KovBerkeley b;
    QVERIFY(b.open(ruta()));
    b.addKey(QStringLiteral("A"));
    QVERIFY(b.insert());
    b.addKey(QStringLiteral("A"));
    const QtMessageHandler anterior = qInstallMessageHandler(guardaContexto);
    const bool insertado = b.insert();
    qInstallMessageHandler(anterior);
    b.removeFile();

    QVERIFY(!insertado);
    QCOMPARE(ultimoTexto, QStringLiteral("Llave ya existe"));
    QVERIFY2(QFileInfo(ultimoArchivo).fileName() == QLatin1String("kovberkeley.cpp"), qPrintable(ultimoArchivo));
    QVERIFY2(ultimaFuncion.contains(QLatin1String("KovBerkeley::insert")), qPrintable(ultimaFuncion));
}

QTEST_APPLESS_MAIN(TestKovBerkeley)
#include "tst_kovberkeley.moc"
