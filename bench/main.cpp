// Speed benchmark: generates a book of a layout, validates it as one job end to end and compares the job's wall
// time with sha1sum over the same file; or times what publishing a job's result files costs in a crowded folder.
// Not part of the test suite.

#include "benchbook.h"
#include "benchjob.h"
#include "benchpatterns.h"
#include "benchsweep.h"
#include "kovjuezpatron.h"
#include "kovlibro.h"
#include "kovpatrones.h"
#include "kovtrabajadores.h"

#include <QAtomicInteger>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

// A function-local static, so the stream is made on first use and shared by every report. Qt::endl
// flushes it; lines ended with a plain '\n' wait in its buffer until then.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Read by runOne and runSweep to report how many messages were swallowed. Relaxed ordering is
// enough for a plain count.
QAtomicInteger<qint64> droppedMessages;

// The key index warns once per duplicate key; a terminal flooded with those would be measured instead of the job.
void countMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
    // main installs this handler after the command line is parsed, in place of the default one, so
    // every message of any type is dropped and only counted.
    droppedMessages.fetchAndAddRelaxed(1);
}

// Linux reports ru_maxrss in kilobytes as the process's peak so far, which never falls. A later
// figure therefore covers every earlier run in the same process, which is why main starts one
// child per run when it has several.
long peakMemoryKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Wall time from starting sha1sum to its exit, start-up of the process included. It is -1 when
// sha1sum cannot start, does not finish or exits non-zero; runOne then reports R as 0.
double sha1sumSeconds(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QProcess sha;
    sha.start(QStringLiteral("sha1sum"), {path});
    if (!sha.waitForFinished(-1) || sha.exitCode() != 0)
        return -1.0;
    return timer.nsecsElapsed() / 1e9;
}

// One run's choice. expand sets validator to false for every layout without a record validator.
struct Run
{
    BenchLayout layout;
    BenchVariant variant;
    bool validator;
};

// The validator side is named only for layouts that have one, so that their two runs print
// differently.
QString describe(const Run &run)
{
    return benchLayoutName(run.layout) + QLatin1Char(' ') + benchVariantName(run.variant)
        + (benchLayoutValidates(run.layout) ? (run.validator ? QStringLiteral(" (record validator)")
                                                             : QStringLiteral(" (no record validator)"))
                                            : QString());
}

// With `existing` set the book is taken as it is, so that a profiler sees the job alone.
int runOne(qint64 lines, const Run &run, const QString &folder, bool keep, const QString &existing)
{
    QDir().mkpath(folder);
    // With --book the existing file is used and its size read. A missing file gives size 0, which
    // the check below turns into exit code 2.
    const QString book = existing.isEmpty() ? QDir(folder).filePath(benchBookName(run.layout)) : existing;
    const QString work = QDir(folder).filePath(QStringLiteral("work"));
    QDir().mkpath(work);

    const qint64 size = existing.isEmpty() ? benchWriteBook(book, run.layout, lines, run.variant)
                                           : QFileInfo(book).size();
    // Exit code 2 means the run could not be set up, 1 that a check failed, 0 success.
    if (size <= 0) {
        out() << "cannot write " << book << Qt::endl;
        return 2;
    }
    // Taken after the book is written and before the job. sha1sum runs as its own process, so it
    // adds nothing to this process's peak.
    const long memoryBeforeJob = peakMemoryKb();
    const double sha = sha1sumSeconds(book);

    const BenchJobResult job = benchRunJob(benchRequest(run.layout, book, work, run.validator));
    // Only a job that could not start is given up on. Any other outcome, errors included, is
    // measured and reported.
    if (!job.initError.isEmpty()) {
        out() << "set-up failed: " << job.initError << Qt::endl;
        return 2;
    }
    const double seconds = job.seconds;
    const qint64 read = job.lines;
    // The job's time over sha1sum's on the same file. Example: 6 s against 2 s gives R = 3.
    // Without a sha1sum time R is 0.
    const double r = sha > 0 ? seconds / sha : 0.0;
    // With --book the count shown is the lines read, since no count was generated.
    out() << qSetRealNumberPrecision(4)
          << describe(run) << ": " << (existing.isEmpty() ? lines : read) << " lines, " << size / 1e6 << " MB\n"
          << "  lines read " << read << ", errors " << job.errors << ", progress " << job.progress << "\n"
          << "  job " << seconds << " s, " << read / seconds << " lines/s, " << seconds * 1e6 / read
          << " us/line, ";
    // A book stopped at the error limit was not read whole: a rate over its size would mean nothing.
    if (job.errors == 0)
        out() << size / 1e6 / seconds << " MB/s\n";
    else
        out() << "stopped by its errors\n";
    if (job.errors > 0) {
        out() << "  first errors (code, line, column):";
        // At most the first five errors, each shown as its cod, fil and col values.
        for (const QVariant &e : job.errores.mid(0, 5)) {
            const QVariantMap m = e.toMap();
            out() << ' ' << m.value(QStringLiteral("cod")).toString() << '/'
                  << m.value(QStringLiteral("fil")).toString() << '/' << m.value(QStringLiteral("col")).toString();
        }
        out() << '\n';
    }
    out() << "  sha1sum " << sha << " s, R = " << r << "\n"
          << "  peak memory " << peakMemoryKb() / 1024 << " MB (before the job " << memoryBeforeJob / 1024
          << " MB)\n"
          << "  log lines dropped " << droppedMessages.loadRelaxed() << "\n"
          // One line per run for scripts: the same figures, separated by blanks.
          << "  row " << benchLayoutName(run.layout) << ' ' << benchVariantName(run.variant) << ' '
          << (run.validator ? "validator" : "none") << ' ' << read << ' ' << job.errors << ' ' << seconds << ' '
          << sha << ' ' << r << ' ' << peakMemoryKb() / 1024 << Qt::endl;
    // Removes the run's whole folder, book and work folder included. A book given with --book is
    // removed only if it lies inside that folder.
    if (!keep)
        QDir(folder).removeRecursively();
    return 0;
}

