// The steps of the switches in the window (declared in steps.h).

#include "steps.h"

#include "options.h"

#include "database/databasetarget.h"
#include "window/body.h"

#include <QCoreApplication>

namespace rostrel {

void startSteps(Body &body, const Options &options)
{
    // Starts from the window's own request: without -o its path stays, while force, backup and
    // form are overwritten even when their switches are absent.
    WriteRequest request = body.writeRequest();
    if (!options.output.isEmpty())
        request.path = options.output;
    request.force = options.force;
    request.backup = options.backup;
    request.form = options.virtualTable ? MapForm::Virtual : MapForm::Aliases;
    body.setWriteRequest(request);
    // Stays empty without --database, and setDatabase() is called either way.
    std::optional<DatabaseTarget> database;
    if (!options.database.isEmpty()) {
        DatabaseTarget target;
        QString error;
        if (parseDatabaseTarget(options.database, options.databaseTable, target, error,
                                options.databaseTimeout)) // checked by main
            database = target;
    }
    body.setDatabase(database);
    body.setSheet(options.sheet);
    if (options.table.isEmpty())
        return;
    // Connected before the load starts, so its signal cannot be missed; single-shot, so a table
    // loaded later in the same window does not trigger another write.
    if (options.write)
        QObject::connect(&body, &Body::tableLoaded, &body, &Body::writeNow, Qt::SingleShotConnection);
    body.csvFileSelected(options.table);
}

void quitWhenFinishing(const Body &body, const QCoreApplication &app)
{
    // Qt drops the connection when either object is destroyed.
    QObject::connect(&body, &Body::finishing, &app, &QCoreApplication::quit);
}

} // namespace rostrel
