// Rostrel: turns a table of mail aliases into a sendmail-style aliases
// file, from a window or unattended (-r table.csv -w -x); with --import, an
// existing aliases file into a table (importcommand.h).
//
// Contract: before anything else, the run takes a copy of the command line
// and overwrites every secret of a --database URL in the process's own
// argv with *, so that other users, who may read /proc/PID/cmdline, don't
// see it for the run's length; everything after reads the copy. The
// command line is checked first (options.h); a wrong switch
// is said on standard error and ends the run with status 2 before anything
// is read or written. Then the settings store appConfig records it and
// reads the settings file (Config::init), checking its keys as switches; a
// wrong key ends the run with status 2, a settings file that was named but
// can't be read, or any settings left unread, with status 1, each said on
// standard error before the window would open. Debug messages are off
// (messagerules.h): a run with nothing to say prints nothing. A run without
// a window (-x, -n, --diff) needs no display and creates no widget
// application (unattended.h gives its exit status). Otherwise the window
// opens and carries out -r and -w itself (steps.h).

#include "importcommand.h"
#include "messagerules.h"
#include "offscreen.h"
#include "options.h"
#include "steps.h"
#include "unattended.h"

#include "config/config.h"
#include "database/databasetarget.h"
#include "database/postfixmap.h"
#include "files/fileidentity.h"
#include "files/readbounds.h"
#include "window/body.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using rostrel::Options;

void say(const QStringList &lines, const char *prefix = "")
{
    for (const QString &line : lines)
        std::fprintf(stderr, "rostrel: %s%s\n", prefix, line.toLocal8Bit().constData());
}

int wrongCommandLine(const QStringList &errors)
{
    say(errors);
    std::fprintf(stderr, "%s\n", rostrel::seeHelp().toLocal8Bit().constData());
    return 2;
}

// What the switches ask that can't be done, whichever way they were given.
QString wrongRun(const Options &options)
{
    const char *writer = options.dryRun ? "-n" : options.diff ? "--diff" : options.write ? "-w" : nullptr;
    if (writer && options.table.isEmpty())
        return QStringLiteral("%1 needs a table: give -r TABLE").arg(QLatin1String(writer));
    if (!options.output.isEmpty() && options.output == QLatin1String("-"))
        return QStringLiteral("-o - is for --import; -n --diff shows the aliases file a run would write");
    if (options.writesFile() && !options.table.isEmpty()
        && rostrel::sameFile(options.table, options.outputPath()))
        return QStringLiteral("the aliases file %1 is the table %2 itself; give -o another file")
                .arg(options.outputPath(), options.table);
    if (options.database.isEmpty()) {
        if (!options.databaseTable.isEmpty())
            return QStringLiteral("--db-table goes with --database URL");
        if (!options.databaseTimeout.isEmpty())
            return QStringLiteral("--db-timeout goes with --database URL");
        if (options.postfixConfig)
            return QStringLiteral("--postfix-config goes with --database URL");
        return QString();
    }
    rostrel::DatabaseTarget target;
    QString error;
    // The error names the URL, as shownUrl() shows it, or the --db-table or --db-timeout.
    rostrel::parseDatabaseTarget(options.database, options.databaseTable, target, error,
                                 options.databaseTimeout);
    return error;
}

// The Postfix map definition of the --database table, on standard output.
int printPostfixConfig(const Options &options)
{
    rostrel::DatabaseTarget target;
    QString error;
    rostrel::parseDatabaseTarget(options.database, options.databaseTable, target, error,
                                 options.databaseTimeout);
    const QString config = options.virtualTable
            ? rostrel::postfixMapConfig(target, QStringLiteral("/etc/postfix/rostrel-virtual.cf"),
                                        rostrel::MapsParameter::VirtualAliasMaps)
            : rostrel::postfixMapConfig(target);
    std::fputs(config.toLocal8Bit().constData(), stdout);
    return 0;
}

