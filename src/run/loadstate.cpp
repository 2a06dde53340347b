// The state of the table a front end shows (declared in loadstate.h).

#include "run/loadstate.h"

#include <QtGlobal>

namespace rostrel {

// Tracks one load at a time by a loading flag and two states: now, which says what may be done at
// the moment, and whenShown, which replaces it once the lines are out. A load off the thread goes
// through begin(), adopt(), showLines(), nextLines() and linesShownAll(). The step methods work on
// the caller's table instead and set both states themselves.
bool LoadState::choose(const QString &fileName)
{
    if (!loading)
        return true;
    nextTable = fileName;
    return false;
}

void LoadState::begin()
{
    loading = true;
    now = TableState::Loading;
}

void LoadState::adopt(const LoadedTable &loaded)
{
    stepwise = loaded;
    // A table is a few large blocks: none of it is kept here.
    stepwise.table = AliasTable();
    stepwise.lines = AliasLines();
}

void LoadState::shownAtOnce()
{
    now = whenShown = tableStateOf(stepwise);
}

void LoadState::showLines(qsizetype lineCount)
{
    // Derived from what adopt() stored, so adopt() has to come first; now stays as it is until
    // linesShownAll().
    whenShown = tableStateOf(stepwise);
    lineProblems = stepwise.lineProblems;
    linesShown = 0;
    lineTotal = lineCount;
}

std::pair<qsizetype, qsizetype> LoadState::nextLines(qsizetype most)
{
    const qsizetype from = linesShown;
    // Clamped to the total: 250 lines with most = 100 give [0, 100), [100, 200), [200, 250), then
    // the empty [250, 250).
    linesShown = qMin(lineTotal, linesShown + most);
    return {from, linesShown};
}

Problems LoadState::linesShownAll()
{
    loading = false;
    now = whenShown;
    return std::exchange(lineProblems, Problems());
}

void LoadState::shownUnsaved()
{
    now = whenShown = TableState::NothingLoaded;
}

void LoadState::readStep(const QString &fileName, AliasTable &table)
{
    readTableFile(stepwise, fileName, sheetName);
    table = std::exchange(stepwise.table, AliasTable());
    // Not written before its lines are built.
    now = whenShown = stepwise.result == LoadResult::Loaded ? TableState::Loading : TableState::Unreadable;
}

void LoadState::expandStep(AliasTable &table)
{
    stepwise.table = std::exchange(table, AliasTable());
    expandTableReferences(stepwise);
    table = std::exchange(stepwise.table, AliasTable());
    // Straight after readStep() now is Loading or Unreadable, so this changes nothing and
    // buildStep() settles the state.
    if (hasErrors(stepwise.expansionProblems) && now == TableState::Usable)
        now = TableState::HasErrors;
}

LoadedTable LoadState::buildStep(const AliasTable &table, MapForm form)
{
    LoadedTable built = stepwise;
    built.table = table; // the lines share it
    buildTableLines(built, form);
    adopt(built);
    now = whenShown = tableStateOf(stepwise);
    return built;
}

} // namespace rostrel