// The patterns' rows: what set-up's model says a character costs at worst, what matching the value alone costs, and
// what a character costs in a job read line by line on its thread (reading the line, the other checks, the copy
// and the hashes included).
int runPatterns(qint64 lines, const QString &folder)
{
    QDir().mkpath(folder);
    const QString work = QDir(folder).filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    const QString book = QDir(folder).filePath(QStringLiteral("patterns.txt"));
    int rc = 0;
    for (const BenchPattern &p : benchPatterns()) {
        // A fresh set-up for each row. A row refused here is reported and marks the exit code as
        // failed, but the remaining rows still run.
        KovPatrones patrones(KovTrabajadores::maximo() + 1);
        if (!patrones.agrega(p.patron) || !patrones.termina()) {
            out() << p.name << ": refused at set-up" << Qt::endl;
            rc = 1;
            continue;
        }
        KovPatrones mayor(KovTrabajadores::maximo() + 1);
        // Probed only when the row has a larger pattern, in a set-up of its own. A refusal either
        // when adding or when finishing counts.
        const bool mayorRechazado = !p.mayor.isEmpty() && (!mayor.agrega(p.mayor) || !mayor.termina());
        KovPatrones::Revision revision;
        QElapsedTimer timer;
        qint64 veces = 0;
        bool coinciden = true;
        timer.start();
        // The clock is read once in a while, so that on short fields it is not what is timed.
        do {
            // The call stands before && so it runs on every pass even after a failed match;
            // coinciden stays false once any call fails.
            for (int i = 0; i < 64; ++i)
                coinciden = patrones.coincide(0, p.valor, &revision) && coinciden;
            veces += 64;
        } while (timer.nsecsElapsed() < 500000000);
        // Example: 64,000 calls on 2,000 characters in 0.5 s give 500,000,000 / 64,000 / 2,000 ≈
        // 3.9 ns per character.
        const double sola = double(timer.nsecsElapsed()) / double(veces) / p.valor.size();
        if (benchWritePatternBook(book, p, lines) <= 0) {
            out() << "cannot write " << book << Qt::endl;
            return 2;
        }
        const BenchJobResult job = benchRunJob(benchPatternRequest(p, book, work));
        // Example: 2,000 lines of 2,000 characters in 0.02 s give 0.02e9 / 4e6 = 5 ns per
        // character. The '|' and line ends are not counted as characters.
        const double enTrabajo = job.seconds * 1e9 / (double(job.lines) * p.valor.size());
        out() << qSetRealNumberPrecision(4) << p.name << ": " << p.patron.left(60)
              << (p.patron.size() > 60 ? "..." : "") << "\n"
              << "  model " << patrones.costo(0) << " ns/char at worst, alone " << sola << " ns/char"
              << (coinciden ? "" : " (the value did not match)") << ", in a job read line by line " << enTrabajo
              << " ns/char (" << job.lines << " lines of " << p.valor.size() << " characters, " << job.errors
              << " errors)\n";
        if (!p.mayor.isEmpty())
            out() << "  one size larger, " << p.mayor.left(60) << (p.mayor.size() > 60 ? "..." : "")
                  << ", refused at set-up: " << (mayorRechazado ? "yes" : "no")
                  << "\n";
        // Spaces become underscores, so the row still splits into its five fields on blanks.
        out() << "  pattern-row " << p.patron.left(30).replace(QLatin1Char(' '), QLatin1Char('_')) << ' '
              << p.valor.size() << ' ' << patrones.costo(0) << ' ' << sola << ' ' << enTrabajo << Qt::endl;
        // The row fails if the value did not match, the job found errors, or a larger pattern was
        // admitted.
        if (!coinciden || job.errors != 0 || (!p.mayor.isEmpty() && !mayorRechazado))
            rc = 1;
    }
    // Only the book is removed; the work folder and the folder itself stay.
    QFile::remove(book);
    return rc;
}

