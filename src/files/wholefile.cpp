// Reading a file whole (declared in wholefile.h).

#include "files/wholefile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace rostrel {

namespace {

const qsizetype firstChunk = 64 * 1024;

// What a regular file says it holds, as a first guess of the buffer size;
// 0 for anything else.
qsizetype sizeHint(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return qsizetype(status.st_size);
}

// Reads `fd` to its end into `file.bytes`, or sets `file.error`.
void readToEnd(int fd, qsizetype maxBytes, WholeFile &file)
{
    QByteArray bytes;
    bytes.resize(qMin(qMax(firstChunk, sizeHint(fd) + 1), maxBytes + 1));
    qsizetype size = 0;
    for (;;) {
        if (size == bytes.size())
            bytes.resize(qMin(2 * size, maxBytes + 1));
        const ssize_t got = ::read(fd, bytes.data() + size, size_t(bytes.size() - size));
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            file.error = qt_error_string(errno);
            return;
        }
        size += got;
        if (size > maxBytes) {
            file.error = QStringLiteral("it holds more than %1").arg(byteCount(maxBytes));
            file.tooLarge = true;
            return;
        }
    }
    bytes.resize(size);
    file.bytes = bytes;
}

} // namespace

WholeFile readWholeFile(const QString &name, qsizetype maxBytes)
{
    WholeFile result;
    QFile file;
    if (name == QLatin1String("-")) {
        file.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered);
    } else if (!name.isEmpty()) { // QFile would add a warning of its own
        file.setFileName(name);
        file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    result.opened = file.isOpen();
    if (!result.opened) {
        // QFile has words of its own for a folder; the system's are the
        // ones the user knows from every other tool.
        result.error = name.isEmpty()     ? QStringLiteral("no file name")
                : QFileInfo(name).isDir() ? qt_error_string(EISDIR)
                                          : file.errorString();
        return result;
    }
    // Straight to read(): QFile hands back what came before an error in the
    // same call as a short read and drops the error, and readAll() stops at
    // the first failed read as if it were the end.
    readToEnd(file.handle(), maxBytes, result);
    return result;
}

WholeFile readOpenedFile(int fd, qsizetype maxBytes)
{
    WholeFile result;
    result.opened = true;
    readToEnd(fd, maxBytes, result);
    return result;
}

QString byteCount(qsizetype bytes)
{
    const qsizetype mebibyte = 1024 * 1024;
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mebibyte);
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace rostrel
