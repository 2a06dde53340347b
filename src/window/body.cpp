// The main window (declared in body.h).
//
// Stage times go to the logging category "rostrel.timing" (stagetimer.h).

#include "window/body.h"

#include "database/databasetarget.h"
#include "output/aliasesfile.h"
#include "output/changes.h"
#include "run/changereview.h"
#include "run/databasewrite.h"
#include "run/stagetimer.h"
#include "run/textload.h"
#include "table/expansion.h"
#include "table/tablefile.h"
#include "text/text.h"
#include "window/problemstyle.h"
#include "window/reviewdialog.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QtConcurrent>

#include <utility>

using namespace rostrel;

namespace {

// Colours for pane text that is no Problem; report() takes its colour from problemColour()
// instead.
const QColor black(0, 0, 0);
const QColor red(255, 0, 0);

// The keys under which the window remembers where "Make Aliases" writes,
// and its layout.
const QString outputKey = QStringLiteral("output");
const QString geometryKey = QStringLiteral("window/geometry");
const QString splitterKey = QStringLiteral("window/splitter");
const QString columnsKey = QStringLiteral("window/columns");

// The dialogs are opened with open(), which returns at once, so their answers arrive through the
// signals connected in the constructor.
void setUpDialog(QFileDialog &dialog, QFileDialog::AcceptMode mode, const QString &title,
                 const QStringList &filters)
{
    dialog.setAcceptMode(mode);
    dialog.setWindowTitle(title);
    dialog.setNameFilters(filters);
    dialog.setWindowModality(Qt::WindowModal);
}

} // namespace

// Long work runs on other threads, and each kind has a watcher whose finished signal brings the
// result back to a slot on the window's thread. Only those slots and the other methods here touch
// the widgets; the jobs work on copies handed to them.
Body::Body(QWidget *parent) : QFrame(parent), fileDialog(this), importDialog(this), saveDialog(this)
{
    setupUi(this);
    connect(this, &Body::log, Log, &LogArea::log);
    setUpDialog(fileDialog, QFileDialog::AcceptOpen, tr("Load a table"),
                {tr("Tables (*.csv *.ods *.fods *.xlsx)"), tr("CSV File (*.csv)"),
                 tr("Spreadsheets (*.ods *.fods *.xlsx)"), tr("Any (*)")});
    setUpDialog(importDialog, QFileDialog::AcceptOpen, tr("Import an aliases file"), {tr("Any (*)")});
    setUpDialog(
            saveDialog, QFileDialog::AcceptSave, tr("Save the imported table"),
            {tr("OpenDocument spreadsheet (*.ods)"), tr("Excel workbook (*.xlsx)"), tr("CSV UTF-8 (*.csv)")});
    saveDialog.setDefaultSuffix(QStringLiteral("ods"));
    connect(LoadCSV, &QPushButton::clicked, &fileDialog, qOverload<>(&QFileDialog::open));
    connect(&fileDialog, &QFileDialog::fileSelected, this, &Body::csvFileSelected);
    connect(&fileDialog, &QDialog::rejected, this, &Body::focusMakeAliases);
    connect(&importDialog, &QFileDialog::fileSelected, this, &Body::importAliases);
    connect(&saveDialog, &QFileDialog::fileSelected, this, &Body::saveImportedTable);
    connect(MakeAliases, &QPushButton::clicked, this, &Body::makeAliases);
    connect(WriteTo, &QPushButton::clicked, this, &Body::chooseOutput);
    setUpMenu();
    setUpView();
    // Only the path is replaced; the rest of the request stays as it was.
    const QString remembered = QSettings().value(outputKey).toString();
    if (!remembered.isEmpty()) {
        WriteRequest request = writes.request();
        request.path = remembered;
        writes.setRequest(request);
    }
    showOutputPath();

    Busy->hide();
    // Busy appears only when work outlasts busyAfterMs, as setWorking(false) stops the timer;
    // short work causes no flicker.
    busyTimer.setSingleShot(true);
    busyTimer.setInterval(busyAfterMs);
    connect(&busyTimer, &QTimer::timeout, Busy, &QWidget::show);
    connect(&loadWatcher, &QFutureWatcherBase::finished, this, &Body::loadComputed);
    connect(&reviewWatcher, &QFutureWatcherBase::finished, this, &Body::reviewComputed);
    connect(&writeWatcher, &QFutureWatcherBase::finished, this, &Body::writeComputed);
    connect(&importWatcher, &QFutureWatcherBase::finished, this, &Body::importComputed);
    connect(&saveWatcher, &QFutureWatcherBase::finished, this, &Body::saveComputed);
    updateButtons();
    // Comes after setUpView(), whose default column widths the remembered ones replace.
    restoreLayout();
}

