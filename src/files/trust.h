// Which files may steer a run, and where a run may write: the standard of
// sendmail (no alias or map file in an unsafe place), sshd's StrictModes
// and the kernel's protected symlinks, held by Rostrel itself on every
// machine, whatever the kernel's settings say.
//
// Contract: "another user" is anyone but the user Rostrel runs as and
// root. A folder is shared when its group or others may write into it,
// sticky or not; it is open when it is shared and not sticky, and nothing
// is replaced in an open folder or below one. Every answer is "" when all
// is well, else why not, in words that name the file or folder and say how
// to mend it.

#ifndef ROSTREL_TRUST_H
#define ROSTREL_TRUST_H

#include <QString>

#include <sys/stat.h>

namespace rostrel {

// Whether the settings file `path` may be read: it, and every link on the
// way to it, is owned by the user or root; it is not writable by group or
// others; and no folder on the way is owned by another user, or writable
// by others without the sticky bit (a sticky folder such as /tmp protects
// what its owner keeps in it). A file that is not there is no danger: "".
// "-" (standard input) and /dev/null are always allowed.
// whyUntrustedSettings("/etc/rostrel.cfg") == "" for a root-owned 0644 file in root's /etc
QString whyUntrustedSettings(const QString &path);

// Whether a folder is shared: others or its group may make and remove
// files in it.
bool isSharedFolder(const struct stat &folder);

// Whether a folder is open: shared, and not sticky, so that whoever may
// write into it may also rename and remove what others keep in it.
bool isOpenFolder(const struct stat &folder);

// Whether a file may be replaced at `path` by where it lies: no folder on
// the way to it, "/" included, nor on the way to what its links lead to
// (with `followLinks`, the last name's too), may be open. Whoever may write
// such a folder can put a file of their own in place of the one replaced,
// or in place of a folder below, at any moment, so no care with the new
// file's name makes a write there safe. Who may write is told by the mode
// alone (an ACL's grants show in the group's bits): a group that only root
// is in is a group all the same, since who is in a group is not known for
// sure. Nor may a folder on the way belong to another user than root and
// the one running Rostrel: its owner may open it, or swap what it holds,
// whenever they like. The answer names the folder and the mend.
// whyInOpenFolder("/srv/shared/aliases", true) == "its folder /srv/shared is writable by its group mail and ..."
QString whyInOpenFolder(const QString &path, bool followLinks);

// Whether the file `path`, as lstat() gives it in `status`, may be
// replaced or followed by a write into its folder `folder`: in a shared
// folder, nothing owned by another user is, a link included.
// whyNotReplaced("/tmp/aliases", link of nobody, /tmp) == "it is a link owned by nobody ..."
QString whyNotReplaced(const QString &path, const struct stat &status, const struct stat &folder);

// The mode a replaced file gets from its old `mode`: never writable by
// others, and writable by its group only when that is the folder's group.
// `dropped` says what was taken away, for a warning ("" when nothing).
mode_t safeMode(mode_t mode, gid_t group, const struct stat &folder, QString &dropped);

// Opens the log file `path` to append to it: created with mode 0600 and
// never through a link (O_NOFOLLOW | O_CLOEXEC); an existing one only when
// it is a regular file of the user's own with no other name (no hard
// link). The private log folder (see
// defaultLogFolder) is made with mode 0700 when missing. Returns the file
// descriptor, or -1 with `why` set and `refused` telling whether it was
// refused as unsafe (rather than failing as a missing folder fails).
int openLogFile(const QString &path, QString &why, bool &refused);

// Where a new log file goes: the working folder, or, when that is shared
// (the log file's name there is easy to guess), the user's own folder
// under /tmp, "/tmp/rostrel-UID", made when the first line is written.
QString defaultLogFolder();

} // namespace rostrel

#endif // ROSTREL_TRUST_H
