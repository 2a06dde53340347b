// The main window, driven through its buttons and file dialog, with its
// widgets found by object name.

#include "window/body.h"
#include "offscreen.h"
#include "sheet/spreadsheet.h"
#include "steps.h"
#include "window/reviewdialog.h"

#include "options.h"
#include "formcheck.h"
#include "logsocket.h"
#include "messagecapture.h"
#include "postalias.h"
#include "runprocess.h"
#include "scratchfiles.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include "quicktry.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using namespace rostrel;

namespace {

const QColor black(0, 0, 0);
const QColor red(255, 0, 0);
const QColor amber(176, 96, 0); // warnings
const int stampLength = 23;

struct Line
{
    QString text;
    QColor colour;
    bool operator==(const Line &other) const { return text == other.text && colour == other.colour; }
};

// The lines of the window's log pane, without time stamps, with colours.
QList<Line> paneLines(Body &body)
{
    body.Log->flush();
    auto *display = body.findChild<QTextEdit *>("LogDisp");
    QList<Line> lines;
    for (QTextBlock b = display->document()->begin(); b.isValid(); b = b.next()) {
        if (b.text().isEmpty())
            continue; // the final empty block; logged lines carry a time stamp
        const QColor colour = b.begin().fragment().charFormat().foreground().color();
        lines.append({b.text().mid(stampLength), colour});
    }
    return lines;
}

// Chooses `path` in the window's file dialog, as a user would after
// pressing "Load CSV", and waits until the table is loaded.
void chooseInDialog(Body &body, const QString &path)
{
    QTest::mouseClick(body.findChild<QPushButton *>("LoadCSV"), Qt::LeftButton);
    QVERIFY(body.fileDialog.isVisible());
    // Typed into the name box, as the file chosen before may still be
    // selected in the dialog's list.
    auto *nameBox = body.fileDialog.findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(nameBox);
    body.fileDialog.findChild<QAbstractItemView *>("listView")->clearSelection();
    nameBox->setText(path);
    QTRY_COMPARE(body.fileDialog.selectedFiles(), QStringList{path});
    QSignalSpy loaded(&body, &Body::tableLoaded);
    QVERIFY(QMetaObject::invokeMethod(&body.fileDialog, "accept"));
    QVERIFY(loaded.wait(10000));
}

// Selects `path` as the dialog would and waits until the table is loaded.
void selectAndWait(Body &body, const QString &path)
{
    QSignalSpy loaded(&body, &Body::tableLoaded);
    body.csvFileSelected(path);
    QVERIFY(loaded.wait(10000));
}

// Waits for the dialog "Review changes" that "Make Aliases" opens.
// The "Replace anyway" button of the guard's question `box`, or null.
QPushButton *replaceAnywayButton(QMessageBox *box)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == "Replace anyway")
            return qobject_cast<QPushButton *>(button);
    return nullptr;
}

void waitForReview(Body &body, ReviewDialog *&dialog)
{
    QTRY_VERIFY_WITH_TIMEOUT((dialog = body.reviewDialog()) && dialog->isVisible(), 10000);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Review changes"));
}

// Asks for the write as a user does: "Make Aliases", then `key` in the
// review (Return writes, Escape cancels); waits until the write is done.
void makeAndAnswer(Body &body, Qt::Key key = Qt::Key_Return)
{
    QSignalSpy finished(&body, &Body::writeFinished);
    body.show(); // clicked, as a user does, in a window on the screen
    QTest::mouseClick(body.findChild<QPushButton *>("MakeAliases"), Qt::LeftButton);
    ReviewDialog *dialog = nullptr;
    waitForReview(body, dialog);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(dialog->writeButton());
    QVERIFY(dialog->writeButton()->isDefault());
    QTest::keyClick(dialog, key);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
}

// The rows of the SQLite table `file`, "alias|members", in the order of
// the aliases.
QStringList sqliteRows(const QString &file)
{
    QStringList found;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query("SELECT alias, members FROM aliases ORDER BY alias", db);
            while (query.next())
                found.append(query.value(0).toString() + "|" + query.value(1).toString());
        }
    }
    QSqlDatabase::removeDatabase("check");
    return found;
}

// The window's database table, as --database URL names it.
DatabaseTarget databaseAt(const QString &url)
{
    DatabaseTarget target;
    QString error;
    if (!parseDatabaseTarget(url, QString(), target, error))
        qWarning("%s", qPrintable(error));
    return target;
}

// The run without a window, in the working folder, without a settings file.
Result runRostrel(const QStringList &arguments)
{
    return run(QDir::currentPath(), QStringLiteral(ROSTREL_EXECUTABLE), QStringList{"-c", "/dev/null"} + arguments,
               {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
}

bool paneHas(Body &body, const Line &line)
{
    return paneLines(body).contains(line);
}

// Imports `aliasesFile` in the window, and dismisses the save dialog that
// then opens; false when no table was imported.
bool importedAndShown(Body &body, const QString &aliasesFile)
{
    QSignalSpy imported(&body, &Body::importFinished);
    body.importAliases(aliasesFile);
    if (!imported.wait(10000) || !imported.first().first().toBool())
        return false;
    if (!QTest::qWaitFor([&body] { return body.saveDialog.isVisible(); }))
        return false;
    body.saveDialog.reject();
    return true;
}

#define SKIP_WITHOUT_SQLITE() \
    do { \
        if (!QSqlDatabase::isDriverAvailable("QSQLITE")) \
            QSKIP("Qt's SQLite driver is not installed (libqt6sql6-sqlite)"); \
    } while (false)

} // namespace

Q_DECLARE_METATYPE(Line)

namespace QTest {
template <>
char *toString(const Line &line)
{
    return qstrdup(qPrintable(QStringLiteral("[%1] %2").arg(line.colour.name(), line.text)));
}
} // namespace QTest

class TestBody : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void form_data();
    void form();
    void windowAndDialog();
    void logSignalShowsItsLine();
    void finishingEndsTheEventLoop();
    void paneTakesTheRoom();
    void offscreenWindowSaysNothing();
    void loadAndMakeFromTheButtons();
    void secondTableReplacesTheFirst();
    void problemsAreShownInRed();
    void unreadableTable();
    void unwritableAliasesFile();
    void aliasesFileInAnOpenFolder();
    void writeToKeepsTheSessionInTheLogFile();
    void verboseSaysHowTheTableWasRead_data();
    void verboseSaysHowTheTableWasRead();
    void verboseSaysWhatAWriteComparedWith();
    void theStepsOfALoad();
    void theStepsOfALoadThatCantOpen();
    void backgroundLoadShowsWhatLoadingAtOnceShows();
    void windowAnswersWhileLinesArrive();
    void busyWhileLoading();
    void switchesInTheWindow();
    void guardOffersToReplaceAnyway();
    void secondWriteFindsNoChanges();
    void logThatStopsReadingHoldsNoWriteBack();
    void makeAliasesNeedsATable();
    void reviewAnswers_data();
    void reviewAnswers();
    void fileChangedSinceTheReview();
    void statusBarCounts();
    void problemsSelectTheirRows();
    void filterNarrowsTheView();
    void mnemonics_data();
    void mnemonics();
    void focusComesBackToMakeAliases();
    void layoutIsRemembered();
    void importInTheWindow_data();
    void importInTheWindow();
    void importSavedForItsFormat_data();
    void importSavedForItsFormat();
    void importSaveRefuses_data();
    void importSaveRefuses();
    void importSaveReplacesAnExistingTable();
    void databaseBesideTheFile_data();
    void databaseBesideTheFile();
    void databaseThatCantBeWritten_data();
    void databaseThatCantBeWritten();
    void databaseGuardOffersToReplaceAnyway();
    void fileGuardIsAskedBeforeTheDatabase();
    void backupThatCantBeWrittenKeepsTheRows();
    void fileThatCantBeWrittenKeepsTheRows();
    void statusBarNamesTheDatabase_data();
    void statusBarNamesTheDatabase();

private:
    ScratchWorkingDir *dir = nullptr;
    QTemporaryDir settingsDir;
};

// On the offscreen platform (ctest sets it), the suite quietens Qt as main
// does.
void TestBody::initTestCase()
{
    // The window remembers where it writes and its layout: not in the
    // user's own settings, nor in those of another test run at the same
    // time (test mode alone puts them all in one ~/.qttest).
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings().clear();
    if (runsOffscreen())
        quietenQtOffscreen();
}

void TestBody::init()
{
    dir = new ScratchWorkingDir;
    QVERIFY(dir->isValid());
}

void TestBody::cleanup()
{
    delete dir;
    dir = nullptr;
}

void TestBody::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");

    QTest::newRow("frame") << "frame" << "QFrame" << "Body" << 0 << 0;
    QTest::newRow("LoadCSV") << "LoadCSV" << "QPushButton" << "frame" << 1 << 0;
    QTest::newRow("MakeAliases") << "MakeAliases" << "QPushButton" << "frame" << 2 << 0;
    QTest::newRow("Busy") << "Busy" << "QProgressBar" << "frame" << 0 << 1;
    QTest::newRow("Splitter") << "Splitter" << "QSplitter" << "Body" << 0 << 1;
    QTest::newRow("Status") << "Status" << "rostrel::StatusSummary" << "Body" << 0 << 2;
    QTest::newRow("frame_2") << "frame_2" << "QFrame" << "LogTab" << 0 << 0;
    QTest::newRow("ProblemList") << "ProblemList" << "rostrel::ProblemList" << "ProblemsTab" << 0 << 0;
    QTest::newRow("scrollArea") << "scrollArea" << "QScrollArea" << "frame_2" << 0 << 0;
    QTest::newRow("Log") << "Log" << "LogArea" << "scrollAreaWidgetContents" << 0 << 0;
}

void TestBody::form()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(int, column);
    QFETCH(int, row);

    Body body;
    verifyGridPlacement(body, name, className, parentName, row, column);
}