// Work under way reads and builds into data of its own: it is let finish.
Body::~Body()
{
    // The widgets read here are children of the window, which are deleted only after this body has
    // run.
    saveLayout();
    for (QFutureWatcherBase *watcher : std::initializer_list<QFutureWatcherBase *>{
                 &loadWatcher, &reviewWatcher, &writeWatcher, &importWatcher, &saveWatcher})
        if (watcher->isRunning())
            watcher->waitForFinished();
}

void Body::setUpMenu()
{
    menus = new QMenuBar(this);
    menus->setObjectName(QStringLiteral("MenuBar"));
    QMenu *file = menus->addMenu(tr("&File"));
    file->addAction(actionLoad);
    file->addAction(actionImport);
    file->addAction(actionWriteTo);
    file->addSeparator();
    file->addAction(actionQuit);
    // Body is a plain frame with no menu bar of its own, so its layout gives the bar its place on
    // top.
    layout()->setMenuBar(menus);
    connect(actionLoad, &QAction::triggered, &fileDialog, qOverload<>(&QFileDialog::open));
    connect(actionImport, &QAction::triggered, this, &Body::chooseImport);
    connect(actionWriteTo, &QAction::triggered, this, &Body::chooseOutput);
    connect(actionQuit, &QAction::triggered, this, &QWidget::close);
}

void Body::setUpView()
{
    AliasView->setModel(&model);
    QHeaderView *header = AliasView->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Members takes whatever width the other three columns leave.
    header->setSectionResizeMode(int(AliasColumn::Members), QHeaderView::Stretch);
    header->resizeSection(int(AliasColumn::Alias), 170);
    header->resizeSection(int(AliasColumn::Place), 90);
    header->resizeSection(int(AliasColumn::Problem), 90);
    // Rows of one height: a million of them are laid out without measuring.
    AliasView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    AliasView->verticalHeader()->setDefaultSectionSize(AliasView->fontMetrics().height() + 6);
    // In file order until a header is clicked.
    header->setSortIndicator(int(AliasColumn::Place), Qt::AscendingOrder);
    // Turning sorting on sorts at once by the header's indicator, so the indicator has to be set
    // to the file's order before this line.
    AliasView->setSortingEnabled(true);
    connect(Filter, &QLineEdit::textChanged, &model, &AliasModel::setFilter);
    connect(&model, &AliasModel::arranged, this, &Body::showArranged);
    connect(ProblemList, &rostrel::ProblemList::rowChosen, this, &Body::selectTableRow);
    connect(Status, &StatusSummary::firstWanted, this, &Body::showFirstProblem);
    // An empty table makes `rows` non-null from the start, which showArranged() relies on. It
    // comes after the connections, so the row count is written for it too.
    showRows(std::make_shared<AliasRows>());
}

void Body::restoreLayout()
{
    const QSettings settings;
    if (settings.contains(geometryKey))
        restoreGeometry(settings.value(geometryKey).toByteArray());
    // Without a remembered state the table gets three fifths of the height and the tabs two: 600
    // pixels are split into 360 and 240.
    if (settings.contains(splitterKey))
        Splitter->restoreState(settings.value(splitterKey).toByteArray());
    else
        Splitter->setSizes({3 * height() / 5, 2 * height() / 5});
    if (settings.contains(columnsKey)) {
        // The widths are remembered; the order is the file's again, as
        // the model is (a restored state would show an indicator of a
        // sort the model has not made).
        QHeaderView *header = AliasView->horizontalHeader();
        header->restoreState(settings.value(columnsKey).toByteArray());
        header->setSortIndicator(int(AliasColumn::Place), Qt::AscendingOrder);
    }
}

void Body::saveLayout() const
{
    QSettings settings;
    settings.setValue(geometryKey, saveGeometry());
    settings.setValue(splitterKey, Splitter->saveState());
    settings.setValue(columnsKey, AliasView->horizontalHeader()->saveState());
}

