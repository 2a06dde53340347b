// The settings file reader and writer of Config (declared in config.h).
//
// Contract: readFile reports a file it can't open, or can't read to its end,
// with qDebug() and goes on; nothing of a file that can't be read whole is
// used. A file that another user could have written (files/trust.h) is not
// read at all, and counts as a read error. An INCLUDE of a file that is being read already (the file includes
// itself, directly or through others), one more than Config::maxIncludeDepth
// files deep, or one past Config::maxFilesRead files or maxBytesRead bytes
// read in all, is not followed; each such cause is reported once. All but
// the first leave settings unread, which counts as a read error
// (hadReadError()), as does a file that can't be read to its end.
// setAndAppend writes nothing, silently, when there is no settings file or
// it can't be opened for appending.

#include "config.h"

#include "text/text.h"
#include "files/trust.h"
#include "files/wholefile.h"

#include <QDebug>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

using rostrel::byteCount;
using rostrel::isBlankLine;
using rostrel::readWholeFile;
using rostrel::stripComment;
using rostrel::takeItem;
using rostrel::WholeFile;
using rostrel::whyUntrustedSettings;

namespace {

const QString commentKeyword = QStringLiteral("%COMMENT");
const QString includeKeyword = QStringLiteral("INCLUDE");

// The same file under any of its names, as far as it can be told.
QString fileIdentity(const QString &name)
{
    const QFileInfo info(name);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

// What one readFile call and the includes it follows share.
struct Config::Reading
{
    QStringList chain; // the files being read, outermost first
    int filesRead = 0;
    qsizetype bytesLeft = Config::maxBytesRead;
    QSet<QString> reported; // the causes already reported
};

bool Config::readFile(const QString &name)
{
    Reading reading;
    return readFile(name, reading);
}

bool Config::readFile(const QString &name, Reading &reading)
{
    fileName = name;
    ++reading.filesRead;
    // Its lines may hold any switch: only the administrator's own files
    // steer a run, and one that another user could have written stops it.
    if (const QString why = whyUntrustedSettings(name); !why.isEmpty()) {
        qDebug().noquote() << QStringLiteral("Not reading the settings file %1: %2").arg(name, why);
        fileName.clear();
        readError = true;
        return false;
    }
    const WholeFile file = readWholeFile(name, reading.bytesLeft);
    if (!file.opened) {
        qDebug() << "Can't open config file : " << name;
        fileName.clear();
        // A missing file holds no setting; one that is there but can't be
        // opened (no permission, a socket) may have held any.
        if (name != QLatin1String("-") && QFileInfo::exists(name))
            readError = true;
        return false;
    }
    if (!file.isRead()) {
        qDebug()
                << "Can't read config file : " << name << ":"
                << (file.tooLarge
                            ? QStringLiteral("settings files may hold %1 in all").arg(byteCount(maxBytesRead))
                            : file.error);
        fileName.clear();
        readError = true;
        return false;
    }
    reading.bytesLeft -= file.bytes.size();

    const QString identity = fileIdentity(name);
    reading.chain.append(identity);
    QTextStream in(file.bytes);
    bool inBlock = false;
    int lineNumber = 0;
    while (!in.atEnd()) {
        ++lineNumber;
        const QString line = stripComment(in.readLine());
        if (isBlankLine(line))
            continue;
        fileLines.append(line);

        QString key;
        QString value;
        const QString rest = takeItem(line, key);
        takeItem(rest, value);

        const QString upperKey = key.toUpper();
        if (upperKey == commentKeyword) {
            inBlock = value.toInt() == 1;
            if (inBlock)
                continue;
        } else if (inBlock) {
            continue;
        }

        if (upperKey == includeKeyword) {
            include(value, name, reading);
            continue;
        }
        const bool directive = upperKey == commentKeyword;
        const QString wrong = keyCheck && !directive ? keyCheck(key, value, rest) : QString();
        if (wrong.isEmpty())
            set(key, value, rest, QString());
        else
            checkErrors.append(QStringLiteral("%1:%2: %3").arg(name, QString::number(lineNumber), wrong));
    }
    reading.chain.removeLast();
    return true;
}

void Config::include(const QString &name, const QString &includer, Reading &reading)
{
    QString why;
    QString cause;
    const QString identity = fileIdentity(name);
    if (reading.chain.contains(identity)) {
        why = QStringLiteral("it is being read already: it includes itself, directly or through "
                             "other files");
        cause = identity;
    } else if (reading.chain.size() >= maxIncludeDepth) {
        why = QStringLiteral("includes nest more than %1 files deep").arg(maxIncludeDepth);
        cause = QStringLiteral("depth");
        readError = true; // a file left unread may have held any setting
    } else if (reading.filesRead >= maxFilesRead) {
        why = QStringLiteral("more than %1 settings files would be read").arg(maxFilesRead);
        cause = QStringLiteral("files");
        readError = true;
    } else {
        readFile(name, reading);
        return;
    }
    if (reading.reported.contains(cause))
        return;
    reading.reported.insert(cause);
    qDebug().noquote() << "Not following INCLUDE of" << QDebug::toString(name) << "in"
                       << QDebug::toString(includer) << ":" << why;
}

void Config::setAndAppend(const QString &key, const QString &value, const QString &rest,
                          const QString &comment)
{
    set(key, value, rest, comment);
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    // One arg() call with four texts: successive calls would rescan what was
    // already substituted, so a "%2" inside a key would be replaced too.
    QTextStream(&file) << QStringLiteral("%1\t%2 %3\t # %4\n").arg(key, value, rest, comment);
}