// The words the README and the manual name, with their mnemonics, and the
// file dialog, which the window sets up itself, modal to the window.
void TestBody::windowAndDialog()
{
    Body body;
    QCOMPARE(body.windowTitle(), QStringLiteral("Rostrel"));
    QCOMPARE(body.findChild<QPushButton *>("LoadCSV")->text(), QStringLiteral("&Load CSV"));
    QCOMPARE(body.findChild<QPushButton *>("MakeAliases")->text(), QStringLiteral("&Make Aliases"));
    QStringList menu;
    for (QAction *action : body.menuBar()->actions().first()->menu()->actions())
        if (!action->isSeparator())
            menu.append(action->text());
    QCOMPARE(menu, (QStringList{"&Load table…", "&Import aliases file…", "&Write to…", "&Quit"}));

    QCOMPARE(body.fileDialog.parent(), &body);
    QCOMPARE(body.fileDialog.windowModality(), Qt::WindowModal);
    QCOMPARE(body.fileDialog.acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(body.fileDialog.nameFilters(), (QStringList{"Tables (*.csv *.ods *.fods *.xlsx)", "CSV File (*.csv)", "Spreadsheets (*.ods *.fods *.xlsx)", "Any (*)"}));
    QCOMPARE(body.fileDialog.selectedNameFilter(), QStringLiteral("Tables (*.csv *.ods *.fods *.xlsx)"));
}

// The window's log() reaches its pane, black unless told otherwise.
void TestBody::logSignalShowsItsLine()
{
    Body body;
    emit body.log("a line in red", red);
    emit body.log("a line in black");
    QCOMPARE(paneLines(body), (QList<Line>{{"a line in red", red}, {"a line in black", black}}));
}

// The window's finishing() ends the event loop main runs, as main wires
// them (steps.h).
void TestBody::finishingEndsTheEventLoop()
{
    Body body;
    body.show();
    quitWhenFinishing(body, *QCoreApplication::instance());
    QTimer::singleShot(0, &body, [&body] { emit body.finishing(); });
    // Should finishing() end nothing, the loop ends here instead, and the
    // test fails rather than waiting for ctest to stop it.
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    fallback.start(60000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(fallback.isActive());
}

// A window made larger gives the room to the table view and the log pane:
// the row of buttons and the status bar keep their heights, and the
// buttons stay at the right.
void TestBody::paneTakesTheRoom()
{
    Body body;
    body.show();
    QVERIFY(QTest::qWaitForWindowExposed(&body));
    QTRY_VERIFY(body.Log->height() > 0);
    const int paneHeight = body.Log->height();
    const int viewHeight = body.AliasView->height();
    auto *buttonRow = body.findChild<QFrame *>("frame");
    const int rowHeight = buttonRow->height();
    const int statusHeight = body.Status->height();

    body.resize(body.width() * 2, body.height() + 600);
    QTRY_VERIFY(body.Log->height() + body.AliasView->height() >= paneHeight + viewHeight + 580);
    QVERIFY(body.Log->height() > paneHeight);
    QVERIFY(body.AliasView->height() > viewHeight);
    QCOMPARE(buttonRow->height(), rowHeight);
    QCOMPARE(body.Status->height(), statusHeight);
    QVERIFY(body.Log->width() > body.width() * 3 / 4);
    QVERIFY(body.LoadCSV->x() > buttonRow->width() / 2);
    QVERIFY(body.MakeAliases->x() > body.LoadCSV->x());
}

// On the offscreen platform the window, shown, resized and with its dialog
// open, makes Qt say nothing (main quietens it the same way).
void TestBody::offscreenWindowSaysNothing()
{
    if (!runsOffscreen())
        QSKIP("not on the offscreen platform");
    MessageCapture capture;
    {
        Body body;
        body.show();
        QVERIFY(QTest::qWaitForWindowExposed(&body));
        body.resize(800, 700);
        QTest::mouseClick(body.LoadCSV, Qt::LeftButton);
        QVERIFY(body.fileDialog.isVisible());
        body.fileDialog.resize(700, 500);
        QVERIFY(QTest::qWaitForWindowExposed(&body.fileDialog));
        QCoreApplication::processEvents();
        body.fileDialog.reject();
    }
    QCOMPARE(capture.messages(), QStringList());
}

void TestBody::loadAndMakeFromTheButtons()
{
    writeFile("staff.csv", "R,staff,ann,bob\nA,team,staff,carl\n\nC,Caf\xc3\xa9 lists\n");
    Body body;
    body.show();
    const QString path = QDir::current().absoluteFilePath("staff.csv");
    chooseInDialog(body, path);

    QCOMPARE(body.csvFileName, path);
    QCOMPARE(body.aliasLines.toStringList(), (QStringList{"team:\tann, bob, carl", "", QString::fromUtf8("# Caf\u00e9 lists ")}));
    QCOMPARE(paneLines(body), (QList<Line>{{"team:\tann, bob, carl", black}, {"", black},
                                           {QString::fromUtf8("# Caf\u00e9 lists "), red}}));

    makeAndAnswer(body, Qt::Key_Return);
    const QList<Line> lines = paneLines(body);
    QCOMPARE(lines.mid(3), (QList<Line>{{"", black}, {"**", black}, {"** aliases", black},
                                        {"Aliases changed: 1 added (team)", black},
                                        {"** Finished", black}, {"**", black}, {"", black}}));

    const QList<QByteArray> file = readFile("aliases").split('\n');
    QCOMPARE(file.at(2), "#   from " + path.toUtf8());
    QCOMPARE(file.mid(5), (QList<QByteArray>{"team:\tann, bob, carl", "", "# Caf\xc3\xa9 lists ", ""}));
    QVERIFY(body.writeSucceeded());
    QCOMPARE(body.writtenChanges(), QStringLiteral("Aliases changed: 1 added (team)"));
    checkWithPostalias(QDir::currentPath(), {{"team", "ann, bob, carl"}});

    // The next write, refused before any review (its file is a folder),
    // changed nothing.
    QVERIFY(QDir().mkdir("folder"));
    WriteRequest request;
    request.path = "folder";
    body.setWriteRequest(request);
    QSignalSpy finished(&body, &Body::writeFinished);
    body.makeAliases();
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!body.reviewDialog());
    QVERIFY(!body.writeSucceeded());
    QCOMPARE(body.writtenChanges(), QString());
}

void TestBody::secondTableReplacesTheFirst()
{
    writeFile("first.csv", "A,one,x\nA,two,y\n");
    writeFile("second.csv", "A,three,z\n");
    Body body;
    body.show();
    chooseInDialog(body, QDir::current().absoluteFilePath("first.csv"));
    chooseInDialog(body, QDir::current().absoluteFilePath("second.csv"));

    QCOMPARE(body.table.toRows(), (QList<QStringList>{{"A", "three", "z"}}));
    QCOMPARE(body.aliasLines.toStringList(), QStringList{"three:\tz"});
    QCOMPARE(paneLines(body).last(), (Line{"three:\tz", black}));
    QVERIFY(body.csvFileName.endsWith("second.csv"));
}

// A list that lists itself is an error, shown in red, a row without a name
// a warning, shown in amber: the line of the list's user is shown, but
// "Make Aliases" keeps the old file.
void TestBody::problemsAreShownInRed()
{
    writeFile("aliases", "old:\tkept\n");
    writeFile("t.csv", "R,loop,loop,x\nA,uses,loop\nA\n");
    Body body;
    MessageCapture capture;
    selectAndWait(body, "t.csv");

    const QString cycle = "t.csv:1: reference \"loop\" lists itself, directly or through other "
                          "references; it is not expanded";
    const QString nameless = "t.csv:3: alias row without a name; no line written";
    QCOMPARE(paneLines(body), (QList<Line>{{cycle, red}, {"uses:\tloop", black}, {nameless, amber}}));
    QCOMPARE(capture.messages(), (QStringList{cycle, nameless}));
    QVERIFY(!body.loadSucceeded());

    QTest::mouseClick(body.findChild<QPushButton *>("MakeAliases"), Qt::LeftButton);
    const QString refusal = "Not writing aliases: the table t.csv has errors; the old file is kept";
    QCOMPARE(capture.messages().last(), refusal);
    QCOMPARE(paneLines(body).at(3), (Line{refusal, red}));
    QVERIFY(!body.writeSucceeded());
    QCOMPARE(readFile("aliases"), QByteArray("old:\tkept\n"));
}

void TestBody::unreadableTable()
{
    writeFile("t.csv", "A,old,x\n");
    Body body;
    selectAndWait(body, "t.csv");
    QVERIFY(body.loadSucceeded());
    makeAndAnswer(body);
    const QByteArray written = readFile("aliases");
    QVERIFY(written.endsWith("old:\tx\n"));

    MessageCapture capture;
    selectAndWait(body, "gone.csv");
    QVERIFY(!body.loadSucceeded());
    QCOMPARE(body.csvFileName, QStringLiteral("gone.csv"));
    QVERIFY(body.table.isEmpty());
    QVERIFY(body.aliasLines.isEmpty());
    // Why, in the words of the run without a window.
    const QString gone = "Can't open gone.csv as a CSV file to read: No such file or directory";
    QCOMPARE(capture.messages(), QStringList{'"' + gone + '"'});
    QCOMPARE(paneLines(body).last(), (Line{gone, red}));

    // "Make Aliases" now must not write the empty table over the file.
    body.makeAliases();
    QCOMPARE(capture.messages().last(),
             QStringLiteral("Not writing aliases: the table gone.csv could not be read; the old file is kept"));
    QVERIFY(!body.writeSucceeded());
    QCOMPARE(readFile("aliases"), written);

    // A sheet is no CSV file.
    selectAndWait(body, "gone.ods");
    QVERIFY(!body.loadSucceeded());
    QCOMPARE(paneLines(body).last(),
             (Line{"Can't open gone.ods as a spreadsheet to read: No such file or directory", red}));
}

void TestBody::unwritableAliasesFile()
{
    writeFile("t.csv", "A,team,ann\n");
    Body body;
    selectAndWait(body, "t.csv");
    WriteRequest request;
    request.path = "/proc/aliases";
    body.setWriteRequest(request);
    body.Log->flush();
    const qsizetype before = paneLines(body).size();
    MessageCapture capture;
    makeAndAnswer(body);

    QVERIFY(!body.writeSucceeded());
    // One line with the cause, the file name quoted, in the pane and in
    // the same words on standard error.
    const QString cause = "can't make a new file in /proc (";
    const QList<Line> lines = paneLines(body).mid(before);
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines.first().colour, red);
    QVERIFY2(lines.first().text.startsWith("Can't open \"/proc/aliases\" to write: " + cause),
             qPrintable(lines.first().text));
    QCOMPARE(capture.messages(), QStringList{lines.first().text});
    QCOMPARE(lines.mid(1), (QList<Line>{{"", black}, {"**", black}, {"** aliases", black},
                                        {"** Not written", black}, {"**", black}, {"", black}}));
}

