// Loading a table: reading it, checking and expanding its references and
// building its alias lines, in one call that needs no widget and touches no
// shared state, so that the window can run it on another thread and stay
// answering.
//
// Contract: the result holds what each stage found, in the order of the
// stages, as the window shows it: the load's problems, the expansion's, the
// lines, then the problems the lines have. Expansion and line building run
// on whatever the load gave, also after a failed load (an empty table).

#ifndef ROSTREL_TABLELOAD_H
#define ROSTREL_TABLELOAD_H

#include "output/aliaslines.h"
#include "table/aliastable.h"
#include "table/csvtable.h"
#include "table/sheettable.h"
#include "table/problem.h"

#include <QString>
#include <QStringList>

namespace rostrel {

struct LoadedTable
{
    QString fileName;
    LoadResult result = LoadResult::NotOpened;
    TableOrigin origin; // the sheet read, where the table is a spreadsheet
    AliasTable table;
    AliasLines lines; // of the table, shared with it
    Problems loadProblems;
    Problems expansionProblems;
    Problems lineProblems;
};

// Loads the table of `fileName`, a CSV file or a spreadsheet, of whose
// sheets `sheet` is read ("" for the first), its lines those of `form`. The
// problems of a sheet's rows name their cells.
LoadedTable loadAliasTable(const QString &fileName, const QString &sheet = QString(),
                           MapForm form = MapForm::Aliases);

enum class TableState {
    NothingLoaded, // no table was chosen: there is nothing to write
    Unreadable,    // the table could not be opened or read
    HasErrors,     // the table was read, but the file would not say what it says
    Loading,       // the table is still being read, checked and expanded
    Usable,
};

// What `loaded` leaves a run with: Usable when its lines may be written.
TableState tableStateOf(const LoadedTable &loaded);

} // namespace rostrel

#endif // ROSTREL_TABLELOAD_H
