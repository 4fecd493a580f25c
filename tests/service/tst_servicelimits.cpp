#include "servicelimits.h"

#include "kovcarpeta.h"
#include "kovdescriptor.h"
#include "kovresultados.h"

#include "../engine/carpetasimulada.h"
#include "../engine/openfiles.h"
#include "../engine/publicacionfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <unistd.h>

namespace {

// Beside its publication a job's book reading, let go in a read not yet returned, keeps its descriptor of the book.
const qint64 kGivenUpReading = 1;
// While it reads, a job holds its book twice, its key index twice and the copy's own descriptor of the book, beside
// the copy's temporary.
const qint64 kReading = 5;

// The most descriptors the process held at any call of the folder's, and what they were.
struct Peak
{
    int peak = 0;
    QString atPeak;
};

Peak gPeak;

void countOpen()
{
    const int error = errno;
    const QMap<int, QString> open = openFileMap();
    if (open.size() > gPeak.peak) {
        QStringList listed;
        for (auto fd = open.cbegin(); fd != open.cend(); ++fd)
            listed << QString::number(fd.key()) + QLatin1Char(' ') + fd.value();
        gPeak.peak = open.size();
        gPeak.atPeak = listed.join(QStringLiteral("; "));
    }
    errno = error;
}

// The folder's calls, each the system's own with the process's descriptors counted before it and after it, so that
// what a call opens counts at once; the moves fail from the first one into `failInto` on, or that one alone.
class SeamInstalled
{
public:
    SeamInstalled(const QByteArray &failInto, bool failOnce)
        : seam(with(failInto, failOnce))
    {
    }

private:
    static Simulada with(const QByteArray &failInto, bool failOnce)
    {
        gPeak = Peak();
        Simulada s;
        s.armada = true;
        s.antes = [](const Llamada &) { countOpen(); };
        s.despues = [](const Llamada &) { countOpen(); };
        if (!failInto.isEmpty()) {
            Falla move;
            move.tipos = "xnrl";
            move.donde = [failInto](const Llamada &l) { return l.hacia == failInto; };
            move.desdeEntonces = !failOnce;
            s.fallas.push_back(move);
        }
        return s;
    }

    const ConSimulada seam;
};

// Leaves in `folder` the journal of a set that could neither go in nor go back, its writer gone: the set goes over
// earlier files two folders below, and every move fails from its second name's on.
bool leaveEndedJournal(const QString &folder)
{
    KovResultados ended;
    ended.setCarpeta(folder);
    for (const QString &name : {QStringLiteral("below/deeper/x.txt"), QStringLiteral("below/deeper/y.txt")}) {
        if (!ended.escribe(folder + QLatin1Char('/') + name, escribeTexto("ended")))
            return false;
    }
    const SeamInstalled seam("y.txt", false);
    // A publication that cannot go back logs what it leaves: expected here.
    const Avisos quiet;
    return !ended.publica(folder);
}

} // namespace

class TestServiceLimits : public QObject
{
    Q_OBJECT

private slots:
    void bounds_data();
    void bounds();
    void publicationWithinJob_data();
    void publicationWithinJob();
    void firstTemporaryWithinJob();
};

void TestServiceLimits::bounds_data()
{
    QTest::addColumn<qint64>("openFiles");
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("waiting");

    // A limit too small for the service still lets one of each through.
    QTest::newRow("nothing to spare") << qint64(16) << 1 << 1 << 1;
    QTest::newRow("256") << qint64(256) << 8 << 9 << 54;
    QTest::newRow("1024") << qint64(1024) << 40 << 48 << 316;
    QTest::newRow("4096") << qint64(4096) << 168 << 64 << 2844;
    QTest::newRow("20000") << qint64(20000) << 256 << 64 << 9280;
    QTest::newRow("unlimited") << std::numeric_limits<qint64>::max() << 256 << 64 << 9280;
}

// What the bounds let run at once, at the descriptors each holds at most (a short request 2, an answered one in the
// closing list 1, a set-up 2, a hash 3, one whose request is still coming or waits for its turn 1, a job 10, the
// rest of the process some 20), stays within the limit; the hashes and set-ups waiting for their turn leave most of
// the room to the requests still coming.
void TestServiceLimits::bounds()
{
    QFETCH(qint64, openFiles);
    QFETCH(int, connections);
    QFETCH(int, jobs);
    QFETCH(int, waiting);
    const ServiceLimits limits = ServiceLimits::forOpenFiles(openFiles);
    QCOMPARE(limits.connections, connections);
    QCOMPARE(limits.jobs, jobs);
    QCOMPARE(limits.waiting, waiting);
    if (openFiles >= 256) {
        QVERIFY(20 + 2 * qint64(limits.connections) + qint64(limits.closing) + qint64(limits.waiting)
                    + 2 * qint64(limits.setUps) + 3 * qint64(limits.hashes) + 10 * qint64(limits.jobs)
                < openFiles);
        QVERIFY(limits.hashQueue + limits.setUpQueue <= limits.waiting / 2);
        QVERIFY(limits.setUps >= 1 && limits.setUps <= limits.jobs);
    }
}

