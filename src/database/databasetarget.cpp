#include "database/databasetarget.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstring>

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

// A password in a URL: [start, end) is its text; [cutStart, cutEnd) what
// a URL without it leaves out (":password" of the user part, the whole
// "password=x&" of a parameter).
struct SecretSpan
{
    qsizetype start;
    qsizetype end;
    qsizetype cutStart;
    qsizetype cutEnd;
};

bool isParameterStart(QChar c)
{
    return c == u'?' || c == u'&' || c == u';' || c == u',' || c == u'/' || c == u':' || c.isSpace();
}

// The connection keywords whose values libpq itself keeps secret: those
// PQconndefaults() marks "*", to be hidden when shown (password and
// sslpassword in libpq 15). Empty when libpq can't be loaded.
QStringList libpqSecretKeywords()
{
    QStringList keywords;
    QString why;
    if (!pq::load(why))
        return keywords;
    PQconninfoOption *defaults = pq::PQconndefaults();
    for (PQconninfoOption *option = defaults; option && option->keyword; ++option)
        if (option->dispchar && std::strchr(option->dispchar, '*'))
            keywords.append(QString::fromUtf8(option->keyword));
    pq::PQconninfoFree(defaults);
    return keywords;
}

const QStringList &secretKeywordsOfLibpq()
{
    static const QStringList keywords = libpqSecretKeywords();
    return keywords;
}

// Keys that may name a secret in a URL of another scheme, which no client
// library reads (it is refused, and shown in the refusal): password,
// passwd, pwd, secret, token... but libpq's passfile, the name of the file
// that holds one.
bool mayBeSecretKey(const QString &name)
{
    if (name == QLatin1String("passfile"))
        return false;
    return name.contains(QLatin1String("pass")) || name.contains(QLatin1String("pwd"))
            || name.contains(QLatin1String("secret")) || name.contains(QLatin1String("token"));
}

// Whether `key` names a secret in `url`: for PostgreSQL, one of libpq's
// own (its keywords are read percent-decoded and as written, in lower
// case), or any name like one where libpq can't be loaded, or for a URL
// of another scheme.
bool isSecretKey(const QString &url, QStringView key)
{
    const QString name = percentDecoded(key);
    if (isPostgresUrl(url) && !secretKeywordsOfLibpq().isEmpty())
        return secretKeywordsOfLibpq().contains(name);
    return mayBeSecretKey(name.toLower());
}

// The password of the user part: from the first ":" of the authority to its
// "@". libpq ends the user part at the first "@" before any "/"; a password
// with an unencoded "@", "/" or "?" makes it end later, at the last "@"
// before the query: the later of the two is taken, so that a password
// libpq reads otherwise is hidden whole too.
void addUserPassword(const QString &url, QList<SecretSpan> &spans)
{
    const qsizetype marker = url.indexOf(QLatin1String("://"));
    const qsizetype authority = marker < 0 ? 0 : marker + 3; // no scheme: it may still be user:password@host
    qsizetype userEnd = -1;
    qsizetype stop = authority;
    while (stop < url.size() && url.at(stop) != u'@' && url.at(stop) != u'/')
        ++stop;
    if (stop < url.size() && url.at(stop) == u'@')
        userEnd = stop;
    qsizetype query = authority;
    while (query < url.size() && url.at(query) != u'?' && url.at(query) != u'#')
        ++query;
    if (query > authority)
        userEnd = std::max(userEnd, url.lastIndexOf(u'@', query - 1));
    if (userEnd < authority)
        return;
    const qsizetype colon = url.indexOf(u':', authority);
    if (colon >= 0 && colon < userEnd)
        spans.append({colon + 1, userEnd, colon, userEnd});
}

