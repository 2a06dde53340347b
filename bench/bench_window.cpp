// Window benchmark: how long the window leaves a resize unanswered while it
// loads a table of N generated aliases (make_table), offscreen.
//
//   bench_window [--beyond-ascii P | --old-shape] [N]   default N: 100000
//   bench_window --table FILE                            that table instead
//
// The table of N aliases is of a site's shape with 1 per cent of the names
// beyond ASCII unless those switches (maketable.h) say otherwise.
//
// A probe asks the window for a new size every 20 ms and notes when each
// resize event arrives; the longest wait, and the longest gap between two
// turns of the event loop, are printed for each way of loading:
//   Load CSV  the file dialog's choice (Body::csvFileSelected)
//   -r        what the program does with -r and no -x (startSteps)
//   again     Load CSV in a window that shows the same table already
//   at once   the same table loaded on the GUI thread (Body::loadTable, as
//             under -x), for comparison: what a window that loads in the
//             foreground shows.
// Each row measures from the start of the load until the pane shows its
// last line. After "again" the process's resident memory is printed with
// the first table shown and with the second, each as it is and once
// malloc_trim has handed the free pages back: the second no larger than
// the first says that the first table went. Then, in a window that shows the table, the same probe runs
// while the user works with the table view:
//   filter    a name typed into the filter, until the view shows the one row
//   clear     the filter emptied again, until every row is back
//   sort      a click on the Alias header (descending), until sorted
//   members   a click on the Members header, until sorted
//   scroll    the view scrolled a page every 20 ms for two seconds, then
//             to the end and back to the top
//   review    Make Aliases, until the dialog "Review changes" is open
//             (no old file: every alias is added)
//   write     its Write, until the write is done
//   review 1% Make Aliases again over the file written, one alias in a
//             hundred of it given another member meanwhile
//   write 1%  its Write, until the write is done

#include "maketable.h"
#include "window/body.h"
#include "offscreen.h"
#include "steps.h"
#include "window/reviewdialog.h"

#include "options.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QProcess>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <malloc.h>
#include <unistd.h>

using namespace rostrel;

namespace {

// Asks `window` for a new size every interval and measures how long each
// request waits for its resize event.
class ResizeProbe : public QObject
{
public:
    explicit ResizeProbe(QWidget &window) : window(window)
    {
        window.installEventFilter(this);
        connect(&ticks, &QTimer::timeout, this, [this] { tick(); });
        ticks.start(20);
        clock.start();
        tick(); // the first request goes out with the load
    }

    qint64 longestWaitNs() const { return longestWait; }
    qint64 longestGapNs() const { return longestGap; }
    int answered() const { return resizes; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &window && event->type() == QEvent::Resize && askedAt >= 0) {
            longestWait = qMax(longestWait, clock.nsecsElapsed() - askedAt);
            askedAt = -1;
            ++resizes;
        }
        return false;
    }

private:
    void tick()
    {
        const qint64 now = clock.nsecsElapsed();
        longestGap = qMax(longestGap, now - lastTick);
        lastTick = now;
        if (askedAt >= 0)
            return; // the last request is still waiting
        askedAt = now;
        wider = !wider;
        window.resize(window.width() + (wider ? 20 : -20), window.height());
    }

    QWidget &window;
    QTimer ticks;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 askedAt = -1;
    qint64 longestWait = 0;
    qint64 longestGap = 0;
    int resizes = 0;
    bool wider = false;
};

// The process's resident memory in MiB, from /proc/self/statm.
double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * double(sysconf(_SC_PAGESIZE)) / (1 << 20) : -1;
}

// As it is, and with the free pages of the heap handed back.
QString residentText()
{
    const double resident = residentMiB();
    malloc_trim(0);
    return QStringLiteral("%1 MiB (%2 MiB trimmed)").arg(resident, 0, 'f', 1).arg(residentMiB(), 0, 'f', 1);
}

