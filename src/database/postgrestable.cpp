// The PostgreSQL side, through libpq: the URL goes to PQconnectStartParams as
// it is, so every libpq way of naming a server, a password file or a
// service works. The table is read with one COPY, streamed; the changes go
// as text arrays bound in binary to three prepared statements, a batch of
// rows per round trip.
//
// Every statement is sent and its result awaited here, on a connection
// that never blocks (exchange()): each has until the deadline
// (DatabaseDeadlines) to be answered whole, COPY's rows included, and past
// it the connection is closed, so that nothing is committed, the server
// asked to cancel the statement, and the run says which server kept it
// waiting. The login is awaited here too (awaitConnection()), each server
// tried within connect_timeout, which a URL may make shorter, never
// longer.
//
// What the server says is outside input: its errors and notices are shown
// on one line each, every control character escaped (serverText()); of
// its notices, the first few are shown on standard error, the rest
// counted, and a server that sends more than a bound in answer to one
// statement is given up; so is one whose answer to a statement that asks
// for a few rows (all but the COPY) passes a bound of bytes.

#include "database/libpq.h"
#include "database/tablebackend_p.h"

#include "text/text.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/ioctl.h>

namespace rostrel {

namespace {

// Rows per statement: few round trips, and messages of a few megabytes.
constexpr qsizetype batchRows = 10000;
constexpr Oid textArrayOid = 1009; // text[]
constexpr Oid textOid = 25;

struct ResultFree
{
    void operator()(PGresult *result) const { pq::PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// A one-dimensional text[] in PostgreSQL's binary form: no quoting of the
// values, which go as they are.
class TextArray
{
public:
    void append(const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        appendInt(quint32(utf8.size()));
        elements += utf8;
        ++count;
    }
    QByteArray bytes() const
    {
        QByteArray header;
        const auto put = [&header](quint32 value) {
            const quint32 big = qToBigEndian(value);
            header.append(reinterpret_cast<const char *>(&big), sizeof big);
        };
        put(1);              // dimensions
        put(0);              // no NULLs
        put(textOid);        // element type
        put(quint32(count)); // length
        put(1);              // lower bound
        return header + elements;
    }
    qsizetype size() const { return count; }

private:
    void appendInt(quint32 value)
    {
        const quint32 big = qToBigEndian(value);
        elements.append(reinterpret_cast<const char *>(&big), sizeof big);
    }

    QByteArray elements;
    qsizetype count = 0;
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Takes the escape after a backslash at `p` (which points past it) into
// `bytes`; returns the position after it. COPY writes \\, \b \f \n \r \t
// \v; octal (\123) and hex (\x41) are read as the server reads them.
const char *takeEscape(const char *p, const char *end, QByteArray &bytes)
{
    static const char letters[] = "b\bf\fn\nr\rt\tv\v";
    for (const char *letter = letters; *letter; letter += 2) {
        if (*p == *letter) {
            bytes.append(letter[1]);
            return p + 1;
        }
    }
    const bool hex = *p == 'x' && p + 1 < end && hexDigit(p[1]) >= 0;
    const int base = hex ? 16 : 8;
    const char *digit = hex ? p + 1 : p;
    int value = 0, digits = 0;
    for (; digit < end && digits < (hex ? 2 : 3); ++digit, ++digits) {
        const int d = hexDigit(*digit);
        if (d < 0 || d >= base)
            break;
        value = value * base + d;
    }
    if (digits == 0) {
        bytes.append(*p); // \\ and any other character stand for themselves
        return p + 1;
    }
    bytes.append(char(value));
    return digit;
}

// One field of a row of COPY's text form, in place where it holds no
// escape, else unescaped into `buffer`; `null` for \N.
QByteArrayView copyField(const char *start, const char *end, QByteArray &buffer, bool &null)
{
    null = end - start == 2 && start[0] == '\\' && start[1] == 'N';
    if (null)
        return QByteArrayView();
    const void *backslash = memchr(start, '\\', size_t(end - start));
    if (!backslash)
        return QByteArrayView(start, end - start);
    buffer.clear();
    buffer.reserve(end - start);
    for (const char *p = start; p < end;) {
        if (*p == '\\' && p + 1 < end)
            p = takeEscape(p + 1, end, buffer);
        else
            buffer.append(*p++);
    }
    return buffer;
}

// A text of the server's (an error, a notice) as Rostrel's messages show
// it: libpq's lines (ERROR, DETAIL, HINT) joined on one, every other
// control character escaped, so that no server can write a line of its
// own, move the cursor or clear the terminal.
QString serverText(const char *text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\n[ \t]*"));
    return escapeControls(QString::fromUtf8(text).trimmed().replace(lineBreak, QStringLiteral(" ")));
}

// The notices shown, and those taken in answer to one statement: a server
// that sends more is flooding, not telling.
constexpr int shownNotices = 5;
constexpr int noticesPerStatement = 1000;

// The most bytes of an answer but a COPY's rows: Rostrel's statements ask
// for a few rows (a count, the columns and keys of a table), and a server
// that sends endless rows must not fill the memory until the deadline.
constexpr qint64 maxAnswerBytes = 16 * 1024 * 1024;

// The URL's own connect_timeout where it is shorter than `seconds`, else
// `seconds`: libpq would wait for ever for 0 (or none it can read as a
// number).
QByteArray connectTimeout(const QString &url, int seconds)
{
    char *why = nullptr;
    PQconninfoOption *options = pq::PQconninfoParse(url.toUtf8().constData(), &why);
    pq::PQfreemem(why);
    int given = 0;
    for (const PQconninfoOption *option = options; option && option->keyword; ++option) {
        if (qstrcmp(option->keyword, "connect_timeout") == 0 && option->val)
            given = QByteArray(option->val).trimmed().toInt();
    }
    pq::PQconninfoFree(options);
    return QByteArray::number(given > 0 && given < seconds ? given : seconds);
}

class PostgresTable : public TableBackend
{
public:
    explicit PostgresTable(const DatabaseTarget &target) : target(target) { }
    ~PostgresTable() override;

    bool connect() override;
    bool inspect(TableShape &shape) override;
    bool read(TableRows &rows, const TableReadBounds &bounds) override;
    bool write(const DatabaseDifference &difference) override;

private:
    bool inspectColumns(TableShape &shape, QByteArray &aliasNumber);
    bool inspectKeys(TableShape &shape, const QByteArray &aliasNumber);
    bool inspectRowChangers(TableShape &shape);
    bool query(const char *sql, std::initializer_list<QByteArray> parameters, Result &result);
    bool tableExists(bool &exists);
    bool execute(const QString &sql, ExecStatusType expected = PGRES_COMMAND_OK);
    bool awaitConnection(int seconds);
    bool exchange(int sent, Result &result);
    bool flush();
    bool takeResult(Result &result);
    bool waitFor(short events);
    bool giveUp();
    bool close();
    QString serverName() const;
    bool noticesWithinBound();
    bool answerWithinBound();
    static void takeNotice(void *table, const char *message);
    void notice(const char *message);
    bool prepare(const char *name, const QString &sql);
    bool runBatches(const char *name, const QList<AliasRow> &rows, bool withMembers, RowsChanged &changed);
    bool writeRows(const DatabaseDifference &difference);
    bool commit();
    bool failed(const PGresult *result);
    bool failedConnection();
    void rollBack();

    DatabaseTarget target;
    PGconn *connection = nullptr;
    QSet<QByteArray> prepared; // statements live as long as the session
    QDeadlineTimer deadline;   // of the statement under way
    bool closed = false;       // by Rostrel, past a deadline or a bound: `error` says why
    int connectSeconds = 0;    // while connecting: the deadline of each server tried
    qint64 notices = 0;        // of the session
    int statementNotices = 0;  // in answer to the statement under way
    qint64 answerBytes = 0;    // of it, but a COPY's rows
    QString noticesFrom;       // the server that sent the first
};

PostgresTable::~PostgresTable()
{
    pq::PQfinish(connection);
    if (notices > shownNotices)
        std::fprintf(stderr, "rostrel: warning: %s\n",
                     QStringLiteral("%1 more notices of %2 were not shown")
                             .arg(notices - shownNotices)
                             .arg(noticesFrom)
                             .toLocal8Bit()
                             .constData());
}

bool PostgresTable::connect()
{
    if (!pq::load(error))
        return false;
    // Keywords before "dbname" yield to the URL's own; those after it win.
    const DatabaseDeadlines &deadlines = target.deadlines;
    const std::pair<const char *, QByteArray> given[] = {
            {"keepalives", "1"},
            {"keepalives_idle", QByteArray::number(deadlines.keepaliveIdleSeconds())},
            {"keepalives_interval", QByteArray::number(deadlines.keepaliveIntervalSeconds())},
            {"keepalives_count", QByteArray::number(DatabaseDeadlines::keepaliveCount)},
            {"fallback_application_name", "rostrel"},
            {"dbname", target.url.toUtf8()},
            {"client_encoding", "UTF8"},
    };
    std::vector<const char *> keywords, values;
    for (const auto &[keyword, value] : given) {
        keywords.push_back(keyword);
        values.push_back(value.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // Started and awaited here, so that the notices of the login too go
    // through takeNotice() rather than libpq's own printer.
    connection = pq::PQconnectStartParams(keywords.data(), values.data(), 1);
    if (!connection) {
        error = QStringLiteral("out of memory");
        return false;
    }
    pq::PQsetNoticeProcessor(connection, takeNotice, this);
    if (!awaitConnection(connectTimeout(target.url, deadlines.connectSeconds()).toInt()))
        return false;
    if (pq::PQsetnonblocking(connection, 1) != 0)
        return failedConnection();
    // A lock held elsewhere, or a statement that runs on, must not hang
    // cron: the server gives up first, in its own words; a session that
    // chose its own timeouts keeps them.
    const QString timeout = QStringLiteral("%1ms").arg(deadlines.serverMilliseconds());
    return execute(QStringLiteral("SELECT set_config('lock_timeout', '%1', false) "
                                  "WHERE current_setting('lock_timeout') = '0' "
                                  "UNION ALL SELECT set_config('statement_timeout', '%1', false) "
                                  "WHERE current_setting('statement_timeout') = '0'")
                           .arg(timeout),
                   PGRES_TUPLES_OK);
}

// The login, each server tried (libpq tries the next when one refuses or
// fails) within `seconds` of its first step, as libpq's connect_timeout
// would bound it: a server that takes the connection and never answers
// ends the attempt.
bool PostgresTable::awaitConnection(int seconds)
{
    connectSeconds = seconds;
    QByteArray tried;
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    for (;;) {
        if (pq::PQstatus(connection) == CONNECTION_BAD)
            return failedConnection();
        const QByteArray server = QByteArray(pq::PQhost(connection)) + ' ' + pq::PQport(connection);
        if (server != tried) {
            tried = server;
            deadline.setRemainingTime(qint64(seconds) * 1000);
        }
        if (status == PGRES_POLLING_OK)
            break;
        if (status == PGRES_POLLING_FAILED)
            return failedConnection();
        if (!waitFor(status == PGRES_POLLING_READING ? POLLIN : POLLOUT))
            return false;
        status = pq::PQconnectPoll(connection);
    }
    connectSeconds = 0;
    return true;
}

bool PostgresTable::tableExists(bool &exists)
{
    const QByteArray name = quotedIdentifier(target.table).toUtf8();
    const char *values[] = {name.constData()};
    Result result;
    if (!exchange(pq::PQsendQueryParams(connection, "SELECT to_regclass($1) IS NOT NULL", 1, nullptr, values,
                                        nullptr, nullptr, 0),
                  result))
        return false;
    if (pq::PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        return failed(result.get());
    exists = pq::PQntuples(result.get()) == 1 && pq::PQgetvalue(result.get(), 0, 0)[0] == 't';
    return true;
}

// The column's type as it keeps a text: text and varchar as written,
// citext too (but compared without case), char(n) padded.
Storage postgresStorage(Oid type, const QByteArray &typeName)
{
    constexpr Oid bpcharOid = 1042, varcharOid = 1043;
    if (type == textOid || type == varcharOid || typeName == "citext")
        return Storage::KeepsText;
    return type == bpcharOid ? Storage::PadsText : Storage::OtherType;
}

Comparison postgresComparison(const char *deterministic)
{
    return qstrcmp(deterministic, "f") == 0 ? Comparison::Loose : Comparison::Exact;
}

// What a relation of pg_class.relkind `kind` is when it is no table ("" for
// a table, partitioned or not).
QString relationKind(char kind)
{
    switch (kind) {
    case 'r':
    case 'p':
        return QString();
    case 'v':
        return QStringLiteral("a view");
    case 'm':
        return QStringLiteral("a materialized view");
    case 'f':
        return QStringLiteral("a foreign table");
    default:
        return QStringLiteral("no table (relkind %1)").arg(QLatin1Char(kind));
    }
}

QString collationShown(const char *name)
{
    return QStringLiteral("COLLATE \"%1\"").arg(QString::fromUtf8(name));
}

// A statement of the inspection that returns rows; false, with `error`
// saying why, when it does not.
bool PostgresTable::query(const char *sql, std::initializer_list<QByteArray> parameters, Result &result)
{
    QList<const char *> values;
    for (const QByteArray &parameter : parameters)
        values.append(parameter.constData());
    if (!exchange(pq::PQsendQueryParams(connection, sql, int(values.size()), nullptr, values.constData(),
                                        nullptr, nullptr, 0),
                  result))
        return false;
    return pq::PQresultStatus(result.get()) == PGRES_TUPLES_OK || failed(result.get());
}

bool PostgresTable::inspect(TableShape &shape)
{
    QByteArray aliasNumber;
    return inspectColumns(shape, aliasNumber)
            && (!shape.exists || (inspectKeys(shape, aliasNumber) && inspectRowChangers(shape)));
}

// One row when the table is there (the table's name resolved as the
// statements resolve it), then one per column found.
bool PostgresTable::inspectColumns(TableShape &shape, QByteArray &aliasNumber)
{
    Result result;
    if (!query("SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.atttypid, t.typname, "
               "c.collname, c.collisdeterministic, a.attnum, k.relkind "
               "FROM (SELECT to_regclass($1) AS oid) r JOIN pg_class k ON k.oid = r.oid "
               "LEFT JOIN pg_attribute a ON a.attrelid = r.oid AND a.attname IN ($2, $3) "
               "AND a.attnum > 0 AND NOT a.attisdropped "
               "LEFT JOIN pg_type t ON t.oid = a.atttypid "
               "LEFT JOIN pg_collation c ON c.oid = a.attcollation "
               "WHERE r.oid IS NOT NULL",
               {quotedIdentifier(target.table).toUtf8(), target.aliasColumn.toUtf8(),
                target.membersColumn.toUtf8()},
               result))
        return false;
    const PGresult *rows = result.get();
    shape.exists = pq::PQntuples(rows) > 0;
    if (shape.exists)
        shape.notATable = relationKind(pq::PQgetvalue(rows, 0, 7)[0]);
    for (int row = 0; row < pq::PQntuples(rows); ++row) {
        const QString name = QString::fromUtf8(pq::PQgetvalue(rows, row, 0));
        const bool isAlias = name == target.aliasColumn;
        if (!isAlias && name != target.membersColumn)
            continue; // the table's row, no column named so
        ColumnShape &column = isAlias ? shape.alias : shape.members;
        column.found = true;
        column.type = QString::fromUtf8(pq::PQgetvalue(rows, row, 1));
        const QByteArray typeName = pq::PQgetvalue(rows, row, 3);
        column.storage = postgresStorage(Oid(QByteArray(pq::PQgetvalue(rows, row, 2)).toUInt()), typeName);
        column.collation = collationShown(pq::PQgetvalue(rows, row, 4));
        column.comparison = postgresComparison(pq::PQgetvalue(rows, row, 5));
        if (typeName == "citext") {
            column.collation = QStringLiteral("type citext");
            column.comparison = Comparison::IgnoresCase;
        }
        if (isAlias)
            aliasNumber = pq::PQgetvalue(rows, row, 6);
    }
    return true;
}

// Every unique index, those of the primary key and of UNIQUE constraints
// among them; one that is partial, on an expression or not valid (left by
// a CREATE INDEX CONCURRENTLY that failed) keeps no key.
bool PostgresTable::inspectKeys(TableShape &shape, const QByteArray &aliasNumber)
{
    if (aliasNumber.isEmpty())
        return true;
    Result result;
    if (!query("SELECT i.indisprimary, i.indexrelid::regclass::text, "
               "i.indnkeyatts = 1 AND i.indkey[0] = $2::int2 AND i.indexprs IS NULL, "
               "i.indpred IS NOT NULL OR NOT i.indisvalid, c.collname, c.collisdeterministic "
               "FROM pg_index i LEFT JOIN pg_collation c ON c.oid = i.indcollation[0] "
               "WHERE i.indrelid = to_regclass($1) AND i.indisunique",
               {quotedIdentifier(target.table).toUtf8(), aliasNumber}, result))
        return false;
    const PGresult *rows = result.get();
    for (int row = 0; row < pq::PQntuples(rows); ++row) {
        KeyShape key;
        const bool primary = pq::PQgetvalue(rows, row, 0)[0] == 't';
        key.name = primary
                ? QStringLiteral("primary key")
                : QStringLiteral("unique index ") + QString::fromUtf8(pq::PQgetvalue(rows, row, 1));
        key.aliasAlone = pq::PQgetvalue(rows, row, 2)[0] == 't';
        key.partial = pq::PQgetvalue(rows, row, 3)[0] == 't';
        key.collation = collationShown(pq::PQgetvalue(rows, row, 4));
        key.comparison = postgresComparison(pq::PQgetvalue(rows, row, 5));
        shape.uniqueKeys.append(key);
    }
    return true;
}

// What changes rows besides the statements that name them: the triggers
// of the table and of the tables beneath it (partitions and inheriting
// tables, whose rows its statements change too), but those the server
// makes for its constraints; the rules of the table, but a view's _RETURN
// (a view is refused as such); and the foreign keys that refer to any of
// them with an action (ON DELETE CASCADE), which changes the rows that
// refer, in this table or in another with triggers of its own. A disabled
// trigger is named too: the table's owner may enable it at any time, and
// one enabled for replicas fires in a session that says it is one.
bool PostgresTable::inspectRowChangers(TableShape &shape)
{
    Result result;
    if (!query("WITH RECURSIVE tree(oid) AS (SELECT to_regclass($1)::oid "
               "UNION SELECT i.inhrelid FROM pg_inherits i JOIN tree ON i.inhparent = tree.oid), "
               "acts(code, words) AS (VALUES ('c'::\"char\", 'CASCADE'), ('n', 'SET NULL'), ('d', 'SET "
               "DEFAULT')) "
               "SELECT 'trigger ' || t.tgname || CASE WHEN t.tgrelid = to_regclass($1) THEN '' "
               "ELSE ' on ' || t.tgrelid::regclass::text END, t.tgrelid = to_regclass($1) AS own "
               "FROM pg_trigger t JOIN tree ON t.tgrelid = tree.oid WHERE NOT t.tgisinternal "
               "UNION ALL SELECT 'rule ' || w.rulename, true FROM pg_rewrite w "
               "WHERE w.ev_class = to_regclass($1) AND w.rulename <> '_RETURN' "
               "UNION ALL SELECT 'foreign key ' || f.conname || ' of ' || f.conrelid::regclass::text || ' (' "
               "|| concat_ws(', ', 'ON DELETE ' || d.words, 'ON UPDATE ' || u.words) || ')', false "
               "FROM pg_constraint f JOIN tree ON f.confrelid = tree.oid "
               "LEFT JOIN acts d ON d.code = f.confdeltype LEFT JOIN acts u ON u.code = f.confupdtype "
               "WHERE f.contype = 'f' AND (d.code IS NOT NULL OR u.code IS NOT NULL) "
               "ORDER BY own DESC, 1 LIMIT 100",
               {quotedIdentifier(target.table).toUtf8()}, result))
        return false;
    const PGresult *rows = result.get();
    for (int row = 0; row < pq::PQntuples(rows); ++row)
        shape.rowChangers.append(escapeControls(QString::fromUtf8(pq::PQgetvalue(rows, row, 0))));
    return true;
}

bool PostgresTable::read(TableRows &rows, const TableReadBounds &limits)
{
    bool exists = false;
    if (!tableExists(exists))
        return false;
    rows.exists = exists;
    if (!exists)
        return true;
    const QString sql = QStringLiteral("COPY (SELECT %1, %2 FROM %3) TO STDOUT")
                                .arg(quotedIdentifier(target.aliasColumn),
                                     quotedIdentifier(target.membersColumn), quotedIdentifier(target.table));
    if (!execute(sql, PGRES_COPY_OUT))
        return false;
    char *line = nullptr;
    int length = 0;
    QByteArray aliasBuffer, membersBuffer;
    RowBounds bounds(limits);
    // Asynchronous: 0 is no row yet, awaited within the COPY's deadline.
    while ((length = pq::PQgetCopyData(connection, &line, 1)) >= 0) {
        if (length == 0) {
            if (!waitFor(POLLIN))
                return false;
            if (!pq::PQconsumeInput(connection))
                return failedConnection();
            continue;
        }
        if (!noticesWithinBound()) {
            pq::PQfreemem(line);
            return false;
        }
        const char *end = line + length;
        if (end > line && end[-1] == '\n')
            --end;
        const char *tab = static_cast<const char *>(memchr(line, '\t', size_t(end - line)));
        if (tab) {
            bool aliasNull = false, membersNull = false;
            const QByteArrayView alias = copyField(line, tab, aliasBuffer, aliasNull);
            const QByteArrayView members = copyField(tab + 1, end, membersBuffer, membersNull);
            if (!bounds.admit(alias, members, error)) {
                pq::PQfreemem(line);
                // The rest of the COPY goes with the connection.
                return close();
            }
            if (!aliasNull)
                rows.take(alias, members, membersNull);
        }
        pq::PQfreemem(line);
    }
    if (length == -2)
        return failedConnection();
    // The end of the COPY, then nothing more.
    Result result;
    if (!takeResult(result))
        return false;
    if (pq::PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        return failed(result.get());
    return true;
}

bool PostgresTable::write(const DatabaseDifference &difference)
{
    if (!execute(QStringLiteral("BEGIN")))
        return false;
    // The lock the changes take, taken first: no one changes the table's
    // form until the commit.
    if (!difference.createsTable
        && (!execute(
                    QStringLiteral("LOCK TABLE %1 IN ROW EXCLUSIVE MODE").arg(quotedIdentifier(target.table)))
            || !shapeAllowsWrite(target))) {
        rollBack();
        return false;
    }
    if (!writeRows(difference)) {
        rollBack();
        return false;
    }
    return commit();
}

bool PostgresTable::writeRows(const DatabaseDifference &difference)
{
    const QString table = quotedIdentifier(target.table);
    const QString alias = quotedIdentifier(target.aliasColumn);
    const QString members = quotedIdentifier(target.membersColumn);
    if (difference.createsTable && !execute(createTableSql(target)))
        return false;

    // Each statement gives back the rows it changed, and of them those
    // whose alias, as stored, is one of the names given: exactly, each
    // once ($1 is the names; joined, not searched row by row).
    const QString counts
            = QStringLiteral("SELECT (SELECT count(*) FROM %1), (SELECT count(DISTINCT c.a) FROM %1 c "
                             "JOIN unnest($1::text[]) AS n(name) ON c.a = n.name)");
    const QString storedAlias = QStringLiteral("%1::text COLLATE \"C\" AS a").arg(alias);
    if (!difference.deletes.isEmpty()) {
        QList<AliasRow> names;
        names.reserve(difference.deletes.size());
        for (const QString &name : difference.deletes)
            names.append({name, QString()});
        RowsChanged changed;
        if (!prepare("rostrel_delete",
                     QStringLiteral("WITH gone AS (DELETE FROM %1 WHERE %2 = ANY($1::text[]) RETURNING %3) ")
                                     .arg(table, alias, storedAlias)
                             + counts.arg(QStringLiteral("gone")))
            || !runBatches("rostrel_delete", names, false, changed))
            return false;
        error = unmeantChange("delete", difference.deletes.size(), changed);
        if (!error.isEmpty())
            return false;
    }
    if (!difference.updates.isEmpty()) {
        RowsChanged changed;
        if (!prepare("rostrel_update",
                     QStringLiteral("WITH changed AS (UPDATE %1 AS t SET %3 = v.members "
                                    "FROM unnest($1::text[], $2::text[]) AS v(alias, members) "
                                    "WHERE t.%2 = v.alias RETURNING t.%4) ")
                                     .arg(table, alias, members, storedAlias)
                             + counts.arg(QStringLiteral("changed")))
            || !runBatches("rostrel_update", difference.updates, true, changed))
            return false;
        error = unmeantChange("update", difference.updates.size(), changed);
        if (!error.isEmpty())
            return false;
    }
    if (!difference.inserts.isEmpty()) {
        RowsChanged changed;
        if (!prepare("rostrel_insert",
                     QStringLiteral("WITH added AS (INSERT INTO %1 (%2, %3) "
                                    "SELECT * FROM unnest($1::text[], $2::text[]) RETURNING %4) ")
                                     .arg(table, alias, members, storedAlias)
                             + counts.arg(QStringLiteral("added")))
            || !runBatches("rostrel_insert", difference.inserts, true, changed))
            return false;
        error = unmeantChange("insert", difference.inserts.size(), changed);
        if (!error.isEmpty())
            return false;
    }
    return true;
}

// Runs the prepared statement `name` on `rows` a batch at a time; each
// run gives the rows it changed and those of them named, added to
// `changed`.
bool PostgresTable::runBatches(const char *name, const QList<AliasRow> &rows, bool withMembers,
                               RowsChanged &changed)
{
    for (qsizetype start = 0; start < rows.size(); start += batchRows) {
        TextArray aliases, members;
        for (qsizetype i = start; i < qMin(rows.size(), start + batchRows); ++i) {
            aliases.append(rows.at(i).alias);
            if (withMembers)
                members.append(rows.at(i).members);
        }
        const QByteArray first = aliases.bytes();
        const QByteArray second = withMembers ? members.bytes() : QByteArray();
        const char *values[] = {first.constData(), second.constData()};
        const int lengths[] = {int(first.size()), int(second.size())};
        const int formats[] = {1, 1};
        Result result;
        if (!exchange(pq::PQsendQueryPrepared(connection, name, withMembers ? 2 : 1, values, lengths, formats,
                                              0),
                      result))
            return false;
        if (pq::PQresultStatus(result.get()) != PGRES_TUPLES_OK)
            return failed(result.get());
        changed += {QByteArray(pq::PQgetvalue(result.get(), 0, 0)).toLongLong(),
                    QByteArray(pq::PQgetvalue(result.get(), 0, 1)).toLongLong()};
    }
    return true;
}

bool PostgresTable::prepare(const char *name, const QString &sql)
{
    if (prepared.contains(name))
        return true;
    const Oid types[] = {textArrayOid, textArrayOid};
    const QByteArray text = sql.toUtf8();
    const int count = text.contains("$2") ? 2 : 1;
    Result result;
    if (!exchange(pq::PQsendPrepare(connection, name, text.constData(), count, types), result))
        return false;
    if (pq::PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        return failed(result.get());
    prepared.insert(name);
    return true;
}

// The commit is the one step whose failure may hide a success: the server
// may have committed before the connection went, or before its answer
// was given up.
bool PostgresTable::commit()
{
    Result result;
    const bool answered = exchange(pq::PQsendQuery(connection, "COMMIT"), result);
    if (answered && pq::PQresultStatus(result.get()) == PGRES_COMMAND_OK
        && qstrcmp(pq::PQcmdStatus(result.get()), "COMMIT") == 0)
        return true;
    if (closed || pq::PQstatus(connection) != CONNECTION_OK) {
        commitUnknown = true;
        return failedConnection();
    }
    // A transaction the server had already aborted answers COMMIT with
    // ROLLBACK.
    if (pq::PQresultStatus(result.get()) == PGRES_COMMAND_OK)
        error = QStringLiteral("the server rolled the transaction back");
    else
        failed(result.get());
    rollBack();
    return false;
}

bool PostgresTable::execute(const QString &sql, ExecStatusType expected)
{
    Result result;
    if (!exchange(pq::PQsendQuery(connection, sql.toUtf8().constData()), result))
        return false;
    return pq::PQresultStatus(result.get()) == expected || failed(result.get());
}

// Waits for the answer to the statement that `sent` (a PQsend* call's
// return) sent, within a new deadline; `result` is then the last result,
// or the one that starts a COPY, as PQexec gives it. False, with `error`
// saying why, when the statement could not be sent, the connection went
// or the deadline passed.
bool PostgresTable::exchange(int sent, Result &result)
{
    result.reset();
    if (closed)
        return false;
    deadline.setRemainingTime(target.deadlines.clientMilliseconds());
    statementNotices = 0;
    answerBytes = 0;
    if (!sent)
        return failed(nullptr);
    return flush() && takeResult(result);
}

// Sends what libpq holds of the statement; a server that reads nothing
// would otherwise keep a large batch waiting in the socket.
bool PostgresTable::flush()
{
    int pending = 0;
    while ((pending = pq::PQflush(connection)) == 1) {
        if (!waitFor(POLLIN | POLLOUT) || !answerWithinBound())
            return false;
        if (!pq::PQconsumeInput(connection))
            return failedConnection();
    }
    return pending == 0 || failedConnection();
}

bool PostgresTable::takeResult(Result &result)
{
    for (;;) {
        while (pq::PQisBusy(connection)) {
            if (!waitFor(POLLIN) || !answerWithinBound())
                return false;
            if (!pq::PQconsumeInput(connection))
                return failedConnection();
        }
        PGresult *next = pq::PQgetResult(connection);
        if (!noticesWithinBound()) {
            pq::PQclear(next);
            return false;
        }
        if (!next)
            return true;
        const ExecStatusType status = pq::PQresultStatus(next);
        result.reset(next);
        if (status == PGRES_COPY_OUT || status == PGRES_COPY_IN || status == PGRES_COPY_BOTH)
            return true;
    }
}

// Until the socket is ready for `events`, or the deadline; a server that
// floods notices is given up as one that does not answer.
bool PostgresTable::waitFor(short events)
{
    if (!noticesWithinBound())
        return false;
    pollfd socket{pq::PQsocket(connection), events, 0};
    if (socket.fd < 0)
        return failedConnection();
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return giveUp();
        const int ready = ::poll(&socket, 1, int(qMin<qint64>(left, INT_MAX)));
        if (ready > 0)
            return true; // an error or a hang-up too: libpq reads it
        if (ready < 0 && errno != EINTR) {
            error = QStringLiteral("can't wait for the server: %1")
                            .arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
    }
}

// The deadline passed: the server is asked to cancel the statement, on a
// thread of its own (libpq's cancel waits for the server, which may be
// as silent as the connection), and the connection is closed, which rolls
// back whatever it had not committed.
bool PostgresTable::giveUp()
{
    if (connectSeconds > 0) {
        error = QStringLiteral("%1 did not answer within %2 while Rostrel connected; Rostrel gave up (a "
                               "connect waits 10 seconds at most, --db-timeout SECONDS or the URL's "
                               "connect_timeout where shorter)")
                        .arg(serverName(), shownSeconds(connectSeconds));
        return close();
    }
    error = QStringLiteral("%1 did not answer within %2; Rostrel closed the connection and asked the "
                           "server to cancel the statement (--db-timeout SECONDS waits longer)")
                    .arg(serverName(), shownSeconds(target.deadlines.seconds));
    if (PGcancel *cancel = pq::PQgetCancel(connection)) {
        // libpq's own functions, which outlive the process's statics.
        std::thread([cancel, ask = pq::library().PQcancel, release = pq::library().PQfreeCancel] {
            char why[256];
            ask(cancel, why, int(sizeof why));
            release(cancel);
        }).detach();
    }
    return close();
}

// Closes the connection, keeping `error`: whatever the session had not
// committed is rolled back, and every call after fails with `error`.
bool PostgresTable::close()
{
    pq::PQfinish(connection);
    connection = nullptr;
    closed = true;
    return false;
}

// "the server 127.0.0.1 port 5432", "the server at /run/postgresql port 5432"
QString PostgresTable::serverName() const
{
    const QString host = QString::fromUtf8(pq::PQhost(connection));
    const QString port = QString::fromUtf8(pq::PQport(connection));
    const QString name = host.startsWith(u'/') ? QStringLiteral("the server at %1 port %2")
                                               : QStringLiteral("the server %1 port %2");
    return withoutSecrets(name.arg(host, port), target.url);
}

// The bytes libpq is about to read, counted before it reads them; false,
// with the connection closed, past the bound of an answer that is not a
// COPY's rows (which are taken a row at a time, and bounded as rows).
bool PostgresTable::answerWithinBound()
{
    int waiting = 0;
    if (::ioctl(pq::PQsocket(connection), FIONREAD, &waiting) == 0 && waiting > 0)
        answerBytes += waiting;
    if (answerBytes <= maxAnswerBytes)
        return true;
    error = QStringLiteral("%1 sent more than %2 MiB in answer to a statement that asks for a few rows; "
                           "Rostrel closed the connection")
                    .arg(serverName())
                    .arg(maxAnswerBytes / (1024 * 1024));
    return close();
}

// False, with the connection closed, past the bound of the notices of one
// statement.
bool PostgresTable::noticesWithinBound()
{
    if (statementNotices <= noticesPerStatement)
        return true;
    error = QStringLiteral("%1 sent more than %2 notices in answer to one statement; Rostrel closed the "
                           "connection")
                    .arg(serverName())
                    .arg(noticesPerStatement);
    return close();
}

void PostgresTable::takeNotice(void *table, const char *message)
{
    static_cast<PostgresTable *>(table)->notice(message);
}

// A notice (or a warning) of the server, shown while few, quoted and cut
// as messages quote a text.
void PostgresTable::notice(const char *message)
{
    ++statementNotices;
    if (++notices == 1)
        noticesFrom = serverName();
    if (notices <= shownNotices)
        std::fprintf(stderr, "rostrel: warning: %s\n",
                     QStringLiteral("%1 said: %2")
                             .arg(noticesFrom, quotedForMessage(serverText(message)))
                             .toLocal8Bit()
                             .constData());
}

bool PostgresTable::failed(const PGresult *result)
{
    if (closed)
        return false;
    if (pq::PQstatus(connection) != CONNECTION_OK)
        return failedConnection();
    const char *message = result ? pq::PQresultErrorMessage(result) : pq::PQerrorMessage(connection);
    error = withoutSecrets(serverText(message), target.url);
    if (error.isEmpty())
        error = QStringLiteral("unexpected answer from the server");
    return false;
}

bool PostgresTable::failedConnection()
{
    if (closed)
        return false;
    error = withoutSecrets(serverText(pq::PQerrorMessage(connection)), target.url);
    if (error.isEmpty())
        error = QStringLiteral("the connection was lost");
    return false;
}

// Keeps the error that called for it.
void PostgresTable::rollBack()
{
    if (pq::PQstatus(connection) != CONNECTION_OK)
        return;
    const QString why = error;
    Result result;
    exchange(pq::PQsendQuery(connection, "ROLLBACK"), result);
    error = why;
}

} // namespace

std::unique_ptr<TableBackend> postgresBackend(const DatabaseTarget &target)
{
    return std::make_unique<PostgresTable>(target);
}

} // namespace rostrel
