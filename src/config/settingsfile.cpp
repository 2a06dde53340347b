// The settings file reader and writer of Config (declared in config.h).
//
// Contract: readFile reports a file it can't open, or can't read to its end,
// with qDebug() and goes on; nothing of a file that can't be read whole is
// used. A file that another user could have written (files/trust.h) is not
// read at all; one whose line holds a password (setPasswordCheck) while
// group or others may read the file is not used from that line on. An INCLUDE of a file that is being read already (the file
// includes itself, directly or through others), one more than
// Config::maxIncludeDepth files deep, or one past Config::maxFilesRead files
// or maxBytesRead bytes read in all, is not followed; each such cause is
// reported once. Besides its debug message, each of these failures is one
// line of readErrors(), naming the file, the INCLUDE line that named it, and
// why; a missing file is one too, but for init's default file. An INCLUDE of
// a file being read already leaves nothing unread: it is a line of
// readWarnings(). setAndAppend writes nothing, silently, when there is no
// settings file or it can't be opened for appending.

#include "config.h"

#include "text/text.h"
#include "files/trust.h"
#include "files/wholefile.h"

#include <QDebug>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

#include <sys/stat.h>
#include <unistd.h>

using rostrel::byteCount;
using rostrel::isBlankLine;
using rostrel::readWholeFile;
using rostrel::stripComment;
using rostrel::takeItem;
using rostrel::takeQuietItem;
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

// A file name in a line of readErrors(); an empty one shows as "".
QString shown(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("\"\"") : name;
}

QString cantRead(const QString &namedAt, const QString &name, const QString &why)
{
    return namedAt + QStringLiteral("the settings file %1 can't be read: %2").arg(shown(name), why);
}

// The permission bits of the settings file, as read; 0 for one that is no
// regular file (a pipe on standard input), which no one reads again.
mode_t readableBits(const QString &name)
{
    struct stat status;
    const bool found = name == QLatin1String("-") ? ::fstat(STDIN_FILENO, &status) == 0
                                                  : ::stat(QFile::encodeName(name).constData(), &status) == 0;
    return found && S_ISREG(status.st_mode) ? status.st_mode & 07777 : 0;
}

// Why a settings file holding a password may not be used: group or others
// may read it. "" when they may not.
QString passwordShown(const QString &name, int lineNumber)
{
    const mode_t mode = readableBits(name);
    if (!(mode & (S_IRGRP | S_IROTH)))
        return QString();
    const QString shownName
            = name == QLatin1String("-") ? QStringLiteral("the file on standard input") : name;
    return QStringLiteral(
                   "not using the settings file %1: line %2 holds a database password, and others may "
                   "read the file (mode %3); make it the owner's alone: chmod 600 %1 (or chmod go-r %1)")
            .arg(shownName, QString::number(lineNumber),
                 QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0')));
}

QString firstItemOf(const QString &line)
{
    QString item;
    takeQuietItem(line, item);
    return item;
}

} // namespace

// What one readFile call and the includes it follows share.
struct Config::Reading
{
    QStringList chain; // the files being read, outermost first
    int filesRead = 0;
    qsizetype bytesLeft = Config::maxBytesRead;
    QSet<QString> reported;    // the causes already reported
    bool mayBeMissing = false; // the first file: init's default, which no switch named
};

bool Config::readFile(const QString &name)
{
    Reading reading;
    return readFile(name, reading, QString());
}

void Config::readNamedOrDefault(const QString &name, bool named)
{
    Reading reading;
    reading.mayBeMissing = !named;
    readFile(name, reading, QString());
}

// `namedAt` is "FILE:LINE: " of the INCLUDE that names `name`, "" for the
// first file.
bool Config::holdsPassword(const QString &text) const
{
    if (!passwordCheck || isBlankLine(text))
        return false;
    QString key;
    QString value;
    takeQuietItem(takeQuietItem(text, key), value);
    return passwordCheck(key, value);
}

