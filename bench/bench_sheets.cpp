// Spreadsheet benchmark: runs the real program on the same table as CSV,
// as .ods and as .xlsx (rostrel -c /dev/null -r table.EXT -w -x, as cron
// runs it), side by side in one run, and prints for each file the load
// stage, the whole run, its ratio to the CSV run and the peak memory.
//
//   bench_sheets [--program PATH] [--no-calc] [--beyond-ascii P[,P...] | --old-shape] [N ...]
//                default N: 100000
//
// The table of N aliases comes from make_table, of a site's shape with 1
// per cent of the names beyond ASCII unless the switches of maketable.h
// say otherwise; one table for each shape and N. Its rows are written as
// .ods and .xlsx by rostrel::writeSheet, every cell a text, as Rostrel
// writes a sheet; where LibreOffice is installed (and --no-calc is not
// given), Calc also converts the CSV to .ods and .xlsx as it saves them
// itself (Calc types the cells it takes for numbers; that is fine for
// timing). The files are written by a child process, so that the rows held
// to write them do not count in the peaks of the runs, which start from
// the benchmark's own memory at fork.
//
// Each file is read three times, the files taking turns, so that the
// machine's moods fall on all of them alike; the table shows the fastest
// time and the largest peak. Every file must give the aliases file that
// the CSV gives, below its header.

#include "programrun.h"

#include "maketable.h"
#include "sheet/spreadsheet.h"
#include "table/csvtable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

namespace {

const int runsPerFile = 3;

// The rows of a CSV file of make_table, a line each (no cell of it holds
// a line break), as Rostrel reads them: a cell in quotes unquoted, empty
// cells dropped. Empty when the file can't be read.
QList<QStringList> csvRows(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> rows;
    while (!in.atEnd()) {
        QString line = QString::fromUtf8(in.readLine());
        if (line.endsWith(u'\n'))
            line.chop(1);
        rows.append(line.isEmpty() ? QStringList() : rostrel::csvRow(line));
    }
    return rows;
}

// The lines of `file`, counted without holding them: the benchmark stays
// small.
qsizetype lineCount(const QString &file)
{
    QFile in(file);
    qsizetype lines = 0;
    if (in.open(QIODevice::ReadOnly))
        while (!in.atEnd())
            lines += in.read(1 << 20).count('\n');
    return lines;
}

// bench_sheets --write ods|xlsx TABLE.csv OUT: the child that writes one
// sheet.
int writeSheetFile(const QString &format, const QString &csv, const QString &out)
{
    const QList<QStringList> rows = csvRows(csv);
    if (rows.isEmpty()) {
        fprintf(stderr, "%s: no rows\n", qPrintable(csv));
        return 1;
    }
    const QByteArray bytes = rostrel::writeSheet(
            format == u"xlsx" ? rostrel::TableFormat::Xlsx : rostrel::TableFormat::Ods, "aliases", rows);
    QFile file(out);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? 0 : 1;
}

bool succeeded(QProcess &process, const QString &program, const QStringList &arguments, int timeoutMs)
{
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool writeWithRostrel(const QString &format, const QString &csv, const QString &out)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    return succeeded(process, QCoreApplication::applicationFilePath(), {"--write", format, csv, out}, -1);
}

// Calc's conversion of `csv` to `extension` in `outDir`, with a profile of
// its own under `profileDir`; the file made, or "".
QString convertWithCalc(const QString &office, const QString &csv, const QString &extension,
                        const QString &outDir, const QString &profileDir)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList arguments{"--headless",
                                "--norestore",
                                "-env:UserInstallation=" + QUrl::fromLocalFile(profileDir).toString(),
                                "--infilter=CSV:44,34,76,1",
                                "--convert-to",
                                extension,
                                "--outdir",
                                outDir,
                                csv};
    const QString made = outDir + '/' + QFileInfo(csv).completeBaseName() + '.' + extension;
    if (!succeeded(process, office, arguments, 600000) || !QFileInfo::exists(made)) {
        fprintf(stderr, "Calc did not convert %s to %s: %s\n", qPrintable(csv), qPrintable(extension),
                process.readAll().constData());
        return QString();
    }
    return made;
}

