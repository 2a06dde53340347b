// The PostgreSQL side, through libpq: the URL goes to PQconnectdbParams as
// it is, so every libpq way of naming a server, a password file or a
// service works. The table is read with one COPY, streamed; the changes go
// as text arrays bound in binary to three prepared statements, a batch of
// rows per round trip.

#include "database/libpq.h"
#include "database/tablebackend_p.h"

#include <QByteArray>
#include <QSet>
#include <QtEndian>

#include <cstring>
#include <memory>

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

class PostgresTable : public TableBackend
{
public:
    explicit PostgresTable(const DatabaseTarget &target) : target(target) { }
    ~PostgresTable() override { pq::PQfinish(connection); }

    bool connect() override;
    bool inspect(TableShape &shape) override;
    bool read(TableRows &rows) override;
    bool write(const DatabaseDifference &difference) override;

private:
    bool inspectColumns(TableShape &shape, QByteArray &aliasNumber);
    bool inspectKeys(TableShape &shape, const QByteArray &aliasNumber);
    Result query(const char *sql, std::initializer_list<QByteArray> parameters);
    bool tableExists(bool &exists);
    bool execute(const QString &sql, ExecStatusType expected = PGRES_COMMAND_OK);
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
};

bool PostgresTable::connect()
{
    if (!pq::load(error))
        return false;
    // Keywords before "dbname" yield to the URL's own; those after it win.
    const QByteArray url = target.url.toUtf8();
    const char *keywords[]
            = {"connect_timeout", "fallback_application_name", "dbname", "client_encoding", nullptr};
    const char *values[] = {"10", "rostrel", url.constData(), "UTF8", nullptr};
    connection = pq::PQconnectdbParams(keywords, values, 1);
    if (!connection) {
        error = QStringLiteral("out of memory");
        return false;
    }
    if (pq::PQstatus(connection) != CONNECTION_OK)
        return failedConnection();
    // A lock held elsewhere must not hang cron; a session that chose its
    // own lock_timeout keeps it.
    return execute(QStringLiteral("SELECT set_config('lock_timeout', '60s', false) "
                                  "WHERE current_setting('lock_timeout') = '0'"),
                   PGRES_TUPLES_OK);
}