// `debugText`, where given, replaces the message in the debug output only; the pane shows
// `message` in the colour of its severity.
void Body::report(const QString &message, const QString &debugText, Problem::Severity severity)
{
    qDebug().noquote() << (debugText.isEmpty() ? message : debugText);
    Log->log(message, problemColour(severity));
}

void Body::reportAll(const Problems &problems)
{
    for (const Problem &problem : problems)
        report(problem.formatted(), QString(), problem.severity);
}

WriteRequest Body::writeRequest() const
{
    return writes.request();
}

// Unlike chooseOutput(), this does not store the path in the settings, so it holds for this window
// only.
void Body::setWriteRequest(const WriteRequest &request)
{
    writes.setRequest(request);
    showOutputPath();
}

// Has to follow each change of the request or the database, as the status bar holds copies. A
// relative path is shown in full, and an empty name stands for no database.
void Body::showOutputPath()
{
    Status->showOutput(QFileInfo(writes.request().path).absoluteFilePath());
    Status->showDatabase(writes.database() ? tableName(*writes.database()) : QString());
}

void Body::setDatabase(const std::optional<DatabaseTarget> &target)
{
    writes.setDatabase(target);
    showOutputPath();
}

void Body::chooseOutput()
{
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Write the aliases file to"),
                                                        QFileInfo(writes.request().path).absoluteFilePath());
    // The focus moves on after a cancelled dialog too; an empty name means cancelled and leaves
    // the request and the settings alone.
    focusMakeAliases();
    if (chosen.isEmpty())
        return;
    WriteRequest request = writes.request();
    request.path = chosen;
    writes.setRequest(request);
    QSettings().setValue(outputKey, chosen);
    showOutputPath();
}

// After a dialog, the keyboard goes on with the work, where it can.
void Body::focusMakeAliases()
{
    if (MakeAliases->isEnabled())
        MakeAliases->setFocus();
}

bool Body::loadSucceeded() const
{
    return load.succeeded();
}

bool Body::writeSucceeded() const
{
    return writes.succeeded();
}

QString Body::writtenChanges() const
{
    return writes.changesWritten();
}

// The table view, the problems and the status bar.

void Body::showRows(const std::shared_ptr<const AliasRows> &shown)
{
    // Set before model.setRows(), which may emit arranged() at once and so run showArranged(),
    // which reads `rows`.
    rows = shown;
    // A waiting jump names a row of the old table; in the new one the same number would be another
    // alias.
    pendingJump = -1;
    model.setRows(shown);
    ProblemList->setProblems(*shown);
    Status->showTable(*shown);
    // Counts the problems of the whole file as well, which belong to no row.
    const int problems = int(shown->problems.size());
    Tabs->setTabText(Tabs->indexOf(ProblemsTab),
                     problems > 0 ? tr("&Problems (%1)").arg(problems) : tr("&Problems"));
}

// Runs after each arrangement. Both numbers count aliases and member lists: a filter that keeps 3
// of 10 gives "3 of 10 rows".
void Body::showArranged()
{
    Shown->setText(tr("%1 of %2 rows").arg(QString::number(model.rowCount()), QString::number(rows->size())));
    // The jump is cleared as it is made; otherwise each later sort would pull the view back to
    // that row.
    if (pendingJump >= 0 && model.filter().isEmpty())
        selectTableRow(std::exchange(pendingJump, -1));
}