// The window takes the refusal of the run without one: an aliases file in a
// folder its group may write, not sticky, is not written, and the pane
// names the folder and the mend.
void TestBody::aliasesFileInAnOpenFolder()
{
    writeFile("t.csv", "A,team,ann\n");
    QVERIFY(QDir().mkdir("shared"));
    writeFile("shared/aliases", "team: bob\n");
    QVERIFY(QFile::setPermissions("shared", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                    | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                                    | QFile::ExeOther));
    Body body;
    selectAndWait(body, "t.csv");
    WriteRequest request;
    request.path = "shared/aliases";
    body.setWriteRequest(request);
    body.Log->flush();
    const qsizetype before = paneLines(body).size();
    QSignalSpy finished(&body, &Body::writeFinished);
    body.show();
    QTest::mouseClick(body.findChild<QPushButton *>("MakeAliases"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);

    // Said at once: no review asks about a write that can't be made.
    QVERIFY(!body.reviewDialog());
    QVERIFY(!body.writeSucceeded());
    const QString folder = QDir::current().absoluteFilePath("shared");
    const QList<Line> lines = paneLines(body).mid(before);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.first().colour, red);
    QVERIFY2(lines.first().text.startsWith("Can't open \"shared/aliases\" to write: its folder " + folder
                                           + " is writable by its group "),
             qPrintable(lines.first().text));
    QVERIFY2(lines.first().text.endsWith("; chmod g-w " + folder + ", or chmod +t " + folder),
             qPrintable(lines.first().text));
    QCOMPARE(readFile("shared/aliases"), QByteArray("team: bob\n"));
    QCOMPARE(QDir("shared").entryList(QDir::Files | QDir::Hidden), QStringList{"aliases"});
}

// A user's session: tick "Write To", load a table, write the aliases file,
// load another table. The log file holds exactly what the pane showed.
void TestBody::writeToKeepsTheSessionInTheLogFile()
{
    writeFile("first.csv", "R,staff,ann,bob\nA,team,staff\nC,Caf\xc3\xa9\n");
    writeFile("second.csv", "A,other,carl\n");
    Body body;
    body.show();
    auto *writeTo = body.findChild<QCheckBox *>("IsWriteTo");
    QTest::mouseClick(writeTo, Qt::LeftButton, {}, QPoint(4, writeTo->height() / 2));
    QVERIFY(writeTo->isChecked());

    chooseInDialog(body, QDir::current().absoluteFilePath("first.csv"));
    makeAndAnswer(body);
    chooseInDialog(body, QDir::current().absoluteFilePath("second.csv"));

    body.Log->flush();
    auto *display = body.findChild<QTextEdit *>("LogDisp");
    QStringList shown = display->toPlainText().split(u'\n');
    QCOMPARE(shown.takeLast(), QString());
    const QString logName = body.findChild<QLineEdit *>("LogFileName")->text();
    QStringList logged = QString::fromUtf8(readFile(logName)).split(u'\n');
    QCOMPARE(logged.takeLast(), QString());
    QCOMPARE(logged, shown);
    QCOMPARE(shown.size(), 2 + 7 + 1);
    QVERIFY(shown.last().endsWith("other:\tcarl"));
    QCOMPARE(body.aliasLines.toStringList(), QStringList{"other:\tcarl"});
    QCOMPARE(readFile("aliases").split('\n').mid(5), (QList<QByteArray>{"team:\tann, bob", "# Caf\xc3\xa9 ", ""}));
    checkWithPostalias(QDir::currentPath(), {{"team", "ann, bob"}});
}

// Every line the pane got, through its log file, without time stamps.
QStringList loggedMessages(Body &body)
{
    body.Log->flush();
    QStringList messages;
    const QString name = body.findChild<QLineEdit *>("LogFileName")->text();
    for (const QString &line : QString::fromUtf8(readFile(name)).split(u'\n', Qt::SkipEmptyParts))
        messages.append(line.mid(stampLength));
    return messages;
}

void TestBody::verboseSaysHowTheTableWasRead_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // none: the file is not there
    QTest::addColumn<bool>("atOnce");        // loadTable, as under -x; else the file dialog's way
    QTest::addColumn<QString>("howRead");

    const QByteArray csv = "A,root,ann\nA,staff,bob,carl\n";
    const QList<QStringList> rows{{"A", "root", "ann"}, {"A", "staff", "bob", "carl"}};
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    QStringEncoder toUtf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QTest::newRow("CSV") << "t.csv" << csv << false << "CSV in UTF-8, cells separated by commas";
    QTest::newRow("CSV with a byte-order mark") << "t.csv" << "\xef\xbb\xbf" + csv << true
                                                << "CSV in UTF-8 with a byte-order mark, cells separated by commas";
    QTest::newRow("UTF-16 CSV") << "t.csv" << QByteArray(toUtf16(fromUtf8(csv))) << false
                                << "CSV in UTF-16LE (by its byte-order mark), cells separated by commas";
    QTest::newRow(".ods") << "t.ods" << writeSheet(TableFormat::Ods, "Mail", rows) << false
                          << "an OpenDocument spreadsheet (a zip file), sheet \"Mail\"";
    QTest::newRow(".xlsx named .csv") << "t.csv" << writeSheet(TableFormat::Xlsx, "Sheet1", rows) << true
                                      << "an Excel workbook, sheet \"Sheet1\"";
    QTest::newRow("no such file") << "gone.csv" << QByteArray() << false << "not opened";
}

// While "Verbose" is ticked, a load says which file it read, in what
// format, and how long each stage took, in the pane and in its log file,
// before the table's lines; while it is not, it says none of it.
void TestBody::verboseSaysHowTheTableWasRead()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(bool, atOnce);
    QFETCH(QString, howRead);
    if (!content.isEmpty())
        writeFile(file, content);
    const QString tableLine = QStringLiteral("Table %1: %2").arg(QDir::current().absoluteFilePath(file), howRead);
    const QRegularExpression stageLine(
            "^Stage times: load \\d+\\.\\d\\d ms, expansion \\d+\\.\\d\\d ms, lines \\d+\\.\\d\\d ms, view rows \\d+\\.\\d\\d ms$");
    const auto isDetail = [](const QString &line) {
        return line.startsWith("Table ") || line.startsWith("Stage times:");
    };

    Body body;
    body.show();
    body.findChild<QCheckBox *>("IsWriteTo")->setChecked(true);
    auto *verbose = body.Log->findChild<QCheckBox *>("Verbose");
    QVERIFY(verbose);
    const auto load = [&] {
        if (atOnce)
            body.loadTable(file);
        else
            selectAndWait(body, file);
    };

    load();
    const QStringList quiet = loggedMessages(body);
    QVERIFY2(std::none_of(quiet.cbegin(), quiet.cend(), isDetail), qPrintable(quiet.join(u'\n')));
    const qsizetype quietLines = quiet.size();

    verbose->setChecked(true);
    load();
    const QStringList logged = loggedMessages(body).mid(quietLines);
    QVERIFY2(logged.size() >= 2, qPrintable(logged.join(u'\n')));
    QCOMPARE(logged.at(0), tableLine);
    QVERIFY2(stageLine.match(logged.at(1)).hasMatch(), qPrintable(logged.at(1)));
    QCOMPARE(logged.mid(2), quiet);
    QCOMPARE(paneLines(body).size(), loggedMessages(body).size());
    QCOMPARE(paneLines(body).at(quietLines), (Line{tableLine, black}));
}

// With "Verbose" ticked, a review and a write say which old file they
// compared with and which database they read, and how long each took;
// without it, neither says so.
void TestBody::verboseSaysWhatAWriteComparedWith()
{
    writeFile("t.csv", "A,root,ann\n");
    const QString old = QDir::current().absoluteFilePath("aliases");
    const QRegularExpression stages("^Stage times: database read \\d+\\.\\d\\d ms, old file compared "
                                    "\\d+\\.\\d\\d ms$");
    const auto detailsOf = [](const QStringList &lines) {
        QStringList details;
        for (const QString &line : lines)
            if (line.startsWith("Connected to ") || line.startsWith("No old file ") || line.startsWith("Compared with ")
                || line.startsWith("Stage times: database"))
                details.append(line);
        return details;
    };
    Body body;
    body.show();
    body.findChild<QCheckBox *>("IsWriteTo")->setChecked(true);
    body.setDatabase(databaseAt("sqlite:m.db"));
    selectAndWait(body, "t.csv");
    makeAndAnswer(body);
    QVERIFY(body.writeSucceeded());
    QCOMPARE(detailsOf(loggedMessages(body)), QStringList());

    body.Log->findChild<QCheckBox *>("Verbose")->setChecked(true);
    writeFile("t.csv", "A,root,ann,bob\n");
    selectAndWait(body, "t.csv");
    const qsizetype before = loggedMessages(body).size();
    makeAndAnswer(body);
    QVERIFY(body.writeSucceeded());
    const QStringList details = detailsOf(loggedMessages(body).mid(before));
    // The review compares with the old file and reads the rows; the write
    // that carries it out reads the rows again (its connection is its
    // thread's), and the file no more.
    QCOMPARE(details.size(), 5);
    QCOMPARE(details.at(0), QStringLiteral("Connected to sqlite:m.db, table aliases; rows read: 1"));
    QCOMPARE(details.at(1), "Compared with the old file " + old);
    QVERIFY2(stages.match(details.at(2)).hasMatch(), qPrintable(details.at(2)));
    QCOMPARE(details.at(3), QStringLiteral("Connected to sqlite:m.db, table aliases; rows read: 1"));
    QVERIFY2(QRegularExpression("^Stage times: database read \\d+\\.\\d\\d ms$").match(details.at(4)).hasMatch(),
             qPrintable(details.at(4)));
}

