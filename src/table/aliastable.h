// The alias table: one row per CSV line, each row a run of cells, cell 0
// the row's tag ("A" alias, "R" reference, "C" comment, "B" blank line).
// After references are expanded a row may be empty; an empty row has no tag.
//
// Contract: the table holds its text as UTF-8 in two buffers, the file's
// own bytes and the cells that had to be made anew (a cell that held
// quotes, a line that was no valid UTF-8); a cell is a reference into one
// of them, eight bytes, and a row a run of such references. A table of a
// million aliases thus costs little more than its file. Cells are read as
// byte views, valid until the table changes; as text (QString) where a
// message or a window shows them. Expansion replaces a row's run with
// another (replaceRow); nothing else changes a loaded table.

#ifndef ROSTREL_ALIASTABLE_H
#define ROSTREL_ALIASTABLE_H

#include "files/readbounds.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

#include <initializer_list>

namespace rostrel {

// How large a table may be, as a file, in rows, and in cells and
// characters once loaded or expanded: files/readbounds.h, grown from the
// most aliases a table may hold (--max-aliases).
inline qsizetype maxTableFileBytes()
{
    return readBounds().fileBytes;
}
inline qsizetype maxTableRows()
{
    return readBounds().rows;
}
inline qsizetype maxTableCells()
{
    return readBounds().cells;
}
inline qsizetype maxTableCharacters()
{
    return readBounds().characters;
}
// The longest alias line: Rostrel reads no longer entry back from an
// aliases file to compare it. Far above real files: a line of 32 million
// characters lists more than a million addresses.
inline constexpr qsizetype maxAliasesEntryCharacters = 32'000'000;

// The tags of the row kinds, in the order above.
inline const QStringList rowTags{QStringLiteral("A"), QStringLiteral("R"), QStringLiteral("C"),
                                 QStringLiteral("B")};

// True for the tag of a row kind: "A", "R", "C" or "B".
// isRowTag("A") == true, isRowTag("a") == false
inline bool isRowTag(QByteArrayView cell)
{
    return cell.size() == 1 && (cell[0] == 'A' || cell[0] == 'R' || cell[0] == 'C' || cell[0] == 'B');
}

// The number of UTF-16 code units that `utf8` takes as text: a table's
// bounds count characters as the aliases file's reader counts them.
// utf16Length("caf\xc3\xa9") == 4, utf16Length("\xf0\x9f\x98\x80") == 2
qsizetype utf16Length(QByteArrayView utf8);

class AliasTable
{
public:
    struct Cell
    {
        quint32 start = 0; // the high bit picks the buffer of cells made anew
        quint32 size = 0;
    };

    AliasTable() = default;
    // A table of these rows, for tests and small tables made in code.
    AliasTable(std::initializer_list<QStringList> rows);
    static AliasTable fromRows(const QList<QStringList> &rows);
    // Every row as text.
    QList<QStringList> toRows() const;
    // The same cells, row by row.
    bool operator==(const AliasTable &other) const;
    bool operator!=(const AliasTable &other) const { return !(*this == other); }

    qsizetype size() const { return rowRefs.size(); }
    bool isEmpty() const { return rowRefs.isEmpty(); }
    qsizetype cellCount(qsizetype row) const { return rowRefs.at(row).count; }
    qsizetype totalCells() const;
    // True when every byte the table holds is ASCII: then each cell has as
    // many characters as bytes. One pass over its buffers.
    bool holdsAsciiOnly() const;
    const Cell *cellsOf(qsizetype row) const { return cellRefs.constData() + rowRefs.at(row).first; }
    // Asked of every cell, several times: inline.
    QByteArrayView view(Cell cell) const
    {
        if (cell.start & madeAnew)
            return QByteArrayView(madeBytes.constData() + (cell.start & ~madeAnew), cell.size);
        return QByteArrayView(fileBytes.constData() + cell.start, cell.size);
    }
    QByteArrayView cell(qsizetype row, qsizetype k) const { return view(cellsOf(row)[k]); }
    // A byte-order mark at the start of a cell stays a character of it.
    QString text(qsizetype row, qsizetype k) const;
    QStringList rowTexts(qsizetype row) const;
    // True when row `row` is tagged `tag`. Asked of every row, several
    // times: a row tag is looked up in one byte a row, kept as rows are
    // added and replaced, not in the row's first cell.
    bool hasTag(qsizetype row, QByteArrayView tag) const
    {
        if (isRowTag(tag))
            return char(rowRefs.at(row).tag) == tag.front();
        if (cellCount(row) == 0)
            return false;
        const QByteArrayView first = cell(row, 0);
        if (tag.size() == 1)
            return first.size() == 1 && first.front() == tag.front();
        return first == tag;
    }

    // Building. The file's bytes are the cells' first buffer; a cell made
    // anew goes to the second.
    void setFileBytes(const QByteArray &bytes) { fileBytes = bytes; }
    const QByteArray &bytes() const { return fileBytes; }
    Cell fileCell(qsizetype start, qsizetype size) const { return {quint32(start), quint32(size)}; }
    Cell newCell(QByteArrayView utf8);
    void reserve(qsizetype rows, qsizetype cells);
    void appendRow(const Cell *cells, qsizetype count);
    void appendRow(const QList<Cell> &cells) { appendRow(cells.constData(), cells.size()); }
    // Gives row `row` the cells `cells` (expansion), keeping the rest.
    void replaceRow(qsizetype row, const QList<Cell> &cells);
    // Drops the rows from `row` on.
    void truncate(qsizetype row);
    void clear() { *this = AliasTable(); }

private:
    static constexpr quint32 madeAnew = 0x80000000u;

    // A row's cells, and the row tag its first cell is (tagOf). A row
    // holds at most maxTableCells cells; where its first stands takes 32
    // bits as long as the cells of the rows expansion rebuilt stay below
    // 2^32 too.
    struct Row
    {
        quint32 first = 0; // into cellRefs
        quint32 count = 0;
        char tag = '\0';
    };
    static_assert(readBoundsFor(mostMaxAliases).cells < (qsizetype(1) << 32), "a row's count takes 32 bits");

    Row rowOf(qsizetype first, const Cell *cells, qsizetype count) const;
    // The row tag a row's first cell is, as its one byte, or 0.
    char tagOf(const Cell *cells, qsizetype count) const
    {
        const QByteArrayView first = count > 0 ? view(cells[0]) : QByteArrayView();
        return isRowTag(first) ? first.front() : '\0';
    }

    QByteArray fileBytes;
    QByteArray madeBytes;
    QList<Cell> cellRefs;
    QList<Row> rowRefs;
};

} // namespace rostrel

#endif // ROSTREL_ALIASTABLE_H
