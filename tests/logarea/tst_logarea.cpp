// The log pane, on a real shown widget: its form, logged text and colours,
// the check boxes, the block limit and the log file.

#include "logarea/logarea.h"
#include "formcheck.h"
#include "messagecapture.h"
#include "scratchfiles.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include "quicktry.h"

#include <unistd.h>

namespace {

const QString stampFormat = QStringLiteral("yy/MM/dd hh:mm:ss.zzz: ");
const QColor black(0, 0, 0);
const QColor red(255, 0, 0);

// A pane shown in a temporary working directory, with its widgets found by
// object name as any outside code would find them.
struct Pane
{
    explicit Pane(int maxBlocks = 2000) : area(nullptr, maxBlocks)
    {
        area.show();
        display = area.findChild<QTextEdit *>("LogDisp");
        verbose = area.findChild<QCheckBox *>("Verbose");
        keepAtEnd = area.findChild<QCheckBox *>("KeepAtEnd");
        writeTo = area.findChild<QCheckBox *>("IsWriteTo");
        fileName = area.findChild<QLineEdit *>("LogFileName");
    }

    // The text of every block but the final empty one, once the pane has
    // shown every line logged.
    QStringList lines()
    {
        area.flush();
        return shownLines();
    }

    // What the display shows now.
    QStringList shownLines() const
    {
        QStringList texts;
        for (QTextBlock b = display->document()->begin(); b.isValid(); b = b.next())
            texts.append(b.text());
        if (!texts.isEmpty() && texts.last().isEmpty())
            texts.removeLast();
        return texts;
    }

    // The messages without their time stamps.
    QStringList messages()
    {
        QStringList texts;
        for (const QString &line : lines())
            texts.append(line.mid(stampFormat.size()));
        return texts;
    }

    QColor colourOfLine(int index)
    {
        area.flush();
        const QTextBlock block = display->document()->findBlockByNumber(index);
        return block.begin().fragment().charFormat().foreground().color();
    }

    LogArea area;
    QTextEdit *display = nullptr;
    QCheckBox *verbose = nullptr;
    QCheckBox *keepAtEnd = nullptr;
    QCheckBox *writeTo = nullptr;
    QLineEdit *fileName = nullptr;
};

QStringList fileLines(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestLogArea : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void form_data();
    void form();
    void formIsBuiltInOrder();
    void initialState();
    void displayTakesTheRoom();
    void logFileName();
    void textStampAndColour_data();
    void textStampAndColour();
    void vlogFollowsVerbose();
    void keepAtEnd();
    void linesGoAtTheEndWhereverTheCursor();
    void viewStaysWhileTheOldestLinesGo_data();
    void viewStaysWhileTheOldestLinesGo();
    void linesAppearWhenTheEventLoopRuns();
    void hiddenPaneShowsLinesWhenShown();
    void blockLimit_data();
    void blockLimit();
    void oneBlockKeepsNoLine();
    void defaultLimitDropsTheOldestLine();
    void writeToAppendsShownLines();
    void logFileIsCompleteWithoutAnEventLoop();
    void unsafeLogFilesAreRefused_data();
    void unsafeLogFilesAreRefused();
    void sharedFolderLogsInAPrivateOne();
    void longLinesAreShownCut_data();
    void longLinesAreShownCut();
    void unwritableLogFile_data();
    void unwritableLogFile();

private:
    ScratchWorkingDir *dir = nullptr;
};

void TestLogArea::init()
{
    dir = new ScratchWorkingDir;
    QVERIFY(dir->isValid());
}

void TestLogArea::cleanup()
{
    delete dir;
    dir = nullptr;
}

void TestLogArea::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    QTest::newRow("CtrlFrame") << "CtrlFrame" << "QFrame" << "LogArea" << 1 << 0;
    QTest::newRow("Verbose") << "Verbose" << "QCheckBox" << "CtrlFrame" << 0 << 3;
    QTest::newRow("LogFileFrame") << "LogFileFrame" << "QFrame" << "CtrlFrame" << 0 << 0;
    QTest::newRow("IsWriteTo") << "IsWriteTo" << "QCheckBox" << "LogFileFrame" << 0 << 0;
    QTest::newRow("LogFileName") << "LogFileName" << "QLineEdit" << "LogFileFrame" << 0 << 1;
    QTest::newRow("KeepAtEnd") << "KeepAtEnd" << "QCheckBox" << "CtrlFrame" << 0 << 2;
    QTest::newRow("scrollArea") << "scrollArea" << "QScrollArea" << "LogArea" << 0 << 0;
    QTest::newRow("LogDisp") << "LogDisp" << "QTextEdit" << "scrollAreaWidgetContents" << 0 << 0;
}

