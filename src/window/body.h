// Body: the main window. "Load CSV" (or File > Load table…) opens a file
// dialog, modal to the window; the chosen table is loaded, its references
// expanded and its alias lines shown in the log pane, which is the record
// of the run. Its aliases and member lists are shown in a table view
// (window/aliasmodel.h) that a filter narrows and a click on a column
// header sorts, its problems in a list beside the pane, errors and
// warnings each with an icon and a colour of their own, and the status bar
// says which table is loaded, what it holds, how many errors and warnings
// it has (each a button to the first) and where the file goes. Choosing a
// problem selects its row in the table view. The layout is remembered
// (QSettings), and so is the file chosen with "Write to…".
//
// "Make Aliases", enabled once a table has loaded, first reviews what the
// write would change (run/changereview.h) and shows it in the dialog
// "Review changes" (window/reviewdialog.h); only its Write replaces the
// aliases file: "aliases" in the working directory, or the file chosen
// with "Write to…" or given with -o. The pane says "Finished" only when
// the file was written, and "No changes" when the file says the same
// already; where the guard against wipes keeps the old file, a dialog
// offers to replace it anyway, Cancel being its default. -w (app/steps.h)
// writes at once, the switch being the administrator's confirmation.
// With a database table (setDatabase(), --database), the status bar names
// it, the review shows its change beside the file's, and Write commits the
// table first and replaces the file only once it is written; each guard
// asks before anything is written, and the pane says which of the two was
// not written when one fails (run/write.h, the same words as the
// run without a window).
// File > Import aliases file… imports an aliases file as --import does,
// shows its table and saves it as a sheet or CSV, refused and replaced as
// --import -o TABLE -f saves it (window/importsave.h, import/tablesave.h):
// the save dialog asks before it replaces a file. The saved table is then
// loaded.
//
// Loading, reviewing, writing and importing run on another thread, so
// that the window keeps answering; the messages and lines of a load reach
// the pane in the same order as from loadTable(), which does the same at
// once. While work is under way the buttons are disabled, "Make
// Aliases" writes nothing, and after half a second a busy bar shows;
// tableLoaded() says when the table and all its lines are in,
// writeFinished() when a write is done, whatever became of it. The audit
// trail of a write (run/audit.h) is told on another thread once the pane
// shows what the write changed, so that a system log that stalls holds
// back neither; the window, closed, waits for it (at most its 5 s).
//
// While the pane's "Verbose" is ticked, a load also says how the table was
// read and how long each stage took (run/tableload.h loadDetails).
//
// Contract: every failure and every problem of the table is reported the
// one way of report(): as a line in the log pane (red for errors, amber
// for warnings) and as a debug message of the same words (off unless asked
// for: main quietens them), and the window goes on. Whether the aliases
// file may be replaced is decided by the write policy
// (output/writepolicy.h), for the button and for -w alike. The work itself
// is done by the widget-free functions of src/run and src/import, and the
// state of the load, the write and the import is held and decided by
// widget-free classes (run/loadstate.h, run/writesession.h, UnsavedImport
// in window/importsave.h): the window holds its widgets, the watchers of
// the work off its thread and its timers, and shows what they say.

#ifndef ROSTREL_BODY_H
#define ROSTREL_BODY_H

#include "output/aliaslines.h"
#include "run/aliaswrite.h"
#include "run/loadstate.h"
#include "run/tableload.h"
#include "run/write.h"
#include "run/writesession.h"
#include "table/aliastable.h"
#include "table/problem.h"
#include "ui_body.h"
#include "window/aliasmodel.h"
#include "window/importsave.h"

#include <QColor>
#include <QFileDialog>
#include <QFrame>
#include <QFutureSynchronizer>
#include <QFutureWatcher>
#include <QTimer>

#include <memory>
#include <optional>

class QMenuBar;
class ReviewDialog;

class Body : public QFrame, public Ui_Body
{
    Q_OBJECT

public:
    explicit Body(QWidget *parent = nullptr);
    ~Body() override;

    // The sheet of a spreadsheet that loading reads ("" for the first).
    void setSheet(const QString &sheet) { load.setSheet(sheet); }

    // Loads, expands and shows the table `fname` before returning.
    void loadTable(const QString &fname);

    // The steps of a load, each on the window's own table and at once, as
    // loadTable() runs them through run/tableload.h; each reports what it
    // found, and the table can be written once its lines are built.
    // `table` becomes the rows of the table file `fname` (CSV or a sheet);
    void loadCsv(const QString &fname);
    // the member lists of its R rows are substituted into its other rows;
    void expandReferences();
    // `name` is replaced by `members` in every row but `referenceRow`,
    // which is returned the number of replacements;
    int substituteReference(int referenceRow, const QString &name, const QStringList &members);
    // `aliasLines` are built from it and shown in the pane, red where a
    // line holds a character beyond ASCII, and its rows in the view.
    void buildAliasLines();
    // Whether a table chosen with csvFileSelected is still being loaded.
    bool isLoading() const;
    // Whether a review, a write or an import is under way.
    bool isWorking() const { return working; }

    // The table file last chosen, a CSV file or a spreadsheet: what
    // csvFileName holds.
    const QString &tableFileName() const { return csvFileName; }

    // Where and how "Make Aliases" writes: the path, -f and -b.
    rostrel::WriteRequest writeRequest() const;
    void setWriteRequest(const rostrel::WriteRequest &request);

    // The database table that "Make Aliases" writes first (--database),
    // beside the file; none by default.
    void setDatabase(const std::optional<rostrel::DatabaseTarget> &target);
    std::optional<rostrel::DatabaseTarget> database() const { return writes.database(); }

