// Which files may steer a run, and where a run may write (declared in
// trust.h).

#include "files/trust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace rostrel {

namespace {

// Judges who owns and who may write the folders, links and files on a path, and answers with a
// string: empty to go on, else the reason, worded for a message. Questions about a whole path
// share one walk, which steps from "/" name by name and hands what it meets to callbacks; settings
// files and write targets differ in those callbacks. Replacing a file is judged on stat results
// the caller already holds. Log files are opened here as well, and what was opened is checked
// through its descriptor.
QByteArray local(const QString &path)
{
    return QFile::encodeName(path);
}

// getpwuid() points into storage that the next call may overwrite, so the name is copied into a
// QString at once; an id without an entry is shown as its number.
QString userName(uid_t uid)
{
    if (const passwd *entry = ::getpwuid(uid))
        return QString::fromLocal8Bit(entry->pw_name);
    return QStringLiteral("uid %1").arg(uid);
}

QString octal(mode_t mode)
{
    // At least four octal digits, so the sticky and set-id digit always shows: 0755 gives "0755",
    // 01777 gives "1777".
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

bool ownedByUserOrRoot(const struct stat &status)
{
    return status.st_uid == ::geteuid() || status.st_uid == 0;
}

// The owner is tested first because a folder's owner can change its mode and what it holds, sticky
// or not. A root-owned folder of mode 1777 passes both tests.
QString checkedFolder(const QString &folder, const struct stat &status)
{
    if (!ownedByUserOrRoot(status))
        return QStringLiteral("its folder %1 is owned by %2, who could change what it holds")
                .arg(folder, userName(status.st_uid));
    if (isOpenFolder(status))
        return QStringLiteral("its folder %1 is writable by others (mode %2) and not sticky, so others could "
                              "replace it")
                .arg(folder, octal(status.st_mode));
    return QString();
}

QString checkedFile(const QString &given, const struct stat &status)
{
    if (!ownedByUserOrRoot(status))
        return ::geteuid() == 0
                ? QStringLiteral("it is owned by %1, not by root").arg(userName(status.st_uid))
                : QStringLiteral("it is owned by %1, not by root or %2")
                          .arg(userName(status.st_uid), userName(::geteuid()));
    // Mode bits count for regular files only; a device or a FIFO is judged by its owner alone.
    if (S_ISREG(status.st_mode) && (status.st_mode & (S_IWGRP | S_IWOTH)))
        return QStringLiteral("it is writable by its group or others (mode %1); chmod go-w %2")
                .arg(octal(status.st_mode), given);
    return QString();
}

// "/a//./b/" gives "a", "b". ".." is kept, since what it leads to depends on the links before it
// and only the walk can tell.
QStringList componentsOf(const QString &path)
{
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts;
}

QString joined(const QString &folder, const QString &name)
{
    // The root gets no second slash, so results can be compared with plain paths such as
    // "/dev/null".
    return folder == QLatin1String("/") ? u'/' + name : folder + u'/' + name;
}

// Both defaultLogFolder() and openLogFile() take the name from here; openLogFile() recognizes the
// folder by comparing the text.
QString privateLogFolder()
{
    return QStringLiteral("/tmp/rostrel-%1").arg(::geteuid());
}

// The private log folder, made when missing; "" when it is the user's own
// and closed to others.
QString ensurePrivateFolder(const QString &folder)
{
    // Making it first and accepting EEXIST leaves no gap between a test and the making. A folder
    // that was already there may be anyone's, so the checks below run in either case.
    if (::mkdir(local(folder).constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("its folder %1 can't be made (%2)").arg(folder, qt_error_string(errno));
    struct stat status;
    // lstat, not stat: a link at this name must not pass for the folder it leads to.
    if (::lstat(local(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return QStringLiteral("%1 is no folder of its own").arg(folder);
    if (status.st_uid != ::geteuid())
        return QStringLiteral("its folder %1 belongs to %2").arg(folder, userName(status.st_uid));
    if (status.st_mode & 077)
        return QStringLiteral("its folder %1 is open to others (mode %2)").arg(folder, octal(status.st_mode));
    return QString();
}

// What a walk along a path checks, links followed as the kernel follows
// them: each folder on the way ("/" first; `holdsLast` when the next name
// is the path's last), each link, and what is at the end (a link itself
// when `followLast` is false). Each answers "" to go on, else why the walk
// stops. A name that is not there ends the walk with "": nothing is read
// there, and a write fails there by itself.
struct PathChecks
{
    std::function<QString(const QString &folder, const struct stat &, bool holdsLast)> folder;
    std::function<QString(const QString &link, const struct stat &)> link;
    std::function<QString(const QString &end, const struct stat &)> end;
    bool followLast = true;
};

QString walked(const QString &path, const PathChecks &checks)
{
    // The path is not cleaned of ".." as text: after a link, "link/.." is the parent of the link's
    // target, not the folder that holds the link.
    const QString absolute = QFileInfo(path).isAbsolute() ? path : joined(QDir::currentPath(), path);
    QStringList pending = componentsOf(absolute);
    QString at = QStringLiteral("/");
    struct stat status;
    if (::stat("/", &status) == 0) {
        if (const QString why = checks.folder(at, status, pending.size() == 1); !why.isEmpty())
            return why;
    }
    int links = 0;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name == QLatin1String("..")) {
            // Cutting off the last name is right here because `at` never holds a link: each was
            // replaced by its target before `at` moved on. The parent of "/" stays "/".
            at = QFileInfo(at).path();
            continue;
        }
        const QString next = joined(at, name);
        if (::lstat(local(next).constData(), &status) != 0)
            return QString();
        // A link in the middle of the path is always followed; `followLast` matters only when no
        // name is left after it.
        if (S_ISLNK(status.st_mode) && (checks.followLast || !pending.isEmpty())) {
            if (const QString why = checks.link(next, status); !why.isEmpty())
                return why;
            char target[PATH_MAX];
            const ssize_t length = ::readlink(local(next).constData(), target, sizeof target - 1);
            // The count ends a circle of links, which would otherwise keep refilling `pending`.
            if (length < 0 || ++links > 40)
                return QString(); // the read or the write fails the same way
            // readlink() writes no terminating zero, so the length it returned bounds the name.
            const QString leadsTo = QFile::decodeName(QByteArray(target, int(length)));
            if (leadsTo.startsWith(u'/'))
                at = QStringLiteral("/");
            // The target's names go before those still to come, and a relative target starts from
            // the folder holding the link. For /a/l/f with l leading to ../b, `at` is /a and
            // `pending` becomes "..", "b", "f": the walk goes back to "/", checks /b as the folder
            // that holds the last name, and ends at /b/f.
            pending = componentsOf(leadsTo) + pending;
            continue;
        }
        if (pending.isEmpty())
            return checks.end(next, status);
        if (!S_ISDIR(status.st_mode))
            return QString();
        // Checked before `at` moves into it, so nothing below a refused folder is looked at.
        if (const QString why = checks.folder(next, status, pending.size() == 1); !why.isEmpty())
            return why;
        at = next;
    }
    return QString();
}

QString nothingToSay(const QString &, const struct stat &)
{
    return QString();
}

QString groupName(gid_t gid)
{
    if (const group *entry = ::getgrgid(gid))
        return QString::fromLocal8Bit(entry->gr_name);
    return QStringLiteral("gid %1").arg(gid);
}

// Who may write the open folder `status`, and the chmod that stops them.
QString openFolderProblem(const QString &folder, const struct stat &status, bool holdsTheFile)
{
    // At least one of the two bits is set, as the caller asks only about a folder that
    // isOpenFolder() found open; the last branch of each choice below can therefore mean others
    // alone.
    const bool byGroup = status.st_mode & S_IWGRP;
    const bool byOthers = status.st_mode & S_IWOTH;
    const QString group = QStringLiteral("its group %1").arg(groupName(status.st_gid));
    const QString who = byGroup && byOthers ? group + QStringLiteral(" and by others")
            : byGroup                       ? group
                                            : QStringLiteral("others");
    const QString bits = byGroup && byOthers ? QStringLiteral("go-w")
            : byGroup                        ? QStringLiteral("g-w")
                                             : QStringLiteral("o-w");
    const QString which = holdsTheFile ? QStringLiteral("its folder %1").arg(folder)
                                       : QStringLiteral("the folder %1 on its way").arg(folder);
    const QString where = holdsTheFile ? QStringLiteral("in it") : QStringLiteral("below it");
    // All six values go in with one arg() call, so a "%1" within a folder's name is not taken for
    // a place to fill.
    return QStringLiteral(
                   "%1 is writable by %2 and not sticky (mode %3): whoever may write there can replace "
                   "what it holds at any moment, so Rostrel writes nothing %4; chmod %5 %6, or chmod +t %6")
            .arg(which, who, octal(status.st_mode), where, bits, folder);
}

// A folder of another user's: its owner may open it to anyone, or swap
// what it holds, whenever they like.
QString foreignFolderProblem(const QString &folder, const struct stat &status, bool holdsTheFile)
{
    const QString which = holdsTheFile ? QStringLiteral("its folder %1").arg(folder)
                                       : QStringLiteral("the folder %1 on its way").arg(folder);
    const QString where = holdsTheFile ? QStringLiteral("in it") : QStringLiteral("below it");
    const QString owners = ::geteuid() == 0 ? QStringLiteral("root")
                                            : QStringLiteral("%1 or root").arg(userName(::geteuid()));
    return QStringLiteral("%1 is owned by %2, who can replace what it holds at any moment, so Rostrel writes "
                          "nothing %3; write where only %4 owns the folders")
            .arg(which, userName(status.st_uid), where, owners);
}

} // namespace

// Links are judged by owner alone, as their mode bits say nothing about who may change them. The
// end is reported under the path as given, though the walk may have reached it through links.
QString whyUntrustedSettings(const QString &path)
{
    if (path == QLatin1String("-") || path.isEmpty())
        return QString();
    PathChecks checks;
    checks.folder = [](const QString &folder, const struct stat &status, bool) {
        return checkedFolder(folder, status);
    };
    checks.link = [](const QString &link, const struct stat &status) {
        return ownedByUserOrRoot(status)
                ? QString()
                : QStringLiteral("the link %1 on its way is owned by %2").arg(link, userName(status.st_uid));
    };
    checks.end = [&path](const QString &file, const struct stat &status) {
        // The name compared is the one the walk arrived at, so a link to /dev/null is let through
        // too, once its folders and links have passed.
        return file == QLatin1String("/dev/null") ? QString() : checkedFile(path, status);
    };
    return walked(path, checks);
}

// Link owners are not judged here: FileReplacement does that through whyNotReplaced(). With
// `followLinks` false, the folders of a last link's target are not walked, since the link itself
// is what gets replaced.
QString whyInOpenFolder(const QString &path, bool followLinks)
{
    PathChecks checks;
    checks.folder = [](const QString &folder, const struct stat &status, bool holdsLast) {
        // Ownership comes before the mode: the sticky bit does not hold back the folder's owner.
        if (!ownedByUserOrRoot(status))
            return foreignFolderProblem(folder, status, holdsLast);
        return isOpenFolder(status) ? openFolderProblem(folder, status, holdsLast) : QString();
    };
    checks.link = nothingToSay;
    checks.end = nothingToSay;
    checks.followLast = followLinks;
    return walked(path, checks);
}

bool isSharedFolder(const struct stat &folder)
{
    return folder.st_mode & (S_IWGRP | S_IWOTH);
}

// Mode 0775 is shared and open, 1777 is shared but not open, and 0755 is neither.
bool isOpenFolder(const struct stat &folder)
{
    return isSharedFolder(folder) && !(folder.st_mode & S_ISVTX);
}

// Matters above all in a sticky folder, which whyInOpenFolder() lets pass. Only the effective
// user's own files are accepted there: one owned by root is refused to another user, and root is
// refused another user's.
QString whyNotReplaced(const QString &path, const struct stat &status, const struct stat &folder)
{
    if (!isSharedFolder(folder) || status.st_uid == ::geteuid())
        return QString();
    const QString where = QFileInfo(path).absolutePath();
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("it is a link owned by %1 in %2, a folder others can write; Rostrel follows no "
                              "link that another user could have put there")
                .arg(userName(status.st_uid), where);
    return QStringLiteral("it is owned by %1 in %2, a folder others can write; Rostrel replaces no file that "
                          "another user could have put there")
            .arg(userName(status.st_uid), where);
}

// Takes away write bits only; the rest of the mode, set-id bits included, is kept. Mode 0666
// becomes 0664 when `group` is the folder's group and 0644 when it is not. `dropped` is empty when
// nothing was taken, which is how the caller knows there is nothing to warn of.
mode_t safeMode(mode_t mode, gid_t group, const struct stat &folder, QString &dropped)
{
    QStringList taken;
    mode_t safe = mode;
    if (safe & S_IWOTH) {
        safe &= ~mode_t(S_IWOTH);
        taken.append(QStringLiteral("writable by others"));
    }
    if ((safe & S_IWGRP) && group != folder.st_gid) {
        safe &= ~mode_t(S_IWGRP);
        taken.append(QStringLiteral("writable by a group that is not its folder's"));
    }
    dropped = taken.isEmpty() ? QString()
                              : QStringLiteral("%1 (mode %2; now %3)")
                                        .arg(taken.join(QStringLiteral(" and ")), octal(mode), octal(safe));
    return safe;
}

// Returns a descriptor the caller must close, or -1 with `why` set. `refused` means something only
// with -1: true when a rule here turned the file down, false when open() failed for another
// reason. `why` must come in empty, as text left in it would count as a refusal below.
int openLogFile(const QString &path, QString &why, bool &refused)
{
    refused = true;
    const QString folder = QFileInfo(path).absolutePath();
    if (folder == privateLogFolder()) {
        why = ensurePrivateFolder(folder);
        if (!why.isEmpty())
            return -1;
    }
    // Not blocking: a FIFO planted at the name would hold the window until
    // someone read it.
    const int fd = ::open(local(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        // O_NOFOLLOW gives ELOOP for a link at the last name, and a FIFO nobody reads gives ENXIO
        // when opened for writing without blocking. A FIFO with a reader does open, and is stopped
        // by the regular-file test below.
        refused = errno == ELOOP || errno == ENXIO;
        why = errno == ELOOP ? QStringLiteral("it is a link, which Rostrel does not follow for a log file")
                : errno == ENXIO ? QStringLiteral("it is a FIFO")
                                 : qt_error_string(errno);
        return -1;
    }
    // The open descriptor is examined, not the path, so the file checked is the one written to
    // even if the name changes hands meanwhile.
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        why = QStringLiteral("it is no regular file");
    else if (status.st_uid != ::geteuid())
        why = QStringLiteral("it is owned by %1").arg(userName(status.st_uid));
    else if (status.st_nlink > 1) // another name of a file elsewhere, planted where the kernel allows it
        why = QStringLiteral("it is a hard link (%1 names), which Rostrel does not append to for a log file")
                      .arg(status.st_nlink);
    if (!why.isEmpty()) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    return fd;
}

QString defaultLogFolder()
{
    const QString here = QDir::currentPath();
    struct stat status;
    // A sticky folder counts as well, unlike in isOpenFolder(): in /tmp others can still put a
    // file or link at the log's name beforehand. The private folder is only named here;
    // openLogFile() makes it.
    if (::stat(local(here).constData(), &status) == 0 && isSharedFolder(status))
        return privateLogFolder();
    return here;
}

} // namespace rostrel
