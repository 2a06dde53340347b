// Conversion benchmark: runs the real program on generated tables as a cron
// job would (rostrel -r table.csv -w -x, no display), side by side with the
// plain converter (plain_converter.cpp) on the same table, and prints the
// time of each stage, the whole times, their ratio and the peak memory.
//
//   bench_conversion [--program PATH] [--beyond-ascii P[,P...] | --old-shape] [N ...]
//                    default N: 10000 100000 200000
//
// Tables of N aliases shaped like a site's come from make_table, with 1 per
// cent of the names and members beyond ASCII or each of the percents P, or
// the earlier table with --old-shape (maketable.h). A first run writes
// the aliases file; then each case runs three times in that folder, side
// by side with the plain converter on the same table, and shows its
// fastest whole run and the ratio to the plain converter's:
//  - unchanged: the same table again (the file is left as it is);
//  - -n, 1% changed: a dry run of the table with one member more on every
//    hundredth alias, over the file of the first table;
//  - 1% changed: the same table written over that file (the nightly case);
//  - all changed: a table of the same size with other members (another
//    seed) written over it, which compares every alias.
// Each changed run starts from a copy of the first file. The files written
// must agree with the plain converter's apart from the header. A first
// table shows the stages of the unchanged runs, the write stage of the
// changed ones and the largest peak of all runs.
//
// Then the shapes that grow badly when a step is not linear: one row of
// 200,000 and 400,000 cells, one row naming 10,000 and 20,000 lists, and 30
// aliases that each use one 50,000-member list, with their growth.
//
// --program runs another build of rostrel (an older version, say) in its
// place; stages it does not report show as "-". The stage times come from
// the program's own "rostrel.timing" logging category.

#include "maketable.h"
#include "programrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

const int runsPerTable = 3;

