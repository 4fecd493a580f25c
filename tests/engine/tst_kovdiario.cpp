#include "kovcarpeta.h"
#include "kovdiario.h"
#include "kovresultados.h"

#include "carpetasimulada.h"
#include "publicacionfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set in a copy of this program that stands for another service: "publica" publishes the rows' set through the folder
// it is told, killed before the step it is told; "barre" is a set of that service writing into the folder, which
// sweeps it, through the folder it is told and killed before the step it is told.
const char kPublica[] = "ORVANTIS_DIARIO_PUBLICA";
const char kBarre[] = "ORVANTIS_DIARIO_BARRE";

// The file systems the rows stand for: one that exchanges two names (as ext4); one with second links but no rename that
// refuses to replace (as NFS); one with such a rename but no links (as exFAT); and one with a plain rename only (as
// SMB without its Unix extensions, or many FUSE file systems).
const Sistema kModos[] = {Sistema::Todo, Sistema::SoloLinks, Sistema::SoloSinReemplazo, Sistema::Nada};

const char *nombreDe(Sistema m)
{
    switch (m) {
    case Sistema::Todo:
        return "exchange";
    case Sistema::SoloLinks:
        return "links only";
    case Sistema::SoloSinReemplazo:
        return "refusing rename only";
    default:
        return "neither";
    }
}

// Another writer at the first name once the publication has failed or its service was killed: rewrites the file
// there in place, longer; rewrites it in place with the same bytes and a later modification time; renames a file of
// its own over it; or fills the name a kill left free.
enum class Otro { Nadie, MasLargo, MismoLargo, Encima, LlenaLibre };

// Where a sweep's first look at a journal fails: its open, or its read.
enum class Lectura { Ninguna, Abre, Lee };

// How the folder answers one publication, and what happens in it afterwards. Steps are the changes the folder takes
// from the journal's making on (each creation, write, rename, link and removal the file system has), counted from 1.
struct Caso
{
    Sistema modo = Sistema::Todo;
    // The copy publishing is killed before this step.
    int mataEn = 0;
    // This step is done, and answered EIO.
    int mienteEn = 0;
    // This step is refused once (EIO, nothing done).
    int rechazaEn = 0;
    // Every step from this one on is refused, until the folder works again; or from the first that touches the name.
    int rechazaDesde = 0;
    QByteArray rechazaDesdeNombre;
    // The journal cannot be made; takes only so many bytes before its writes fail, or all but so many of it; cannot be
    // removed.
    bool creaDiarioFalla = false;
    int diarioHasta = -1;
    int diarioFalta = 0;
    bool quitaDiarioFalla = false;
    // The journal is not written whole: nothing changes, and the log says so.
    bool sinDiario = false;
    // This look, counted from the publication's start, answers EIO once.
    int miraFallaEn = 0;
    // Every look at the journal's name fails once its removal is asked, so that the set cannot tell whether it went;
    // with `quitaDiarioFalla` the removal is refused too.
    bool diarioDudoso = false;
    // The killed copy carries this process's id in its names.
    bool mismoId = false;
    // After the kill, a copy that sweeps the folder is killed before this step of its own (counted from its first).
    int barreMataEn = 0;
    // Every file shows another user as its owner to the sets after the failure, as a volume mounted with uid= does.
    bool otroDueno = false;
    // Result names of 255 bytes, and a label of 20 characters.
    bool largo = false;
    Otro otro = Otro::Nadie;
    Lectura lectura = Lectura::Ninguna;
    int errnoLectura = 0;
    // This sync, counted from the publication's journal on, answers EIO once; every sync of a folder answers EINVAL,
    // as on a file system that keeps no folder to sync.
    int sincronizaFallaEn = 0;
    bool carpetaSinSincronizar = false;
    // The set goes in, yet answers that it failed: what it did cannot be on the disk.
    bool dentroSinExito = false;
    // Which set the names hold in the end: 1 the new, 0 the earlier, -1 either.
    int dentro = -1;
};

QByteArray aTexto(const Caso &c, qint64 id)
{
    QByteArrayList campos;
    for (const qint64 n : {qint64(c.modo), qint64(c.mataEn), qint64(c.mienteEn), qint64(c.rechazaEn),
                           qint64(c.rechazaDesde), qint64(c.creaDiarioFalla), qint64(c.diarioHasta),
                           qint64(c.diarioFalta), qint64(c.quitaDiarioFalla), qint64(c.largo), qint64(c.miraFallaEn),
                           qint64(c.sincronizaFallaEn), qint64(c.carpetaSinSincronizar), id})
        campos << QByteArray::number(n);
    campos << (c.rechazaDesdeNombre.isEmpty() ? QByteArray("-") : c.rechazaDesdeNombre);
    return campos.join(' ');
}

bool deTexto(const QByteArray &texto, Caso *c, qint64 *id)
{
    const QByteArrayList campos = texto.split(' ');
    if (campos.size() != 15)
        return false;
    c->modo = Sistema(campos[0].toInt());
    c->mataEn = campos[1].toInt();
    c->mienteEn = campos[2].toInt();
    c->rechazaEn = campos[3].toInt();
    c->rechazaDesde = campos[4].toInt();
    c->creaDiarioFalla = campos[5].toInt() != 0;
    c->diarioHasta = campos[6].toInt();
    c->diarioFalta = campos[7].toInt();
    c->quitaDiarioFalla = campos[8].toInt() != 0;
    c->largo = campos[9].toInt() != 0;
    c->miraFallaEn = campos[10].toInt();
    c->sincronizaFallaEn = campos[11].toInt();
    c->carpetaSinSincronizar = campos[12].toInt() != 0;
    *id = campos[13].toLongLong();
    c->rechazaDesdeNombre = campos[14] == "-" ? QByteArray() : campos[14];
    return true;
}

// The name the journal is written under before it takes its own: the first file a publication makes once armed.
QByteArray &diarioEnCurso()
{
    static QByteArray nombre;
    return nombre;
}