// CPU time of the calling thread alone, so neither waiting nor work on other threads is counted.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The set-up of layouts of many distinct patterns each: how long their patterns take to set up on the calling
// thread, admitted or refused (median of three), against the work they were charged, and the worst of them.
int runSetup(const QString &only)
{
    double peor = 0;
    QString cual;
    for (const BenchSetup &f : benchSetupFamilies()) {
        // When --only is not given its value is empty, and an empty text is contained in every
        // name, so every family runs.
        if (!f.name.contains(only))
            continue;
        std::vector<double> tiempos;
        int columnas = 0;
        bool admitido = false;
        double trabajo = 0;
        // Three rounds, each with a fresh set-up. The column count and charged work reported are
        // those of the last round.
        for (int vuelta = 0; vuelta < 3; ++vuelta) {
            const double antes = threadSeconds();
            KovPatrones patrones(KovTrabajadores::maximo() + 1);
            int c = 0;
            // Columns are added in order until the first refusal. termina is reached only when
            // every column went in.
            while (c < f.columns && patrones.agrega(f.patron(c)))
                ++c;
            admitido = c == f.columns && patrones.termina();
            tiempos.push_back(threadSeconds() - antes);
            columnas = c;
            trabajo = patrones.trabajo();
        }
        std::sort(tiempos.begin(), tiempos.end());
        // The middle of exactly three sorted times.
        const double mediana = tiempos[1];
        out() << qSetRealNumberPrecision(4) << f.name << ": " << f.columns << " columns, "
              << (admitido ? QStringLiteral("admitted")
                  : columnas == f.columns ? QStringLiteral("refused once every column was in")
                                          : QStringLiteral("refused at column %1").arg(columnas + 1))
              << ", set-up " << mediana * 1e3 << " ms of this thread (" << tiempos.front() * 1e3 << " to "
              << tiempos.back() * 1e3 << "), charged " << trabajo / 1e6 << " ms of "
              << KovPatrones::kTrabajoMaximo / 1e6 << "\n"
              << "  setup-row " << columnas << ' ' << (admitido ? "admitted" : "refused") << ' ' << mediana << ' '
              << trabajo / 1e9 << Qt::endl;
        // If no family matches --only, peor stays 0 and the last line names no family.
        if (mediana > peor) {
            peor = mediana;
            cual = f.name;
        }
    }
    out() << "worst set-up " << peor * 1e3 << " ms: " << cual << Qt::endl;
    return 0;
}

