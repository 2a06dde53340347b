// Loading a table: reading it, checking and expanding its references and
// building its alias lines, in one call that needs no widget and touches no
// shared state, so that the window can run it on another thread and stay
// answering.
//
// Contract: the result holds what each stage found, in the order of the
// stages, as the window shows it: the load's problems, the expansion's, the
// lines, then the problems the lines have. Expansion and line building run
// on whatever the load gave, also after a failed load (an empty table).
// It also says how the table was read and how long each stage took, for
// whoever chases a problem (loadDetails: the window's "Verbose" lines).

#ifndef ROSTREL_TABLELOAD_H
#define ROSTREL_TABLELOAD_H

#include "output/aliaslines.h"
#include "run/stagetimer.h"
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
    StageTimes times; // "load", "expansion" and "lines" (the rows' checks with them), in that order
};

// Loads the table of `fileName`, a CSV file or a spreadsheet, of whose
// sheets `sheet` is read ("" for the first), its lines those of `form`. The
// problems of a sheet's rows name their cells.
LoadedTable loadAliasTable(const QString &fileName, const QString &sheet = QString(),
                           MapForm form = MapForm::Aliases);

// The three stages of loadAliasTable, one at a time, for whoever shows what
// each found before the next runs; each places its problems in the sheet.
// The table file read into `loaded`: its name, result, origin, table and
// load problems, replacing what it held.
void readTableFile(LoadedTable &loaded, const QString &fileName, const QString &sheet = QString());
// Its member lists checked and expanded in place: its expansion problems.
void expandTableReferences(LoadedTable &loaded);
// Its lines built and its rows checked: its lines and line problems.
void buildTableLines(LoadedTable &loaded, MapForm form = MapForm::Aliases);

// How the table was read, as lines for an administrator chasing a
// problem: its file as an absolute path and its format as its content
// told it (the sheet read; a CSV file's character set and delimiter), and
// the time of each stage. Nothing of the table's content.
// loadDetails(loadAliasTable("t.csv")) == {"Table /srv/t.csv: CSV in UTF-8, cells separated by commas",
//                                          "Stage times: load 1.21 ms, expansion 0.43 ms, lines 0.92 ms"}
QStringList loadDetails(const LoadedTable &loaded);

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
