/*
 * Builds the benchmark's inputs for column patterns. It makes pattern rows that pair a pattern
 * with the value it is timed on and, where there is one, the next larger pattern that set-up
 * should refuse. It makes set-up families that give each column its own pattern. It writes the
 * book and builds the base64 request that a pattern row runs through. The look-ahead rows are
 * sized by probing fresh KovPatrones set-ups until one more look-ahead is refused. A pattern book
 * repeats one value followed by '|' on every line, and the request names that book and one column
 * holding the pattern.
 */
#include "benchpatterns.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "kovpatrones.h"
#include "kovtrabajadores.h"

namespace {

// `n` look-aheads `(?=[ab]*a[ab]{9})`, at most 13 at the start of each engine as QRegExp takes them, before
// `[ab]*`: each one a whole DFA of its own run over the field.
QString lookAheads(int n)
{
    QString r;
    // The top level holds at most 13 look-aheads. The other n − here are shared out by integer
    // division, with later ones taking the remainder, and each share is nested inside its
    // look-ahead by recursion, so the string holds exactly n look-aheads. Example n = 15: here =
    // 13 and rest = 2, so the shares are 0 for i = 0 to 10, then 2/2 = 1 and 1/1 = 1, and the last
    // two each hold one. Any n ≤ 0 gives an empty string.
    const int here = qMin(13, n);
    for (int i = 0, rest = n - here; i < here; ++i) {
        const int share = rest / (here - i);
        rest -= share;
        r += QStringLiteral("(?=") + lookAheads(share) + QStringLiteral("[ab]*a[ab]{9})");
    }
    return r;
}

// The most of them set-up admits.
int mostLookAheads()
{
    // Starts at 1 and probes n + 1, so the result is the last n before the first refusal; n = 1
    // itself is never probed. Each probe gets a set-up of its own, so no earlier probe's pattern
    // is in it.
    int n = 1;
    for (;; ++n) {
        KovPatrones patrones(KovTrabajadores::maximo() + 1);
        if (!patrones.agrega(lookAheads(n + 1) + QStringLiteral("[ab]*")))
            return n;
    }
}

// A field of a's and b's that every look-ahead holds on to its end.
QString abField(int length)
{
    QString v;
    // Example length 30: i % 3 == 1 puts a's at 1, 4, …, 28, and 30 − 10 adds one at 20. So an a
    // stands exactly ten places before the end, with nine [ab] after it. Lengths under 10 get no
    // such a.
    for (int i = 0; i < length; ++i)
        v += QLatin1Char(i % 3 == 1 || i + 10 == length ? 'a' : 'b');
    return v;
}

// A class of `n` code units none next to another, so that each is a range of its own: every other one from U+0100.
QString singles(int n)
{
    QString clase = QStringLiteral("[");
    // Steps of 2 leave one unused code unit between neighbours. For n = 8,100 the last one is
    // U+0100 + 16,198 = U+4046.
    for (int k = 0; k < n; ++k)
        clase += QChar(ushort(0x100 + 2 * k));
    return clase + QLatin1Char(']');
}

} // namespace

