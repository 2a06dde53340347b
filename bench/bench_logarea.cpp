// Log pane benchmark: logs N lines into a shown pane with the default block
// limit, the event loop running after every thousand lines, and prints for
// each N the whole time until the display shows the last line, the cost of a
// line, the longest turn of the event loop and the peak memory of the
// process; then, with the view at the end, the pane is made 20 pixels wider
// and narrower again twenty times, and the longest and the median time a
// resize takes to be answered (the event handled, laid out and painted) are
// printed: for N of 2,000 and more, a resize of a full pane.
//
//   bench_logarea              the table for N = 1,000 to 300,000, each N in a
//                              process of its own so that peak memory is its own
//   bench_logarea --baseline   the same with a bare QTextEdit that keeps the
//                              limit through its document alone, for comparison
//   bench_logarea --lines N [--baseline]   one run, one row
//   --chars C                  each message C characters long (default: about
//                              70; an alias line of bench_window is about 110)

#include "logarea/logarea.h"
#include "offscreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextEdit>

#include <sys/resource.h>

#include <algorithm>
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

QString sampleLine(int i, int chars)
{
    QString line = QStringLiteral("list%1:\tann%1, bob%2, carl, dora.smith@example.org").arg(i).arg(i % 97);
    while (chars > 0 && line.size() < chars)
        line += QStringLiteral(", member%1").arg(line.size());
    return chars > 0 ? line.left(chars) : line;
}

// How long `widget` takes to answer a resize, with the event loop free
// before: the event delivered, the text laid out again and painted.
double resizeMs(QWidget &widget, int by)
{
    QElapsedTimer clock;
    clock.start();
    widget.resize(widget.width() + by, widget.height());
    QCoreApplication::processEvents(); // the resize
    QCoreApplication::processEvents(); // the paint it asked for
    return clock.nsecsElapsed() / 1e6;
}

// Logs `lines` lines, letting the event loop run after every slice of
// linesPerSlice lines as a window does while lines come in, then brings the
// display up to date; prints one row.
int runOnce(int lines, bool baseline, int chars)
{
    const int linesPerSlice = 1000;
    std::function<void(const QString &, const QColor &)> logLine;
    std::function<void()> finish = [] {};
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
        finish = [&pane] { pane.flush(); };
    }
    QCoreApplication::processEvents();

    qint64 longestSliceNs = 0;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < lines; ++i) {
        logLine(sampleLine(i, chars), i % 10 ? QColor(0, 0, 0) : QColor(255, 0, 0));
        if ((i + 1) % linesPerSlice == 0) {
            QElapsedTimer slice;
            slice.start();
            QCoreApplication::processEvents();
            longestSliceNs = qMax(longestSliceNs, slice.nsecsElapsed());
        }
    }
    finish();
    const double totalMs = total.nsecsElapsed() / 1e6;

    // Whatever is left to lay out or to paint is done first.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents();
    QWidget &shown = baseline ? static_cast<QWidget &>(bare) : pane;
    QList<double> resizes;
    for (int i = 0; i < 20; ++i)
        resizes.append(resizeMs(shown, i % 2 ? -20 : 20));
    std::sort(resizes.begin(), resizes.end());
    printf("%8d %10.1f %12.2f %14.1f %10.1f %11.1f %10.1f\n", lines, totalMs, totalMs * 1e3 / lines,
           longestSliceNs / 1e6, peakKiB() / 1024.0, resizes.last(), resizes.at(resizes.size() / 2));
    return 0;
}

int runTable(const QString &program, bool baseline, int chars)
{
    printf("%s, default limit of %d blocks, 800 x 600 pixels\n",
           baseline ? "bare QTextEdit, document limit only" : "LogArea", defaultLimit);
    printf("%8s %10s %12s %14s %10s %11s %10s\n", "lines", "total ms", "us/line", "longest loop ms",
           "peak MiB", "resize max", "median ms");
    fflush(stdout);
    for (int lines : sizes) {
        QStringList arguments{"--lines", QString::number(lines), "--chars", QString::number(chars)};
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
    rostrel::useOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool baseline = arguments.contains("--baseline");
    const qsizetype charsAt = arguments.indexOf("--chars");
    const int chars = charsAt >= 0 && charsAt + 1 < arguments.size() ? arguments.at(charsAt + 1).toInt() : 0;
    const qsizetype at = arguments.indexOf("--lines");
    if (at >= 0 && at + 1 < arguments.size())
        return runOnce(arguments.at(at + 1).toInt(), baseline, chars);
    return runTable(app.applicationFilePath(), baseline, chars);
}