// The journal's removal has been asked.
bool &diarioPedido()
{
    static bool pedido = false;
    return pedido;
}

bool esDiario(const Llamada &l)
{
    return l.desde.endsWith(".jnl") || (!diarioEnCurso().isEmpty() && l.desde == diarioEnCurso());
}

// The stand-in of the folder as `caso` says: its file system and faults, which count from the publication's journal on
// (arma()); what the file system lacks, and the owner and reads, hold for as long as it is in place.
Simulada simuladaDe(const Caso &caso)
{
    Simulada s;
    s.sistema = caso.modo;
    s.otroDueno = caso.otroDueno;
    s.antes = [](const Llamada &l) {
        if (l.otro || !gSimulada.armada)
            return;
        if (l.tipo == 'c' && diarioEnCurso().isEmpty())
            diarioEnCurso() = l.desde;
        if (l.tipo == 'q' && l.desde.endsWith(".jnl"))
            diarioPedido() = true;
    };
    s.bytesHasta = caso.diarioHasta;
    s.bytesFalta = caso.diarioFalta;
    const auto agrega = [&](Falla::Como como, int en, bool desdeEntonces) {
        Falla f;
        f.como = como;
        f.en = en;
        f.desdeEntonces = desdeEntonces;
        s.fallas.push_back(f);
    };
    if (caso.mataEn > 0)
        agrega(Falla::Mata, caso.mataEn, false);
    if (caso.mienteEn > 0)
        agrega(Falla::Miente, caso.mienteEn, false);
    if (caso.rechazaEn > 0)
        agrega(Falla::Rechaza, caso.rechazaEn, false);
    if (caso.rechazaDesde > 0)
        agrega(Falla::Rechaza, caso.rechazaDesde, true);
    if (!caso.rechazaDesdeNombre.isEmpty())
        s.fallas.push_back(rechazaDesde(caso.rechazaDesdeNombre));
    if (caso.creaDiarioFalla) {
        Falla f;
        f.tipos = "c";
        s.fallas.push_back(f);
    }
    if (caso.quitaDiarioFalla) {
        Falla f = rechazaConNombre(".jnl", "q");
        f.donde = &esDiario;
        s.fallas.push_back(f);
    }
    if (caso.miraFallaEn > 0)
        s.fallas.push_back(miraFalla(caso.miraFallaEn));
    if (caso.sincronizaFallaEn > 0) {
        Falla f;
        f.tipos = "s";
        f.en = caso.sincronizaFallaEn;
        s.fallas.push_back(f);
    }
    if (caso.carpetaSinSincronizar) {
        // Every file of a set bears one of its names; the folder's sync bears the folder's.
        Falla f;
        f.tipos = "s";
        f.donde = [](const Llamada &l) { return !l.desde.startsWith(".kov-"); };
        f.cadaVez = true;
        f.error = EINVAL;
        s.fallas.push_back(f);
    }
    if (caso.diarioDudoso) {
        Falla f = miraFalla(1);
        f.donde = [](const Llamada &l) { return diarioPedido() && esDiario(l); };
        f.cadaVez = true;
        s.fallas.push_back(f);
    }
    if (caso.lectura != Lectura::Ninguna) {
        Falla f;
        f.tipos = caso.lectura == Lectura::Abre ? "a" : "e";
        f.donde = &esDiario;
        f.error = caso.errnoLectura;
        s.fallas.push_back(f);
    }
    return s;
}

QStringList nombresDe(bool largo)
{
    QStringList nombres;
    for (const char letra : {'a', 'b', 'c', 'd'}) {
        const QString nombre = QString(QLatin1Char(letra));
        nombres << (largo ? nombre + QString(250, QLatin1Char('n')) + QStringLiteral(".txt") : nombre + ".txt");
    }
    return nombres;
}

// The rows' set: "new" under each of the four names, published into `carpeta` with the faults armed from the
// journal on. 1 or 0 as publica() answered; -1 where the set's files could not be written.
int publicaConjunto(const QString &carpeta, const Caso &caso)
{
    KovResultados set;
    set.setEtiqueta(caso.largo ? QStringLiteral("e234567890123456789z") : QStringLiteral("diario"));
    set.setCarpeta(carpeta);
    for (const QString &nombre : nombresDe(caso.largo)) {
        if (!set.escribe(QDir(carpeta).filePath(nombre), escribeTexto("new")))
            return -1;
    }
    diarioEnCurso().clear();
    diarioPedido() = false;
    arma();
    return set.publica(carpeta) ? 1 : 0;
}

struct Visto
{
    ino_t inodo = 0;
    bool archivo = false;
    QByteArray bytes;
};

// Every entry of the folder, hidden ones included.
QMap<QString, Visto> lista(const QString &carpeta)
{
    QMap<QString, Visto> vistos;
    for (const QString &nombre : todo(carpeta)) {
        const QString ruta = QDir(carpeta).filePath(nombre);
        struct stat estado;
        Visto v;
        if (::lstat(QFile::encodeName(ruta).constData(), &estado) == 0) {
            v.inodo = estado.st_ino;
            v.archivo = S_ISREG(estado.st_mode);
        }
        QFile f(ruta);
        if (v.archivo && f.open(QIODevice::ReadOnly))
            v.bytes = f.readAll();
        vistos.insert(nombre, v);
    }
    return vistos;
}

QString corto(const QString &nombre)
{
    return nombre.size() > 40 ? nombre.left(8) + QStringLiteral("…") + nombre.right(8) : nombre;
}

QString describe(const QMap<QString, Visto> &vistos)
{
    QStringList partes;
    for (auto i = vistos.begin(); i != vistos.end(); ++i) {
        const bool diario = i.key().endsWith(QLatin1String(".jnl"));
        partes << QStringLiteral("%1#%2=%3")
                      .arg(corto(i.key()))
                      .arg(i.value().inodo)
                      .arg(diario ? QStringLiteral("<%1 bytes>").arg(i.value().bytes.size())
                                  : QString::fromLatin1(i.value().bytes.left(12)));
    }
    return partes.join(QStringLiteral(", "));
}

