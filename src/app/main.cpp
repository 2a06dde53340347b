// Rostrel: turns a CSV table of mail aliases into a sendmail-style aliases
// file, from a window or unattended (-r table.csv -w -x).
//
// Exit status under -x: 0 when every step asked for succeeded, 1 when the
// table given with -r could not be read or expanded, or the aliases file not
// written.

#include "body.h"

#include "aliases/aliasesfile.h"
#include "config/config.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

const char usage[] =
        "Usage: rostrel [-r TABLE.csv] [-w] [-x] [-c FILE | -config FILE]\n"
        "\n"
        "Turns a CSV table of mail aliases into a sendmail-style aliases file.\n"
        "\n"
        "  -r TABLE.csv   load the table and show its aliases\n"
        "  -w             write the file \"aliases\" in the working directory\n"
        "  -x             leave at once instead of keeping the window open; works\n"
        "                 without a display. Exit status 1 when the table can't be\n"
        "                 read or expanded or the aliases file can't be written,\n"
        "                 else 0\n"
        "  -c FILE, -config FILE\n"
        "                 read settings from FILE instead of config.cfg\n"
        "  --help, --version\n"
        "\n"
        "Rows of the table, by their first cell:\n"
        "  A,name,member,...   an alias and its members\n"
        "  R,name,member,...   a member list: its name in any other cell stands\n"
        "                      for its members\n"
        "  C,text,...          a comment line\n"
        "  B                   a blank line\n"
        "Empty cells are dropped; a cell that begins with # ends its row.\n"
        "\n"
        "Settings file: one \"key value\" per line, # comments, blocks between\n"
        "%COMMENT 1 and %COMMENT 0 switched off, INCLUDE FILE; the keys -r, -w\n"
        "and -x act as on the command line.\n";

// --help and --version answer on standard output and leave; any other
// argument is the settings store's.
bool answersAndLeaves(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("rostrel %s\n", ROSTREL_VERSION);
            return true;
        }
    }
    return false;
}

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
        ok = !body.loadFailed;
    }
    if (appConfig.has(QStringLiteral("-w"))) {
        if (load && body.loadFailed) {
            // An empty or half-expanded table must not replace the site's aliases.
            body.report(QStringLiteral("Not writing %1: the table %2 could not be converted; "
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
    if (answersAndLeaves(argc, argv))
        return 0;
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
