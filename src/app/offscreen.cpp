// Running without a display (declared in offscreen.h).

#include "offscreen.h"
#include "messagerules.h"

#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstring>

namespace rostrel {

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Qt reads a platform choice as a list of names to try in turn, "a;b",
// each with options after a colon, "offscreen:fontengine=freetype", and
// compares the names in lower case. The ones before "offscreen" count as
// tried and failed when there is no display for them.
bool picksOffscreen(const QString &choice)
{
    const QStringList names = choice.split(u';', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).section(u':', 0, 0).trimmed().toLower() == QLatin1String("offscreen"))
            return i == 0 || !hasDisplay();
    }
    return false;
}

} // namespace

void useOffscreenWithoutDisplay()
{
    if (!hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool choosesOffscreen(int argc, char **argv)
{
    // Qt takes the command line's last choice over the environment's.
    QString choice = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            choice = QString::fromLocal8Bit(argv[i + 1]);
    return picksOffscreen(choice);
}

bool runsOffscreen()
{
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

void quietenQtOffscreen()
{
    quietenQtWarnings();
}

} // namespace rostrel