QList<BenchPattern> benchPatterns()
{
    // Two thousand a's, the value shared by most of the later rows.
    const QString as(2000, QLatin1Char('a'));
    // Probed on every call. many is the most admitted, and manyMore, one look-ahead more, is the
    // larger pattern that set-up should refuse.
    const int most = mostLookAheads();
    const QString many = lookAheads(most) + QStringLiteral("[ab]*");
    const QString manyMore = lookAheads(most + 1) + QStringLiteral("[ab]*");
    QList<BenchPattern> rows;
    // The same patterns over fields from 30 to 100,000 characters, so the per-character figures
    // can be compared as the field grows.
    for (const int length : {30, 300, 3000, 100000})
        rows.append({QStringLiteral("automaton, %1 look-aheads (the most admitted), field of %2").arg(most).arg(length),
                     many, abField(length), manyMore});
    // The larger pattern raises the look-ahead's count from 2 to 3. A field of 2 is consumed by
    // (a)\1 alone.
    for (const int length : {2, 30})
        rows.append({QStringLiteral("QRegExp, costliest admitted, field of %1").arg(length),
                     QStringLiteral("(a)\\1(?:a(?=a{2}))*a*"), QString(length, QLatin1Char('a')),
                     QStringLiteral("(a)\\1(?:a(?=a{3}))*a*")});
    // An empty larger pattern means runPatterns checks no refusal for the row.
    rows.append({QStringLiteral("automaton, whole DFA, [^|]*, field of 1"), QStringLiteral("[^|]*"),
                 QStringLiteral("a"), QString()});
    // The counted-classes value fills both {1,200} counts exactly: 200 A's for the first, then B
    // plus 199 c's (200 letters) for the second, then _ABCD for [A-Z0-9]{4}, 405 characters in
    // all. The other larger patterns add one repetition or one to a count, such as {187} to {188}
    // or {63} to {64}.
    return rows + QList<BenchPattern>{
        {QStringLiteral("automaton, bit sets, costliest admitted"), QStringLiteral("(a|aa|aaa|b)*a(.|..){187}"), as,
         QStringLiteral("(a|aa|aaa|b)*a(.|..){188}")},
        {QStringLiteral("automaton, bit sets stepped as shifts"), QStringLiteral(".*a(.{64}){63}"),
         QString(5000, QLatin1Char('a')),
         QStringLiteral(".*a(.{64}){64}")},
        {QStringLiteral("automaton, counted classes side by side, as shifts"),
         QStringLiteral("[A-Z0-9]{1,200}([0-9]{4}|[A-Za-z]{1,200})_([A-Z0-9]{11}|[A-Z0-9]{4})"),
         QString(200, QLatin1Char('A')) + QStringLiteral("B") + QString(199, QLatin1Char('c')) + QStringLiteral("_ABCD"),
         QString()},
        {QStringLiteral("QRegExp, costliest admitted"), QStringLiteral("(a)\\1(?:a(?=a{2}))*a*"), as,
         QStringLiteral("(a)\\1(?:a(?=a{3}))*a*")},
        {QStringLiteral("automaton, a look-ahead at every point, (?:a(?=a{3}))*a*"), QStringLiteral("(?:a(?=a{3}))*a*"),
         as, QString()},
        {QStringLiteral("automaton, a look-ahead without a bound, a(?=.*b).*"), QStringLiteral("a(?=.*b).*"),
         QStringLiteral("a") + QString(1998, QLatin1Char('c')) + QStringLiteral("b"), QString()},
        {QStringLiteral("automaton, whole DFA, [^|]*"), QStringLiteral("[^|]*"), as, QString()},
        {QStringLiteral("automaton, whole DFA, (?=.)((((((.*)))))) x580"),
         QStringLiteral("(?=.)") + QStringLiteral("((((((.*))))))").repeated(580), as, QString()},
    };
}