    // Whether the last table was read without errors (true before any load).
    bool loadSucceeded() const;
    // Whether the last "Make Aliases" replaced the aliases file, or found
    // that it says the same already.
    bool writeSucceeded() const;
    // What the last write changed, as one line; "" when it changed no alias
    // or nothing was written.
    QString writtenChanges() const;

    rostrel::AliasModel &aliasModel() { return model; }
    QMenuBar *menuBar() const { return menus; }
    // The review dialog while it is open, else null.
    ReviewDialog *reviewDialog() const { return review; }

    QFileDialog fileDialog;
    QFileDialog importDialog; // the aliases file to import
    QFileDialog saveDialog;   // where the imported table goes
    // The table file last chosen: a CSV file or a spreadsheet, whatever
    // the name says (tableFileName()).
    QString csvFileName;
    rostrel::AliasTable table;
    rostrel::AliasLines aliasLines;

signals:
    // A table given to csvFileSelected is loaded and all its lines shown.
    void tableLoaded();
    // "Make Aliases" is done: written, unchanged, cancelled, refused or failed.
    void writeFinished();
    // An import is shown (imported() == true) or failed.
    void importFinished(bool imported);
    // The imported table was saved (or could not be); a saved one is then loaded.
    void importSaved(bool saved);
    // A line for the log pane, connected to Log's log(): emitted, it shows
    // the line as a call of that slot does. Nothing emits it: the window
    // calls the pane itself.
    void log(const QString &msg, const QColor c = QColor(0, 0, 0));
    // The end of the window's run, connected by main to the application's
    // quit() (app/steps.h). Nothing emits it: the run ends when the window
    // is closed.
    void finishing();

public slots:
    void csvFileSelected(const QString &fname);
    // Reviews the write in the dialog "Review changes", which writes.
    void makeAliases();
    // Writes at once, without the review: what -w asks.
    void writeNow();
    // Asks for the file that "Make Aliases" writes.
    void chooseOutput();
    void importAliases(const QString &aliasesFile);
    void saveImportedTable(const QString &fileName);

private:
    struct ShownTable
    {
        rostrel::LoadedTable loaded;
        std::shared_ptr<const rostrel::AliasRows> rows;
    };
    struct ImportDone
    {
        rostrel::WindowImport import;
        ShownTable shown;
    };

    void setUpMenu();
    void setUpView();
    void restoreLayout();
    void saveLayout() const;
    // Shows `message` in the log pane and writes it as a debug message:
    // `debugText` where a failure's debug text is fixed (the same words,
    // with file names quoted as Qt's debug stream quotes them), else
    // `message` itself.
    void report(const QString &message, const QString &debugText = QString(),
                rostrel::Problem::Severity severity = rostrel::Problem::Error);
    void reportAll(const rostrel::Problems &problems);
    void reportLoad(const rostrel::LoadedTable &loaded);
    // Lines for whoever chases a problem, shown (and written to the pane's
    // log file) only while the pane's "Verbose" is ticked: a load's
    // details, and those of a write (the old file compared with, the
    // database connected to, its password hidden) where the write hands
    // them over.
    void logDetails(const QStringList &details);
    void logLines(qsizetype from, qsizetype to);
    void adopt(rostrel::LoadedTable &loaded, const std::shared_ptr<const rostrel::AliasRows> &rows);
    void startLoading(const QString &fname);
    void loadComputed();
    void showNextLines();
    void setWorking(bool on);
    void updateButtons();
    void focusMakeAliases();
    void showRows(const std::shared_ptr<const rostrel::AliasRows> &rows);
    void showArranged();
    void selectTableRow(qsizetype tableRow);
    void showFirstProblem(rostrel::Problem::Severity severity);
    void reviewComputed();
    void reviewAnswered(int result);
    void startWrite(const rostrel::WriteRequest &request, bool answeringTheGuard);
    void writeComputed();
    void showWrite(const rostrel::PlannedWrites &write, const rostrel::WritesOutcome &outcome);
    void logWriteHeader();
    void askToReplaceAnyway(const QString &refusal, bool forTheDatabase = false);
    void finishWrite(rostrel::WriteSession::Ending ending);
    void tellAuditTrailAside(const rostrel::AuditTrail &trail);
    void showOutputPath();
    void chooseImport();
    void importComputed();
    void saveComputed();

    static constexpr int linesPerSlice = 50000;
    static constexpr int busyAfterMs = 500;

    QMenuBar *menus = nullptr;
    rostrel::AliasModel model;
    std::shared_ptr<const rostrel::AliasRows> rows; // shown in the view
    qsizetype pendingJump = -1;                     // a table row to select once the filter is cleared
    ReviewDialog *review = nullptr;

    QFutureWatcher<ShownTable> loadWatcher;
    QFutureWatcher<rostrel::ReviewedWrites> reviewWatcher;
    QFutureWatcher<rostrel::CarriedOutWrite> writeWatcher;
    QFutureWatcher<ImportDone> importWatcher;
    QFutureWatcher<rostrel::SavedTable> saveWatcher;
    QFutureSynchronizer<void> auditsTold; // the audit trails being told
    QTimer busyTimer;
    bool working = false; // work under way: the buttons off, the busy bar shown after a while

    rostrel::LoadState load;        // the table shown: what a write may do with it, the load under way
    rostrel::WriteSession writes;   // where and how it is written, the review and what the last write did
    rostrel::UnsavedImport unsaved; // an import shown, not saved yet
};

#endif // ROSTREL_BODY_H
