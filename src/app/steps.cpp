// The steps of the switches (declared in steps.h).

#include "steps.h"

#include "body.h"

#include "config/config.h"

namespace {

QString tableName(Config &config)
{
    return config.value(QStringLiteral("-r"), QStringLiteral(""));
}

} // namespace

bool runStepsNow(Body &body, Config &config)
{
    bool ok = true;
    body.setForceReplace(config.has(QStringLiteral("-f")));
    if (config.has(QStringLiteral("-r"))) {
        body.loadTable(tableName(config));
        ok = body.loadSucceeded();
    }
    if (config.has(QStringLiteral("-w"))) {
        body.makeAliases();
        ok = ok && body.writeSucceeded();
    }
    return ok;
}

void startSteps(Body &body, Config &config)
{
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
