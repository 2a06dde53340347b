// The window's import (declared in importsave.h).

#include "window/importsave.h"

#include "files/wholefile.h"
#include "output/writepolicy.h"
#include "sheet/spreadsheet.h"

namespace rostrel {

WindowImport importAliasesFile(const QString &aliasesFile, ImportLists lists)
{
    WindowImport import;
    import.aliasesFile = aliasesFile;
    import.lists = lists;
    WholeFile file = readWholeAliasesFile(aliasesFile);
    if (!file.isRead()) {
        import.imported.problems.append(
                problemOf(Problem::Error, aliasesFile, QStringLiteral("can't be read: %1").arg(file.error)));
        return import;
    }
    import.content = std::move(file.bytes);
    import.imported = importAliases(import.content, aliasesFile, lists,
                                    {TableFormat::Csv, QString(), /*warned=*/false});
    return import;
}

SavedTable saveImportedTable(const WindowImport &import, const QString &fileName)
{
    return saveImportedTable(import.content, import.aliasesFile, import.lists, fileName, Replacing::Allowed);
}

std::optional<WindowImport> UnsavedImport::startSave(const QString &fileName)
{
    if (!shownImport)
        return std::nullopt;
    target = fileName;
    return shownImport;
}

QString UnsavedImport::saved()
{
    shownImport.reset();
    return target;
}

} // namespace rostrel
