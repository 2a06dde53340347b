// The window's import (declared in importsave.h).

#include "window/importsave.h"

#include "files/fileidentity.h"
#include "files/filereplacement.h"
#include "files/wholefile.h"
#include "output/writepolicy.h"

#include <QFileInfo>

namespace rostrel {

namespace {

// The table's name in the import made before the table is named: the
// warnings of that name are left for the save to tell.
const QString unnamedTable = QStringLiteral("\x01the imported table");

// A spreadsheet's extension that the import does not write
// (app/importcommand.cpp refuses the same).
bool unwrittenSheetExtension(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == u"fods" || suffix == u"xlsm" || suffix == u"xls" || suffix == u"xlsb";
}

} // namespace

WindowImport importAliasesFile(const QString &aliasesFile, ImportLists lists)
{
    WindowImport import;
    import.aliasesFile = aliasesFile;
    import.lists = lists;
    WholeFile file = readWholeFile(aliasesFile, maxOldAliasesBytes);
    if (!file.isRead()) {
        import.imported.problems.append(
                problemOf(Problem::Error, aliasesFile, QStringLiteral("can't be read: %1").arg(file.error)));
        return import;
    }
    import.content = std::move(file.bytes);
    import.imported = importAliases(import.content, aliasesFile, lists, {TableFormat::Csv, unnamedTable});
    Problems ofLines;
    for (const Problem &problem : import.imported.problems)
        if (problem.file != unnamedTable)
            ofLines.append(problem);
    import.imported.problems = ofLines;
    return import;
}

TableFormat savedFormat(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        return TableFormat::Xlsx;
    if (suffix == QLatin1String("ods"))
        return TableFormat::Ods;
    return TableFormat::Csv;
}

bool saveImportedTable(const WindowImport &import, const QString &fileName, QString &error,
                       Problems *warnings)
{
    if (unwrittenSheetExtension(fileName)) {
        error = QStringLiteral("%1: a table is saved as CSV, .ods or .xlsx; give it one of those names")
                        .arg(fileName);
        return false;
    }
    if (sameFile(fileName, import.aliasesFile)) {
        error = QStringLiteral("%1 is the aliases file being imported; give the table another name")
                        .arg(fileName);
        return false;
    }
    const TableFormat format = savedFormat(fileName);
    // Imported again for its format: the same lines, the rows of a sheet
    // and the warnings of that format.
    const ImportedTable table
            = importAliases(import.content, import.aliasesFile, import.lists, {format, fileName});
    if (!table.made) {
        // A sheet that a spreadsheet would cut, refused as --import refuses it.
        for (const Problem &problem : table.problems)
            if (problem.file == fileName && problem.severity == Problem::Error)
                error = problem.formatted();
        if (error.isEmpty())
            error = QStringLiteral("%1: can't be imported again").arg(import.aliasesFile);
        return false;
    }
    if (warnings)
        for (const Problem &problem : table.problems)
            if (problem.file == fileName)
                warnings->append(problem);
    const QByteArray bytes = format == TableFormat::Csv
            ? table.csv
            : writeSheet(format, QStringLiteral("aliases"), table.rows);
    FileReplacement file(fileName);
    if (file.open() && file.write(bytes) && file.commit())
        return true;
    error = QStringLiteral("%1: can't be written: %2").arg(fileName, file.errorString());
    return false;
}

} // namespace rostrel
