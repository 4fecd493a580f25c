#ifndef KOVLECTOR_H
#define KOVLECTOR_H

#include "kovdescriptor.h"
#include "kovhuella.h"

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <pthread.h>

// A reading of a file by position from its start, on a thread of its own, beside the job: it fingerprints every byte
// it reads and hands the bytes to what it was given to do with them, a block at a time, so that what it holds grows
// only by its fingerprint's 8 bytes a mebibyte. Its owner waits for it, gives it up while it waits, or leaves it
// without waiting: a read of the file that does not return then costs the reading's thread alone, which closes its
// files once it does.
class KovLector
{
public:
    // What the reading does with the bytes it reads, on its own side; it lives as long as the reading's thread.
    class Destino
    {
    public:
        virtual ~Destino();
        // False fails the reading there.
        virtual bool escribe(const char *datos, qint64 largo) = 0;
        // Once after the last block, whatever the reading came to; false fails it.
        virtual bool cierra() = 0;
    };

    KovLector();
    // Drops the reading as descarta() does.
    ~KovLector();
    KovLector(const KovLector &) = delete;
    KovLector &operator=(const KovLector &) = delete;

    // Starts reading the file open as `origen`, the reading's from now on, on a thread named `nombreHilo` (a text that
    // outlives it). With `tope` at 0 or above no byte past it
    // is read, and a file that ends before it is a cut one; with `marca` at 0 or above the fingerprint of the bytes
    // up to it is kept too. Should no thread be had, termina() reads it itself.
    void inicia(KovDescriptor origen, qint64 tope, qint64 marca, std::unique_ptr<Destino> destino,
                const char *nombreHilo);
    bool iniciada() const;
    // Waits for the end of the reading; true when it read up to its tope (or to the file's end without one) and its
    // destination took every byte. While it waits it asks `basta`, when given, at once and then every tenth of a
    // second whether to give the reading up: true leaves it as abandona() does, and the result is false.
    bool termina(const std::function<bool()> &basta = std::function<bool()>());
    // Once termina() returned true: the fingerprint of the bytes read, how many, and the destination, done with.
    const KovHuella &huella() const;
    // True once the reading stopped short of its tope, or of the file's end without one: a read failed, or the file
    // ended before the tope. A reading given up is not counted here.
    bool cortado() const;
    Destino *destino() const;
    // Stops the reading after the block in hand and waits for it.
    void descarta();
    // Stops the reading without waiting for the block in hand.
    void abandona();

private:
    // What the reading's side uses, shared with it so that it may outlive the owner.
    struct Estado
    {
        KovDescriptor origen;
        qint64 tope = -1;
        std::unique_ptr<Destino> destino;
        const char *nombre = nullptr;
        std::atomic<bool> alto{false};
        // Written by the reading's side, read once it has been joined; but for whether it stopped short, which may
        // be asked of a reading given up and still under way.
        bool ok = false;
        std::atomic<bool> corta{false};
        KovHuella huella;
        // Set by the reading's side once it has closed its files, for a wait that may give it up.
        std::mutex mutex;
        std::condition_variable terminada;
        bool hecha = false;
    };

    static void *hilo(void *estado);
    static void lee(Estado *estado, const std::function<bool()> *basta = nullptr);
    // Waits for the reading's side, or reads here when it has no thread; false, with the reading still under way,
    // once `basta` said to give it up.
    bool espera(const std::function<bool()> *basta = nullptr);

    std::shared_ptr<Estado> estado;
    bool enCurso;
    bool enHilo;
    pthread_t id;
};

#endif // KOVLECTOR_H
