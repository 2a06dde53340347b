// Log pane benchmark: logs N lines into a shown pane with the default block
// limit and prints, for each N, the cost of a line below the limit and in the
// steady state beyond it, and the peak memory of the process.
//
//   bench_logarea              the table for N = 1,000 to 300,000, each N in a
//                              process of its own so that peak memory is its own
//   bench_logarea --baseline   the same with a bare QTextEdit that keeps the
//                              limit through its document alone, for comparison
//   bench_logarea --lines N [--baseline]   one run, one row

#include "logarea/logarea.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextEdit>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

namespace {

const int defaultLimit = 2000;
const QList<int> sizes{1000, 2000, 5000, 10000, 20000, 50000, 100000, 300000};

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString sampleLine(int i)
{
    return QStringLiteral("list%1:\tann%1, bob%2, carl, dora.smith@example.org").arg(i).arg(i % 97);
}

// Times each call of `logLine`; prints one row.
int runOnce(int lines, bool baseline)
{
    std::function<void(const QString &, const QColor &)> logLine;
    LogArea pane;
    QTextEdit bare;
    if (baseline) {
        bare.document()->setMaximumBlockCount(defaultLimit);
        bare.resize(800, 600);
        bare.show();
        logLine = [&bare](const QString &text, const QColor &colour) {
            bare.setTextColor(colour);
            bare.insertPlainText(text + u'\n');
            bare.moveCursor(QTextCursor::End);
        };
    } else {
        pane.resize(800, 600);
        pane.show();
        logLine = [&pane](const QString &text, const QColor &colour) { pane.log(text, colour); };
    }
    QCoreApplication::processEvents();

    // Below the limit: the first lines, before any block is dropped. Steady
    // state: from twice the limit on, once trimming has settled. Last tenth:
    // the same, late in the run, where any cost that grows would show.
    const int belowEnd = qMin(lines, defaultLimit - 1);
    const int steadyStart = 2 * defaultLimit;
    const int lastTenthStart = qMax(steadyStart, lines - lines / 10);
    qint64 belowNs = 0, steadyNs = 0, lastTenthNs = 0;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < lines; ++i) {
        QElapsedTimer one;
        one.start();
        logLine(sampleLine(i), i % 10 ? QColor(0, 0, 0) : QColor(255, 0, 0));
        const qint64 ns = one.nsecsElapsed();
        if (i < belowEnd)
            belowNs += ns;
        else if (i >= steadyStart)
            steadyNs += ns;
        if (i >= lastTenthStart && i >= steadyStart)
            lastTenthNs += ns;
    }
    const double totalMs = total.nsecsElapsed() / 1e6;
    const double below = belowEnd > 0 ? belowNs / 1e3 / belowEnd : 0;
    const auto perLine = [](qint64 ns, int count) {
        return count > 0 ? QString::number(ns / 1e3 / count, 'f', 1) : QStringLiteral("-");
    };
    printf("%8d %10.1f %12.1f %12s %12s %10.1f\n", lines, totalMs, below,
           qPrintable(perLine(steadyNs, lines - steadyStart)),
           qPrintable(perLine(lastTenthNs, lines - lastTenthStart)), peakKiB() / 1024.0);
    return 0;
}

int runTable(const QString &program, bool baseline)
{
    printf("%s, default limit of %d blocks\n",
           baseline ? "bare QTextEdit, document limit only" : "LogArea", defaultLimit);
    printf("%8s %10s %12s %12s %12s %10s\n", "lines", "total ms", "us/line <lim", "us/line >lim",
           "last tenth", "peak MiB");
    fflush(stdout);
    for (int lines : sizes) {
        QStringList arguments{"--lines", QString::number(lines)};
        if (baseline)
            arguments.append("--baseline");
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(program, arguments);
        if (!run.waitForFinished(-1) || run.exitCode() != 0)
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool baseline = arguments.contains("--baseline");
    const qsizetype at = arguments.indexOf("--lines");
    if (at >= 0 && at + 1 < arguments.size())
        return runOnce(arguments.at(at + 1).toInt(), baseline);
    return runTable(app.applicationFilePath(), baseline);
}
