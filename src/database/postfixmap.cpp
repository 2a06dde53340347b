/*
 * Builds the text of a Postfix lookup-table definition for a SQLite or PostgreSQL table, and picks
 * out the rows whose alias or members Postfix may misread. A definition is put together from top
 * to bottom: comment lines for the administrator, then the settings, with the lookup query last.
 * For PostgreSQL, libpq first parses the URL, and what it finds decides both the advice on secrets
 * and the dbname and user lines. The row checks are separate from this and need nothing but the
 * kind of database and the rows, held either as QString or as UTF-8 bytes.
 */
#include "database/postfixmap.h"

#include "text/bytes.h"
#include "text/text.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

#include "database/libpq.h"

namespace rostrel {

namespace {

QString lookupQuery(const DatabaseTarget &target)
{
    // arg() replaces only % followed by a digit, so '%s' comes through untouched for Postfix to
    // fill with the key. Passing the three names in one call also keeps a "%1" inside a name from
    // being substituted again.
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = '%s'")
            .arg(quotedIdentifier(target.membersColumn), quotedIdentifier(target.table),
                 quotedIdentifier(target.aliasColumn));
}

// The connection options libpq reads from the URL that the map needs.
struct UrlOptions
{
    QString dbname;
    QString user;
    QString passfile;
    // In the order of libpq's option array, not that of the URL.
    QStringList secrets; // the keywords libpq keeps secret ("*") that the URL sets
};

UrlOptions urlOptions(const QString &url)
{
    UrlOptions found;
    QString why;
    if (!pq::load(why))
        return found; // a URL that was read had loaded it
    // With no place given for an error message, a URL that can't be parsed yields just a null
    // array: the loop below is then skipped and the result stays empty.
    PQconninfoOption *options = pq::PQconninfoParse(url.toUtf8().constData(), nullptr);
    for (PQconninfoOption *option = options; option && option->keyword; ++option) {
        // The array has an entry for every keyword libpq knows; those the URL doesn't set have a
        // null value.
        if (!option->val)
            continue;
        const QString value = QString::fromUtf8(option->val);
        if (qstrcmp(option->keyword, "dbname") == 0)
            found.dbname = value;
        else if (qstrcmp(option->keyword, "user") == 0)
            found.user = value;
        else if (qstrcmp(option->keyword, "passfile") == 0)
            found.passfile = value;
        // Only the keyword is kept, never its value, so the secret itself can't reach the
        // definition's text. An empty value counts as no secret.
        if (option->dispchar && std::strchr(option->dispchar, '*') && !value.isEmpty())
            found.secrets.append(QString::fromUtf8(option->keyword));
    }
    pq::PQconninfoFree(options);
    return found;
}

// Where the secrets of the URL go, which the map leaves out: a password to
// the passfile the URL names, where libpq looks for it; the rest into the
// query of hosts, the URL Postfix's libpq connects with, which makes this
// file one that only root and Postfix may read.
QString whereSecretsGo(const UrlOptions &options, const QString &mapFile)
{
    // A copy, from which the password is struck once the passfile takes care of it. With password
    // and sslpassword set and a passfile named, sslpassword alone remains and both pieces of
    // advice are given; without a passfile, both remain and the parameters read
    // password=...&sslpassword=...
    QStringList inHosts = options.secrets;
    QString said;
    if (!options.passfile.isEmpty() && inHosts.removeAll(QStringLiteral("password")) > 0)
        said += QStringLiteral(
                        "# The password of the --database URL is left out here: it goes in the passfile\n"
                        "# the URL names, %1, where libpq looks for it\n"
                        "# (a line HOST:PORT:DBNAME:USER:PASSWORD; mode 0600, owned by the user\n"
                        "# Postfix reads the map as).\n")
                        .arg(options.passfile);
    if (inHosts.isEmpty())
        return said;
    QStringList parameters;
    for (const QString &keyword : inHosts)
        parameters.append(keyword + QStringLiteral("=..."));
    return said
            + QStringLiteral("# The --database URL holds %1, left out of hosts here. Postfix needs\n"
                             "# %2 there: add %3 to the query of hosts (after ? or &),\n"
                             "# then let root and Postfix alone read this file:\n"
                             "#   chown root:postfix %4 && chmod 640 %4\n")
                      .arg(inHosts.join(QStringLiteral(" and ")),
                           inHosts.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"),
                           parameters.join(u'&'), mapFile);
}

// The map is added to those main.cf lists already: alone, it would take
// the place of the local aliases file (Debian's alias_maps is
// hash:/etc/aliases), and the mail system searches them in order.
QString whereItGoes(const QString &maps, const QString &map)
{
    // Only alias_maps gets the local aliases file put before the new map; for virtual_alias_maps
    // %2 is empty.
    const QString before
            = maps == QLatin1String("alias_maps") ? QStringLiteral("hash:/etc/aliases, ") : QString();
    return QStringLiteral("# In main.cf, after the maps it lists already (postconf -n %1):\n"
                          "#   %1 = %2%3\n")
            .arg(maps, before, map);
}

} // namespace

QString postfixMapConfig(const DatabaseTarget &target, const QString &mapFile, MapsParameter parameter)
{
    const bool virtualAliases = parameter == MapsParameter::VirtualAliasMaps;
    const QString maps = virtualAliases ? QStringLiteral("virtual_alias_maps") : QStringLiteral("alias_maps");
    QString config = QStringLiteral("# The %1 Rostrel keeps in %2.\n")
                             .arg(virtualAliases ? QStringLiteral("virtual aliases (virtual(5))")
                                                 : QStringLiteral("aliases"),
                                  tableName(target));
    if (target.kind == DatabaseTarget::SQLite) {
        config += whereItGoes(maps, QStringLiteral("sqlite:") + mapFile);
        // A relative path is resolved against the directory this process runs in, so the line
        // depends on where the definition is made.
        config += QStringLiteral("dbpath = %1\n").arg(QFileInfo(target.path).absoluteFilePath());
        return config + QStringLiteral("query = %1\n").arg(lookupQuery(target));
    }
    const UrlOptions options = urlOptions(target.url);
    config += whereItGoes(maps, QStringLiteral("pgsql:") + mapFile);
    if (options.secrets.isEmpty())
        config += QStringLiteral(
                "# Postfix connects as hosts says, with the user it names; the password, if\n"
                "# one is needed, goes to ~/.pgpass of the user Postfix runs as, never here.\n");
    else
        config += whereSecretsGo(options, mapFile);
    config += QStringLiteral("hosts = %1\n").arg(urlWithoutPassword(target.url));
    config += QStringLiteral("dbname = %1\n").arg(options.dbname);
    // Left out when the URL names no user, whereas dbname is written even if empty.
    if (!options.user.isEmpty())
        config += QStringLiteral("user = %1\n").arg(options.user);
    return config + QStringLiteral("query = %1\n").arg(lookupQuery(target));
}

QStringList aliasesPostfixMayMisread(const DatabaseTarget &target, const QList<AliasRow> &rows)
{
    const bool latin1 = target.kind == DatabaseTarget::PostgreSQL;
    QStringList risky;
    // toLower() folds letters beyond ASCII too, so "Örg" is risky for SQLite as well, while "örg"
    // is so only for PostgreSQL.
    for (const AliasRow &row : rows)
        if (row.alias != row.alias.toLower() || (latin1 && (!isAscii(row.alias) || !isAscii(row.members))))
            risky.append(row.alias);
    return risky;
}

QStringList aliasesPostfixMayMisread(const DatabaseTarget &target, const RowBytes &rows)
{
    const bool latin1 = target.kind == DatabaseTarget::PostgreSQL;
    // Looking for A to Z is enough because this is called only on names already known to be ASCII.
    const auto hasUpper = [](QByteArrayView ascii) {
        return std::any_of(ascii.begin(), ascii.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    };
    QStringList risky;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QByteArrayView alias = rows.alias(i);
        bool misread = false;
        // ASCII names are judged on their bytes, without making a QString of each; the outcome has
        // to match the overload for AliasRow, so a change to one rule belongs in both.
        if (isAscii(alias)) {
            misread = hasUpper(alias) || (latin1 && !isAscii(rows.members(i)));
        } else {
            const QString name = QString::fromUtf8(alias);
            // A name beyond ASCII is enough by itself for PostgreSQL; for SQLite it must be
            // decoded, since its upper-case letters can't be told byte by byte.
            misread = latin1 || name != name.toLower();
        }
        if (misread)
            risky.append(QString::fromUtf8(alias));
    }
    return risky;
}

} // namespace rostrel
