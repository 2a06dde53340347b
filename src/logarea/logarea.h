// LogArea: a pane of time-stamped, coloured log lines.
//
// Contract: log() stamps a line with the time it is logged
// ("yy/MM/dd hh:mm:ss.zzz: " and the message) and keeps it for the display,
// in the given colour; while "Write To" is ticked the same line is appended
// to the file named in the pane (a file that can't be opened is skipped
// silently; one that is a link or another user's is refused, once, in the
// pane). A new log file is readable by its owner alone; its default name is
// in the working folder, or, where others can write there, in the user's
// own folder under /tmp. New lines always go at the end of the display, in the order
// they were logged; while "Keep at End" is ticked the view follows the
// newest one, otherwise it stays where the user scrolled it. The display
// holds at most maxBlocks text blocks: the oldest lines go from the top. A
// line longer than maxShownCharacters is shown cut, ending in an ellipsis;
// the log file gets it whole. vlog() is log() while "Verbose" is ticked;
// while it is not, its line is neither shown nor written to the file.
// The widgets are found by their object names.
//
// log() itself only stores the line. The display is brought up to date
// when the event loop next runs (at most every renderInterval while lines
// keep coming, and never while the pane is hidden), the log file at the same
// time or every so many lines; flush() does both at once, for whoever reads
// the pane or the file. A pane that is never shown lays out nothing.

#ifndef ROSTREL_LOGAREA_H
#define ROSTREL_LOGAREA_H

#include "ui_logarea.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QList>
#include <QTimer>

class LogArea : public QFrame, private Ui_LogArea
{
    Q_OBJECT

public:
    // Nobody reads a longer line in a pane, and laying out one of megabytes
    // takes minutes and gigabytes.
    static constexpr int maxShownCharacters = 4000;

    explicit LogArea(QWidget *parent = nullptr, int maxBlocks = 2000);
    ~LogArea() override;

public slots:
    void log(const QString &msg, const QColor c = QColor(0, 0, 0));
    void vlog(const QString &msg, const QColor c = QColor(0, 0, 0));
    // Shows every line logged so far and writes them to the log file.
    void flush();

private:
    struct Line
    {
        qint64 stamp; // ms since the epoch
        QColor colour;
        QString message;
    };

    static constexpr int renderInterval = 80; // ms
    static constexpr int linesPerFileWrite = 4096;
    // Laid out in one turn of the event loop: a few milliseconds' work.
    static constexpr int linesPerRender = 250;

    void scheduleRender();
    void renderSome();
    void render(int maxInserted);
    void dropOldestBlocks(int count);
    const QString &stampOf(qint64 msecs);
    QString stampedLine(const Line &line);
    QString shownText(const Line &line);
    void writeFileLines();
    void openFile();
    void writeToToggled(bool on);
    void logFileNameEdited(const QString &name);

    const int maxLines; // in the ring; 0 for no limit
    QList<Line> ring;   // the newest lines, oldest at `ringStart`
    int ringStart = 0;
    qint64 logged = 0;   // lines logged so far
    qint64 rendered = 0; // of which the display shows (or has dropped) the first ones
    qint64 loggedAtLastRender = 0;

    QTimer renderTimer;
    QElapsedTimer sinceRender;

    bool writingToFile = false;
    QString fileName;        // the name in the pane
    QString refusedFileName; // not opened: not tried again while the name stays
    QList<Line> fileLines;   // logged while "Write To" was ticked, not yet written
    QFile file;              // open while its name and "Write To" stay the same

    qint64 cachedStampTime = -1;
    QString cachedStamp;
};

#endif // ROSTREL_LOGAREA_H
