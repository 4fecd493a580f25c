/*
 * Tests the job table and the record it keeps for each ticket. It covers the JSON texts of
 * KovControl and KovStatus, ticket numbering through kovNewJob, lookup with kovGetJob, and cancel,
 * remove and drop. It also reads the cancel flag reached through kovEnterCancelFlag. gTicket, gMap
 * and gMutex are shared across all slots, so ticketsCountFromOne only sees "1" because the slots
 * before it draw no ticket. Direct reads of the globals hold gMutex, and the cancel flag is
 * entered and left while that lock is held.
 */
#include "kovcontrol.h"
#include "kovjobtable.h"
#include "kovstatus.h"

#include <QSet>
#include <QThread>
#include <QtTest>

namespace {

// Builds the {atrib, valor} element used in the resumen, casillas, agregado and auxResumen lists.
QVariantMap entry(const QString &atrib, const QVariant &valor)
{
    QVariantMap m;
    m.insert(QStringLiteral("atrib"), atrib);
    m.insert(QStringLiteral("valor"), valor);
    return m;
}

// Builds an error element; "des" is added only for a non-null text, so an error given none has no
// "des" key in the record text.
QVariantMap error(const QString &cod, qint64 fil, int col, const QString &des = QString())
{
    QVariantMap m;
    m.insert(QStringLiteral("cod"), cod);
    m.insert(QStringLiteral("fil"), fil);
    m.insert(QStringLiteral("col"), col);
    if (!des.isNull())
        m.insert(QStringLiteral("des"), des);
    return m;
}

} // namespace

class TestKovJobTable : public QObject
{
    Q_OBJECT

private slots:
    void freshRecordTexts();
    void filledRecordTexts();
    void statusTextShowsOnlyProgressAndCounts();
    void ticketsCountFromOne();
    void ticketsStayUniqueAcrossThreads();
    void cancelAndRemove();
    void cancelFromTheTicketOn_data();
    void cancelFromTheTicketOn();
};

void TestKovJobTable::freshRecordTexts()
{
    // A default record starts running, not cancelled, with zero counts and empty names and lists.
    const KovControl record;
    QVERIFY(record.getStatus().isRunning());
    QVERIFY(!record.getStatus().isCancel());

    // The status text holds only three keys, in alphabetical order, with four spaces per nesting
    // level.
    QCOMPARE(record.getStatus().toJson(), QStringLiteral(
        "{\n"
        "    \"avance\": 0,\n"
        "    \"nerrores\": 0,\n"
        "    \"nregistros\": 0\n"
        "}\n"));

    // The record text nests the status under "control" with the file names, folder and nestado7;
    // an empty list prints as an opening line and a closing line.
    QCOMPARE(record.toJson(), QStringLiteral(
        "{\n"
        "    \"casillas\": [\n"
        "    ],\n"
        "    \"control\": {\n"
        "        \"archivoAgregado\": \"\",\n"
        "        \"archivoCasillas\": \"\",\n"
        "        \"archivoDetalle\": \"\",\n"
        "        \"archivoResumen\": \"\",\n"
        "        \"avance\": 0,\n"
        "        \"directorio\": \"\",\n"
        "        \"nerrores\": 0,\n"
        "        \"nestado7\": 0,\n"
        "        \"nregistros\": 0\n"
        "    },\n"
        "    \"errores\": [\n"
        "    ],\n"
        "    \"resumen\": [\n"
        "    ]\n"
        "}\n"));
}