// Every KEY=VALUE whose key names a secret, in a query, among libpq's
// keywords or anywhere else; the value runs to the next "&" or the end.
void addSecretParameters(const QString &url, QList<SecretSpan> &spans)
{
    qsizetype equals = url.indexOf(u'=');
    while (equals >= 0) {
        qsizetype keyStart = equals;
        while (keyStart > 0 && !isParameterStart(url.at(keyStart - 1)) && url.at(keyStart - 1) != u'=')
            --keyStart;
        if (keyStart == equals || !isSecretKey(url, QStringView(url).mid(keyStart, equals - keyStart))) {
            equals = url.indexOf(u'=', equals + 1);
            continue;
        }
        qsizetype end = url.indexOf(u'&', equals + 1);
        if (end < 0)
            end = url.size();
        qsizetype cutStart = keyStart;
        qsizetype cutEnd = end;
        if (end < url.size())
            ++cutEnd; // the "&" after it
        else if (keyStart > 0)
            --cutStart; // the last one: the separator before it
        spans.append({equals + 1, end, cutStart, cutEnd});
        equals = url.indexOf(u'=', end);
    }
}

// Where passwords stand in the URL, in order, none inside another (but
// what a URL without them leaves out may overlap). Only a
// sqlite:PATH holds none: the rest is read as a URL of any scheme, and
// where it can't be read, more is taken to be secret rather than less.
QList<SecretSpan> passwordSpans(const QString &url)
{
    QList<SecretSpan> spans;
    if (url.startsWith(sqlitePrefix) && !url.startsWith(QLatin1String("sqlite://")))
        return spans;
    addUserPassword(url, spans);
    addSecretParameters(url, spans);
    std::sort(spans.begin(), spans.end(),
              [](const SecretSpan &a, const SecretSpan &b) { return a.start < b.start; });
    QList<SecretSpan> apart;
    for (const SecretSpan &span : spans) {
        if (!apart.isEmpty() && span.start < apart.last().end) {
            apart.last().end = std::max(apart.last().end, span.end);
            apart.last().cutEnd = std::max(apart.last().cutEnd, span.cutEnd);
        } else {
            apart.append(span);
        }
    }
    return apart;
}

// The forms in which the URL's passwords may be shown, longest first: as
// written and decoded, and, where one holds a character that ends a
// password for some reader (an unencoded @ / ? # & or a space), each piece
// of it, which that reader may show as something else.
QStringList secretsOf(const QString &url)
{
    static const QRegularExpression ends(QStringLiteral("[@/?#&\\s]+"));
    QStringList secrets;
    for (const SecretSpan &span : passwordSpans(url)) {
        const QString written = url.mid(span.start, span.end - span.start);
        QStringList forms{written, percentDecoded(written)};
        for (const QString &piece : written.split(ends, Qt::SkipEmptyParts))
            forms << piece << percentDecoded(piece);
        for (const QString &form : forms)
            if (!form.isEmpty() && !secrets.contains(form))
                secrets.append(form);
    }
    std::sort(secrets.begin(), secrets.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return secrets;
}

// `text` with every one of `secrets` at least `shortest` characters long
// replaced by ***.
QString hidden(QString text, const QStringList &secrets, qsizetype shortest)
{
    for (const QString &secret : secrets)
        if (secret.size() >= shortest)
            text.replace(secret, hiddenPassword);
    return text;
}

// The URL as the start of a message about it: shown, and not endless.
QString named(const QString &url)
{
    return QStringLiteral("--database ") + shownUrl(url).left(200);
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
        // libpq quotes the whole URL at the end, which the message names
        // already.
        error.remove(QStringLiteral(": \"%1\"").arg(shownUrl(url)));
        return false;
    }
    pq::PQconninfoFree(options);
    return true;
}

bool takeIdentifier(const QString &name, const char *what, QString &into, QString &error)
{
    if (!isPlainIdentifier(name)) {
        error = QStringLiteral(
                        "--db-table: the %1 name \"%2\" is not a plain SQL name (letters, digits and _, "
                        "not starting with a digit, at most 63)")
                        .arg(QLatin1String(what), name.left(80));
        return false;
    }
    into = name.toLower();
    return true;
}

} // namespace

