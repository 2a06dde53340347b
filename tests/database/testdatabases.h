// The databases of the tests that run the program on them: PostgreSQL
// started once for the test program where it is installed
// (postgresserver.h), a new database for each case, SQLite or PostgreSQL
// alike, and the rows its table aliases holds.

#ifndef ROSTREL_TESTDATABASES_H
#define ROSTREL_TESTDATABASES_H

#include "postgresserver.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <memory>

class TestDatabases
{
public:
    // In initTestCase; a server that does not start fails the PostgreSQL cases.
    void start()
    {
        if (PostgresServer::binaries().isEmpty())
            return;
        server = std::make_unique<PostgresServer>();
        if (!server->start(startError))
            server.reset();
    }
    void stop() { server.reset(); }

    // Whether `kind` ("sqlite" or "postgresql") can be tried; skips or
    // fails the case otherwise (databaseKindAtHand).
    bool atHand(const QString &kind, const char *file, int line) const
    {
        return databaseKindAtHand(kind, server.get(), startError, file, line);
    }

    PostgresServer *postgres() const { return server.get(); }

    // A database no other case uses: a new SQLite file in `dir`, or a new
    // database of the role "writer", reached over the server's socket.
    QString newUrl(const QString &kind, const QDir &dir)
    {
        ++made;
        if (kind == "sqlite")
            return "sqlite:" + dir.filePath(QString("t%1.db").arg(made));
        const QString name = QString("run%1").arg(made);
        server->query("CREATE DATABASE " + name + " OWNER writer", "postgres");
        return server->socketUrl("writer", name);
    }

    // Runs `statements` in the database at `url` (made by newUrl()); on
    // PostgreSQL as the superuser. A failure fails the caller's test.
    void execute(const QString &kind, const QString &url, const QStringList &statements) const
    {
        if (kind != "sqlite") {
            for (const QString &statement : statements)
                server->query(statement, QUrl(url).path().mid(1));
            return;
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "execute");
            db.setDatabaseName(url.mid(QString("sqlite:").size()));
            if (!db.open())
                QTest::qFail(qPrintable("can't open " + url), __FILE__, __LINE__);
            for (const QString &statement : statements) {
                QSqlQuery query(db);
                if (!query.exec(statement))
                    QTest::qFail(qPrintable(statement + ": " + query.lastError().text()), __FILE__, __LINE__);
            }
        }
        QSqlDatabase::removeDatabase("execute");
    }

    // The rows of the table aliases at `url` (made by newUrl()),
    // "alias|members", in the order of the names.
    QStringList rows(const QString &kind, const QString &url) const
    {
        if (kind == "sqlite") {
            QStringList found;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
                db.setDatabaseName(url.mid(QString("sqlite:").size()));
                if (db.open()) {
                    QSqlQuery query("SELECT alias, members FROM aliases ORDER BY alias", db);
                    while (query.next())
                        found.append(query.value(0).toString() + "|" + query.value(1).toString());
                }
            }
            QSqlDatabase::removeDatabase("check");
            return found;
        }
        const QString database = QUrl(url).path().mid(1);
        return server->query("SELECT alias, members FROM aliases ORDER BY alias COLLATE \"C\"", database);
    }

private:
    std::unique_ptr<PostgresServer> server;
    QString startError;
    int made = 0;
};

#define SKIP_UNLESS_DATABASE(databases, kind) \
    do { \
        if (!(databases).atHand(kind, __FILE__, __LINE__)) \
            return; \
    } while (false)

#endif // ROSTREL_TESTDATABASES_H
