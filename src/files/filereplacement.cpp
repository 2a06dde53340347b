// Replacing a file whole (declared in filereplacement.h).

#include "files/filereplacement.h"

#include "files/trust.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rostrel {

namespace {

QString systemError()
{
    return qt_error_string(errno);
}

QByteArray local(const QString &path)
{
    return QFile::encodeName(path);
}

// What a node that is no regular file is, for a message.
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a directory");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The temporary file of the replacement under way, for the signal handler:
// a run stopped by kill, Ctrl-C or a closed terminal must not leave it
// behind. One replacement at a time.
char pendingPath[PATH_MAX];
volatile sig_atomic_t pending = 0;

void removePendingAndStop(int signal)
{
    if (pending)
        ::unlink(pendingPath);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

const int stoppingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Installs the handler where the signal would end the process as it is,
// and lets a write past the file-size limit fail with EFBIG rather than
// kill the process with the temporary file in place.
void guardAgainstSignals()
{
    static bool guarded = false;
    if (guarded)
        return;
    guarded = true;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction current = {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::sigaction(SIGXFSZ, &ignore, nullptr);
    for (const int signal : stoppingSignals) {
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action = {};
        action.sa_handler = removePendingAndStop;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

// Holds back the stopping signals while it lives: between making the
// temporary file and noting its name, a signal would leave it behind.
class SignalsHeldBack
{
public:
    SignalsHeldBack()
    {
        sigset_t held;
        ::sigemptyset(&held);
        for (const int signal : stoppingSignals)
            ::sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous);
    }
    ~SignalsHeldBack() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeldBack(const SignalsHeldBack &) = delete;
    SignalsHeldBack &operator=(const SignalsHeldBack &) = delete;

private:
    sigset_t previous;
};

void setPending(const QByteArray &path)
{
    pending = 0;
    if (path.size() >= qsizetype(sizeof pendingPath))
        return;
    std::memcpy(pendingPath, path.constData(), size_t(path.size()) + 1);
    std::atomic_signal_fence(std::memory_order_release); // the name before the flag
    pending = 1;
}

// write(2) until all of `bytes` is written; false, errno set, on a failure.
bool writeAll(int fd, QByteArrayView bytes)
{
    const char *at = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        at += written;
        left -= written;
    }
    return true;
}

} // namespace

FileReplacement::FileReplacement(const QString &path, Links links)
    : path(path), links(links), targetPath(path)
{ }

FileReplacement::~FileReplacement()
{
    cancel();
}

bool FileReplacement::open()
{
    return findTarget() && noOpenFolderOnTheWay() && makeTemporaryFile();
}

bool FileReplacement::check()
{
    return findTarget() && noOpenFolderOnTheWay() && folderTakesNewFile();
}

void FileReplacement::takeAttributes(mode_t mode, uid_t owner, gid_t group)
{
    attributesGiven = true;
    givenMode = mode & 07777;
    givenOwner = owner;
    givenGroup = group;
}

bool FileReplacement::folderTakesNewFile()
{
    const QString folder = QFileInfo(targetPath).absolutePath();
    if (::access(local(folder).constData(), W_OK | X_OK) != 0)
        return fail(QStringLiteral("can't make a new file in %1 (%2); the file is only ever replaced "
                                   "whole, so make that folder writable, or run Rostrel in a "
                                   "folder that is")
                            .arg(folder, systemError()));
    return true;
}

// In a folder that others can write, what another user owns there is
// not touched (trust.h).
bool FileReplacement::allowedInItsFolder(const QString &name, const struct stat &status)
{
    struct stat folder;
    if (::stat(local(QFileInfo(name).absolutePath()).constData(), &folder) != 0)
        return true; // the write itself fails there
    const QString why = whyNotReplaced(name, status, folder);
    return why.isEmpty() || fail(why);
}

// Whoever may write an open folder on the way could swap the new file for
// one of their own before its rename, or the old one at any time (trust.h).
bool FileReplacement::noOpenFolderOnTheWay()
{
    const QString why = whyInOpenFolder(path, links == Links::Followed);
    return why.isEmpty() || fail(why);
}

// Every link of the chain, not only the first: a link further on, in a
// shared folder, may be another user's.
bool FileReplacement::linksAllowed()
{
    QString at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (::lstat(local(at).constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return true;
        if (!allowedInItsFolder(at, status))
            return false;
        const QString leadsTo = QFileInfo(at).symLinkTarget();
        if (leadsTo.isEmpty())
            return true;
        at = leadsTo;
    }
    return true; // realpath() says the chain is too long
}

bool FileReplacement::findTarget()
{
    struct stat status;
    if (::lstat(local(path).constData(), &status) != 0) {
        if (errno != ENOENT)
            return fail(systemError());
        const QFileInfo folder(QFileInfo(path).absolutePath());
        if (!folder.isDir())
            return fail(QStringLiteral("its folder %1 does not exist").arg(folder.filePath()));
        return true; // a new file
    }
    if (!allowedInItsFolder(path, status))
        return false;
    if (S_ISLNK(status.st_mode) && links == Links::Replaced)
        return true; // a new file takes the link's name
    if (S_ISLNK(status.st_mode)) {
        if (!linksAllowed())
            return false;
        // The end of the chain of links, resolved once: what is checked is
        // what is replaced.
        char *resolved = ::realpath(local(path).constData(), nullptr);
        if (!resolved)
            return fail(
                    errno == ENOENT
                            ? QStringLiteral("it is a link to %1, which does not exist")
                                      .arg(QFileInfo(path).symLinkTarget())
                            : QStringLiteral("it is a link that can't be followed (%1)").arg(systemError()));
        targetPath = QFile::decodeName(resolved);
        std::free(resolved);
        if (::lstat(local(targetPath).constData(), &status) != 0)
            return fail(QStringLiteral("it is a link to %1, which can't be read (%2)")
                                .arg(targetPath, systemError()));
        if (!S_ISREG(status.st_mode))
            return fail(QStringLiteral("it is a link to %1, which is %2, not a regular file")
                                .arg(targetPath, kindOf(status.st_mode)));
        if (!allowedInItsFolder(targetPath, status))
            return false;
    } else if (!S_ISREG(status.st_mode)) {
        return fail(QStringLiteral("it is %1, not a regular file").arg(kindOf(status.st_mode)));
    }
    // Only root replaces a file without write permission: a read-only mode
    // says the file is not to be changed, and another user could not have
    // written it in place either.
    if (::access(local(targetPath).constData(), W_OK) != 0)
        return fail(QStringLiteral("%1 is not writable (%2)").arg(targetPath, systemError()));
    oldFileExists = true;
    oldMode = status.st_mode & 07777;
    oldOwner = status.st_uid;
    oldGroup = status.st_gid;
    return true;
}

bool FileReplacement::makeTemporaryFile()
{
    const QFileInfo target(targetPath);
    QByteArray name = local(target.absoluteFilePath()) + ".XXXXXX";
    guardAgainstSignals();
    {
        const SignalsHeldBack held;
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            setPending(name);
    }
    if (fd < 0)
        return fail(QStringLiteral("can't make a new file in %1 (%2); the file is only ever replaced "
                                   "whole, so make that folder writable, or run Rostrel in a "
                                   "folder that is")
                            .arg(target.absolutePath(), systemError()));
    temporaryPath = QFile::decodeName(name);
    return true;
}

bool FileReplacement::write(QByteArrayView bytes)
{
    if (fd < 0)
        return false;
    if (!writeAll(fd, bytes))
        return fail(QStringLiteral("not all of it could be written (%1)").arg(systemError()));
    return true;
}

bool FileReplacement::giveOldAttributes()
{
    if (!oldFileExists && !attributesGiven)
        return ::fchmod(fd, newFileMode()) == 0 || fail(systemError());
    mode_t mode = attributesGiven ? givenMode : oldMode;
    const uid_t owner = attributesGiven ? givenOwner : oldOwner;
    const gid_t group = attributesGiven ? givenGroup : oldGroup;
    if (::geteuid() == 0) {
        if (::fchown(fd, owner, group) != 0)
            return fail(QStringLiteral("can't give it the old owner and group (%1)").arg(systemError()));
    } else if (group != ::getegid()) {
        // Allowed where the user belongs to the group; else the group is the
        // user's own, as for any file the user makes.
        (void)::fchown(fd, uid_t(-1), group);
    }
    struct stat folder;
    if (::stat(local(QFileInfo(targetPath).absolutePath()).constData(), &folder) == 0) {
        QString dropped;
        mode = safeMode(mode, group, folder, dropped);
        if (!dropped.isEmpty())
            notes.append(QStringLiteral("%1 was %2: the new file is not").arg(targetPath, dropped));
    }
    // After fchown, which clears the set-user and set-group bits.
    if (::fchmod(fd, mode) != 0)
        return fail(QStringLiteral("can't give it the old mode (%1)").arg(systemError()));
    return true;
}

bool FileReplacement::commit()
{
    if (fd < 0)
        return false;
    if (!giveOldAttributes())
        return false;
    if (::fsync(fd) != 0)
        return fail(QStringLiteral("it could not be synced to disk (%1)").arg(systemError()));
    const int closing = fd;
    fd = -1;
    // Network file systems report failed writes as late as close().
    if (::close(closing) != 0)
        return fail(QStringLiteral("it could not be closed (%1)").arg(systemError()));
    if (::rename(local(temporaryPath).constData(), local(targetPath).constData()) != 0)
        return fail(QStringLiteral("the new file could not take its name (%1)").arg(systemError()));
    pending = 0;
    temporaryPath.clear();
    renamed = true;
    return syncFolder();
}

bool FileReplacement::syncFolder()
{
    const QByteArray folder = local(QFileInfo(targetPath).absolutePath());
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return fail(QStringLiteral("its folder could not be opened to sync it (%1)").arg(systemError()));
    const bool synced = ::fsync(folderFd) == 0;
    const QString why = systemError();
    ::close(folderFd);
    return synced
            || fail(QStringLiteral("the new file is in place, but its folder could not be synced (%1), so "
                                   "a crash now may lose it")
                            .arg(why));
}

void FileReplacement::cancel()
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!temporaryPath.isEmpty()) {
        pending = 0;
        ::unlink(local(temporaryPath).constData());
        temporaryPath.clear();
    }
}

bool FileReplacement::fail(const QString &why)
{
    if (error.isEmpty())
        error = why;
    cancel();
    return false;
}

} // namespace rostrel
