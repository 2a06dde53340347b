// The main window (declared in body.h).
//
// Stage times go to the logging category "rostrel.timing" (stagetimer.h).

#include "body.h"

#include "aliases/aliaslines.h"
#include "aliases/aliasesfile.h"
#include "aliases/csvtable.h"
#include "aliases/expansion.h"
#include "aliases/stagetimer.h"

#include <QDebug>
#include <QtConcurrent>

#include <utility>

using namespace rostrel;

namespace {

const QColor black(0, 0, 0);
const QColor red(255, 0, 0);

// What a load leaves the window with: whether its lines may be written.
TableState stateAfter(const LoadedTable &loaded)
{
    if (loaded.result != LoadResult::Loaded)
        return TableState::Unreadable;
    for (const Problems *problems : {&loaded.loadProblems, &loaded.expansionProblems, &loaded.lineProblems})
        if (hasErrors(*problems))
            return TableState::HasErrors;
    return TableState::Usable;
}

// Destroys up to `budget` items from the end of `lists`, the last list
// first; returns what is left of the budget.
template <typename T>
qsizetype freeFromEnd(QList<QList<T>> &lists, qsizetype budget)
{
    while (budget > 0 && !lists.isEmpty()) {
        QList<T> &last = lists.last();
        const qsizetype n = qMin(budget, last.size());
        last.remove(last.size() - n, n);
        budget -= n + 1;
        if (last.isEmpty())
            lists.removeLast();
    }
    return budget;
}

} // namespace

Body::Body(QWidget *parent)
    : QFrame(parent), fileDialog(nullptr, QString(), QString(), QString())
{
    setupUi(this);
    connect(this, SIGNAL(log(QString,QColor)), Log, SLOT(log(QString,QColor)));
    fileDialog.setAcceptMode(QFileDialog::AcceptOpen);
    fileDialog.setNameFilters({tr("CSV File (*.csv)"), tr("Any (*)")});
    connect(LoadCSV, SIGNAL(clicked()), &fileDialog, SLOT(show()));
    connect(&fileDialog, SIGNAL(fileSelected(QString)), this, SLOT(csvFileSelected(QString)));
    connect(MakeAliases, SIGNAL(clicked()), this, SLOT(makeAliases()));

    Busy->hide();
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
        report(problem.message);
    if (hasErrors(problems) && tableState == TableState::Usable)
        tableState = TableState::HasErrors;
}

void Body::setForceReplace(bool force)
{
    forceReplace = force;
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
    LoadedTable loaded = loadAliasTable(fname);
    adopt(loaded);
    StageTimer timer("log pane");
    logLines(0, aliasLines.size());
    reportAll(loaded.lineProblems);
    tableState = stateAfter(loaded);
}

void Body::startLoading(const QString &fname)
{
    csvFileName = fname;
    setLoading(true);
    loadWatcher.setFuture(QtConcurrent::run(loadAliasTable, fname));
}

// The loaded table replaces the shown one at once; its lines reach the pane
// a slice at a time, so that the window answers in between.
void Body::loadComputed()
{
    LoadedTable loaded = loadWatcher.future().takeResult();
    adopt(loaded);
    loadedState = stateAfter(loaded);
    pendingLineProblems = std::move(loaded.lineProblems);
    linesShown = 0;
    showNextLines();
}

void Body::showNextLines()
{
    const qsizetype to = qMin(aliasLines.size(), linesShown + linesPerSlice);
    logLines(linesShown, to);
    linesShown = to;
    if (linesShown < aliasLines.size()) {
        QTimer::singleShot(0, this, &Body::showNextLines);
        return;
    }
    reportAll(std::exchange(pendingLineProblems, {}));
    setLoading(false);
    tableState = loadedState;
    emit tableLoaded();
    if (!nextTable.isEmpty())
        startLoading(std::exchange(nextTable, QString()));
}

