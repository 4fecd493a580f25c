/*
 * Builds and parses a publication journal's text. The journal starts with one record listing every
 * entry: its result name, temporary name and aside name, the mark of the new file, and the mark of
 * the file it replaces. Later records are appended, one per step: "anterior" sets an entry's
 * earlier mark, and "suelto" flags the entry. Each record is 'K', the body's length in decimal
 * digits and a newline, then the NUL-ended fields, then the end mark. lee() walks the records in
 * order and rebuilds the entries, reading both journal formats, though only the second is ever
 * written.
 */
#include "kovtextodiario.h"

#include "kovcarpeta.h"
#include "kovnombres.h"

#include <QList>

#include <algorithm>
#include <iterator>

namespace {

const char kMarcaDiario1[] = "kov-diario-1";
const char kMarcaDiario[] = "kov-diario-2";
const char kMarcaAnota[] = "anterior";
const char kMarcaSuelto[] = "suelto";
const char kFin[] = "\nkov-fin\n";
const int kLargoFin = int(sizeof kFin) - 1;

// True when [desde, hasta) holds only decimal digits, between minimo and maximo of them; at most
// nine digits always fit the int that toInt() gives.
bool cifras(const char *desde, const char *hasta, int minimo, int maximo)
{
    const long largo = long(hasta - desde);
    return largo >= minimo && largo <= maximo
           && std::all_of(desde, hasta, [](char c) { return c >= '0' && c <= '9'; });
}

// A result name below the folder: bare names joined by '/', none of them "." or "..".
bool destinoValido(const QByteArray &destino)
{
    // Empty names and names over 4096 bytes are refused before splitting; after that, each
    // '/'-separated step must pass KovCarpeta::nombreSimple.
    if (destino.isEmpty() || destino.size() > 4096)
        return false;
    const QList<QByteArray> pasos = destino.split('/');
    return std::all_of(pasos.begin(), pasos.end(), &KovCarpeta::nombreSimple);
}

// Writes the device, inode, length, and modification seconds and nanoseconds in decimal, then the
// type in octal, then the fingerprint in hex only when known: six fields, or seven.
QByteArray marca(const KovDiario::Marca &m)
{
    QByteArray texto = QByteArray::number(quint64(m.dispositivo)) + ' ' + QByteArray::number(quint64(m.inodo)) + ' '
                       + QByteArray::number(qint64(m.largo)) + ' ' + QByteArray::number(qint64(m.modificado.tv_sec))
                       + ' ' + QByteArray::number(qint64(m.modificado.tv_nsec)) + ' '
                       + QByteArray::number(quint64(m.tipo), 8);
    if (m.conHuella)
        texto += ' ' + QByteArray::number(m.huella, 16);
    return texto;
}

// A mark as `version` wrote it: the first five fields only in the first.
bool leeMarca(const QByteArray &texto, int version, KovDiario::Marca *m)
{
    // Version 1 has exactly five fields; version 2 has six, or seven with a fingerprint, matching
    // what marca() writes.
    const QList<QByteArray> partes = texto.split(' ');
    if (version == 1 ? partes.size() != 5 : partes.size() != 6 && partes.size() != 7)
        return false;
    // Fields absent from the text keep true, so only the parsed ones decide the result.
    bool ok[7] = {true, true, true, true, true, true, true};
    *m = KovDiario::Marca();
    m->dispositivo = dev_t(partes[0].toULongLong(&ok[0]));
    m->inodo = ino_t(partes[1].toULongLong(&ok[1]));
    m->largo = off_t(partes[2].toLongLong(&ok[2]));
    m->modificado.tv_sec = time_t(partes[3].toLongLong(&ok[3]));
    m->modificado.tv_nsec = long(partes[4].toLongLong(&ok[4]));
    // Only the file-type bits are kept, whatever else the octal number holds.
    if (partes.size() > 5)
        m->tipo = mode_t(partes[5].toUInt(&ok[5], 8)) & S_IFMT;
    m->conHuella = partes.size() == 7;
    if (m->conHuella)
        m->huella = partes[6].toULongLong(&ok[6], 16);
    return std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; });
}

// A record of the journal: its length, its fields each ended by a NUL, and the end mark, written last.
QByteArray registro(const QList<QByteArray> &campos)
{
    // For example, fields {"suelto", "3"} give a 9-byte body "suelto\0" "3\0", so the record is
    // "K9\n", that body, then kFin.
    QByteArray cuerpo;
    for (const QByteArray &campo : campos)
        cuerpo += campo + '\0';
    return 'K' + QByteArray::number(cuerpo.size()) + '\n' + cuerpo + kFin;
}

} // namespace

// The version-2 mark comes first, then the device and inode of `hecho`, the entry count, and five
// fields per entry; an entry with no earlier file gets an empty fifth field.
QByteArray KovTextoDiario::primero(const struct stat &hecho, const std::vector<KovDiario::Entrada> &entradas)
{
    const QByteArray numeros =
        QByteArray::number(quint64(hecho.st_dev)) + ' ' + QByteArray::number(quint64(hecho.st_ino));
    QList<QByteArray> campos{kMarcaDiario, numeros, QByteArray::number(qulonglong(entradas.size()))};
    for (const KovDiario::Entrada &e : entradas)
        campos << e.destino << e.temporal << e.apartado << marca(e.nuevo)
               << (e.conAnterior ? marca(e.anterior) : QByteArray());
    return registro(campos);
}

QByteArray KovTextoDiario::nota(size_t i, const KovDiario::Entrada &e)
{
    // An empty mark field tells lee() that entry i has no earlier file.
    return registro({kMarcaAnota, QByteArray::number(qulonglong(i)), e.conAnterior ? marca(e.anterior) : QByteArray()});
}

