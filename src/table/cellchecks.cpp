// The checks of cells as they are read (declared in cellchecks.h).

#include "table/cellchecks.h"

#include "sheet/celltexts.h"
#include "sheet/spreadsheet.h"
#include "text/mojibake.h"
#include "text/text.h"

namespace rostrel {

QString meantTag(QByteArrayView tag)
{
    // A right tag needs no correction, and is told without decoding.
    if (isRowTag(tag))
        return QString();
    const QString text = decodedUtf8(tag);
    QString cleaned = text;
    // Removed before trimming, because trimmed() does not count U+FEFF as white space and would
    // stop at it: a mark followed by " a" becomes " a", then "A".
    cleaned.remove(QChar(0xfeff));
    cleaned = cleaned.trimmed().toUpper();
    return cleaned != text && rowTags.contains(cleaned) ? cleaned : QString();
}

char rowInOtherDelimiter(QByteArrayView tag)
{
    if (tag.size() < 3 || (tag.front() != 'A' && tag.front() != 'R'))
        return 0;
    const char delimiter = tag.at(1);
    if (delimiter != ';' && delimiter != '\t')
        return 0;
    // Starts at 1, since the delimiter after the tag has already opened a piece. "A;;root" meets
    // one more, which makes 2, and "root" fills a piece: ';'. "A; see below" stays at 1 and gives
    // 0.
    qsizetype pieces = 1;
    bool filled = false; // a piece after the tag holds more than white space
    // Only the delimiter found after the tag parts pieces here; in a row of semicolons a tab
    // counts as white space.
    for (qsizetype i = 2; i < tag.size(); ++i) {
        if (tag.at(i) == delimiter)
            ++pieces;
        else if (tag.at(i) != ' ' && tag.at(i) != '\t')
            filled = true;
    }
    return pieces >= 2 && filled ? delimiter : 0;
}

char rowLikeOtherDelimiter(QByteArrayView tag)
{
    // Keeps the two kinds apart, so that a row is reported once, as an error or as a warning.
    if (rowInOtherDelimiter(tag))
        return 0;
    qsizetype end = 0;
    while (end < tag.size() && tag.at(end) != ';' && tag.at(end) != '\t')
        ++end;
    if (end == tag.size())
        return 0;
    const QByteArrayView first = tag.first(end);
    // meantTag() gives "" for a tag that is already right, so "A" and "R" are taken as they are;
    // this lets "A;two" through, which has too few pieces for rowInOtherDelimiter().
    const QString meant = first == "A" || first == "R" ? QString::fromLatin1(first) : meantTag(first);
    if (meant != u"A" && meant != u"R")
        return 0;
    // Pieces after the tag that hold more than white space: a list needs
    // a member besides its name, as it gives nothing without one in a
    // table of commas either.
    qsizetype filled = 0;
    // True from a piece's first byte that is not blank until the next separator, so that a piece
    // of several words counts once. Unlike above, a semicolon and a tab both end a piece,
    // whichever of them follows the tag.
    bool inFilled = false;
    for (qsizetype i = end + 1; i < tag.size(); ++i) {
        const char c = tag.at(i);
        if (c == ';' || c == '\t')
            inFilled = false;
        else if (c != ' ' && !inFilled) {
            inFilled = true;
            ++filled;
        }
    }
    // An alias row needs one filled piece, a list two: "A;two" has 1 and gives ';', "R;staff" has
    // 1 and gives 0, "r;staff;ann" has 2 and gives ';'. The delimiter reported is the one right
    // after the tag.
    return filled >= (meant == u"A" ? 1 : 2) ? tag.at(end) : 0;
}

QString controlCharacterProblem(int code)
{
    return QStringLiteral("a cell holds the control character U+%1; only a tab may stand in a cell")
            .arg(code, 4, 16, QLatin1Char('0'));
}

QString emptyNameProblem(const QString &nextCell)
{
    // The CSV reader drops empty cells, so in "A,,root" the cell after the tag is "root", and that
    // is what the message quotes.
    return QStringLiteral("the name cell is empty, so \"%1\" would be read as the name").arg(nextCell);
}

QString meantTagProblem(const QString &tag, const QString &meant)
{
    return QStringLiteral("the row's tag \"%1\" is not \"%2\", so the row gives no line").arg(tag, meant);
}

QString rowInOtherDelimiterProblem(const QString &cell, char delimiter, bool inSheet, bool exact)
{
    // Cleans the cell as meantTag() cleans a tag, so " a;low;root" counts as an alias row too.
    // Whatever does not start with A is called a member list, which holds because the delimiter
    // checks let only A and R rows through. The copy is needed as remove() changes the string it
    // is called on.
    const bool alias = QString(cell).remove(QChar(0xfeff)).trimmed().startsWith(u'A', Qt::CaseInsensitive);
    // All seven values go in with one arg() call: with a chain of calls, a "%2" inside the quoted
    // cell would be taken for a placeholder and filled by a later value.
    return QStringLiteral("%1 %2 %3 with %4 between its cells, all in one cell%5: %6; %7")
            .arg(quotedForMessage(escapeControls(cell)), exact ? u"is" : u"looks like",
                 alias ? u"an alias row" : u"a member list row", delimiter == ';' ? u"semicolons" : u"tabs",
                 inSheet ? QString() : QStringLiteral(" of a table of commas"),
                 alias ? u"the row gives no line" : u"the row makes no list",
                 inSheet ? u"split it into cells (in Calc and Excel, Data, Text to Columns)"
                         : u"save the sheet as CSV with \",\" (comma) as the field delimiter");
}

namespace {

void add(Problems &problems, const CellPlace &place, qsizetype row, Problem::Severity severity,
         const QString &text)
{
    // Rows count from 0 in the table and from 1 in a problem.
    problems.append({severity, place.source, row + 1, cellName(place, row), text});
}

} // namespace

QString cellName(const CellPlace &place, qsizetype row)
{
    return place.sheet.isEmpty() ? columnName(place.column) + QString::number(row + 1)
                                 : cellAddress(place.sheet, row, place.column);
}

void checkCellText(const AliasTable &table, qsizetype row, qsizetype k, bool mayBeNonAscii,
                   const CellPlace &place, Problems &problems, bool typedAsText)
{
    const QByteArrayView cell = table.cell(row, k);
    // Looked for first and in each kind of row, the tag cell included. The other checks are
    // skipped then, since the text is the spreadsheet's and not what was typed.
    if (isSpreadsheetError(cell)) {
        add(problems, place, row, Problem::Error,
            QStringLiteral("the cell holds the spreadsheet error %1: what the cell held was lost when "
                           "the sheet was saved; mend it in the sheet")
                    .arg(table.text(row, k)));
        return;
    }
    // hasTag() compares exactly, so a row tagged "a" gets no warnings from here on; comment rows
    // may hold any text.
    if (k == 0 || !(table.hasTag(row, "A") || table.hasTag(row, "R")))
        return;
    // The cell is decoded only when it may hold something outside ASCII, which spares plain tables
    // the cost; the CSV reader tells this by the line, not by the cell.
    if (mayBeNonAscii)
        if (const QString run = misdecodedRun(table.text(row, k)); !run.isEmpty())
            add(problems, place, row, Problem::Warning,
                QStringLiteral("\"%1\" holds \"%2\", which is how \"%3\" reads in the wrong character "
                               "set: the sheet was probably opened or saved as Western Europe "
                               "(Windows-1252 or Latin-1) rather than UTF-8")
                        .arg(table.text(row, k), run, meantByRun(run)));
    // A CSV file does not say how a cell was typed, so its reader leaves `typedAsText` false and
    // each name and member cell is looked at.
    if (!typedAsText && isScientificNumber(cell))
        add(problems, place, row, Problem::Warning,
            QStringLiteral("\"%1\" is a number in scientific notation: a spreadsheet re-typed the cell as "
                           "a number (it held \"1e5\" or a long number, say); check it, and keep the "
                           "table as .ods or .xlsx")
                    .arg(table.text(row, k)));
}

} // namespace rostrel