void TestKovJobTable::filledRecordTexts()
{
    KovControl record;
    record.status.setAvance(100);
    // This value is past the 32-bit range, and the expected text shows it printed whole.
    record.status.setRegistros(1234567890123LL);
    record.status.setNerrores(2);
    record.status.setNestado7(3);
    record.status.setNameFileDetail(QStringLiteral("LE2010000000120240100080100000199.txt"));
    record.status.setNameFileResumen(QStringLiteral("R.txt"));
    record.status.setNameFileAgregado(QStringLiteral("A.txt"));
    record.status.setNameFileCasillas(QStringLiteral("C.txt"));
    // A non-ASCII folder name must appear unescaped in the text.
    record.status.setPathWork(QStringLiteral("/tmp/año"));
    // Neither flag reaches the text; only the copy checks below read them back.
    record.status.setRunning(false);
    record.status.setCancel(true);
    record.errores << error(QStringLiteral("044"), 0, 0)
                   << error(QStringLiteral("666"), 7, 3, QStringLiteral("Período inválido"));
    record.resumen << entry(QStringLiteral("mto_total_t1"), QStringLiteral("12.500"));
    // Values keep their JSON type: 45 prints as a number, "0" as a string.
    record.casillas << entry(QStringLiteral("cas_100"), 45) << entry(QStringLiteral("cas_107"), QStringLiteral("0"));
    // Neither of these two lists ever reaches the result text.
    record.agregado << entry(QStringLiteral("cdp_cnt_01"), QStringLiteral("1"));
    QVariantMap perPeriod = entry(QStringLiteral("mto_total_t1"), QStringLiteral("1.000"));
    perPeriod.insert(QStringLiteral("per"), QStringLiteral("20240100"));
    record.auxResumen << perPeriod;

    QCOMPARE(record.toJson(), QStringLiteral(
        "{\n"
        "    \"casillas\": [\n"
        "        {\n"
        "            \"atrib\": \"cas_100\",\n"
        "            \"valor\": 45\n"
        "        },\n"
        "        {\n"
        "            \"atrib\": \"cas_107\",\n"
        "            \"valor\": \"0\"\n"
        "        }\n"
        "    ],\n"
        "    \"control\": {\n"
        "        \"archivoAgregado\": \"A.txt\",\n"
        "        \"archivoCasillas\": \"C.txt\",\n"
        "        \"archivoDetalle\": \"LE2010000000120240100080100000199.txt\",\n"
        "        \"archivoResumen\": \"R.txt\",\n"
        "        \"avance\": 100,\n"
        "        \"directorio\": \"/tmp/año\",\n"
        "        \"nerrores\": 2,\n"
        "        \"nestado7\": 3,\n"
        "        \"nregistros\": 1234567890123\n"
        "    },\n"
        "    \"errores\": [\n"
        "        {\n"
        "            \"cod\": \"044\",\n"
        "            \"col\": 0,\n"
        "            \"fil\": 0\n"
        "        },\n"
        "        {\n"
        "            \"cod\": \"666\",\n"
        "            \"col\": 3,\n"
        "            \"des\": \"Período inválido\",\n"
        "            \"fil\": 7\n"
        "        }\n"
        "    ],\n"
        "    \"resumen\": [\n"
        "        {\n"
        "            \"atrib\": \"mto_total_t1\",\n"
        "            \"valor\": \"12.500\"\n"
        "        }\n"
        "    ]\n"
        "}\n"));

    // A copy keeps the lists and flags that the text leaves out, besides giving the same text.
    const KovControl copy = record;
    QCOMPARE(copy.toJson(), record.toJson());
    QCOMPARE(copy.getAgregado().size(), 1);
    QCOMPARE(copy.getAuxResumen().size(), 1);
    QVERIFY(!copy.getStatus().isRunning());
    QVERIFY(copy.getStatus().isCancel());
}

void TestKovJobTable::statusTextShowsOnlyProgressAndCounts()
{
    KovStatus status;
    status.setAvance(45);
    status.setRegistros(10);
    status.setNerrores(3);
    status.setNestado7(9);
    status.setNameFileDetail(QStringLiteral("D.txt"));
    status.setPathWork(QStringLiteral("/w"));
    status.setRunning(false);
    status.setCancel(true);
    QCOMPARE(status.toJson(), QStringLiteral(
        "{\n"
        "    \"avance\": 45,\n"
        "    \"nerrores\": 3,\n"
        "    \"nregistros\": 10\n"
        "}\n"));
}

