// The log pane (declared in logarea.h).
//
// Contract: see logarea.h. The block limit is kept by trimming the oldest
// lines in steps of a tenth of the limit before a line would pass it. The
// document's own limit drops one block per line once reached, and every drop
// makes a shown text edit lay out the whole document again, which costs far
// more than the line itself.

#include "logarea.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextStream>

LogArea::LogArea(QWidget *parent, int maxBlocks) : QFrame(parent)
{
    setupUi(this);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd-hhmmss"));
    LogFileName->setText(QDir::current().absoluteFilePath(QStringLiteral("log-%1.dat").arg(stamp)));
    LogDisp->document()->setMaximumBlockCount(maxBlocks);
}

void LogArea::log(const QString &msg, const QColor c)
{
    const QString line =
            QDateTime::currentDateTime().toString(QStringLiteral("yy/MM/dd hh:mm:ss.zzz: ")) + msg;
    const QString shown = line.size() > maxShownCharacters
            ? line.left(maxShownCharacters - 1) + QChar(0x2026)
            : line;
    makeRoomFor(shown);
    LogDisp->setTextColor(c);
    LogDisp->insertPlainText(shown + u'\n');
    if (KeepAtEnd->isChecked())
        LogDisp->moveCursor(QTextCursor::End, QTextCursor::MoveAnchor);
    if (IsWriteTo->isChecked())
        appendToLogFile(line);
    // Last, so that a line logged by a delivered event follows this one in
    // the display and in the file.
    deliverPostedEventsNowAndThen();
}

void LogArea::vlog(const QString &msg, const QColor c)
{
    if (Verbose->isChecked())
        log(msg, c);
}

// Removes the oldest blocks when `line` and its line end would take the
// document past its limit, leaving a tenth of the limit free.
void LogArea::makeRoomFor(const QString &line)
{
    QTextDocument *document = LogDisp->document();
    const int limit = document->maximumBlockCount();
    if (limit <= 0)
        return;
    const int added = int(line.count(u'\n')) + 1;
    const int blocks = document->blockCount();
    if (blocks + added <= limit)
        return;

    const int keep = qMax(0, limit - limit / 10 - added);
    const int drop = qMin(blocks - 1, blocks - keep);
    if (drop <= 0)
        return;
    QTextCursor cursor(document);
    cursor.setPosition(document->findBlockByNumber(drop).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

// Every line changes the display's scroll bar range, and the text edit
// answers each change with a queued call. A whole table is logged inside one
// slot call, so without this those calls would pile up, one per line, until
// the event loop runs again (under -x never), and Qt's queue of posted events
// would grow with them. Delivering what is posted every so many lines keeps
// the queue short; it also lets the window repaint during a long load.
void LogArea::deliverPostedEventsNowAndThen()
{
    static int sinceLastDelivery = 0; // shared by all panes: it only paces
    if (++sinceLastDelivery < linesBetweenDeliveries)
        return;
    sinceLastDelivery = 0;
    QCoreApplication::sendPostedEvents();
}

void LogArea::appendToLogFile(const QString &line)
{
    const QString name = LogFileName->text();
    QFile file(name);
    // An empty name is not tried: QFile would print a warning of its own.
    if (name.isEmpty() || !file.open(QIODevice::Append | QIODevice::Text))
        return;
    QTextStream(&file) << line << '\n';
}