// Whether the two aliases files agree line by line after their five header
// lines, and hold more; the first line that differs goes to standard
// error. Read a line at a time: the benchmark's own memory would count in
// its children's peaks, which start from the parent's at fork.
bool sameApartFromHeader(const QString &first, const QString &second)
{
    QFile a(first), b(second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    qint64 lines = 0;
    for (;; ++lines) {
        const QByteArray lineA = a.readLine(), lineB = b.readLine();
        if (lineA.isEmpty() && lineB.isEmpty())
            return lines > 5;
        if (lines >= 5 && lineA != lineB) {
            fprintf(stderr, "line %lld:\n%s: %s%s: %s", lines + 1, qPrintable(first), lineA.constData(),
                    qPrintable(second), lineB.constData());
            return false;
        }
    }
}

struct Programs
{
    QString rostrel;
    QString plain;
};

struct SideBySide
{
    Measure rostrel;
    Measure plain;
};

// Converts `table` with both programs, runsPerTable times each, in
// `folder`; false when a run failed or the files differ.
bool convertBoth(const Programs &programs, const QString &table, const QString &folder,
                 const QString &errorFile, SideBySide &result)
{
    const QString plainFolder = folder + "/plain";
    if (!QDir().mkpath(plainFolder))
        return false;
    for (int run = 0; run < runsPerTable; ++run) {
        const Measure m = runProgram(programs.rostrel, {"-r", table, "-w", "-x"}, folder, errorFile);
        const Measure p = runProgram(programs.plain, {table, "aliases"}, plainFolder, errorFile);
        if (m.exitCode != 0 || p.exitCode != 0) {
            fprintf(stderr, "%s: rostrel exit %d, plain converter exit %d\n", qPrintable(table), m.exitCode,
                    p.exitCode);
            return false;
        }
        keepBest(result.rostrel, m, run == 0);
        keepBest(result.plain, p, run == 0);
    }
    if (!sameApartFromHeader(folder + "/aliases", plainFolder + "/aliases")) {
        fprintf(stderr, "%s: rostrel and the plain converter wrote different files\n", qPrintable(table));
        return false;
    }
    return true;
}

// `table` with one member more on every hundredth alias row, into `file`:
// the nightly case, where a few aliases changed. Line by line, for the
// same reason as sameApartFromHeader.
bool withFewChanged(const QString &table, const QString &file)
{
    QFile in(table), out(file);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    qint64 aliases = 0;
    for (QByteArray line; !(line = in.readLine()).isEmpty();) {
        if (line.startsWith("A,") && aliases++ % 100 == 0)
            line.insert(line.size() - 1, ",added" + QByteArray::number(aliases) + "@example.org");
        if (out.write(line) != line.size())
            return false;
    }
    return true;
}

bool writeTable(const QString &file, const std::function<void(QByteArray &)> &fill)
{
    QByteArray bytes;
    fill(bytes);
    QFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// One case of a generated table: Rostrel's runs over an aliases file
// written from `oldTable` (none: over the file the runs before left),
// against the plain converter's on the same table.
struct Case
{
    QString table;
    QStringList switches; // -w -x, or -n -x
    bool overOldFile = false;
    SideBySide best;
};

// Runs `one` runsPerTable times, each over a fresh copy of `oldFile` when
// it is given; the files must agree with the plain converter's after a
// write.
bool runCase(const Programs &programs, const QString &folder, const QString &oldFile,
             const QString &errorFile, Case &one)
{
    const QString plainFolder = folder + "/plain";
    const QString aliases = folder + "/aliases";
    for (int run = 0; run < runsPerTable; ++run) {
        if (!oldFile.isEmpty() && (!QFile::remove(aliases) || !QFile::copy(oldFile, aliases)))
            return false;
        const Measure m = runProgram(programs.rostrel, QStringList{"-r", one.table} + one.switches, folder,
                                     errorFile);
        const Measure p = runProgram(programs.plain, {one.table, "aliases"}, plainFolder, errorFile);
        if (m.exitCode != 0 || p.exitCode != 0) {
            fprintf(stderr, "%s %s: rostrel exit %d, plain converter exit %d\n", qPrintable(one.table),
                    qPrintable(one.switches.join(' ')), m.exitCode, p.exitCode);
            return false;
        }
        keepBest(one.best.rostrel, m, run == 0);
        keepBest(one.best.plain, p, run == 0);
    }
    if (one.switches.contains("-w") && !sameApartFromHeader(aliases, plainFolder + "/aliases")) {
        fprintf(stderr, "%s: rostrel and the plain converter wrote different files\n", qPrintable(one.table));
        return false;
    }
    return true;
}

QString ratioText(const SideBySide &side)
{
    return QStringLiteral("%1 (%2x)")
            .arg(side.rostrel.totalMs, 0, 'f', 0)
            .arg(side.rostrel.totalMs / side.plain.totalMs, 0, 'f', 2);
}

// The cases of one table of `rows` aliases of `shape`, in `folder`: a row
// of stages and one of whole runs appended to `stageRows` and `caseRows`.
bool generatedTable(const Programs &programs, const TableShape &shape, int rows, const QString &folder,
                    const QString &errorFile, QStringList &stageRows, QStringList &caseRows)
{
    const QString table = folder + "/table.csv";
    const QString fewChanged = folder + "/few-changed.csv";
    const QString allChanged = folder + "/all-changed.csv";
    const QString oldFile = folder + "/old-aliases";
    if (!QDir().mkpath(folder + "/plain") || !makeTable(rows, 1, shape, table)
        || !makeTable(rows, 2, shape, allChanged) || !withFewChanged(table, fewChanged)) {
        fprintf(stderr, "make_table failed\n");
        return false;
    }
    // The first run writes the file; the unchanged runs leave it as it is.
    const Measure first = runProgram(programs.rostrel, {"-r", table, "-w", "-x"}, folder, errorFile);
    if (first.exitCode != 0 || !QFile::copy(folder + "/aliases", oldFile)) {
        fprintf(stderr, "%s: rostrel exit %d\n", qPrintable(table), first.exitCode);
        return false;
    }
    Case unchanged{table, {"-w", "-x"}, false, {}};
    Case dryRun{fewChanged, {"-n", "-x"}, true, {}};
    Case few{fewChanged, {"-w", "-x"}, true, {}};
    Case all{allChanged, {"-w", "-x"}, true, {}};
    for (Case *one : {&unchanged, &dryRun, &few, &all})
        if (!runCase(programs, folder, one->overOldFile ? oldFile : QString(), errorFile, *one))
            return false;
    long peak = first.peakKiB;
    for (const Case *one : {&unchanged, &dryRun, &few, &all})
        peak = qMax(peak, one->best.rostrel.peakKiB);
    const double csvMiB = QFileInfo(table).size() / 1048576.0;
    const Measure &stages = unchanged.best.rostrel;
    stageRows.append(QString::asprintf(
            "%-18s %8d %7.1f %8s %8s %8s %8s %8s %10s %9.1f %9.1f", qPrintable(shape.name), rows, csvMiB,
            qPrintable(stageText(stages, "load")), qPrintable(stageText(stages, "expansion")),
            qPrintable(stageText(stages, "lines")), qPrintable(stageText(stages, "write")),
            qPrintable(stageText(few.best.rostrel, "write")),
            qPrintable(stageText(all.best.rostrel, "write")), peak / 1024.0,
            unchanged.best.plain.peakKiB / 1024.0));
    caseRows.append(QString::asprintf("%-18s %8d %9.1f %17s %17s %17s %17s %10.2f", qPrintable(shape.name),
                                      rows, unchanged.best.plain.totalMs,
                                      qPrintable(ratioText(unchanged.best)),
                                      qPrintable(ratioText(dryRun.best)), qPrintable(ratioText(few.best)),
                                      qPrintable(ratioText(all.best)), peak / 1024.0 / csvMiB));
    return true;
}

int generatedTables(const Programs &programs, const QList<TableShape> &shapes, const QList<int> &sizes,
                    const QTemporaryDir &dir)
{
    const QString errorFile = dir.filePath("stderr.txt");
    QStringList stageRows, caseRows;
    for (qsizetype s = 0; s < shapes.size(); ++s)
        for (int rows : sizes)
            if (!generatedTable(programs, shapes.at(s), rows,
                                dir.filePath(QStringLiteral("s%1-n%2").arg(s).arg(rows)), errorFile,
                                stageRows, caseRows))
                return 1;
    printf("stages of the unchanged run, the write stage of the changed ones; peaks of all runs\n");
    printf("%-18s %8s %7s %8s %8s %8s %8s %8s %10s %9s %9s\n", "table", "aliases", "CSV MiB", "load",
           "expand", "lines", "write", "1% write", "all write", "peak MiB", "plain MiB");
    for (const QString &row : std::as_const(stageRows))
        printf("%s\n", qPrintable(row));
    printf("\nwhole runs, ms (ratio to the plain converter on the same table)\n");
    printf("%-18s %8s %9s %17s %17s %17s %17s %10s\n", "table", "aliases", "plain", "unchanged",
           "-n, 1% changed", "1% changed", "all changed", "peak / CSV");
    for (const QString &row : std::as_const(caseRows))
        printf("%s\n", qPrintable(row));
    fflush(stdout);
    return 0;
}

QByteArray numbered(const char *prefix, int i)
{
    return prefix + QByteArray::number(i);
}

struct Shape
{
    QString name;
    std::function<void(QByteArray &)> fill;
};

int shapes(const Programs &programs, const QTemporaryDir &dir)
{
    const auto wideRow = [](int cells) {
        return [cells](QByteArray &t) {
            t += "A,wide";
            for (int i = 0; i < cells; ++i)
                t += ',' + numbered("user", i) + "@example.org";
            t += '\n';
        };
    };
    const auto manyLists = [](int lists) {
        return [lists](QByteArray &t) {
            for (int i = 0; i < lists; ++i)
                t += "R," + numbered("list", i) + ',' + numbered("user", i) + "@example.org\n";
            t += "A,everyone";
            for (int i = 0; i < lists; ++i)
                t += ',' + numbered("list", i);
            t += '\n';
        };
    };
    const QList<Shape> all{
            {"one row of 200,000 cells", wideRow(200000)},
            {"one row of 400,000 cells", wideRow(400000)},
            {"one row naming 10,000 lists", manyLists(10000)},
            {"one row naming 20,000 lists", manyLists(20000)},
            {"30 aliases using a 50,000-member list",
             [](QByteArray &t) {
                 t += "R,everyone";
                 for (int i = 0; i < 50000; ++i)
                     t += ',' + numbered("user", i) + "@example.org";
                 t += '\n';
                 for (int a = 0; a < 30; ++a)
                     t += "A," + numbered("alias", a) + ",everyone\n";
             }},
    };

    printf("\n%-40s %10s %10s %9s %6s %9s\n", "shape", "expand ms", "rostrel ms", "plain ms", "ratio",
           "peak MiB");
    QList<double> totals;
    for (qsizetype k = 0; k < all.size(); ++k) {
        const QString folder = dir.filePath(QStringLiteral("shape%1").arg(k));
        const QString table = folder + "/table.csv";
        SideBySide best;
        if (!QDir().mkpath(folder) || !writeTable(table, all.at(k).fill)
            || !convertBoth(programs, table, folder, dir.filePath("stderr.txt"), best))
            return 1;
        totals.append(best.rostrel.totalMs);
        printf("%-40s %10s %10.1f %9.1f %6.2f %9.1f\n", qPrintable(all.at(k).name),
               qPrintable(stageText(best.rostrel, "expansion")), best.rostrel.totalMs, best.plain.totalMs,
               best.rostrel.totalMs / best.plain.totalMs, best.rostrel.peakKiB / 1024.0);
        fflush(stdout);
    }
    printf("growth, twice the cells in one row: %.2fx; twice the lists named in one row: %.2fx\n",
           totals.at(1) / totals.at(0), totals.at(3) / totals.at(2));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString binDir = QCoreApplication::applicationDirPath();
    Programs programs{QDir(binDir + "/..").absoluteFilePath("rostrel"), binDir + "/plain_converter"};

    QList<int> sizes;
    QStringList arguments = app.arguments().mid(1);
    QString error;
    const QList<TableShape> tableShapes = takeTableShapes(arguments, error);
    if (tableShapes.isEmpty()) {
        fprintf(stderr, "bench_conversion: %s\n", qPrintable(error));
        return 2;
    }
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        if (argument == "--program" && !arguments.isEmpty())
            programs.rostrel = QFileInfo(arguments.takeFirst()).absoluteFilePath();
        else
            sizes.append(argument.toInt());
    }
    if (sizes.isEmpty())
        sizes = {10000, 100000, 200000};

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    printf("%s, against %s; times in ms, the fastest of %d runs\n", qPrintable(programs.rostrel),
           qPrintable(programs.plain), runsPerTable);
    if (generatedTables(programs, tableShapes, sizes, dir) != 0)
        return 1;
    return shapes(programs, dir);
}
