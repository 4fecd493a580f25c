#include "kovdiario.h"
#include "kovresultados.h"

#include "carpetasimulada.h"
#include "publicacionfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder below the work folder the third name lies in.
const QByteArray kDebajo("sub");

// The four result names; the first and the third hold earlier files. The third lies in a folder below.
const QList<QByteArray> kNombres{"a.txt", "b.txt", kDebajo + "/c.txt", "d.txt"};

bool conAnterior(const QByteArray &nombre)
{
    return nombre == "a.txt" || nombre == kDebajo + "/c.txt";
}

QByteArray nuevo(const QByteArray &nombre)
{
    return "the set's file for " + nombre;
}

// What the earlier files hold beside the set's files, all written within a second: other bytes of another size; other
// bytes of the set's file's size; the set's bytes under the third name (as the aggregate and boxes files of two books
// without such rows); the set's bytes under both names (as a book run again).
enum class Bytes { Otros, MismoLargo, UnoIgual, Iguales };

const QList<QPair<const char *, Bytes>> kBytes{{"", Bytes::Otros},
                                               {", earlier files of the set's sizes", Bytes::MismoLargo},
                                               {", the third earlier file of the set's bytes", Bytes::UnoIgual},
                                               {", the earlier files of the set's bytes", Bytes::Iguales}};

// What the first name's earlier file gets written after the set's look, where the journal notes it anew.
const QByteArray kAnotado(", and more");

QByteArray anterior(Bytes bytes, const QByteArray &nombre)
{
    if (bytes == Bytes::Iguales || (bytes == Bytes::UnoIgual && nombre == kNombres[2]))
        return nuevo(nombre);
    return bytes == Bytes::MismoLargo ? nuevo(nombre).toUpper() : "earlier " + nombre;
}

// The rows' file systems, each with the name its rows go by.
const QList<QPair<const char *, Sistema>> kSistemas{{"exchange", Sistema::Todo},
                                                    {"links only", Sistema::SoloLinks},
                                                    {"refusing rename only", Sistema::SoloSinReemplazo},
                                                    {"neither", Sistema::Nada}};

// The orders in which a file system's disks may keep the folder's entry changes since its last sync, each with the end
// of its rows' names: in order, as file systems journal them, and in any order, as one that writes its folder's blocks
// as they come may (FAT). Where a name takes its file in one exchange the folder's syncs alone keep every subset whole;
// where an earlier file moves aside and the set's file in as two changes, a sync between them does.
QList<QPair<bool, const char *>> ordenes(Sistema)
{
    return {{false, ""}, {true, ", changes kept in any order"}};
}

// A file as the disk model knows it: its bytes as the process reads them, as its last sync left them (none where it
// had none), and its modification time.
struct Archivo
{
    QByteArray datos;
    QByteArray enDisco;
    struct timespec modificado = {};
};

// One publication of the set, recorded whole over a folder where two of the four names hold earlier files.
struct Grabacion
{
    Bytes bytes = Bytes::Otros;
    // The first name's earlier file is written to after the set's look, so that the journal notes it anew, and the
    // last name's move in is refused once: the set rolls itself back.
    bool deshecha = false;
    // The recorded folder and, beside it, a second link to every file it ever held: no later file takes the inode
    // number of one the record names, so that every file made anew shows other numbers, as on a volume mounted again.
    std::unique_ptr<QTemporaryDir> raiz;
    ino_t carpeta = 0;
    ino_t debajo = 0;
    QMap<QByteArray, ino_t> inicio;
    QHash<ino_t, Archivo> archivos;
    QVector<Paso> pasos;
    // The files written through the folder's calls; the others (the set's) are written outside them, just after they
    // are made, and hold from then on what they held at the end.
    QSet<ino_t> escritos;
    QHash<ino_t, Archivo> finales;
    // What each name the record shows is, for the rows' names and the failures.
    QHash<QByteArray, QByteArray> papeles;
};

QByteArray nombreDe(const Grabacion &g, const QByteArray &nombre)
{
    return g.papeles.value(nombre, nombre);
}