// The steps of a load, one at a time: the rows as read, the list's members
// substituted, then the lines, each shown red or black; the table can be
// written only once its lines are built.
void TestBody::theStepsOfALoad()
{
    writeFile("t.csv", "R,staff,ann,bob\nA,team,staff,carl\nA,caf\xc3\xa9,x\nC,note\n");
    const QList<QStringList> read{{"R", "staff", "ann", "bob"},
                                  {"A", "team", "staff", "carl"},
                                  {"A", "caf\u00e9", "x"},
                                  {"C", "note"}};
    QList<QStringList> expanded = read;
    expanded[1] = QStringList{"A", "team", "ann", "bob", "carl"};
    Body body;
    body.loadCsv("t.csv");
    QCOMPARE(body.csvFileName, QStringLiteral("t.csv"));
    QCOMPARE(body.table.toRows(), read);
    QVERIFY(body.aliasLines.isEmpty());
    QVERIFY(!body.loadSucceeded()); // not before its lines are built
    body.writeNow();
    QTRY_VERIFY(!body.isWorking());
    QVERIFY(!body.writeSucceeded());
    QVERIFY(!QFile::exists("aliases"));

    QCOMPARE(body.substituteReference(0, "staff", {"ann", "bob"}), 1);
    QCOMPARE(body.table.toRows(), expanded);
    QCOMPARE(body.substituteReference(0, "staff", {"ann", "bob"}), 0);

    body.loadCsv("t.csv");
    QCOMPARE(body.table.toRows(), read);
    body.expandReferences();
    QCOMPARE(body.table.toRows(), expanded);
    body.buildAliasLines();
    QCOMPARE(body.aliasLines.toStringList(),
             (QStringList{"team:\tann, bob, carl", "caf\u00e9:\tx", "# note "}));
    const QList<Line> pane = paneLines(body);
    QCOMPARE(pane.mid(pane.size() - 3),
             (QList<Line>{{"team:\tann, bob, carl", black}, {"caf\u00e9:\tx", red}, {"# note ", black}}));
    QVERIFY(body.loadSucceeded());
    QVERIFY(body.findChild<QPushButton *>("MakeAliases")->isEnabled());
    QCOMPARE(body.aliasModel().rowCount(), 3);

    QSignalSpy finished(&body, &Body::writeFinished);
    body.writeNow();
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(body.writeSucceeded());
    QCOMPARE(readFile("aliases").split('\n').mid(5),
             (QList<QByteArray>{"team:\tann, bob, carl", "caf\xc3\xa9:\tx", "# note ", ""}));
}

// A table that can't be opened leaves nothing to expand or build, and
// nothing can be written.
void TestBody::theStepsOfALoadThatCantOpen()
{
    Body body;
    body.loadCsv("gone.csv");
    body.expandReferences();
    body.buildAliasLines();
    QVERIFY(body.table.isEmpty());
    QVERIFY(body.aliasLines.isEmpty());
    QVERIFY(!body.loadSucceeded());
    QVERIFY(!body.findChild<QPushButton *>("MakeAliases")->isEnabled());
    const QList<Line> pane = paneLines(body);
    QCOMPARE(pane.size(), 1);
    QCOMPARE(pane.first(), (Line{"Can't open gone.csv as a CSV file to read: No such file or directory", red}));
}

// A table with problems from every stage and more lines than the window
// shows in one go: loaded in the background and loaded at once, the pane
// and the debug messages get the same lines in the same order and colours.
void TestBody::backgroundLoadShowsWhatLoadingAtOnceShows()
{
    QByteArray table = "a,looks,like\nR,loop,loop,x\nA,uses,loop\nA\nA,caf\xc3\xa9,x\n";
    for (int i = 0; i < 110000; ++i)
        table += "A,alias" + QByteArray::number(i) + ",m" + QByteArray::number(i) + "\n";
    table += "A,late\n";
    writeFile("t.csv", table);

    QStringList messagesAtOnce, messagesInBackground;
    QStringList linesAtOnce, linesInBackground;
    QList<Line> paneAtOnce, paneInBackground;
    for (bool background : {false, true}) {
        Body body;
        body.show();
        auto *fileName = body.findChild<QLineEdit *>("LogFileName");
        fileName->setText(background ? "background.log" : "at-once.log");
        body.findChild<QCheckBox *>("IsWriteTo")->setChecked(true);
        MessageCapture capture;
        if (background)
            selectAndWait(body, "t.csv");
        else
            body.loadTable("t.csv");
        QVERIFY(!body.loadSucceeded());
        QCOMPARE(body.aliasLines.size(), 110002);
        (background ? messagesInBackground : messagesAtOnce) = capture.messages();
        (background ? linesInBackground : linesAtOnce) = loggedMessages(body);
        (background ? paneInBackground : paneAtOnce) = paneLines(body);
    }
    QCOMPARE(messagesInBackground.size(), 4);
    QCOMPARE(messagesInBackground, messagesAtOnce);
    QCOMPARE(linesInBackground.size(), 4 + 110002);
    QCOMPARE(linesInBackground, linesAtOnce);
    QCOMPARE(linesInBackground.first(), messagesAtOnce.first());
    QCOMPARE(linesInBackground.last(), messagesAtOnce.last());
    QCOMPARE(paneInBackground, paneAtOnce);
    QCOMPARE(paneInBackground.last().colour, amber); // "A,late": a row without members
}

// Whatever the window is asked to do after a load begins is done before
// the load has shown all its lines.
void TestBody::windowAnswersWhileLinesArrive()
{
    QByteArray table;
    for (int i = 0; i < 100000; ++i)
        table += "A,alias" + QByteArray::number(i) + ",m\n";
    writeFile("t.csv", table);
    Body body;
    body.show();
    QSignalSpy loaded(&body, &Body::tableLoaded);
    body.csvFileSelected("t.csv");
    bool answered = false;
    QTimer::singleShot(0, &body, [&] { answered = loaded.isEmpty(); });
    QVERIFY(loaded.wait(20000));
    QVERIFY(answered);
    QCOMPARE(paneLines(body).last().text, QStringLiteral("alias99999:\tm"));
}

// A table that takes its time (a pipe that the test fills late): both
// buttons are disabled, after half a second a busy bar shows, "Make
// Aliases" writes nothing, and a table chosen meanwhile loads next.
void TestBody::busyWhileLoading()
{
    QCOMPARE(::mkfifo("slow.csv", 0600), 0);
    writeFile("second.csv", "A,second,y\n");
    writeFile("aliases", "old:\tkept\n");
    Body body;
    body.show();
    auto *busy = body.findChild<QProgressBar *>("Busy");
    auto *load = body.findChild<QPushButton *>("LoadCSV");
    auto *make = body.findChild<QPushButton *>("MakeAliases");
    QVERIFY(!busy->isVisible());
    QSignalSpy loaded(&body, &Body::tableLoaded);
    body.csvFileSelected("slow.csv");
    QVERIFY(body.isLoading());
    QVERIFY(!load->isEnabled());
    QVERIFY(!make->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(busy->isVisible(), 5000);

    MessageCapture capture;
    body.makeAliases();
    QCOMPARE(capture.messages(), QStringList{"Not writing aliases: the table slow.csv is still being loaded; the "
                                             "old file is kept"});
    QVERIFY(!body.writeSucceeded());
    body.csvFileSelected("second.csv");

    {
        QFile pipe("slow.csv");
        QVERIFY(pipe.open(QIODevice::WriteOnly));
        pipe.write("A,first,x\n");
    }
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 10000);
    QVERIFY(!body.isLoading());
    QVERIFY(load->isEnabled());
    QVERIFY(make->isEnabled());
    QVERIFY(!busy->isVisible());
    QCOMPARE(body.csvFileName, QStringLiteral("second.csv"));
    QCOMPARE(body.aliasLines.toStringList(), QStringList{"second:\ty"});
    const QList<Line> lines = paneLines(body);
    QCOMPARE(lines.first().text, capture.messages().first());
    QCOMPARE(lines.mid(lines.size() - 2), (QList<Line>{{"first:\tx", black}, {"second:\ty", black}}));
    QCOMPARE(readFile("aliases"), QByteArray("old:\tkept\n"));
}

// -r without -x loads in the background, and -w writes once the table is
// in, to the file -o names, without a review: the switch asked for it.
void TestBody::switchesInTheWindow()
{
    writeFile("t.csv", "A,team,ann\n");
    Body body;
    body.show();
    auto *make = body.findChild<QPushButton *>("MakeAliases");
    QVERIFY(!make->isEnabled()); // nothing to write yet
    Options options;
    options.table = "t.csv";
    options.write = true;
    options.output = "out/mail.aliases";
    QVERIFY(QDir().mkdir("out"));
    QSignalSpy loaded(&body, &Body::tableLoaded);
    QSignalSpy finished(&body, &Body::writeFinished);
    startSteps(body, options);
    QVERIFY(body.isLoading());
    QVERIFY(!QFile::exists("out/mail.aliases"));
    QVERIFY(loaded.wait(10000));
    QVERIFY(finished.wait(10000));
    QVERIFY(!body.reviewDialog());
    QVERIFY(body.writeSucceeded());
    QVERIFY(make->isEnabled());
    QVERIFY(readFile("out/mail.aliases").endsWith("team:\tann\n"));
    QVERIFY(!QFile::exists("aliases"));
    QVERIFY(body.findChild<QLabel *>("OutputPath")->text().endsWith("/out/mail.aliases"));
}