// What every journal among `vistos` holds.
QByteArray textoDeDiarios(const QMap<QString, Visto> &vistos)
{
    QByteArray todos;
    for (auto i = vistos.begin(); i != vistos.end(); ++i) {
        if (i.key().endsWith(QLatin1String(".jnl")))
            todos += i.value().bytes + '\n';
    }
    return todos;
}

// The name of the journal in the folder; empty where there is none.
QByteArray diarioDe(const QMap<QString, Visto> &vistos)
{
    for (auto i = vistos.begin(); i != vistos.end(); ++i) {
        if (i.key().endsWith(QLatin1String(".jnl")))
            return QFile::encodeName(i.key());
    }
    return QByteArray();
}

// The folder of a row: earlier files under the first and third names, the others free.
struct Plantada
{
    QString ruta;
    QStringList nombres;
    QMap<QString, Visto> anteriores;
};

bool planta(const QString &ruta, bool largo, Plantada *p)
{
    p->ruta = ruta;
    p->nombres = nombresDe(largo);
    for (const QString &nombre : {p->nombres[0], p->nombres[2]}) {
        QFile f(QDir(ruta).filePath(nombre));
        const QByteArray bytes = "earlier " + nombre.left(1).toLatin1();
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
        f.close();
    }
    const QMap<QString, Visto> vistos = lista(ruta);
    p->anteriores.insert(p->nombres[0], vistos.value(p->nombres[0]));
    p->anteriores.insert(p->nombres[2], vistos.value(p->nombres[2]));
    return true;
}

// Empty where every name holds its earlier file, the very one, whole, and the free names are free.
QString fuera(const Plantada &p, const QMap<QString, Visto> &vistos)
{
    for (const QString &nombre : p.nombres) {
        const auto anterior = p.anteriores.find(nombre);
        const auto visto = vistos.find(nombre);
        if (anterior != p.anteriores.end()) {
            if (visto == vistos.end() || visto->inodo != anterior->inodo || visto->bytes != anterior->bytes)
                return corto(nombre) + QStringLiteral(" does not hold its earlier file");
        } else if (visto != vistos.end()) {
            return corto(nombre) + QStringLiteral(" is not free");
        }
    }
    return QString();
}

// Empty where every name holds the set's file.
QString dentro(const Plantada &p, const QMap<QString, Visto> &vistos)
{
    for (const QString &nombre : p.nombres) {
        if (!vistos.contains(nombre) || vistos[nombre].bytes != "new")
            return corto(nombre) + QStringLiteral(" does not hold the set's file");
    }
    return QString();
}

// Which set the names hold, or why it is a mix: 1 the new, 0 the earlier.
QString queSet(const Plantada &p, int esperado, int *visto)
{
    const QMap<QString, Visto> vistos = lista(p.ruta);
    const QString noFuera = fuera(p, vistos);
    const QString noDentro = dentro(p, vistos);
    *visto = noFuera.isEmpty() ? 0 : noDentro.isEmpty() ? 1 : -1;
    if (*visto < 0)
        return QStringLiteral("neither set: %1; %2 [%3]").arg(noFuera, noDentro, describe(vistos));
    if (esperado >= 0 && *visto != esperado)
        return QStringLiteral("the %1 set, not the %2 [%3]")
            .arg(QLatin1String(*visto ? "new" : "earlier"), QLatin1String(esperado ? "new" : "earlier"),
                 describe(vistos));
    return QString();
}

// Where an earlier file stands apart from its name: empty where it stands whole under a name of the sets' own that a
// journal names (or the whole set is in, and it only waits to go).
QString aparte(const QString &nombre, const Visto &anterior, const QMap<QString, Visto> &vistos, bool setDentro)
{
    for (auto i = vistos.begin(); i != vistos.end(); ++i) {
        if (i.value().inodo != anterior.inodo)
            continue;
        if (i.value().bytes != anterior.bytes)
            return QStringLiteral("the earlier file of %1 is no longer whole under %2").arg(corto(nombre), i.key());
        if (i.key() == nombre
            || (i.key().startsWith(QLatin1String(".kov-"))
                && (setDentro || textoDeDiarios(vistos).contains(QFile::encodeName(i.key())))))
            return QString();
    }
    // Once the whole set is in, what waited aside may be gone.
    return setDentro ? QString()
                     : QStringLiteral("the earlier file of %1 is lost or named by no journal").arg(corto(nombre));
}

// While the folder still refuses, or after a kill: every earlier file whole somewhere a journal names, a name that
// held one holding one set's file or, while its earlier file waits aside, nothing; a free name free or with the set's.
QString espera(const Plantada &p)
{
    const QMap<QString, Visto> vistos = lista(p.ruta);
    const bool setDentro = dentro(p, vistos).isEmpty();
    for (const QString &nombre : p.nombres) {
        const auto anterior = p.anteriores.find(nombre);
        const auto visto = vistos.find(nombre);
        QString mal;
        if (anterior != p.anteriores.end())
            mal = aparte(nombre, *anterior, vistos, setDentro);
        if (mal.isEmpty() && visto != vistos.end() && visto->bytes != "new"
            && (anterior == p.anteriores.end() || visto->inodo != anterior->inodo))
            mal = corto(nombre) + QStringLiteral(" holds a file of neither set");
        if (!mal.isEmpty())
            return mal + QStringLiteral(" [") + describe(vistos) + QLatin1Char(']');
    }
    return QString();
}

