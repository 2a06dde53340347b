// Mail loops: aliases whose local members lead back to themselves.
//
// Contract: an edge goes from an alias to each of its members that names
// another alias of the table, the name compared as the mail system compares
// it (aliasKey); a member with "@", a command, a file, an include and a
// quoted member lead nowhere. Nor does a member that names its own alias:
// the local delivery agent delivers it to the user of that name, as
// sendmail does ("when an address is found in its own alias expansion,
// delivery is made to the user instead", local(8)); `carl: carl,
// backup@example.org` is no loop. A "\name" member leads to name for
// Postfix, which drops the backslash, and nowhere for sendmail, which
// delivers it to the user name (Postfix as its sendmail -bv shows it).
// Each loop, that is each set of two or more aliases that reach one another
// (the mail system bounces mail to them), is one warning on the line of its
// first alias, naming every alias of it and its line; a loop that only
// Postfix goes round, through \name members, says so. Only the cells that
// the checks found to hold a member that may name an alias are read, their
// members looked up in the index of names the checks made, the aliases
// numbers in it: linear in those cells, and in the aliases once a member
// names one; no recursion, so a chain of a million aliases is followed as
// any other.

#ifndef ROSTREL_LOOPS_H
#define ROSTREL_LOOPS_H

#include "table/aliastable.h"
#include "table/problem.h"

#include "table/nameindex.h"

#include <QString>

namespace rostrel {

// `aliasRows` gives the row of each alias that the file holds, by its
// aliasKey. {"A","a","b"}, {"A","b","a"} gives a warning on line 1 naming
// a (line 1) and b (line 2).
// A cell of an alias that holds a member that may name another alias: the
// alias as its number in the index of names (NameIndex::idOf), and the cell.
struct LocalMemberCell
{
    qint32 alias;
    qint32 cell;
};

// `candidates` are the cells of those aliases that hold a member that may
// name an alias, in table order (AliasRowChecker::localMemberCells); only
// they are looked at.
void findLoops(const AliasTable &table, const NameIndex &aliasRows, const QList<LocalMemberCell> &candidates,
               const QString &source, Problems &problems);

} // namespace rostrel

#endif // ROSTREL_LOOPS_H