// The window's -f is a question, asked once the review is confirmed, with
// Cancel the default: Return keeps the old file; only "Replace anyway"
// replaces it. The review says beforehand that the guard will refuse.
void TestBody::guardOffersToReplaceAnyway()
{
    QByteArray old;
    for (int i = 1; i <= 10; ++i)
        old += "k" + QByteArray::number(i) + ":\tm\n";
    writeFile("aliases", old);
    writeFile("t.csv", "A,k1,m\n");
    Body body;
    body.show();
    selectAndWait(body, "t.csv");
    QSignalSpy finished(&body, &Body::writeFinished);
    QTest::mouseClick(body.findChild<QPushButton *>("MakeAliases"), Qt::LeftButton);
    ReviewDialog *review = nullptr;
    waitForReview(body, review);
    QVERIFY(review->Summary->text().contains("The guard against wipes keeps the old file"));
    QCOMPARE(review->Changes->topLevelItemCount(), 9);
    QTest::keyClick(review, Qt::Key_Return);
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = body.findChild<QMessageBox *>("ReplaceAnyway")) && box->isVisible());
    QVERIFY(box->text().startsWith("Not replacing aliases: the new table removes 9 of 10 aliases"));
    QVERIFY(!box->text().contains("-f"));
    QCOMPARE(box->detailedText(), QStringLiteral("Removed: k2, k3, k4, k5, k6, k7, k8, k9, k10"));
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!body.writeSucceeded());
    QCOMPARE(readFile("aliases"), old);
    QCOMPARE(paneLines(body).at(paneLines(body).size() - 3).text, QStringLiteral("** Not written"));

    QTest::mouseClick(body.findChild<QPushButton *>("MakeAliases"), Qt::LeftButton);
    waitForReview(body, review);
    QTest::mouseClick(review->writeButton(), Qt::LeftButton);
    QTRY_VERIFY((box = body.findChild<QMessageBox *>("ReplaceAnyway")) && box->isVisible());
    QPushButton *replace = replaceAnywayButton(box);
    QVERIFY(replace);
    QTest::mouseClick(replace, Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 2);
    QVERIFY(body.writeSucceeded());
    QVERIFY(readFile("aliases").endsWith("\nk1:\tm\n"));
}

// A second "Make Aliases" of the same table leaves the file as it is: the
// review says "No changes" and offers no Write.
void TestBody::secondWriteFindsNoChanges()
{
    writeFile("t.csv", "A,team,ann\n");
    Body body;
    body.show();
    selectAndWait(body, "t.csv");
    makeAndAnswer(body);
    QVERIFY(body.writeSucceeded());
    struct stat first;
    QCOMPARE(::stat("aliases", &first), 0);
    QSignalSpy finished(&body, &Body::writeFinished);
    body.makeAliases();
    ReviewDialog *review = nullptr;
    waitForReview(body, review);
    QVERIFY(review->Summary->text().startsWith("No changes:"));
    QVERIFY(!review->writeButton());
    QCOMPARE(review->Buttons->buttons().size(), 1);
    QTest::keyClick(review, Qt::Key_Return);
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(body.writeSucceeded());
    struct stat second;
    QCOMPARE(::stat("aliases", &second), 0);
    QCOMPARE(second.st_ino, first.st_ino);
    const QList<Line> lines = paneLines(body);
    QCOMPARE(lines.mid(lines.size() - 4, 2),
             (QList<Line>{{"No changes: aliases says this already", black}, {"** No changes", black}}));
}

// A system log whose queue is full, that takes no more lines until the
// test reads them: the write is done and its summary shown at once, the
// audit trail told meanwhile on another thread, which the log gets once it
// reads again. Before, the write waited 5 s for each line of the trail
// before the pane said anything.
void TestBody::logThatStopsReadingHoldsNoWriteBack()
{
    LogSocket log(QDir::current().filePath("log"));
    if (!log.isValid())
        QSKIP("no socket of the test's own in the scratch folder (its path too long?)");
    // Filled until it takes no more.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(QDir::current().filePath("log"));
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int filler = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    QVERIFY(filler >= 0);
    const auto closeFiller = qScopeGuard([filler] { ::close(filler); });
    QCOMPARE(::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    int filled = 0;
    while (::send(filler, "filler", 6, 0) == 6)
        ++filled;
    QVERIFY(filled > 0);
    qputenv("ROSTREL_SYSLOG_SOCKET", name);
    const auto unset = qScopeGuard([] { qunsetenv("ROSTREL_SYSLOG_SOCKET"); });

    writeFile("t.csv", "A,root,ann\nA,postmaster,root\nA,run,\"\"\"|/usr/bin/x\"\"\"\n");
    Body body;
    selectAndWait(body, "t.csv");
    makeAndAnswer(body); // within 10 s: before, 20 s
    QVERIFY(body.writeSucceeded());
    body.Log->flush();
    const QList<Line> pane = paneLines(body);
    QVERIFY(pane.contains(Line{"! privileged alias root added: ann", red}));
    QVERIFY(pane.contains(Line{"! run newly delivers to a command: \"|/usr/bin/x\"", red}));

    // Read again, the log gets the whole trail.
    QStringList told;
    QTRY_VERIFY_WITH_TIMEOUT((told += log.lines(), told.filter("aliases: ").size() == 4), 10000);
    QVERIFY2(told.filter("aliases: ").at(0).endsWith("written: 3 added, 0 removed, 0 changed"), qPrintable(told.join('\n')));
}

// Before a table is loaded there is nothing to write: the button is
// disabled, and asked all the same the window writes no file at all, not
// even one of a header alone.
void TestBody::makeAliasesNeedsATable()
{
    Body body;
    body.show();
    QVERIFY(!body.MakeAliases->isEnabled());
    QVERIFY(!body.findChild<QPushButton *>("MakeAliases")->isEnabled());
    QSignalSpy finished(&body, &Body::writeFinished);
    body.makeAliases();
    QCOMPARE(finished.size(), 1);
    QVERIFY(!body.reviewDialog());
    QVERIFY(!QFile::exists("aliases"));
    QCOMPARE(paneLines(body).first().text, QStringLiteral("Not writing aliases: no table was loaded"));
}

// Only Write of the review replaces the file; Cancel, by key or button,
// leaves it byte for byte as it was.
void TestBody::reviewAnswers_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("writes");

    QTest::newRow("Return") << true << true;
    QTest::newRow("Escape") << true << false;
    QTest::newRow("Write button") << false << true;
    QTest::newRow("Cancel button") << false << false;
}

