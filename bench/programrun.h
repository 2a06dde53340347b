// Running the real program for a benchmark: one run in a folder of its
// own, as cron runs it (no display), its wall time, peak memory and the
// times of its stages from its own "rostrel.timing" logging category.

#ifndef ROSTREL_BENCH_PROGRAMRUN_H
#define ROSTREL_BENCH_PROGRAMRUN_H

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <vector>

struct Measure
{
    QHash<QString, double> stageMs;
    double totalMs = 0;
    long peakKiB = 0;
    int exitCode = -1;
};

// Runs `program` in `dir` with stderr to `errorFile`; returns its exit code
// and fills in wall time and peak resident memory.
inline Measure runProgram(const QString &program, const QStringList &arguments, const QString &dir,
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

// The fastest of each stage and of the whole, the largest peak.
inline void keepBest(Measure &best, const Measure &m, bool first)
{
    for (auto it = m.stageMs.cbegin(); it != m.stageMs.cend(); ++it)
        if (first || it.value() < best.stageMs.value(it.key(), 1e300))
            best.stageMs.insert(it.key(), it.value());
    best.totalMs = first ? m.totalMs : qMin(best.totalMs, m.totalMs);
    best.peakKiB = qMax(best.peakKiB, m.peakKiB);
    best.exitCode = m.exitCode;
}

inline QString stageText(const Measure &m, const QString &stage)
{
    return m.stageMs.contains(stage) ? QString::number(m.stageMs.value(stage), 'f', 1) : QStringLiteral("-");
}

#endif // ROSTREL_BENCH_PROGRAMRUN_H