bool Config::readFile(const QString &name, Reading &reading, const QString &namedAt)
{
    const bool first = namedAt.isEmpty();
    fileName = name;
    ++reading.filesRead;
    // Its lines may hold any switch: only the administrator's own files
    // steer a run, and one that another user could have written stops it.
    if (const QString why = whyUntrustedSettings(name); !why.isEmpty()) {
        qDebug().noquote() << QStringLiteral("Not reading the settings file %1: %2").arg(name, why);
        fileName.clear();
        errorLines.append(namedAt
                          + QStringLiteral("not reading the settings file %1: %2").arg(shown(name), why));
        return false;
    }
    const WholeFile file = readWholeFile(name, reading.bytesLeft);
    if (!file.opened) {
        qDebug() << "Can't open config file : " << name;
        fileName.clear();
        // A missing file holds no setting, and the default one may well
        // be missing; one that is there but can't be opened (no
        // permission, a socket, a folder, a link to nothing) may have held
        // any, and one that was named was meant to be read.
        const QFileInfo info(name);
        const bool missing = name != QLatin1String("-") && !info.exists() && !info.isSymLink();
        if (!(missing && first && reading.mayBeMissing))
            errorLines.append(cantRead(namedAt, name, file.error));
        return false;
    }
    if (!file.isRead()) {
        const QString why = file.tooLarge
                ? QStringLiteral("settings files may hold %1 in all").arg(byteCount(maxBytesRead))
                : file.error;
        qDebug() << "Can't read config file : " << name << ":" << why;
        fileName.clear();
        errorLines.append(cantRead(namedAt, name, why));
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
        QString line = in.readLine();
        const QString comment = rostrel::cutComment(line);
        // A password turned into a comment, or kept in a %COMMENT block,
        // is as readable as one in use.
        if (holdsPassword(comment) || (!isBlankLine(line) && holdsPassword(line))) {
            if (const QString why = passwordShown(name, lineNumber); !why.isEmpty()) {
                errorLines.append(namedAt + why);
                break;
            }
        }
        if (isBlankLine(line))
            continue;
        fileLines.append(line);

        QString key;
        QString value;
        const bool secret = secretKey && secretKey(firstItemOf(line));
        const QString rest = secret ? takeQuietItem(line, key) : takeItem(line, key);
        secret ? takeQuietItem(rest, value) : takeItem(rest, value);

        const QString upperKey = key.toUpper();
        if (upperKey == commentKeyword) {
            inBlock = value.toInt() == 1;
            if (inBlock)
                continue;
        } else if (inBlock) {
            continue;
        }

        if (upperKey == includeKeyword) {
            include(value, QStringLiteral("%1:%2: ").arg(name, QString::number(lineNumber)), name, reading);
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

void Config::include(const QString &name, const QString &namedAt, const QString &includer, Reading &reading)
{
    QString why;
    QString cause;
    bool leavesSettingsUnread = true; // a file left unread may have held any setting
    const QString identity = fileIdentity(name);
    if (reading.chain.contains(identity)) {
        why = QStringLiteral("it is being read already: it includes itself, directly or through "
                             "other files");
        cause = identity;
        leavesSettingsUnread = false;
    } else if (reading.chain.size() >= maxIncludeDepth) {
        why = QStringLiteral("includes nest more than %1 files deep").arg(maxIncludeDepth);
        cause = QStringLiteral("depth");
    } else if (reading.filesRead >= maxFilesRead) {
        why = QStringLiteral("more than %1 settings files would be read").arg(maxFilesRead);
        cause = QStringLiteral("files");
    } else {
        readFile(name, reading, namedAt);
        return;
    }
    if (reading.reported.contains(cause))
        return;
    reading.reported.insert(cause);
    qDebug().noquote() << "Not following INCLUDE of" << QDebug::toString(name) << "in"
                       << QDebug::toString(includer) << ":" << why;
    (leavesSettingsUnread ? errorLines : warningLines)
            .append(namedAt + QStringLiteral("not following INCLUDE of %1: %2").arg(name, why));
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