// After another writer took the first name: its file stays there, the earlier one waits under one name of the sets'
// that the journal names, which stays, and the other names are rolled back.
QString conOtro(const Plantada &p, const Visto &otro)
{
    const QMap<QString, Visto> vistos = lista(p.ruta);
    const QString primero = p.nombres[0];
    const Visto &anterior = p.anteriores[primero];
    QString mal;
    const Visto ahora = vistos.value(primero);
    if (ahora.inodo != otro.inodo || ahora.bytes != otro.bytes)
        mal = QStringLiteral("the other writer's file is gone from %1").arg(corto(primero));
    else if (vistos.value(p.nombres[2]).inodo != p.anteriores[p.nombres[2]].inodo
             || vistos.value(p.nombres[2]).bytes != p.anteriores[p.nombres[2]].bytes)
        mal = QStringLiteral("the third name does not hold its earlier file");
    else if (vistos.contains(p.nombres[1]) || vistos.contains(p.nombres[3]))
        mal = QStringLiteral("a free name is taken");
    else
        mal = aparte(primero, anterior, vistos, false);
    if (mal.isEmpty()) {
        int apartados = 0;
        int jnl = 0;
        for (const QString &nombre : restos(p.ruta)) {
            if (nombre.endsWith(QLatin1String(".jnl")))
                ++jnl;
            else if (vistos[nombre].inodo == anterior.inodo)
                ++apartados;
            else
                mal = QStringLiteral("%1 is left").arg(nombre);
        }
        if (mal.isEmpty() && (jnl == 0 || apartados != 1))
            mal = QStringLiteral("%1 journals, the earlier file under %2 names of the sets'").arg(jnl).arg(apartados);
    }
    return mal.isEmpty() ? mal : mal + QStringLiteral(" [") + describe(vistos) + QLatin1Char(']');
}

// What a name is to a row: the set's journal or a temporary, the result name, or an open file (looked at by no name).
QString papel(const QByteArray &nombre)
{
    if (nombre.isEmpty())
        return QStringLiteral("open file");
    const QByteArray base = nombre.mid(nombre.lastIndexOf('/') + 1);
    if (base.startsWith(".kov-"))
        return QString::fromLatin1(base.endsWith(".jnl") ? "journal" : "temporary");
    return base.isEmpty() ? QStringLiteral("folder") : corto(QString::fromLatin1(base));
}

// The steps a publication through `caso` takes in a folder of its own, none killed; with `miradas`, what each of its
// looks was at, and with `syncs` each of its syncs.
QVector<Paso> ensaya(Caso caso, QStringList *miradas = nullptr, QStringList *syncs = nullptr)
{
    caso.mataEn = 0;
    QTemporaryDir dir;
    Plantada p;
    if (!dir.isValid() || !planta(dir.path(), caso.largo, &p))
        return {};
    Simulada simulada = simuladaDe(caso);
    if (miradas || syncs) {
        const auto previo = simulada.antes;
        simulada.antes = [miradas, syncs, previo](const Llamada &l) {
            if (previo)
                previo(l);
            QStringList *lista = l.tipo == 'm' ? miradas : l.tipo == 's' ? syncs : nullptr;
            if (!l.otro && lista && gSimulada.armada)
                lista->append(l.tipo == 's' && !l.desde.startsWith(".kov-") ? QStringLiteral("folder")
                                                                            : papel(l.desde));
        };
    }
    const ConSimulada con(simulada);
    const Avisos avisos;
    publicaConjunto(p.ruta, caso);
    return gSimulada.registro;
}

// How many first entries every one of `listas` shares.
int comunes(const QVector<QStringList> &listas)
{
    for (int n = 0;; ++n) {
        for (const QStringList &lista : listas) {
            if (n >= lista.size() || lista[n] != listas.first()[n])
                return n;
        }
    }
}

// The first step from `desde` (counted from 1) whose target is `nombre`, 0 if none.
int pasoHacia(const QVector<Paso> &pasos, const QByteArray &nombre, int desde = 1)
{
    for (int i = desde - 1; i < pasos.size(); ++i) {
        if (pasos[i].hacia == nombre)
            return i + 1;
    }
    return 0;
}

// The step that removes the journal: the commit.
int pasoDelCommit(const QVector<Paso> &pasos)
{
    for (int i = 0; i < pasos.size(); ++i) {
        if (pasos[i].tipo == 'q' && pasos[i].desde.endsWith(".jnl"))
            return i + 1;
    }
    return 0;
}

QString delPaso(const QVector<Paso> &pasos, int n)
{
    if (n < 1 || n > pasos.size())
        return QStringLiteral("past the end");
    const Paso &p = pasos[n - 1];
    switch (p.tipo) {
    case 'c':
        return QStringLiteral("create ") + papel(p.desde);
    case 'w':
        return QStringLiteral("write");
    case 'x':
        return QStringLiteral("exchange %1, %2").arg(papel(p.desde), papel(p.hacia));
    case 'n':
    case 'r':
        return QStringLiteral("%1 %2 to %3")
            .arg(QLatin1String(p.tipo == 'n' ? "move" : "rename"), papel(p.desde), papel(p.hacia));
    case 'l':
        return QStringLiteral("link %1 to %2").arg(papel(p.desde), papel(p.hacia));
    default:
        return QStringLiteral("remove ") + papel(p.desde);
    }
}

// A copy of this program told `encargo` in `variable`: what it printed, -1 once killed, -2 when it could not run.
int corre(const char *variable, const QString &encargo)
{
    const Copia copia = correCopia(variable, encargo);
    if (copia.fin == Copia::Muerta)
        return -1;
    return copia.fin == Copia::Acabada && copia.codigo == 0 ? copia.salida.trimmed().toInt() : -2;
}

// The copy that publishes through `caso`, killed before its step: 1 or 0 as publica() answered, -1 once killed, -2
// when it could not run.
int publicaEnCopia(const QString &carpeta, const Caso &caso)
{
    const qint64 id = caso.mismoId ? QCoreApplication::applicationPid() : 0;
    return corre(kPublica, carpeta + QLatin1Char('\n') + QString::fromLatin1(aTexto(caso, id)));
}

// A set of another process that writes into the folder, and so sweeps it, through `caso`: how many steps it took,
// -1 once killed, -2 when it could not run.
int barreEnCopia(const QString &carpeta, const Caso &caso)
{
    return corre(kBarre, carpeta + QLatin1Char('\n') + QString::fromLatin1(aTexto(caso, 0)));
}

