// What a table of aliases that Rostrel did not make must be before Rostrel
// writes to it, in one place for every kind of database: each reads its
// own catalog into a TableShape, and tableShapeRefusal() judges it.
//
// Rostrel's statements name one row each by its alias (DELETE and UPDATE
// ... WHERE alias = name), and the mail system looks a name up the same
// way. They change only the row they name in a table (not a view, whose
// rows are another table's) whose alias column keeps
// every text as written, compares two texts as equal only when they are
// the same, and is the table's key: its primary key or a unique index (or
// constraint) on it alone, on every row, that compares as exactly. The
// members column must keep every text as written too. A table short of
// any of this is refused before anything is written, naming the table,
// the column or key and why, with the mend; the table Rostrel makes
// (createTableSql) is all of it. Nor may anything change rows that no
// statement names: a table with a trigger (or, in PostgreSQL, a rule) is
// refused, naming each, since the counts of what each statement changed
// (tablebackend_p.h) see only the rows the statement itself changed.
//
// Contract: tableShapeRefusal() is "" for a table that may be written,
// else one message: what is wrong, what it would do, and the mend.
//   shape.alias.comparison = Comparison::IgnoresCase, shape.alias.collation = "COLLATE NOCASE":
//   tableShapeRefusal(t, shape) == "column alias compares without case (COLLATE NOCASE), so a "
//       "statement for ROOT would change root too; give the table the form Rostrel makes, "
//       "CREATE TABLE \"aliases\" (...), or rename it and Rostrel makes it anew"
//   shape.rowChangers = {"trigger t"}:
//   tableShapeRefusal(t, shape) == "it has trigger t, which can change rows that no statement of "
//       "Rostrel's names, and the counts of the rows each statement changed can't see them; drop it, "
//       "or give Rostrel a table of its own (--db-table NEW, which Rostrel makes)"

#ifndef ROSTREL_TABLESHAPE_H
#define ROSTREL_TABLESHAPE_H

#include "database/databasetarget.h"

#include <QList>
#include <QString>

namespace rostrel {

// How a column or key takes two texts as equal.
enum class Comparison {
    Exact,                 // only the same text
    IgnoresCase,           // ROOT is root (SQLite NOCASE, PostgreSQL citext)
    IgnoresTrailingSpaces, // "root " is root (SQLite RTRIM)
    Loose,                 // texts that differ may be equal (a nondeterministic collation)
    Unknown,               // a collation the database does not say is exact
};

// What a column does with a text stored in it.
enum class Storage {
    KeepsText,    // as written
    MakesNumbers, // a text that reads as a number becomes it: 007 is 7 (SQLite's numeric affinities)
    PadsText,     // padded with spaces to its length, ignored when compared (char(n))
    OtherType,    // not a text type at all
};

struct ColumnShape
{
    bool found = false;
    QString type;       // as the database writes it: "TEXT", "character varying(64)", "citext"
    QString typeDetail; // why the database stores it so ("NUMERIC affinity"); may be ""
    Storage storage = Storage::KeepsText;
    QString collation; // its comparison as messages name it: "COLLATE NOCASE", "type citext"
    Comparison comparison = Comparison::Exact;
};

// A unique index or constraint of the table.
struct KeyShape
{
    QString name;           // as the database names it
    bool aliasAlone = true; // on the alias column alone (not on others, nor an expression)
    bool partial = false;   // on some rows only (WHERE ...), or not in force (an invalid index)
    QString collation;
    Comparison comparison = Comparison::Exact;
};

struct TableShape
{
    bool exists = false; // false: missing, and made by Rostrel
    QString notATable;   // what it is when it is no plain table: "a view", "a foreign table"; else ""
    ColumnShape alias;
    ColumnShape members;
    QList<KeyShape> uniqueKeys;
    // What changes rows of the table besides the statements that name
    // them, as messages name each: "trigger t", "trigger t on aliases_2024",
    // "rule r", "foreign key f of refs (ON DELETE CASCADE)", "a constraint
    // ON CONFLICT REPLACE".
    QStringList rowChangers;
};

QString tableShapeRefusal(const DatabaseTarget &target, const TableShape &shape);

} // namespace rostrel

#endif // ROSTREL_TABLESHAPE_H
