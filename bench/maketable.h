// The tables the benchmarks measure on: make_table's, of a site's shape
// unless the benchmark's command line says otherwise with the switches it
// hands on to make_table:
//
//   --beyond-ascii P[,P...]   a site's shape, P per cent of the names and
//                             members beyond ASCII (1 when not given); one
//                             table for each P
//   --old-shape               the earlier table, of plain ASCII members and
//                             nothing quoted, for comparison with the
//                             figures measured on it

#ifndef ROSTREL_BENCH_MAKETABLE_H
#define ROSTREL_BENCH_MAKETABLE_H

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

struct TableShape
{
    QStringList switches; // for make_table, after N and the seed
    QString name;         // "1% beyond ASCII", "old shape"
};

// The shapes named in `arguments`, taken out of them; empty, and `error`
// set, when a switch is given wrong.
inline QList<TableShape> takeTableShapes(QStringList &arguments, QString &error)
{
    QList<TableShape> shapes;
    bool old = false;
    for (qsizetype i = 0; i < arguments.size();) {
        if (arguments.at(i) == u"--old-shape") {
            old = true;
            arguments.removeAt(i);
        } else if (arguments.at(i) == u"--beyond-ascii" && i + 1 < arguments.size()) {
            for (const QString &percent : arguments.at(i + 1).split(u',')) {
                bool valid = false;
                const double value = percent.toDouble(&valid);
                if (!valid || value < 0 || value > 100) {
                    error = QStringLiteral("--beyond-ascii takes percents from 0 to 100, as 1,10");
                    return {};
                }
                shapes.append({{"--beyond-ascii", percent}, percent + QStringLiteral("% beyond ASCII")});
            }
            arguments.remove(i, 2);
        } else {
            ++i;
        }
    }
    if (old && !shapes.isEmpty()) {
        error = QStringLiteral("--old-shape has no names beyond ASCII: give it without --beyond-ascii");
        return {};
    }
    if (old)
        shapes.append({{"--old-shape"}, QStringLiteral("old shape")});
    if (shapes.isEmpty())
        shapes.append({{"--beyond-ascii", "1"}, QStringLiteral("1% beyond ASCII")});
    return shapes;
}

// Writes make_table's table of `rows` aliases of `shape` from `seed` into
// `file`; make_table lies beside the benchmark.
inline bool makeTable(int rows, int seed, const TableShape &shape, const QString &file)
{
    QProcess process;
    process.setStandardOutputFile(file);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/make_table"),
                  QStringList{QString::number(rows), QString::number(seed)} + shape.switches);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
}

#endif // ROSTREL_BENCH_MAKETABLE_H