// Each family pairs a column count with a function from column index to that column's pattern.
// runSetup asks for columns 0, 1, … in order until one is refused.
QList<BenchSetup> benchSetupFamilies()
{
    // A character of its own for each column, so that no two patterns are alike.
    const auto propio = [](int i) { return QString(QChar(ushort(0x100 + i))); };
    // propio(i) for i below 6,000 reaches at most U+0100 + 5,999 = U+186F. runSetup tries the
    // families in this order, and --only picks among them by name.
    return {
        {QStringLiteral("[ab]*a[ab]{12}X, a DFA too large tried and given up"), 6000,
         [=](int i) { return QStringLiteral("[ab]*a[ab]{12}") + propio(i); }},
        {QStringLiteral("(a|b)*a(a|b){10}X, a DFA of 2,048 rows"), 6000,
         [=](int i) { return QStringLiteral("(a|b)*a(a|b){10}") + propio(i); }},
        {QStringLiteral("[ab]*a[ab]{100}X, bit sets"), 6000,
         [=](int i) { return QStringLiteral("[ab]*a[ab]{100}") + propio(i); }},
        {QStringLiteral("[0-9]{1000}X, 1,001 positions"), 6000,
         [=](int i) { return QStringLiteral("[0-9]{1000}") + propio(i); }},
        {QStringLiteral("X, one character"), 6000, propio},
        {QStringLiteral("a class of 2,000 characters"), 6000,
         [](int i) {
             // Column i takes 2,000 consecutive characters from a ring of 4,000 code units,
             // starting at offset 7·i mod 4,000. Column 1, for example, starts at U+0107.
             QString clase = QStringLiteral("[");
             for (int k = 0; k < 2000; ++k)
                 clase += QChar(ushort(0x100 + (i * 7 + k) % 4000));
             return clase + QLatin1Char(']');
         }},
        {QStringLiteral("[8,100 single code units]{1000}X, a wide class counted"), 6000,
         [=](int i) { return singles(8100) + QStringLiteral("{1000}") + propio(i); }},
        {QStringLiteral("[4,000 single code units]{1000}X"), 6000,
         [=](int i) { return singles(4000) + QStringLiteral("{1000}") + propio(i); }},
        {QStringLiteral("(?:\\b\\w|\\B\\W){1000}X, the word classes counted beside boundaries"), 6000,
         [=](int i) { return QStringLiteral("(?:\\b\\w|\\B\\W){1000}") + propio(i); }},
        {QStringLiteral("[\\S<c>] x1,300 X, a class of categories written 1,300 times, each distinct"), 6000,
         [=](int i) {
             // Column i's k-th class adds U+0100 + i + k to \S, so neighbouring columns share all
             // but one of their added characters. Column 5,999 reaches U+0100 + 7,298.
             QString clases;
             for (int k = 0; k < 1300; ++k)
                 clases += QStringLiteral("[\\S") + QChar(ushort(0x100 + i + k)) + QLatin1Char(']');
             return clases + propio(i);
         }},
        {QStringLiteral("(?=[ab]*a[ab]{9})X, a look-ahead"), 6000,
         [=](int i) { return QStringLiteral("(?=[ab]*a[ab]{9})") + propio(i); }},
        {QStringLiteral("((?:(?:){1000}){1000}){1000}\\1X, a count of nothing (QRegExp)"), 6000,
         [=](int i) { return QStringLiteral("((?:(?:){1000}){1000}){1000}\\1") + propio(i); }},
        {QStringLiteral("(a)\\1X, QRegExp"), 6000, [=](int i) { return QStringLiteral("(a)\\1") + propio(i); }},
        {QStringLiteral("a? x1,000 X, a chain of optional letters"), 6000,
         [=](int i) { return QStringLiteral("a?").repeated(1000) + propio(i); }},
        {QStringLiteral("(a|b)* x1,000 X, a chain of loops"), 6000,
         [=](int i) { return QStringLiteral("(a|b)*").repeated(1000) + propio(i); }},
        {QStringLiteral("(?:a|\\b) x1,000 X, a chain of letters or boundaries"), 6000,
         [=](int i) { return QStringLiteral("(?:a|\\b)").repeated(1000) + propio(i); }},
    };
}

// Returns the written file's size in bytes. It returns -1 when the file cannot be opened or any
// write comes up short. runPatterns treats 0 or less as a failure, which lines = 0 also yields.
qint64 benchWritePatternBook(const QString &path, const BenchPattern &pattern, qint64 lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    // Each line is the value's UTF-8 bytes plus '|' and a newline. For 2,000 a's over 2,000 lines
    // that is 2,002 × 2,000 = 4,004,000 bytes.
    const QByteArray line = pattern.valor.toUtf8() + "|\n";
    for (qint64 i = 0; i < lines; ++i) {
        if (file.write(line) != line.size())
            return -1;
    }
    file.close();
    // Closed first, so the size is that of the flushed file on disk.
    return file.size();
}

// Apart from the pattern, book path and work folder, every field of the request is a fixed value.
// The single column is mandatory and described as "valor".
QString benchPatternRequest(const BenchPattern &pattern, const QString &bookPath, const QString &workBase)
{
    QJsonObject columna;
    columna.insert(QStringLiteral("longitud"), QStringLiteral("0"));
    columna.insert(QStringLiteral("obligatorio"), true);
    columna.insert(QStringLiteral("patron"), pattern.patron);
    columna.insert(QStringLiteral("descripcion"), QStringLiteral("valor"));
    QJsonObject request;
    request.insert(QStringLiteral("generateDetail"), 1);
    request.insert(QStringLiteral("pathHacolKov"), workBase);
    request.insert(QStringLiteral("codigo"), QStringLiteral("990100"));
    request.insert(QStringLiteral("ruc"), QStringLiteral("20100066603"));
    request.insert(QStringLiteral("periodo"), QStringLiteral("20240100"));
    request.insert(QStringLiteral("path"), bookPath);
    request.insert(QStringLiteral("ncolumnas"), 1);
    request.insert(QStringLiteral("nextendidas"), 1);
    request.insert(QStringLiteral("columnas"), QJsonArray{columna});
    // Compact JSON encoded as base64, whose characters always fit Latin-1.
    return QString::fromLatin1(QJsonDocument(request).toJson(QJsonDocument::Compact).toBase64());
}
