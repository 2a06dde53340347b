// How the window shows a problem's severity: errors and warnings each with
// an icon and a colour of their own, the same in the problem list, the
// table view, the status bar and the log pane.

#ifndef ROSTREL_PROBLEMSTYLE_H
#define ROSTREL_PROBLEMSTYLE_H

#include "table/problem.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QStyle>

namespace rostrel {

inline QColor problemColour(Problem::Severity severity)
{
    return severity == Problem::Error ? QColor(255, 0, 0) : QColor(176, 96, 0);
}

inline QIcon problemIcon(Problem::Severity severity)
{
    return QApplication::style()->standardIcon(severity == Problem::Error ? QStyle::SP_MessageBoxCritical
                                                                          : QStyle::SP_MessageBoxWarning);
}

inline QString severityName(Problem::Severity severity)
{
    return severity == Problem::Error ? QStringLiteral("error") : QStringLiteral("warning");
}

} // namespace rostrel

#endif // ROSTREL_PROBLEMSTYLE_H