// What a job pays to publish its result files into a folder of `names` other names: ordinary files first, then what
// another user's ended writers left, which every sweep must look at and leave. Each case has a folder of its own;
// whatever a job takes of the crowd is put back between repetitions, off the clock, so that every job meets it whole.
int runSweep(qint64 names, const QString &folder, bool keep)
{
    // Seven timed jobs per crowd; the median of seven sorted times is the fourth.
    constexpr int kRepetitions = 7;
    // Giving a file to another user with fchown needs root, so without it the foreign files stay
    // this user's.
    const bool root = ::geteuid() == 0;
    if (!root)
        out() << "the foreign case needs root to give its files to another user: it runs with files of this user "
                 "instead, which its sweeps may take" << Qt::endl;
    // Printed in the final row, which appears only when both crowds ran without a job failing.
    double medians[2] = {};
    int rc = 0;
    // Plain runs before foreign, each in its own sweep-plain or sweep-foreign folder.
    for (const BenchCrowd crowd : {BenchCrowd::Plain, BenchCrowd::Foreign}) {
        const QString name = benchCrowdName(crowd);
        const QString here = QDir(folder).filePath(QStringLiteral("sweep-") + name);
        if (!QDir().mkpath(here)) {
            out() << "cannot make " << here << Qt::endl;
            return 2;
        }
        const bool giveAway = crowd == BenchCrowd::Foreign && root;
        const qint64 droppedBefore = droppedMessages.loadRelaxed();
        std::vector<double> seconds;
        double fillSeconds = 0;
        qint64 taken = 0;
        // One fill more than there are jobs: the last one counts what the last job took.
        for (int vuelta = 0; vuelta <= kRepetitions; ++vuelta) {
            QElapsedTimer filling;
            filling.start();
            // The first fill makes every name. Each later fill remakes only the names the job
            // before it removed.
            const BenchCrowdFill fill = benchFillCrowd(here, crowd, names, giveAway);
            if (!fill.error.isEmpty()) {
                out() << name << ": " << fill.error << Qt::endl;
                return 2;
            }
            // Only the first fill is timed. The other seven each count what the preceding job
            // took, so taken totals what all seven jobs removed.
            if (vuelta == 0)
                fillSeconds = filling.nsecsElapsed() / 1e9;
            else
                taken += fill.made;
            if (vuelta == kRepetitions)
                break;
            QString error;
            const double s = benchPublishJob(here, &error);
            // A failed job ends this crowd's repetitions but keeps the times so far. The crowd is
            // still reported, and the final row is withheld.
            if (s < 0) {
                out() << name << ": " << error << Qt::endl;
                rc = 1;
                break;
            }
            seconds.push_back(s);
        }
        // Empty only when the first job of the crowd failed.
        if (seconds.empty())
            return rc;
        std::sort(seconds.begin(), seconds.end());
        // With seven times, index 3 is the exact middle. With fewer after a failure and an even
        // count, it is the upper of the two middles.
        const double mediana = seconds[seconds.size() / 2];
        medians[crowd == BenchCrowd::Plain ? 0 : 1] = mediana;
        out() << qSetRealNumberPrecision(4) << name << ": " << names << " names"
              << (crowd == BenchCrowd::Foreign && !root ? " of this user" : "") << " (made in " << fillSeconds
              << " s), job min " << seconds.front() << " s, median " << mediana << " s over " << seconds.size()
              << " repetitions; the jobs took " << taken << " of the names, logged "
              << droppedMessages.loadRelaxed() - droppedBefore << " lines" << Qt::endl;
        // A crowd that stops on a fill error or a failed first job returns before this line and
        // keeps its folder.
        if (!keep)
            QDir(here).removeRecursively();
    }
    if (rc != 0)
        return rc;
    // The last figure is foreign over plain: a median of 0.006 s against 0.002 s prints 3.
    out() << qSetRealNumberPrecision(4) << "row sweep " << names << ' ' << medians[0] << ' ' << medians[1] << ' '
          << medians[1] / medians[0] << Qt::endl;
    return 0;
}

// The runs a choice names: `all` names every layout or variant, `both` both sides of the record validator.
QList<Run> expand(const QString &layout, const QString &variant, const QString &validator, QString *bad)
{
    // Any unknown name empties the result and sets bad; main reads an empty list as an invalid
    // choice.
    QList<BenchLayout> layouts;
    for (const QString &name : layout == QLatin1String("all") ? benchLayoutNames() : QStringList{layout}) {
        BenchLayout l;
        if (!benchLayoutFromName(name, &l)) {
            *bad = QStringLiteral("unknown layout ") + name;
            return {};
        }
        layouts << l;
    }
    QList<BenchVariant> variants;
    // The four variants are listed here, so "all" covers only these.
    const QStringList allVariants = {QStringLiteral("valid"), QStringLiteral("shuffled"), QStringLiteral("errors"),
                                     QStringLiteral("duplicates")};
    for (const QString &name : variant == QLatin1String("all") ? allVariants : QStringList{variant}) {
        BenchVariant v;
        if (!benchVariantFromName(name, &v)) {
            *bad = QStringLiteral("unknown variant ") + name;
            return {};
        }
        variants << v;
    }
    QList<bool> sides;
    if (validator == QLatin1String("on"))
        sides = {true};
    else if (validator == QLatin1String("off"))
        sides = {false};
    else if (validator == QLatin1String("both"))
        sides = {true, false};
    else {
        *bad = QStringLiteral("unknown --validator ") + validator;
        return {};
    }
    QList<Run> runs;
    // Runs come layout by layout, then variant by variant, with on before off.
    for (BenchLayout l : layouts) {
        for (BenchVariant v : variants) {
            // A layout without a record validator gets one run per variant whatever --validator
            // says, so "both" never doubles it.
            if (!benchLayoutValidates(l)) {
                runs << Run{l, v, false};
                continue;
            }
            for (bool side : sides)
                runs << Run{l, v, side};
        }
    }
    return runs;
}

} // namespace

