// Alias line generation: the lines of the aliases file, built from an
// expanded alias table.
//
// Contract: "A" rows give "name:\tm1, m2, ..."; "C" rows give "# " followed by
// each text cell and a space; a run of "B" rows gives one empty line (rows of
// other tags between them don't end the run); every other row gives nothing.
// Cells are copied as they are. An "A" row without a name gives no line and
// is reported.

#ifndef ROSTREL_ALIASLINES_H
#define ROSTREL_ALIASLINES_H

#include "aliases/aliastable.h"

#include <QStringList>

// The lines of `table`. Problems are appended to `problems`, each naming
// `source` and the line of the row concerned.
// {{"A", "team", "ann", "bob"}, {"C", "Staff"}} gives {"team:\tann, bob", "# Staff "}
QStringList buildAliasLines(const AliasTable &table, const QString &source, QStringList &problems);

// True when `line` holds a character outside 7-bit ASCII, which the log pane
// shows in red.
// isOutsideAscii("caf\u00e9") == true, isOutsideAscii("a:\tb") == false
bool isOutsideAscii(const QString &line);

#endif // ROSTREL_ALIASLINES_H