void TestBody::reviewAnswers()
{
    QFETCH(bool, byKey);
    QFETCH(bool, writes);

    const QByteArray old = "root:\tann\nold:\tx\n";
    writeFile("aliases", old);
    writeFile("t.csv", "A,root,ann,bob\nA,old,x\nA,new,y\n");
    Body body;
    body.show();
    selectAndWait(body, "t.csv");
    QSignalSpy finished(&body, &Body::writeFinished);
    QTest::mouseClick(body.MakeAliases, Qt::LeftButton);
    ReviewDialog *review = nullptr;
    waitForReview(body, review);
    // Nothing is written while the review is open.
    QCOMPARE(readFile("aliases"), old);
    if (byKey)
        QTest::keyClick(review, writes ? Qt::Key_Return : Qt::Key_Escape);
    else
        QTest::mouseClick(writes ? review->writeButton() : review->Buttons->button(QDialogButtonBox::Cancel),
                          Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(body.writeSucceeded(), writes);
    if (writes) {
        QVERIFY(readFile("aliases").endsWith("\nroot:\tann, bob\nold:\tx\nnew:\ty\n"));
        QCOMPARE(body.writtenChanges(), QStringLiteral("Aliases changed: 1 added (new), 1 changed (root)"));
    } else {
        QCOMPARE(readFile("aliases"), old);
        QCOMPARE(paneLines(body).at(paneLines(body).size() - 3).text, QStringLiteral("** Not written"));
    }
}

// A file changed by someone else while the review was open is not
// replaced: the review no longer says what the write would change.
void TestBody::fileChangedSinceTheReview()
{
    writeFile("aliases", "root:\tann\n");
    writeFile("t.csv", "A,root,bob\n");
    Body body;
    body.show();
    selectAndWait(body, "t.csv");
    QSignalSpy finished(&body, &Body::writeFinished);
    body.makeAliases();
    ReviewDialog *review = nullptr;
    waitForReview(body, review);
    const QByteArray meanwhile = "root:\tann\npostmaster:\tcarl\n";
    writeFile("aliases", meanwhile);
    QTest::keyClick(review, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QVERIFY(!body.writeSucceeded());
    QCOMPARE(readFile("aliases"), meanwhile);
    QVERIFY(paneLines(body).at(paneLines(body).size() - 7).text.startsWith(
            "Not writing aliases: it changed since the review"));
}

// The status bar names the table and counts its rows and problems; the
// counts of errors and warnings are buttons, enabled when there are any.
void TestBody::statusBarCounts()
{
    writeFile("t.csv", "C,Lists\nR,staff,ann,bob\nA,team,staff\nC,Aliases\nR,loop,loop,x\nA,uses,loop\na,looks,like\n");
    Body body;
    body.show();
    auto *counts = body.findChild<QLabel *>("Counts");
    auto *errors = body.findChild<QToolButton *>("Errors");
    auto *warnings = body.findChild<QToolButton *>("Warnings");
    QCOMPARE(body.findChild<QLabel *>("TableName")->text(), QStringLiteral("No table loaded"));
    QVERIFY(!errors->isEnabled());
    selectAndWait(body, "t.csv");
    QCOMPARE(body.findChild<QLabel *>("TableName")->text(), QStringLiteral("t.csv"));
    QCOMPARE(counts->text(), QStringLiteral("2 aliases, 2 lists, 2 comment rows"));
    QCOMPARE(errors->text(), QStringLiteral("1 error"));
    QCOMPARE(warnings->text(), QStringLiteral("1 warning"));
    QVERIFY(errors->isEnabled());
    QVERIFY(warnings->isEnabled());
    for (QWidget *item : QList<QWidget *>{counts, errors, warnings, body.findChild<QLabel *>("OutputPath")})
        QVERIFY2(!item->accessibleName().isEmpty(), qPrintable(item->objectName()));
    QVERIFY(!body.AliasView->accessibleName().isEmpty());
    QVERIFY(!body.Filter->accessibleName().isEmpty());
}

// Choosing a problem, in the list or through the status bar, selects the
// row it names in the table view, also one the filter hides.
void TestBody::problemsSelectTheirRows()
{
    writeFile("t.csv", "A,one,x\nR,loop,loop,y\nA,two,loop\nA,four\n");
    Body body;
    body.show();
    selectAndWait(body, "t.csv");
    const auto selectedName = [&body] {
        const QModelIndex current = body.AliasView->currentIndex();
        return current.isValid() ? current.siblingAtColumn(0).data().toString() : QString();
    };
    QCOMPARE(body.ProblemList->count(), 2); // the list that lists itself, "four" without members
    QListWidgetItem *warning = body.ProblemList->item(1);
    QVERIFY(warning->text().startsWith("t.csv:4:"));
    QCOMPARE(warning->foreground().color(), amber);
    QCOMPARE(body.ProblemList->item(0)->foreground().color(), red);
    QVERIFY(warning->icon().cacheKey() != body.ProblemList->item(0)->icon().cacheKey());
    QTest::mouseClick(body.ProblemList->viewport(), Qt::LeftButton, {},
                      body.ProblemList->visualItemRect(warning).center());
    QCOMPARE(selectedName(), QStringLiteral("four"));

    QSignalSpy arranged(&body.aliasModel(), &AliasModel::arranged);
    QTest::keyClicks(body.Filter, "one");
    QVERIFY(arranged.wait(10000));
    QCOMPARE(body.aliasModel().rowCount(), 1);
    QTest::mouseClick(body.findChild<QToolButton *>("Errors"), Qt::LeftButton);
    QVERIFY(arranged.wait(10000));
    QCOMPARE(body.Filter->text(), QString());
    QCOMPARE(selectedName(), QStringLiteral("loop"));
    QCOMPARE(body.Tabs->currentWidget(), body.ProblemsTab);
}

// The filter narrows the view as one types; the count beside it says how
// many rows are shown.
void TestBody::filterNarrowsTheView()
{
    writeFile("t.csv", "R,staff,ann,bob\nA,team,staff\nA,root,carl\nA,abuse,Ann\n");
    Body body;
    body.show();
    selectAndWait(body, "t.csv");
    QCOMPARE(body.aliasModel().rowCount(), 4);
    QCOMPARE(body.Shown->text(), QStringLiteral("4 of 4 rows"));
    QSignalSpy arranged(&body.aliasModel(), &AliasModel::arranged);
    QTest::keyClicks(body.Filter, "ANN");
    QVERIFY(arranged.wait(10000));
    QStringList names;
    for (int row = 0; row < body.aliasModel().rowCount(); ++row)
        names.append(body.aliasModel().index(row, 0).data().toString());
    QCOMPARE(names, (QStringList{"staff", "team", "abuse"}));
    QCOMPARE(body.Shown->text(), QStringLiteral("3 of 4 rows"));
}

// Alt and the underlined letter work once the window is active: Alt+L
// opens the file dialog, Alt+M the review, Alt+T goes to the filter.
void TestBody::mnemonics_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("result");

    QTest::newRow("Alt+L") << int(Qt::Key_L) << "file dialog";
    QTest::newRow("Alt+M") << int(Qt::Key_M) << "review";
    QTest::newRow("Alt+T") << int(Qt::Key_T) << "filter";
    QTest::newRow("Alt+P") << int(Qt::Key_P) << "problems";
}

void TestBody::mnemonics()
{
    QFETCH(int, key);
    QFETCH(QString, result);

    writeFile("t.csv", "A,team,ann\n");
    Body body;
    body.show();
    selectAndWait(body, "t.csv");
    body.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&body));
    QTest::keyClick(&body, Qt::Key(key), Qt::AltModifier);
    if (result == "file dialog") {
        QTRY_VERIFY(body.fileDialog.isVisible());
        body.fileDialog.reject();
    } else if (result == "review") {
        ReviewDialog *review = nullptr;
        waitForReview(body, review);
        review->reject();
    } else if (result == "filter") {
        QTRY_COMPARE(QApplication::focusWidget(), body.Filter);
    } else {
        QTRY_COMPARE(body.Tabs->currentWidget(), body.ProblemsTab);
    }
}

// After a load, the review and a cancelled file dialog, the keyboard is
// on "Make Aliases", so that Return or Space goes on with the work.
void TestBody::focusComesBackToMakeAliases()
{
    writeFile("t.csv", "A,team,ann\n");
    Body body;
    body.show();
    body.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&body));
    body.Filter->setFocus();
    selectAndWait(body, "t.csv");
    QTRY_COMPARE(QApplication::focusWidget(), body.MakeAliases);
    body.Filter->setFocus();
    makeAndAnswer(body, Qt::Key_Escape);
    // The window's own focus: the offscreen platform, having no window
    // manager, does not make it active again by itself.
    QTRY_COMPARE(body.focusWidget(), body.MakeAliases);
    // And after "Load CSV" is cancelled.
    body.Filter->setFocus();
    QTest::mouseClick(body.LoadCSV, Qt::LeftButton);
    QTRY_VERIFY(body.fileDialog.isVisible());
    body.fileDialog.reject();
    QTRY_COMPARE(body.focusWidget(), body.MakeAliases);
}

// The splitter, the columns and the window's size come back next time.
void TestBody::layoutIsRemembered()
{
    QList<int> sizes;
    int aliasWidth = 0;
    {
        Body body;
        body.resize(1000, 700);
        body.show();
        QVERIFY(QTest::qWaitForWindowExposed(&body));
        body.Splitter->setSizes({150, 350});
        body.AliasView->horizontalHeader()->resizeSection(0, 123);
        sizes = body.Splitter->sizes();
        aliasWidth = body.AliasView->horizontalHeader()->sectionSize(0);
    }
    Body body;
    body.show();
    QVERIFY(QTest::qWaitForWindowExposed(&body));
    QCOMPARE(body.size(), QSize(1000, 700));
    QCOMPARE(body.Splitter->sizes(), sizes);
    QCOMPARE(body.AliasView->horizontalHeader()->sectionSize(0), aliasWidth);
    QSettings().remove("window");
}

// File > Import aliases file…: the table of an aliases file, as --import
// makes it, shown in the view with the import's warnings, saved in the
// format its name says, then loaded; nothing can be written before it is
// saved.
void TestBody::importInTheWindow_data()
{
    QTest::addColumn<QString>("saveAs");
    QTest::addColumn<QByteArray>("magic"); // the start of the saved file

    QTest::newRow("ods") << "table.ods" << QByteArray("PK");
    QTest::newRow("xlsx") << "table.xlsx" << QByteArray("PK");
    QTest::newRow("csv") << "table.csv" << QByteArray("C,site");
}

void TestBody::importInTheWindow()
{
    QFETCH(QString, saveAs);
    QFETCH(QByteArray, magic);

    writeFile("mail.aliases", "# site\nroot: ann, bob\nteam: carl\nroot: dora\n");
    Body body;
    body.show();
    QSignalSpy imported(&body, &Body::importFinished);
    body.importAliases("mail.aliases");
    QVERIFY(imported.wait(10000));
    QCOMPARE(imported.first().first().toBool(), true);
    QCOMPARE(body.aliasModel().rowCount(), 3);
    QCOMPARE(body.aliasModel().index(1, 0).data().toString(), QStringLiteral("team"));
    // The later "root" the table can't carry is said, as --import says it.
    bool warned = false;
    for (int i = 0; i < body.ProblemList->count(); ++i)
        warned |= body.ProblemList->item(i)->text().startsWith("mail.aliases:4: the table can't carry this line");
    QVERIFY(warned);
    QVERIFY(!body.MakeAliases->isEnabled());
    QTRY_VERIFY(body.saveDialog.isVisible());
    body.saveDialog.reject();

    QSignalSpy saved(&body, &Body::importSaved);
    QSignalSpy loaded(&body, &Body::tableLoaded);
    body.saveImportedTable(saveAs);
    QVERIFY(saved.wait(10000));
    QCOMPARE(saved.first().first().toBool(), true);
    QVERIFY(readFile(saveAs).startsWith(magic));
    QVERIFY(loaded.wait(10000));
    QCOMPARE(body.csvFileName, saveAs);
    QCOMPARE(body.aliasLines.toStringList().mid(0, 2), (QStringList{"# site ", "root:\tann, bob"}));
    QVERIFY(body.MakeAliases->isEnabled());
}

void TestBody::importSavedForItsFormat_data()
{
    QTest::addColumn<QByteArray>("aliases");
    QTest::addColumn<QString>("saveAs");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("told"); // the start of a line of the pane, "" for none

    // CSV carries no cell types: a spreadsheet would read 007 as 7.
    QTest::newRow("csv") << QByteArray("root: 007\n") << "table.csv" << true << "table.csv: ";
    QTest::newRow("ods") << QByteArray("root: 007\n") << "table.ods" << true << "";
    QTest::newRow("xls") << QByteArray("root: 007\n") << "table.xls" << false
                         << "table.xls: a table is written as CSV, .ods or .xlsx";
    // A spreadsheet would drop members past its last column.
    const QByteArray wide = "all: " + QByteArray("m, ").repeated(16384) + "m\n";
    QTest::newRow("ods past a spreadsheet's columns")
            << wide << "table.ods" << false
            << "table.ods: 1 row would hold more than 16,384 cells, the columns Excel and LibreOffice Calc have; they "
               "drop the cells past them, and Rostrel reads no sheet with a cell past them: line 1 (16,387 cells): "
               "import to a .csv file instead (-o table.csv); nothing is written";
    QTest::newRow("csv of as many cells") << wide << "table.csv" << true
                                          << "table.csv: 1 row holds more than 16,384 cells";
}

