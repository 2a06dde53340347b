// The old aliases file read ahead (declared in readahead.h).

#include "run/readahead.h"

#include <QThread>

#include <csignal>
#include <pthread.h>

namespace rostrel {

OldFileReadAhead::OldFileReadAhead() = default;

OldFileReadAhead::~OldFileReadAhead()
{
    stop();
}

void OldFileReadAhead::start(const QString &aliasesPath, bool keepBytes)
{
    stop();
    path = aliasesPath;
    stopped = false;
    taken = false;
    thread.reset(QThread::create([this, keepBytes] { result = readOldAliases(path, &stopped, keepBytes); }));
    // The signals that end a run are the main thread's to handle: its
    // handler keeps a file being replaced from staying half written. The
    // thread starts with them blocked, as they are here meanwhile.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    thread->start();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

OldAliases *OldFileReadAhead::take(const QString &aliasesPath)
{
    if (!thread || taken || aliasesPath != path)
        return nullptr;
    thread->wait();
    taken = true;
    return &result;
}

void OldFileReadAhead::stop()
{
    if (!thread)
        return;
    stopped = true;
    thread->wait();
    thread.reset();
}

} // namespace rostrel
