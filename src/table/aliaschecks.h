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
//  - a member holds an unmatched double quote, "(", "[" or "<", which would
//    take the members after it along, an unmatched ")", "]" or ">" (from
//    which the mail system reads back to the start of the alias's members),
//    or a backslash outside quotes other than the one of "\name" (sendmail
//    delivers it to the user name without alias expansion; Postfix drops the
//    backslash) (errors: the mail system reads members as addresses);
//  - a member is several deliveries to the mail system (an error naming
//    them): its address parser parts "/var/mail/x  y" into the file
//    /var/mail/x and the user y, at white space, a comment or a quoted word
//    between two words, or a ";" (memberreading.h); a display name before
//    angle brackets and a quoted command with its arguments are one;
//  - a member is in RFC 822 group syntax (an error naming what the mail
//    system delivers to in the group), or the mail system reads no
//    delivery in it: an empty group, only a comment (an error);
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
// For a virtual alias table (MapForm::Virtual), the name is a key and the
// members are addresses as virtualkeys.h says, each refusal an error; the
// user part of a key is checked as a name is above; no name is quoted.

#ifndef ROSTREL_ALIASCHECKS_H
#define ROSTREL_ALIASCHECKS_H

#include "table/aliastable.h"
#include "table/loops.h"
#include "table/nameindex.h"
#include "table/problem.h"
#include "table/virtualkeys.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace rostrel {

// The checks above, one "A" row after the other in table order.
class AliasRowChecker
{
public:
    AliasRowChecker(const QString &source, Problems &problems, MapForm form = MapForm::Aliases);

    // True when the "A" row `row` of `table` gives a line; `quote` tells
    // whether its name goes in double quotes. Otherwise a problem naming
    // line row + 1 is appended to the `problems` given.
    bool accepts(const AliasTable &table, qsizetype row, bool &quote);
    // The same; `plain` tells whether every member is ASCII without a
    // comma, a double quote, a backslash, a parenthesis, a bracket or white
    // space at either end, nor starts with "|", "/" or ":": a member that
    // the mail system reads as written, one cell one member, delivering to
    // an address.
    bool accepts(const AliasTable &table, qsizetype row, bool &quote, bool &plain);
    // The same for the row at index `i` given as its cells' UTF-8 or text.
    bool accepts(qsizetype i, const QList<QByteArrayView> &row, bool &quote);
    bool accepts(qsizetype i, const QStringList &row, bool &quote);

    // Room for `rows` aliases without growing.
    void reserve(qsizetype rows) { names.reserve(rows); }
    // Gets ready for the row `row` of `table`, checked a few rows on.
    void prefetch(const AliasTable &table, qsizetype row)
    {
        if (table.cellCount(row) < 2)
            return;
        const size_t hash = keyHash(table.cell(row, 1));
        aheadHashes[row % aheadRows] = {row, hash};
        names.prefetch(hash);
    }
    // The same for the row at index `i` given apart, the keyHash of whose
    // name is `hash`.
    void prefetch(qsizetype i, size_t hash)
    {
        aheadHashes[i % aheadRows] = {i, hash};
        names.prefetch(hash);
    }
    // The cells of the aliases accepted so far that hold a member that may
    // name another alias (no "@", no command, file or include): where
    // loops can be, in table order (loops.h).
    const QList<LocalMemberCell> &localMemberCells() const { return localMembers; }

    // The row of each alias accepted so far, by its name.
    const NameIndex &aliasRows() const { return names; }

private:
    struct FirstOfFold
    {
        qsizetype row;
        QByteArray name;
    };

    // The row of the first alias whose name folds as `name` (on `row`,
    // just accepted) does, when that is another alias, with its name in
    // `shadowingName`; otherwise -1.
    qsizetype firstOfFoldedName(QByteArrayView name, qsizetype row);
    template <typename Row>
    bool acceptsRow(qsizetype i, const Row &row, bool &quote, bool &plain);
    bool warn(qsizetype i, const QString &text);
    bool fail(qsizetype i, const QString &text);

    // The key hash of a name for which prefetch() was asked, rows on: the
    // name is hashed once.
    size_t hashOf(qsizetype row, QByteArrayView name) const
    {
        const AheadHash &ahead = aheadHashes[row % aheadRows];
        return ahead.row == row ? ahead.hash : keyHash(name);
    }

    struct AheadHash
    {
        qsizetype row = -1;
        size_t hash = 0;
    };
    static constexpr qsizetype aheadRows = 32;

    const QString source;
    Problems &problems;
    const MapForm form;
    NameIndex names;
    AheadHash aheadHashes[aheadRows];
    // The first name of each fold, from the first name outside ASCII on.
    QHash<QString, FirstOfFold> firstOfFold;
    QByteArray shadowingName;
    QList<LocalMemberCell> localMembers;
    QList<qint32> localCellsOfRow; // of the row being checked
};

// The length of the alias line of a row given as its cells, quotes around
// the name included, or a few characters more, counted as the aliases
// file's reader counts characters.
qsizetype aliasLineSize(const QList<QByteArrayView> &cells);

} // namespace rostrel

#endif // ROSTREL_ALIASCHECKS_H
