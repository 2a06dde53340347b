// Which database table the aliases go to, as the command line names it:
// --database URL and --db-table TABLE[:ALIASCOLUMN:MEMBERSCOLUMN].
//
// Contract: a URL is either sqlite:PATH (a file, made when missing) or
// postgresql://[user[:password]@][host][:port]/dbname[?param=value...]
// (postgres:// too), libpq's own URI form, handed to libpq as it is: a
// ?host=/run/postgresql reaches a Unix socket, and PGPASSWORD, PGPASSFILE
// and ~/.pgpass work as for every libpq client. Table and column names are
// plain SQL identifiers, [A-Za-z_][A-Za-z0-9_]* of at most 63 characters,
// and are folded to lower case as PostgreSQL folds a name written without
// quotes (Aliases is the table aliases); anything else is refused, so that
// no outside input steers the SQL. They are always written quoted, so that
// a table may be called "user".
//
// The URL is never shown as given: shownUrl() stands in for it in every
// message, its password replaced by ***, and withoutSecrets() cleans any
// text from a database library before it is shown. Both read any text as a
// URL of any scheme (or none: user:password@host), and take a password to
// be there wherever a reader might see one: in the user part (up to the
// last "@" before the query, or libpq's first one, whichever comes later),
// and in the value of every parameter that the client library keeps
// secret: for a PostgreSQL URL, the keywords libpq's PQconndefaults()
// marks "*" (password, sslpassword), read percent-decoded; for a URL of
// another scheme, which no library reads, or where libpq can't be loaded,
// every parameter or keyword whose name holds "pass", "pwd", "secret" or
// "token" (but libpq's passfile). Only sqlite:PATH holds no secret.
//
// How long a database may keep a run waiting is said in one place,
// DatabaseDeadlines, which --db-timeout SECONDS sets.

#ifndef ROSTREL_DATABASETARGET_H
#define ROSTREL_DATABASETARGET_H

#include <QString>

namespace rostrel {

// Every bound of time on a database, from one number: how long one
// statement may take, its result read whole included (--db-timeout). The
// server is asked to give up a little before (its statement_timeout and
// lock_timeout, where the session sets none), so that its own words say
// why; a server that does not answer at all (a pooler with no free
// backend, a host gone behind a firewall) is given up by Rostrel itself at
// `seconds`. Connecting, and SQLite's wait for a lock, are bounded by the
// shorter of 10 s and `seconds`. The default ends a run against a silent
// server within a minute.
struct DatabaseDeadlines
{
    static constexpr int defaultSeconds = 50;
    static constexpr int maxSeconds = 3600;

    int seconds = defaultSeconds;

    // Rostrel's own deadline for a statement and its result.
    int clientMilliseconds() const { return seconds * 1000; }
    // The server's, for its statement_timeout and lock_timeout.
    int serverMilliseconds() const { return seconds * 900; }
    // libpq's connect_timeout, for each server tried, or the URL's own
    // where shorter (never 0, libpq's "for ever"); SQLite's busy timeout.
    int connectSeconds() const { return qMin(10, seconds); }
    int lockWaitMilliseconds() const { return connectSeconds() * 1000; }
    // TCP keepalives: a peer gone silent is found within about half the
    // deadline (idle, then `keepaliveCount` probes an interval apart).
    int keepaliveIdleSeconds() const { return qMax(1, seconds / 5); }
    int keepaliveIntervalSeconds() const { return qMax(1, seconds / 10); }
    static constexpr int keepaliveCount = 3;
};

// The deadline as messages say it.
// shownSeconds(1) == "1 second", shownSeconds(50) == "50 seconds"
QString shownSeconds(int seconds);

struct DatabaseTarget
{
    enum Kind {
        SQLite,
        PostgreSQL
    };

    Kind kind = SQLite;
    QString url;  // as given
    QString path; // SQLite: the file, as given
    QString table = QStringLiteral("aliases");
    QString aliasColumn = QStringLiteral("alias");
    QString membersColumn = QStringLiteral("members");
    DatabaseDeadlines deadlines; // --db-timeout
};

// Takes --database, --db-table ("" for the default table aliases(alias,
// members)) and --db-timeout ("" for the default deadlines); false, with
// `error` saying why, when one is refused: a whole message, naming the URL
// once as shownUrl() shows it, or the --db-table or --db-timeout.
// parseDatabaseTarget("sqlite:/var/lib/mail.db", "mail:name:goes_to", t, e): t.table == "mail"
// parseDatabaseTarget("mysql://h/db", "", t, e) == false
// parseDatabaseTarget("sqlite:x.db", "", t, e, "5"): t.deadlines.seconds == 5
bool parseDatabaseTarget(const QString &url, const QString &tableOption, DatabaseTarget &target,
                         QString &error, const QString &timeoutOption = QString());

// Whether `name` may name a table or column.
// isPlainIdentifier("members_2") == true, isPlainIdentifier("a;b") == false
bool isPlainIdentifier(const QString &name);

// `name` as SQL writes it, quoted; for a name isPlainIdentifier accepts.
// quotedIdentifier("user") == "\"user\""
QString quotedIdentifier(const QString &name);

// The URL as every message shows it: the password, in the user part or as
// a password= parameter, replaced by ***, and so is every other place of
// the URL that holds it (as written or decoded), unless it is shorter than
// three characters.
// shownUrl("postgresql://ann:s3cret@db/mail") == "postgresql://ann:***@db/mail"
// shownUrl("postgresql://db/mail?password=x&sslmode=require") == "postgresql://db/mail?password=***&sslmode=require"
// shownUrl("ldap://admin:pa@ss@host/dc=example") == "ldap://admin:***@host/dc=example"
QString shownUrl(const QString &url);

// `url` without its password (in the user part, or as a password=
// parameter), for a place that must not hold one.
// urlWithoutPassword("postgresql://ann:pw@db/mail?password=x&sslmode=require")
//     == "postgresql://ann@db/mail?sslmode=require"
QString urlWithoutPassword(const QString &url);

// `url` with every character of each secret it holds (as shownUrl hides
// them where they stand) replaced by *, so that it keeps its length: what
// the command line keeps of a --database URL once the run has its own copy.
// blankedUrl("postgresql://ann:pw@db/mail?sslpassword=key") == "postgresql://ann:**@db/mail?sslpassword=***"
QString blankedUrl(const QString &url);

// Whether the URL holds a secret that shownUrl would hide.
// urlHoldsSecret("postgresql://ann@db/mail?sslpassword=x") == true, urlHoldsSecret("sqlite:/a.db") == false
bool urlHoldsSecret(const QString &url);

// The password the URL carries, as written in it ("" when none).
// urlPassword("postgresql://ann:s%40cret@db/mail") == "s%40cret"
QString urlPassword(const QString &url);

// `text` with the URL replaced by shownUrl(url), and the password, as
// written and percent-decoded, by ***; what a database library says may
// repeat either. A password with an unencoded @ / ? # & or space in it is
// hidden piece by piece too: libpq reads it as a user part and a host, a
// port or a path. Line breaks become "; ", so that a message stays one line.
// withoutSecrets("invalid URI: \"postgresql://a:pw@h:x/d\"\n", "postgresql://a:pw@h:x/d")
//     == "invalid URI: \"postgresql://a:***@h:x/d\""
QString withoutSecrets(const QString &text, const QString &url);

// The table as messages name it: the URL shown, then the table.
// tableName(t) == "sqlite:/var/lib/mail.db, table aliases"
QString tableName(const DatabaseTarget &target);

} // namespace rostrel

#endif // ROSTREL_DATABASETARGET_H
