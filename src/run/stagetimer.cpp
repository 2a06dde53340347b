// Stage times (declared in stagetimer.h).

#include "run/stagetimer.h"

#include <QStringList>

namespace rostrel {

// Defines the timing category with a warning threshold, so its debug lines stay silent until
// enabled, and joins recorded times into one comma-separated line.
Q_LOGGING_CATEGORY(stageTiming, "rostrel.timing", QtWarningMsg)

QString describeStageTimes(const StageTimes &times)
{
    QStringList parts;
    for (const StageTime &time : times)
        parts.append(QStringLiteral("%1 %2 ms").arg(time.stage, QString::number(time.ms, 'f', 2)));
    return parts.join(QStringLiteral(", "));
}

} // namespace rostrel
