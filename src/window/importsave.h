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
// While an import is shown and not saved (UnsavedImport), there is no
// table file to write from; loading a table drops it. Its save is of the
// import as shown; once saved, the table saved is the one to load.

#ifndef ROSTREL_IMPORTSAVE_H
#define ROSTREL_IMPORTSAVE_H

#include "import/tableimport.h"
#include "import/tablesave.h"

#include <QString>

#include <optional>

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

// The import shown and not saved yet, and where its save goes.
class UnsavedImport
{
public:
    bool isShown() const { return shownImport.has_value(); }
    const WindowImport &shown() const { return *shownImport; }
    void show(WindowImport import) { shownImport = std::move(import); }
    // A table is loaded instead.
    void drop() { shownImport.reset(); }

    // Its save to `fileName` begins: the import to save, or none when
    // none is shown.
    std::optional<WindowImport> startSave(const QString &fileName);
    const QString &savingTo() const { return target; }
    // Saved: the table to load, the import no longer shown.
    QString saved();

private:
    std::optional<WindowImport> shownImport;
    QString target;
};

} // namespace rostrel

#endif // ROSTREL_IMPORTSAVE_H
