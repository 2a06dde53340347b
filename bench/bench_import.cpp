// Import benchmark: rostrel --import on a generated aliases file of N
// aliases written by hand, side by side with converting the table it gives
// back (rostrel -r table.csv -w -x), as a site does when it starts using
// Rostrel.
//
//   bench_import [--program PATH] [N ...]   default N: 10000 100000
//
// The file has two to five members an alias, a pipe in quotes now and
// then, continuation lines for one alias in ten, names in upper case and in
// quotes, a comment every fifty aliases and a blank line every twenty-five.
// Each step runs three times; the table shows the fastest time and the
// largest peak of each, and the import with --import-lists too.

#include "programrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const int runsPerStep = 3;

bool writeAliasesFile(const QString &name, int aliases)
{
    QRandomGenerator random(7);
    QByteArray file = "# /etc/aliases of example.org\n# kept by hand; run newaliases after a change\n\n";
    for (int i = 0; i < aliases; ++i) {
        if (i % 50 == 0)
            file += "# Section " + QByteArray::number(i / 50) + "\n";
        if (i % 25 == 24)
            file += '\n';
        QByteArray line = i % 13 == 0 ? "\"team " + QByteArray::number(i) + "\""
                : i % 7 == 0          ? "Alias" + QByteArray::number(i)
                                      : "alias" + QByteArray::number(i);
        line += ":\t";
        const int members = random.bounded(2, 6);
        for (int m = 0; m < members; ++m) {
            if (m > 0)
                line += i % 10 == 0 ? ",\n\t" : ", ";
            line += "user" + QByteArray::number(random.bounded(50000)) + "@example.org";
        }
        if (i % 20 == 0)
            line += ", \"|/usr/bin/vacation user" + QByteArray::number(i) + "\"";
        file += line + '\n';
    }
    QFile out(name);
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

// The fastest of runsPerStep runs of `arguments` in `folder`; exit code -1
// when one failed.
Measure fastest(const QString &program, const QStringList &arguments, const QString &folder,
                const QString &errorFile)
{
    Measure best;
    for (int run = 0; run < runsPerStep; ++run) {
        const Measure m = runProgram(program, arguments, folder, errorFile);
        if (m.exitCode != 0) {
            fprintf(stderr, "%s %s: exit %d\n", qPrintable(program), qPrintable(arguments.join(' ')),
                    m.exitCode);
            best.exitCode = -1;
            return best;
        }
        keepBest(best, m, run == 0);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString rostrel = QDir(QCoreApplication::applicationDirPath() + "/..").absoluteFilePath("rostrel");
    QList<int> sizes;
    QStringList arguments = app.arguments().mid(1);
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        if (argument == "--program" && !arguments.isEmpty())
            rostrel = QFileInfo(arguments.takeFirst()).absoluteFilePath();
        else
            sizes.append(argument.toInt());
    }
    if (sizes.isEmpty())
        sizes = {10000, 100000};

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString errors = dir.filePath("stderr.txt");
    printf("%s; times in ms, the fastest of %d runs\n", qPrintable(rostrel), runsPerStep);
    printf("%8s %9s %9s %10s %10s %10s %11s %11s %7s\n", "aliases", "file MiB", "import", "import MiB",
           "with lists", "table MiB", "convert", "convert MiB", "ratio");
    for (int aliases : sizes) {
        const QString folder = dir.filePath(QStringLiteral("n%1").arg(aliases));
        const QString convertFolder = folder + "/convert";
        if (!QDir().mkpath(convertFolder) || !writeAliasesFile(folder + "/aliases", aliases))
            return 1;
        const Measure imported
                = fastest(rostrel, {"--import", "aliases", "-o", "table.csv", "-f"}, folder, errors);
        const Measure withLists = fastest(
                rostrel, {"--import", "aliases", "-o", "lists.csv", "-f", "--import-lists"}, folder, errors);
        const Measure converted = fastest(rostrel, {"-r", "../table.csv", "-w", "-x"}, convertFolder, errors);
        if (imported.exitCode != 0 || withLists.exitCode != 0 || converted.exitCode != 0)
            return 1;
        printf("%8d %9.1f %9.1f %10.1f %10.1f %10.1f %11.1f %11.1f %7.2f\n", aliases,
               QFileInfo(folder + "/aliases").size() / 1048576.0, imported.totalMs, imported.peakKiB / 1024.0,
               withLists.totalMs, QFileInfo(folder + "/table.csv").size() / 1048576.0, converted.totalMs,
               converted.peakKiB / 1024.0, imported.totalMs / converted.totalMs);
        fflush(stdout);
    }
    return 0;
}
