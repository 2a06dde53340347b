// Replacing a file whole, so that it is always either the complete old file
// or the complete new one, even across a crash.
//
// Contract: the new content goes to a temporary file in the folder of the
// file it replaces. Only once all of it is written, synced to disk (data,
// mode and owner) and closed, each without error, does it take the old
// file's name, in one rename; then the folder is synced, so that a crash
// just after can't lose the new name. A failure before the rename removes
// the temporary file and leaves the old file as it was. Nothing is ever
// written into the old file itself: where its folder can't take a new file,
// nothing is written.
//
// What is replaced: a regular file, or the regular file that a symbolic
// link leads to (the link stays, and the new file is made next to its
// target), or, when the name is free, a new file. With Links::Replaced, a
// link is replaced itself, whatever it leads to, by a file of the mode a
// new file gets. Anything else is refused:
// a directory, device, FIFO or socket, a link to one, or a dangling link.
// The new file keeps the old one's mode, and, when run as root, its owner
// and group; as another user, it keeps the group where that user may give
// it; but it is never writable by others, and writable by its group only
// when that is its folder's group (warnings() says what was taken). A new
// file gets the mode 0666 less the umask. Only root replaces a file
// without write permission. In a folder that others can write, a file or a
// link (anywhere in a chain of links) that another user owns is refused:
// Rostrel holds the rule of protected symlinks itself. Nothing at all is
// replaced in a folder that others can write without the sticky bit, nor
// below one, whether the file is there or not (trust.h: an open folder).
//
// Stopped by SIGTERM, SIGINT, SIGHUP or SIGQUIT (where the program left
// them as they were), the process removes the temporary file first; a write
// past the file-size limit fails instead of killing the process.

#ifndef ROSTREL_FILEREPLACEMENT_H
#define ROSTREL_FILEREPLACEMENT_H

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

namespace rostrel {

class FileReplacement
{
public:
    enum class Links {
        Followed, // a link is followed to the regular file it leads to, which is replaced
        Replaced, // a link is itself replaced by the new file (for backups)
    };

    explicit FileReplacement(const QString &path, Links links = Links::Followed);
    // Cancels what was not committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // Finds what to replace and makes the temporary file; false, with
    // errorString() saying why, when the file can't be replaced.
    bool open();
    // What open() would find, without making anything: the target, and a
    // folder that could take the temporary file. For a run that only
    // shows what it would do.
    bool check();
    // The new file gets this mode, owner and group rather than the old
    // file's (a backup takes those of the file it keeps). Before open().
    void takeAttributes(mode_t mode, uid_t owner, gid_t group);
    // Appends `bytes` to the new content; false when they could not all be
    // written, which cancels the replacement.
    bool write(QByteArrayView bytes);
    // Puts the new file in place; false when anything failed. The old file
    // is then untouched unless replaced() says otherwise (the rename took
    // place, but the folder could not be synced).
    bool commit();
    // Removes the temporary file; the old file stays as it was.
    void cancel();

    bool replaced() const { return renamed; }
    // Whether open() found a file to replace, and its mode, owner and group.
    bool replacesExisting() const { return oldFileExists; }
    mode_t existingMode() const { return oldMode; }
    uid_t existingOwner() const { return oldOwner; }
    gid_t existingGroup() const { return oldGroup; }
    QString errorString() const { return error; }
    // What the replacement changed that the caller should say: write
    // permission taken from the new file (trust.h).
    QStringList warnings() const { return notes; }
    // The file that is or would be replaced: the path, or its link's target.
    QString target() const { return targetPath; }

private:
    bool findTarget();
    bool allowedInItsFolder(const QString &name, const struct stat &status);
    bool noOpenFolderOnTheWay();
    bool linksAllowed();
    bool folderTakesNewFile();
    bool makeTemporaryFile();
    bool giveOldAttributes();
    bool syncFolder();
    bool fail(const QString &why);

    QString path;
    Links links;
    QString targetPath;
    QString temporaryPath;
    int fd = -1;
    bool oldFileExists = false;
    mode_t oldMode = 0;
    uid_t oldOwner = 0;
    gid_t oldGroup = 0;
    bool attributesGiven = false;
    mode_t givenMode = 0;
    uid_t givenOwner = 0;
    gid_t givenGroup = 0;
    bool renamed = false;
    QString error;
    QStringList notes;
};

} // namespace rostrel

#endif // ROSTREL_FILEREPLACEMENT_H