// Saved as --import -o saves it: warned for the format it is saved in,
// refused in a spreadsheet format it does not write, or as a sheet that a
// spreadsheet would cut.
void TestBody::importSavedForItsFormat()
{
    QFETCH(QByteArray, aliases);
    QFETCH(QString, saveAs);
    QFETCH(bool, saved);
    QFETCH(QString, told);

    writeFile("mail.aliases", aliases);
    Body body;
    body.show();
    QSignalSpy imported(&body, &Body::importFinished);
    body.importAliases("mail.aliases");
    QVERIFY(imported.wait(10000));
    QTRY_VERIFY(body.saveDialog.isVisible());
    body.saveDialog.reject();
    // Nothing said of a spreadsheet before the format is known.
    for (const Line &line : paneLines(body))
        QVERIFY2(!line.text.contains("spreadsheet"), qPrintable(line.text));

    QSignalSpy done(&body, &Body::importSaved);
    body.saveImportedTable(saveAs);
    QVERIFY(done.wait(10000));
    QCOMPARE(done.first().first().toBool(), saved);
    QCOMPARE(QFileInfo::exists(saveAs), saved);
    bool found = false;
    for (const Line &line : paneLines(body))
        found |= line.text.startsWith(saveAs + ": ");
    QCOMPARE(found, !told.isEmpty());
    if (!told.isEmpty()) {
        bool exact = false;
        for (const Line &line : paneLines(body))
            exact |= line.text.startsWith(told);
        QVERIFY(exact);
    }
}

void TestBody::importSaveRefuses_data()
{
    QTest::addColumn<QString>("saveAs");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("the aliases file") << "mail.aliases"
                                      << "mail.aliases: is the aliases file being imported; give the table another name";
    QTest::newRow("a link to it") << "link.csv"
                                  << "link.csv: is the aliases file being imported; give the table another name";
    QTest::newRow("a folder") << "folder.csv" << "folder.csv: is no regular file; a table replaces only a regular file";
    QTest::newRow("a FIFO") << "fifo.ods" << "fifo.ods: is no regular file; a table replaces only a regular file";
}

// Saved where --import -o TABLE -f would refuse to write it, the table is
// refused in the same words, and nothing is changed.
void TestBody::importSaveRefuses()
{
    QFETCH(QString, saveAs);
    QFETCH(QString, refusal);

    writeFile("mail.aliases", "root: ann\n");
    QVERIFY(QFile::link("mail.aliases", "link.csv"));
    QVERIFY(QDir().mkdir("folder.csv"));
    QCOMPARE(::mkfifo("fifo.ods", 0644), 0);
    const QStringList before = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    Body body;
    body.show();
    QVERIFY(importedAndShown(body, "mail.aliases"));

    QSignalSpy done(&body, &Body::importSaved);
    body.saveImportedTable(saveAs);
    QVERIFY(done.wait(10000));
    QCOMPARE(done.first().first().toBool(), false);
    QVERIFY2(paneHas(body, {refusal, red}), qPrintable(paneLines(body).last().text));
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
    QCOMPARE(readFile("mail.aliases"), "root: ann\n");
    QVERIFY(QDir("folder.csv").isEmpty());
}

// The save dialog asks before it replaces a file, as -f answers for the
// command line: the save replaces it then, and says what the replacement
// changed, as --import -f says it.
void TestBody::importSaveReplacesAnExistingTable()
{
    writeFile("mail.aliases", "root: ann\n");
    writeFile("table.csv", "A,kept,x\n");
    QCOMPARE(::chmod("table.csv", 0666), 0);
    Body body;
    body.show();
    QVERIFY(!body.saveDialog.testOption(QFileDialog::DontConfirmOverwrite));
    QVERIFY(importedAndShown(body, "mail.aliases"));

    QSignalSpy done(&body, &Body::importSaved);
    QSignalSpy loaded(&body, &Body::tableLoaded);
    body.saveImportedTable("table.csv");
    QVERIFY(done.wait(10000));
    QCOMPARE(done.first().first().toBool(), true);
    QCOMPARE(readFile("table.csv"), "A,root,ann\n");
    QVERIFY(paneHas(body, {"table.csv was writable by others (mode 0666; now 0664): the new file is not", amber}));
    QCOMPARE(QFileInfo("table.csv").permissions() & QFile::WriteOther, QFile::Permissions());
    QVERIFY(loaded.wait(10000));
}

void TestBody::databaseBesideTheFile_data()
{
    QTest::addColumn<bool>("reviewed");
    QTest::newRow("Make Aliases and its review") << true;
    QTest::newRow("-w in the window") << false;
}

// The window writes the database table first and the aliases file after
// it; the rows are the ones the run without a window writes from the same
// table, and so is the file. The review shows the rows' change beside the
// file's.
void TestBody::databaseBesideTheFile()
{
    QFETCH(bool, reviewed);
    SKIP_WITHOUT_SQLITE();
    const Result unattended = runRostrel({"-r", ROSTREL_EXAMPLE, "-w", "-x", "--database", "sqlite:x.db",
                                          "-o", "x.aliases"});
    QCOMPARE(unattended.exitCode, 0);
    const QStringList expected = sqliteRows("x.db");
    QVERIFY(expected.size() > 5);

    const QString url = "sqlite:" + QDir::current().absoluteFilePath("w.db");
    const QString target = url + ", table aliases";
    Body body;
    body.show();
    Options options;
    options.database = url;
    QSignalSpy finished(&body, &Body::writeFinished);
    if (reviewed) {
        startSteps(body, options);
        selectAndWait(body, ROSTREL_EXAMPLE);
        QTest::mouseClick(body.findChild<QPushButton *>("MakeAliases"), Qt::LeftButton);
        ReviewDialog *review = nullptr;
        waitForReview(body, review);
        const QString summary = review->Summary->text();
        QVERIFY2(summary.contains("It writes the rows of " + target + " first: Aliases changed: "
                                  + QString::number(expected.size()) + " added"),
                 qPrintable(summary));
        QVERIFY(review->Diff->toPlainText().contains("+++ " + target + " (as written)"));
        QVERIFY(review->Diff->toPlainText().contains("\n+" + QString(expected.first()).replace('|', ":\t") + "\n"));
        QVERIFY(sqliteRows("w.db").isEmpty()); // nothing written by the review
        QVERIFY(!QFile::exists("aliases"));
        QVERIFY(review->writeButton() && review->writeButton()->isDefault());
        QTest::keyClick(review, Qt::Key_Return);
    } else {
        options.table = ROSTREL_EXAMPLE;
        options.write = true;
        startSteps(body, options);
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QVERIFY(!body.reviewDialog());
    QVERIFY(body.writeSucceeded());
    QCOMPARE(sqliteRows("w.db"), expected);
    QCOMPARE(readFile("aliases").split('\n').mid(5), readFile("x.aliases").split('\n').mid(5));
    const QList<Line> lines = paneLines(body);
    const qsizetype header = lines.lastIndexOf(Line{"** aliases", black});
    QVERIFY(header >= 0);
    QVERIFY2(lines.at(header + 1).text.startsWith(target + ": Aliases changed: "
                                                  + QString::number(expected.size()) + " added ("),
             qPrintable(lines.at(header + 1).text));
    QCOMPARE(lines.at(lines.size() - 3).text, QStringLiteral("** Finished"));
}

void TestBody::databaseThatCantBeWritten_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("schema"); // made in the file first
    QTest::addColumn<bool>("reviewed");     // the review reads it, the write fails
    QTest::addColumn<QString>("says");

    QTest::newRow("in a folder that is not there") << "sqlite:none/m.db" << QByteArray() << false
                                                   << "none/m.db";
    // Refused as it is read, before the review.
    QTest::newRow("a view where the table would be")
            << "sqlite:m.db" << QByteArray("CREATE VIEW aliases AS SELECT 'a' AS alias, 'b' AS members WHERE 0")
            << false << "sqlite:m.db, table aliases: refused: aliases is a view, not a table, and has no key of its own";
    QTest::newRow("a constraint the write breaks")
            << "sqlite:m.db" << QByteArray("CREATE TABLE aliases (alias TEXT PRIMARY KEY, members TEXT NOT NULL CHECK (members = 'never'))")
            << true << "CHECK constraint failed";
}

// A database that can't be written leaves the aliases file as it was, and
// the pane says so, whether the review found it or the write.
void TestBody::databaseThatCantBeWritten()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, schema);
    QFETCH(bool, reviewed);
    QFETCH(QString, says);
    SKIP_WITHOUT_SQLITE();
    if (!schema.isEmpty()) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make");
            db.setDatabaseName(url.mid(7));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QString::fromUtf8(schema)));
        }
        QSqlDatabase::removeDatabase("make");
    }
    writeFile("aliases", "team:\tbob\n");
    writeFile("t.csv", "A,team,ann\n");
    Body body;
    body.show();
    body.setDatabase(databaseAt(url));
    selectAndWait(body, "t.csv");
    QSignalSpy finished(&body, &Body::writeFinished);
    QTest::mouseClick(body.findChild<QPushButton *>("MakeAliases"), Qt::LeftButton);
    if (reviewed) {
        ReviewDialog *review = nullptr;
        waitForReview(body, review);
        QTest::keyClick(review, Qt::Key_Return);
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QVERIFY(!body.reviewDialog());
    QVERIFY(!body.writeSucceeded());
    QCOMPARE(readFile("aliases"), QByteArray("team:\tbob\n"));
    const QList<Line> lines = paneLines(body);
    QVERIFY(paneHas(body, {"Not writing aliases: the database was not written; the old file is kept", red}));
    // The database's own failure, named, before it.
    const qsizetype kept = lines.indexOf(Line{"Not writing aliases: the database was not written; the old file is kept", red});
    QVERIFY2(kept > 0 && lines.at(kept - 1).text.contains(says) && lines.at(kept - 1).colour == red,
             qPrintable(lines.at(kept - 1).text));
    QCOMPARE(lines.at(lines.size() - 3).text, QStringLiteral("** Not written"));
}

