// A PostgreSQL server of the tests' own, as the tests start it: a new
// cluster (initdb) in a temporary folder, listening on a Unix socket in
// that folder and on a free port of 127.0.0.1, stopped and removed when the
// object goes, and killed with the test when the test dies (the parent's
// death is its signal to stop).
//
// As root, the cluster belongs to the "postgres" user (Debian's server
// package makes it; "nobody" where it is missing): initdb and postgres
// refuse to run as root. Local connections (the socket) are trusted; TCP
// asks for a password (scram-sha-256), so that a login can be refused.
// Fsync is off: the cluster lives as long as the test.
//
// Where PostgreSQL is not installed, a test skips, saying so, unless
// ROSTREL_NEED_POSTGRES=1 is set (scripts/test does once it installed the
// server): then it fails.

#ifndef ROSTREL_POSTGRESSERVER_H
#define ROSTREL_POSTGRESSERVER_H

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

class PostgresServer
{
public:
    static constexpr const char *admin = "rostrel_admin";

    PostgresServer() = default;
    ~PostgresServer() { stop(); }
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    // The folder of initdb and postgres: Debian keeps them off the PATH, in
    // /usr/lib/postgresql/VERSION/bin; the newest version wins.
    static QString binaries()
    {
        QDir versions("/usr/lib/postgresql");
        QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
        for (const QString &version : found) {
            const QString bin = versions.filePath(version + "/bin");
            if (QFileInfo(bin + "/initdb").isExecutable() && QFileInfo(bin + "/postgres").isExecutable())
                return bin;
        }
        return {};
    }

    // Makes the cluster and starts the server; false with `error` when it
    // could not.
    bool start(QString &error)
    {
        if (!folder.isValid()) {
            error = "no temporary folder";
            return false;
        }
        if (!chooseUser(error) || !giveFolder(error) || !initdb(error))
            return false;
        for (int attempt = 0; attempt < 5; ++attempt) {
            serverPort = unusedPort();
            if (startServer(error))
                return createRoles(error);
        }
        return false;
    }

    // Fast shutdown: open sessions are ended, and the server waited for.
    void stop()
    {
        if (server.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(server.processId()), SIGINT);
        if (!server.waitForFinished(30000)) {
            server.kill();
            server.waitForFinished();
        }
    }

    QString socketDir() const { return folder.path(); }
    int port() const { return serverPort; }
    QString log() const { return serverLog; }

    // URLs as Rostrel takes them. `database` of the server's own ones, or
    // "mail", made by createRoles().
    QString socketUrl(const QString &user, const QString &database = "mail") const
    {
        return QStringLiteral("postgresql:///%1?host=%2&port=%3&user=%4")
                .arg(database, socketDir(), QString::number(serverPort), user);
    }
    QString tcpUrl(const QString &user, const QString &password, const QString &database = "mail") const
    {
        return QStringLiteral("postgresql://%1:%2@127.0.0.1:%3/%4")
                .arg(user, password, QString::number(serverPort), database);
    }

