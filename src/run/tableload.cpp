// Loading a table (declared in tableload.h).

#include "run/tableload.h"

#include "output/aliaslines.h"
#include "table/expansion.h"
#include "table/tablefile.h"
#include "run/stagetimer.h"

#include <QFileInfo>

namespace rostrel {

// Takes a table through three stages that share one LoadedTable: reading fills the table and its
// origin, expansion changes the table in place, and line building derives the lines from it. The
// order matters, since each stage works on what the one before left, and problems are placed with
// the origin that reading set. No stage stops the next; tableStateOf() judges the whole afterwards
// from the result and the three problem lists.
LoadedTable loadAliasTable(const QString &fileName, const QString &sheet, MapForm form)
{
    LoadedTable loaded;
    readTableFile(loaded, fileName, sheet);
    expandTableReferences(loaded);
    buildTableLines(loaded, form);
    return loaded;
}

void readTableFile(LoadedTable &loaded, const QString &fileName, const QString &sheet)
{
    // Reset before the timer is made: the timer keeps a pointer to loaded.times and appends to
    // that list when the function returns.
    loaded = LoadedTable();
    loaded.fileName = fileName;
    StageTimer timer("load", &loaded.times);
    loaded.result = loadTable(fileName, sheet, loaded.table, loaded.loadProblems, loaded.origin);
    placeInSheet(loaded.loadProblems, loaded.origin);
}

void expandTableReferences(LoadedTable &loaded)
{
    StageTimer timer("expansion", &loaded.times);
    // Emptied first, so that a stage run again reports only its own problems; its time is still
    // appended after the earlier ones.
    loaded.expansionProblems = Problems();
    checkAndExpandReferences(loaded.table, loaded.fileName, loaded.expansionProblems);
    placeInSheet(loaded.expansionProblems, loaded.origin);
}

void buildTableLines(LoadedTable &loaded, MapForm form)
{
    StageTimer timer("lines", &loaded.times);
    loaded.lineProblems = Problems();
    loaded.lines = AliasLines::build(loaded.table, loaded.fileName, loaded.lineProblems, form);
    placeInSheet(loaded.lineProblems, loaded.origin);
}

namespace {

QString howRead(const TableOrigin &origin)
{
    if (origin.format == TableFormat::Csv)
        return origin.encoding.isEmpty()
                ? QStringLiteral("CSV")
                : QStringLiteral("CSV in %1, cells separated by commas").arg(origin.encoding);
    const QString format = formatDescription(origin.format);
    return origin.sheet.isEmpty() ? QStringLiteral("%1, no sheet read").arg(format)
                                  : QStringLiteral("%1, sheet \"%2\"").arg(format, origin.sheet);
}

} // namespace

QStringList loadDetails(const LoadedTable &loaded)
{
    const QString file = loaded.fileName == QLatin1String("-")
            ? QStringLiteral("standard input")
            : QFileInfo(loaded.fileName).absoluteFilePath();
    return {QStringLiteral("Table %1: %2")
                    .arg(file,
                         loaded.result == LoadResult::NotOpened ? QStringLiteral("not opened")
                                                                : howRead(loaded.origin)),
            QStringLiteral("Stage times: %1").arg(describeStageTimes(loaded.times))};
}

TableState tableStateOf(const LoadedTable &loaded)
{
    // The result decides first: a table that was not loaded is Unreadable whatever its problem
    // lists hold.
    if (loaded.result != LoadResult::Loaded)
        return TableState::Unreadable;
    for (const Problems *problems : {&loaded.loadProblems, &loaded.expansionProblems, &loaded.lineProblems})
        if (hasErrors(*problems))
            return TableState::HasErrors;
    return TableState::Usable;
}

} // namespace rostrel