QString describePaso(const Grabacion &g, int k)
{
    const Paso &p = g.pasos[k - 1];
    const QString desde = QString::fromLatin1(nombreDe(g, p.desde));
    const QString hacia = QString::fromLatin1(nombreDe(g, p.hacia));
    switch (p.tipo) {
    case 'c':
        return QStringLiteral("create ") + desde;
    case 'w':
        return QStringLiteral("write ") + desde;
    case 's':
        return QStringLiteral("sync ") + (p.carpeta ? QStringLiteral("folder") : desde);
    case 'x':
        return QStringLiteral("exchange %1, %2").arg(desde, hacia);
    case 'n':
        return QStringLiteral("move %1 to %2").arg(desde, hacia);
    case 'r':
        return QStringLiteral("rename %1 to %2").arg(desde, hacia);
    case 'l':
        return QStringLiteral("link %1 to %2").arg(desde, hacia);
    default:
        return QStringLiteral("remove ") + desde;
    }
}

bool creaArchivo(const QByteArray &ruta, const QByteArray &datos, const struct timespec *modificado)
{
    const int fd = ::open(ruta.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool escrito = ::write(fd, datos.constData(), size_t(datos.size())) == datos.size();
    const struct timespec tiempos[2] = {{0, UTIME_OMIT}, modificado ? *modificado : timespec{0, UTIME_OMIT}};
    const bool hecho = escrito && ::futimens(fd, tiempos) == 0;
    return ::close(fd) == 0 && hecho;
}

// Records one publication of the set through `sistema`, from the making of its files to its end.
bool graba(Sistema sistema, Bytes bytes, bool deshecha, Grabacion *g)
{
    g->bytes = bytes;
    g->deshecha = deshecha;
    g->raiz.reset(new QTemporaryDir);
    const QByteArray raiz = QFile::encodeName(g->raiz->path());
    const QByteArray carpeta = raiz + "/folder";
    const QByteArray guarda = raiz + "/kept";
    if (!g->raiz->isValid() || ::mkdir(carpeta.constData(), 0700) != 0 || ::mkdir(guarda.constData(), 0700) != 0
        || ::mkdir((carpeta + '/' + kDebajo).constData(), 0700) != 0)
        return false;
    struct stat estado;
    if (::stat(carpeta.constData(), &estado) != 0)
        return false;
    g->carpeta = estado.st_ino;
    if (::stat((carpeta + '/' + kDebajo).constData(), &estado) != 0)
        return false;
    g->debajo = estado.st_ino;
    int guardados = 0;
    const auto guardaLink = [&](const QByteArray &desde) {
        const QByteArray hacia = guarda + '/' + QByteArray::number(guardados++);
        return ::linkat(AT_FDCWD, desde.constData(), AT_FDCWD, hacia.constData(), AT_SYMLINK_FOLLOW) == 0;
    };
    for (const QByteArray &nombre : kNombres) {
        if (!conAnterior(nombre))
            continue;
        const QByteArray ruta = carpeta + '/' + nombre;
        if (!creaArchivo(ruta, anterior(bytes, nombre), nullptr) || ::stat(ruta.constData(), &estado) != 0
            || !guardaLink(ruta))
            return false;
        g->inicio.insert(nombre, estado.st_ino);
        Archivo a;
        a.datos = a.enDisco = anterior(bytes, nombre);
        a.modificado = estado.st_mtim;
        g->archivos.insert(estado.st_ino, a);
    }

    Simulada simulada;
    simulada.sistema = sistema;
    simulada.entero = true;
    simulada.armada = true;
    simulada.debajo = kDebajo;
    // A change that failed changed nothing: the model leaves it out.
    QSet<int> fallidos;
    simulada.despues = [&](const Llamada &l) {
        if (!l.otro && l.tipo == 'c' && l.hecho >= 0)
            guardaLink("/proc/self/fd/" + QByteArray::number(qint64(l.hecho)));
        if (!l.otro && l.paso >= 0 && l.hecho < 0)
            fallidos.insert(l.paso);
    };
    if (deshecha) {
        Falla f;
        f.tipos = "xnrl";
        f.donde = [](const Llamada &l) { return l.hacia == "d.txt"; };
        simulada.fallas.push_back(f);
        // Once the journal has its name, at the set's first look at the first name, through the folder's calls, so
        // that the record holds the write.
        bool conDiario = false;
        bool escrito = false;
        simulada.antes = [carpeta, conDiario, escrito](const Llamada &l) mutable {
            conDiario = conDiario || (!l.otro && l.hacia.endsWith(".jnl"));
            if (l.otro || escrito || !conDiario || l.tipo != 'm' || l.desde != "a.txt")
                return;
            escrito = true;
            const KovDescriptor fd = KovCarpeta(QFile::decodeName(carpeta)).abreEscritura("a.txt");
            KovCarpeta::escribeTodo(fd.get(), kAnotado);
        };
    }
    // Under another process's id, as the service that ran before the cut: the next job is another process.
    KovNombres::setIdProceso(4194301);
    bool publicado;
    {
        const ConSimulada con(simulada);
        KovResultados set;
        set.setCarpeta(QFile::decodeName(carpeta));
        for (const QByteArray &nombre : kNombres) {
            if (!set.escribe(QFile::decodeName(carpeta + '/' + nombre), [&](QFile *f) {
                    return f->write(nuevo(nombre)) == nuevo(nombre).size();
                }))
                return false;
        }
        publicado = set.publica(QFile::decodeName(carpeta));
        for (int i = 0; i < gSimulada.registro.size(); ++i) {
            if (!fallidos.contains(i))
                g->pasos.append(gSimulada.registro[i]);
        }
    }
    KovNombres::setIdProceso(0);
    for (const QString &nombre : QDir(QFile::decodeName(guarda)).entryList(QDir::Files)) {
        QFile f(QFile::decodeName(guarda + '/') + nombre);
        if (!f.open(QIODevice::ReadOnly) || ::fstat(f.handle(), &estado) != 0)
            return false;
        Archivo a;
        a.datos = f.readAll();
        a.modificado = estado.st_mtim;
        g->finales.insert(estado.st_ino, a);
    }
    const int hechos =
        int(std::count_if(g->pasos.begin(), g->pasos.end(), [](const Paso &p) { return p.tipo == 'c'; }));
    if (publicado == deshecha || guardados != g->inicio.size() + hechos)
        return false;

    // The journal is written under a name of its own and then takes the journal's.
    QSet<QByteArray> diarios;
    for (const Paso &p : g->pasos) {
        if (std::strchr("nrl", p.tipo) && p.hacia.endsWith(".jnl"))
            diarios << p.desde << p.hacia;
    }
    int temporales = 0;
    for (const Paso &p : g->pasos) {
        if (p.tipo == 'w')
            g->escritos.insert(p.inodo);
        if (p.tipo == 'c') {
            g->papeles.insert(p.desde, diarios.contains(p.desde) || p.desde.endsWith(".jnl") ? QByteArray("journal")
                                                                 : "temporary of " + kNombres.value(temporales++));
        } else if (diarios.contains(p.hacia)) {
            g->papeles.insert(p.hacia, "journal");
        } else if (std::strchr("nrl", p.tipo) && kNombres.contains(p.desde) && !g->papeles.contains(p.hacia)) {
            g->papeles.insert(p.hacia, "aside of " + p.desde);
        }
        // The model knows the folder and the one below.
        if (p.tipo == 's' && p.carpeta && p.inodo != g->carpeta && p.inodo != g->debajo)
            return false;
    }
    return true;
}

void aplica(const Paso &p, QMap<QByteArray, ino_t> *nombres)
{
    switch (p.tipo) {
    case 'c':
        nombres->insert(p.desde, p.inodo);
        break;
    case 'x': {
        const ino_t desde = nombres->value(p.desde);
        nombres->insert(p.desde, nombres->value(p.hacia));
        nombres->insert(p.hacia, desde);
        break;
    }
    case 'n':
    case 'r':
        nombres->insert(p.hacia, nombres->take(p.desde));
        break;
    case 'l':
        nombres->insert(p.hacia, nombres->value(p.desde));
        break;
    case 'q':
        nombres->remove(p.desde);
        break;
    }
}

// One entry change of the folder: its step, and the entries it wrote, each with the file it took then (0: none). A
// change kept without an earlier one writes those entries as it wrote them, as a folder's blocks do.
struct Cambio
{
    int paso = 0;
    QMap<QByteArray, ino_t> entradas;
};

// What a power cut after step `k` may leave: the folder's entries as its last sync left them, the entry changes made
// since (in order), and every file.
struct Corte
{
    QMap<QByteArray, ino_t> duradero;
    QVector<Cambio> cambios;
    QHash<ino_t, Archivo> archivos;
};

Corte corteTras(const Grabacion &g, int k)
{
    Corte c;
    c.duradero = g.inicio;
    QMap<QByteArray, ino_t> nombres = g.inicio;
    c.archivos = g.archivos;
    for (int i = 0; i < k; ++i) {
        const Paso &p = g.pasos[i];
        if (p.tipo == 's' && p.carpeta) {
            // The synced folder's entries are on the disk; the other's wait on.
            const bool debajo = p.inodo == g.debajo;
            const auto suya = [&](const QByteArray &nombre) { return nombre.startsWith(kDebajo + '/') == debajo; };
            for (const QByteArray &nombre : c.duradero.keys() + nombres.keys()) {
                if (!suya(nombre))
                    continue;
                if (nombres.contains(nombre))
                    c.duradero.insert(nombre, nombres.value(nombre));
                else
                    c.duradero.remove(nombre);
            }
            for (Cambio &cambio : c.cambios) {
                for (const QByteArray &nombre : cambio.entradas.keys()) {
                    if (suya(nombre))
                        cambio.entradas.remove(nombre);
                }
            }
            c.cambios.erase(std::remove_if(c.cambios.begin(), c.cambios.end(),
                                           [](const Cambio &cambio) { return cambio.entradas.isEmpty(); }),
                            c.cambios.end());
            continue;
        }
        if (p.tipo == 'w' || p.tipo == 's') {
            Archivo &a = c.archivos[p.inodo];
            a.datos = p.tipo == 'w' ? a.datos + p.datos : p.datos;
            if (p.tipo == 's')
                a.enDisco = p.datos;
            a.modificado = p.modificado;
            continue;
        }
        if (p.tipo == 'c') {
            Archivo a;
            if (!g.escritos.contains(p.inodo))
                a.datos = g.finales.value(p.inodo).datos;
            a.modificado = g.escritos.contains(p.inodo) ? p.modificado : g.finales.value(p.inodo).modificado;
            c.archivos.insert(p.inodo, a);
        }
        const QMap<QByteArray, ino_t> antes = nombres;
        aplica(p, &nombres);
        Cambio cambio;
        cambio.paso = i;
        for (const QByteArray &nombre : antes.keys() + nombres.keys()) {
            if (antes.value(nombre) != nombres.value(nombre))
                cambio.entradas.insert(nombre, nombres.value(nombre));
        }
        c.cambios.append(cambio);
    }
    return c;
}

// Which of `n` folder changes the disks keep. In order: every prefix. In any order: every subset; past 12 changes (4096
// subsets), only the prefixes and the subsets that keep or lose at most two, which still keep each change with each
// earlier one lost.
QVector<QVector<bool>> guardas(int n, bool cualquierOrden)
{
    QVector<QVector<bool>> todas;
    if (cualquierOrden && n <= 12) {
        for (quint32 mascara = 0; mascara < (1u << n); ++mascara) {
            QVector<bool> guarda(n);
            for (int i = 0; i < n; ++i)
                guarda[i] = (mascara >> i) & 1u;
            todas.append(guarda);
        }
        return todas;
    }
    for (int kept = 0; kept <= n; ++kept) {
        QVector<bool> guarda(n, false);
        std::fill(guarda.begin(), guarda.begin() + kept, true);
        todas.append(guarda);
    }
    if (!cualquierOrden)
        return todas;
    for (const bool guardado : {true, false}) {
        for (int i = 0; i < n; ++i) {
            for (int j = i; j < n; ++j) {
                QVector<bool> guarda(n, !guardado);
                guarda[i] = guarda[j] = guardado;
                if (!todas.contains(guarda))
                    todas.append(guarda);
            }
        }
    }
    return todas;
}

// One state of the disk: each name with the file it holds, and what each file holds.
struct Estado
{
    QMap<QByteArray, ino_t> nombres;
    QHash<ino_t, QByteArray> datos;
    QHash<ino_t, struct timespec> tiempos;
};

// The state that keeps the entry changes since the folder's last sync that `guarda` marks, each file's unsynced bytes
// all there or, with `vacios`, as its last sync left them; `diario`, where not negative, the journal's bytes kept, or
// with `ceros` its length kept and its bytes zeros, as a file system that wrote its size and not its blocks shows it.
Estado estadoDe(const Grabacion &g, const Corte &c, const QVector<bool> &guarda, bool vacios, int diario = -1,
                bool ceros = false)
{
    Estado e;
    e.nombres = c.duradero;
    for (int i = 0; i < c.cambios.size(); ++i) {
        for (auto n = c.cambios[i].entradas.cbegin(); guarda[i] && n != c.cambios[i].entradas.cend(); ++n) {
            if (n.value() == 0)
                e.nombres.remove(n.key());
            else
                e.nombres.insert(n.key(), n.value());
        }
    }
    for (auto n = e.nombres.cbegin(); n != e.nombres.cend(); ++n) {
        const Archivo a = c.archivos.value(n.value());
        QByteArray datos = vacios ? a.enDisco : a.datos;
        if (diario >= 0 && nombreDe(g, n.key()) == "journal")
            datos = ceros ? QByteArray(a.datos.size(), '\0') : a.datos.left(diario);
        e.datos.insert(n.value(), datos);
        e.tiempos.insert(n.value(), a.modificado);
    }
    return e;
}

// Whether some file of the state holds bytes no sync put on the disk.
bool conSinSincronizar(const Corte &c, const QMap<QByteArray, ino_t> &nombres)
{
    return std::any_of(nombres.begin(), nombres.end(), [&](ino_t inodo) {
        return c.archivos.value(inodo).datos != c.archivos.value(inodo).enDisco;
    });
}

QString describe(const Grabacion &g, const QMap<QByteArray, QByteArray> &vistos)
{
    QStringList partes;
    for (auto i = vistos.cbegin(); i != vistos.cend(); ++i) {
        const QByteArray nombre = nombreDe(g, i.key());
        partes << QStringLiteral("%1 = %2").arg(QString::fromLatin1(nombre),
                                               nombre == "journal"
                                                   ? QStringLiteral("%1 bytes").arg(i.value().size())
                                                   : QStringLiteral("\"%1\"").arg(QString::fromLatin1(i.value())));
    }
    return partes.join(QStringLiteral(", "));
}

// Every entry of the folder and of the one below with the bytes it holds.
QMap<QByteArray, QByteArray> lista(const QString &carpeta)
{
    QMap<QByteArray, QByteArray> vistos;
    const QString debajo = QString::fromLatin1(kDebajo);
    for (const QString &nombre : todo(carpeta) + todo(QDir(carpeta).filePath(debajo)).replaceInStrings(
                                                         QRegularExpression(QStringLiteral("^")), debajo + '/')) {
        if (nombre == debajo)
            continue;
        QFile f(QDir(carpeta).filePath(nombre));
        vistos.insert(QFile::encodeName(nombre), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<dir>"));
    }
    return vistos;
}

// Builds the state in the empty folder `carpeta`: every file made anew, with the time it showed. Empty once built.
QString materializa(const Grabacion &g, const Estado &e, const QString &carpeta)
{
    const QByteArray base = QFile::encodeName(carpeta);
    QHash<ino_t, QByteArray> hechos;
    for (auto n = e.nombres.cbegin(); n != e.nombres.cend(); ++n) {
        const QByteArray ruta = base + '/' + n.key();
        const auto hecho = hechos.constFind(n.value());
        const struct timespec modificado = e.tiempos.value(n.value());
        if (hecho != hechos.constEnd() ? ::link(hecho->constData(), ruta.constData()) != 0
                                       : !creaArchivo(ruta, e.datos.value(n.value()), &modificado))
            return QStringLiteral("cannot make ") + QString::fromLatin1(n.key());
        hechos.insert(n.value(), ruta);
        struct stat estado;
        if (::stat(ruta.constData(), &estado) != 0 || g.archivos.contains(estado.st_ino)
            || std::any_of(g.pasos.begin(), g.pasos.end(), [&](const Paso &p) { return p.inodo == estado.st_ino; }))
            return QStringLiteral("the inode of %1 is one the record knows").arg(QString::fromLatin1(n.key()));
    }
    return QString();
}

// Builds the state, runs the next job in it (a set that writes and publishes a file of its own there, and so sweeps
// the folder first, through the same file system), and checks what the names hold then: empty where they hold one
// whole set, the earlier or the new (with `soloNuevo`, the new), and nothing else is left; otherwise what went wrong,
// the state and what the job left.
QString siguienteEn(const Grabacion &g, Sistema sistema, const Estado &e, bool soloNuevo = false)
{
    QTemporaryDir dir;
    const QString carpeta = dir.filePath(QStringLiteral("folder"));
    if (!dir.isValid() || !QDir().mkpath(QDir(carpeta).filePath(QString::fromLatin1(kDebajo))))
        return QStringLiteral("no folder for the state");
    const QString hecho = materializa(g, e, carpeta);
    if (!hecho.isEmpty())
        return hecho;
    const QString antes = describe(g, lista(carpeta));

    bool publicado;
    {
        // What it logs is kept from the test's log, for the failure that needs it.
        const Avisos avisos;
        Simulada simulada;
        simulada.sistema = sistema;
        const ConSimulada con(simulada);
        publicado = siguienteJob(carpeta);
    }

    const QMap<QByteArray, QByteArray> despues = lista(carpeta);
    QString mal;
    bool todosAnteriores = true;
    bool todosNuevos = true;
    for (const QByteArray &nombre : kNombres) {
        const auto visto = despues.find(nombre);
        todosNuevos = todosNuevos && visto != despues.end() && *visto == nuevo(nombre);
        // The first earlier file written to after the set's look holds what a power cut kept of that.
        const bool esAnterior = visto != despues.end()
                                && (*visto == anterior(g.bytes, nombre)
                                    || (g.deshecha && nombre == "a.txt"
                                        && *visto == anterior(g.bytes, nombre) + kAnotado));
        todosAnteriores = todosAnteriores && (conAnterior(nombre) ? esAnterior : visto == despues.end());
    }
    QStringList restos;
    for (const QByteArray &nombre : despues.keys()) {
        if (!kNombres.contains(nombre))
            restos << QString::fromLatin1(nombreDe(g, nombre));
    }
    if (!publicado)
        mal = QStringLiteral("the next job failed");
    else if (!todosNuevos && (soloNuevo || !todosAnteriores))
        mal = soloNuevo ? QStringLiteral("the names do not hold the set's files")
                        : QStringLiteral("the names hold neither set whole");
    else if (!restos.isEmpty())
        mal = QStringLiteral("left behind: ") + restos.join(QStringLiteral(", "));
    if (mal.isEmpty())
        return mal;
    return QStringLiteral("%1. Disk: %2. After the next job: %3.%4")
        .arg(mal, antes, describe(g, despues),
             Avisos::lista().isEmpty() ? QString()
                                       : QStringLiteral(" It logged: ") + Avisos::lista().join(QStringLiteral("; ")));
}

QStringList &fallos()
{
    static QStringList lista;
    return lista;
}

// The folder changes a state keeps, and those it loses.
QString guardados(const Grabacion &g, const Corte &c, const QVector<bool> &guarda)
{
    QStringList perdidos;
    for (int i = 0; i < c.cambios.size(); ++i) {
        const int paso = c.cambios[i].paso + 1;
        if (!guarda[i])
            perdidos << QStringLiteral("step %1, %2").arg(paso).arg(describePaso(g, paso));
    }
    const QString cuantos =
        QStringLiteral("%1 of %2 folder changes kept").arg(c.cambios.size() - perdidos.size()).arg(c.cambios.size());
    return perdidos.isEmpty() ? cuantos
                              : QStringLiteral("%1 (lost: %2)").arg(cuantos, perdidos.join(QStringLiteral("; ")));
}

// Runs the next job on every disk a power cut after step `corte` may leave (the folder's entry changes since its last
// sync that guardas() keeps, each file's unsynced bytes all there or lost), and notes each that fails.
void pruebaCadaDisco(const Grabacion &g, Sistema sistema, int corte, bool soloNuevo, bool cualquierOrden)
{
    const Corte c = corteTras(g, corte);
    for (const QVector<bool> &guarda : guardas(c.cambios.size(), cualquierOrden)) {
        for (const bool vacios : {false, true}) {
            const Estado e = estadoDe(g, c, guarda, vacios);
            if (vacios && !conSinSincronizar(c, e.nombres))
                continue;
            const QString mal = siguienteEn(g, sistema, e, soloNuevo);
            if (!mal.isEmpty())
                fallos() << QStringLiteral("%1, unsynced data %2: %3")
                                .arg(guardados(g, c, guarda), QLatin1String(vacios ? "emptied" : "kept"), mal);
        }
    }
}

// The states that failed, the first ten whole.
QByteArray informe()
{
    const QStringList &lista = fallos();
    return QStringLiteral("%1 states fail:\n%2")
        .arg(lista.size())
        .arg(lista.mid(0, 10).join(QStringLiteral("\n")))
        .toUtf8();
}

} // namespace

Q_DECLARE_METATYPE(Bytes)

class TestKovCortes : public QObject
{
    Q_OBJECT

private slots:
    void corteEnCadaPaso_data();
    void corteEnCadaPaso();
    void diarioSinSincronizar_data();
    void diarioSinSincronizar();
    void corteTrasElExito_data();
    void corteTrasElExito();

private:
    const Grabacion *grabacion(Sistema sistema, Bytes bytes = Bytes::Otros, bool deshecha = false);

    std::map<std::tuple<Sistema, Bytes, bool>, Grabacion> grabaciones;
};

const Grabacion *TestKovCortes::grabacion(Sistema sistema, Bytes bytes, bool deshecha)
{
    const auto clave = std::make_tuple(sistema, bytes, deshecha);
    auto hallada = grabaciones.find(clave);
    if (hallada == grabaciones.end()) {
        Grabacion g;
        if (!graba(sistema, bytes, deshecha, &g))
            return nullptr;
        hallada = grabaciones.emplace(clave, std::move(g)).first;
    }
    return &hallada->second;
}

void TestKovCortes::corteEnCadaPaso_data()
{
    QTest::addColumn<Sistema>("sistema");
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<bool>("deshecha");
    QTest::addColumn<int>("corte");
    QTest::addColumn<bool>("cualquierOrden");
    for (const auto &s : kSistemas) {
        for (const auto &b : kBytes) {
            // A publication that goes in, and, with the earlier files of other sizes, one that rolls itself back.
            for (const bool deshecha : {false, true}) {
                if (deshecha && b.second != Bytes::Otros)
                    continue;
                const Grabacion *g = grabacion(s.second, b.second, deshecha);
                QVERIFY2(g, s.first);
                const char *cual = deshecha ? ", the first earlier file written to after the look, the last name's "
                                              "move refused, rolling back"
                                            : "";
                for (const auto &orden : ordenes(s.second)) {
                    QTest::addRow("%s, power cut before the first step%s%s%s", s.first, b.first, cual, orden.second)
                        << s.second << b.second << deshecha << 0 << orden.first;
                    for (int k = 1; k <= g->pasos.size(); ++k)
                        QTest::addRow("%s, power cut after step %d (%s)%s%s%s", s.first, k,
                                      qPrintable(describePaso(*g, k)), b.first, cual, orden.second)
                            << s.second << b.second << deshecha << k << orden.first;
                }
            }
        }
    }
}

// A power cut after any step of a publication, over four names of which two hold earlier files, leaves a disk that
// keeps what was synced, a prefix of the folder's entry changes since its last sync (file systems journal them in
// order) or, in any order, any subset of them, and each file's unsynced bytes all there or lost; in a folder made of
// that disk anew, as a volume mounted again, the next job leaves every name with its earlier file or every one with
// the set's, and nothing else.
void TestKovCortes::corteEnCadaPaso()
{
    QFETCH(Sistema, sistema);
    QFETCH(Bytes, bytes);
    QFETCH(bool, deshecha);
    QFETCH(int, corte);
    QFETCH(bool, cualquierOrden);
    const Grabacion &g = *grabacion(sistema, bytes, deshecha);
    fallos().clear();
    pruebaCadaDisco(g, sistema, corte, false, cualquierOrden);
    QVERIFY2(fallos().isEmpty(), informe().constData());
}

void TestKovCortes::diarioSinSincronizar_data()
{
    QTest::addColumn<Sistema>("sistema");
    for (const auto &s : kSistemas) {
        QVERIFY2(grabacion(s.second), s.first);
        QTest::addRow("%s, power cut between the journal's write and its sync, the journal cut at every length or "
                      "zero-filled",
                      s.first)
            << s.second;
    }
}

// Until the journal's bytes are synced, a power cut may keep any part of them: after any step from its write to its
// sync (or, where the publication never syncs it, to its removal), cut at any length, with any prefix of the folder's
// entry changes, the journal never stands beside a name it does not put back.
void TestKovCortes::diarioSinSincronizar()
{
    QFETCH(Sistema, sistema);
    const Grabacion &g = *grabacion(sistema);
    int escrito = 0;
    ino_t diario = 0;
    int sincronizado = 0;
    for (int i = 0; i < g.pasos.size() && sincronizado == 0; ++i) {
        const Paso &p = g.pasos[i];
        if (p.tipo == 'w' && nombreDe(g, p.desde) == "journal") {
            escrito = i + 1;
            diario = p.inodo;
        } else if (escrito > 0
                   && ((p.tipo == 's' && p.inodo == diario) || (p.tipo == 'q' && p.desde.endsWith(".jnl")))) {
            sincronizado = i;
        }
    }
    QVERIFY(escrito > 0 && sincronizado >= escrito);
    fallos().clear();
    for (int corte = escrito; corte <= sincronizado; ++corte) {
        const Corte c = corteTras(g, corte);
        const int largo = c.archivos.value(diario).datos.size();
        // Every length of its first and last bytes, where the record's length and its end mark lie, and every 32nd
        // between.
        QVector<int> cortes;
        for (int cortado = 0; cortado < largo; ++cortado) {
            if (cortado < 16 || cortado >= largo - 16 || cortado % 32 == 0)
                cortes.append(cortado);
        }
        // And its whole length, zero-filled: -1.
        cortes.append(-1);
        for (const QVector<bool> &guarda : guardas(c.cambios.size(), false)) {
            for (const int cortado : cortes) {
                const Estado e = estadoDe(g, c, guarda, false, std::max(cortado, 0), cortado < 0);
                if (!e.nombres.values().contains(diario))
                    break;
                const QString mal = siguienteEn(g, sistema, e);
                if (!mal.isEmpty())
                    fallos() << QStringLiteral("after step %1 (%2), %3, the journal %4 of %5 bytes: %6")
                                    .arg(corte)
                                    .arg(describePaso(g, corte), guardados(g, c, guarda))
                                    .arg(cortado < 0 ? QStringLiteral("zero-filled") : QStringLiteral("cut to %1")
                                                                                          .arg(cortado))
                                    .arg(largo)
                                    .arg(mal);
            }
        }
    }
    QVERIFY2(fallos().isEmpty(), informe().constData());
}

void TestKovCortes::corteTrasElExito_data()
{
    QTest::addColumn<Sistema>("sistema");
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<bool>("cualquierOrden");
    for (const auto &s : kSistemas) {
        for (const auto &b : kBytes) {
            QVERIFY2(grabacion(s.second, b.second), s.first);
            for (const auto &orden : ordenes(s.second)) {
                QTest::addRow("%s, power cut once the publication answered success%s%s", s.first, b.first,
                              orden.second)
                    << s.second << b.second << orden.first;
            }
        }
    }
}

// A set that answered success is in for good: a power cut at any point after it, which leaves any prefix (or, in any
// order, any subset) of the folder's entry changes since its last sync and any file's unsynced bytes all there or
// lost, leaves every name holding the set's file once the next job has run.
void TestKovCortes::corteTrasElExito()
{
    QFETCH(Sistema, sistema);
    QFETCH(Bytes, bytes);
    QFETCH(bool, cualquierOrden);
    const Grabacion &g = *grabacion(sistema, bytes);
    fallos().clear();
    pruebaCadaDisco(g, sistema, g.pasos.size(), true, cualquierOrden);
    QVERIFY2(fallos().isEmpty(), informe().constData());
}

QTEST_GUILESS_MAIN(TestKovCortes)
#include "tst_kovcortes.moc"