// The document of the log pane's display: a QTextEdit, or the
// QPlainTextEdit of the builds before it, which a baseline may be.
QTextDocument *paneDocument(Body &body)
{
    if (auto *rich = body.findChild<QTextEdit *>("LogDisp"))
        return rich->document();
    auto *plain = body.findChild<QPlainTextEdit *>("LogDisp");
    return plain ? plain->document() : nullptr;
}

void measure(const char *way, const std::function<void(Body &)> &start,
             const std::function<void(Body &)> &before = {})
{
    Body body;
    body.resize(600, 400);
    body.show();
    if (before)
        before(body);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents();
    const QString residentBefore = before ? residentText() : QString();

    int loads = 0;
    QObject::connect(&body, &Body::tableLoaded, [&loads] { ++loads; });
    ResizeProbe probe(body);
    QElapsedTimer clock;
    clock.start();
    start(body);
    // loadTable() emits nothing: it is done when it has returned.
    const auto done
            = [&] { return loads > 0 || (!before && !body.isLoading() && !body.aliasLines.isEmpty()); };
    while (!done() && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Until the pane has shown the last line.
    QTextDocument *display = paneDocument(body);
    // (the pane shows a long line cut, so its start is compared)
    const QString last = body.aliasLines.isEmpty()
            ? QString()
            : QString::fromUtf8(body.aliasLines.line(body.aliasLines.size() - 1)).left(1000);
    const auto lastShown = [display] { return display->lastBlock().previous().text().mid(23); };
    while (!lastShown().startsWith(last) && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double loadMs = clock.nsecsElapsed() / 1e6;
    printf("%-10s %10.1f %16.1f %16.1f %9d %8lld\n", way, loadMs, probe.longestWaitNs() / 1e6,
           probe.longestGapNs() / 1e6, probe.answered(), qlonglong(body.aliasLines.size()));
    if (before)
        printf("  resident: %s with the first table shown, %s with the second\n", qPrintable(residentBefore),
               qPrintable(residentText()));
    fflush(stdout);
}

// Runs the event loop until `done`, or for ten minutes at most.
void runUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// One thing done in the table view of `body`: from `start` until `done`.
void measureStep(Body &body, const char *way, const std::function<void()> &start,
                 const std::function<bool()> &done)
{
    ResizeProbe probe(body);
    QElapsedTimer clock;
    clock.start();
    start();
    runUntil(done);
    printf("%-10s %10.1f %16.1f %16.1f %9d %8d\n", way, clock.nsecsElapsed() / 1e6,
           probe.longestWaitNs() / 1e6, probe.longestGapNs() / 1e6, probe.answered(),
           body.aliasModel().rowCount());
    fflush(stdout);
}

// Write in the open review, until the write is done.
void measureWrite(Body &body, const char *way)
{
    ReviewDialog *review = body.reviewDialog();
    if (!review || !review->writeButton()) {
        printf("%-10s no review with Write open\n", way);
        return;
    }
    bool finished = false;
    const QMetaObject::Connection done
            = QObject::connect(&body, &Body::writeFinished, [&finished] { finished = true; });
    measureStep(
            body, way, [review] { review->writeButton()->click(); }, [&finished] { return finished; });
    QObject::disconnect(done);
    if (!body.writeSucceeded())
        printf("  (not written)\n");
}

// Gives one alias line in a hundred of the aliases file at `path` one
// more member.
void changeEveryHundredthAlias(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArrayList lines = file.readAll().split('\n');
    file.close();
    qsizetype aliases = 0;
    for (QByteArray &line : lines)
        if (!line.isEmpty() && line.front() != '#' && line.front() != ' ' && ++aliases % 100 == 0)
            line += ", benchmark-extra";
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(lines.join('\n'));
}

void measureTableView(const QString &table)
{
    Body body;
    body.resize(900, 640);
    body.show();
    bool loaded = false;
    QObject::connect(&body, &Body::tableLoaded, [&loaded] { loaded = true; });
    body.csvFileSelected(table);
    runUntil([&] { return loaded; });
    AliasModel &model = body.aliasModel();
    const int all = model.rowCount();
    const QString last = model.index(all - 1, 0).data().toString();
    int arrangements = 0;
    QObject::connect(&model, &AliasModel::arranged, [&arrangements] { ++arrangements; });
    const auto arranged = [&model] { return !model.isArranging(); };

    measureStep(
            body, "filter", [&] { body.Filter->setText(last); },
            [&] { return arranged() && model.rowCount() < all; });
    measureStep(
            body, "clear", [&] { body.Filter->clear(); },
            [&] { return arranged() && model.rowCount() == all; });
    const int before = arrangements;
    measureStep(
            body, "sort",
            [&] { body.AliasView->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder); },
            [&] { return arranged() && arrangements > before; });
    const int sorted = arrangements;
    measureStep(
            body, "members",
            [&] { body.AliasView->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder); },
            [&] { return arranged() && arrangements > sorted; });
    int pages = 0;
    QTimer pager;
    QObject::connect(&pager, &QTimer::timeout, [&] {
        QScrollBar *bar = body.AliasView->verticalScrollBar();
        if (++pages < 100)
            bar->setValue(bar->value() + bar->pageStep());
        else if (pages == 100)
            bar->setValue(bar->maximum());
        else
            bar->setValue(0);
    });
    measureStep(
            body, "scroll", [&] { pager.start(20); }, [&] { return pages > 101; });
    pager.stop();
    measureStep(
            body, "review", [&] { body.makeAliases(); }, [&] { return body.reviewDialog() != nullptr; });
    measureWrite(body, "write");
    // The same table over an old file that differs in one alias of a
    // hundred: compared, listed and diffed, then written.
    changeEveryHundredthAlias(body.writeRequest().path);
    measureStep(
            body, "review 1%", [&] { body.makeAliases(); }, [&] { return body.reviewDialog() != nullptr; });
    measureWrite(body, "write 1%");
}

} // namespace

