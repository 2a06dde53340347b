// Body: the main window. "Load CSV" opens a file dialog; the chosen table is
// loaded, its references expanded and its alias lines shown in the log pane.
// "Make Aliases" writes those lines to the aliases file: "aliases" in the
// working directory, or the file chosen with "Write to…" (remembered for
// the next session) or given with -o. It is enabled once a table has
// loaded. The pane says "Finished" only when the file was written, and "No
// changes" when the file says the same already; where the guard against
// wipes keeps the old file, a dialog offers to replace it anyway, Cancel
// being its default.
//
// A table chosen in the dialog (or given to csvFileSelected) is loaded on
// another thread, so that the window keeps answering; its messages and lines
// reach the pane in the same order as from loadTable(), which does the same
// at once (-x). While a load is under way both buttons are disabled, "Make
// Aliases" writes nothing, and after half a second a busy bar shows;
// tableLoaded() says when the table and all its lines are in.
//
// Contract: every failure and every problem of the table is reported the
// one way of report(): as a red line in the log pane and as a debug message
// of the same words, and the window goes on. Whether the aliases file may
// be replaced is decided by the write policy (src/aliases/writepolicy.h),
// for the button and for -w alike. The
// work itself is done by the widget-free functions of src/aliases and
// src/output; the operations here keep the window's state and talk to the
// pane.

#ifndef ROSTREL_BODY_H
#define ROSTREL_BODY_H

#include "table/aliastable.h"
#include "table/problem.h"
#include "run/tableload.h"
#include "output/writepolicy.h"
#include "run/aliaswrite.h"
#include "ui_body.h"

#include <QColor>
#include <QFileDialog>
#include <QFrame>
#include <QFutureWatcher>
#include <QTimer>

class Body : public QFrame, public Ui_Body
{
    Q_OBJECT

public:
    explicit Body(QWidget *parent = nullptr);
    ~Body() override;

    // The sheet of a spreadsheet that loading reads ("" for the first).
    void setSheet(const QString &sheet) { sheetName = sheet; }

    // Loads, expands and shows the table `fname` before returning.
    void loadTable(const QString &fname);
    // Whether a table chosen with csvFileSelected is still being loaded.
    bool isLoading() const;

    // Where and how "Make Aliases" writes: the path, -f and -b.
    rostrel::WriteRequest writeRequest() const;
    void setWriteRequest(const rostrel::WriteRequest &request);

    // Whether the last table was read without errors (true before any load).
    bool loadSucceeded() const;
    // Whether the last "Make Aliases" replaced the aliases file, or found
    // that it says the same already.
    bool writeSucceeded() const;
    // What the last write changed, as one line; "" when it changed no alias
    // or nothing was written.
    QString writtenChanges() const;

    QFileDialog fileDialog;
    QString csvFileName;
    QString sheetName;
    rostrel::AliasTable table;
    rostrel::AliasLines aliasLines;

signals:
    // A table given to csvFileSelected is loaded and all its lines shown.
    void tableLoaded();
    // "Make Aliases" is done: written, unchanged, refused or failed.
    void writeFinished();

public slots:
    void csvFileSelected(const QString &fname);
    void makeAliases();
    // Asks for the file that "Make Aliases" writes.
    void chooseOutput();

private:
    // Shows `message` in red in the log pane and writes it as a debug
    // message: `debugText` where a failure's debug text is fixed (the same
    // words, with file names quoted as Qt's debug stream quotes them), else
    // `message` itself.
    void report(const QString &message, const QString &debugText = QString());
    void reportAll(const rostrel::Problems &problems);
    void reportLoad(rostrel::LoadResult result, const QString &fname, const rostrel::Problems &problems);
    void logLines(qsizetype from, qsizetype to);
    void adopt(rostrel::LoadedTable &loaded);
    void startLoading(const QString &fname);
    void loadComputed();
    void showNextLines();
    void setLoading(bool on);
    void write(const rostrel::WriteRequest &request, bool answeringTheGuard = false);
    void askToReplaceAnyway(const QString &refusal);
    void finishWrite(const char *last);
    void showOutputPath();

    static constexpr int linesPerSlice = 50000;
    static constexpr int busyAfterMs = 500;

    QFutureWatcher<rostrel::LoadedTable> loadWatcher;
    rostrel::Problems pendingLineProblems;      // shown after the last line of the load
    qsizetype linesShown = 0;                   // of the loaded table's lines, while they are shown
    QString nextTable;                          // chosen while another one was loading
    QTimer busyTimer;
    bool loading = false;

    rostrel::TableState tableState = rostrel::TableState::NothingLoaded;
    rostrel::TableState loadedState = rostrel::TableState::NothingLoaded; // once its lines are all shown
    rostrel::WriteRequest request;
    bool written = false;
    QString changesWritten;
};

#endif // ROSTREL_BODY_H