QByteArray KovTextoDiario::suelto(size_t i)
{
    // Entry i gets its suelto flag set; lee() changes nothing else about it.
    return registro({kMarcaSuelto, QByteArray::number(qulonglong(i))});
}

KovDiario::Lectura KovTextoDiario::lee(const QByteArray &texto, const QByteArray &nombre,
                                       std::vector<KovDiario::Entrada> *entradas)
{
    using Lectura = KovDiario::Lectura;
    entradas->clear();
    int formato = 0;
    int *version = &formato;
    // Every temporary name and aside name in the entries must belong to the same writer as the
    // journal's own name.
    const QByteArray escritor = KovNombres::escritorDe(nombre);
    int pos = 0;
    for (int n = 0;; ++n) {
        // An empty text reads as cut off; a text that ends exactly after a record reads as whole.
        if (pos == texto.size())
            return n == 0 ? Lectura::Cortado : Lectura::Entero;
        const bool primero = n == 0;
        // A record cut short leaves the text cut off only while it is the first record; after
        // that, the entries already read stand and the text reads as whole.
        const Lectura cortado = primero ? Lectura::Cortado : Lectura::Entero;
        if (texto[pos] != 'K')
            return Lectura::Ilegible;
        const int salto = texto.indexOf('\n', pos);
        // With no newline yet, up to nine digits after 'K' may be a length still being written.
        if (salto < 0)
            return cifras(texto.constData() + pos + 1, texto.constData() + texto.size(), 0, 9) ? cortado
                                                                                                : Lectura::Ilegible;
        if (!cifras(texto.constData() + pos + 1, texto.constData() + salto, 1, 9))
            return Lectura::Ilegible;
        const int largo = texto.mid(pos + 1, salto - pos - 1).toInt();
        const int cuerpo = salto + 1;
        // For example, "K9\n" at position 0 puts the body at 3, so the text needs 3 + 9 + 9 = 21
        // bytes to hold the whole record.
        if (qint64(cuerpo) + largo + kLargoFin > texto.size()) {
            // Ended before its mark: a prefix of what was being written, or not ours.
            const QByteArray resto = texto.mid(cuerpo + largo);
            // Anything past the body must still match the start of the end mark; an empty rest
            // matches too.
            return QByteArray(kFin).startsWith(resto.left(kLargoFin)) ? cortado : Lectura::Ilegible;
        }
        // The body must be non-empty and end in a NUL, so dropping that last byte before splitting
        // yields exactly the fields.
        if (texto.mid(cuerpo + largo, kLargoFin) != kFin || largo == 0 || texto[cuerpo + largo - 1] != '\0')
            return Lectura::Ilegible;
        QList<QByteArray> campos = texto.mid(cuerpo, largo - 1).split('\0');
        pos = cuerpo + largo + kLargoFin;
        if (primero) {
            if (campos.size() < 2 || (campos[0] != kMarcaDiario && campos[0] != kMarcaDiario1))
                return Lectura::Ilegible;
            *version = campos[0] == kMarcaDiario ? 2 : 1;
            // The second format says first the numbers it was written under.
            const int conNumeros = *version == 2 ? 1 : 0;
            if (conNumeros) {
                const QList<QByteArray> partes = campos[1].split(' ');
                bool ok[2] = {false, false};
                if (partes.size() == 2) {
                    partes[0].toULongLong(&ok[0]);
                    partes[1].toULongLong(&ok[1]);
                }
                if (!ok[0] || !ok[1])
                    return Lectura::Ilegible;
            }
            bool ok = false;
            const int cuantos = campos[1 + conNumeros].toInt(&ok);
            // For example, version 2 with two entries needs 2 + 1 + 10 = 13 fields.
            if (!ok || cuantos < 0 || campos.size() != 2 + conNumeros + 5 * cuantos)
                return Lectura::Ilegible;
            for (int i = 0; i < cuantos; ++i) {
                const QByteArray *c = &campos[2 + conNumeros + 5 * i];
                KovDiario::Entrada e;
                e.destino = c[0];
                e.temporal = c[1];
                e.apartado = c[2];
                e.conAnterior = !c[4].isEmpty();
                // What a journal moves or removes is only ever a name its own writer made, and what it puts back, a
                // name below its folder.
                using Tipo = KovNombres::Tipo;
                if (!destinoValido(e.destino) || KovNombres::forma(e.temporal.constData()).tipo != Tipo::Temporal
                    || KovNombres::forma(e.apartado.constData()).tipo != Tipo::Temporal
                    || KovNombres::escritorDe(e.temporal) != escritor || KovNombres::escritorDe(e.apartado) != escritor
                    || !leeMarca(c[3], *version, &e.nuevo)
                    || (e.conAnterior && !leeMarca(c[4], *version, &e.anterior)))
                    return Lectura::Ilegible;
                entradas->push_back(e);
            }
            continue;
        }
        bool ok = false;
        // A later record is either "anterior" with an index and a mark, or "suelto" with an index;
        // anything else, or an index past the first record's entries, leaves ok false or fails the
        // bound.
        const bool anota = campos.size() == 3 && campos[0] == kMarcaAnota;
        const bool suelto = campos.size() == 2 && campos[0] == kMarcaSuelto;
        const size_t i = anota || suelto ? campos[1].toULongLong(&ok) : 0;
        if (!ok || i >= entradas->size())
            return Lectura::Ilegible;
        KovDiario::Entrada &e = (*entradas)[i];
        if (suelto) {
            e.suelto = true;
            continue;
        }
        // A later note overrides the entry's earlier mark, and an empty one clears it.
        e.conAnterior = !campos[2].isEmpty();
        if (e.conAnterior && !leeMarca(campos[2], *version, &e.anterior))
            return Lectura::Ilegible;
    }
}
