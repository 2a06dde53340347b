// The checks of alias rows: whether an "A" row of an expanded table gives
// a line of the aliases file that says what the row says.
//
// Contract: an "A" row gives no line, and a problem naming its line, when:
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
// A name holding a space or one of ( ) < > [ ] goes in double quotes, which
// the mail system reads as the name alone.

#ifndef ROSTREL_ALIASCHECKS_H
#define ROSTREL_ALIASCHECKS_H

#include "table/problem.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace rostrel {

// The checks above, one "A" row after the other in table order.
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
    QHash<QString, qsizetype> firstRows;  // of each name, by aliasKey
    QHash<QString, qsizetype> foldedRows; // of each name outside ASCII, case-folded in full
};

// The length of the alias line of `row`, quotes around the name included,
// or a few characters more.
qsizetype aliasLineSize(const QStringList &row);

} // namespace rostrel

#endif // ROSTREL_ALIASCHECKS_H
