// A table of aliases in a database that Postfix queries directly (its
// sqlite: and pgsql: lookup tables), kept in step with the wanted rows
// with the promises of the aliases file: the whole change or none of it,
// only the difference, and nothing written when nothing changes.
//
// Contract: open() connects; readCurrent() first reads what an existing
// table is (its columns' types and comparison, its unique keys) and
// refuses one that one of Rostrel's statements could change otherwise than
// they name (tableshape.h: "TABLE: refused: column alias compares without
// case ..."), then reads every row in one query, streamed (no round trip
// per row); the caller then takes the difference, decides (the guard, the
// summary, a dry run) and either applies it or not. Until apply() nothing is written, the table not even
// made: a dry run leaves the database, and a missing SQLite file, as they
// were.
//
// apply() writes in one transaction, committed once: the table first when
// it is missing (alias TEXT PRIMARY KEY, members TEXT NOT NULL; an
// existing table is never dropped or made again), then the deletes, the
// updates and the inserts, in batches of prepared statements with bound
// values. A lookup beside it finds the old rows or the new ones, never a
// mixture; a row that does not change is not written. An empty difference
// sends nothing. Inside the transaction, before the first change, the
// table's form is read and judged again (it can't change from then to the
// commit), and every statement must change the one row it names: the rows
// each changed are counted, and those of a delete or an update (of every
// PostgreSQL statement) by the aliases they hold as stored. When the
// table changed between the read and the write (a row to update or delete
// is gone), nothing is changed and the message says to run again; when a
// statement changed any other row, or none where it had to (an insert), or
// stored its name otherwise, nothing is changed and the message says so. On any failure the transaction is rolled back and the
// table is as it was, but where the connection was lost during the commit
// itself: then the message says that the outcome is not known.
//
// Every message names the table as tableName() does, its URL's password
// replaced by ***, and carries the database's own words cleaned the same
// way (withoutSecrets). No call waits for ever: the target's deadlines
// (DatabaseDeadlines, databasetarget.h) bound connecting, each statement
// with its answer (on the server and in Rostrel, which past its deadline
// cancels the statement and closes the connection, and says which server
// kept it waiting and how long), and SQLite's wait for the readers'
// shared locks; a URL's own connect_timeout and a session's own
// lock_timeout and statement_timeout are kept. SQLite's journal mode is left as
// the file has it: in rollback mode a lookup that meets the commit (a few
// milliseconds for a few rows) gets "database is locked", which Postfix
// treats as a temporary failure and retries, never as an unknown alias.
//
// PostgreSQL is reached through libpq with the URL as it is; the session's
// client_encoding is UTF8.
//
// The rows read are bounded by the TableReadBounds readCurrent() is given:
// a table of more rows than its rows, of more bytes of aliases and members
// than its bytes, or with a row whose alias and members together hold more
// characters than its rowCharacters, can't be read, and the message names the table and the bound. The
// reading stops at the row past the bound, before it is kept: what is read
// is never more than the bounds and the one row that passes them.

#ifndef ROSTREL_ALIASDATABASE_H
#define ROSTREL_ALIASDATABASE_H

#include "database/aliasdifference.h"
#include "database/databasetarget.h"

#include <memory>

class QThread;

namespace rostrel {

// How much of a table is read: the caller's policy (run/ reads a table
// as it reads an old aliases file). A bound of 0 admits no row.
struct TableReadBounds
{
    qsizetype rows = 0;          // rows in all
    qint64 bytes = 0;            // bytes of aliases and members in all
    qsizetype rowCharacters = 0; // characters of one row's alias and members together
    QString raisedBy;            // what raises the rows and bytes, as a refusal says it; "" for nothing
};

class TableBackend;

class AliasDatabase
{
public:
    AliasDatabase();
    ~AliasDatabase();
    AliasDatabase(const AliasDatabase &) = delete;
    AliasDatabase &operator=(const AliasDatabase &) = delete;

    // Connects. A missing SQLite file is not made here: its folder must be
    // one it could be made in.
    bool open(const DatabaseTarget &target);
    // Reads every row; a missing table reads as none (current().exists
    // false).
    bool readCurrent(const TableReadBounds &bounds);
    const TableRows &current() const { return rows; }
    DatabaseDifference difference(const QList<AliasRow> &wanted) const { return differenceOf(rows, wanted); }
    DatabaseDifference difference(const RowBytes &wanted) const { return differenceOf(rows, wanted); }
    // Applies a difference of current(); true when it is committed, or empty.
    bool apply(const DatabaseDifference &difference);

    QString errorString() const { return error; }
    // After a failed apply(): the connection went during the commit, which
    // may or may not have taken place.
    bool outcomeUnknown() const { return unknown; }
    const DatabaseTarget &target() const { return where; }
    // Hands the connection, made and read on this thread, to `thread`,
    // which uses it from then on (QtSql's connections belong to a thread).
    void moveToThread(QThread *thread);

private:
    bool fail(const QString &what);

    DatabaseTarget where;
    std::unique_ptr<TableBackend> backend;
    TableRows rows;
    bool wasRead = false;
    bool unknown = false;
    QString error;
};

} // namespace rostrel

#endif // ROSTREL_ALIASDATABASE_H
