// The steps of the switches (declared in steps.h).

#include "steps.h"

#include "body.h"

#include "config/config.h"

namespace rostrel {

namespace {

QString tableName(Config &config)
{
    return config.value(QStringLiteral("-r"), QStringLiteral(""));
}

} // namespace

RunOutcome runStepsNow(Body &body, Config &config)
{
    RunOutcome outcome;
    if (config.hadReadError()) {
        outcome.succeeded = false;
        return outcome;
    }
    body.setForceReplace(config.has(QStringLiteral("-f")));
    if (config.has(QStringLiteral("-r"))) {
        body.loadTable(tableName(config));
        outcome.succeeded = body.loadSucceeded();
    }
    if (config.has(QStringLiteral("-w"))) {
        body.makeAliases();
        outcome.succeeded = outcome.succeeded && body.writeSucceeded();
        outcome.changes = body.writtenChanges();
    }
    return outcome;
}

void startSteps(Body &body, Config &config)
{
    if (config.hadReadError())
        return;
    body.setForceReplace(config.has(QStringLiteral("-f")));
    const bool write = config.has(QStringLiteral("-w"));
    if (!config.has(QStringLiteral("-r"))) {
        if (write)
            body.makeAliases();
        return;
    }
    if (write)
        QObject::connect(&body, &Body::tableLoaded, &body, &Body::makeAliases, Qt::SingleShotConnection);
    body.csvFileSelected(tableName(config));
}

} // namespace rostrel
