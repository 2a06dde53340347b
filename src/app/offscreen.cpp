// Running without a display (declared in offscreen.h).

#include "offscreen.h"

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <cstring>

namespace rostrel {

namespace {

bool namesOffscreen(const QString &platform)
{
    return platform == QLatin1String("offscreen") || platform.startsWith(QLatin1String("offscreen:"));
}

} // namespace

void useOffscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool choosesOffscreen(int argc, char **argv)
{
    // Qt takes the command line's last choice over the environment's.
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platform = QString::fromLocal8Bit(argv[i + 1]);
    return namesOffscreen(platform);
}

void quietenQtOffscreen()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false\n"
                                                    "qt.*.warning=false"));
}

} // namespace rostrel
