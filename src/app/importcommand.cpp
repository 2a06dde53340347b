// The import command (declared in importcommand.h).

#include "importcommand.h"

#include "aliases/tableimport.h"
#include "aliases/writepolicy.h"
#include "text/wholefile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace rostrel {

namespace {

const char importUsage[] = "Usage: rostrel --import FILE [-o TABLE.csv] [-f] [--import-lists]\n";

struct ImportRequest
{
    QString aliasesFile;
    QString tableFile; // "" or "-": standard output
    bool replace = false;
    bool sharedLists = false;
    QString wrong; // what is wrong with the command line, or ""
};

ImportRequest readCommandLine(int argc, char **argv)
{
    ImportRequest request;
    bool aliasesFileGiven = false, tableFileGiven = false;
    for (int i = 1; i < argc && request.wrong.isEmpty(); ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const bool takesFile = argument == QLatin1String("--import") || argument == QLatin1String("-o");
        if (takesFile && i + 1 == argc) {
            request.wrong = QStringLiteral("%1 needs a file name").arg(argument);
        } else if (takesFile && (argument == QLatin1String("-o") ? tableFileGiven : aliasesFileGiven)) {
            request.wrong = QStringLiteral("%1 is given twice").arg(argument);
        } else if (argument == QLatin1String("--import")) {
            request.aliasesFile = QString::fromLocal8Bit(argv[++i]);
            aliasesFileGiven = true;
        } else if (argument == QLatin1String("-o")) {
            request.tableFile = QString::fromLocal8Bit(argv[++i]);
            tableFileGiven = true;
        } else if (argument == QLatin1String("-f")) {
            request.replace = true;
        } else if (argument == QLatin1String("--import-lists")) {
            request.sharedLists = true;
        } else {
            request.wrong = QStringLiteral("with --import, only -o TABLE.csv, -f and --import-lists may be "
                                           "given, not \"%1\"").arg(argument);
        }
    }
    if (request.wrong.isEmpty() && !aliasesFileGiven)
        request.wrong = QStringLiteral("--import-lists goes with --import FILE");
    return request;
}

void say(const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

bool toStandardOutput(const QString &tableFile)
{
    return tableFile.isEmpty() || tableFile == QLatin1String("-");
}

// True when both names lead to one file: through links, hard links too.
bool isSameFile(const QString &first, const QString &second)
{
    struct stat a, b;
    return ::stat(QFile::encodeName(first).constData(), &a) == 0
            && ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev
            && a.st_ino == b.st_ino;
}

// Why `request` must not write its table where it says, or "".
QString refusedTarget(const ImportRequest &request)
{
    if (toStandardOutput(request.tableFile))
        return QString();
    const QFileInfo table(request.tableFile);
    if (!table.exists() && !table.isSymLink())
        return QString();
    if (request.aliasesFile != QLatin1String("-") && isSameFile(request.tableFile, request.aliasesFile))
        return QStringLiteral("%1: is the aliases file being imported; give the table another name")
                .arg(request.tableFile);
    // Replacing a device, a FIFO or a folder by a file would break what
    // uses it.
    struct stat target;
    if (::stat(QFile::encodeName(request.tableFile).constData(), &target) != 0 || !S_ISREG(target.st_mode))
        return QStringLiteral("%1: is no regular file; a table replaces only a regular file")
                .arg(request.tableFile);
    if (!request.replace)
        return QStringLiteral("%1: exists already; -f replaces it").arg(request.tableFile);
    return QString();
}

bool writeToStandardOutput(const QByteArray &csv)
{
    errno = 0;
    if (std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout) == size_t(csv.size())
        && std::fflush(stdout) == 0)
        return true;
    say(QStringLiteral("standard output: can't be written: %1").arg(qt_error_string(errno)));
    return false;
}

// Replaces `name` by `csv` whole, or leaves it as it was.
bool writeTableFile(const QString &name, const QByteArray &csv)
{
    QSaveFile file(name);
    if (file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size() && file.commit())
        return true;
    say(QStringLiteral("%1: can't be written: %2").arg(name, file.errorString()));
    file.cancelWriting();
    return false;
}

} // namespace

bool asksForImport(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--import") == 0 || std::strcmp(argv[i], "--import-lists") == 0)
            return true;
    return false;
}

int runImport(int argc, char **argv)
{
    const ImportRequest request = readCommandLine(argc, argv);
    if (!request.wrong.isEmpty()) {
        say(QStringLiteral("rostrel: %1").arg(request.wrong));
        std::fputs(importUsage, stderr);
        return 2;
    }
    if (const QString refusal = refusedTarget(request); !refusal.isEmpty()) {
        say(refusal);
        return 1;
    }
    // As large as an old aliases file that a write compares.
    const WholeFile file = readWholeFile(request.aliasesFile, maxOldAliasesBytes);
    if (!file.isRead()) {
        say(QStringLiteral("%1: can't be read: %2").arg(request.aliasesFile, file.error));
        return 1;
    }
    const ImportedTable imported = importAliases(file.bytes, request.aliasesFile,
                                                 request.sharedLists ? ImportLists::Shared
                                                                     : ImportLists::Literal);
    for (const QString &problem : imported.problems)
        say(problem);
    if (!imported.made)
        return 1;
    const bool written = toStandardOutput(request.tableFile) ? writeToStandardOutput(imported.csv)
                                                             : writeTableFile(request.tableFile, imported.csv);
    return written && imported.problems.isEmpty() ? 0 : 1;
}

} // namespace rostrel
