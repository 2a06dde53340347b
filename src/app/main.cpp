// Rostrel: turns a CSV table of mail aliases into a sendmail-style aliases
// file, from a window or unattended (-r table.csv -w -x); with --import, an
// existing aliases file into a table (importcommand.h).
//
// Exit status under -x, as the run's outcome gives it (steps.h): 0 when
// every step asked for succeeded, 1 when a settings file or the table given
// with -r could not be read, the table had errors, or the aliases file was
// not written (the write policy kept the old one, or the write failed).
// When a write under -x changed aliases, what it changed goes to standard
// output, so that cron mails it; standard error carries only what Rostrel
// says (offscreen.h).

#include "body.h"
#include "importcommand.h"
#include "offscreen.h"
#include "steps.h"

#include "config/config.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

const char usage[] =
        "Usage: rostrel [-r TABLE.csv] [-w] [-f] [-x] [-c FILE | -config FILE]\n"
        "       rostrel --import FILE [-o TABLE.csv] [-f] [--import-lists]\n"
        "\n"
        "Turns a CSV table of mail aliases into a sendmail-style aliases file, or\n"
        "an existing aliases file into a table.\n"
        "\n"
        "  -r TABLE.csv   load the table, check it and show its aliases; - reads it\n"
        "                 from standard input\n"
        "  -w             write the file \"aliases\" in the working directory, unless\n"
        "                 the table could not be read or has errors; before replacing\n"
        "                 an existing file, show what changes (under -x on standard\n"
        "                 output, only when an alias changed)\n"
        "  -f             replace \"aliases\" even when the new table removes more than\n"
        "                 half of its aliases, or it can't be read as an aliases file\n"
        "  -x             leave at once instead of keeping the window open; works\n"
        "                 without a display. Exit status 1 when a settings file or\n"
        "                 the table can't be read, the table has errors, or the\n"
        "                 aliases file is not written, else 0\n"
        "  -c FILE, -config FILE\n"
        "                 read settings from FILE instead of config.cfg (- for\n"
        "                 standard input)\n"
        "  --import FILE  write the table of the aliases file FILE (- for standard\n"
        "                 input) to standard output, or with -o to TABLE.csv, which\n"
        "                 -f lets it replace; --import-lists makes a list that\n"
        "                 several aliases share an R row. A line the table can't\n"
        "                 carry is named on standard error: exit status 1\n"
        "  --help, --version\n"
        "\n"
        "Rows of the table, by their first cell:\n"
        "  A,name,member,...   an alias and its members\n"
        "  R,name,member,...   a member list: its name in any other cell stands\n"
        "                      for its members\n"
        "  C,text,...          a comment line\n"
        "  B                   a blank line\n"
        "Empty cells are dropped; a cell that begins with # ends its row. Save the\n"
        "sheet as CSV UTF-8 with commas between cells.\n"
        "\n"
        "Checks, each reported as TABLE:LINE: what is wrong. Errors (nothing is\n"
        "written): a line that is not UTF-8; cells separated by ; or tabs; a control\n"
        "character in a cell; a cell holding a line break; an empty name cell; an\n"
        "alias name with white space around it, a tab, or : \" , @ % \\; a member\n"
        "with an unmatched \" ( ) [ ] or a backslash; a list that lists itself;\n"
        "lists that grow out of bounds; an alias named like a list, a list named\n"
        "like a tag or twice. Warnings (the row gives no line): an alias without\n"
        "members; a name used twice (ignoring case); an A row without a name; a\n"
        "tag that only looks like A, R, C or B.\n"
        "\n"
        "Settings file: one \"key value\" per line, # comments, blocks between\n"
        "%COMMENT 1 and %COMMENT 0 switched off, INCLUDE FILE; the keys -r, -w,\n"
        "-f and -x act as on the command line.\n";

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

} // namespace

int main(int argc, char **argv)
{
    using namespace rostrel;
    if (answersAndLeaves(argc, argv))
        return 0;
    if (asksForImport(argc, argv))
        return runImport(argc, argv);
    const QStringList fileSwitches{QStringLiteral("-c"), QStringLiteral("-config")};
    appConfig.init(argc, argv, true, QStringLiteral("config.cfg"), fileSwitches);
    const bool leaveAtOnce = appConfig.has(QStringLiteral("-x"));
    if (leaveAtOnce)
        useOffscreenWithoutDisplay();
    // Qt warns while it starts (no runtime folder) and once windows exist
    // (size hints): quietened before, as far as the choice can be told,
    // and after, once the platform it took is known.
    if (choosesOffscreen(argc, argv))
        quietenQtOffscreen();

    QApplication app(argc, argv);
    if (runsOffscreen())
        quietenQtOffscreen();
    Body body;
    QObject::connect(&body, SIGNAL(finishing()), &app, SLOT(quit()));
    if (!leaveAtOnce) {
        body.show();
        startSteps(body, appConfig);
        return app.exec();
    }
    // Nobody sees the window of -x: it is never shown.
    const RunOutcome outcome = runStepsNow(body, appConfig);
    if (!outcome.changes.isEmpty())
        std::printf("%s\n", qPrintable(outcome.changes));
    return outcome.exitStatus();
}
