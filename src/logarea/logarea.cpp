// The log pane (declared in logarea.h).
//
// Contract: see logarea.h. Laying out a line in a shown text edit, scrolling
// to it and trimming the document cost a hundred times more than the line
// itself, so lines wait in a ring of the newest maxBlocks lines and are
// inserted together, in one edit block that is laid out once; lines that
// the block limit would drop at once are never inserted, and the oldest
// lines are dropped in an edit of their own. The display is a rich text
// edit, which lays out every line it holds again when its width changes
// with the view at the end; its font asks Qt to skip the shaping of text
// that needs none (Latin script: no kerning, no ligatures), a third to a
// half of the cost of a line laid out (bench/bench_logarea.cpp measures a
// resize of a full pane).

#include "logarea.h"

#include "files/trust.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>

namespace {

int blocksIn(const QString &text)
{
    return int(text.count(u'\n')) + 1;
}

// Calls `shown` whenever the widget it watches is shown, so that the pane
// needs no event handler of its own.
class ShowWatcher : public QObject
{
public:
    ShowWatcher(QWidget *watched, std::function<void()> shown) : QObject(watched), shown(std::move(shown))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            shown();
        return false;
    }

private:
    std::function<void()> shown;
};

} // namespace

LogArea::LogArea(QWidget *parent, int maxBlocks) : QFrame(parent), maxLines(qMax(0, maxBlocks))
{
    setupUi(this);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd-hhmmss"));
    LogFileName->setText(
            QDir(rostrel::defaultLogFolder()).absoluteFilePath(QStringLiteral("log-%1.dat").arg(stamp)));
    LogDisp->document()->setMaximumBlockCount(maxBlocks);
    QFont font = LogDisp->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    LogDisp->setFont(font);
    fileName = LogFileName->text();
    writingToFile = IsWriteTo->isChecked();
    connect(IsWriteTo, &QCheckBox::toggled, this, &LogArea::writeToToggled);
    connect(LogFileName, &QLineEdit::textChanged, this, &LogArea::logFileNameEdited);

    renderTimer.setSingleShot(true);
    connect(&renderTimer, &QTimer::timeout, this, &LogArea::renderSome);
    sinceRender.start();
    new ShowWatcher(this, [this] { scheduleRender(); });
}

LogArea::~LogArea()
{
    writeFileLines();
}

void LogArea::log(const QString &msg, const QColor c)
{
    Line line{QDateTime::currentMSecsSinceEpoch(), c, msg};
    if (writingToFile) {
        fileLines.append(line);
        if (fileLines.size() >= linesPerFileWrite)
            writeFileLines();
    }
    if (maxLines == 0 || ring.size() < maxLines) {
        ring.append(std::move(line));
    } else {
        ring[ringStart] = std::move(line);
        ringStart = (ringStart + 1) % maxLines;
    }
    ++logged;
    scheduleRender();
}

void LogArea::vlog(const QString &msg, const QColor c)
{
    if (Verbose->isChecked())
        log(msg, c);
}

void LogArea::flush()
{
    // The file first: a refusal to write it is a line to show too.
    writeFileLines();
    render(INT_MAX);
    renderTimer.stop();
}

// A slice of what is new, the rest on the next turns of the event loop: at
// once when no line came meanwhile, else after renderInterval, since the
// lines that keep coming would push the ones shown now out again.
void LogArea::renderSome()
{
    const bool stillComing = logged != loggedAtLastRender;
    render(linesPerRender);
    loggedAtLastRender = logged;
    writeFileLines();
    if (rendered < logged)
        renderTimer.start(stillComing ? renderInterval : 0);
}

// At once when the display was last brought up to date a while ago, else
// when renderInterval has passed since then.
void LogArea::scheduleRender()
{
    if (renderTimer.isActive() || rendered == logged || !isVisible())
        return;
    renderTimer.start(int(qMax<qint64>(0, renderInterval - sinceRender.elapsed())));
}

