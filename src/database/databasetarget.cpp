#include "database/databasetarget.h"

#include <QRegularExpression>
#include <QStringList>

#include "database/libpq.h"

namespace rostrel {

namespace {

const QString sqlitePrefix = QStringLiteral("sqlite:");
const QString hiddenPassword = QStringLiteral("***");

bool isPostgresUrl(const QString &url)
{
    return url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://"));
}

QString percentDecoded(QStringView text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// Where the password stands in the URL: [start, end) of the user part's
// password, and of every password= parameter's value. libpq reads the user
// part up to the first "@" before any "/", and the parameters after the
// first "?" that follows the host part.
QList<std::pair<qsizetype, qsizetype>> passwordSpans(const QString &url)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    if (!isPostgresUrl(url))
        return spans;
    const qsizetype authority = url.indexOf(QLatin1String("://")) + 3;
    qsizetype end = authority;
    while (end < url.size() && url.at(end) != u'@' && url.at(end) != u'/')
        ++end;
    qsizetype hostStart = authority;
    if (end < url.size() && url.at(end) == u'@') {
        const qsizetype colon = url.indexOf(u':', authority);
        if (colon >= 0 && colon < end)
            spans.append({colon + 1, end});
        hostStart = end + 1;
    }
    const qsizetype query = url.indexOf(u'?', hostStart);
    if (query < 0)
        return spans;
    qsizetype start = query + 1;
    while (start <= url.size()) {
        qsizetype stop = url.indexOf(u'&', start);
        if (stop < 0)
            stop = url.size();
        const qsizetype equals = url.indexOf(u'=', start);
        if (equals >= 0 && equals < stop
            && percentDecoded(QStringView(url).mid(start, equals - start)) == QLatin1String("password"))
            spans.append({equals + 1, stop});
        start = stop + 1;
    }
    return spans;
}

// Checks a URL for PostgreSQL the way libpq will read it, without
// connecting.
bool checkPostgresUrl(const QString &url, QString &error)
{
    if (!pq::load(error))
        return false;
    char *message = nullptr;
    PQconninfoOption *options = pq::PQconninfoParse(url.toUtf8().constData(), &message);
    if (!options) {
        error = message ? withoutSecrets(QString::fromUtf8(message), url) : QStringLiteral("out of memory");
        pq::PQfreemem(message);
        return false;
    }
    pq::PQconninfoFree(options);
    return true;
}

bool takeIdentifier(const QString &name, const char *what, QString &into, QString &error)
{
    if (!isPlainIdentifier(name)) {
        error = QStringLiteral("the %1 name \"%2\" is not a plain SQL name (letters, digits and _, "
                               "not starting with a digit, at most 63)")
                        .arg(QLatin1String(what), name.left(80));
        return false;
    }
    into = name.toLower();
    return true;
}

} // namespace

bool parseDatabaseTarget(const QString &url, const QString &tableOption, DatabaseTarget &target,
                         QString &error)
{
    DatabaseTarget parsed;
    parsed.url = url;
    if (url.startsWith(sqlitePrefix)) {
        parsed.kind = DatabaseTarget::SQLite;
        parsed.path = url.mid(sqlitePrefix.size());
        if (parsed.path.isEmpty()) {
            error = QStringLiteral(
                    "sqlite: needs the path of the database file: sqlite:/var/lib/rostrel/aliases.db");
            return false;
        }
    } else if (isPostgresUrl(url)) {
        parsed.kind = DatabaseTarget::PostgreSQL;
        if (!checkPostgresUrl(url, error)) {
            error = shownUrl(url) + QStringLiteral(": ") + error;
            return false;
        }
    } else {
        error = QStringLiteral(
                        "\"%1\" is not a database Rostrel writes: sqlite:PATH or postgresql://HOST/DBNAME")
                        .arg(shownUrl(url).left(200));
        return false;
    }

    if (!tableOption.isEmpty()) {
        const QStringList names = tableOption.split(u':');
        if (names.size() != 1 && names.size() != 3) {
            error = QStringLiteral("--db-table takes TABLE or TABLE:ALIASCOLUMN:MEMBERSCOLUMN, not \"%1\"")
                            .arg(tableOption.left(200));
            return false;
        }
        if (!takeIdentifier(names.at(0), "table", parsed.table, error))
            return false;
        if (names.size() == 3
            && (!takeIdentifier(names.at(1), "alias column", parsed.aliasColumn, error)
                || !takeIdentifier(names.at(2), "members column", parsed.membersColumn, error)))
            return false;
        if (parsed.aliasColumn == parsed.membersColumn) {
            error = QStringLiteral("--db-table: the alias and members columns must differ");
            return false;
        }
    }
    target = parsed;
    return true;
}

bool isPlainIdentifier(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    return plain.match(name).hasMatch();
}

QString quotedIdentifier(const QString &name)
{
    // Only plain names get here: there is no quote inside to double.
    Q_ASSERT(isPlainIdentifier(name));
    return u'"' + name + u'"';
}

QString shownUrl(const QString &url)
{
    QString shown = url;
    const auto spans = passwordSpans(url);
    // From the last, so that the earlier positions still hold.
    for (auto span = spans.crbegin(); span != spans.crend(); ++span)
        shown.replace(span->first, span->second - span->first, hiddenPassword);
    return shown;
}

QString urlWithoutPassword(const QString &url)
{
    QString bare = url;
    const auto spans = passwordSpans(url);
    for (auto span = spans.crbegin(); span != spans.crend(); ++span) {
        qsizetype start = span->first;
        qsizetype end = span->second;
        if (url.at(start - 1) == u':') {
            --start; // user:password@ becomes user@
        } else {
            start = url.lastIndexOf(u'=', start - 1);
            while (start > 0 && url.at(start - 1) != u'?' && url.at(start - 1) != u'&')
                --start;
            if (end < url.size())
                ++end; // the "&" after it
            else if (url.at(start - 1) == u'&')
                --start; // the last parameter: the "&" before it
            else
                --start; // the only one: the "?" too
        }
        bare.remove(start, end - start);
    }
    return bare;
}

QString urlPassword(const QString &url)
{
    const auto spans = passwordSpans(url);
    return spans.isEmpty() ? QString()
                           : url.mid(spans.first().first, spans.first().second - spans.first().first);
}

QString withoutSecrets(const QString &text, const QString &url)
{
    QString cleaned = text.trimmed();
    cleaned.replace(url, shownUrl(url));
    for (const auto &[start, end] : passwordSpans(url)) {
        const QString written = url.mid(start, end - start);
        for (const QString &secret : {written, percentDecoded(written)})
            if (!secret.isEmpty())
                cleaned.replace(secret, hiddenPassword);
    }
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*\\n\\s*"));
    cleaned.replace(lineBreaks, QStringLiteral("; "));
    return cleaned;
}

QString tableName(const DatabaseTarget &target)
{
    return shownUrl(target.url) + QStringLiteral(", table ") + target.table;
}

} // namespace rostrel