void TestLogArea::form()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(int, row);
    QFETCH(int, column);

    Pane pane;
    QCOMPARE(pane.area.objectName(), QStringLiteral("LogArea"));
    verifyGridPlacement(pane.area, name, className, parentName, row, column);
}

// The form makes its widgets in the order of its members: the control row
// holds "Verbose" first, though it stands last in the row.
void TestLogArea::formIsBuiltInOrder()
{
    Pane pane;
    const auto namesOf = [](const QObject *parent) {
        QStringList names;
        for (const QObject *child : parent->children())
            if (child->isWidgetType())
                names.append(child->objectName());
        return names;
    };
    QCOMPARE(namesOf(&pane.area), (QStringList{"CtrlFrame", "scrollArea"}));
    QCOMPARE(namesOf(pane.area.findChild<QFrame *>("CtrlFrame")),
             (QStringList{"Verbose", "LogFileFrame", "KeepAtEnd"}));
}

// What a new pane does before anyone touches it: it keeps no log file,
// follows new lines, shows no verbose ones, and holds a bounded number of
// lines (2000 unless told otherwise). The labels are the words the README
// and the manual name.
void TestLogArea::initialState()
{
    Pane pane;
    QCOMPARE(pane.verbose->text(), QStringLiteral("Verbose"));
    QVERIFY(!pane.verbose->isChecked());
    QCOMPARE(pane.writeTo->text(), QStringLiteral("Write To"));
    QCOMPARE(pane.keepAtEnd->text(), QStringLiteral("Keep at End"));
    QVERIFY(!pane.writeTo->isChecked());
    QVERIFY(pane.keepAtEnd->isChecked());
    QVERIFY(pane.display->document()->isEmpty());
    QCOMPARE(pane.display->document()->maximumBlockCount(), 2000);
    QCOMPARE(LogArea(nullptr, 7).findChild<QTextEdit *>("LogDisp")->document()->maximumBlockCount(), 7);
}

// A pane made larger gives the room to its display; the row of controls
// keeps its height.
void TestLogArea::displayTakesTheRoom()
{
    Pane pane;
    QVERIFY(QTest::qWaitForWindowExposed(&pane.area));
    QTRY_VERIFY(pane.display->height() > 0);
    const int displayHeight = pane.display->height();
    auto *controls = pane.area.findChild<QFrame *>("CtrlFrame");
    const int controlsHeight = controls->height();

    pane.area.resize(pane.area.width() * 2, pane.area.height() + 600);
    QTRY_VERIFY(pane.display->height() >= displayHeight + 600);
    QCOMPARE(controls->height(), controlsHeight);
    QVERIFY(pane.display->width() > pane.area.width() * 3 / 4);
}

void TestLogArea::logFileName()
{
    const QString before = QDateTime::currentDateTime().toString("yyMMdd-hhmmss");
    Pane pane;
    const QString after = QDateTime::currentDateTime().toString("yyMMdd-hhmmss");

    const QString name = pane.fileName->text();
    const QFileInfo info(name);
    QVERIFY2(info.isAbsolute(), qPrintable(name));
    QCOMPARE(info.absolutePath(), QDir::currentPath());
    const QRegularExpressionMatch match =
            QRegularExpression("^log-(\\d{6}-\\d{6})\\.dat$").match(info.fileName());
    QVERIFY2(match.hasMatch(), qPrintable(name));
    QVERIFY(match.captured(1) >= before && match.captured(1) <= after);
    QVERIFY(!info.exists());
}

