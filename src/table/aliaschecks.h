// The checks of alias rows: whether an "A" row of an expanded table gives
// a line of the aliases file that says what the row says.
//
// Contract: an "A" row gives no line, and a problem naming its line, when:
//  - its name would be read otherwise by the mail system (errors): it starts
//    or ends with white space, holds a tab, or holds one of : " , @ % \ (an
//    alias name is a local name);
//  - its name is not what it seems (an error): it holds a character that
//    does not show (general category Cf, or Default_Ignorable_Code_Point:
//    zero-width spaces and joiners, the soft hyphen, byte-order marks), a
//    bidi control, or a space other than the ASCII one (Zs, Zl, Zp); the
//    message names the character by its code point and Unicode name, and
//    shows the name with each such character as "<U+200B>";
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
// A member holding such a character gives its line, with a warning: it is
// an address, which the mail system takes as it is. A name that differs
// from an earlier one only in the case of other letters, Unicode's full case
// folding compared ("po\ufb06master" and "postmaster"), gives its line, with
// a warning naming the earlier alias, its line and what both fold to: some
// mail systems compare names folded so (foldedName), and keep the first.
// Only a row holding a character outside ASCII costs more than one pass.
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
    // The key of the first alias whose name folds as `name` (key `key`,
    // just accepted) does, when that is another alias; otherwise "".
    QString firstOfFoldedName(const QString &name, const QString &key);
    bool warn(qsizetype i, const QString &text);
    bool fail(qsizetype i, const QString &text);

    const QString source;
    Problems &problems;
    QHash<QString, qsizetype> firstRows; // of each name, by aliasKey
    QHash<QString, QString> spellings;   // each name that is not its own key, by aliasKey
    // The key of the first name of each fold, from the first name outside
    // ASCII on.
    QHash<QString, QString> foldedKeys;
};

// The length of the alias line of `row`, quotes around the name included,
// or a few characters more.
qsizetype aliasLineSize(const QStringList &row);

} // namespace rostrel

#endif // ROSTREL_ALIASCHECKS_H
