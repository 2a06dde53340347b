// Alias line generation: the lines of the aliases file, built from an
// expanded alias table.
//
// Contract: "A" rows give "name:\tm1, m2, ..."; "C" rows give "# " followed by
// each text cell and a space; a run of "B" rows gives one empty line (rows of
// other tags between them don't end the run); every other row gives nothing.
// Cells are copied as they are, except that a name holding a space or one of
// ( ) < > [ ] is written in double quotes, which the mail system reads as
// the name alone. An "A" row that the checks refuse (table/aliaschecks.h)
// gives no line. Aliases that deliver to one another in a loop, and names
// that look like other aliases or privileged ones, give their lines, with
// a warning (table/loops.h, table/lookalikes.h).
// For a virtual alias table (MapForm::Virtual, table/virtualkeys.h) an "A"
// row gives "key\tm1, m2, ...", as virtual(5) reads it: the key is the name
// with its domain in lower case, and is never quoted.

#ifndef ROSTREL_ALIASLINES_H
#define ROSTREL_ALIASLINES_H

#include "output/aliasesreader.h"
#include "table/aliastable.h"
#include "table/problem.h"
#include "table/virtualkeys.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

namespace rostrel {

// The lines a checked table gives, each made into bytes when it is wanted:
// the table is kept (shared, not copied) with which of its rows give which
// line, eight bytes a line.
class AliasLines
{
public:
    // The lines of the expanded `table`, its rows checked; problems are
    // appended to `problems`, each naming `source` and the line of the row
    // concerned.
    static AliasLines build(const AliasTable &table, const QString &source, Problems &problems,
                            MapForm form = MapForm::Aliases);

    qsizetype size() const { return lines.size(); }
    bool isEmpty() const { return lines.isEmpty(); }
    // Line `i` in UTF-8, without its line end.
    QByteArray line(qsizetype i) const;
    // Appends line `i` to `out`.
    void appendLine(qsizetype i, QByteArray &out) const;
    // The row of the table that gives line `i`.
    qsizetype rowOf(qsizetype i) const { return lines.at(i).row; }
    // The lines, each followed by a line end, handed to `take` in chunks of
    // about 64 KiB; stops, returning false, as soon as `take` does.
    bool forEachChunk(const std::function<bool(QByteArrayView)> &take) const;
    // The aliases that reading the lines back gives, as an AliasesReader
    // reading them with AliasesDetail::ForComparisonAsBytes hands them on,
    // in line order (its comments and blank lines left out). A line whose
    // members are plain (AliasRowChecker::accepts) is not made at all: its
    // cells are what the reader would find.
    void forEachAlias(const AliasesSink &take) const;
    // Every line as text (tests, small tables).
    QStringList toStringList() const;
    const AliasTable &table() const { return source; }

private:
    enum Kind : quint8 {
        Alias,
        QuotedAlias,
        VirtualAlias,
        Comment,
        Blank
    };
    struct Line
    {
        quint32 row;
        Kind kind;
        bool plain = false; // an alias whose members are plain
    };

    AliasTable source;
    MapForm form = MapForm::Aliases;
    QList<Line> lines;
};

// The lines of `table` as text: AliasLines::build(...).toStringList().
// {{"A", "team", "ann", "bob"}, {"C", "Staff"}} gives {"team:\tann, bob", "# Staff "}
// {{"A", "john smith", "john"}} gives {"\"john smith\":\tjohn"}
QStringList buildAliasLines(const AliasTable &table, const QString &source, Problems &problems);

} // namespace rostrel

#endif // ROSTREL_ALIASLINES_H