void TestLogArea::textStampAndColour_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("black") << "hello" << black;
    QTest::newRow("red") << QString::fromUtf8("caf\u00e9:\tann") << red;
    QTest::newRow("translucent blue") << "blue" << QColor(0, 0, 255, 128);
    QTest::newRow("empty message") << "" << black;
}

void TestLogArea::textStampAndColour()
{
    QFETCH(QString, message);
    QFETCH(QColor, colour);

    Pane pane;
    pane.area.log("first", red);
    const QString before = QDateTime::currentDateTime().toString(stampFormat);
    pane.area.log(message, colour);
    const QString after = QDateTime::currentDateTime().toString(stampFormat);

    QCOMPARE(pane.messages(), (QStringList{"first", message}));
    const QString stamp = pane.lines().at(1).left(stampFormat.size());
    QVERIFY2(stamp >= before && stamp <= after, qPrintable(stamp));
    QVERIFY(QRegularExpression("^\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}: $").match(stamp).hasMatch());
    QCOMPARE(pane.colourOfLine(0), red);
    QCOMPARE(pane.colourOfLine(1), colour);
    QCOMPARE(pane.display->document()->lastBlock().text(), QString());
}

// vlog() is log() while "Verbose" is ticked, and nothing at all while it
// is not: not shown, not written, even with "Write To" ticked.
void TestLogArea::vlogFollowsVerbose()
{
    Pane pane;
    pane.writeTo->setChecked(true);
    pane.area.vlog("quiet");
    QCOMPARE(pane.lines(), QStringList());
    QVERIFY(!QFile::exists(pane.fileName->text()));
    pane.area.log("said");
    pane.area.vlog("quiet again", red);
    QCOMPARE(pane.messages(), QStringList{"said"});
    QCOMPARE(fileLines(pane.fileName->text()), pane.lines());

    pane.verbose->setChecked(true);
    pane.area.vlog("loud", red);
    pane.area.vlog("loud in black");
    QCOMPARE(pane.messages(), (QStringList{"said", "loud", "loud in black"}));
    QCOMPARE(pane.colourOfLine(1), red);
    QCOMPARE(pane.colourOfLine(2), black);
    QCOMPARE(fileLines(pane.fileName->text()), pane.lines());

    pane.verbose->setChecked(false);
    pane.area.vlog("quiet once more");
    QCOMPARE(pane.messages().size(), 3);
    QCOMPARE(fileLines(pane.fileName->text()).size(), 3);
}

void TestLogArea::keepAtEnd()
{
    Pane pane;
    pane.area.log("one");
    pane.area.log("two");
    pane.area.flush();
    pane.display->moveCursor(QTextCursor::Start);

    pane.area.log("three");
    QCOMPARE(pane.messages(), (QStringList{"one", "two", "three"}));
    QCOMPARE(pane.display->textCursor().position(),
             pane.display->document()->characterCount() - 1);

    // Enough lines to scroll: the view follows the newest one.
    for (int i = 0; i < 200; ++i)
        pane.area.log(QString::number(i));
    pane.area.flush();
    QScrollBar *bar = pane.display->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QVERIFY(bar->value() > 0);
    QVERIFY(pane.display->viewport()->rect().contains(pane.display->cursorRect()));
}

// The text of the block at the top of the display's view.
QString topLineInView(const Pane &pane)
{
    return pane.display->cursorForPosition(QPoint(1, 1)).block().text();
}

