// Whether two names lead to one file (declared in fileidentity.h).

#include "files/fileidentity.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace rostrel {

namespace {

bool statOf(const QString &name, struct stat &status)
{
    // Standard input is asked through its descriptor, since it has no name to look up; a file
    // really called "-" has to be given as "./-".
    if (name == QLatin1String("-"))
        return ::fstat(STDIN_FILENO, &status) == 0;
    return ::stat(QFile::encodeName(name).constData(), &status) == 0;
}

} // namespace

bool sameFile(const QString &a, const QString &b)
{
    struct stat first, second;
    // Inode numbers are unique only within one device, so both must match.
    if (statOf(a, first) && statOf(b, second))
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    // Without this, "-" would be compared below as a file name in the current directory.
    if (a == QLatin1String("-") || b == QLatin1String("-"))
        return false;
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

FileStamp stampOf(int fd)
{
    FileStamp stamp;
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return stamp;
    // Widened before multiplying, to count in 64 bits: 2 s and 5 ns give 2000000005.
    const auto nanoseconds
            = [](const struct timespec &time) { return qint64(time.tv_sec) * 1000000000 + time.tv_nsec; };
    stamp.taken = true;
    stamp.device = quint64(status.st_dev);
    stamp.inode = quint64(status.st_ino);
    stamp.size = qint64(status.st_size);
    stamp.modified = nanoseconds(status.st_mtim);
    stamp.changed = nanoseconds(status.st_ctim);
    return stamp;
}

} // namespace rostrel
