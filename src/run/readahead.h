// The old aliases file read ahead: while a table loads, expands and is
// checked on one core, another reads the aliases file it would replace, as
// the write policy reads an old file to compare it (output/writepolicy.h).
//
// Contract: start() begins the reading on a thread of its own, with every
// signal blocked there; take() waits for it and hands over what it read,
// once, to be given to planWrite, which uses it only where it would read
// that file itself, and only while the file is the one read, unchanged
// (decideWrite compares their stamps). Nothing is written, and what is
// read is never shown unless planWrite takes it. The reading stops early,
// and is waited for, when the object goes before take().

#ifndef ROSTREL_READAHEAD_H
#define ROSTREL_READAHEAD_H

#include "output/writepolicy.h"

#include <QString>

#include <atomic>
#include <memory>

class QThread;

namespace rostrel {

class OldFileReadAhead
{
public:
    OldFileReadAhead();
    ~OldFileReadAhead();
    OldFileReadAhead(const OldFileReadAhead &) = delete;
    OldFileReadAhead &operator=(const OldFileReadAhead &) = delete;

    // Begins reading the aliases file at `aliasesPath`; with `keepBytes`,
    // its bytes are kept for a diff of the write.
    void start(const QString &aliasesPath, bool keepBytes = false);
    // The file as it was read, once the reading ended; null when start()
    // was not called, or for `aliasesPath` other than the one started.
    OldAliases *take(const QString &aliasesPath);

private:
    void stop();

    QString path;
    std::unique_ptr<QThread> thread;
    std::atomic_bool stopped{false};
    OldAliases result;
    bool taken = false;
};

} // namespace rostrel

#endif // ROSTREL_READAHEAD_H