bool parseDatabaseTarget(const QString &url, const QString &tableOption, DatabaseTarget &target,
                         QString &error, const QString &timeoutOption)
{
    DatabaseTarget parsed;
    parsed.url = url;
    if (url.startsWith(sqlitePrefix)) {
        parsed.kind = DatabaseTarget::SQLite;
        parsed.path = url.mid(sqlitePrefix.size());
        if (parsed.path.isEmpty()) {
            error = QStringLiteral("--database sqlite: needs the path of the database file, such as "
                                   "/var/lib/rostrel/aliases.db");
            return false;
        }
    } else if (isPostgresUrl(url)) {
        parsed.kind = DatabaseTarget::PostgreSQL;
        if (!checkPostgresUrl(url, error)) {
            error = named(url) + QStringLiteral(": ") + error;
            return false;
        }
    } else {
        error = named(url)
                + QStringLiteral(": not a database Rostrel writes: sqlite:PATH or postgresql://HOST/DBNAME");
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
    if (!timeoutOption.isEmpty()) {
        bool number = false;
        const int seconds = timeoutOption.toInt(&number);
        if (!number || seconds < 1 || seconds > DatabaseDeadlines::maxSeconds) {
            error = QStringLiteral("--db-timeout takes whole seconds from 1 to %1, not \"%2\"")
                            .arg(QString::number(DatabaseDeadlines::maxSeconds), timeoutOption.left(200));
            return false;
        }
        parsed.deadlines.seconds = seconds;
    }
    target = parsed;
    return true;
}

QString shownSeconds(int seconds)
{
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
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
        shown.replace(span->start, span->end - span->start, hiddenPassword);
    // A password of one or two characters stays elsewhere in the URL: every
    // "a" hidden would leave nothing to read.
    return hidden(shown, secretsOf(url), 3);
}

QString urlWithoutPassword(const QString &url)
{
    // What is cut may overlap where the secrets do not (the separator
    // before the last parameter): the cuts are joined first.
    QList<std::pair<qsizetype, qsizetype>> cuts;
    for (const SecretSpan &span : passwordSpans(url)) {
        if (!cuts.isEmpty() && span.cutStart <= cuts.last().second)
            cuts.last().second = std::max(cuts.last().second, span.cutEnd);
        else
            cuts.append({span.cutStart, span.cutEnd});
    }
    // Parameters cut to the end leave no separator behind them.
    if (!cuts.isEmpty() && cuts.last().second == url.size() && cuts.last().first > 0
        && (url.at(cuts.last().first - 1) == u'?' || url.at(cuts.last().first - 1) == u'&'))
        --cuts.last().first;
    QString bare = url;
    for (auto cut = cuts.crbegin(); cut != cuts.crend(); ++cut)
        bare.remove(cut->first, cut->second - cut->first);
    return bare;
}

QString blankedUrl(const QString &url)
{
    QString blanked = url;
    for (const SecretSpan &span : passwordSpans(url))
        blanked.replace(span.start, span.end - span.start, QString(span.end - span.start, u'*'));
    return blanked;
}

bool urlHoldsSecret(const QString &url)
{
    const auto spans = passwordSpans(url);
    return std::any_of(spans.cbegin(), spans.cend(),
                       [](const SecretSpan &span) { return span.end > span.start; });
}

QString urlPassword(const QString &url)
{
    const auto spans = passwordSpans(url);
    return spans.isEmpty() ? QString()
                           : url.mid(spans.first().start, spans.first().end - spans.first().start);
}

QString withoutSecrets(const QString &text, const QString &url)
{
    QString cleaned = text.trimmed();
    cleaned.replace(url, shownUrl(url));
    cleaned = hidden(cleaned, secretsOf(url), 1);
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*\\n\\s*"));
    cleaned.replace(lineBreaks, QStringLiteral("; "));
    return cleaned;
}

QString tableName(const DatabaseTarget &target)
{
    return shownUrl(target.url) + QStringLiteral(", table ") + target.table;
}

} // namespace rostrel
