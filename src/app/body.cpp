// The main window (declared in body.h).
//
// Stage times go to the logging category "rostrel.timing" (stagetimer.h).

#include "body.h"

#include "output/aliasesfile.h"
#include "run/audit.h"
#include "run/stagetimer.h"
#include "text/text.h"

#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QtConcurrent>

#include <utility>

using namespace rostrel;

namespace {

// Runs the window around two flows, loading and writing. A chosen file goes through startLoading()
// to a worker thread; loadComputed() then adopts the result on the window's thread, and
// showNextLines() feeds the pane until it can end the load. write() plans from tableState and
// aliasLines, carries the plan out and ends in finishWrite(), directly or after the dialog of
// askToReplaceAnyway(). tableState stays Loading until the last line is shown, while loadedState
// holds the state it will take.
const QColor black(0, 0, 0);
const QColor red(255, 0, 0);

// The key under which the window remembers where "Make Aliases" writes.
const QString outputKey = QStringLiteral("output");

} // namespace

Body::Body(QWidget *parent) : QFrame(parent), fileDialog(nullptr, QString(), QString(), QString())
{
    // Creates the widgets that the connections below refer to, so it has to come first.
    setupUi(this);
    fileDialog.setAcceptMode(QFileDialog::AcceptOpen);
    fileDialog.setNameFilters({tr("Tables (*.csv *.ods *.fods *.xlsx)"), tr("CSV File (*.csv)"),
                               tr("Spreadsheets (*.ods *.fods *.xlsx)"), tr("Any (*)")});
    // These string-based connections are resolved at run time: renaming a slot such as
    // csvFileSelected still compiles, but the connection then fails with just a warning.
    connect(LoadCSV, SIGNAL(clicked()), &fileDialog, SLOT(show()));
    connect(&fileDialog, SIGNAL(fileSelected(QString)), this, SLOT(csvFileSelected(QString)));
    connect(MakeAliases, SIGNAL(clicked()), this, SLOT(makeAliases()));
    connect(WriteTo, &QPushButton::clicked, this, &Body::chooseOutput);
    MakeAliases->setEnabled(false);
    const QString remembered = QSettings().value(outputKey).toString();
    if (!remembered.isEmpty())
        request.path = remembered;
    showOutputPath();

    Busy->hide();
    // setLoading() starts and stops this timer, so a load that ends within busyAfterMs never shows
    // the bar.
    busyTimer.setSingleShot(true);
    busyTimer.setInterval(busyAfterMs);
    connect(&busyTimer, &QTimer::timeout, Busy, &QWidget::show);
    connect(&loadWatcher, &QFutureWatcherBase::finished, this, &Body::loadComputed);
}

// A load under way reads and builds into data of its own: it is let finish.
Body::~Body()
{
    if (loadWatcher.isRunning())
        loadWatcher.waitForFinished();
}

void Body::report(const QString &message, const QString &debugText)
{
    qDebug().noquote() << (debugText.isEmpty() ? message : debugText);
    Log->log(message, red);
}

void Body::reportAll(const Problems &problems)
{
    for (const Problem &problem : problems)
        report(problem.formatted());
    // Only a usable table is marked down here. During a background load the state is Loading and
    // stays so; loadedState replaces it at the end.
    if (hasErrors(problems) && tableState == TableState::Usable)
        tableState = TableState::HasErrors;
}

WriteRequest Body::writeRequest() const
{
    return request;
}

void Body::setWriteRequest(const WriteRequest &newRequest)
{
    // Also replaces a path remembered from an earlier session, but doesn't store the new one;
    // chooseOutput() does that.
    request = newRequest;
    showOutputPath();
}

void Body::showOutputPath()
{
    OutputPath->setText(tr("Writes to %1").arg(QFileInfo(request.path).absoluteFilePath()));
}

void Body::chooseOutput()
{
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Write the aliases file to"),
                                                        QFileInfo(request.path).absoluteFilePath());
    if (chosen.isEmpty())
        return;
    request.path = chosen;
    QSettings().setValue(outputKey, chosen);
    showOutputPath();
}

bool Body::loadSucceeded() const
{
    return tableState == TableState::NothingLoaded || tableState == TableState::Usable;
}

bool Body::writeSucceeded() const
{
    return written;
}

QString Body::writtenChanges() const
{
    return changesWritten;
}

void Body::csvFileSelected(const QString &fname)
{
    // Just the latest choice is kept: with a.csv loading, choosing b.csv and then c.csv loads
    // c.csv next and skips b.csv.
    if (loading)
        nextTable = fname;
    else
        startLoading(fname);
}

bool Body::isLoading() const
{
    return loading;
}

void Body::loadTable(const QString &fname)
{
    LoadedTable loaded = loadAliasTable(fname, sheetName, request.form);
    adopt(loaded);
    StageTimer timer("log pane");
    logLines(0, aliasLines.size());
    reportAll(loaded.lineProblems);
    // Set after the reports, because reportAll() may have altered the state that was left from the
    // previous table.
    tableState = tableStateOf(loaded);
    MakeAliases->setEnabled(loaded.result == LoadResult::Loaded);
}

void Body::startLoading(const QString &fname)
{
    csvFileName = fname;
    setLoading(true);
    // QtConcurrent::run() copies its arguments, so a later change to sheetName or request doesn't
    // reach a load under way.
    loadWatcher.setFuture(QtConcurrent::run(loadAliasTable, fname, sheetName, request.form));
}

// The loaded table replaces the shown one at once; its lines reach the pane
// a slice at a time, so that the window answers in between.
void Body::loadComputed()
{
    LoadedTable loaded = loadWatcher.future().takeResult();
    adopt(loaded);
    loadedState = tableStateOf(loaded);
    // Kept until showNextLines() has shown the last line, so that these problems follow the lines,
    // as in loadTable().
    pendingLineProblems = std::move(loaded.lineProblems);
    linesShown = 0;
    showNextLines();
}

