#include "kovlibro.h"

#include "archivoseguro.h"
#include "kovlector.h"
#include "lecturamonto.h"

#include <QJsonDocument>
#include <QVariantMap>

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Boxes that may not end below zero; a negative total is published as the text "0".
static const char *const kCasillasNoNegativas[] = {
    "100", "106", "105", "109", "340", "107", "113", "114", "116", "119", "120", "122"
};

const QString kAtrib = QStringLiteral("atrib");
const QString kValor = QStringLiteral("valor");

// A total's text read as every rule reads an amount: a text that is not a number, one beyond double range, "inf"
// and "nan" count 0.
double numero(const QString &texto)
{
    return leeMonto(texto).valor;
}

double numero(const QVariant &valor)
{
    return numero(valor.toString());
}

QString tresDecimales(double valor)
{
    return QString::number(valor, 'f', 3);
}

// The six characters of the path that begin `desde` characters before its end, as far as they exist.
QString corte(const QString &path, int desde)
{
    const int inicio = path.size() - desde;
    const int fin = inicio + 6;
    const int desdeReal = qMax(inicio, 0);
    if (fin <= desdeReal)
        return QString();
    return path.mid(desdeReal, qMin(fin, path.size()) - desdeReal);
}

QVariantMap entrada(const QString &atrib, const QVariant &valor)
{
    QVariantMap m;
    m.insert(kAtrib, atrib);
    m.insert(kValor, valor);
    return m;
}

} // namespace

bool enLista(const QString &texto, const QStringList &lista)
{
    for (const QString &elemento : lista) {
        if (elemento == texto)
            return true;
    }
    return false;
}

// Folds a record's totals into a job list by name. The name is looked for first where the previous record's entry
// of the same rank was found, since records report their totals in the same order, then just after the entry
// before it, since a record's totals of one kind came in together.
void KovLibro::fusiona(const QVector<TotalRespuesta> &entradas, KovTotales *totales, QVector<int> *previas,
                       const QString &marca, bool nuevaConMarca)
{
    if (previas->size() < entradas.size())
        previas->resize(entradas.size());
    int *previa = previas->data();
    int anterior = -1;
    for (const TotalRespuesta &e : entradas) {
        const KovImporte valor = KovImporte::deValor(e.valor);
        int pos = totales->posicion(e.atrib, *previa, anterior + 1);
        if (pos >= 0) {
            totales->cambia(pos, valor.mas(totales->importe(pos), totales->entera(pos) ? 0 : 3));
        } else {
            const bool entera = e.atrib.contains(marca);
            pos = totales->agrega(e.atrib, entera,
                                  nuevaConMarca ? KovImporte::deNumero(valor.valor(), entera ? 0 : 3) : valor);
        }
        *previa++ = pos;
        anterior = pos;
    }
}

void KovLibro::addAcumulador(const KovRespuesta &respuesta)
{
    fusiona(respuesta.totalesAcumuladores(), &control->totalesResumen, &previasResumen, marcaEnteraResumen(),
            false);
}

void KovLibro::addAgregador(const KovRespuesta &respuesta)
{
    fusiona(respuesta.totalesAgregados(), &control->totalesAgregado, &previasAgregado, marcaEnteraAgregado(),
            true);
}

void KovLibro::addCasillas(const KovRespuesta &respuesta)
{
    fusiona(respuesta.totalesCasillas(), &control->totalesCasillas, &previasCasillas, marcaEnteraAgregado(),
            true);
}

// Per-period entries are folded as they arrive, one element per name and period holding the running total, so the
// list stays as long as the distinct keys instead of growing with the book. The arithmetic is the summary's own
// (each addition written back with three decimals), so the summary comes out byte for byte the same.
void KovLibro::addPerAcumulador(const KovRespuesta &respuesta)
{
    const QVector<TotalPeriodo> &entradas = respuesta.totalesPerAcumuladores();
    KovTotales *totales = &control->totalesAuxResumen;
    if (previasPeriodos.size() < entradas.size())
        previasPeriodos.resize(entradas.size());
    int *previa = previasPeriodos.data();
    for (const TotalPeriodo &e : entradas) {
        const KovImporte valor = KovImporte::deValor(e.valor);
        int pos = totales->posicion(e.atrib, e.periodo, *previa);
        if (pos >= 0)
            totales->cambia(pos, totales->importe(pos).mas(valor, 3));
        else
            pos = totales->agrega(e.atrib, e.periodo, KovImporte().mas(valor, 3));
        *previa++ = pos;
        ++numPerAcumuladores;
    }
}