// With "Keep at End" unticked, lines still go at the end, in the order they
// were logged, and neither the user's cursor nor the view moves.
void TestLogArea::linesGoAtTheEndWhereverTheCursor()
{
    Pane pane;
    pane.keepAtEnd->setChecked(false);
    pane.area.log("one");
    pane.area.log("two");
    QCOMPARE(pane.messages(), (QStringList{"one", "two"}));

    QTextCursor cursor = pane.display->textCursor();
    cursor.setPosition(pane.display->document()->findBlockByNumber(1).position());
    pane.display->setTextCursor(cursor);
    pane.area.log("after two", red);
    pane.area.log("last");
    QCOMPARE(pane.messages(), (QStringList{"one", "two", "after two", "last"}));
    QCOMPARE(pane.colourOfLine(2), red);
    QCOMPARE(pane.colourOfLine(3), black);
    QCOMPARE(pane.display->textCursor().position(), cursor.position());

    // Scrolled to the top, the view stays there.
    for (int i = 0; i < 300; ++i)
        pane.area.log(QStringLiteral("filler %1").arg(i));
    pane.area.flush();
    QScrollBar *bar = pane.display->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(0);
    pane.area.log("newest");
    QCOMPARE(pane.messages().last(), QStringLiteral("newest"));
    QCOMPARE(bar->value(), 0);

    // The user types at the end; the next line follows the typed text.
    pane.display->moveCursor(QTextCursor::End);
    pane.display->insertPlainText("typed ");
    pane.area.log("logged");
    QCOMPARE(pane.lines().last().left(6), QStringLiteral("typed "));
}

void TestLogArea::viewStaysWhileTheOldestLinesGo_data()
{
    QTest::addColumn<int>("words"); // before the line's number

    QTest::newRow("lines of one row") << 0;
    // The view scrolls by rows of text, of which a dropped line took several.
    QTest::newRow("lines wrapped over several rows") << 120;
}

// Scrolled into the middle of a full display, the line at the top of the
// view stays there while the oldest lines are dropped above it.
void TestLogArea::viewStaysWhileTheOldestLinesGo()
{
    QFETCH(int, words);
    const QString start = QStringLiteral("word ").repeated(words) + QStringLiteral("line ");
    Pane pane(100);
    pane.area.resize(600, 300);
    pane.keepAtEnd->setChecked(false);
    for (int i = 0; i < 99; ++i)
        pane.area.log(start + QString::number(i));
    pane.area.flush();
    QScrollBar *bar = pane.display->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum() / 2);
    const QTextBlock topBlock = pane.display->cursorForPosition(QPoint(1, 1)).block();
    QCOMPARE(topBlock.layout()->lineCount() > 1, words > 0);
    if (words > 0) {
        // The view starts at the third row of that block.
        const QRectF rect = pane.display->document()->documentLayout()->blockBoundingRect(topBlock);
        bar->setValue(int(rect.top() + topBlock.layout()->lineAt(2).y()) + 1);
    }
    const QString top = topLineInView(pane);
    QVERIFY2(top.section(u' ', -1).toInt() > 20, qPrintable(top));
    const int placeInTop = pane.display->cursorForPosition(QPoint(1, 1)).positionInBlock();
    QCOMPARE(placeInTop > 0, words > 0);

    for (int i = 99; i < 109; ++i)
        pane.area.log(start + QString::number(i));
    QVERIFY(!pane.messages().contains("line 0"));
    QCOMPARE(topLineInView(pane), top);
    QCOMPARE(pane.display->cursorForPosition(QPoint(1, 1)).positionInBlock(), placeInTop);
}

