#ifndef KOVBERKELEY_H
#define KOVBERKELEY_H

#include "kovllave.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The book's key index: a Berkeley DB B-tree file holding the key of every line read so far, so that a line
// repeating an earlier line's key is refused.
//
// A key is built from its parts as a KovLlave and stored as its UTF-8 bytes, whatever its length.
class KovBerkeley
{
public:
    KovBerkeley();

    // Makes the index in a new file under the path, exclusively: false when anything stands there already (a live
    // or left index, a planted file or link, which all stay as they are), or when the index cannot be made. The file
    // is locked (flock) from its making to its removal, which tells a sweep for the files of ended processes that it
    // is in use, and Berkeley DB opens that very file or the index is not made. An index this one had open before is
    // removed first.
    bool open(const QString &fileName);
    void addKey(const QString &part);
    void addData(const QString &text);
    void clearKeyData();
    // Stores the pending key; false when it is already in the index or the index fails. Always empties the
    // pending key and data.
    bool insert();
    // Stores the bytes of a key with text composed elsewhere (KovLlave::bytes()); the same answers as insert().
    bool insertKey(const QByteArray &llave, const QByteArray &valor = QByteArray());
    // Closing twice, or closing an index never opened, does nothing. The file stays, held, for removeFile(), and
    // nothing is written to it as the index closes: what only the cache held is dropped.
    void close();
    // Closes the index and deletes the file it made, without waiting for anyone: the maker needs no lock. Dropping
    // the last copy of an index without this leaves the file, unlocked, for the next sweep.
    void removeFile();

    bool isOpen() const;
    QString getKey() const;
    QString getFileName() const;

private:
    struct Handle;
    // Copies share the handle: closing through one closes it for all, and the last one closes it when destroyed.
    std::shared_ptr<Handle> handle;
    QString data;
    KovLlave key;
    QString fileName;
};

#endif // KOVBERKELEY_H
