// Whether two names lead to one file.

#ifndef ROSTREL_FILEIDENTITY_H
#define ROSTREL_FILEIDENTITY_H

#include <QString>

namespace rostrel {

// True when `a` and `b` name the same file: through links and hard links
// where both are there, by their absolute paths where one is not. "-" is
// standard input, the file it was opened on.
// sameFile("t.csv", "./t.csv") == true, sameFile("-", "t.csv") with "< t.csv" == true
bool sameFile(const QString &a, const QString &b);

// Which file an open descriptor reads, and how it stood then: its device
// and inode, its size and the times its content and its state last
// changed. Two equal stamps taken apart say the file was not written in
// between, as far as its file system tells.
struct FileStamp
{
    bool taken = false; // false when fstat failed: such a stamp equals none
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds
    qint64 changed = 0;  // nanoseconds

    bool operator==(const FileStamp &other) const
    {
        return taken && other.taken && device == other.device && inode == other.inode && size == other.size
                && modified == other.modified && changed == other.changed;
    }
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

FileStamp stampOf(int fd);

} // namespace rostrel

#endif // ROSTREL_FILEIDENTITY_H