void TestLogArea::blockLimit_data()
{
    QTest::addColumn<int>("maxBlocks");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("linesPerMessage");
    QTest::addColumn<int>("linesPerFlush");

    QTest::newRow("2 blocks") << 2 << 10 << 1 << 1;
    QTest::newRow("5 blocks") << 5 << 40 << 1 << 1;
    QTest::newRow("30 blocks") << 30 << 200 << 1 << 1;
    QTest::newRow("30 blocks, messages of 3 lines") << 30 << 100 << 3 << 1;
    QTest::newRow("5 blocks, messages of 9 lines") << 5 << 10 << 9 << 1;
    QTest::newRow("30 blocks, shown 7 lines at a time") << 30 << 200 << 1 << 7;
    QTest::newRow("30 blocks, shown 29 lines at a time") << 30 << 200 << 1 << 29;
    QTest::newRow("30 blocks, shown 45 lines at a time") << 30 << 200 << 1 << 45;
    QTest::newRow("30 blocks, 3-line messages, 11 at a time") << 30 << 100 << 3 << 11;
    QTest::newRow("5 blocks, 9-line messages, 4 at a time") << 5 << 12 << 9 << 4;
}

// After every flush: no more blocks than the limit, the newest line last
// and in its colour, and the lines still shown are the newest ones, in
// order, whether the display is brought up to date after every line or
// after many.
void TestLogArea::blockLimit()
{
    QFETCH(int, maxBlocks);
    QFETCH(int, lines);
    QFETCH(int, linesPerMessage);
    QFETCH(int, linesPerFlush);

    Pane pane(maxBlocks);
    QStringList logged;
    for (int i = 0; i < lines; ++i) {
        QStringList parts;
        for (int p = 0; p < linesPerMessage; ++p)
            parts.append(QStringLiteral("line %1.%2").arg(i).arg(p));
        const QColor colour = i % 2 ? red : black;
        pane.area.log(parts.join(u'\n'), colour);
        logged.append(parts);
        if ((i + 1) % linesPerFlush != 0 && i + 1 < lines)
            continue;

        pane.area.flush();
        const QTextDocument *document = pane.display->document();
        QVERIFY2(document->blockCount() <= maxBlocks, qPrintable(QString::number(i)));
        const QStringList shown = pane.lines();
        QVERIFY(!shown.isEmpty());
        QVERIFY(shown.last().endsWith(parts.last()));
        QCOMPARE(pane.colourOfLine(document->blockCount() - 2), colour);
        // Shown lines are the tail of what was logged (the first one may have
        // lost its time stamp when a message of several lines was cut).
        const QStringList tail = logged.mid(logged.size() - shown.size());
        for (qsizetype k = 0; k < shown.size(); ++k)
            QVERIFY2(shown.at(k).endsWith(tail.at(k)), qPrintable(shown.at(k)));
    }
    QVERIFY(!pane.lines().first().endsWith("line 0.0"));
}

// One block is only the final empty one: no line can stay, but logging
// still works and the limit holds.
void TestLogArea::oneBlockKeepsNoLine()
{
    Pane pane(1);
    pane.writeTo->setChecked(true);
    for (int i = 0; i < 3; ++i)
        pane.area.log(QString::number(i));
    pane.area.flush();
    QCOMPARE(pane.display->document()->blockCount(), 1);
    QCOMPARE(fileLines(pane.fileName->text()).size(), 3);
}

void TestLogArea::defaultLimitDropsTheOldestLine()
{
    Pane pane;
    for (int i = 1; i <= 2000; ++i)
        pane.area.log(QString::number(i));
    const QStringList shown = pane.messages();
    QVERIFY(shown.size() <= 1999);
    QVERIFY(!shown.contains("1"));
    QCOMPARE(shown.last(), QStringLiteral("2000"));
    QCOMPARE(pane.display->document()->lastBlock().text(), QString());
}

void TestLogArea::writeToAppendsShownLines()
{
    Pane pane;
    const QString name = pane.fileName->text();
    {
        QFile existing(name);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("kept from before\n");
    }

    pane.area.log("not written");
    pane.writeTo->setChecked(true);
    pane.area.log("written one");
    pane.area.log(QString::fromUtf8("written \u0142"), red);
    pane.writeTo->setChecked(false);
    pane.area.log("not written either");

    const QStringList shown = pane.lines();
    QCOMPARE(fileLines(name), (QStringList{"kept from before", shown.at(1), shown.at(2)}));

    // An edited name takes effect from the next line on, also between two
    // lines that wait to be written.
    pane.writeTo->setChecked(true);
    pane.area.log("to the first file");
    pane.fileName->setText("edited.log");
    pane.area.log("to the edited file");
    const QStringList after = pane.lines();
    QCOMPARE(fileLines(name).last(), after.at(after.size() - 2));
    QCOMPARE(fileLines("edited.log"), QStringList{after.last()});
}

