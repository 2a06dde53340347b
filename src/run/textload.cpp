// Loading CSV text (declared in textload.h).

#include "run/textload.h"

#include "table/csvtable.h"
#include "table/expansion.h"

namespace rostrel {

// Takes CSV bytes from memory through parsing, expansion and line building; the result is Loaded
// from the start, so faults show only in the problem lists.
LoadedTable loadCsvText(const QByteArray &csv, const QString &source)
{
    LoadedTable loaded;
    loaded.fileName = source;
    loaded.result = LoadResult::Loaded;
    loaded.table = csvTable(csv, source, loaded.loadProblems);
    checkAndExpandReferences(loaded.table, source, loaded.expansionProblems);
    loaded.lines = AliasLines::build(loaded.table, source, loaded.lineProblems);
    return loaded;
}

} // namespace rostrel