// What a copy is told in `variable`: the folder, then the case and the process id its names carry.
bool leeEncargo(const char *variable, QString *carpeta, Caso *caso, qint64 *id)
{
    const QByteArray texto = qgetenv(variable);
    const int salto = texto.indexOf('\n');
    if (salto < 0 || !deTexto(texto.mid(salto + 1), caso, id))
        return false;
    *carpeta = QFile::decodeName(texto.left(salto));
    return true;
}

int publicaEnEstaCopia()
{
    QString carpeta;
    Caso caso;
    qint64 id = 0;
    if (!leeEncargo(kPublica, &carpeta, &caso, &id))
        return 3;
    if (id != 0)
        KovNombres::setIdProceso(id);
    const ConSimulada con(simuladaDe(caso));
    const int hecho = publicaConjunto(carpeta, caso);
    if (hecho < 0)
        return 4;
    std::printf("%d\n", hecho);
    return 0;
}

int barreEnEstaCopia()
{
    QString carpeta;
    Caso caso;
    qint64 id = 0;
    if (!leeEncargo(kBarre, &carpeta, &caso, &id))
        return 3;
    Simulada simulada = simuladaDe(caso);
    simulada.armada = true;
    const ConSimulada con(simulada);
    if (!siguienteJob(carpeta, QStringLiteral("y.txt")))
        return 5;
    std::printf("%d\n", int(gSimulada.registro.size()));
    return 0;
}

// A set's file of another process that ended, which nothing names: what a sweep that may act removes.
bool plantaAjeno(const QString &carpeta)
{
    QFile f(QDir(carpeta).filePath(QStringLiteral(".kov-999999-0123456789abcdef-ajeno-7.tmp")));
    return f.open(QIODevice::WriteOnly) && f.write("left") == 4;
}

} // namespace

Q_DECLARE_METATYPE(Caso)

class TestKovDiario : public QObject
{
    Q_OBJECT

private slots:
    void publicacionConFallas_data();
    void publicacionConFallas();
};

