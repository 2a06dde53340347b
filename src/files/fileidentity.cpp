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
    if (name == QLatin1String("-"))
        return ::fstat(STDIN_FILENO, &status) == 0;
    return ::stat(QFile::encodeName(name).constData(), &status) == 0;
}

} // namespace

bool sameFile(const QString &a, const QString &b)
{
    struct stat first, second;
    if (statOf(a, first) && statOf(b, second))
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    if (a == QLatin1String("-") || b == QLatin1String("-"))
        return false;
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace rostrel
