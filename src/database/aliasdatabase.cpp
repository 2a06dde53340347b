/*
 * Guards the order connect, read, apply over one backend, SQLite or PostgreSQL as the target's
 * kind says, and turns the backend's error into a message that names the table. A null backend
 * means not connected, and wasRead records that a read succeeded since open(); apply() needs both.
 * The lower half serves the backends: the second look at the table's form before a write, the
 * running bounds on what is read, and the judgement of row counts after a write.
 */
#include "database/aliasdatabase.h"

#include "database/tablebackend_p.h"

#include "text/text.h"

#include <algorithm>

namespace rostrel {

// Constructor and destructor are defined here because unique_ptr needs the complete TableBackend
// to delete it, and the header only declares that class.
AliasDatabase::AliasDatabase() = default;

AliasDatabase::~AliasDatabase() = default;

bool AliasDatabase::open(const DatabaseTarget &target)
{
    where = target;
    // Rows read from an earlier target must not pass for this one's: a difference taken from them
    // would name the wrong rows.
    rows = TableRows();
    wasRead = false;
    backend = target.kind == DatabaseTarget::SQLite ? sqliteBackend(target) : postgresBackend(target);
    if (!backend->connect()) {
        // The text is copied first, since reset() destroys the backend that holds it.
        const QString why = backend->error;
        backend.reset();
        return fail(shownUrl(target.url) + QStringLiteral(": can't connect: ") + why);
    }
    return true;
}

bool AliasDatabase::readCurrent(const TableReadBounds &bounds)
{
    if (!backend)
        return fail(tableName(where) + QStringLiteral(": not connected"));
    rows = TableRows();
    TableShape shape;
    if (!backend->inspect(shape))
        return fail(tableName(where) + QStringLiteral(": can't be read: ") + backend->error);
    const QString refusal = tableShapeRefusal(where, shape);
    if (!refusal.isEmpty())
        return fail(tableName(where) + QStringLiteral(": refused: ") + refusal);
    if (!backend->read(rows, bounds)) {
        // Rows taken before the failure are dropped: a difference from part of a table would
        // insert aliases that are already there.
        rows = TableRows();
        return fail(tableName(where) + QStringLiteral(": can't be read: ") + backend->error);
    }
    wasRead = true;
    return true;
}

bool AliasDatabase::apply(const DatabaseDifference &difference)
{
    // Cleared before any return, so that outcomeUnknown() speaks of the latest call only.
    unknown = false;
    if (!backend || !wasRead)
        return fail(tableName(where) + QStringLiteral(": not read, so not changed"));
    if (difference.isEmpty())
        return true;
    if (backend->write(difference))
        return true;
    unknown = backend->commitUnknown;
    if (unknown)
        return fail(tableName(where)
                    + QStringLiteral(": the connection was lost during the commit; whether the change "
                                     "was made is not known: ")
                    + backend->error);
    return fail(tableName(where) + QStringLiteral(": nothing was changed: ") + backend->error);
}

void AliasDatabase::moveToThread(QThread *thread)
{
    if (backend)
        backend->moveToThread(thread);
}

bool AliasDatabase::fail(const QString &what)
{
    error = what;
    return false;
}

// Leaves its answer in `error`: inspect()'s own text when the form can't be read, the refusal when
// it doesn't fit, and "" when writing may go on.
bool TableBackend::shapeAllowsWrite(const DatabaseTarget &target)
{
    TableShape shape;
    if (!inspect(shape))
        return false;
    error = tableShapeRefusal(target, shape);
    return error.isEmpty();
}

namespace {

// Characters as UTF-8 counts them: every byte but those that go on one.
qsizetype characters(QByteArrayView utf8)
{
    // Bytes of the form 10xxxxxx continue a character. "é" is C3 A9: C3 counts, A9 does not, so
    // one character.
    return std::count_if(utf8.begin(), utf8.end(), [](char c) { return (uchar(c) & 0xC0) != 0x80; });
}

// Ends the refusals for too many rows or bytes; a row that is too long carries its own advice.
const QString mend
        = QStringLiteral("; remove what is not aliases from it, or give another table (--db-table)");

} // namespace

// Takes each row in turn and keeps running totals, so one RowBounds serves one reading. With
// limits.rows = 2 the third call makes the count 3 and is refused.
bool RowBounds::admit(QByteArrayView alias, QByteArrayView members, QString &error)
{
    if (++rows > limits.rows) {
        error = QStringLiteral("it holds more than %1 rows, the most Rostrel reads of a table (as of an "
                               "aliases file%2)")
                        .arg(QString::number(limits.rows), raiser())
                + mend;
        return false;
    }
    const qsizetype size = alias.size() + members.size();
    // Only a row of more bytes than the bound may hold more characters.
    if (size > limits.rowCharacters && characters(alias) + characters(members) > limits.rowCharacters) {
        // A null alias means that the caller has no name to show, so the message speaks of "a
        // row".
        error = alias.isNull()
                ? rowTooLong()
                : QStringLiteral("the row of alias %1 holds more than %2 characters, the most "
                                 "an entry of an aliases file may hold; shorten it or remove it")
                          .arg(quotedForMessage(QString::fromUtf8(alias)))
                          .arg(limits.rowCharacters);
        return false;
    }
    bytes += size;
    if (bytes > limits.bytes) {
        error = QStringLiteral("its aliases and members hold more than %1 MiB, the most Rostrel reads of a "
                               "table (as of an aliases file%2)")
                        .arg(QString::number(limits.bytes / (1024 * 1024)), raiser())
                + mend;
        return false;
    }
    return true;
}

QString RowBounds::rowTooLong() const
{
    return QStringLiteral("a row holds more than %1 characters, the most an entry of an aliases file may "
                          "hold; shorten it or remove it")
            .arg(limits.rowCharacters);
}

QString createTableSql(const DatabaseTarget &target)
{
    // Names can't be bound as values, hence the quoting. One arg() call keeps a "%2" within a
    // table name from being substituted.
    return QStringLiteral("CREATE TABLE %1 (%2 TEXT PRIMARY KEY, %3 TEXT NOT NULL)")
            .arg(quotedIdentifier(target.table), quotedIdentifier(target.aliasColumn),
                 quotedIdentifier(target.membersColumn));
}

QString changedMeanwhile(const char *what, qsizetype expected, qsizetype touched)
{
    return QStringLiteral("the table changed since it was read (%1 of %2 rows to %3 were there); run again")
            .arg(QString::number(touched), QString::number(expected), QLatin1String(what));
}

// Returns "" when the counts are as expected. For 3 updates, 3 changed and 3 named pass; 2 and 2
// mean that a row has gone, so running again helps; 4 and 3 mean that a statement reached another
// row.
QString unmeantChange(const char *what, qsizetype expected, const RowsChanged &changed)
{
    if (changed.rows == expected && changed.named == expected)
        return QString();
    // An insert needs no earlier row, so a short count there can't come from one that vanished.
    if (changed.rows == changed.named && changed.named < expected && qstrcmp(what, "insert") != 0)
        return changedMeanwhile(what, expected, changed.named);
    return QStringLiteral(
                   "each statement must change the one row it names, but of %2 rows to %1 %3 were changed, "
                   "%4 of them as named: the table holds a name on several rows, or keeps or compares "
                   "names otherwise than as written (a trigger, a rule, its key)")
            .arg(QLatin1String(what), QString::number(expected), QString::number(changed.rows),
                 QString::number(changed.named));
}

} // namespace rostrel
