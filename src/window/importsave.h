// The window's import: an aliases file read and imported as the command
// line imports it (import/tableimport.h), shown before it is saved.
//
// Contract: the aliases file is read whole, bounded as an old aliases file
// is (output/writepolicy.h), and kept until the table is saved. The table
// has no name yet: its problems are those of its lines, and what a
// spreadsheet would change in it (import/sheetwarnings.h) is left for the
// save, which knows its format. The save is the command line's
// (import/tablesave.h: the same format by the name, the same refusals,
// the same replacement), with an existing file replaced: the window's
// save dialog has asked first, as -f answers for the command line. No
// widget here: the window runs both off its thread.

#ifndef ROSTREL_IMPORTSAVE_H
#define ROSTREL_IMPORTSAVE_H

#include "import/tableimport.h"
#include "import/tablesave.h"

#include <QString>

namespace rostrel {

struct WindowImport
{
    QString aliasesFile;
    QByteArray content; // the aliases file as read
    ImportLists lists = ImportLists::Literal;
    ImportedTable imported; // made == false: problems say why
};

WindowImport importAliasesFile(const QString &aliasesFile, ImportLists lists = ImportLists::Literal);

// Saves the table of `import` as `fileName`, replacing a file there.
SavedTable saveImportedTable(const WindowImport &import, const QString &fileName);

} // namespace rostrel

#endif // ROSTREL_IMPORTSAVE_H
