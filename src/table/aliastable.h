// The alias table: one row per CSV line, each row a list of cells, cell 0
// the row's tag ("A" alias, "R" reference, "C" comment, "B" blank line).
// After references are expanded a row may be empty; an empty row has no tag.

#ifndef ROSTREL_ALIASTABLE_H
#define ROSTREL_ALIASTABLE_H

#include <QList>
#include <QStringList>

namespace rostrel {

using AliasTable = QList<QStringList>;

// How large a table may be, as a file, in rows, and in cells and
// characters once loaded or expanded. Far above real sites (a 5,000-member
// list used by 500 aliases is 2.5 million cells, 60 million characters; a
// million aliases of a few members each are a file of about 90 MB), and
// small enough that the table, its alias lines and the check of the old
// file stay within a few GB together.
inline constexpr qsizetype maxTableFileBytes = 128 * 1024 * 1024;
inline constexpr qsizetype maxTableRows = 2'000'000; // each alias row costs a line and a check too
inline constexpr qsizetype maxTableCells = 8'000'000;
inline constexpr qsizetype maxTableCharacters = 200'000'000;
// The longest alias line: Rostrel reads no longer entry back from an
// aliases file to compare it. Far above real files: a line of 32 million
// characters lists more than a million addresses.
inline constexpr qsizetype maxAliasesEntryCharacters = 32'000'000;

// The tags of the row kinds, in the order above.
inline const QStringList rowTags{QStringLiteral("A"), QStringLiteral("R"), QStringLiteral("C"),
                                 QStringLiteral("B")};

// The tag of `row`, or "" for an empty row.
inline QString rowTag(const QStringList &row)
{
    return row.isEmpty() ? QString() : row.first();
}

// True when `row` is tagged `tag`; cheaper than comparing rowTag(row), which
// copies the tag, in loops over every row.
// hasTag({"A", "x"}, u"A") == true, hasTag({}, u"A") == false
inline bool hasTag(const QStringList &row, QStringView tag)
{
    return !row.isEmpty() && row.first() == tag;
}

} // namespace rostrel

#endif // ROSTREL_ALIASTABLE_H