// Takes the bounds that --max-aliases gives; false, having said why, for
// a count it can't give.
bool takeBounds(const Options &options)
{
    qsizetype count = 0;
    QString error;
    if (!rostrel::maxAliasesOf(options, count, error)) {
        wrongCommandLine({error});
        return false;
    }
    rostrel::setMaxAliases(count);
    return true;
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
            || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int runWindow(int argc, char **argv, const Options &options)
{
    if (!hasDisplay() && options.platform.isEmpty()) {
        std::fputs("rostrel: no display for the window (DISPLAY is not set); give -x to run without one\n",
                   stderr);
        return 1;
    }
    // Qt warns while it starts (no runtime folder) and once windows exist
    // (size hints): quietened before, as far as the choice can be told,
    // and after, once the platform it took is known.
    if (rostrel::choosesOffscreen(argc, argv))
        rostrel::quietenQtOffscreen();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Rostrel"));
    QCoreApplication::setApplicationName(QStringLiteral("rostrel"));
    if (rostrel::runsOffscreen())
        rostrel::quietenQtOffscreen();
    Body body;
    rostrel::quitWhenFinishing(body, app);
    body.show();
    rostrel::startSteps(body, options);
    return app.exec();
}

// The command line as the run reads it (the settings store and Qt read
// argv too), kept apart from the process's own, whose passwords are
// blanked.
class ArgumentCopy
{
public:
    ArgumentCopy(int argc, char **argv) : bytes(argv, argv + argc), argc(argc)
    {
        for (QByteArray &argument : bytes)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        this->argv = pointers.data();
    }

private:
    std::vector<QByteArray> bytes;
    std::vector<char *> pointers;

public:
    int argc;
    char **argv = nullptr;
};

// `url` in the command line's bytes, each byte of its secrets a *.
QByteArray blankedBytes(const QString &url)
{
    const QString blanked = rostrel::blankedUrl(url);
    QByteArray bytes;
    for (qsizetype i = 0; i < url.size();) {
        const qsizetype length = url.at(i).isHighSurrogate() && i + 1 < url.size() ? 2 : 1;
        const QByteArray character = url.mid(i, length).toLocal8Bit();
        bytes += blanked.at(i) == url.at(i) ? character : QByteArray(character.size(), '*');
        i += length;
    }
    return bytes;
}

// Every secret of the command line (the password of a --database URL, and
// what follows one that an unquoted space cut off), overwritten with *
// where it stands, as database clients do with theirs: ps(1) and
// /proc/PID/cmdline, which every local user may read, no longer show it.
void blankSecrets(int argc, char **argv, const QStringList &arguments)
{
    for (const rostrel::SecretArgument &secret : rostrel::secretArguments(arguments)) {
        if (secret.index >= argc)
            continue;
        char *value = argv[secret.index] + secret.valueStart; // after "--database=", all ASCII
        const size_t size = std::strlen(value);
        const QString url = arguments.at(secret.index).mid(secret.valueStart);
        const QByteArray blanked = secret.whole ? QByteArray() : blankedBytes(url);
        if (size_t(blanked.size()) == size)
            std::memcpy(value, blanked.constData(), size);
        else
            std::memset(value, '*', size);
    }
}

} // namespace

int main(int argc, char **argv)
{
    using namespace rostrel;
    quietenDebugMessages();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    ArgumentCopy copy(argc, argv);
    blankSecrets(argc, argv, arguments);
    argc = copy.argc;
    argv = copy.argv;
    const ParsedOptions parsed = parseCommandLine(arguments);
    if (!parsed.error.isEmpty())
        return wrongCommandLine({parsed.error});
    Options options = parsed.options;
    switch (options.mode) {
    case Options::Mode::Help:
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return 0;
    case Options::Mode::Version:
        std::printf("rostrel %s\n", ROSTREL_VERSION);
        return 0;
    case Options::Mode::Import:
        return takeBounds(options) ? runImport(options) : 2;
    case Options::Mode::Convert:
        break;
    }
    const QStringList settingsErrors = readSettings(appConfig, options, argc, argv);
    say(appConfig.readWarnings(), "warning: ");
    say(appConfig.readErrors(), "error: ");
    if (!settingsErrors.isEmpty())
        return wrongCommandLine(settingsErrors);
    // A settings file that was named, or is there, but could not be read
    // whole may have held any switch: nothing runs.
    if (appConfig.hadReadError())
        return 1;
    if (const QString wrong = wrongRun(options); !wrong.isEmpty())
        return wrongCommandLine({wrong});
    if (!takeBounds(options))
        return 2;
    if (options.postfixConfig)
        return printPostfixConfig(options);
    if (!options.unattended())
        return runWindow(argc, argv, options);
    QCoreApplication app(argc, argv);
    return runUnattended(options);
}