// Under -x nothing ever brings the pane up to date: the log file gets its
// lines in batches, and the rest when the pane goes.
void TestLogArea::logFileIsCompleteWithoutAnEventLoop()
{
    QString name;
    QStringList logged;
    {
        LogArea area;
        area.findChild<QCheckBox *>("IsWriteTo")->setChecked(true);
        name = area.findChild<QLineEdit *>("LogFileName")->text();
        for (int i = 0; i < 10000; ++i) {
            logged.append(QStringLiteral("line %1").arg(i));
            area.log(logged.last());
        }
        const QStringList early = fileLines(name);
        QVERIFY2(early.size() >= 4000 && early.size() < 10000, qPrintable(QString::number(early.size())));
    }
    QStringList messages;
    for (const QString &line : fileLines(name))
        messages.append(line.mid(stampFormat.size()));
    QCOMPARE(messages, logged);
}

void TestLogArea::longLinesAreShownCut_data()
{
    QTest::addColumn<int>("length"); // of the whole line, time stamp included

    QTest::newRow("just short enough") << LogArea::maxShownCharacters;
    QTest::newRow("one character too long") << LogArea::maxShownCharacters + 1;
    QTest::newRow("a megabyte") << 1'000'000;
}

// The display cuts what the log file keeps whole.
void TestLogArea::longLinesAreShownCut()
{
    QFETCH(int, length);
    Pane pane;
    pane.writeTo->setChecked(true);
    QString message;
    for (int i = 0; message.size() < length - stampFormat.size(); ++i)
        message += QString::number(i % 10);
    message.truncate(length - stampFormat.size());
    pane.area.log(message, red);
    pane.area.flush();

    const QString written = fileLines(pane.fileName->text()).value(0);
    QCOMPARE(written.size(), length);
    QCOMPARE(written.mid(stampFormat.size()), message);
    const QString shown = pane.lines().value(0);
    if (length <= LogArea::maxShownCharacters) {
        QCOMPARE(shown, written);
    } else {
        QCOMPARE(shown.size(), LogArea::maxShownCharacters);
        QCOMPARE(shown, written.left(LogArea::maxShownCharacters - 1) + QChar(0x2026));
    }
    QCOMPARE(pane.colourOfLine(0), red);
}

// Lines logged while the event loop runs reach the display without a flush.
void TestLogArea::linesAppearWhenTheEventLoopRuns()
{
    Pane pane;
    pane.area.log("one");
    pane.area.log("two", red);
    QCOMPARE(pane.shownLines(), QStringList());
    QTRY_COMPARE(pane.shownLines().size(), 2);
    QVERIFY(pane.shownLines().at(1).endsWith("two"));
    QCOMPARE(pane.display->document()->findBlockByNumber(1).begin().fragment().charFormat()
                     .foreground().color(), red);
    // More than the display holds, shown a slice at a time: in the end the
    // newest lines, in order, within the limit.
    QStringList logged{"one", "two"};
    for (int i = 0; i < 3000; ++i) {
        logged.append(QStringLiteral("burst %1").arg(i));
        pane.area.log(logged.last());
    }
    QTRY_VERIFY(pane.shownLines().last().endsWith("burst 2999"));
    const QStringList shown = pane.shownLines();
    QVERIFY(pane.display->document()->blockCount() <= 2000);
    QCOMPARE(shown.size(), 1999);
    for (qsizetype k = 0; k < shown.size(); ++k)
        QCOMPARE(shown.at(k).mid(stampFormat.size()), logged.at(logged.size() - shown.size() + k));
}

