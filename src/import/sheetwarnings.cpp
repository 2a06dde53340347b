// What a spreadsheet would do to an imported table (declared in
// sheetwarnings.h).

#include "import/sheetwarnings.h"

#include "sheet/celltyping.h"
#include "table/aliastable.h"
#include "text/text.h"

#include <QFileInfo>

namespace rostrel {

namespace {

// Numbers of thousands grouped: "1,048,576".
QString number(qsizetype count)
{
    return groupThousands(QString::number(count));
}

// Both phrases carry the noun and, where needed, its verb, so the message agrees with the count: 1
// gives "1 cell holds", 1200 gives "1,200 cells hold", and 0 takes the plural.
QString counted(qsizetype count, const char *one, const char *many)
{
    return number(count) + u' ' + QLatin1String(count == 1 ? one : many);
}

QString quotedCell(const QString &cell)
{
    return quotedForMessage(escapeControls(cell));
}

QString atLine(qsizetype line)
{
    return QStringLiteral("line %1").arg(number(line));
}

// The name of the table written as `extension` instead: table.csv gives
// table.ods.
QString renamed(const QString &tableName, const QString &extension)
{
    const QFileInfo table(tableName);
    // A table that goes to standard output has no file name to change, so the advice shows the
    // placeholder TABLE.ods.
    if (tableName.isEmpty() || tableName == QLatin1String("-")
        || tableName == QLatin1String("standard output"))
        return QStringLiteral("TABLE.") + extension;
    // The suffix is what follows the last dot of the file name, folders aside. Chopping it off
    // leaves the dot in place: "table.csv" becomes "table." and then "table.ods". A name without a
    // suffix gets its dot here, so "lists.d/aliases" gives "lists.d/aliases.ods".
    const QString suffix = table.suffix();
    const QString base = suffix.isEmpty() ? tableName + u'.' : tableName.chopped(suffix.size());
    return base + extension;
}

// Names and members, which the mail system reads: the cells of "A" and "R"
// rows after the tag.
bool holdsAddresses(const QStringList &row)
{
    // The test for an empty row must come first, since first() may not be called on an empty list.
    return !row.isEmpty() && (row.first() == u"A" || row.first() == u"R");
}

} // namespace

// Texts past the first maxNamedCells are dropped but still counted, so memory stays small however
// many cells are at fault.
void SheetWarnings::Found::add(const QString &what)
{
    if (named.size() < maxNamedCells)
        named.append(what);
    ++count;
}

QString SheetWarnings::Found::listed() const
{
    QString list = named.join(QStringLiteral(", "));
    // With 7 found, five are named and the list ends in " and 2 more".
    if (count > named.size())
        list += QStringLiteral(" and %1 more").arg(count - named.size());
    return list;
}

SheetWarnings::SheetWarnings(TableFormat format, const QString &tableName)
    : format(format), tableName(tableName)
{ }

bool SheetWarnings::isSheet() const
{
    return format != TableFormat::Csv;
}

// Row and column limits are noted here for every format; problems() and refusal() later decide
// which of them applies to the one being written.
void SheetWarnings::take(qsizetype line, const QStringList &row)
{
    rows = qMax(rows, line);
    // The tag counts as a cell: a row with its tag, a name and 16,382 members fills the 16,384
    // columns exactly and passes, and one more member gets it named.
    if (row.size() > maxSheetColumns)
        longRows.add(QStringLiteral("%1 (%2)").arg(atLine(line), counted(row.size(), "cell", "cells")));
    takeCells(line, row);
}

// Length is checked in each cell, comments included, while retyping and tabs matter only in names
// and members, hence the `column > 0` that skips the tag.
void SheetWarnings::takeCells(qsizetype line, const QStringList &row)
{
    const bool addresses = holdsAddresses(row);
    for (qsizetype column = 0; column < row.size(); ++column) {
        const QString &cell = row.at(column);
        const bool address = addresses && column > 0;
        // Both values go into one arg() call because a cell may itself hold "%1"; in chained calls
        // the second would fill that in instead of the line.
        if (format == TableFormat::Csv && address && spreadsheetRetypes(cell))
            retyped.add(QStringLiteral("%1 (%2)").arg(quotedCell(cell), atLine(line)));
        // size() counts UTF-16 units; a cell of exactly 32,767 passes and one of 32,768 is named.
        if (format != TableFormat::Ods && cell.size() > maxExcelCellCharacters)
            longCells.add(QStringLiteral("%1 (%2)").arg(atLine(line),
                                                        counted(cell.size(), "character", "characters")));
        if (format == TableFormat::Ods && address && cell.contains(u'\t'))
            tabs.add(QStringLiteral("%1 (%2)").arg(quotedCell(cell), atLine(line)));
    }
}

// One CSV import may send some rows here and others to the text overload, so both must judge a
// cell alike; change them together. Length is counted in UTF-16 units only when the bytes exceed
// the limit: 20,000 two-byte letters take 40,000 bytes but are 20,000 characters, and pass. Text
// is decoded only for a cell that is reported.
void SheetWarnings::take(qsizetype line, const QList<QByteArrayView> &row)
{
    rows = qMax(rows, line);
    if (row.size() > maxSheetColumns)
        longRows.add(QStringLiteral("%1 (%2)").arg(atLine(line), counted(row.size(), "cell", "cells")));
    const bool addresses = !row.isEmpty() && (row.first() == "A" || row.first() == "R");
    for (qsizetype column = 0; column < row.size(); ++column) {
        const QByteArrayView cell = row.at(column);
        const bool address = addresses && column > 0;
        if (format == TableFormat::Csv && address && spreadsheetRetypes(cell))
            retyped.add(QStringLiteral("%1 (%2)").arg(quotedCell(decodedUtf8(cell)), atLine(line)));
        // No fewer bytes than characters.
        if (format != TableFormat::Ods && cell.size() > maxExcelCellCharacters)
            if (const qsizetype characters = utf16Length(cell); characters > maxExcelCellCharacters)
                longCells.add(QStringLiteral("%1 (%2)").arg(atLine(line),
                                                            counted(characters, "character", "characters")));
        if (format == TableFormat::Ods && address && cell.contains('\t'))
            tabs.add(QStringLiteral("%1 (%2)").arg(quotedCell(decodedUtf8(cell)), atLine(line)));
    }
}

// Call this after the last row is taken, as the counts are those so far. It changes nothing and
// may be called again.
Problems SheetWarnings::problems() const
{
    Problems problems;
    const auto warn
            = [&](const QString &text) { problems.append(problemOf(Problem::Warning, tableName, text)); };
    // No format test is needed here, nor for longCells and tabs below, as the take functions fill
    // these only for the formats they concern. `rows` and `longRows` are filled for every format
    // and so need isSheet().
    if (retyped.count > 0)
        warn(QStringLiteral(
                     "a spreadsheet program opening this CSV file takes %1 for numbers, dates, times, "
                     "truth values or formulas, and saves them changed: %2; written as an .ods or .xlsx "
                     "file (-o %3), every cell stays text")
                     .arg(counted(retyped.count, "cell", "cells"), retyped.listed(),
                          renamed(tableName, QStringLiteral("ods"))));
    if (!isSheet() && rows > spreadsheetRows)
        warn(QStringLiteral("this CSV file holds %1 rows; %2 keep %3 and drop the rest as they open it, "
                            "%4; edit it with a text editor instead")
                     .arg(number(rows), QLatin1String(spreadsheetPrograms), number(spreadsheetRows),
                          rowsPast(QStringLiteral("line"), QStringLiteral("lines"))));
    if (!isSheet() && longRows.count > 0)
        warn(QStringLiteral(
                     "%1 more than %2 cells, the columns a spreadsheet program has; it drops the cells "
                     "past them as it opens the file: %3")
                     .arg(counted(longRows.count, "row holds", "rows hold"), number(maxSheetColumns),
                          longRows.listed()));
    if (longCells.count > 0)
        warn(QStringLiteral(
                     "%1 more than %2 characters, as many as Excel keeps in a cell, and Calc as it saves "
                     "an .xlsx file; the rest is cut: %3; an .ods file keeps them (-o %4)")
                     .arg(counted(longCells.count, "cell holds", "cells hold"),
                          number(maxExcelCellCharacters), longCells.listed(),
                          renamed(tableName, QStringLiteral("ods"))));
    if (tabs.count > 0)
        warn(QStringLiteral("%1 a tab, which Calc drops as it opens an .ods file, joining the words around "
                            "it: %2; an .xlsx file keeps it (-o %3)")
                     .arg(counted(tabs.count, "cell holds", "cells hold"), tabs.listed(),
                          renamed(tableName, QStringLiteral("xlsx"))));
    return problems;
}

// Holds only when `rows` is past spreadsheetRows, which both callers test first; otherwise the
// range would run backwards. With just one row too many it names that single row.
QString SheetWarnings::rowsPast(const QString &one, const QString &many) const
{
    const qsizetype first = spreadsheetRows + 1;
    return rows == first ? one + u' ' + number(first)
                         : QStringLiteral("%1 %2 to %3").arg(many, number(first), number(rows));
}

// importAliases asks this after all rows are taken and before problems(), and hands over no table
// when it answers.
Problems SheetWarnings::refusal() const
{
    Problems problems;
    // A CSV table is never refused, since a text editor can still open all of it; problems() warns
    // instead.
    if (!isSheet() || (rows <= spreadsheetRows && longRows.count == 0))
        return problems;
    // A sheet past both limits still gives one error, its two reasons joined by "; ".
    QStringList limits;
    if (rows > spreadsheetRows)
        limits.append(QStringLiteral("this sheet would hold %1 rows; %2 keep %3 and drop the rest, %4")
                              .arg(number(rows), QLatin1String(spreadsheetPrograms), number(spreadsheetRows),
                                   rowsPast(QStringLiteral("row"), QStringLiteral("rows"))));
    if (longRows.count > 0)
        limits.append(QStringLiteral("%1 more than %2 cells, the columns %3 have; they drop the cells past "
                                     "them, and Rostrel reads no sheet with a cell past them: %4")
                              .arg(counted(longRows.count, "row would hold", "rows would hold"),
                                   number(maxSheetColumns), QLatin1String(spreadsheetPrograms),
                                   longRows.listed()));
    problems.append(problemOf(
            Problem::Error, tableName,
            QStringLiteral("%1: import to a .csv file instead (-o %2); nothing is written")
                    .arg(limits.join(QStringLiteral("; ")), renamed(tableName, QStringLiteral("csv")))));
    return problems;
}

} // namespace rostrel
