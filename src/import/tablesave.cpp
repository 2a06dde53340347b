// An imported table saved as a file (declared in tablesave.h).

#include "import/tablesave.h"

#include "files/fileidentity.h"
#include "files/filereplacement.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace rostrel {

namespace {

// The sheet of a spreadsheet table.
const QString sheetName = QStringLiteral("aliases");

// A spreadsheet's extension that the import does not write.
bool unwrittenSheetExtension(const QString &tableFile)
{
    // Only what follows the last dot counts, in any case: "T.XLS" is refused, while "t.xls.csv"
    // passes as CSV.
    const QString suffix = QFileInfo(tableFile).suffix().toLower();
    return suffix == u"fods" || suffix == u"xlsm" || suffix == u"xls" || suffix == u"xlsb";
}

bool isRegularFile(const QString &name)
{
    struct stat status;
    // stat follows links, so a link to a regular file passes; a dangling link, or any name that
    // stat fails on, does not.
    return ::stat(QFile::encodeName(name).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

TableFormat tableFormatOf(const QString &tableFile)
{
    const QString suffix = QFileInfo(tableFile).suffix().toLower();
    if (suffix == u"ods")
        return TableFormat::Ods;
    if (suffix == u"xlsx")
        return TableFormat::Xlsx;
    // Any other extension, or none, means CSV. "t.xls" would end here too, so refusedTable has to
    // turn it down first.
    return TableFormat::Csv;
}

// An empty result means that the table may be written; otherwise the first check that fails gives
// the message.
QString refusedTable(const QString &tableFile, const QString &aliasesFile, Replacing replacing)
{
    if (unwrittenSheetExtension(tableFile))
        return QStringLiteral("%1: a table is written as CSV, .ods or .xlsx; give it one of those names")
                .arg(tableFile);
    const QFileInfo table(tableFile);
    // exists() is false for a dangling link, so isSymLink() keeps one from passing as a free name;
    // isRegularFile then refuses it.
    if (!table.exists() && !table.isSymLink())
        return QString();
    // Tested before `replacing` is looked at, so that allowing replacement never lets the table
    // overwrite its own source.
    if (sameFile(tableFile, aliasesFile))
        return QStringLiteral("%1: is the aliases file being imported; give the table another name")
                .arg(tableFile);
    if (!isRegularFile(tableFile))
        return QStringLiteral("%1: is no regular file; a table replaces only a regular file").arg(tableFile);
    if (replacing == Replacing::Refused)
        return QStringLiteral("%1: exists already; -f replaces it").arg(tableFile);
    return QString();
}

SavedTable saveImportedTable(const QByteArray &content, const QString &aliasesFile, ImportLists lists,
                             const QString &tableFile, Replacing replacing)
{
    SavedTable saved;
    saved.error = refusedTable(tableFile, aliasesFile, replacing);
    if (!saved.error.isEmpty())
        return saved;
    const TableFormat format = tableFormatOf(tableFile);
    const ImportedTable imported = importAliases(content, aliasesFile, lists, {format, tableFile});
    saved.problems = imported.problems;
    saved.tableProblems = imported.tableProblems;
    // `error` is still empty here: a caller learns why there is no table from `problems`.
    if (!imported.made)
        return saved;
    FileReplacement file(tableFile);
    // The chain stops at the first step that fails, so commit() runs only after a complete write.
    if (file.open()
        && file.write(format == TableFormat::Csv ? imported.csv
                                                 : writeSheet(format, sheetName, imported.rows))
        && file.commit()) {
        saved.saved = true;
        saved.notes = file.warnings();
        return saved;
    }
    saved.error = QStringLiteral("%1: can't be written: %2").arg(tableFile, file.errorString());
    return saved;
}

} // namespace rostrel