    // Runs `sql` as the superuser in `database`; the rows, their fields
    // joined by "|"; a failure is a failed QVERIFY in the caller's test.
    QStringList query(const QString &sql, const QString &database = "mail") const
    {
        PGconn *connection = PQconnectdb(socketUrl(admin, database).toUtf8().constData());
        QStringList rows;
        if (PQstatus(connection) != CONNECTION_OK) {
            QTest::qFail(PQerrorMessage(connection), __FILE__, __LINE__);
            PQfinish(connection);
            return rows;
        }
        PGresult *result = PQexec(connection, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            QTest::qFail(qPrintable(sql + ": " + PQresultErrorMessage(result)), __FILE__, __LINE__);
        for (int row = 0; row < PQntuples(result); ++row) {
            QStringList fields;
            for (int column = 0; column < PQnfields(result); ++column)
                fields.append(QString::fromUtf8(PQgetvalue(result, row, column)));
            rows.append(fields.join(u'|'));
        }
        PQclear(result);
        PQfinish(connection);
        return rows;
    }

private:
    bool chooseUser(QString &error)
    {
        if (::geteuid() != 0)
            return true;
        const passwd *entry = ::getpwnam("postgres");
        if (!entry)
            entry = ::getpwnam("nobody");
        if (!entry) {
            error = "running as root, and neither a postgres nor a nobody user to run the server as";
            return false;
        }
        uid = entry->pw_uid;
        gid = entry->pw_gid;
        userName = QString::fromLocal8Bit(entry->pw_name);
        return true;
    }

    // The folder holds the cluster and the socket: it must be the server
    // user's, and its parents searchable by that user.
    bool giveFolder(QString &error)
    {
        if (socketDir().toLocal8Bit().size() > 80) {
            error = "the temporary folder's path is too long for a socket: " + socketDir();
            return false;
        }
        if (uid != uid_t(-1) && ::chown(QFile::encodeName(socketDir()).constData(), uid, gid) != 0) {
            error = "can't give " + socketDir() + " to " + userName;
            return false;
        }
        return true;
    }

    // Runs as the server user, and ends when the test process ends.
    void asServerUser(QProcess &process) const
    {
        const uid_t toUid = uid;
        const gid_t toGid = gid;
        process.setChildProcessModifier([toUid, toGid] {
            if (toUid != uid_t(-1)) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(toGid) != 0 || ::setuid(toUid) != 0)
                    ::_exit(126);
            }
            // After the change of user, which would clear it.
            ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
        });
        process.setWorkingDirectory(socketDir());
        process.setProcessChannelMode(QProcess::MergedChannels);
    }

    bool initdb(QString &error)
    {
        QProcess process;
        asServerUser(process);
        process.start(binaries() + "/initdb",
                      {"-D", dataDir(), "-U", admin, "--auth-local=trust", "--auth-host=scram-sha-256",
                       "--encoding=UTF8", "--locale=C", "--no-sync", "--no-instructions"});
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            error = "initdb failed: " + QString::fromLocal8Bit(process.readAll());
            return false;
        }
        return true;
    }

    // Starts postgres itself rather than through pg_ctl, so that it is this
    // process's child and learns of its death. Ready once it says so.
    bool startServer(QString &error)
    {
        asServerUser(server);
        server.start(binaries() + "/postgres",
                     {"-D", dataDir(), "-k", socketDir(), "-h", "127.0.0.1", "-p", QString::number(serverPort),
                      "-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off",
                      "-c", "autovacuum=off", "-c", "max_connections=40", "-c", "shared_buffers=64MB",
                      "-c", "logging_collector=off", "-c", "log_min_messages=warning"});
        if (!server.waitForStarted()) {
            error = "postgres did not start: " + server.errorString();
            return false;
        }
        serverLog.clear();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            if (PQping(socketUrl(admin, "postgres").toUtf8().constData()) == PQPING_OK)
                return true;
            if (server.waitForFinished(50)) {
                serverLog += QString::fromLocal8Bit(server.readAll());
                error = "postgres stopped: " + serverLog;
                return false;
            }
            serverLog += QString::fromLocal8Bit(server.readAll());
        }
        error = "postgres did not get ready within a minute: " + serverLog;
        stop();
        return false;
    }

    // A database "mail" owned by the role that writes it ("writer", whose
    // database's public schema it may create tables in), and a role with
    // no right to its tables ("stranger").
    bool createRoles(QString &error)
    {
        const QStringList statements{
                "CREATE ROLE writer LOGIN PASSWORD 'writer-secret'",
                "CREATE ROLE stranger LOGIN PASSWORD 'stranger-secret'",
                "CREATE DATABASE mail OWNER writer",
        };
        for (const QString &sql : statements) {
            PGconn *connection = PQconnectdb(socketUrl(admin, "postgres").toUtf8().constData());
            PGresult *result = PQexec(connection, sql.toUtf8().constData());
            const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
            if (!done)
                error = sql + ": " + QString::fromUtf8(PQerrorMessage(connection));
            PQclear(result);
            PQfinish(connection);
            if (!done)
                return false;
        }
        return true;
    }

public:
    // A port nobody listens on just now; the server may still lose it to
    // another test, and start() then tries another.
    static int unusedPort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

private:
    QString dataDir() const { return socketDir() + "/data"; }

    QTemporaryDir folder{QDir::tempPath() + "/rostrel-pg-XXXXXX"};
    QProcess server;
    QString serverLog;
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
    QString userName;
    int serverPort = 0;
};

// Whether PostgreSQL is installed. Where it is not, the current test is
// skipped, saying so; under ROSTREL_NEED_POSTGRES=1 it fails instead.
inline bool postgresAtHand(const char *file, int line)
{
    if (!PostgresServer::binaries().isEmpty())
        return true;
    if (qEnvironmentVariable("ROSTREL_NEED_POSTGRES") == "1")
        QTest::qFail("PostgreSQL is not installed (scripts/test installs postgresql)", file, line);
    else
        QTest::qSkip("PostgreSQL is not installed: the PostgreSQL tables are not checked", file, line);
    return false;
}

#define SKIP_UNLESS_POSTGRES() \
    do { \
        if (!postgresAtHand(__FILE__, __LINE__)) \
            return; \
    } while (false)

// Whether the tables of `kind` ("sqlite" or "postgresql") can be tried:
// SQLite needs Qt's driver, PostgreSQL its binaries and `server` started
// (`startError` saying why it did not). Skips or fails the current test
// otherwise, as postgresAtHand() does.
inline bool databaseKindAtHand(const QString &kind, const PostgresServer *server, const QString &startError,
                               const char *file, int line)
{
    if (kind == "sqlite") {
        if (QSqlDatabase::isDriverAvailable("QSQLITE"))
            return true;
        QTest::qSkip("Qt's SQLite driver is not installed (libqt6sql6-sqlite)", file, line);
        return false;
    }
    if (!postgresAtHand(file, line))
        return false;
    if (!server) {
        QTest::qFail(qPrintable("PostgreSQL did not start: " + startError), file, line);
        return false;
    }
    return true;
}

#endif // ROSTREL_POSTGRESSERVER_H