void KovLibro::recopilaPerAcumulador()
{
    // auxResumen holds one running total per key already; a key met again is still summed onto it.
    QStringList claves;
    QHash<QString, QString> totales;
    for (const QVariant &v : control->auxResumen) {
        const QVariantMap m = v.toMap();
        const QString clave = m.value(kAtrib).toString();
        if (!totales.contains(clave)) {
            claves.append(clave);
            totales.insert(clave, m.value(kValor).toString());
        } else {
            totales.insert(clave, tresDecimales(numero(totales.value(clave)) + numero(m.value(kValor))));
        }
    }

    QStringList nombres;
    QHash<QString, QString> grupos;
    for (const QString &clave : claves) {
        const int corteNombre = clave.indexOf(QStringLiteral("__"));
        const QString nombre = corteNombre >= 0 ? clave.left(corteNombre) : clave;
        const QString per = clave.right(8);
        const QString monto = tresDecimales(numero(totales.value(clave)));
        if (grupos.contains(nombre)) {
            grupos[nombre] += QLatin1Char('_') + per + QLatin1Char('=') + monto;
        } else {
            nombres.append(nombre);
            grupos.insert(nombre, per + QLatin1Char('=') + monto);
        }
    }
    for (const QString &nombre : nombres)
        control->resumen.append(entrada(nombre, grupos.value(nombre)));
}

void KovLibro::generaResumen()
{
    control->cierraTotales();
    for (int i = 0; i < ncolumnas && i < columnas.size(); ++i) {
        const KovColumna &columna = columnas.at(i);
        if (columna.isAcumulador())
            control->resumen.append(entrada(columna.getDescripcion(), tresDecimales(columna.getAcumulado())));
    }

    QStringList noNegativas;
    for (const char *codigoCasilla : kCasillasNoNegativas)
        noNegativas.append(QString::fromLatin1(codigoCasilla));
    QList<QVariant> &casillas = control->casillas;
    for (int i = 0; i < casillas.size(); ++i) {
        const QVariantMap m = casillas.at(i).toMap();
        const QString codigoCasilla = m.value(kAtrib).toString();
        double entero = std::round(numero(tresDecimales(numero(m.value(kValor)))));
        if (entero == 0.0)
            entero = 0.0; // no "-0" in the published number
        if (enLista(codigoCasilla, noNegativas) && entero < 0.0)
            casillas[i] = entrada(codigoCasilla, QStringLiteral("0"));
        else
            casillas[i] = entrada(codigoCasilla, entero);
    }

    if (numErrores != 0) {
        publicaArchivos();
        return;
    }

    generaHash();
    control->resumen.append(entrada(QStringLiteral("cod_hash"), hashLibro));
    generateHashDetail();
    if (numPerAcumuladores > 0)
        recopilaPerAcumulador();
    control->resumen.append(entrada(QStringLiteral("cod_hash_det"), hashDetalle));
    control->resumen.append(entrada(QStringLiteral("cnt_reg_det"), QString::number(totalLineDetail)));
    control->resumen.append(entrada(QStringLiteral("cnt_tam_det"), QString::number(tamDetalle)));

    createFileResumen(&control->resumen);
    createFileAgregado(&control->agregado);
    createFileCasillas(&control->casillas);
    publicaArchivos();
}

QString KovLibro::nombreDetalle() const
{
    return QStringLiteral("LE") + ruc + periodo + codigo + corte(path, 10) + QStringLiteral("99.txt");
}

bool KovLibro::dentroDeBase(const QString &ruta) const
{
    return estaDentro(baseLimpia(pathHacolKov), ruta);
}

// The copy runs beside the reading, from its start; which of the two ends first does not matter. It reads the file
// set-up opened, by position, up to the size set-up found, so it holds the bytes the reading reads whatever the book's
// path names meanwhile; the book is hashed as it is copied.
void KovLibro::iniciaCopia()
{
    copia.abandona();
    copiaPedida = true;
    copiaHecha = false;
    destinoCopia = pathWork + nameFileDetail;
    KovDescriptor origen(dentroDeBase(destinoCopia) && libro.isOpen() ? ::fcntl(libro.handle(), F_DUPFD_CLOEXEC, 0)
                                                                       : -1);
    if (!origen.isOpen())
        return;
    QString temporal;
    KovDescriptor destino = resultados.abreTemporal(destinoCopia, &temporal);
    if (!destino.isOpen())
        return;
    copia.inicia(std::move(origen), std::move(destino), temporal, tamLibro);
}

