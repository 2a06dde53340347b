// Loading a table (declared in tableload.h).

#include "run/tableload.h"

#include "output/aliaslines.h"
#include "table/expansion.h"
#include "table/tablefile.h"
#include "run/stagetimer.h"

namespace rostrel {

Q_LOGGING_CATEGORY(stageTiming, "rostrel.timing", QtWarningMsg)

LoadedTable loadAliasTable(const QString &fileName, const QString &sheet, MapForm form)
{
    LoadedTable loaded;
    loaded.fileName = fileName;
    {
        StageTimer timer("load");
        loaded.result = loadTable(fileName, sheet, loaded.table, loaded.loadProblems, loaded.origin);
    }
    {
        StageTimer timer("expansion");
        checkAndExpandReferences(loaded.table, fileName, loaded.expansionProblems);
    }
    {
        StageTimer timer("lines");
        loaded.lines = AliasLines::build(loaded.table, fileName, loaded.lineProblems, form);
    }
    placeInSheet(loaded.loadProblems, loaded.origin);
    placeInSheet(loaded.expansionProblems, loaded.origin);
    placeInSheet(loaded.lineProblems, loaded.origin);
    return loaded;
}

TableState tableStateOf(const LoadedTable &loaded)
{
    if (loaded.result != LoadResult::Loaded)
        return TableState::Unreadable;
    for (const Problems *problems : {&loaded.loadProblems, &loaded.expansionProblems, &loaded.lineProblems})
        if (hasErrors(*problems))
            return TableState::HasErrors;
    return TableState::Usable;
}

} // namespace rostrel