void Body::setLoading(bool on)
{
    loading = on;
    LoadCSV->setEnabled(!on);
    MakeAliases->setEnabled(!on);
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
    // Freeing a large table takes long enough to be seen: the old one goes
    // a slice at a time, between the window's other work.
    discardedTables.append(std::exchange(table, std::move(loaded.table)));
    discardedLines.append(std::exchange(aliasLines, std::move(loaded.lines)));
    freeSomeDiscarded();
    reportLoad(loaded.result, loaded.fileName, loaded.loadProblems);
    reportAll(loaded.expansionProblems);
}

void Body::freeSomeDiscarded()
{
    const qsizetype left = freeFromEnd(discardedTables, itemsFreedPerSlice);
    freeFromEnd(discardedLines, left);
    if (!discardedTables.isEmpty() || !discardedLines.isEmpty())
        QTimer::singleShot(0, this, &Body::freeSomeDiscarded);
}

void Body::reportLoad(LoadResult result, const QString &fname, const Problems &problems)
{
    if (result == LoadResult::NotOpened) {
        const QString message = QStringLiteral("Can't open %1 as a CSV file to read.").arg(fname);
        report(message, QDebug::toString(message));
        return;
    }
    reportAll(problems);
}

void Body::loadCsv(const QString &fname)
{
    StageTimer timer("load");
    Problems problems;
    const LoadResult result = rostrel::loadCsv(fname, table, problems);
    tableState = result == LoadResult::Loaded ? TableState::Usable : TableState::Unreadable;
    reportLoad(result, fname, problems);
}

void Body::expandReferences()
{
    StageTimer timer("expansion");
    Problems problems;
    checkAndExpandReferences(table, csvFileName, problems);
    reportAll(problems);
}

int Body::substituteReference(int referenceRow, const QString &name, const QStringList &members)
{
    return rostrel::substituteReference(table, referenceRow, name, members);
}

void Body::buildAliasLines()
{
    StageTimer timer("lines");
    Problems problems;
    aliasLines = rostrel::buildAliasLines(table, csvFileName, problems);
    logLines(0, aliasLines.size());
    reportAll(problems);
}

void Body::logLines(qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        const QString &line = aliasLines.at(i);
        Log->log(line, isOutsideAscii(line) ? red : black);
    }
}

void Body::makeAliases()
{
    StageTimer timer("write");
    written = false;
    changesWritten.clear();
    const WriteDecision decision =
            decideWrite(tableState, csvFileName, aliasesFileName, aliasLines, forceReplace);
    FileReplacement file(aliasesFileName);
    bool opened = false;
    if (!decision.allowed) {
        report(decision.refusal);
    } else if (!(opened = file.open())) {
        const QString why = file.errorString();
        report(QStringLiteral("Can't open %1 to write: %2").arg(aliasesFileName, why),
               QStringLiteral("Can't open %1 to write: %2").arg(QDebug::toString(aliasesFileName), why));
    }
    Log->log(QString(), black);
    Log->log(QStringLiteral("**"), black);
    Log->log(QStringLiteral("** aliases"), black);

    if (opened) {
        const QStringList lines =
                aliasesHeader(csvFileName, QDateTime::currentDateTime()) + aliasLines;
        written = commitAliasesFile(file, lines);
        if (!written) {
            QString message = QStringLiteral("Can't write %1: %2").arg(aliasesFileName, file.errorString());
            if (!file.replaced())
                message += QStringLiteral("; the old file is kept");
            report(message);
        }
        // Whatever went wrong after the rename, the file did change.
        if (written || file.replaced()) {
            const QString summary = describeChanges(decision.changes);
            Log->log(summary, black);
            if (!decision.changes.isEmpty())
                changesWritten = summary;
        }
    }

    Log->log(QStringLiteral("** Finished"), black);
    Log->log(QStringLiteral("**"), black);
    Log->log(QString(), black);
}
