// Reference expansion: every cell that equals the name of an "R" row, in any
// other row, is replaced by that row's members, pass after pass until a pass
// replaces nothing.
//
// Contract: the result is that of the plain method (each pass walks the rows
// in order; a reference's name and members are read when the pass reaches
// its row; every other row has each cell equal to the name replaced) with
// three differences, each reported as an error (the table then does not say
// what the mail system would read):
//  - a reference whose members hold its own name while another row uses that
//    name would never end; it is not expanded, and the others go on;
//  - expansion stops when the table would grow past maxTableCells() cells or
//    maxTableCharacters() characters (aliastable.h);
//  - expansion stops after more passes than the table has rows.
// A stopped expansion leaves the table half done, unfit to be written.
// Only the rows that hold a name are visited, through an index from cell
// text to rows.

#ifndef ROSTREL_EXPANSION_H
#define ROSTREL_EXPANSION_H

#include "table/aliastable.h"
#include "table/problem.h"

#include <QStringList>

namespace rostrel {

// Replaces `name` by `members` in every row but `referenceRow`; returns the
// number of cells replaced. A row that holds `name` is left alone when
// `members` holds it too, since that replacement would never end.
// Row {"A", "x", "staff"} with name "staff", members {"ann", "bob"}
// becomes {"A", "x", "ann", "bob"}.
int substituteReference(AliasTable &table, int referenceRow, const QString &name, const QStringList &members);

// Reports, as errors, the names that expansion would put to another use
// than the table shows: an alias named like a member list (the list would
// replace the alias's name), a member list named like a row tag (it would
// replace the tag of every such row), and a list name given twice (the
// first list would replace the second one's name). Changes nothing.
// {{"R", "staff", "ann"}, {"A", "staff", "staff"}} gives an error on line 2
void checkReferenceNames(const AliasTable &table, const QString &source, Problems &problems);

// checkReferenceNames, then expandReferences, sharing the index of names
// that both need.
bool checkAndExpandReferences(AliasTable &table, const QString &source, Problems &problems);

// Expands every reference of `table` in place; false when expansion had to
// stop. The problems found are appended to `problems`, each as a message
// naming `source` and the line of the row concerned.
bool expandReferences(AliasTable &table, const QString &source, Problems &problems);

} // namespace rostrel

#endif // ROSTREL_EXPANSION_H
