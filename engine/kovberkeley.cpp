#include "kovberkeley.h"

#include "archivoseguro.h"
#include "kovcarpeta.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

#include <db.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct KovBerkeley::Handle
{
    DB *db = nullptr;
    // The file the index made, held open and locked (flock) from its making to its removal; none without one.
    KovDescriptor archivoFd;

    void close()
    {
        if (db) {
            // The index is deleted once the job ends, so writing its pages back would be wasted work. DB_NOSYNC
            // spares only the handle's own flush: the cache the library made for a handle without an environment
            // of its own is still written back and synced as it goes, unless the file is marked as having nothing
            // behind it, and then its pages are dropped.
            DB_MPOOLFILE *paginas = db->get_mpf(db);
            if (paginas)
                paginas->set_flags(paginas, DB_MPOOL_NOFILE, 1);
            db->close(db, DB_NOSYNC);
            db = nullptr;
        }
    }

    void suelta() { archivoFd.close(); }

    // The file stays, unlocked, for the next sweep: only removeFile() deletes it.
    ~Handle()
    {
        close();
        suelta();
    }
};

namespace {

const int kIntentos = 3;

// The library's opens are all of the index's file. Berkeley DB tries an open that found no descriptor free three
// times more, 12 s in all, before it gives up; a job's set-up gives up at once instead, as it does for every other
// failure. Nor does the library ever make a file or follow a link: the index's file is made beforehand, and the
// library only opens it again by its name. It asks for a new file of its own only when the index's is not there.
int abreSinEspera(const char *ruta, int banderas, ...)
{
    if (banderas & O_EXCL) {
        errno = EEXIST;
        return -1;
    }
    banderas = (banderas & ~O_CREAT) | O_CLOEXEC | O_NOFOLLOW;
    int fd;
    while ((fd = ::open(ruta, banderas)) < 0 && errno == EINTR) {
    }
    return fd;
}

void abreSiempreSinEspera()
{
    static const bool puesta = db_env_set_func_open(&abreSinEspera) == 0;
    Q_UNUSED(puesta);
}

// The library reports the new, empty file as one of no known format before it makes the index in it; the job
// reports its failures by their codes.
void sinMensajes(const DB_ENV *, const char *, const char *)
{
}

// Opens the index in the file just made and held as `archivoFd`: the library takes a file that is there and empty as
// one to make the index in. The name is the only way to hand the file to the library, so the file the library ends
// up with must be the one made.
bool abreEn(DB **db, const QByteArray &ruta, int archivoFd)
{
    if (db_create(db, nullptr, 0) != 0 || !*db)
        return false;
    (*db)->set_errcall(*db, sinMensajes);
    // Keys of a large book arrive in no order; a cache this size keeps scattered inserts off the disk.
    (*db)->set_cachesize(*db, 0, 32 * 1024 * 1024, 1);
    int fd = -1;
    struct stat abierto;
    struct stat hecho;
    return (*db)->open(*db, nullptr, ruta.constData(), nullptr, DB_BTREE, DB_CREATE, 0600) == 0
           && (*db)->fd(*db, &fd) == 0 && fd >= 0 && ::fstat(fd, &abierto) == 0 && ::fstat(archivoFd, &hecho) == 0
           && mismoArchivo(abierto, hecho);
}

} // namespace

KovBerkeley::KovBerkeley() = default;

bool KovBerkeley::open(const QString &fileName)
{
    // What an earlier open made goes first.
    removeFile();
    this->fileName = fileName;
    handle = std::make_shared<Handle>();
    clearKeyData();

    const QByteArray ruta = nombreNativo(fileName);
    if (ruta.isEmpty())
        return false;
    abreSiempreSinEspera();
    // The name repeats across days, restarts and processes in a folder other users share: the file is made new
    // under it, never taken over, and locked for as long as the index lives, so that a sweep for the files of ended
    // processes leaves it alone. A sweep that took it in the moment before the lock has removed it, and the file is
    // made again.
    for (int intento = 0; intento < kIntentos; ++intento) {
        KovDescriptor cerrojo;
        KovDescriptor fd = KovCarpeta::creaRetenidoEn(fileName, &cerrojo, 0600);
        if (!fd.isOpen() && errno == EAGAIN)
            continue;
        if (!fd.isOpen())
            return false;
        // Both share the open file and its lock: one is enough to hold them.
        cerrojo.close();
        handle->archivoFd = std::move(fd);
        if (abreEn(&handle->db, ruta, handle->archivoFd.get()))
            return true;
        removeFile();
        return false;
    }
    return false;
}

void KovBerkeley::addKey(const QString &part)
{
    key.agrega(part);
}

void KovBerkeley::addData(const QString &text)
{
    data.append(text);
}

void KovBerkeley::clearKeyData()
{
    key.limpia();
    data.clear();
}

bool KovBerkeley::insert()
{
    const bool resultado = !key.conTexto() || insertKey(key.bytes(), data.toUtf8());
    clearKeyData();
    return resultado;
}

bool KovBerkeley::insertKey(const QByteArray &llave, const QByteArray &valor)
{
    if (!isOpen())
        return false;
    DBT k;
    DBT v;
    std::memset(&k, 0, sizeof k);
    std::memset(&v, 0, sizeof v);
    k.data = const_cast<char *>(llave.constData());
    k.size = u_int32_t(llave.size());
    v.data = const_cast<char *>(valor.constData());
    v.size = u_int32_t(valor.size());

    DB *db = handle->db;
    const int ret = db->put(db, nullptr, &k, &v, DB_NOOVERWRITE);
    if (ret == 0)
        return true;
    if (ret == DB_KEYEXIST)
        qWarning("Llave ya existe");
    else
        qWarning("Error al insertar la data");
    return false;
}

void KovBerkeley::close()
{
    if (handle)
        handle->close();
}

void KovBerkeley::removeFile()
{
    close();
    if (!handle || !handle->archivoFd.isOpen())
        return;
    // Closed first, so that the library lets go of the file before its name goes. The maker removes the file without
    // asking for its lock, which a child being started holds a copy of until it runs its program: while the file
    // stands under the name, locked, nobody else removes it or makes another there, so the name still names it.
    const QByteArray ruta = nombreNativo(fileName);
    if (KovCarpeta::nombraAbierto(fileName, handle->archivoFd.get()))
        ::unlink(ruta.constData());
    handle->suelta();
}

bool KovBerkeley::isOpen() const
{
    return handle && handle->db;
}

QString KovBerkeley::getKey() const
{
    return key.texto();
}

QString KovBerkeley::getFileName() const
{
    return fileName;
}