// The guard against wipes keeps the rows of a database as it keeps the
// file: the review says so, Write asks, Cancel (the default) writes
// neither, "Replace anyway" both.
void TestBody::databaseGuardOffersToReplaceAnyway()
{
    SKIP_WITHOUT_SQLITE();
    QByteArray many;
    for (int i = 1; i <= 10; ++i)
        many += "A,k" + QByteArray::number(i) + ",m\n";
    writeFile("many.csv", many);
    QCOMPARE(runRostrel({"-r", "many.csv", "-w", "-x", "--database", "sqlite:m.db", "-o", "many.aliases"})
                     .exitCode,
             0);
    const QStringList before = sqliteRows("m.db");
    QCOMPARE(before.size(), 10);
    writeFile("t.csv", "A,k1,m\n");
    Body body;
    body.show();
    body.setDatabase(databaseAt("sqlite:m.db"));
    selectAndWait(body, "t.csv");
    QSignalSpy finished(&body, &Body::writeFinished);
    QTest::mouseClick(body.findChild<QPushButton *>("MakeAliases"), Qt::LeftButton);
    ReviewDialog *review = nullptr;
    waitForReview(body, review);
    QVERIFY(review->Summary->text().contains("The guard against wipes keeps the rows of sqlite:m.db, table aliases"));
    QVERIFY(!review->Summary->text().contains("keeps the old file"));
    QTest::keyClick(review, Qt::Key_Return);
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = body.findChild<QMessageBox *>("ReplaceAnyway")) && box->isVisible());
    QVERIFY2(box->text().startsWith("Not replacing the rows of sqlite:m.db, table aliases: the new table removes 9 "
                                    "of 10 aliases"),
             qPrintable(box->text()));
    QCOMPARE(box->informativeText(), QStringLiteral("Replace them anyway?"));
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!body.writeSucceeded());
    QCOMPARE(sqliteRows("m.db"), before);
    QVERIFY(!QFile::exists("aliases"));
    QCOMPARE(paneLines(body).at(paneLines(body).size() - 3).text, QStringLiteral("** Not written"));

    QTest::mouseClick(body.findChild<QPushButton *>("MakeAliases"), Qt::LeftButton);
    waitForReview(body, review);
    QTest::mouseClick(review->writeButton(), Qt::LeftButton);
    QTRY_VERIFY((box = body.findChild<QMessageBox *>("ReplaceAnyway")) && box->isVisible());
    QPushButton *replace = replaceAnywayButton(box);
    QVERIFY(replace);
    QTest::mouseClick(replace, Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 2);
    QVERIFY(body.writeSucceeded());
    QCOMPARE(sqliteRows("m.db"), QStringList{"k1|m"});
    QVERIFY(readFile("aliases").endsWith("\nk1:\tm\n"));
}

void TestBody::statusBarNamesTheDatabase_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown"); // "" for no database
    QTest::newRow("none") << QString() << QString();
    QTest::newRow("SQLite") << "sqlite:/var/lib/mail.db" << "Database: sqlite:/var/lib/mail.db, table aliases";
    QTest::newRow("a password in the URL") << "postgresql://ann:s3cret@db.example.org/mail"
                                           << "Database: postgresql://ann:***@db.example.org/mail, table aliases";
    QTest::newRow("a password as a parameter") << "postgresql://db.example.org/mail?password=s3cret"
                                               << "Database: postgresql://db.example.org/mail?password=***, table aliases";
    QTest::newRow("the client key's pass phrase") << "postgresql://ann@db.example.org/mail?sslpassword=s3cret&sslmode=require"
                                                  << "Database: postgresql://ann@db.example.org/mail?sslpassword=***&sslmode=require, table aliases";
    QTest::newRow("both, the pass phrase last") << "postgresql://db.example.org/mail?password=s3cret&sslpassword=k3y"
                                                << "Database: postgresql://db.example.org/mail?password=***&sslpassword=***, table aliases";
}

// The status bar names the database table beside the file, never with its
// password.
void TestBody::statusBarNamesTheDatabase()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    Body body;
    body.show();
    Options options;
    options.database = url;
    startSteps(body, options);
    auto *label = body.findChild<QLabel *>("DatabaseTable");
    QVERIFY(label);
    QCOMPARE(label->isVisible(), !shown.isEmpty());
    if (!shown.isEmpty())
        QCOMPARE(label->text(), shown);
    QVERIFY(body.findChild<QLabel *>("OutputPath")->text().endsWith("/aliases"));
}

// Where the guard keeps the old file, the question comes before the
// database is written: Cancel leaves both as they were.
void TestBody::fileGuardIsAskedBeforeTheDatabase()
{
    SKIP_WITHOUT_SQLITE();
    QByteArray old;
    for (int i = 1; i <= 10; ++i)
        old += "k" + QByteArray::number(i) + ":\tm\n";
    writeFile("aliases", old);
    writeFile("t.csv", "A,k1,m\n");
    Body body;
    body.show();
    body.setDatabase(databaseAt("sqlite:m.db"));
    selectAndWait(body, "t.csv");
    QSignalSpy finished(&body, &Body::writeFinished);
    QTest::mouseClick(body.findChild<QPushButton *>("MakeAliases"), Qt::LeftButton);
    ReviewDialog *review = nullptr;
    waitForReview(body, review);
    QVERIFY(review->Summary->text().contains("It writes the rows of sqlite:m.db, table aliases first"));
    QTest::keyClick(review, Qt::Key_Return);
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = body.findChild<QMessageBox *>("ReplaceAnyway")) && box->isVisible());
    QVERIFY(box->text().startsWith("Not replacing aliases: the new table removes 9 of 10 aliases"));
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!body.writeSucceeded());
    QCOMPARE(sqliteRows("m.db"), QStringList());
    QCOMPARE(readFile("aliases"), old);
    QVERIFY(!paneHas(body, {"The database was written, but aliases was not", red}));

    QTest::mouseClick(body.findChild<QPushButton *>("MakeAliases"), Qt::LeftButton);
    waitForReview(body, review);
    QTest::keyClick(review, Qt::Key_Return);
    QTRY_VERIFY((box = body.findChild<QMessageBox *>("ReplaceAnyway")) && box->isVisible());
    QPushButton *replace = replaceAnywayButton(box);
    QVERIFY(replace);
    QTest::mouseClick(replace, Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 2);
    QVERIFY(body.writeSucceeded());
    QCOMPARE(sqliteRows("m.db"), QStringList{"k1|m"});
    QVERIFY(readFile("aliases").endsWith("\nk1:\tm\n"));
}

// A backup that can't be written is found before the table is committed:
// neither is written, and the pane says why and what was kept. (A file
// that fails after the commit: tst_bothtargets.)
void TestBody::backupThatCantBeWrittenKeepsTheRows()
{
    SKIP_WITHOUT_SQLITE();
    writeFile("aliases", "team:\tbob\n");
    QVERIFY(QDir().mkdir("aliases~"));
    writeFile("t.csv", "A,team,ann\n");
    Body body;
    body.show();
    WriteRequest request = body.writeRequest();
    request.backup = true;
    body.setWriteRequest(request);
    body.setDatabase(databaseAt("sqlite:m.db"));
    selectAndWait(body, "t.csv");
    makeAndAnswer(body);
    QVERIFY(!body.writeSucceeded());
    QCOMPARE(sqliteRows("m.db"), QStringList());
    QCOMPARE(readFile("aliases"), QByteArray("team:\tbob\n"));
    const QList<Line> lines = paneLines(body);
    const qsizetype kept = lines.indexOf(
            Line{"Not writing sqlite:m.db, table aliases: aliases was not written; it is left as it is", red});
    QVERIFY(kept > 0);
    QVERIFY2(lines.at(kept - 1).text.startsWith("Not replacing aliases: its backup aliases~ can't be written"),
             qPrintable(lines.at(kept - 1).text));
    QVERIFY(!paneHas(body, {"The database was written, but aliases was not", red}));
    QCOMPARE(lines.at(lines.size() - 3).text, QStringLiteral("** Not written"));
}

// An aliases file that can't be written where it is keeps the database
// as it is too: the review says so at once, and nothing is written.
void TestBody::fileThatCantBeWrittenKeepsTheRows()
{
    SKIP_WITHOUT_SQLITE();
    writeFile("t.csv", "A,team,ann\n");
    Body body;
    body.show();
    WriteRequest request = body.writeRequest();
    request.path = "gone/aliases";
    body.setWriteRequest(request);
    body.setDatabase(databaseAt("sqlite:m.db"));
    selectAndWait(body, "t.csv");
    QSignalSpy finished(&body, &Body::writeFinished);
    QTest::mouseClick(body.findChild<QPushButton *>("MakeAliases"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QVERIFY(!body.reviewDialog());
    QVERIFY(!body.writeSucceeded());
    QCOMPARE(sqliteRows("m.db"), QStringList());
    QVERIFY(paneHas(body, {"Not writing sqlite:m.db, table aliases: gone/aliases was not written; it is left as "
                           "it is",
                           red}));
    QCOMPARE(paneLines(body).at(paneLines(body).size() - 3).text, QStringLiteral("** Not written"));
}

QTEST_MAIN(TestBody)
#include "tst_body.moc"