// A visible row is selected right away. One hidden by the filter takes a detour: the jump is
// noted, the filter cleared, and showArranged() calls this again once all rows are shown. The
// search in `rows` keeps the filter from being cleared for a row the view never has, such as a
// comment line.
void Body::selectTableRow(qsizetype tableRow)
{
    const int row = model.viewRowOf(tableRow);
    if (row < 0) {
        // Hidden by the filter: shown once the filter is cleared.
        if (!model.filter().isEmpty() && rows
            && std::binary_search(rows->rows.cbegin(), rows->rows.cend(), quint32(tableRow))) {
            pendingJump = tableRow;
            Filter->clear();
        }
        return;
    }
    const QModelIndex index = model.index(row, int(AliasColumn::Alias));
    // Makes the row current and selects all its cells, in place of what was selected before.
    AliasView->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    AliasView->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void Body::showFirstProblem(Problem::Severity severity)
{
    Tabs->setCurrentWidget(ProblemsTab);
    ProblemList->chooseFirst(severity);
}

// Loading.

void Body::csvFileSelected(const QString &fname)
{
    // When choose() says no, nothing starts here; showNextLines() asks takeNext() for a further
    // file once a load is done.
    if (load.choose(fname))
        startLoading(fname);
}

bool Body::isLoading() const
{
    return load.isLoading();
}

// The whole load on the calling thread: read, shown and logged before it returns, so the window
// does not answer meanwhile. startLoading() does the same work on another thread and logs the
// lines in slices.
void Body::loadTable(const QString &fname)
{
    unsaved.drop();
    LoadedTable loaded = loadAliasTable(fname, load.sheet(), writes.request().form);
    std::shared_ptr<AliasRows> shown;
    {
        // The timer is given loaded.times and ends with this block, before loadDetails() reads
        // `loaded`.
        StageTimer timer("view rows", &loaded.times);
        shown = std::make_shared<AliasRows>(aliasRowsOf(loaded));
    }
    // Comes before adopt(), which moves the table and the lines out of `loaded`.
    logDetails(loadDetails(loaded));
    adopt(loaded, shown);
    StageTimer timer("log pane");
    logLines(0, aliasLines.size());
    reportAll(loaded.lineProblems);
    load.shownAtOnce();
    updateButtons();
}

// The first of three steps that make up a load when called one by one: this reads the table,
// expandReferences() expands it in place, and buildAliasLines() makes lines and rows from the
// result. They work on the same `table`, so their order matters.
void Body::loadCsv(const QString &fname)
{
    unsaved.drop();
    csvFileName = fname;
    load.readStep(fname, table);
    // The old lines do not belong to the table just read; there are none until buildAliasLines()
    // makes them.
    aliasLines = AliasLines();
    reportLoad(load.steps());
    updateButtons();
}

void Body::expandReferences()
{
    load.expandStep(table);
    reportAll(load.steps().expansionProblems);
}

int Body::substituteReference(int referenceRow, const QString &name, const QStringList &members)
{
    // The qualified name is needed: inside the class the plain one would find this method and call
    // it without end.
    return rostrel::substituteReference(table, referenceRow, name, members);
}

void Body::buildAliasLines()
{
    LoadedTable built = load.buildStep(table, writes.request().form);
    // Takes the lines and leaves `built` with none; aliasRowsOf() below reads only its table,
    // origin, file name and problems.
    aliasLines = std::exchange(built.lines, AliasLines());
    showRows(std::make_shared<AliasRows>(aliasRowsOf(built)));
    logLines(0, aliasLines.size());
    reportAll(built.lineProblems);
    updateButtons();
}

// Starts the load and returns; loadComputed() goes on when the job is done. The old table stays in
// view until then.
void Body::startLoading(const QString &fname)
{
    csvFileName = fname;
    unsaved.drop();
    load.begin();
    setWorking(true);
    Status->showNote(tr("Loading %1…").arg(QFileInfo(fname).fileName()));
    // Read here, on the window's thread, so that the job gets copies and never touches the
    // window's own state.
    const QString sheet = load.sheet();
    const MapForm form = writes.request().form;
    loadWatcher.setFuture(QtConcurrent::run([fname, sheet, form] {
        ShownTable shown;
        shown.loaded = loadAliasTable(fname, sheet, form);
        {
            StageTimer timer("view rows", &shown.loaded.times);
            shown.rows = std::make_shared<AliasRows>(aliasRowsOf(shown.loaded));
        }
        return shown;
    }));
}

// The loaded table replaces the shown one at once; its lines reach the pane
// a slice at a time, so that the window answers in between.
void Body::loadComputed()
{
    ShownTable shown = loadWatcher.future().takeResult();
    // Has to precede adopt(), which empties `shown.loaded` of its table and lines.
    logDetails(loadDetails(shown.loaded));
    adopt(shown.loaded, shown.rows);
    // adopt() has just replaced aliasLines, so this is the count of the new lines.
    load.showLines(aliasLines.size());
    showNextLines();
}

// Logs one slice and calls itself again through a timer of zero, which lets waiting events be
// handled first. The window counts as working until the last slice is out.
void Body::showNextLines()
{
    const auto [from, to] = load.nextLines(linesPerSlice);
    logLines(from, to);
    if (!load.allLinesShown()) {
        QTimer::singleShot(0, this, &Body::showNextLines);
        return;
    }
    // The problems follow the last line they may speak of. The load's state is settled before
    // setWorking(false), since updateButtons() asks load.isLoading() as well, and tableLoaded()
    // goes out with the buttons up to date.
    reportAll(load.linesShownAll());
    setWorking(false);
    emit tableLoaded();
    // A file that was waiting is loaded now, and the focus is left for the end of that load.
    if (const QString next = load.takeNext(); !next.isEmpty()) {
        startLoading(next);
        return;
    }
    focusMakeAliases();
}

// Callers pair on and off around each job. Off also stops the timer, so Busy can't appear after
// the work is done.
void Body::setWorking(bool on)
{
    working = on;
    updateButtons();
    if (on) {
        busyTimer.start();
    } else {
        busyTimer.stop();
        Busy->hide();
    }
}

void Body::updateButtons()
{
    // Both are asked, as a load may be under way without `working` set, and reviews, writes,
    // imports and saves set `working` without a load.
    const bool idle = !working && !load.isLoading();
    LoadCSV->setEnabled(idle);
    actionLoad->setEnabled(LoadCSV->isEnabled());
    actionImport->setEnabled(idle);
    // An import not saved yet is in view but has no table file behind it, so nothing can be
    // written from it.
    MakeAliases->setEnabled(idle && load.hasTable() && !unsaved.isShown());
    WriteTo->setEnabled(idle);
    actionWriteTo->setEnabled(idle);
}

// Takes the table and lines of `loaded` and reports what its load and
// expansion found.
void Body::adopt(LoadedTable &loaded, const std::shared_ptr<const AliasRows> &shown)
{
    csvFileName = loaded.fileName;
    // A table is a few large blocks: the old one goes at once.
    table = std::move(loaded.table);
    // From here on `loaded` has neither table nor lines; what follows reads its result, origin,
    // file name and problems. The rows in `shown` hold a share of the table themselves.
    aliasLines = std::move(loaded.lines);
    load.adopt(loaded); // its result and problems, for the steps of a load
    showRows(shown);
    reportLoad(loaded);
    reportAll(loaded.expansionProblems);
}

void Body::reportLoad(const LoadedTable &loaded)
{
    // A file that did not open gets this one message in place of a list of problems.
    if (loaded.result == LoadResult::NotOpened) {
        const QString message = notOpenedMessage(loaded.fileName, loaded.origin);
        report(message, QDebug::toString(message));
        return;
    }
    reportAll(loaded.loadProblems);
}

void Body::logDetails(const QStringList &details)
{
    for (const QString &detail : details)
        Log->vlog(detail, black);
}

// Logs the lines from `from` up to but not including `to`, so slices that meet repeat none. A line
// with any character outside ASCII is red.
void Body::logLines(qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        const QString line = decodedUtf8(aliasLines.line(i));
        Log->log(line, isAscii(line) ? black : red);
    }
}

