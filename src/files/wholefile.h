// Reading a file whole, as `cat` reads it.
//
// Contract: the file is read until read() itself reports its end, so that a
// pipe, a FIFO, a file under /proc and standard input read like any other
// file (their size and "at end" say nothing before the first read). A read
// error is an error, never an early end: the caller gets no bytes and the
// reason. "-" names standard input. A FIFO with no writer blocks, as it
// would for `cat`.

#ifndef ROSTREL_WHOLEFILE_H
#define ROSTREL_WHOLEFILE_H

#include <QByteArray>
#include <QString>

namespace rostrel {

struct WholeFile
{
    bool opened = false;   // false: `error` says why it could not be opened
    QString error;         // "" when the whole file was read
    bool tooLarge = false; // the error is that it holds more than allowed
    QByteArray bytes;      // all of it, or nothing when anything failed

    bool isRead() const { return opened && error.isEmpty(); }
};

// The content of file `name` ("-": standard input), at most `maxBytes`
// bytes; a longer file is an error, found without reading past the bound.
// readWholeFile("/dev/stdin", 1 << 20).bytes == what the pipe carried
// readWholeFile("/dev/zero", 100).error == "it holds more than 100 bytes"
WholeFile readWholeFile(const QString &name, qsizetype maxBytes);
// The same for the file opened as `fd`, read from where it stands.
WholeFile readOpenedFile(int fd, qsizetype maxBytes);

// "64 MiB" for 64 * 1024 * 1024, else the number of bytes: "1000 bytes".
QString byteCount(qsizetype bytes);

} // namespace rostrel

#endif // ROSTREL_WHOLEFILE_H
