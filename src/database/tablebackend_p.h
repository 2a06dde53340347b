// What AliasDatabase asks of a kind of database: connect, say what the
// table is (tableshape.h), read it whole, write a difference in one
// transaction. One for SQLite (QtSql's driver), one for PostgreSQL (libpq).
//
// Contract: each call returns false on failure with `error` saying why in
// the words of the database, already cleaned of the URL's password
// (withoutSecrets); AliasDatabase adds the name of the table in front.
// write() leaves the table as it was unless it returns true, but for the
// one case it flags in `commitUnknown`: the connection went while the
// commit was under way. Into an existing table, write() first asks
// shapeAllowsWrite() inside its transaction, where the table's form can no
// longer change before the commit, and counts what each statement changed
// (RowsChanged): one row each, the one it names, or it changes nothing
// (unmeantChange).

#ifndef ROSTREL_TABLEBACKEND_P_H
#define ROSTREL_TABLEBACKEND_P_H

#include "database/aliasdatabase.h"
#include "database/aliasdifference.h"
#include "database/databasetarget.h"
#include "database/tableshape.h"

#include <memory>

class QThread;

namespace rostrel {

class TableBackend
{
public:
    virtual ~TableBackend() = default;

    virtual bool connect() = 0;
    // What the table is; shape.exists false when it is missing.
    virtual bool inspect(TableShape &shape) = 0;
    virtual bool read(TableRows &rows, const TableReadBounds &bounds) = 0;
    virtual bool write(const DatabaseDifference &difference) = 0;
    // What the connection keeps of the thread it was made on goes to
    // `thread`; called on the thread that made it.
    virtual void moveToThread(QThread *thread) { Q_UNUSED(thread); }

    // inspect() and tableShapeRefusal(): false, with `error` saying why,
    // when the table can't be inspected or may not be written.
    bool shapeAllowsWrite(const DatabaseTarget &target);

    QString error;
    bool commitUnknown = false;
};

// What statements changed: rows, and of them those whose alias is exactly
// the name a statement was given, each name once.
struct RowsChanged
{
    qsizetype rows = 0;
    qsizetype named = 0;

    RowsChanged &operator+=(const RowsChanged &other)
    {
        rows += other.rows;
        named += other.named;
        return *this;
    }
};

std::unique_ptr<TableBackend> sqliteBackend(const DatabaseTarget &target);
std::unique_ptr<TableBackend> postgresBackend(const DatabaseTarget &target);

// The SQL that makes the table; the same for both.
// CREATE TABLE "aliases" ("alias" TEXT PRIMARY KEY, "members" TEXT NOT NULL)
QString createTableSql(const DatabaseTarget &target);

// The bounds of the rows read (aliasdatabase.h), asked of each row as it
// comes, before it is kept.
class RowBounds
{
public:
    explicit RowBounds(const TableReadBounds &limits) : limits(limits) { }
    // False, with `error` saying which bound the row passes, naming it by
    // its alias (null for SQL's NULL).
    bool admit(QByteArrayView alias, QByteArrayView members, QString &error);
    // The words of a row past the bound of characters whose alias is not known.
    QString rowTooLong() const;

private:
    // "; --max-aliases raises it" where the bounds say what raises them, or "".
    QString raiser() const { return limits.raisedBy.isEmpty() ? QString() : "; " + limits.raisedBy; }

    TableReadBounds limits;
    qsizetype rows = 0;
    qint64 bytes = 0;
};

// What a write says when of `expected` rows to update or delete it found
// only `touched`: the table changed between the read and the write.
// changedMeanwhile("update", 4, 3) == "the table changed since it was read (3 of 4 rows to update were there); run again"
QString changedMeanwhile(const char *what, qsizetype expected, qsizetype touched);

// "" when the statements to `what` ("delete", "update", "insert")
// `expected` rows changed one row each, the one they name; when some names
// were not there (and nothing else changed), changedMeanwhile(); else what
// was changed.
// unmeantChange("delete", 2, {2, 1}) == "each statement must change the one row it names, but of 2 rows to delete 2 were changed, 1 of them as named: ..."
QString unmeantChange(const char *what, qsizetype expected, const RowsChanged &changed);

} // namespace rostrel

#endif // ROSTREL_TABLEBACKEND_P_H
