// The window's import (declared in importsave.h).

#include "window/importsave.h"

#include "files/fileidentity.h"
#include "files/filereplacement.h"
#include "files/wholefile.h"
#include "output/writepolicy.h"
#include "table/csvtable.h"

#include <QFileInfo>

namespace rostrel {

WindowImport importAliasesFile(const QString &aliasesFile, ImportLists lists)
{
    WindowImport import;
    import.aliasesFile = aliasesFile;
    const WholeFile file = readWholeFile(aliasesFile, maxOldAliasesBytes);
    if (!file.isRead()) {
        import.imported.problems.append(
                problemOf(Problem::Error, aliasesFile, QStringLiteral("can't be read: %1").arg(file.error)));
        return import;
    }
    import.imported = importAliases(file.bytes, aliasesFile, lists);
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

bool saveImportedTable(const WindowImport &import, const QString &fileName, QString &error)
{
    if (sameFile(fileName, import.aliasesFile)) {
        error = QStringLiteral("%1 is the aliases file being imported; give the table another name")
                        .arg(fileName);
        return false;
    }
    const TableFormat format = savedFormat(fileName);
    QByteArray bytes = import.imported.csv;
    if (format != TableFormat::Csv) {
        // The rows as the import wrote them, member lists unexpanded.
        Problems ignored;
        const QString sheetName = QFileInfo(import.aliasesFile).fileName();
        bytes = writeSheet(format, sheetName.isEmpty() ? QStringLiteral("aliases") : sheetName,
                           csvTable(import.imported.csv, fileName, ignored).toRows());
    }
    FileReplacement file(fileName);
    if (file.open() && file.write(bytes) && file.commit())
        return true;
    error = QStringLiteral("%1: can't be written: %2").arg(fileName, file.errorString());
    return false;
}

} // namespace rostrel
