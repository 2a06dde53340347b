// Alias line generation: the lines of the aliases file, built from an
// expanded alias table, and the checks that they say what the table says.
//
// Contract: "A" rows give "name:\tm1, m2, ..."; "C" rows give "# " followed by
// each text cell and a space; a run of "B" rows gives one empty line (rows of
// other tags between them don't end the run); every other row gives nothing.
// Cells are copied as they are, except that a name holding a space or one of
// ( ) < > [ ] is written in double quotes, which the mail system reads as
// the name alone.
//
// An "A" row gives no line, and a problem naming its line, when:
//  - its name would be read otherwise by the mail system (errors): it starts
//    or ends with white space, holds a tab, or holds one of : " , @ % \ (an
//    alias name is a local name);
//  - a member holds an unmatched double quote, "(" or "[", which would take
//    the members after it along, an unmatched ")" or "]", or a backslash
//    outside quotes other than the one of "\name" (local delivery that
//    skips alias expansion) (errors: the mail system reads members as
//    addresses);
//  - its line would be longer than maxAliasesEntryCharacters, which the
//    next run could not read back to compare (an error);
//  - it has no members but white space, which the mail system ignores (a
//    warning);
//  - an earlier row has the same name, compared ignoring the case of ASCII
//    letters; the mail system keeps the first (a warning);
//  - it has no name (a warning).
// A name that differs from an earlier one only in the case of other letters
// gives its line, with a warning: some mail systems compare names in UTF-8.
// Aliases that deliver to one another in a loop give their lines, with a
// warning (loops.h).

#ifndef ROSTREL_ALIASLINES_H
#define ROSTREL_ALIASLINES_H

#include "aliases/aliastable.h"
#include "aliases/problem.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace rostrel {

// The checks above for "A" rows, one row after the other in table order,
// as buildAliasLines makes them.
class AliasRowChecker
{
public:
    AliasRowChecker(const QString &source, Problems &problems);

    // True when the "A" row `row`, at index `i`, gives a line; `quote` tells
    // whether its name goes in double quotes. Otherwise a problem naming
    // line i + 1 is appended to the `problems` given.
    bool accepts(qsizetype i, const QStringList &row, bool &quote);

    // The row of each alias accepted so far, by its aliasKey.
    const QHash<QString, qsizetype> &aliasRows() const { return firstRows; }

private:
    // The row of an earlier name equal to `name` (key `key`, row `i`) when
    // both are case-folded in full, or -1.
    qsizetype firstOfFoldedName(const QString &name, const QString &key, qsizetype i);
    bool warn(qsizetype i, const QString &text);
    bool fail(qsizetype i, const QString &text);

    const QString source;
    Problems &problems;
    QHash<QString, qsizetype> firstRows; // of each name, by aliasKey
    QHash<QString, qsizetype> foldedRows; // of each name outside ASCII, case-folded in full
};

// The lines of `table`. Problems are appended to `problems`, each naming
// `source` and the line of the row concerned.
// {{"A", "team", "ann", "bob"}, {"C", "Staff"}} gives {"team:\tann, bob", "# Staff "}
// {{"A", "john smith", "john"}} gives {"\"john smith\":\tjohn"}
QStringList buildAliasLines(const AliasTable &table, const QString &source, Problems &problems);

// True when `line` holds a character outside 7-bit ASCII, which the log pane
// shows in red.
// isOutsideAscii("caf\u00e9") == true, isOutsideAscii("a:\tb") == false
bool isOutsideAscii(const QString &line);

} // namespace rostrel

#endif // ROSTREL_ALIASLINES_H