// Writing: reviewed first, on another thread, then carried out there.

void Body::makeAliases()
{
    // From here a write goes through the review job, reviewComputed() and its dialog,
    // reviewAnswered(), startWrite() and its job, writeComputed(), showWrite() and finishWrite().
    // A refusal skips the review, and any other answer than Go does nothing.
    const WriteSession::Start start = WriteSession::whenAsked(load.state(), working);
    if (start == WriteSession::RefuseAtOnce)
        startWrite(writes.request(), false); // said at once, as the write says it
    if (start != WriteSession::Go)
        return;
    setWorking(true);
    // startReview() itself runs here, on the window's thread, and returns the job; only that job
    // runs on the other thread.
    reviewWatcher.setFuture(QtConcurrent::run(writes.startReview(load.state(), tableFileName(), aliasLines)));
}

// The same write without the dialog. The lines are handed to `writes` first, since startWrite()
// gets its job from there.
void Body::writeNow()
{
    writes.writeWithoutReview(aliasLines);
    startWrite(writes.request(), false);
}

void Body::reviewComputed()
{
    // Off while the dialog waits: the answer may call startWrite(), which passes `working` to
    // whenAsked() before it begins.
    setWorking(false);
    // Comes before review() is read, which is dereferenced below without a test. False means there
    // is nothing to ask the user.
    const bool shown = writes.reviewMade(reviewWatcher.future().takeResult());
    const ReviewedWrites &reviewed = *writes.review();
    logDetails(reviewed.write.details);
    if (!shown) {
        // Refused for what no review changes (a target can't be written):
        // said at once, and nothing is written.
        const PlannedWrites refused = reviewed.write; // showWrite() lets go of the review
        showWrite(refused, carryOutWrites(refused));
        return;
    }
    review = reviewed.database ? new ReviewDialog(reviewed.file, *reviewed.database, this)
                               : new ReviewDialog(reviewed.file, this);
    // The dialog deletes itself once closed, so reviewAnswered() sets `review` to null and no
    // stale pointer is left.
    review->setAttribute(Qt::WA_DeleteOnClose);
    connect(review, &QDialog::finished, this, &Body::reviewAnswered);
    review->open();
}