int main(int argc, char **argv)
{
    rostrel::useOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    QStringList arguments = app.arguments();
    QString shapeError;
    const QList<TableShape> shapes = takeTableShapes(arguments, shapeError);
    if (shapes.size() != 1) {
        fprintf(stderr, "bench_window: %s\n",
                shapes.isEmpty() ? qPrintable(shapeError) : "one shape of table at a time");
        return 2;
    }
    // Neither the user's remembered layout nor their output path.
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
    QTemporaryDir dir;
    QString table = dir.filePath("table.csv");
    if (arguments.size() > 2 && arguments.at(1) == "--table") {
        table = QFileInfo(arguments.at(2)).absoluteFilePath();
    } else {
        const QString aliases = arguments.size() > 1 ? arguments.at(1) : QStringLiteral("100000");
        if (!dir.isValid() || !makeTable(aliases.toInt(), 1, shapes.first(), table))
            return 1;
    }
    QDir::setCurrent(dir.path());

    printf("%s, offscreen; a resize asked for every 20 ms\n", qPrintable(table));
    fflush(stdout);
    printf("%-10s %10s %16s %16s %9s %8s\n", "load", "until shown", "longest resize", "longest loop gap",
           "resizes", "lines");
    measure("Load CSV", [&](Body &body) { emit body.fileDialog.fileSelected(table); });
    measure("-r", [&](Body &body) {
        rostrel::Options options;
        options.table = table;
        startSteps(body, options);
    });
    measure(
            "again", [&](Body &body) { emit body.fileDialog.fileSelected(table); },
            [&](Body &body) { body.loadTable(table); });
    measure("at once",
            [&](Body &body) { QTimer::singleShot(0, &body, [&body, &table] { body.loadTable(table); }); });
    printf("\nin the table view of the loaded table\n%-10s %10s %16s %16s %9s %8s\n", "step", "until done",
           "longest resize", "longest loop gap", "resizes", "rows");
    measureTableView(table);
    return 0;
}