void TestServiceLimits::publicationWithinJob_data()
{
    QTest::addColumn<bool>("earlier");
    QTest::addColumn<QByteArray>("failInto");
    QTest::addColumn<bool>("failOnce");
    QTest::addColumn<bool>("published");
    QTest::addColumn<int>("journalsLeft");

    QTest::newRow("names free") << false << QByteArray() << false << true << 0;
    QTest::newRow("earlier files") << true << QByteArray() << false << true << 0;
    // The last name's move fails: the three in before it go back.
    QTest::newRow("a move fails, rolled back") << true << QByteArray("c.txt") << true << false << 0;
    // Every move fails from the last name's on, those of the roll-back too: the set's journal stays.
    QTest::newRow("roll-back fails, journal left") << true << QByteArray("c.txt") << false << false << 1;
}

// A job's set at its fullest: the detail copy, adopted once written elsewhere and going into a folder below as a PDF's
// does, and three files written by the set, published into a folder where an ended set's journal waits to be rolled
// back first. Every descriptor the process holds at each of the publication's calls counts, the set's locks included;
// with what the job may still hold beside it, they stay within what the limits allow a job.
void TestServiceLimits::publicationWithinJob()
{
    QFETCH(bool, earlier);
    QFETCH(QByteArray, failInto);
    QFETCH(bool, failOnce);
    QFETCH(bool, published);
    QFETCH(int, journalsLeft);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();
    QVERIFY(QDir(folder).mkpath(QStringLiteral("below/deeper")));
    const QStringList names{QStringLiteral("below/deeper/detail.txt"), QStringLiteral("a.txt"),
                            QStringLiteral("b.txt"), QStringLiteral("c.txt")};
    if (earlier) {
        for (const QString &name : names)
            QVERIFY(escribeArchivo(dir.filePath(name), "earlier"));
    }
    for (const QString &name : {QStringLiteral("below/deeper/x.txt"), QStringLiteral("below/deeper/y.txt")})
        QVERIFY(escribeArchivo(dir.filePath(name), "earlier"));

    const int before = openFileMap().size();
    KovResultados set;
    set.setCarpeta(folder);
    QString temporal;
    KovDescriptor copy = set.abreTemporal(dir.filePath(names[0]), &temporal);
    QVERIFY(copy.isOpen());
    QCOMPARE(::write(copy.get(), "new", 3), ssize_t(3));
    QVERIFY(copy.close());
    set.adopta(temporal, dir.filePath(names[0]));
    for (int i = 1; i < names.size(); ++i)
        QVERIFY(set.escribe(dir.filePath(names[i]), escribeTexto("new")));
    QVERIFY(leaveEndedJournal(folder));
    const QStringList ended = diarios(folder);
    QCOMPARE(ended.size(), 1);

    {
        const SeamInstalled seam(failInto, failOnce);
        const Avisos quiet;
        QCOMPARE(set.publica(folder), published);
    }
    const QStringList left = diarios(folder);
    QVERIFY(!left.contains(ended.first()));
    QCOMPARE(leeArchivo(dir.filePath(QStringLiteral("below/deeper/x.txt"))), QByteArray("earlier"));
    QCOMPARE(left.size(), journalsLeft);

    const qint64 held = gPeak.peak - before;
    const QString listed = QStringLiteral("%1 held at the peak beside %2 before the set: %3")
                               .arg(held)
                               .arg(before)
                               .arg(gPeak.atPeak);
    // The set's four locks at least: the calls were counted.
    QVERIFY2(held > 4, qPrintable(listed));
    QVERIFY2(held <= ServiceLimits::kFilesPerJob - kGivenUpReading, qPrintable(listed));
}

// The first temporary a job makes, the detail copy's, while the job still reads its book, for a name two folders
// below the work folder: with its lock and the folders it looks at, within what the limits allow a job. It takes up
// nothing: what ended sets left waits for the publication.
void TestServiceLimits::firstTemporaryWithinJob()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();
    QVERIFY(QDir(folder).mkpath(QStringLiteral("below/deeper")));
    for (const QString &name : {QStringLiteral("below/deeper/x.txt"), QStringLiteral("below/deeper/y.txt")})
        QVERIFY(escribeArchivo(dir.filePath(name), "earlier"));
    QVERIFY(leaveEndedJournal(folder));
    QCOMPARE(diarios(folder).size(), 1);

    const int before = openFileMap().size();
    KovResultados set;
    set.setCarpeta(folder);
    QString temporal;
    KovDescriptor copy;
    {
        const SeamInstalled seam(QByteArray(), false);
        copy = set.abreTemporal(dir.filePath(QStringLiteral("below/deeper/detail.txt")), &temporal);
    }
    QVERIFY(copy.isOpen());
    QCOMPARE(diarios(folder).size(), 1);
    const qint64 held = gPeak.peak - before;
    const QString listed =
        QStringLiteral("%1 held at the peak beside %2 before: %3").arg(held).arg(before).arg(gPeak.atPeak);
    QVERIFY2(held >= 2, qPrintable(listed));
    QVERIFY2(held <= ServiceLimits::kFilesPerJob - kReading, qPrintable(listed));
}

QTEST_GUILESS_MAIN(TestServiceLimits)
#include "tst_servicelimits.moc"
