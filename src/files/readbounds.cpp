// The bounds of what Rostrel reads (declared in readbounds.h).

#include "readbounds.h"

namespace rostrel {

namespace {

// Constant-initialized: set before any constructor of another file runs.
ReadBounds runBounds = readBoundsFor(defaultMaxAliases);

} // namespace

const ReadBounds &readBounds()
{
    return runBounds;
}

void setMaxAliases(qsizetype aliases)
{
    runBounds = readBoundsFor(qBound(qsizetype(1), aliases, mostMaxAliases));
}

QString boundRaiser()
{
    return QStringLiteral("--max-aliases raises it");
}

QString pastBound(qint64 bound, const QString &things)
{
    return QStringLiteral("more than %1 %2, the most Rostrel reads (%3)")
            .arg(QString::number(bound), things, boundRaiser());
}

} // namespace rostrel
