// Rostrel: turns a CSV table of mail aliases into a sendmail-style aliases
// file, from a window or unattended (-r table.csv -w -x).
//
// Exit status under -x: 0 when every step asked for succeeded, 1 when the
// table given with -r could not be read or the aliases file not written.

#include "body.h"

#include "aliases/aliasesfile.h"
#include "config/config.h"

#include <QApplication>

namespace {

QtMessageHandler passOn = nullptr;

// Drops what Qt itself says about running without a display, which a cron
// job would otherwise mail every night; every other message passes on.
void withoutDisplayNoise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("This plugin does not support propagateSizeHints()"))
        || message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (passOn)
        passOn(type, context, message);
}

// A cron job on a server has no display: let -x runs work there too.
void useOffscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        passOn = qInstallMessageHandler(withoutDisplayNoise);
    }
}

// The batch steps, in their fixed order; false when one of them failed.
bool runBatchSteps(Body &body)
{
    bool ok = true;
    const bool load = appConfig.has(QStringLiteral("-r"));
    if (load) {
        body.csvFileSelected(appConfig.value(QStringLiteral("-r"), QStringLiteral("")));
        ok = !body.csvReadFailed;
    }
    if (appConfig.has(QStringLiteral("-w"))) {
        if (load && body.csvReadFailed) {
            // An empty table must not replace the site's aliases.
            body.report(QStringLiteral("Not writing %1: the table %2 could not be read; "
                                       "the old file is kept")
                                .arg(aliasesFileName, body.csvFileName));
        } else {
            body.makeAliases();
            ok = ok && !body.aliasesWriteFailed;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList fileSwitches{QStringLiteral("-c"), QStringLiteral("-config")};
    appConfig.init(argc, argv, true, QStringLiteral("config.cfg"), fileSwitches);
    const bool leaveAtOnce = appConfig.has(QStringLiteral("-x"));
    if (leaveAtOnce)
        useOffscreenWithoutDisplay();

    QApplication app(argc, argv);
    int result = 0;
    {
        Body body;
        QObject::connect(&body, SIGNAL(finishing()), &app, SLOT(quit()));
        body.show();
        const bool ok = runBatchSteps(body);
        result = leaveAtOnce ? (ok ? 0 : 1) : app.exec();
    }
    return result;
}