bool PostgresTable::tableExists(bool &exists)
{
    const QByteArray name = quotedIdentifier(target.table).toUtf8();
    const char *values[] = {name.constData()};
    const Result result(pq::PQexecParams(connection, "SELECT to_regclass($1) IS NOT NULL", 1, nullptr, values,
                                         nullptr, nullptr, 0));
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

Result PostgresTable::query(const char *sql, std::initializer_list<QByteArray> parameters)
{
    QList<const char *> values;
    for (const QByteArray &parameter : parameters)
        values.append(parameter.constData());
    return Result(pq::PQexecParams(connection, sql, int(values.size()), nullptr, values.constData(), nullptr,
                                   nullptr, 0));
}

bool PostgresTable::inspect(TableShape &shape)
{
    QByteArray aliasNumber;
    return inspectColumns(shape, aliasNumber) && (!shape.exists || inspectKeys(shape, aliasNumber));
}

// One row when the table is there (the table's name resolved as the
// statements resolve it), then one per column found.
bool PostgresTable::inspectColumns(TableShape &shape, QByteArray &aliasNumber)
{
    const Result result
            = query("SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.atttypid, t.typname, "
                    "c.collname, c.collisdeterministic, a.attnum, k.relkind "
                    "FROM (SELECT to_regclass($1) AS oid) r JOIN pg_class k ON k.oid = r.oid "
                    "LEFT JOIN pg_attribute a ON a.attrelid = r.oid AND a.attname IN ($2, $3) "
                    "AND a.attnum > 0 AND NOT a.attisdropped "
                    "LEFT JOIN pg_type t ON t.oid = a.atttypid "
                    "LEFT JOIN pg_collation c ON c.oid = a.attcollation "
                    "WHERE r.oid IS NOT NULL",
                    {quotedIdentifier(target.table).toUtf8(), target.aliasColumn.toUtf8(),
                     target.membersColumn.toUtf8()});
    if (pq::PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        return failed(result.get());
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
    const Result result
            = query("SELECT i.indisprimary, i.indexrelid::regclass::text, "
                    "i.indnkeyatts = 1 AND i.indkey[0] = $2::int2 AND i.indexprs IS NULL, "
                    "i.indpred IS NOT NULL OR NOT i.indisvalid, c.collname, c.collisdeterministic "
                    "FROM pg_index i LEFT JOIN pg_collation c ON c.oid = i.indcollation[0] "
                    "WHERE i.indrelid = to_regclass($1) AND i.indisunique",
                    {quotedIdentifier(target.table).toUtf8(), aliasNumber});
    if (pq::PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        return failed(result.get());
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

bool PostgresTable::read(TableRows &rows)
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
    while ((length = pq::PQgetCopyData(connection, &line, 0)) > 0) {
        const char *end = line + length;
        if (end > line && end[-1] == '\n')
            --end;
        const char *tab = static_cast<const char *>(memchr(line, '\t', size_t(end - line)));
        if (tab) {
            bool aliasNull = false, membersNull = false;
            const QByteArrayView alias = copyField(line, tab, aliasBuffer, aliasNull);
            const QByteArrayView members = copyField(tab + 1, end, membersBuffer, membersNull);
            if (!aliasNull)
                rows.take(alias, members, membersNull);
        }
        pq::PQfreemem(line);
    }
    if (length == -2)
        return failedConnection();
    const Result result(pq::PQgetResult(connection));
    if (pq::PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        return failed(result.get());
    // The end of the COPY, then nothing more.
    while (PGresult *more = pq::PQgetResult(connection))
        pq::PQclear(more);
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
        const Result result(
                pq::PQexecPrepared(connection, name, withMembers ? 2 : 1, values, lengths, formats, 0));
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
    const Result result(pq::PQprepare(connection, name, text.constData(), count, types));
    if (pq::PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        return failed(result.get());
    prepared.insert(name);
    return true;
}

// The commit is the one step whose failure may hide a success: the server
// may have committed before the connection went.
bool PostgresTable::commit()
{
    const Result result(pq::PQexec(connection, "COMMIT"));
    if (pq::PQresultStatus(result.get()) == PGRES_COMMAND_OK
        && qstrcmp(pq::PQcmdStatus(result.get()), "COMMIT") == 0)
        return true;
    if (pq::PQstatus(connection) != CONNECTION_OK) {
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
    const Result result(pq::PQexec(connection, sql.toUtf8().constData()));
    return pq::PQresultStatus(result.get()) == expected || failed(result.get());
}

bool PostgresTable::failed(const PGresult *result)
{
    if (pq::PQstatus(connection) != CONNECTION_OK)
        return failedConnection();
    const char *message = result ? pq::PQresultErrorMessage(result) : pq::PQerrorMessage(connection);
    error = withoutSecrets(QString::fromUtf8(message), target.url);
    if (error.isEmpty())
        error = QStringLiteral("unexpected answer from the server");
    return false;
}

bool PostgresTable::failedConnection()
{
    error = withoutSecrets(QString::fromUtf8(pq::PQerrorMessage(connection)), target.url);
    if (error.isEmpty())
        error = QStringLiteral("the connection was lost");
    return false;
}

void PostgresTable::rollBack()
{
    if (pq::PQstatus(connection) == CONNECTION_OK)
        pq::PQclear(pq::PQexec(connection, "ROLLBACK"));
}

} // namespace

std::unique_ptr<TableBackend> postgresBackend(const DatabaseTarget &target)
{
    return std::make_unique<PostgresTable>(target);
}

} // namespace rostrel