void Body::reviewAnswered(int result)
{
    review = nullptr;
    MakeAliases->setFocus();
    // Three answers: write, nothing to write, or cancelled. The last two log one line for each
    // target and end the write here.
    const WriteSession::Answer answer = writes.answerReview(result == QDialog::Accepted);
    if (answer == WriteSession::Write) {
        startWrite(writes.request(), false);
        return;
    }
    // One text for both targets; %1 is filled in with the database's name, then with the file's
    // path.
    const QString said = answer == WriteSession::NothingToWrite
            ? tr("No changes: %1 says this already")
            : tr("Cancelled in the review: %1 is left as it is");
    // A reference into `writes`, good only until finishWrite() forgets the review, so the lines
    // are logged first.
    const ReviewedWrites &reviewed = *writes.review();
    logWriteHeader();
    if (reviewed.database)
        Log->log(said.arg(reviewed.database->plan.target), black);
    Log->log(said.arg(reviewed.file.plan.path), black);
    finishWrite(answer == WriteSession::NothingToWrite ? WriteSession::NoChanges : WriteSession::NotWritten);
}

// The write as planned once (run/write.h): both targets planned, both
// guards asked, then the rows and the file written, on another thread.
// After a review, the plan reviewed is the one carried out.
void Body::startWrite(const WriteRequest &asked, bool answeringTheGuard)
{
    // Remembered for showWrite(), which leaves out the header when this write continues one
    // already under it in the pane.
    writes.beginWrite(answeringTheGuard);
    switch (WriteSession::whenAsked(load.state(), working)) {
    case WriteSession::RefuseAtOnce: {
        // Nothing is read or written for a table that can't be written.
        const PlannedWrites refused
                = planWrites(load.state(), tableFileName(), aliasLines, writes.targets(asked));
        showWrite(refused, carryOutWrites(refused));
        return;
    }
    case WriteSession::Ignore:
        return;
    case WriteSession::Go:
        break;
    }
    setWorking(true);
    // writeJob() is called here and hands back the job with what it needs; writeComputed()
    // receives its result.
    writeWatcher.setFuture(QtConcurrent::run(writes.writeJob(asked, load.state(), tableFileName())));
}

void Body::writeComputed()
{
    // Comes before showWrite(), which gives the focus to MakeAliases only if it is enabled, or
    // asks a question whose answer may start another write.
    setWorking(false);
    const CarriedOutWrite done = writeWatcher.future().takeResult();
    logDetails(done.write.details);
    showWrite(done.write, done.outcome);
}

// Opens the block in the pane that finishWrite() closes, so each call needs a finishWrite() later,
// if only after the guard's question.
void Body::logWriteHeader()
{
    Log->log(QString(), black);
    Log->log(QStringLiteral("**"), black);
    Log->log(QStringLiteral("** aliases"), black);
}

