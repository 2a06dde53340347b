// A database table of N aliases kept in step: filled once, then run again
// with ten changes (three added, four changed, three removed) and with
// none. Each run times the read of the whole table, the difference and
// the apply, which should take about as long as the read, not more: only
// the ten rows are written. SQLite in a temporary folder; PostgreSQL on a
// server of its own (tests/database/postgresserver.h), where installed.
//
// Then the real program, as cron runs it: a table of N aliases from
// make_table written once, then the same table with ten aliases changed,
// `rostrel -r t.csv --database URL -w -x` side by side with
// `rostrel -r t.csv -w -x` over the aliases file of the first table; the
// fastest of three runs each, the largest peak.
//
//   bench_database [--beyond-ascii P | --old-shape] [N ...]     default N: 100000 1000000
//
// The table is of a site's shape with 1 per cent of the names beyond ASCII
// unless those switches (maketable.h) say otherwise.

#include "database/aliasdatabase.h"
#include "output/writepolicy.h"

#include "maketable.h"
#include "postgresserver.h"
#include "programrun.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace rostrel;

// A table is read as the program reads it: with an old aliases file's bounds.
static const TableReadBounds oldFileBounds{readBoundsFor(defaultMaxAliases).aliases,
                                           readBoundsFor(defaultMaxAliases).oldFileBytes,
                                           maxAliasesEntryCharacters, QString()};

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
    if (!database.readCurrent(oldFileBounds)) {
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

// The table of make_table with ten of its aliases given one more member.
bool writeTables(int count, const TableShape &shape, const QString &first, const QString &changed)
{
    if (!makeTable(count, 1, shape, first))
        return false;
    QFile in(first), out(changed);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    QList<QByteArray> lines = in.readAll().split('\n');
    int done = 0;
    for (qsizetype i = 0; i < lines.size() && done < 10; i += lines.size() / 12)
        for (qsizetype j = i; j < lines.size(); ++j)
            if (lines[j].startsWith("A,")) {
                lines[j] += ",changed@example.org";
                ++done;
                break;
            }
    return done == 10 && out.write(lines.join('\n')) > 0;
}

// The fastest of three runs of `arguments` in `dir`, `prepare` before each.
Measure bestOf(const QStringList &arguments, const QString &dir, const std::function<void()> &prepare)
{
    const QString rostrel = QCoreApplication::applicationDirPath() + QStringLiteral("/../rostrel");
    Measure best;
    for (int run = 0; run < 3; ++run) {
        prepare();
        const Measure m = runProgram(rostrel, arguments, dir, dir + QStringLiteral("/stderr.txt"));
        if (m.exitCode != 0)
            std::fprintf(stderr, "rostrel %s: exit %d\n", qPrintable(arguments.join(u' ')), m.exitCode);
        keepBest(best, m, run == 0);
    }
    return best;
}

// Ten changes written to `url` by the real program, beside the same ten
// written to the aliases file.
void measureRuns(const char *kind, const QString &url, int count, const TableShape &shape, const QString &dir)
{
    const QString first = dir + QStringLiteral("/t.csv"), changed = dir + QStringLiteral("/changed.csv");
    if (!writeTables(count, shape, first, changed)) {
        std::fprintf(stderr, "make_table failed\n");
        return;
    }
    const QStringList base{QStringLiteral("-c"), QStringLiteral("/dev/null"), QStringLiteral("-x"),
                           QStringLiteral("-w")};
    const auto fill = [&] {
        bestOf(base + QStringList{QStringLiteral("-r"), first, QStringLiteral("--database"), url}, dir,
               [] {});
        bestOf(base
                       + QStringList{QStringLiteral("-r"), first, QStringLiteral("-o"),
                                     QStringLiteral("aliases")},
               dir, [] {});
        QFile::remove(dir + QStringLiteral("/aliases.first"));
        QFile::copy(dir + QStringLiteral("/aliases"), dir + QStringLiteral("/aliases.first"));
    };
    fill();
    const Measure file = bestOf(base + QStringList{QStringLiteral("-r"), changed}, dir, [&] {
        QFile::remove(dir + QStringLiteral("/aliases"));
        QFile::copy(dir + QStringLiteral("/aliases.first"), dir + QStringLiteral("/aliases"));
    });
    const Measure database = bestOf(
            base + QStringList{QStringLiteral("-r"), changed, QStringLiteral("--database"), url}, dir, [&] {
                runProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/../rostrel"),
                           base + QStringList{QStringLiteral("-r"), first, QStringLiteral("--database"), url},
                           dir, dir + QStringLiteral("/stderr.txt"));
            });
    std::printf("| %s | %d | %.0f | %.0f | %.2f | %.0f / %.0f |\n", kind, count, file.totalMs,
                database.totalMs, database.totalMs / file.totalMs, file.peakKiB / 1024.0,
                database.peakKiB / 1024.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString shapeError;
    const QList<TableShape> shapes = takeTableShapes(arguments, shapeError);
    if (shapes.size() != 1) {
        std::fprintf(stderr, "bench_database: %s\n",
                     shapes.isEmpty() ? qPrintable(shapeError) : "one shape of table at a time");
        return 2;
    }
    QList<int> counts;
    for (const QString &argument : std::as_const(arguments))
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

    std::printf("The real program, ten aliases changed, tables of %s:\n\n| database | aliases | -w to the "
                "file ms | "
                "--database -w ms | ratio | peak MiB, file / database |\n|---|---|---|---|---|---|\n",
                qPrintable(shapes.first().name));
    for (int count : counts) {
        QTemporaryDir runs;
        measureRuns("SQLite", QStringLiteral("sqlite:") + runs.filePath(QStringLiteral("runs.db")), count,
                    shapes.first(), runs.path());
        if (withPostgres) {
            const QString name = QStringLiteral("runs%1").arg(count);
            postgres.query(QStringLiteral("CREATE DATABASE %1 OWNER writer").arg(name),
                           QStringLiteral("postgres"));
            measureRuns("PostgreSQL", postgres.socketUrl(QStringLiteral("writer"), name), count,
                        shapes.first(), runs.path());
        }
    }
    std::printf("\nThe module alone (the run's peaks come first: a child counts its parent's memory):\n\n| "
                "database | aliases | fill ms | read ms | difference ms | apply 10 ms | rows written "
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
