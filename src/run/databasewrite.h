// Writing a loaded table to a database table that the mail system queries
// (database/aliasdatabase.h), with the promises of the aliases file: the
// same refusals of a table that can't be written, the same guard against
// wipes (-f), the same change summary and marks, a dry run and a diff.
//
// Contract: the rows are the aliases of the table's lines as the mail
// system reads the aliases file made of them (output/aliasesreader.h): of
// each name the first, its key as Postfix looks it up (names.h
// foldedName: lower case), its members as postalias stores the file's
// right-hand side: parted by a comma and a space ("a, b, c"), a \name
// without its backslash. planDatabaseWrite() connects and reads the rows
// the table holds, writing nothing; carryOutDatabaseWrite() applies the
// difference in one transaction, or nothing; tryOutDatabaseWrite() says
// what it would do. Every message names the table as tableName() does,
// its password replaced by ***. For a virtual alias table
// (MapForm::Virtual) the lines are read as one (output/virtualform.h): the
// rows hold its keys, folded so too, and their values as above.

#ifndef ROSTREL_DATABASEWRITE_H
#define ROSTREL_DATABASEWRITE_H

#include "database/aliasdatabase.h"
#include "database/databasetarget.h"
#include "output/changes.h"
#include "run/aliaswrite.h"
#include "run/audit.h"
#include "run/tableload.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QThread;

namespace rostrel {

// A database's table is read with the bounds of an old aliases file
// (output/writepolicy.h): as many aliases, as many bytes, and no row longer
// than an entry of the file may be.
TableReadBounds oldFileReadBounds();

// The rows of the table's lines, in their order.
// the lines {"Root:\tann,bob", "\"john smith\":\t\\john"} give {{"root", "ann, bob"}, {"john smith", "john"}}
QList<AliasRow> databaseRows(const LineChunks &lines, MapForm form = MapForm::Aliases);
// The same in UTF-8, as the plan compares them.
RowBytes databaseRowBytes(const LineChunks &lines, MapForm form = MapForm::Aliases);

struct DatabasePlan
{
    QString tableName; // the table file, for the audit
    QString target;    // the database table, as messages name it
    QString refusal;   // why nothing is written; "" when it may be
    bool forceAllows = false;
    bool failed = false; // the refusal is a failure to connect or read
    DatabaseDifference difference;
    AliasChanges changes;
    QStringList misread; // aliases Postfix may not find as stored (postfixmap.h)
    RowBytes wanted;     // databaseRowBytes
    MapForm form = MapForm::Aliases;
    std::shared_ptr<AliasDatabase> database; // connected, its rows read
};

// The database table connected to and read on a thread of its own, while
// the table loads on this one: start() begins, take() waits for it and
// hands the database over, once, for the target started. Nothing is
// written, and nothing said: a failure to connect or read is the plan's
// refusal, as planDatabaseWrite would meet it. The object waits for the
// reading when it goes before take().
class DatabaseReadAhead
{
public:
    DatabaseReadAhead();
    ~DatabaseReadAhead();
    DatabaseReadAhead(const DatabaseReadAhead &) = delete;
    DatabaseReadAhead &operator=(const DatabaseReadAhead &) = delete;

    void start(const DatabaseTarget &target);
    // The database, connected and its rows read unless `read` is false
    // (its errorString() says why); null when start() was not called for
    // `target`, or it was taken already.
    std::shared_ptr<AliasDatabase> take(const DatabaseTarget &target, bool &read);

private:
    DatabaseTarget started;
    std::unique_ptr<QThread> thread;
    std::shared_ptr<AliasDatabase> database;
    bool wasRead = false;
};

// `readAhead`, when given, may hold the rows read already.
DatabasePlan planDatabaseWrite(TableState state, const QString &tableName, const AliasLines &lines,
                               const DatabaseTarget &target, bool force, MapForm form = MapForm::Aliases,
                               DatabaseReadAhead *readAhead = nullptr);

WriteOutcome carryOutDatabaseWrite(const DatabasePlan &plan);
WriteOutcome tryOutDatabaseWrite(const DatabasePlan &plan);

// The change as a unified diff of the rows as the aliases file would show
// them, "alias:\tmembers" ("key\tmembers" for a virtual alias table), each
// side in the order of the names; "" when nothing changes.
QByteArray databaseDiff(const DatabasePlan &plan);

// The warning for aliases that Postfix may not find as stored, or "".
QString misreadWarning(const DatabasePlan &plan);

// A database write as a review shows it before anything is written: the
// plan, its connection closed (a connection serves the thread that opened
// it alone), and the diff of its rows.
struct DatabaseReview
{
    DatabasePlan plan;
    QByteArray diff;                // the first maxDiffLines lines of the rows' diff
    qsizetype diffLinesLeftOut = 0; // how many it had past them

    // The guard keeps the rows, and only a forced write would replace them.
    bool guardRefuses() const { return !plan.refusal.isEmpty() && plan.forceAllows; }
    // Rows would change: allowed and not the same, or refused by the guard alone.
    bool wouldChange() const
    {
        return plan.refusal.isEmpty() ? !plan.difference.isEmpty() : plan.forceAllows;
    }
};

// The review of the plan made (run/write.h planWrites), on the thread
// that made it; it reads nothing again.
DatabaseReview reviewDatabaseWrite(const DatabasePlan &plan);

// What was written, for the log: "TABLE: Aliases changed: 1 added (team)";
// "" when the write changed no alias.
QString databaseChangeLine(const DatabasePlan &plan);

// Whether `later` writes the same rows as `reviewed`: false when the rows
// of the table changed since it was planned.
bool sameDatabaseChange(const DatabasePlan &reviewed, const DatabasePlan &later);
// Refuses `plan`, not refused otherwise, when it does not write the same
// rows as `reviewed`: true, with the plan's refusal saying so.
bool refuseUnlessAsReviewed(const DatabasePlan &reviewed, DatabasePlan &plan);

// The lines that a database write leaves in the audit trail (run/audit.h).
AuditTrail databaseAuditTrail(const DatabasePlan &plan, const WriteOutcome &outcome);

// A database table and an aliases file are written in that order, the
// file only once the table is, so that a file never says what the database
// does not (run/write.h, for the window and the run without one alike).
// What is said when the database was not written, of the aliases file
// `path` kept:
QString fileKeptForDatabase(const QString &path);
// when the aliases file `path` was not written, of the rows of `target`
// (as tableName() names it) kept:
QString rowsKeptForFile(const QString &target, const QString &path);
// and when the database was, but the file not:
QString databaseWrittenFileNot(const QString &path);

} // namespace rostrel

#endif // ROSTREL_DATABASEWRITE_H