// What the write said, then what it changed. Where only the guards kept
// the targets, the window asks instead, one guard at a time, the
// database's first; the targets kept meanwhile are not said.
void Body::showWrite(const PlannedWrites &write, const WritesOutcome &outcome)
{
    // Null unless a guard's refusal is to be put to the user; then events of the kind Kept are
    // left out below, as the question speaks for them.
    const WriteEvent *asked = outcome.guardRefusal();
    for (const WriteEvent &event : outcome.events)
        if (!asked || event.kind != WriteEvent::Kept)
            report(event.message, QString(),
                   event.kind == WriteEvent::Warning ? Problem::Warning : Problem::Error);
    // After "Replace anyway" the header is in the pane already, and the second attempt goes on
    // beneath it.
    if (!writes.answeringTheGuard())
        logWriteHeader();
    if (asked) {
        // Told before the question, as this outcome is gone by the time it is answered. The return
        // below leaves finishWrite() to the answer, so the block is closed once.
        tellAuditTrailAside(outcome.audit);
        askToReplaceAnyway(asked->message, asked->target == WriteEvent::Database);
        return;
    }
    // An outcome for a target comes with its plan, which is dereferenced untested here and for the
    // file below.
    if (outcome.database) {
        const DatabasePlan &plan = *write.database;
        if (outcome.database->kind == WriteOutcome::Written) {
            if (const QString line = databaseChangeLine(plan); !line.isEmpty())
                Log->log(line, black);
            for (const QString &mark : plan.changes.marks)
                Log->log(mark, red);
        } else if (outcome.database->kind == WriteOutcome::Unchanged) {
            Log->log(tr("No changes: %1 says this already").arg(plan.target), black);
        }
    }
    if (outcome.file) {
        const WritePlan &plan = *write.file;
        if (outcome.file->kind == WriteOutcome::Unchanged) {
            Log->log(tr("No changes: %1 says this already").arg(plan.path), black);
        } else if (outcome.file->changed()) {
            // Whatever went wrong after the rename, the file did change.
            const AliasChanges &changes = plan.decision.changes;
            Log->log(describeChanges(changes), black);
            for (const QString &mark : changes.marks)
                Log->log(mark, red);
        }
    }
    tellAuditTrailAside(outcome.audit);
    finishWrite(writes.finished(write, outcome));
}

// Told off the window's thread, after the pane says what the write did.
void Body::tellAuditTrailAside(const AuditTrail &trail)
{
    // An empty trail starts no job. The job captures a copy, because `trail` refers to an outcome
    // that may be gone once the caller returns.
    if (!trail.isEmpty())
        auditsTold.addFuture(QtConcurrent::run([trail] { tellAuditTrail(trail); }));
}

// The common end of a write, whether carried out, without changes or given up. writeFinished() is
// emitted last, when the pane and the focus are settled.
void Body::finishWrite(WriteSession::Ending ending)
{
    // References into writes.review() are not to be used after this.
    writes.forgetReview();
    const char *last = ending == WriteSession::Finished ? "** Finished"
            : ending == WriteSession::NoChanges         ? "** No changes"
                                                        : "** Not written";
    Log->log(QLatin1String(last), black);
    Log->log(QStringLiteral("**"), black);
    Log->log(QString(), black);
    if (MakeAliases->isEnabled())
        MakeAliases->setFocus();
    emit writeFinished();
}

// The window's -f: asked each time, with Cancel the default, so that
// Return can never wipe the file. The refusal gives the count and the
// first names; the review, where there was one, all that it listed.
void Body::askToReplaceAnyway(const QString &refusal, bool forTheDatabase)
{
    // Shown with open(), so this method returns at once and the write goes on, or ends, in the
    // handler connected below.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Rostrel"), refusal, QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("ReplaceAnyway"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(forTheDatabase ? tr("Replace them anyway?") : tr("Replace it anyway?"));
    // Empty when there was no review; the box then shows the refusal alone, without a detailed
    // text.
    const std::optional<ReviewedWrites> &reviewed = writes.review();
    if (forTheDatabase) {
        if (reviewed && reviewed->database && reviewed->database->plan.changes.removed.count > 0)
            box->setDetailedText(tr("Removed: %1").arg(firstNames(reviewed->database->plan.changes.removed)));
    } else if (reviewed && !reviewed->file.changes.removed.listed.isEmpty()) {
        const ReviewList &removed = reviewed->file.changes.removed;
        QStringList names;
        for (const ReviewedAlias &alias : removed.listed)
            names.append(alias.name);
        // With adm and ops listed and 5 not listed, the text is "Removed: adm, ops, and 5 more".
        QString details = tr("Removed: %1").arg(names.join(QStringLiteral(", ")));
        if (removed.notListed() > 0)
            details += tr(", and %1 more").arg(removed.notListed());
        box->setDetailedText(details);
    }
    QPushButton *replace = box->addButton(tr("Replace anyway"), QMessageBox::DestructiveRole);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    // Only a click on Replace writes; Cancel, Escape and closing the box end the write. The `true`
    // marks an answer to the guard, so the header is not logged twice.
    connect(box, &QMessageBox::finished, this, [this, box, replace, forTheDatabase] {
        if (box->clickedButton() == replace)
            startWrite(writes.replaceAnyway(forTheDatabase), true);
        else
            finishWrite(WriteSession::NotWritten);
    });
    box->open();
}

