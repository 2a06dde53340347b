// The import command (declared in importcommand.h).

#include "importcommand.h"

#include "options.h"

#include "files/wholefile.h"
#include "import/tablesave.h"
#include "output/writepolicy.h"
#include "sheet/spreadsheet.h"

#include <cerrno>
#include <cstdio>

namespace rostrel {

namespace {

struct ImportRequest
{
    QString aliasesFile;
    QString tableFile; // "" or "-": standard output
    Replacing replacing = Replacing::Refused;
    ImportLists lists = ImportLists::Literal;
};

void say(const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

void sayAll(const Problems &problems)
{
    for (const Problem &problem : problems)
        say(problem.labelled());
}

bool toStandardOutput(const QString &tableFile)
{
    return tableFile.isEmpty() || tableFile == QLatin1String("-");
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

// The table of `content` as CSV on standard output.
int importToStandardOutput(const ImportRequest &request, const QByteArray &content)
{
    const ImportedTable imported = importAliases(content, request.aliasesFile, request.lists,
                                                 {TableFormat::Csv, QStringLiteral("standard output")});
    sayAll(imported.problems);
    if (!imported.made)
        return 1;
    // Warnings are told, and the table is written all the same.
    return writeToStandardOutput(imported.csv) && !hasErrors(imported.problems) ? 0 : 1;
}

int importToFile(const ImportRequest &request, const QByteArray &content)
{
    const SavedTable saved = saveImportedTable(content, request.aliasesFile, request.lists, request.tableFile,
                                               request.replacing);
    sayAll(saved.problems);
    for (const QString &note : saved.notes)
        say(note);
    if (!saved.error.isEmpty())
        say(saved.error);
    return saved.saved && !hasErrors(saved.problems) ? 0 : 1;
}

} // namespace

int runImport(const Options &options)
{
    ImportRequest request;
    request.aliasesFile = options.importFile;
    request.tableFile = options.output;
    request.replacing = options.force ? Replacing::Allowed : Replacing::Refused;
    request.lists = options.importLists ? ImportLists::Shared : ImportLists::Literal;
    // Asked before the aliases file is read, so that a table refused reads
    // nothing, standard input included; the save asks again as it saves.
    if (!toStandardOutput(request.tableFile)) {
        if (const QString refusal = refusedTable(request.tableFile, request.aliasesFile, request.replacing);
            !refusal.isEmpty()) {
            say(refusal);
            return 1;
        }
    }
    // As large as an old aliases file that a write compares.
    const WholeFile file = readWholeAliasesFile(request.aliasesFile);
    if (!file.isRead()) {
        say(QStringLiteral("%1: can't be read: %2").arg(request.aliasesFile, file.error));
        return 1;
    }
    return toStandardOutput(request.tableFile) ? importToStandardOutput(request, file.bytes)
                                               : importToFile(request, file.bytes);
}

} // namespace rostrel
