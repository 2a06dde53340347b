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
// Postfix goes round, through \name members, says so. Members are looked
// up in the index of names the checks made, and the aliases are numbers
// in it: linear in the cells of the aliases that have a member that may
// name an alias, and in the aliases once one does; no recursion, so a
// chain of a million aliases is followed as any other.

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
// `candidates` are the aliases among them that have a member that may name
// an alias, as their numbers in `aliasRows` (NameIndex::idOf) in table
// order (AliasRowChecker::aliasesWithLocalMembers); only they are looked
// at.
void findLoops(const AliasTable &table, const NameIndex &aliasRows, const QList<qsizetype> &candidates,
               const QString &source, Problems &problems);

} // namespace rostrel

#endif // ROSTREL_LOOPS_H