KovLibro::Fin KovLibro::concluye(bool detenido, const std::function<bool()> &bastaCopia,
                                const std::function<bool()> &bastaRelectura)
{
    terminaLectura();
    const bool entero = bytesContados >= tamLibro || isFilePDF();
    // A book not read whole ends with 44 whatever its bytes say, so its copy is not waited for: it may be long, or
    // held in a read of the book. A stopped job keeps a clean book's copy whatever its reading found.
    const bool conCopia = isFilePDF() || (numErrores < 1 && (detenido || (entero && !lecturaCortada)));
    if (conCopia) {
        if (!copiaPedida)
            iniciaCopia();
        copiaPedida = false;
        copiaLeida = copia.termina(&hashCopia, &tamCopia, bastaCopia);
    } else {
        copia.abandona();
        copiaPedida = false;
    }
    Fin fin = Fin::Incompleto;
    if (!conCopia && lecturaCortada) {
        fin = Fin::Cortado;
    } else if (conCopia || (entero && !detenido)) {
        // Decided once every byte of the book was read: a copy of a book that changed under the job may hold bytes
        // the job never checked, or a torn mix of two contents, and is dropped at once.
        fin = compara(bastaRelectura);
        if (fin != Fin::Entero)
            borraCopiaLeida();
        // The copy holds the book whole all the same, for a job that keeps it whatever its reading found.
        else if (lecturaCortada)
            fin = Fin::Cortado;
        else if (conCopia && !copiaLeida)
            fin = Fin::SinCopia;
    }
    closeHandles();
    return detenido ? Fin::Cancelado : fin;
}

void KovLibro::aplicaFin(Fin fin)
{
    switch (fin) {
    case Fin::Cancelado:
        // No result names a cancelled job's copy, so it never takes the place of a file another job's result names.
        guardaCopia();
        publicaArchivos(false);
        return;
    case Fin::Entero:
        guardaCopia();
        break;
    case Fin::SinCopia:
    case Fin::SinComprobar:
        // The service fell short, not the book: its own error, and no copy.
        quitaCopia();
        addError(999, 0, 0);
        break;
    case Fin::Cortado:
    case Fin::Cambiado:
        // Not read whole, or not as one content: it ends as after a failed read, and its copy goes.
        quitaCopia();
        [[fallthrough]];
    case Fin::Incompleto:
        // A book whose reading stopped at its error list keeps its name, as any book with errors does.
        addError(44, 0, 0);
        break;
    }
    generaResumen();
}

KovLibro::Fin KovLibro::compara(const std::function<bool()> &basta)
{
    // A book never opened was not read at all.
    if (!libro.isOpen())
        return Fin::Cortado;
    if (finTemprano() || copia.cortada())
        return Fin::Cortado;
    struct stat antesRelectura;
    const Cambio cambio = cambioDesde(libro.handle(), path, estadoLibro, false, &antesRelectura);
    if (cambio == Cambio::Contenido)
        return Fin::Cambiado;
    // What the reading checked and what the copy holds are compared whenever both were read: a write that moves no
    // time of the book (through a mapping whose pages were written before, or on a file system that keeps no times)
    // shows only there.
    const KovHuella leida = huellaLeida();
    bool sinDescriptor = false;
    if (copiaLeida && !copia.coincideCon(leida, &sinDescriptor))
        return sinDescriptor ? Fin::SinComprobar : Fin::Cambiado;
    // Only the bytes can tell a change of metadata from one of content that left the size as it was.
    if (cambio == Cambio::Metadatos)
        return relee(basta, leida, antesRelectura);
    return Fin::Entero;
}

// The book read again from its start, on the file set-up opened, as far as what it is compared with: the bytes the
// reading read and those the copy holds (the whole book) must be those it holds now, and the book must show after it
// what it showed before it, so that a write made while it reads shows too. Costs one more reading of the book, made
// only when some mark of the book moved while the job read it; a stop gives it up at once, as nothing a stopped job
// reads is kept, and a book that could not be read again whole counts as changed.
KovLibro::Fin KovLibro::relee(const std::function<bool()> &basta, const KovHuella &leida,
                              const struct stat &antesRelectura)
{
    if (basta && basta())
        return Fin::Cambiado;
    KovDescriptor origen(::fcntl(libro.handle(), F_DUPFD_CLOEXEC, 0));
    if (!origen.isOpen())
        return Fin::SinComprobar;
    KovLector relectura;
    relectura.inicia(std::move(origen), copiaLeida ? tamLibro : leida.largo(), leida.largo(), nullptr, "orvantis-relee");
    const bool leido = relectura.termina(basta);
    if (relectura.cortado())
        return Fin::Cortado;
    if (!leido)
        return Fin::Cambiado;
    const KovHuella &otra = relectura.huella();
    const bool igual = otra.igualHasta(leida, leida.largo())
                       && (!copiaLeida || otra.igualHasta(copia.huella(), tamLibro))
                       && sigueIgual(libro.handle(), path, antesRelectura);
    return igual ? Fin::Entero : Fin::Cambiado;
}

