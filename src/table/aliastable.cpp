// The alias table (declared in aliastable.h).

#include "table/aliastable.h"

#include "text/bytes.h"
#include "text/text.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace rostrel {

qsizetype utf16Length(QByteArrayView utf8)
{
    // Most cells are ASCII: one unit a byte, told a word at a time.
    if (isAscii(utf8))
        return utf8.size();
    // Counts lead bytes, not code points, so nothing is decoded or checked: the text is taken to
    // be valid UTF-8.
    qsizetype length = 0;
    for (const char c : utf8) {
        const auto byte = uchar(c);
        // A lead byte or ASCII starts a character; one of four bytes takes
        // two code units.
        length += (byte & 0xc0) != 0x80;
        // For "\xf0\x9f\x98\x80" the lead byte counts once above and once here, and the three
        // bytes after it, all from 0x80 to 0xbf, count in neither place: 2.
        length += byte >= 0xf0;
    }
    return length;
}

AliasTable::AliasTable(std::initializer_list<QStringList> rows)
{
    for (const QStringList &row : rows) {
        QList<Cell> cells;
        for (const QString &text : row)
            cells.append(newCell(text.toUtf8()));
        // Comes after newCell() has stored the bytes, as the row's tag is read from them.
        appendRow(cells);
    }
}

AliasTable AliasTable::fromRows(const QList<QStringList> &rows)
{
    AliasTable table;
    for (const QStringList &row : rows) {
        QList<Cell> cells;
        for (const QString &text : row)
            cells.append(table.newCell(text.toUtf8()));
        table.appendRow(cells);
    }
    return table;
}

QString AliasTable::text(qsizetype row, qsizetype k) const
{
    return decodedUtf8(cell(row, k));
}

QStringList AliasTable::rowTexts(qsizetype row) const
{
    QStringList texts;
    texts.reserve(cellCount(row));
    for (qsizetype k = 0; k < cellCount(row); ++k)
        texts.append(text(row, k));
    return texts;
}

QList<QStringList> AliasTable::toRows() const
{
    QList<QStringList> rows;
    rows.reserve(size());
    for (qsizetype row = 0; row < size(); ++row)
        rows.append(rowTexts(row));
    return rows;
}

// Compares what the cells hold, not where they stand: a cell in the file's bytes equals one made
// anew with the same bytes. The kept tags follow from cell 0 and need no look.
bool AliasTable::operator==(const AliasTable &other) const
{
    if (size() != other.size())
        return false;
    for (qsizetype row = 0; row < size(); ++row) {
        if (cellCount(row) != other.cellCount(row))
            return false;
        for (qsizetype k = 0; k < cellCount(row); ++k)
            if (cell(row, k) != other.cell(row, k))
                return false;
    }
    return true;
}

// Summed from the rows, as cellRefs may also hold references that replaceRow() left behind.
qsizetype AliasTable::totalCells() const
{
    qsizetype count = 0;
    for (const Row &row : rowRefs)
        count += row.count;
    return count;
}

// The buffers also hold bytes that no cell refers to, such as commas and replaced cells, so false
// does not prove that a cell is outside ASCII; true holds for each cell.
bool AliasTable::holdsAsciiOnly() const
{
    return isAscii(fileBytes) && isAscii(madeBytes);
}

AliasTable::Cell AliasTable::newCell(QByteArrayView utf8)
{
    // The start is taken before the append, where the bytes are about to land: with 5 bytes in
    // madeBytes, "ann" becomes start 0x80000005, size 3. Offsets must stay below 2^31, or they
    // would run into the high bit.
    const Cell cell{quint32(madeBytes.size()) | madeAnew, quint32(utf8.size())};
    madeBytes.append(utf8);
    return cell;
}

void AliasTable::reserve(qsizetype rows, qsizetype cells)
{
    rowRefs.reserve(rows);
    cellRefs.reserve(cells);
}

AliasTable::Row AliasTable::rowOf(qsizetype first, const Cell *cells, qsizetype count) const
{
    Row row;
    row.first = quint32(first);
    row.count = quint32(count);
    row.tag = tagOf(cells, count);
    return row;
}

// `cells` must not point into cellRefs, which the resize may move before the copy reads it.
void AliasTable::appendRow(const Cell *cells, qsizetype count)
{
    const qsizetype at = cellRefs.size();
    rowRefs.append(rowOf(at, cells, count));
    cellRefs.resize(at + count);
    std::copy(cells, cells + count, cellRefs.begin() + at);
}

void AliasTable::replaceRow(qsizetype row, const QList<Cell> &cells)
{
    Row &replaced = rowRefs[row];
    // A run of the same length goes in place too. References past the new count stay in cellRefs,
    // unused.
    if (qsizetype(replaced.count) >= cells.size()) {
        // Shorter: in place, so that a table whose rows only shrink takes
        // no more room.
        std::copy(cells.cbegin(), cells.cend(), cellRefs.begin() + replaced.first);
        replaced = rowOf(replaced.first, cells.constData(), cells.size());
        return;
    }
    // A longer run goes to the end of cellRefs, so its start is taken before the append; the old
    // run stays, unused.
    replaced = rowOf(cellRefs.size(), cells.constData(), cells.size());
    cellRefs.append(cells);
}

void AliasTable::truncate(qsizetype row)
{
    // A row at or past the end changes nothing. The cut takes the runs of the kept rows to stand
    // before this row's, as appendRow() leaves them. Bytes in madeBytes stay.
    if (row < rowRefs.size()) {
        cellRefs.resize(rowRefs.at(row).first);
        rowRefs.resize(row);
    }
}

} // namespace rostrel
