// The state of the table a front end loads and shows, without its widgets:
// what a write may do with the table now, the load under way and the table
// chosen meanwhile, the lines still to show, and the steps of a load
// redone one at a time on the table the front end holds.
//
// Contract: the table and its lines are the front end's (the window's
// `table` and `aliasLines`); this keeps only what a load said of them: its
// file, result, origin, problems and stage times, never a share of the
// table, so that a table replaced goes at once. state() is what a write
// may do: Loading from the moment a load begins until its lines are all
// shown (showLines(), nextLines(), linesShown()), then what the load found
// (tableStateOf); a table loaded at once is what it found as soon as it is
// shown. loaded() is what the table is, or will be once its lines are
// shown: whether it was read at all (hasTable()). A table chosen while
// another loads is loaded next, the last one chosen; a table shown that
// was not loaded from a file (an import not saved yet) leaves nothing to
// write. The steps: readStep() leaves the table Loading (Unreadable when
// it could not be read) until buildStep() has built its lines; an
// expansion that finds errors in a usable table makes it one with errors.
// Nothing here reads a widget, nor runs on another thread.

#ifndef ROSTREL_LOADSTATE_H
#define ROSTREL_LOADSTATE_H

#include "output/aliaslines.h"
#include "run/tableload.h"
#include "table/aliastable.h"
#include "table/problem.h"

#include <QString>

#include <utility>

namespace rostrel {

class LoadState
{
public:
    // The sheet of a spreadsheet that a load reads ("" for the first).
    const QString &sheet() const { return sheetName; }
    void setSheet(const QString &sheet) { sheetName = sheet; }

    TableState state() const { return now; }
    TableState loaded() const { return whenShown; }
    // Whether the last table was read without errors (true before any load).
    bool succeeded() const { return now == TableState::NothingLoaded || now == TableState::Usable; }
    // Whether a table was read, with errors or without: there is something
    // to write, or to refuse to write.
    bool hasTable() const
    {
        return whenShown != TableState::NothingLoaded && whenShown != TableState::Unreadable;
    }
    bool isLoading() const { return loading; }

    // A table chosen: true when its load may begin now; false while
    // another one loads, `fileName` being loaded next instead.
    bool choose(const QString &fileName);
    // The table chosen while the last one loaded, "" for none; once.
    QString takeNext() { return std::exchange(nextTable, QString()); }
    // A load begins, off the front end's thread.
    void begin();

    // What `loaded` said of the table whose table and lines the front end
    // now holds (a load's, or an import's shown), for the steps after it.
    void adopt(const LoadedTable &loaded);
    // The table adopted is shown whole: it is what its load found.
    void shownAtOnce();
    // The table adopted, loaded off the thread, has `lineCount` lines to
    // show, a slice at a time, before its line problems.
    void showLines(qsizetype lineCount);
    // The next lines to show, [first, second), at most `most` of them,
    // counted as shown; an empty range once all are.
    std::pair<qsizetype, qsizetype> nextLines(qsizetype most);
    bool allLinesShown() const { return linesShown >= lineTotal; }
    // All lines shown: the load is over, and the table what its load
    // found. Returns the problems of the lines, to say after them.
    Problems linesShownAll();
    // The table adopted is an import not saved yet: nothing to write.
    void shownUnsaved();

    // The steps of a load, one at a time, on the front end's `table`: the
    // table file `fileName` read into it (its rows, replacing what it held);
    void readStep(const QString &fileName, AliasTable &table);
    // its member lists expanded in place;
    void expandStep(AliasTable &table);
    // its lines built, of `form`: the load so far, its table (shared with
    // `table`) and lines in it, for the front end to take and show.
    LoadedTable buildStep(const AliasTable &table, MapForm form);
    // What the last load and its steps found, without the table and lines.
    const LoadedTable &steps() const { return stepwise; }

private:
    QString sheetName;
    TableState now = TableState::NothingLoaded;
    TableState whenShown = TableState::NothingLoaded; // once the lines are all shown
    bool loading = false;
    QString nextTable;        // chosen while another one was loading
    Problems lineProblems;    // said after the last line of a load
    qsizetype linesShown = 0; // of the loaded table's lines, while they are shown
    qsizetype lineTotal = 0;
    LoadedTable stepwise; // its table and lines empty
};

} // namespace rostrel

#endif // ROSTREL_LOADSTATE_H
