// The window's import: an aliases file read and imported as the command
// line imports it (import/tableimport.h), and the table saved as a sheet
// (.ods, .xlsx: sheet/spreadsheet.h) or as CSV.
//
// Contract: the aliases file is read whole, bounded as an old aliases file
// is (output/writepolicy.h). The table is saved in the format its name
// says (.xlsx, .ods, else CSV), replaced whole or not at all
// (files/filereplacement.h), and never over the aliases file it was
// imported from. No widget here: the window runs both off its thread.

#ifndef ROSTREL_IMPORTSAVE_H
#define ROSTREL_IMPORTSAVE_H

#include "import/tableimport.h"
#include "sheet/spreadsheet.h"

#include <QString>

namespace rostrel {

struct WindowImport
{
    QString aliasesFile;
    ImportedTable imported; // made == false: problems say why
};

WindowImport importAliasesFile(const QString &aliasesFile, ImportLists lists = ImportLists::Literal);

// The format of a table saved as `fileName`: Xlsx, Ods, or Csv.
TableFormat savedFormat(const QString &fileName);

// Saves the table of `import` as `fileName`; false with `error` set when
// it can't, and then the file is as it was.
bool saveImportedTable(const WindowImport &import, const QString &fileName, QString &error);

} // namespace rostrel

#endif // ROSTREL_IMPORTSAVE_H
