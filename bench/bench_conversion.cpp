// Conversion benchmark: generates realistic tables of N alias rows with
// make_table, runs the real program on each as a cron job would
// (rostrel -r table.csv -w -x, no display) and prints the time of each stage
// and the peak memory of the process.
//
//   bench_conversion [N ...]     default N: 10000 100000 200000
//
// Each table is converted three times in a folder of its own; the table
// shows the fastest time of each stage and the largest peak. The first run
// writes a new aliases file, the others rewrite it unchanged (the nightly
// case). Then a table of the same size with other members (another seed)
// replaces it once: "changed ms" is the write stage of that run, which
// compares every alias of the old file with the new one, and "changed MiB"
// its peak memory. The stage times come from the program's own
// "rostrel.timing" logging category.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

const QStringList stages{"load", "expansion", "lines and log pane", "write"};
const int runsPerTable = 3;

struct Measure
{
    QHash<QString, double> stageMs;
    double totalMs = 0;
    long peakKiB = 0;
    int exitCode = -1;
};

// Runs `program` in `dir` with stderr to `errorFile`; returns its exit code
// and fills in wall time and peak resident memory.
Measure runProgram(const QString &program, const QStringList &arguments, const QString &dir,
                   const QString &errorFile)
{
    QList<QByteArray> storage{program.toLocal8Bit()};
    for (const QString &argument : arguments)
        storage.append(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &bytes : storage)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    const QByteArray dirBytes = dir.toLocal8Bit();
    const QByteArray errorBytes = errorFile.toLocal8Bit();

    Measure measure;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dirBytes.constData()) != 0)
            _exit(127);
        const int fd = open(errorBytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
            dup2(fd, 2);
        // The change summary, which a cron job would mail.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            dup2(quiet, 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("QT_LOGGING_RULES", "rostrel.timing.debug=true", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    measure.totalMs = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
    measure.peakKiB = usage.ru_maxrss;
    measure.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

    QFile errors(errorFile);
    if (errors.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QRegularExpression line("rostrel\\.timing: (.+) ([0-9.]+) ms");
        for (const QString &text : QString::fromUtf8(errors.readAll()).split(u'\n')) {
            const QRegularExpressionMatch match = line.match(text);
            if (match.hasMatch())
                measure.stageMs.insert(match.captured(1), match.captured(2).toDouble());
        }
    }
    return measure;
}

bool makeTable(const QString &generator, int rows, int seed, const QString &file)
{
    QProcess process;
    process.setStandardOutputFile(file);
    process.start(generator, {QString::number(rows), QString::number(seed)});
    return process.waitForFinished(-1) && process.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString generator = binDir + "/make_table";
    const QString rostrel = QDir(binDir + "/..").absoluteFilePath("rostrel");

    QList<int> sizes;
    for (const QString &argument : app.arguments().mid(1))
        sizes.append(argument.toInt());
    if (sizes.isEmpty())
        sizes = {10000, 100000, 200000};

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    printf("%8s %9s %9s %10s %12s %9s %9s %9s %8s %11s %12s\n", "rows", "CSV MiB", "load ms",
           "expand ms", "lines+pane", "write ms", "total ms", "peak MiB", "peak/CSV", "changed ms",
           "changed MiB");
    QHash<int, Measure> best;
    for (int rows : sizes) {
        const QString folder = dir.filePath(QStringLiteral("n%1").arg(rows));
        const QString table = folder + "/table.csv";
        const QString changedTable = folder + "/changed.csv";
        if (!QDir().mkpath(folder) || !makeTable(generator, rows, 1, table)
            || !makeTable(generator, rows, 2, changedTable)) {
            fprintf(stderr, "make_table failed\n");
            return 1;
        }
        const double csvMiB = QFileInfo(table).size() / 1048576.0;
        Measure fastest;
        for (int run = 0; run < runsPerTable; ++run) {
            const Measure m = runProgram(rostrel, {"-r", table, "-w", "-x"}, folder,
                                         dir.filePath("stderr.txt"));
            if (m.exitCode != 0 || m.stageMs.size() != stages.size()) {
                fprintf(stderr, "rostrel failed (exit %d)\n", m.exitCode);
                return 1;
            }
            for (const QString &stage : stages)
                if (run == 0 || m.stageMs.value(stage) < fastest.stageMs.value(stage))
                    fastest.stageMs.insert(stage, m.stageMs.value(stage));
            fastest.totalMs = run == 0 ? m.totalMs : qMin(fastest.totalMs, m.totalMs);
            fastest.peakKiB = qMax(fastest.peakKiB, m.peakKiB);
        }
        const Measure changed = runProgram(rostrel, {"-r", changedTable, "-w", "-x"}, folder,
                                           dir.filePath("stderr.txt"));
        if (changed.exitCode != 0) {
            fprintf(stderr, "rostrel failed on the changed table (exit %d)\n", changed.exitCode);
            return 1;
        }
        best.insert(rows, fastest);
        const double peakMiB = fastest.peakKiB / 1024.0;
        printf("%8d %9.1f %9.1f %10.1f %12.1f %9.1f %9.1f %9.1f %8.1f %11.1f %12.1f\n", rows, csvMiB,
               fastest.stageMs.value("load"), fastest.stageMs.value("expansion"),
               fastest.stageMs.value("lines and log pane"), fastest.stageMs.value("write"),
               fastest.totalMs, peakMiB, peakMiB / csvMiB, changed.stageMs.value("write"),
               changed.peakKiB / 1024.0);
        fflush(stdout);
    }

    // Growth of each stage between consecutive sizes.
    for (qsizetype k = 1; k < sizes.size(); ++k) {
        const Measure &small = best.value(sizes.at(k - 1));
        const Measure &large = best.value(sizes.at(k));
        printf("growth %d -> %d rows:", sizes.at(k - 1), sizes.at(k));
        for (const QString &stage : stages)
            printf("  %s %.2fx", qPrintable(stage),
                   large.stageMs.value(stage) / qMax(0.001, small.stageMs.value(stage)));
        printf("\n");
    }
    return 0;
}
