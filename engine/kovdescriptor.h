#ifndef KOVDESCRIPTOR_H
#define KOVDESCRIPTOR_H

// One open file descriptor and its one owner. The number is closed exactly once, by the owner that holds it last:
// a number closed a second time may by then be another thread's file or socket, which it would close under it. It
// moves and never copies; whatever hands the number on (to a QFile that closes it, say) takes it out with release().
class KovDescriptor
{
public:
    KovDescriptor() noexcept = default;
    explicit KovDescriptor(int fd) noexcept;
    ~KovDescriptor();
    KovDescriptor(KovDescriptor &&otro) noexcept;
    KovDescriptor &operator=(KovDescriptor &&otro) noexcept;
    KovDescriptor(const KovDescriptor &) = delete;
    KovDescriptor &operator=(const KovDescriptor &) = delete;

    // The number, still owned here; -1 when none is held.
    int get() const noexcept { return fd; }
    bool isOpen() const noexcept { return fd >= 0; }
    // Gives the number up, unclosed, to whoever takes it next; -1 when none was held.
    int release() noexcept;
    // Closes the number held, if any, and holds `otro` instead.
    void reset(int otro = -1) noexcept;
    // Closes the number held: true when none was held or the close reported no error, which a file written through
    // it needs to know (a full disk or a lost write on a network folder may show only there). Holds none after it,
    // whatever the close said: a failed close has still freed the number.
    bool close() noexcept;

private:
    int fd = -1;
};

#endif // KOVDESCRIPTOR_H