// Importing.

void Body::chooseImport()
{
    importDialog.open();
}

void Body::importAliases(const QString &aliasesFile)
{
    setWorking(true);
    Status->showNote(tr("Importing %1…").arg(QFileInfo(aliasesFile).fileName()));
    // The aliases file is turned into CSV text, and that is loaded as a table file would be, so an
    // import is shown through the same rows and lines as a load.
    importWatcher.setFuture(QtConcurrent::run([aliasesFile] {
        ImportDone done;
        done.import = importAliasesFile(aliasesFile);
        // A failed import leaves `done.shown` without rows; importComputed() returns before it
        // would use them.
        if (done.import.imported.made) {
            done.shown.loaded = loadCsvText(done.import.imported.csv, tr("the imported table"));
            auto shownRows = std::make_shared<AliasRows>(aliasRowsOf(done.shown.loaded));
            // Done while the rows can still be changed. A problem is tied to a row only if its
            // file is this table's own; the others are just listed.
            shownRows->takeProblems(done.import.imported.problems);
            done.shown.rows = shownRows;
        }
        return done;
    }));
}

void Body::importComputed()
{
    setWorking(false);
    ImportDone done = importWatcher.future().takeResult();
    for (const Problem &problem : done.import.imported.problems)
        report(problem.formatted(), QString(), problem.severity);
    if (!done.import.imported.made) {
        emit importFinished(false);
        return;
    }
    // Shown, but not loaded: there is no table file to write from yet.
    unsaved.show(std::move(done.import));
    adopt(done.shown.loaded, done.shown.rows);
    // With the load told of it, the buttons are set once more: setWorking(false) above set them
    // before the import counted as shown.
    load.shownUnsaved();
    updateButtons();
    // Read from `unsaved`, as done.import has been moved there.
    const QString &aliasesFile = unsaved.shown().aliasesFile;
    Status->showNote(tr("imported from %1, not saved yet: %2 aliases")
                             .arg(aliasesFile, QString::number(done.shown.rows->aliases)));
    Log->log(tr("Imported %1; save the table to load it").arg(aliasesFile), black);
    emit importFinished(true);
    // Asked right away; if the dialog is cancelled, the import stays in view unsaved.
    saveDialog.open();
}

void Body::saveImportedTable(const QString &fileName)
{
    // Empty when there is nothing to save. Otherwise it is a copy, which the job keeps for itself
    // while the window goes on.
    const std::optional<WindowImport> toSave = unsaved.startSave(fileName);
    if (!toSave)
        return;
    setWorking(true);
    saveWatcher.setFuture(QtConcurrent::run(
            [import = *toSave, fileName] { return rostrel::saveImportedTable(import, fileName); }));
}

void Body::saveComputed()
{
    setWorking(false);
    const SavedTable done = saveWatcher.future().result();
    // The lines' problems were told as the file was imported. What a
    // spreadsheet would change in the table is told, saved all the same,
    // and so is what the replacement changed.
    for (const Problem &problem : done.tableProblems)
        report(problem.formatted(), QString(), problem.severity);
    for (const QString &note : done.notes)
        report(note, QString(), Problem::Warning);
    // One reason is enough: the error if there is one, else the table's own errors reported above,
    // and the general message only when neither says why. The import stays unsaved.
    if (!done.saved) {
        if (!done.error.isEmpty())
            report(done.error);
        else if (!hasErrors(done.tableProblems))
            report(tr("%1: can't be saved").arg(unsaved.savingTo()));
        emit importSaved(false);
        return;
    }
    Log->log(tr("Saved the imported table as %1").arg(unsaved.savingTo()), black);
    // The name being saved to is logged before saved() is called, and saved() returns the path to
    // load.
    const QString saved = unsaved.saved();
    emit importSaved(true);
    // The saved file is loaded like any chosen table, which replaces the import in view and gives
    // MakeAliases a file to write from.
    csvFileSelected(saved);
}