// Inserts the lines logged since the last render at the end of the display,
// the oldest ones dropped first so that the limit holds.
void LogArea::render(int maxInserted)
{
    if (rendered == logged)
        return;
    const qint64 firstInRing = logged - ring.size();
    QList<std::pair<QString, QColor>> shown;
    const int limit = LogDisp->document()->maximumBlockCount();
    int blocksToCome = 0;
    for (qint64 n = logged; n > qMax(rendered, firstInRing); --n) {
        if (limit > 0 && blocksToCome >= limit - 1)
            break; // the newer lines fill the display already
        const Line &line = ring.at(int((ringStart + (n - 1 - firstInRing)) % ring.size()));
        shown.prepend({shownText(line), line.colour});
        blocksToCome += blocksIn(shown.first().first);
    }
    // The oldest of them first; the rest on the next turn of the event loop.
    const qint64 from = logged - shown.size();
    if (shown.size() > maxInserted)
        shown.resize(maxInserted);
    rendered = from + shown.size();
    if (maxLines == 0)
        ring.remove(0, int(rendered - firstInRing)); // without a limit the display keeps them
    sinceRender.restart();
    int newBlocks = 0;
    for (const auto &entry : std::as_const(shown))
        newBlocks += blocksIn(entry.first);

    QTextDocument *document = LogDisp->document();
    const QAbstractTextDocumentLayout *layout = document->documentLayout();
    QScrollBar *bar = LogDisp->verticalScrollBar();
    // The text edit scrolls by pixels: the view keeps the block at its top,
    // and how far into that block it starts, wrapped lines included.
    const int scrolledTo = bar->value();
    const QTextBlock topBlock = LogDisp->cursorForPosition(QPoint(0, 0)).block();
    const int topBlockNumber = topBlock.blockNumber();
    const qreal intoTopBlock = scrolledTo - layout->blockBoundingRect(topBlock).top();
    int dropped = 0;
    int dropAfter = 0;
    bool clear = false;
    if (limit > 0 && document->blockCount() + newBlocks > limit) {
        const int drop = document->blockCount() + newBlocks - limit;
        if (drop >= document->blockCount()) {
            clear = true;
            dropAfter = 1 + newBlocks - limit;
        } else {
            // An edit of its own: in the edit block of the insertion the
            // document would report one change from its top to its end, and
            // every line shown would be laid out again, not only the new ones.
            dropOldestBlocks(drop);
            dropped = drop;
        }
    }
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    if (clear) {
        document->clear();
        document->setMaximumBlockCount(limit);
    }
    cursor.movePosition(QTextCursor::End);
    for (const auto &[text, colour] : std::as_const(shown)) {
        QTextCharFormat format;
        format.setForeground(colour);
        cursor.insertText(text + u'\n', format);
    }
    if (dropAfter > 0)
        dropOldestBlocks(dropAfter);
    cursor.endEditBlock();

    if (KeepAtEnd->isChecked())
        LogDisp->moveCursor(QTextCursor::End, QTextCursor::MoveAnchor);
    else if (clear)
        bar->setValue(scrolledTo);
    else if (topBlockNumber >= dropped)
        bar->setValue(
                qRound(layout->blockBoundingRect(document->findBlockByNumber(topBlockNumber - dropped)).top()
                       + intoTopBlock));
    else
        bar->setValue(0); // its line is gone: the oldest one left
}

void LogArea::dropOldestBlocks(int count)
{
    QTextDocument *document = LogDisp->document();
    QTextCursor cursor(document);
    cursor.setPosition(document->findBlockByNumber(count).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

const QString &LogArea::stampOf(qint64 msecs)
{
    if (msecs != cachedStampTime) {
        cachedStampTime = msecs;
        cachedStamp
                = QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yy/MM/dd hh:mm:ss.zzz: "));
    }
    return cachedStamp;
}

QString LogArea::stampedLine(const Line &line)
{
    return stampOf(line.stamp) + line.message;
}

QString LogArea::shownText(const Line &line)
{
    const QString &stamp = stampOf(line.stamp);
    if (stamp.size() + line.message.size() <= maxShownCharacters)
        return stamp + line.message;
    return stamp + line.message.left(maxShownCharacters - 1 - stamp.size()) + QChar(0x2026);
}

void LogArea::writeFileLines()
{
    if (fileLines.isEmpty())
        return;
    // An empty name is not tried; a refused one not again until it changes.
    if (!file.isOpen() && !fileName.isEmpty() && fileName != refusedFileName)
        openFile();
    if (file.isOpen()) {
        QByteArray bytes;
        for (const Line &line : std::as_const(fileLines)) {
            bytes += stampedLine(line).toUtf8();
            bytes += '\n';
        }
        file.write(bytes);
        file.flush();
    }
    fileLines.clear();
}

// Never through a link, never into another user's file, and a new file
// readable by its owner alone (files/trust.h). A refusal is said once in the
// pane: a file that can't be opened (a missing folder) is skipped, as ever.
void LogArea::openFile()
{
    QString why;
    bool refused = false;
    const int fd = rostrel::openLogFile(fileName, why, refused);
    if (fd >= 0) {
        file.open(fd, QIODevice::Append, QFileDevice::AutoCloseHandle);
        return;
    }
    refusedFileName = fileName;
    if (refused)
        log(tr("Not writing the log file %1: %2").arg(fileName, why), QColor(255, 0, 0));
}

// Lines logged while "Write To" was ticked go to the file named then.
void LogArea::writeToToggled(bool on)
{
    writeFileLines();
    writingToFile = on;
    if (!on)
        file.close();
}

void LogArea::logFileNameEdited(const QString &name)
{
    writeFileLines();
    file.close();
    fileName = name;
}