// A hidden pane lays out nothing until it is shown.
void TestLogArea::hiddenPaneShowsLinesWhenShown()
{
    LogArea area;
    auto *display = area.findChild<QTextEdit *>("LogDisp");
    area.log("while hidden");
    QCoreApplication::processEvents();
    QVERIFY(display->document()->isEmpty());
    area.show();
    QTRY_VERIFY(display->document()->toPlainText().contains("while hidden"));
}

void TestLogArea::unwritableLogFile_data()
{
    QTest::addColumn<QString>("fileName");

    QTest::newRow("missing directory") << "no/such/dir/log.dat";
    QTest::newRow("a directory") << ".";
    QTest::newRow("empty") << "";
}

void TestLogArea::unwritableLogFile()
{
    QFETCH(QString, fileName);

    Pane pane;
    pane.fileName->setText(fileName);
    pane.writeTo->setChecked(true);
    MessageCapture capture;
    pane.area.log("still shown");
    QCOMPARE(pane.messages(), QStringList{"still shown"});
    QCOMPARE(capture.messages(), QStringList());
}

// Never through a link (soft or hard) or into a FIFO or another user's file: the line is
// shown, the refusal said once, and what the name led to left alone. A new
// log file is its owner's alone.
void TestLogArea::unsafeLogFilesAreRefused_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("why");

    QTest::newRow("a link") << "ln -s victim log.dat" << "it is a link, which Rostrel does not follow for a log file";
    QTest::newRow("a FIFO") << "mkfifo log.dat" << "it is a FIFO";
    QTest::newRow("a hard link") << "ln victim log.dat"
                                 << "it is a hard link (2 names), which Rostrel does not append to for a log file";
    QTest::newRow("another user's file") << "cp victim log.dat && chown nobody log.dat" << "it is owned by nobody";
}

void TestLogArea::unsafeLogFilesAreRefused()
{
    QFETCH(QString, setup);
    QFETCH(QString, why);
    if (setup.contains("chown") && ::geteuid() != 0)
        QSKIP("another user's file can only be made as root");
    writeFile("victim", "kept\n");
    QProcess shell;
    shell.start("sh", {"-c", setup});
    QVERIFY(shell.waitForFinished() && shell.exitCode() == 0);

    Pane pane;
    pane.fileName->setText("log.dat");
    pane.writeTo->setChecked(true);
    pane.area.log("still shown");
    pane.area.log("and this");
    QCOMPARE(pane.messages(), (QStringList{"still shown", "and this", "Not writing the log file log.dat: " + why}));
    QCOMPARE(pane.colourOfLine(2), red);
    QCOMPARE(readFile("victim"), QByteArray("kept\n"));

    pane.fileName->setText("fresh.dat");
    pane.area.log("to a new file");
    pane.area.flush();
    QCOMPARE(QFileInfo("fresh.dat").permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

// Where others can write into the working folder, the log file's easy name
// would be theirs to take: the pane names a file in the user's own folder
// under /tmp, made closed to others when the first line is written.
void TestLogArea::sharedFolderLogsInAPrivateOne()
{
    QVERIFY(QFile::setPermissions(".", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                   | QFile::WriteOther | QFile::ExeOther));
    Pane pane;
    const QString name = pane.fileName->text();
    const QString folder = QStringLiteral("/tmp/rostrel-%1").arg(::geteuid());
    QCOMPARE(QFileInfo(name).absolutePath(), folder);
    pane.writeTo->setChecked(true);
    pane.area.log("kept privately");
    pane.area.flush();
    const auto removeLog = qScopeGuard([&name] { QFile::remove(name); });
    QVERIFY(readFile(name).endsWith("kept privately\n"));
    QCOMPARE(QFileInfo(folder).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                     | QFile::ExeUser);
}

QTEST_MAIN(TestLogArea)
#include "tst_logarea.moc"
