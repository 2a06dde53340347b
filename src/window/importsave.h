// The window's import: an aliases file read and imported as the command
// line imports it (import/tableimport.h), and the table saved as a sheet
// (.ods, .xlsx: sheet/spreadsheet.h) or as CSV.
//
// Contract: the aliases file is read whole, bounded as an old aliases file
// is (output/writepolicy.h), and kept until the table is saved. The table
// is saved as --import -o writes it (app/importcommand.h): in the format
// its name says (.xlsx, .ods, else CSV; .fods, .xlsm, .xls and .xlsb
// refused), the file imported again for that format so that a sheet holds
// the very cells the CSV table would, replaced whole or not at all
// (files/filereplacement.h), and never over the aliases file it was
// imported from; nor as a sheet that a spreadsheet would cut, past its
// rows or columns, which the import itself refuses (import/tableimport.h).
// The problems of the import are those of its lines; what a spreadsheet
// would change in the table (import/sheetwarnings.h) is told when the
// table is saved, for the format it is saved in. No widget here: the
// window runs both off its thread.

#ifndef ROSTREL_IMPORTSAVE_H
#define ROSTREL_IMPORTSAVE_H

#include "import/tableimport.h"
#include "sheet/spreadsheet.h"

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

// The format of a table saved as `fileName`: Xlsx, Ods, or Csv.
TableFormat savedFormat(const QString &fileName);

// Saves the table of `import` as `fileName`; false with `error` set when
// it can't (for a sheet past a spreadsheet's limits, the import's error
// that refuses it), and then the file is as it was. `warnings` are what a
// spreadsheet would change in the table as saved; they stop nothing.
bool saveImportedTable(const WindowImport &import, const QString &fileName, QString &error,
                       Problems *warnings = nullptr);

} // namespace rostrel

#endif // ROSTREL_IMPORTSAVE_H