// Modes are checked in order: --sweep, then --setup, then --patterns, then the book runs. The
// first one set decides, and the options of the others are ignored.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The service's own executable judges the patterns only QRegExp can match, as it does in the service.
    KovJuezPatron::setEjecutable(QStringLiteral(ORVANTIS_BINARY));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Validates generated books and times them.\n\n"
        "With --sweep [n], times instead what one job pays to publish its four result files into a folder\n"
        "crowded with n other names (100000 by default): plain files first, then the hidden temporaries,\n"
        "records and journals of another user's ended writers, which the job's sweeps must look at and leave\n"
        "(given to user 65534, which needs root; without it they are this user's). Prints the minimum and\n"
        "median seconds of each case and a row with both medians and their ratio."));
    parser.addHelpOption();
    const QCommandLineOption linesOption(QStringLiteral("lines"), QStringLiteral("Lines in the book."),
                                         QStringLiteral("n"), QStringLiteral("1000000"));
    const QCommandLineOption layoutOption(QStringLiteral("layout"),
        QStringLiteral("synthetic, f050200, f080100d, f140100d or all."), QStringLiteral("name"),
        QStringLiteral("synthetic"));
    const QCommandLineOption variantOption(QStringLiteral("variant"),
        QStringLiteral("valid, shuffled, errors, duplicates or all."), QStringLiteral("name"),
        QStringLiteral("valid"));
    const QCommandLineOption validatorOption(QStringLiteral("validator"),
        QStringLiteral("For a layout with a record validator: on, off (the same layout naming none) or both."),
        QStringLiteral("side"), QStringLiteral("both"));
    const QCommandLineOption dirOption(QStringLiteral("dir"), QStringLiteral("Folder for the book and results."),
                                       QStringLiteral("path"));
    const QCommandLineOption keepOption(QStringLiteral("keep"), QStringLiteral("Keep the book and results."));
    const QCommandLineOption bookOption(QStringLiteral("book"),
        QStringLiteral("Validate this book (one kept with --keep) instead of generating one."), QStringLiteral("path"));
    const QCommandLineOption oneThreadOption(QStringLiteral("one-thread"),
        QStringLiteral("Read the book on the job's thread alone, line by line, as before the pipeline."));
    const QCommandLineOption patternsOption(QStringLiteral("patterns"),
        QStringLiteral("Time column patterns per character instead: each engine's costliest admitted one and "
                       "plain ones, alone and in books of --lines lines (2000 by default) read line by line."));
    const QCommandLineOption setupOption(QStringLiteral("setup"),
        QStringLiteral("Time the set-up of layouts of thousands of distinct patterns that set-up works hard on, "
                       "admitted or refused, and print the worst."));
    const QCommandLineOption onlyOption(QStringLiteral("only"),
        QStringLiteral("With --setup: only the layouts whose name holds this text."), QStringLiteral("text"));
    const QCommandLineOption sweepOption(QStringLiteral("sweep"),
        QStringLiteral("Time a job's publication into a folder crowded with [n] names, plain and foreign."));
    parser.addOptions({linesOption, layoutOption, variantOption, validatorOption, dirOption, keepOption, bookOption,
                       oneThreadOption, patternsOption, setupOption, onlyOption, sweepOption});
    parser.addPositionalArgument(QStringLiteral("n"), QStringLiteral("With --sweep: names in the folder."),
                                 QStringLiteral("[n]"));
    parser.process(app);
    // Set before any job runs. --patterns always reads line by line, which is what its
    // per-character job figures describe.
    KovLibro::setLecturaEnLinea(parser.isSet(oneThreadOption) || parser.isSet(patternsOption));
    qInstallMessageHandler(countMessage);

    const QStringList positional = parser.positionalArguments();
    // A positional count is allowed only with --sweep, and at most one.
    if (!positional.isEmpty() && (!parser.isSet(sweepOption) || positional.size() > 1)) {
        out() << "unexpected " << positional.join(QLatin1Char(' ')) << Qt::endl;
        return 2;
    }
    if (parser.isSet(sweepOption)) {
        bool leidos = true;
        // With no count there are 100,000 names; 0 is accepted and gives empty crowds.
        const qint64 nombres = positional.isEmpty() ? 100000 : positional.constFirst().toLongLong(&leidos);
        if (!leidos || nombres < 0) {
            out() << "bad --sweep count" << Qt::endl;
            return 2;
        }
        // With --dir, the crowds' folders go inside it and are removed unless --keep is given.
        if (parser.isSet(dirOption))
            return runSweep(nombres, parser.value(dirOption), parser.isSet(keepOption));
        QTemporaryDir temp;
        temp.setAutoRemove(!parser.isSet(keepOption));
        if (!temp.isValid()) {
            out() << "no temporary folder" << Qt::endl;
            return 2;
        }
        return runSweep(nombres, temp.path(), parser.isSet(keepOption));
    }
    if (parser.isSet(setupOption))
        return runSetup(parser.value(onlyOption));
    if (parser.isSet(patternsOption)) {
        bool leidas = false;
        // isSet tells an explicit --lines apart from its declared default of 1,000,000, which this
        // mode replaces with 2,000.
        const qint64 lineas = parser.isSet(linesOption) ? parser.value(linesOption).toLongLong(&leidas) : 2000;
        if ((parser.isSet(linesOption) && !leidas) || lineas < 1) {
            out() << "bad --lines" << Qt::endl;
            return 2;
        }
        QTemporaryDir temp;
        if (!temp.isValid()) {
            out() << "no temporary folder" << Qt::endl;
            return 2;
        }
        // With --dir the book and work folder go directly into it, and the temporary folder is
        // made but not used.
        return runPatterns(lineas, parser.isSet(dirOption) ? parser.value(dirOption) : temp.path());
    }

    bool ok = false;
    // Here the declared default of 1,000,000 applies when --lines is absent.
    const qint64 lines = parser.value(linesOption).toLongLong(&ok);
    if (!ok || lines < 1) {
        out() << "bad --lines" << Qt::endl;
        return 2;
    }
    QString bad;
    const QList<Run> runs = expand(parser.value(layoutOption), parser.value(variantOption),
                                   parser.value(validatorOption), &bad);
    if (runs.isEmpty()) {
        out() << bad << Qt::endl;
        return 2;
    }
    // Each child is this same program with one run's layout, variant and validator side, plus
    // whichever of --dir, --book, --keep and --one-thread were given here. Children print straight
    // to this output. The exit code is 1 if any child fails to finish or exits non-zero.
    if (runs.size() > 1) {
        // One process per run, so that each peak memory figure is its own.
        int rc = 0;
        for (const Run &run : runs) {
            QStringList args = {QStringLiteral("--lines"), QString::number(lines), QStringLiteral("--layout"),
                                benchLayoutName(run.layout), QStringLiteral("--variant"),
                                benchVariantName(run.variant), QStringLiteral("--validator"),
                                run.validator ? QStringLiteral("on") : QStringLiteral("off")};
            for (const QCommandLineOption &option : {dirOption, bookOption}) {
                if (parser.isSet(option))
                    args << QLatin1String("--") + option.names().constFirst() << parser.value(option);
            }
            for (const QCommandLineOption &option : {keepOption, oneThreadOption}) {
                if (parser.isSet(option))
                    args << QLatin1String("--") + option.names().constFirst();
            }
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), args);
            if (!child.waitForFinished(-1) || child.exitCode() != 0)
                rc = 1;
        }
        return rc;
    }

    const Run &run = runs.constFirst();
    // The folder under --dir is named layout-variant without the validator side. Without --keep,
    // runOne removes only that subfolder, and both sides of one layout use it one after the other.
    const QString name = benchLayoutName(run.layout) + QLatin1Char('-') + benchVariantName(run.variant);
    if (parser.isSet(dirOption))
        return runOne(lines, run, QDir(parser.value(dirOption)).filePath(name), parser.isSet(keepOption),
                      parser.value(bookOption));
    // Without --keep, runOne removes this folder itself before QTemporaryDir would. With --keep,
    // neither removes it.
    QTemporaryDir temp;
    temp.setAutoRemove(!parser.isSet(keepOption));
    if (!temp.isValid()) {
        out() << "no temporary folder" << Qt::endl;
        return 2;
    }
    return runOne(lines, run, temp.path(), parser.isSet(keepOption), parser.value(bookOption));
}