void TestKovDiario::publicacionConFallas_data()
{
    QTest::addColumn<Caso>("caso");

    // A fault at a step or look that every file system takes alike, before any of its own, is one row, not one a file
    // system: it goes by the first.
    QVector<QVector<Paso>> limpias;
    QVector<QStringList> pasosDe;
    QVector<QStringList> miradasDe;
    for (const Sistema modo : kModos) {
        Caso base;
        base.modo = modo;
        miradasDe.append(QStringList());
        limpias.append(ensaya(base, &miradasDe.last()));
        pasosDe.append(QStringList());
        for (int k = 1; k <= limpias.last().size(); ++k)
            pasosDe.last().append(delPaso(limpias.last(), k));
    }
    const int pasosComunes = comunes(pasosDe);
    const int miradasComunes = comunes(miradasDe);
    const char kTodos[] = "every file system";

    for (int cual = 0; cual < int(std::size(kModos)); ++cual) {
        const Sistema modo = kModos[cual];
        const char *m = nombreDe(modo);
        // What a row's name starts with where its fault comes at the `k`-th step or look, the first `iguales` of which
        // every file system takes alike; null where the first file system's row stands for it.
        const auto de = [&](int k, int iguales) -> const char * {
            return k > iguales ? m : cual == 0 ? kTodos : nullptr;
        };
        Caso base;
        base.modo = modo;
        const QVector<Paso> &limpia = limpias[cual];
        const int pasos = limpia.size();
        const int commit = pasoDelCommit(limpia);
        QVERIFY2(commit > pasosComunes, m);
        // A roll-back with the most to put back: the last name's move in refused.
        Caso atras = base;
        atras.rechazaEn = pasoHacia(limpia, "d.txt");
        atras.dentro = 0;
        const QVector<Paso> deshecha = ensaya(atras);
        QVERIFY2(atras.rechazaEn > 0 && deshecha.size() > atras.rechazaEn, m);
        const int primeroEnC = [&] {
            for (int i = 0; i < limpia.size(); ++i) {
                if (limpia[i].desde == "c.txt" || limpia[i].hacia == "c.txt")
                    return i + 1;
            }
            return 0;
        }();
        // A fault at one of the journal's own steps leaves it unwritten.
        // The journal is written under the name the publication makes first, and then takes its own.
        const auto delDiario = [&](int k) {
            const Paso &paso = limpia[std::min(k, pasos) - 1];
            return k <= pasos && paso.desde == limpia[0].desde
                   && (std::strchr("cw", paso.tipo) || paso.hacia.endsWith(".jnl"));
        };

        // The journal cannot be written: nothing changes.
        Caso c = base;
        if (cual == 0) {
            c.creaDiarioFalla = true;
            c.sinDiario = true;
            c.dentro = 0;
            QTest::addRow("%s, journal cannot be made", kTodos) << c;
            // Cut after so many bytes, or so many short; and then kept, its removal failing too.
            const auto cortado = [&](int hasta, int falta) {
                for (const bool queda : {false, true}) {
                    c = base;
                    c.diarioHasta = hasta;
                    c.diarioFalta = falta;
                    c.quitaDiarioFalla = queda;
                    c.sinDiario = true;
                    c.dentro = 0;
                    const QString como = hasta >= 0 ? QStringLiteral("cut after %1 bytes").arg(hasta)
                                                    : QStringLiteral("cut %1 bytes short").arg(falta);
                    QTest::addRow("%s, journal %s%s", kTodos, qPrintable(como), queda ? " and kept" : "") << c;
                }
            };
            for (const int hasta : {0, 1, 40})
                cortado(hasta, 0);
            // Short of its end mark: the whole mark, or its last byte.
            for (const int falta : {9, 1})
                cortado(-1, falta);
        }

        // A look that fails once: what cannot be looked at decides nothing, and the set goes in or back whole.
        for (int k = 1; k <= miradasDe[cual].size(); ++k) {
            if (const char *en = de(k, miradasComunes)) {
                c = base;
                c.miraFallaEn = k;
                QTest::addRow("%s, look %d fails (%s)", en, k, qPrintable(miradasDe[cual][k - 1])) << c;
            }
        }

        // Whether the journal's removal was done cannot be told: the set answers that it failed and is left alone,
        // and the next job finds it whole, in where the journal went, back where it stayed.
        for (const bool queda : {false, true}) {
            c = base;
            c.diarioDudoso = true;
            c.quitaDiarioFalla = queda;
            c.dentro = queda ? 0 : 1;
            QTest::addRow("%s, the journal's looks fail once its removal is asked%s", m,
                          queda ? ", the removal refused" : "")
                << c;
        }

        // Every change refused from a step on, until the folder works again.
        for (int k = 1; k <= pasos + 1; ++k) {
            const char *en = de(k, pasosComunes);
            if (!en)
                continue;
            c = base;
            c.rechazaDesde = k;
            c.sinDiario = delDiario(k);
            c.dentro = k > commit ? 1 : 0;
            QTest::addRow("%s, refused from step %d (%s)", en, k, qPrintable(delPaso(limpia, k))) << c;
        }

        for (int k = atras.rechazaEn + 1; k <= deshecha.size(); ++k) {
            c = atras;
            c.rechazaDesde = k;
            QTest::addRow("%s, rolling back, refused from step %d (%s)", m, k, qPrintable(delPaso(deshecha, k))) << c;
        }

        // A step done and answered EIO: what was done is looked at, not the answer.
        for (int k = 1; k <= pasos; ++k) {
            const char *en = de(k, pasosComunes);
            if (!en)
                continue;
            c = base;
            c.mienteEn = k;
            // The journal's move into its name is looked at, not taken by its answer.
            c.sinDiario = delDiario(k) && std::strchr("cw", limpia[k - 1].tipo);
            c.dentro = limpia[k - 1].tipo == 'c' || limpia[k - 1].tipo == 'w' ? 0 : 1;
            QTest::addRow("%s, step %d done but failed (%s)", en, k, qPrintable(delPaso(limpia, k))) << c;
        }
        for (int k = atras.rechazaEn + 1; k <= deshecha.size(); ++k) {
            c = atras;
            c.mienteEn = k;
            QTest::addRow("%s, rolling back, step %d done but failed (%s)", m, k, qPrintable(delPaso(deshecha, k)))
                << c;
        }

        // Killed before every step, of the publication and of its roll-back.
        for (int k = 1; k <= pasos; ++k) {
            const char *en = de(k, pasosComunes);
            if (!en)
                continue;
            c = base;
            c.mataEn = k;
            c.dentro = k > commit ? 1 : 0;
            c.mismoId = k % 2 == 0;
            QTest::addRow("%s, killed before step %d (%s)%s", en, k, qPrintable(delPaso(limpia, k)),
                          c.mismoId ? ", with this process's id" : "")
                << c;
        }
        for (int k = atras.rechazaEn + 1; k <= deshecha.size(); ++k) {
            c = atras;
            c.mataEn = k;
            c.mismoId = k % 2 == 0;
            QTest::addRow("%s, rolling back, killed before step %d (%s)%s", m, k, qPrintable(delPaso(deshecha, k)),
                          c.mismoId ? ", with this process's id" : "")
                << c;
        }

        // Killed before its commit, and the sweep of another process that rolls it back killed before each of its
        // steps.
        const int pasosDelBarrido = [&] {
            QTemporaryDir dir;
            Plantada p;
            Caso matado = base;
            matado.mataEn = commit;
            Caso barrido;
            barrido.modo = modo;
            return dir.isValid() && planta(dir.path(), false, &p) && publicaEnCopia(p.ruta, matado) == -1
                       ? barreEnCopia(p.ruta, barrido)
                       : -2;
        }();
        QVERIFY2(pasosDelBarrido > 2, m);
        for (int k = 1; k <= pasosDelBarrido; ++k) {
            c = base;
            c.mataEn = commit;
            c.barreMataEn = k;
            c.dentro = 0;
            QTest::addRow("%s, killed before its commit, its sweep killed before step %d", m, k) << c;
        }

        // Every file shows another user as its owner.
        c = base;
        c.mataEn = primeroEnC;
        c.otroDueno = true;
        c.dentro = 0;
        QTest::addRow("%s, killed before step %d, every file another user's", m, primeroEnC) << c;

        // Another writer at the first name after the failure.
        for (const bool matado : {false, true}) {
            for (const Otro otro : {Otro::MasLargo, Otro::MismoLargo, Otro::Encima}) {
                c = base;
                if (matado)
                    c.mataEn = primeroEnC;
                else
                    c.rechazaDesdeNombre = "c.txt";
                c.otro = otro;
                QTest::addRow("%s, %s at the third name, then the first %s", m, matado ? "killed" : "refused",
                              otro == Otro::MasLargo     ? "rewritten longer"
                              : otro == Otro::MismoLargo ? "rewritten, same size, later time"
                                                         : "replaced by another file")
                    << c;
            }
        }
        if (!conLinks(modo)) {
            c = base;
            c.mataEn = pasoHacia(limpia, "a.txt");
            c.otro = Otro::LlenaLibre;
            QTest::addRow("%s, killed with the first name free, then filled", m) << c;
        }

        // A journal left behind, and a sweep that cannot open or read it.
        for (const bool matado : {false, true}) {
            for (const Lectura lectura : {Lectura::Abre, Lectura::Lee}) {
                for (const int error : {EIO, EMFILE}) {
                    if (lectura == Lectura::Lee && error == EMFILE)
                        continue;
                    c = base;
                    if (matado)
                        c.mataEn = primeroEnC;
                    else
                        c.rechazaDesdeNombre = "c.txt";
                    c.lectura = lectura;
                    c.errnoLectura = error;
                    c.dentro = 0;
                    QTest::addRow("%s, %s, journal's %s fails with %s", m, matado ? "killed" : "refused",
                                  lectura == Lectura::Abre ? "open" : "read", error == EIO ? "EIO" : "EMFILE")
                        << c;
                }
            }
        }

        // Names of 255 bytes, and a label of 20 characters, through a roll-back.
        c = atras;
        c.largo = true;
        QTest::addRow("%s, long names, rolled back", m) << c;
        c.mataEn = deshecha.size();
        QTest::addRow("%s, long names, killed rolling back", m) << c;
        c = base;
        c.largo = true;
        c.rechazaDesdeNombre = QFile::encodeName(nombresDe(true)[2]);
        QTest::addRow("%s, long names, refused from the third name", m) << c;

        // A sync that fails fails the set, which goes back and says why; but the last, the commit's own, which
        // leaves the set in, answering that it failed, as a power cut could still roll it back.
        QStringList syncs;
        ensaya(base, nullptr, &syncs);
        for (int k = 1; k <= syncs.size(); ++k) {
            c = base;
            c.sincronizaFallaEn = k;
            c.dentroSinExito = k == syncs.size();
            c.dentro = c.dentroSinExito ? -1 : 0;
            QTest::addRow("%s, sync %d fails (%s)", m, k, qPrintable(syncs[k - 1])) << c;
        }
        c = base;
        c.carpetaSinSincronizar = true;
        c.dentro = 1;
        QTest::addRow("%s, every folder sync answers EINVAL", m) << c;
    }
}

