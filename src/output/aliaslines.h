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

#ifndef ROSTREL_ALIASLINES_H
#define ROSTREL_ALIASLINES_H

#include "table/aliastable.h"
#include "table/problem.h"

#include <QString>
#include <QStringList>

namespace rostrel {

// The lines of `table`. Problems are appended to `problems`, each naming
// `source` and the line of the row concerned.
// {{"A", "team", "ann", "bob"}, {"C", "Staff"}} gives {"team:\tann, bob", "# Staff "}
// {{"A", "john smith", "john"}} gives {"\"john smith\":\tjohn"}
QStringList buildAliasLines(const AliasTable &table, const QString &source, Problems &problems);

} // namespace rostrel

#endif // ROSTREL_ALIASLINES_H
