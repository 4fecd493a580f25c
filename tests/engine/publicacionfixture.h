#ifndef PUBLICACIONFIXTURE_H
#define PUBLICACIONFIXTURE_H

// What the tests of a set of result files share: reading and writing a file, what a folder holds, writing a set's
// file, the next job in a folder, and the warnings a publication logs.

#include "kovresultados.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

#include <sys/stat.h>

inline QByteArray leeArchivo(const QString &ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Writes the file whole, made or emptied first.
inline bool escribeArchivo(const QString &ruta, const QByteArray &bytes)
{
    QFile f(ruta);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The inode under the name, not followed; 0 where nothing stands there.
inline ino_t inodo(const QString &ruta)
{
    struct stat estado;
    return ::lstat(QFile::encodeName(ruta).constData(), &estado) == 0 ? estado.st_ino : 0;
}

// Every entry of the folder, hidden ones included, in order.
inline QStringList todo(const QString &carpeta)
{
    QStringList lista = QDir(carpeta).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    lista.sort();
    return lista;
}

// The entries the sets make.
inline QStringList restos(const QString &carpeta)
{
    return todo(carpeta).filter(QRegularExpression(QStringLiteral("^\\.kov-")));
}

// The sets' journals in the folder.
inline QStringList diarios(const QString &carpeta)
{
    return restos(carpeta).filter(QRegularExpression(QStringLiteral("\\.jnl$")));
}

// What a set writes into one of its files.
inline std::function<bool(QFile *)> escribeTexto(const QByteArray &texto)
{
    return [texto](QFile *archivo) { return archivo->write(texto) == texto.size(); };
}

// The next job in the folder: a set that publishes a file of its own there, and so takes up first what ended sets
// left. Its file is taken away again, unless `deja`, so that the folder shows only the test's names.
inline bool siguienteJob(const QString &carpeta, const QString &nombre = QStringLiteral("x.txt"),
                         const QByteArray &bytes = "x", bool deja = false)
{
    KovResultados set;
    const QString ruta = QDir(carpeta).filePath(nombre);
    return set.escribe(ruta, escribeTexto(bytes)) && set.publica(carpeta) && (deja || QFile::remove(ruta));
}

// The warnings logged while it lives, kept from the test's log; other messages go on to the log.
class Avisos
{
public:
    Avisos()
    {
        lista().clear();
        anterior = qInstallMessageHandler(&recoge);
        // One living inside another forwards to the log, not to itself.
        if (anterior != &recoge)
            log() = anterior;
    }
    ~Avisos() { qInstallMessageHandler(anterior); }
    Avisos(const Avisos &) = delete;
    Avisos &operator=(const Avisos &) = delete;
    static QStringList &lista()
    {
        static QStringList avisos;
        return avisos;
    }

private:
    static void recoge(QtMsgType tipo, const QMessageLogContext &contexto, const QString &texto)
    {
        if (tipo == QtWarningMsg)
            lista().append(texto);
        else if (log())
            log()(tipo, contexto, texto);
    }
    static QtMessageHandler &log()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    QtMessageHandler anterior;
};

#endif // PUBLICACIONFIXTURE_H