// Whatever fails or is killed at any step or look of a publication, every name ends with one whole set, the earlier or
// the new, once the folder works again and the next sets sweep it; and until then every earlier file stays whole under
// its name or a name a journal keeps.
void TestKovDiario::publicacionConFallas()
{
    QFETCH(Caso, caso);

    QTemporaryDir dir;
    Plantada p;
    QVERIFY(dir.isValid());
    QVERIFY(planta(dir.path(), caso.largo, &p));

    int publicado = -1;
    if (caso.mataEn > 0) {
        publicado = publicaEnCopia(p.ruta, caso);
        // Every kill row stops the copy within its publication.
        QCOMPARE(publicado, -1);
        if (caso.largo) {
            for (const QString &resto : restos(p.ruta))
                QVERIFY2(resto.contains(QLatin1String("-e234567890123456789z-")), qPrintable(resto));
        }
        if (caso.mismoId) {
            const QString suyo = QStringLiteral(".kov-%1-").arg(QCoreApplication::applicationPid());
            for (const QString &resto : restos(p.ruta))
                QVERIFY2(resto.startsWith(suyo), qPrintable(resto));
        }
        QString mal = espera(p);
        QVERIFY2(mal.isEmpty(), qPrintable(mal));
        if (caso.barreMataEn > 0) {
            Caso barrido;
            barrido.modo = caso.modo;
            barrido.mataEn = caso.barreMataEn;
            QCOMPARE(barreEnCopia(p.ruta, barrido), -1);
            mal = espera(p);
            QVERIFY2(mal.isEmpty(), qPrintable(QStringLiteral("after the killed sweep: ") + mal));
        }
    } else {
        const Avisos avisos;
        {
            const ConSimulada con(simuladaDe(caso));
            publicado = publicaConjunto(p.ruta, caso);
            QVERIFY(publicado >= 0);
            if (!publicado) {
                const QString mal = espera(p);
                QVERIFY2(mal.isEmpty(), qPrintable(mal));
            }
            // Where the folder took every change (whatever it answered), the set is in or rolled back by itself, with
            // nothing left; but for a journal made and answered as not made, which the set never knew of.
            const QVector<Paso> &pasos = gSimulada.registro;
            const bool trabaja = caso.rechazaDesde == 0 && caso.rechazaDesdeNombre.isEmpty() && !caso.quitaDiarioFalla
                                 && caso.miraFallaEn == 0 && !caso.diarioDudoso
                                 && (caso.mienteEn == 0 || caso.mienteEn > pasos.size()
                                     || pasos[caso.mienteEn - 1].tipo != 'c');
            if (trabaja) {
                int visto = -1;
                const QString mal = queSet(p, caso.dentroSinExito ? 1 : publicado, &visto);
                QVERIFY2(mal.isEmpty(), qPrintable(QStringLiteral("at once: ") + mal));
                QVERIFY2(restos(p.ruta).isEmpty(), qPrintable(describe(lista(p.ruta))));
            }
        }
        if (caso.sinDiario) {
            QCOMPARE(publicado, 0);
            const QMap<QString, Visto> vistos = lista(p.ruta);
            QVERIFY2(fuera(p, vistos).isEmpty(), qPrintable(describe(vistos)));
            QCOMPARE(Avisos::lista(),
                     QStringList(QStringLiteral("No se pudo escribir el diario de la publicación en %1/: ningún nombre "
                                                "cambió")
                                     .arg(p.ruta)));
        }
        if (caso.sincronizaFallaEn > 0) {
            QCOMPARE(publicado, 0);
            const QString esperado = caso.dentroSinExito ? QStringLiteral("entró, pero no se pudo llevar al disco")
                                                         : QStringLiteral("no entró (");
            QVERIFY2(Avisos::lista().filter(esperado).size() + Avisos::lista().filter("ningún nombre cambió").size()
                         == 1,
                     qPrintable(Avisos::lista().join(QLatin1Char('\n'))));
        }
        if (caso.carpetaSinSincronizar) {
            QCOMPARE(Avisos::lista().filter(QStringLiteral("no lleva carpetas al disco")).size(), 1);
        }
        if (caso.diarioDudoso) {
            QCOMPARE(publicado, 0);
            QVERIFY2(Avisos::lista().filter(QStringLiteral("No se pudo saber si se quitó el diario")).size() == 1,
                     qPrintable(Avisos::lista().join(QLatin1Char('\n'))));
        }
        if (caso.creaDiarioFalla || caso.diarioHasta >= 0 || caso.diarioFalta > 0) {
            const QStringList kov = restos(p.ruta);
            QVERIFY2(kov.size() == (caso.quitaDiarioFalla ? 1 : 0), qPrintable(describe(lista(p.ruta))));
            // Written under a name of its writer's and kept there: a leftover, for the next job.
            QVERIFY2(kov.isEmpty() || !kov[0].endsWith(QLatin1String(".jnl")), qPrintable(describe(lista(p.ruta))));
        }
    }
    if (caso.dentro >= 0 && publicado >= 0 && !caso.diarioDudoso)
        QCOMPARE(publicado, caso.dentro);

    Visto otro;
    const QString primero = QDir(p.ruta).filePath(p.nombres[0]);
    if (caso.otro != Otro::Nadie) {
        QFile f(primero);
        if (caso.otro == Otro::Encima) {
            QFile nuevo(primero + QStringLiteral(".other"));
            QVERIFY(nuevo.open(QIODevice::WriteOnly) && nuevo.write("other writer's") > 0);
            nuevo.close();
            QVERIFY(::rename(QFile::encodeName(nuevo.fileName()).constData(), QFile::encodeName(primero).constData())
                    == 0);
        } else if (caso.otro == Otro::LlenaLibre) {
            QVERIFY2(!f.exists(), qPrintable(describe(lista(p.ruta))));
            QVERIFY(f.open(QIODevice::NewOnly) && f.write("other writer's") > 0);
        } else {
            QVERIFY2(lista(p.ruta).value(p.nombres[0]).bytes == "new", qPrintable(describe(lista(p.ruta))));
            struct stat antes;
            QCOMPARE(::stat(QFile::encodeName(primero).constData(), &antes), 0);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.write(caso.otro == Otro::MasLargo ? "newer and longer" : "new") > 0);
            f.close();
            if (caso.otro == Otro::MismoLargo) {
                const struct timespec tiempos[2] = {antes.st_atim, {antes.st_mtim.tv_sec + 7, antes.st_mtim.tv_nsec}};
                QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(primero).constData(), tiempos, 0), 0);
            }
        }
        f.close();
        otro = lista(p.ruta).value(p.nombres[0]);
    }

    if (caso.lectura != Lectura::Ninguna) {
        // A journal that cannot be read keeps what its writer's names may name, and no more: another writer's
        // leftover goes, and the log names the journal.
        QVERIFY(plantaAjeno(p.ruta));
        const QMap<QString, Visto> antes = lista(p.ruta);
        const QByteArray jnl = diarioDe(antes);
        QVERIFY2(!jnl.isEmpty(), qPrintable(describe(antes)));
        const QString escritor = QString::fromLatin1(KovNombres::escritorDe(jnl));
        {
            Caso lectura;
            lectura.lectura = caso.lectura;
            lectura.errnoLectura = caso.errnoLectura;
            Simulada simulada = simuladaDe(lectura);
            simulada.armada = true;
            const ConSimulada con(simulada);
            const Avisos avisos;
            QVERIFY(siguienteJob(p.ruta));
            QVERIFY(gSimulada.fallas.front().vino);
            QCOMPARE(Avisos::lista().filter(QString::fromLatin1(jnl)),
                     QStringList(QStringLiteral("El diario %1 no se puede leer: quedan los archivos de quien lo "
                                                "escribió")
                                     .arg(QString::fromLatin1(jnl))));
        }
        const QMap<QString, Visto> despues = lista(p.ruta);
        for (auto i = antes.begin(); i != antes.end(); ++i) {
            if (i.key().startsWith(escritor) || !i.key().startsWith(QLatin1String(".kov-"))) {
                QVERIFY2(despues.contains(i.key()) && despues[i.key()].inodo == i.value().inodo
                             && despues[i.key()].bytes == i.value().bytes,
                         qPrintable(i.key() + QStringLiteral(" changed: ") + describe(despues)));
            } else {
                QVERIFY2(!despues.contains(i.key()),
                         qPrintable(i.key() + QStringLiteral(" left: ") + describe(despues)));
            }
        }
    }

    // The next set of this process, the folder working again.
    {
        Caso dueno;
        dueno.otroDueno = caso.otroDueno;
        const ConSimulada con(simuladaDe(dueno));
        QVERIFY(siguienteJob(p.ruta));
    }
    int visto = -1;
    const int esperado = caso.dentroSinExito ? 1 : publicado >= 0 && !caso.diarioDudoso ? publicado : caso.dentro;
    QString mal = caso.otro != Otro::Nadie ? conOtro(p, otro) : queSet(p, esperado, &visto);
    QVERIFY2(mal.isEmpty(), qPrintable(QStringLiteral("after the next set: ") + mal));
    // What a killed copy left is another process's, whatever id it carried, and what a failed look left this set holds
    // no more: the next set takes all of it.
    if ((caso.mataEn > 0 || caso.miraFallaEn > 0 || caso.diarioDudoso) && caso.otro == Otro::Nadie)
        QVERIFY2(restos(p.ruta).isEmpty(), qPrintable(QStringLiteral("left: ") + describe(lista(p.ruta))));

    // Another process's sweep.
    if (caso.mataEn > 0)
        QVERIFY(barreEnCopia(p.ruta, Caso()) >= 0);
    else
        KovResultados::barreComoOtro(p.ruta);
    const QMap<QString, Visto> vistos = lista(p.ruta);
    if (caso.otro != Otro::Nadie) {
        mal = conOtro(p, otro);
        QVERIFY2(mal.isEmpty(), qPrintable(QStringLiteral("after another process: ") + mal));
    } else {
        mal = queSet(p, visto, &visto);
        QVERIFY2(mal.isEmpty(), qPrintable(QStringLiteral("after another process: ") + mal));
        QVERIFY2(restos(p.ruta).isEmpty(), qPrintable(QStringLiteral("left: ") + describe(vistos)));
    }
    QVERIFY2(!vistos.contains(QStringLiteral("x.txt")) && !vistos.contains(QStringLiteral("y.txt")),
             qPrintable(describe(vistos)));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(kPublica))
        return publicaEnEstaCopia();
    if (qEnvironmentVariableIsSet(kBarre))
        return barreEnEstaCopia();
    QCoreApplication app(argc, argv);
    TestKovDiario tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_kovdiario.moc"
