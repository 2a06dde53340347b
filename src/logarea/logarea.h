// LogArea: a pane of time-stamped, coloured log lines.
//
// Contract: log() shows one line ("yy/MM/dd hh:mm:ss.zzz: " and the message)
// in the given colour at the display's cursor, moves the cursor to the end
// while "Keep at End" is ticked, and appends the same line to the file named
// in the pane while "Write To" is ticked (a file that can't be opened is
// skipped silently). When log() returns, the display holds at most maxBlocks
// text blocks: the oldest lines go from the top. A line longer than
// maxShownCharacters is shown cut, ending in an ellipsis; the log file gets
// it whole. vlog() logs only while "Verbose" is ticked. The widgets are
// found by their object names.

#ifndef ROSTREL_LOGAREA_H
#define ROSTREL_LOGAREA_H

#include "ui_logarea.h"

#include <QColor>
#include <QFrame>

class LogArea : public QFrame, private Ui_LogArea
{
    Q_OBJECT

public:
    // Nobody reads a longer line in a pane, and laying out one of megabytes
    // takes minutes and gigabytes.
    static constexpr int maxShownCharacters = 4000;

    explicit LogArea(QWidget *parent = nullptr, int maxBlocks = 2000);

public slots:
    void log(const QString &msg, const QColor c = QColor(0, 0, 0));
    void vlog(const QString &msg, const QColor c = QColor(0, 0, 0));

private:
    static constexpr int linesBetweenDeliveries = 500;

    void makeRoomFor(const QString &line);
    void deliverPostedEventsNowAndThen();
    void appendToLogFile(const QString &line);
};

#endif // ROSTREL_LOGAREA_H