void KovLibro::guardaCopia()
{
    if (!copiaLeida || copiaHecha)
        return;
    resultados.adopta(copia.archivo(), destinoCopia, &copia.huella());
    copiaHecha = true;
}

// No name stands for a copy not kept: a failure is never published as a file.
void KovLibro::quitaCopia()
{
    copia.abandona();
    copiaPedida = false;
    borraCopiaLeida();
    nameFileDetail.clear();
}

void KovLibro::borraCopiaLeida()
{
    if (copiaLeida && !copiaHecha)
        ::unlink(nombreNativo(copia.archivo()).constData());
    copiaLeida = false;
}

void KovLibro::generaHash()
{
    if (copiaHecha)
        hashLibro = hashCopia;
}

// The file under the copy's name may already be another job's on the same request; this job vouches only for the
// bytes it wrote.
void KovLibro::generateHashDetail()
{
    if (!copiaHecha)
        return;
    hashDetalle = hashCopia;
    tamDetalle = tamCopia;
}

// Writes a result file whole under a name of its own, to be published with the others. A file that cannot be
// written fails the set: error 999, and no name stands for any of the job's files.
void KovLibro::escribeJson(QList<QVariant> *lista, int bandera, const QString &nombre, const QString &clave,
                           QString *nombreGuardado)
{
    if (bandera != 1 || resultadosFallidos)
        return;
    pathWork = VerifieDirectory(pathHacolKov, ruc, periodo, codigo.left(2)) + QLatin1Char('/');
    const QString ruta = pathWork + nombre;
    QVariantMap documento;
    documento.insert(clave, lista ? *lista : QList<QVariant>());
    const QByteArray texto = QJsonDocument::fromVariant(documento).toJson();
    const bool ok = dentroDeBase(ruta)
                    && resultados.escribe(ruta, [&texto](QFile *archivo) {
                           return archivo->write(texto) == texto.size();
                       });
    if (ok)
        *nombreGuardado = nombre;
    else
        fallanResultados();
}

void KovLibro::fallanResultados()
{
    olvidaResultados();
    addError(999, 0, 0);
}

void KovLibro::olvidaResultados()
{
    resultados.descarta();
    resultadosFallidos = true;
    nameFileDetail.clear();
    nameFileResumen.clear();
    nameFileAgregado.clear();
    nameFileCasillas.clear();
}

void KovLibro::publicaArchivos(bool reemplaza)
{
    if (carpetaSinDisco) {
        fallanResultados();
        return;
    }
    if (resultados.publica(pathWork, reemplaza))
        return;
    // A stopped publication is the job's cancel, not the service's failure.
    if (resultados.detenida())
        olvidaResultados();
    else
        fallanResultados();
}

void KovLibro::setDetencion(const std::function<bool()> &detenido)
{
    resultados.setDetencion(detenido);
}

bool KovLibro::publicacionDetenida() const
{
    return resultados.detenida();
}

void KovLibro::createFileResumen(QList<QVariant> *lista)
{
    escribeJson(lista, generateDetail,
                QStringLiteral("LE") + ruc + periodo + codigo + corte(path, 11) + QStringLiteral("98.txt"),
                QStringLiteral("resumen"), &nameFileResumen);
}

void KovLibro::createFileAgregado(QList<QVariant> *lista)
{
    escribeJson(lista, generateDetail, QStringLiteral("LE") + ruc + periodo + codigo + QStringLiteral("00111197.txt"),
                QStringLiteral("agregado"), &nameFileAgregado);
}

void KovLibro::createFileCasillas(QList<QVariant> *lista)
{
    escribeJson(lista, generateQVR, QStringLiteral("LE") + ruc + periodo + codigo + QStringLiteral("00111196.txt"),
                QStringLiteral("casillas"), &nameFileCasillas);
}

void KovLibro::completaInfoPdf()
{
    nameFileDetail = path.right(37);
    hashDetalle = hashLibro;
}
