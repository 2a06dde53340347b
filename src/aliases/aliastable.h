// The alias table: one row per CSV line, each row a list of cells, cell 0
// the row's tag ("A" alias, "R" reference, "C" comment, "B" blank line).
// After references are expanded a row may be empty; an empty row has no tag.

#ifndef ROSTREL_ALIASTABLE_H
#define ROSTREL_ALIASTABLE_H

#include <QList>
#include <QStringList>

using AliasTable = QList<QStringList>;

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

#endif // ROSTREL_ALIASTABLE_H
