// The real program as the tests run it, and what its aliases file must hold.

#ifndef ROSTREL_ROSTRELPROCESS_H
#define ROSTREL_ROSTRELPROCESS_H

#include "runprocess.h"

#include <QRegularExpression>

inline Result rostrel(const QString &dir, const QStringList &arguments, const QStringList &unset = {})
{
    return run(dir, QStringLiteral(ROSTREL_EXECUTABLE), arguments, unset);
}

// As cron runs it: no display, so that Qt says nothing about one.
inline Result rostrelFromCron(const QString &dir, const QStringList &arguments)
{
    return rostrel(dir, arguments, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"});
}

// The aliases file split into its header, with the time line checked and
// dropped, and the alias lines.
inline QByteArray withoutTimeLine(const QByteArray &file)
{
    QList<QByteArray> lines = file.split('\n');
    if (lines.size() < 5)
        return file;
    if (!QRegularExpression("^#   on   \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                 .match(QString::fromUtf8(lines.at(3)))
                 .hasMatch())
        return file;
    lines.removeAt(3);
    return lines.join('\n');
}

inline QByteArray expectedFile(const QByteArray &source, const QByteArray &lines)
{
    return "#\n#aliases made by Rostrel\n#   from " + source + "\n#\n" + lines;
}

#endif // ROSTREL_ROSTRELPROCESS_H