void Body::showNextLines()
{
    // With 120000 lines the slices are 0 to 50000, 50000 to 100000 and 100000 to 120000, the upper
    // bound being excluded.
    const qsizetype to = qMin(aliasLines.size(), linesShown + linesPerSlice);
    logLines(linesShown, to);
    linesShown = to;
    if (linesShown < aliasLines.size()) {
        // A zero timer goes back to the event loop before the next slice. With `this` as its
        // context, the call is dropped if the window is destroyed first.
        QTimer::singleShot(0, this, &Body::showNextLines);
        return;
    }
    reportAll(std::exchange(pendingLineProblems, {}));
    setLoading(false);
    // setLoading(false) leaves tableState at Loading, so the real state is set here, before
    // tableLoaded() tells listeners that they may ask for it.
    tableState = loadedState;
    emit tableLoaded();
    // Emptied as it is taken, or the end of the next load would start the same table again.
    if (!nextTable.isEmpty())
        startLoading(std::exchange(nextTable, QString()));
}

void Body::setLoading(bool on)
{
    loading = on;
    LoadCSV->setEnabled(!on);
    // A table with errors keeps the button enabled; the refusal, with its reason, then comes from
    // write().
    MakeAliases->setEnabled(!on && loadedState != TableState::NothingLoaded
                            && loadedState != TableState::Unreadable);
    if (on) {
        tableState = TableState::Loading;
        busyTimer.start();
    } else {
        busyTimer.stop();
        Busy->hide();
    }
}

// Takes the table and lines of `loaded` and reports what its load and
// expansion found.
void Body::adopt(LoadedTable &loaded)
{
    csvFileName = loaded.fileName;
    // A table is a few large blocks: the old one goes at once.
    table = std::move(loaded.table);
    aliasLines = std::move(loaded.lines);
    reportLoad(loaded.result, loaded.fileName, loaded.loadProblems);
    reportAll(loaded.expansionProblems);
}

void Body::reportLoad(LoadResult result, const QString &fname, const Problems &problems)
{
    if (result == LoadResult::NotOpened) {
        const QString message = QStringLiteral("Can't open %1 as a CSV file to read.").arg(fname);
        // QDebug::toString() puts the message in quotes and escapes it, so the debug text differs
        // from the line in the pane.
        report(message, QDebug::toString(message));
        return;
    }
    reportAll(problems);
}

void Body::logLines(qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        const QString line = decodedUtf8(aliasLines.line(i));
        Log->log(line, isOutsideAscii(line) ? red : black);
    }
}

void Body::makeAliases()
{
    write(request);
}

void Body::write(const WriteRequest &asked, bool answeringTheGuard)
{
    StageTimer timer("write");
    // Cleared first, so that writeSucceeded() and writtenChanges() don't answer for an earlier
    // write while the dialog is open.
    written = false;
    changesWritten.clear();
    const WritePlan plan = planWrite(tableState, csvFileName, aliasLines, asked);
    const WriteOutcome outcome = carryOut(plan, asked);
    auditWrite(plan, outcome);
    if (!outcome.message.isEmpty())
        report(outcome.message, outcome.debugMessage);
    for (const QString &warning : outcome.warnings)
        report(warning);
    // On the second pass, after the dialog, this heading is already in the pane.
    if (!answeringTheGuard) {
        Log->log(QString(), black);
        Log->log(QStringLiteral("**"), black);
        Log->log(QStringLiteral("** aliases"), black);
    }
    // Returns without finishWrite(): writeFinished() is emitted once the dialog has been answered.
    if (outcome.forceAllows) {
        askToReplaceAnyway(outcome.message);
        return;
    }
    if (outcome.kind == WriteOutcome::Unchanged) {
        written = true;
        Log->log(tr("No changes: %1 says this already").arg(plan.path), black);
        return finishWrite("** No changes");
    }
    // Whatever went wrong after the rename, the file did change.
    if (outcome.kind == WriteOutcome::Written || outcome.replaced) {
        const AliasChanges &changes = plan.decision.changes;
        const QString summary = describeChanges(changes);
        Log->log(summary, black);
        for (const QString &mark : changes.marks)
            Log->log(mark, red);
        // A write that changes no alias leaves changesWritten empty, though the file was replaced.
        if (!changes.isEmpty())
            changesWritten = summary;
    }
    written = outcome.kind == WriteOutcome::Written;
    finishWrite(written ? "** Finished" : "** Not written");
}

void Body::finishWrite(const char *last)
{
    Log->log(QLatin1String(last), black);
    Log->log(QStringLiteral("**"), black);
    Log->log(QString(), black);
    emit writeFinished();
}

// The window's -f: asked each time, with Cancel the default, so that
// Return can never wipe the file.
void Body::askToReplaceAnyway(const QString &refusal)
{
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Rostrel"), refusal, QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("ReplaceAnyway"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(tr("Replace it anyway?"));
    QPushButton *replace = box->addButton(tr("Replace anyway"), QMessageBox::DestructiveRole);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    // open() returns at once, so the answer arrives here later. The captures are pointers copied
    // by value, since the locals are gone by then.
    connect(box, &QMessageBox::finished, this, [this, box, replace] {
        if (box->clickedButton() == replace) {
            // Force is set on a copy, so the next "Make Aliases" meets the guard again.
            WriteRequest forced = request;
            forced.force = true;
            write(forced, true);
        } else {
            finishWrite("** Not written");
        }
    });
    box->open();
}