void TestKovJobTable::ticketsCountFromOne()
{
    QString tenth;
    // The first ticket is "1"; the loop draws 2 through 10, so tenth ends as "10".
    QCOMPARE(kovNewJob(), QStringLiteral("1"));
    for (int i = 2; i <= 10; ++i)
        tenth = kovNewJob();
    QCOMPARE(tenth, QStringLiteral("10"));

    KovControl record;
    QVERIFY(kovGetJob(QStringLiteral("10"), &record));
    QVERIFY(record.getStatus().isRunning());
    QCOMPARE(record.getStatus().getAvance(), 0);

    // The globals are read only while gMutex is held, as the table's own calls do.
    QMutexLocker lock(&gMutex);
    QCOMPARE(gTicket, qint64(10));
    QCOMPARE(gMap.size(), 10);
    // Ordered by ticket text, not by number.
    QCOMPARE(gMap.firstKey(), QStringLiteral("1"));
    // As text, "10" sorts before "2", so it is the second key of ten.
    QCOMPARE(gMap.keys().at(1), QStringLiteral("10"));
}

void TestKovJobTable::ticketsStayUniqueAcrossThreads()
{
    // Four threads draw 200 each, so 800 distinct tickets are expected; any repeat leaves the set
    // smaller.
    const int perThread = 200;
    QList<QStringList> drawn;
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t)
        drawn.append(QStringList());
    for (int t = 0; t < 4; ++t) {
        // Every list is appended before any thread starts, so these pointers stay valid; each
        // thread writes only its own list.
        QStringList *out = &drawn[t];
        threads.append(QThread::create([out, perThread] {
            for (int i = 0; i < perThread; ++i)
                out->append(kovNewJob());
        }));
    }
    for (QThread *th : threads)
        th->start();
    for (QThread *th : threads) {
        // Each thread is deleted only after it has finished, within 30 seconds.
        QVERIFY(th->wait(30000));
        delete th;
    }
    QSet<QString> all;
    for (const QStringList &list : drawn)
        for (const QString &ticket : list)
            all.insert(ticket);
    QCOMPARE(all.size(), 4 * perThread);
}

void TestKovJobTable::cancelAndRemove()
{
    const QString ticket = kovNewJob();
    // Cancelling a live ticket succeeds, and the record read back carries the cancel.
    QVERIFY(kovCancelJob(ticket));
    KovControl record;
    QVERIFY(kovGetJob(ticket, &record));
    QVERIFY(record.getStatus().isCancel());

    QVERIFY(kovRemoveJob(ticket));
    // Once removed, the ticket makes remove, cancel and get all fail.
    QVERIFY(!kovRemoveJob(ticket));
    QVERIFY(!kovCancelJob(ticket));
    QVERIFY(!kovGetJob(ticket, &record));
    {
        QMutexLocker lock(&gMutex);
        QVERIFY(!gMap.contains(ticket));
        // An absent ticket reads as a fresh record through the value lookup.
        const KovControl absent = gMap.value(ticket);
        QVERIFY(absent.getStatus().isRunning());
        QVERIFY(!absent.getStatus().isCancel());
        QCOMPARE(absent.getStatus().getRegistros(), qint64(0));
    }
}

void TestKovJobTable::cancelFromTheTicketOn_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<bool>("kept");
    // The cancel survives a removal, never appears without a cancel, and does not survive a drop
    // after a failed set-up.
    QTest::newRow("cancelled, then released") << true << false << true;
    QTest::newRow("released alone") << false << false << false;
    QTest::newRow("cancelled, set-up failed") << true << true << false;
}

// A cancel answered before the ticket's job runs is the job's from then on, whatever release follows; a ticket whose
// set-up failed leaves nothing of it behind.
void TestKovJobTable::cancelFromTheTicketOn()
{
    QFETCH(bool, cancelled);
    QFETCH(bool, dropped);
    QFETCH(bool, kept);

    const QString ticket = kovNewJob();
    if (cancelled)
        QVERIFY(kovCancelJob(ticket));
    if (dropped)
        kovDropJob(ticket);
    else
        QVERIFY(kovRemoveJob(ticket));
    // Either way the ticket's record is gone from the table.
    QVERIFY(!kovGetJob(ticket, nullptr));
    QMutexLocker lock(&gMutex);
    // The flag is reached only after the ticket left the table, so its value shows what the
    // release left behind.
    const KovCancelFlag flag = kovEnterCancelFlag(ticket, false);
    QCOMPARE(flag->load(), kept);
    // Every entry to a flag is paired with a leave for the same ticket, still under the lock.
    kovLeaveCancelFlag(ticket, flag);
}

QTEST_GUILESS_MAIN(TestKovJobTable)
#include "tst_kovjobtable.moc"
