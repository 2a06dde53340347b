// A database table of N aliases kept in step: filled once, then run again
// with ten changes (three added, four changed, three removed) and with
// none. Each run times the read of the whole table, the difference and
// the apply, which should take about as long as the read, not more: only
// the ten rows are written. SQLite in a temporary folder; PostgreSQL on a
// server of its own (tests/database/postgresserver.h), where installed.
//
//   bench_database [N ...]     default N: 100000 1000000

#include "database/aliasdatabase.h"

#include "postgresserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace rostrel;

namespace {

QList<AliasRow> tableOf(int count)
{
    QList<AliasRow> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.append({QStringLiteral("user%1").arg(i),
                     QStringLiteral("user%1@example.org, team%2, \"|/usr/bin/log %1\"").arg(i).arg(i % 100)});
    return rows;
}

QList<AliasRow> withTenChanges(QList<AliasRow> rows)
{
    for (int i = 0; i < 4; ++i)
        rows[i * 1000].members = QStringLiteral("changed");
    rows.remove(rows.size() - 3, 3);
    for (int i = 0; i < 3; ++i)
        rows.append({QStringLiteral("new%1").arg(i), QStringLiteral("root")});
    return rows;
}

struct Times
{
    double readMs = 0, differenceMs = 0, applyMs = 0;
    qsizetype written = 0;
};

bool run(const DatabaseTarget &target, const QList<AliasRow> &wanted, Times &times)
{
    AliasDatabase database;
    QElapsedTimer clock;
    if (!database.open(target)) {
        std::fprintf(stderr, "%s\n", qPrintable(database.errorString()));
        return false;
    }
    clock.start();
    if (!database.readCurrent()) {
        std::fprintf(stderr, "%s\n", qPrintable(database.errorString()));
        return false;
    }
    times.readMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    const DatabaseDifference difference = database.difference(wanted);
    times.differenceMs = clock.nsecsElapsed() / 1e6;
    times.written = difference.changedRows();
    clock.restart();
    if (!database.apply(difference)) {
        std::fprintf(stderr, "%s\n", qPrintable(database.errorString()));
        return false;
    }
    times.applyMs = clock.nsecsElapsed() / 1e6;
    return true;
}

void measure(const char *kind, const QString &url, int count)
{
    DatabaseTarget target;
    QString error;
    if (!parseDatabaseTarget(url, QStringLiteral("bench%1").arg(count), target, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return;
    }
    const QList<AliasRow> rows = tableOf(count);
    const QList<AliasRow> changed = withTenChanges(rows);
    Times fill, ten, none;
    if (!run(target, rows, fill) || !run(target, changed, ten) || !run(target, changed, none))
        return;
    std::printf("| %s | %d | %.0f | %.0f | %.0f | %.0f | %lld | %.1f | %.0f |\n", kind, count, fill.applyMs,
                ten.readMs, ten.differenceMs, ten.applyMs, static_cast<long long>(ten.written),
                (ten.readMs + ten.differenceMs + ten.applyMs) / ten.readMs,
                none.readMs + none.differenceMs + none.applyMs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> counts;
    for (const QString &argument : app.arguments().mid(1))
        counts.append(argument.toInt());
    if (counts.isEmpty())
        counts = {100000, 1000000};

    QTemporaryDir folder;
    PostgresServer postgres;
    QString error;
    const bool withPostgres = !PostgresServer::binaries().isEmpty() && postgres.start(error);
    if (!withPostgres)
        std::fprintf(stderr, "PostgreSQL left out: %s\n",
                     error.isEmpty() ? "not installed" : qPrintable(error));

    std::printf("| database | aliases | fill ms | read ms | difference ms | apply 10 ms | rows written "
                "| run ÷ read | unchanged run ms |\n|---|---|---|---|---|---|---|---|---|\n");
    for (int count : counts) {
        measure("SQLite",
                QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("bench%1.db").arg(count)), count);
        if (withPostgres)
            measure("PostgreSQL", postgres.tcpUrl(QStringLiteral("writer"), QStringLiteral("writer-secret")),
                    count);
    }
    return 0;
}