// Whether the two aliases files agree line by line after their five header
// lines, and hold more; read a line at a time, to keep the benchmark small.
bool sameApartFromHeader(const QString &first, const QString &second)
{
    QFile a(first), b(second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    for (qint64 lines = 0;; ++lines) {
        const QByteArray lineA = a.readLine(), lineB = b.readLine();
        if (lineA.isEmpty() && lineB.isEmpty())
            return lines > 5;
        if (lines >= 5 && lineA != lineB)
            return false;
    }
}

struct Input
{
    QString label;  // "ods", "Calc's xlsx"
    QString file;   // the table
    QString folder; // where it is converted
    Measure best;
};

struct Setup
{
    QString rostrel;
    QString office; // "" for no Calc
};

// The table of `rows` aliases of `shape` as CSV and as the sheets, each
// with a folder to run in; empty on failure.
QList<Input> makeInputs(const Setup &setup, const TableShape &shape, int rows, const QString &folder)
{
    const QString csv = folder + "/table.csv";
    if (!QDir().mkpath(folder) || !makeTable(rows, 1, shape, csv)) {
        fprintf(stderr, "make_table failed\n");
        return {};
    }
    QList<Input> inputs{{"CSV", csv, folder + "/run-csv", {}}};
    for (const QString format : {"ods", "xlsx"}) {
        const QString file = folder + "/table." + format;
        if (!writeWithRostrel(format, csv, file)) {
            fprintf(stderr, "writing %s failed\n", qPrintable(file));
            return {};
        }
        inputs.append({format, file, folder + "/run-" + format, {}});
    }
    const qsizetype csvLines = lineCount(csv);
    // Calc cuts a larger table to its rows: it is not converted.
    if (!setup.office.isEmpty() && csvLines > rostrel::spreadsheetRows)
        printf("%d aliases: %lld rows, more than Calc keeps in a sheet; no files of Calc's\n", rows,
               qlonglong(csvLines));
    else if (!setup.office.isEmpty())
        for (const QString format : {"ods", "xlsx"}) {
            const QString calcFolder = folder + "/calc";
            const QString file = convertWithCalc(setup.office, csv, format, calcFolder, folder + "/profile");
            if (file.isEmpty())
                return {};
            inputs.append({"Calc's " + format, file, folder + "/run-calc-" + format, {}});
        }
    for (const Input &input : inputs)
        if (!QDir().mkpath(input.folder))
            return {};
    return inputs;
}

bool runAll(const Setup &setup, QList<Input> &inputs, const QString &errorFile)
{
    for (int run = 0; run < runsPerFile; ++run)
        for (Input &input : inputs) {
            const Measure m = runProgram(setup.rostrel, {"-c", "/dev/null", "-r", input.file, "-w", "-x"},
                                         input.folder, errorFile);
            if (m.exitCode != 0) {
                QFile errors(errorFile);
                errors.open(QIODevice::ReadOnly);
                fprintf(stderr, "%s: rostrel exit %d\n%s", qPrintable(input.file), m.exitCode,
                        errors.read(4000).constData());
                return false;
            }
            keepBest(input.best, m, run == 0);
        }
    for (const Input &input : inputs.mid(1))
        if (!sameApartFromHeader(inputs.first().folder + "/aliases", input.folder + "/aliases")) {
            fprintf(stderr, "%s gives another aliases file than %s\n", qPrintable(input.file),
                    qPrintable(inputs.first().file));
            return false;
        }
    return true;
}

void print(const TableShape &shape, int rows, const QList<Input> &inputs)
{
    const double csvMs = inputs.first().best.totalMs;
    for (const Input &input : inputs)
        printf("%-18s %8d %-12s %9.1f %9s %9.1f %6.2f %9.1f\n", qPrintable(shape.name), rows,
               qPrintable(input.label), QFileInfo(input.file).size() / 1048576.0,
               qPrintable(stageText(input.best, "load")), input.best.totalMs, input.best.totalMs / csvMs,
               input.best.peakKiB / 1024.0);
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.size() == 4 && arguments.first() == "--write")
        return writeSheetFile(arguments.at(1), arguments.at(2), arguments.at(3));

    const QString binDir = QCoreApplication::applicationDirPath();
    Setup setup{QDir(binDir + "/..").absoluteFilePath("rostrel"), QStandardPaths::findExecutable("soffice")};
    QString error;
    const QList<TableShape> shapes = takeTableShapes(arguments, error);
    if (shapes.isEmpty()) {
        fprintf(stderr, "bench_sheets: %s\n", qPrintable(error));
        return 2;
    }
    QList<int> sizes;
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        if (argument == "--program" && !arguments.isEmpty())
            setup.rostrel = QFileInfo(arguments.takeFirst()).absoluteFilePath();
        else if (argument == "--no-calc")
            setup.office.clear();
        else
            sizes.append(argument.toInt());
    }
    if (sizes.isEmpty())
        sizes = {100000};

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    printf("%s; times in ms, the fastest of %d runs; %s\n", qPrintable(setup.rostrel), runsPerFile,
           setup.office.isEmpty() ? "no files of Calc's" : "Calc's files made by soffice --convert-to");
    printf("%-18s %8s %-12s %9s %9s %9s %6s %9s\n", "table", "aliases", "file", "MiB", "load", "whole",
           "ratio", "peak MiB");
    for (qsizetype s = 0; s < shapes.size(); ++s)
        for (int rows : sizes) {
            QList<Input> inputs = makeInputs(setup, shapes.at(s), rows,
                                             dir.filePath(QStringLiteral("s%1-n%2").arg(s).arg(rows)));
            if (inputs.isEmpty() || !runAll(setup, inputs, dir.filePath("stderr.txt")))
                return 1;
            print(shapes.at(s), rows, inputs);
        }
    return 0;
}
