// The import command (declared in importcommand.h).

#include "importcommand.h"

#include "options.h"

#include "files/fileidentity.h"
#include "files/filereplacement.h"
#include "import/tableimport.h"
#include "output/writepolicy.h"
#include "files/wholefile.h"
#include "sheet/spreadsheet.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

namespace rostrel {

namespace {

// The sheet of a spreadsheet table.
const QString sheetName = QStringLiteral("aliases");

struct ImportRequest
{
    QString aliasesFile;
    QString tableFile; // "" or "-": standard output
    bool replace = false;
    bool sharedLists = false;
};

void say(const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

bool toStandardOutput(const QString &tableFile)
{
    return tableFile.isEmpty() || tableFile == QLatin1String("-");
}

// The format of the table by the extension of its name, any case: .ods and
// .xlsx a spreadsheet, anything else CSV; standard output is CSV.
TableFormat formatOf(const QString &tableFile)
{
    if (toStandardOutput(tableFile))
        return TableFormat::Csv;
    const QString suffix = QFileInfo(tableFile).suffix().toLower();
    if (suffix == u"ods")
        return TableFormat::Ods;
    if (suffix == u"xlsx")
        return TableFormat::Xlsx;
    return TableFormat::Csv;
}

// A spreadsheet's extension that the import does not write: CSV text in a
// file of that name would be read as what the name says, and refused.
bool unwrittenSheetExtension(const QString &tableFile)
{
    const QString suffix = QFileInfo(tableFile).suffix().toLower();
    return !toStandardOutput(tableFile)
            && (suffix == u"fods" || suffix == u"xlsm" || suffix == u"xls" || suffix == u"xlsb");
}

// Why `request` must not write its table where it says, or "".
QString refusedTarget(const ImportRequest &request)
{
    if (toStandardOutput(request.tableFile))
        return QString();
    if (unwrittenSheetExtension(request.tableFile))
        return QStringLiteral("%1: a table is written as CSV, .ods or .xlsx; give it one of those names")
                .arg(request.tableFile);
    const QFileInfo table(request.tableFile);
    if (!table.exists() && !table.isSymLink())
        return QString();
    if (sameFile(request.tableFile, request.aliasesFile))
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

// Replaces `name` by `csv` whole, or leaves it as it was, as the aliases
// file is replaced: mode, owner and group kept, links followed only to a
// regular file.
bool writeTableFile(const QString &name, const QByteArray &csv)
{
    FileReplacement file(name);
    if (file.open() && file.write(csv) && file.commit()) {
        for (const QString &warning : file.warnings())
            say(warning);
        return true;
    }
    say(QStringLiteral("%1: can't be written: %2").arg(name, file.errorString()));
    return false;
}

} // namespace

int runImport(const Options &options)
{
    ImportRequest request;
    request.aliasesFile = options.importFile;
    request.tableFile = options.output;
    request.replace = options.force;
    request.sharedLists = options.importLists;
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
    const TableFormat format = formatOf(request.tableFile);
    const ImportTarget target{format,
                              toStandardOutput(request.tableFile) ? QStringLiteral("standard output")
                                                                  : request.tableFile};
    const ImportedTable imported
            = importAliases(file.bytes, request.aliasesFile,
                            request.sharedLists ? ImportLists::Shared : ImportLists::Literal, target);
    for (const Problem &problem : imported.problems)
        say(problem.labelled());
    if (!imported.made)
        return 1;
    bool written = false;
    if (toStandardOutput(request.tableFile))
        written = writeToStandardOutput(imported.csv);
    else if (format == TableFormat::Csv)
        written = writeTableFile(request.tableFile, imported.csv);
    else
        written = writeTableFile(request.tableFile, writeSheet(format, sheetName, imported.rows));
    // Warnings are told, and the table is written all the same.
    return written && !hasErrors(imported.problems) ? 0 : 1;
}

} // namespace rostrel
