// The switches Rostrel takes, from the command line and from settings
// files alike: one list, one parser.
//
// Contract: every argument is either a switch of the list below, the value
// of the switch before it, or wrong. A switch that is not in the list, one
// in another case than listed (-R, -W), a switch without its value (-r last,
// or followed by another switch), a value given to a switch that takes
// none, and a stray argument are errors; so is a switch with a value given
// twice on the command line, or with two different values by the command
// line and a settings file, or by two settings lines. An error is one line that names the switch; the
// caller prints it, points to --help and exits with status 2, having read
// and written nothing. Settings files are read through the settings store
// (config/config.h), whose own directives (INCLUDE, %COMMENT) stay as they
// are; each of their keys is checked here before it reaches the store, and
// an error names FILE:LINE. A settings file may hold the switches of a run
// (-r, -w, -f, -x, -o, -n, --diff, -b, --sheet, --database, --db-table,
// --virtual, --max-aliases);
// -c and -config there are read and do nothing.
//
// The list is one table, as a mail system's parameter tables are: each
// switch's entry holds the field of Options it sets (and the mode it
// chooses), where it may stand (anywhere, on the command line only, or read
// and ignored in a settings file), whether it goes with --import (-o, -f,
// --import-lists), whether it takes a value and of what kind (a file name,
// a database URL, a table name, a name: the error for a missing one says
// which), and whether its value may hold a password (--database: an error
// shows it only as shownUrl() does, and not at all where it may have been
// cut in two). What is done with a switch is read from its entry, never
// from its name; --help is made from the same table.

#ifndef ROSTREL_OPTIONS_H
#define ROSTREL_OPTIONS_H

#include <QString>
#include <QStringList>

class Config;

namespace rostrel {

struct Options
{
    enum class Mode {
        Convert,
        Import,
        Help,
        Version
    };

    Mode mode = Mode::Convert;
    QString table;              // -r; "" when none
    QString sheet;              // --sheet; "" for the first
    bool write = false;         // -w
    bool force = false;         // -f
    bool noWindow = false;      // -x: run the steps without a window, and leave
    bool dryRun = false;        // -n, --dry-run
    bool diff = false;          // --diff
    bool backup = false;        // -b, --backup
    QString output;             // -o, --output; "" when none was given
    QString settingsFile;       // -c, -config; "" when none was given
    QString importFile;         // --import
    bool importLists = false;   // --import-lists
    QString platform;           // -platform, for the window
    QString database;           // --database URL; "" when none
    QString databaseTable;      // --db-table; "" for aliases(alias, members)
    QString databaseTimeout;    // --db-timeout SECONDS; "" for the default deadlines
    bool postfixConfig = false; // --postfix-config
    bool virtualTable = false;  // --virtual: a Postfix virtual(5) table, keys that are addresses
    QString maxAliases;         // --max-aliases COUNT; "" for the default bounds (files/readbounds.h)

    // What the run will write to: -o, or "aliases" in the working directory.
    QString outputPath() const { return output.isEmpty() ? QStringLiteral("aliases") : output; }
    // Whether the run writes an aliases file: always, but with --database
    // only where -o names one.
    bool writesFile() const { return database.isEmpty() || !output.isEmpty(); }
    // A run that reports what a write would do: no window is shown.
    bool reportsOnly() const { return dryRun || (diff && !write); }
    // No window: -x, or a report that a window would only hide.
    bool unattended() const { return noWindow || dryRun || diff; }
};

struct ParsedOptions
{
    Options options;
    QString error; // "" when the command line is right
};

// The options of `arguments` (the program's name first, as in argv).
// parseCommandLine({"rostrel", "-r", "t.csv", "-w", "-x"}).options.table == "t.csv"
// An unknown switch is answered with the one it is nearest to, if one is
// near enough to be meant: the same letters but for dashes and hyphens, or
// a few edits away (none in a name of one or two letters, two in a long one);
// never one of two that are as near.
// parseCommandLine({"rostrel", "-W"}).error == "unknown switch -W (did you mean -w? switches are case-sensitive)"
// parseCommandLine({"rostrel", "--dryrun"}).error == "unknown switch --dryrun (did you mean --dry-run?)"
ParsedOptions parseCommandLine(const QStringList &arguments);

// Where `arguments` (argv's, the program's name first) hold a value that
// may carry a password, as the parser reads them: each argument's index
// and where its value starts in it, after "--database=" or at 0. The
// arguments after such a value that are no switch (a URL cut in two by an
// unquoted space) may be a password's rest: they are secret whole.
// secretArguments({"rostrel", "--database", "pgsql://a:b@h/d", "-r", "t"}) == {{2, 0, false}}
// secretArguments({"rostrel", "--database=pgsql://a:b@h/d", "c"}) == {{1, 11, false}, {2, 0, true}}
struct SecretArgument
{
    qsizetype index;
    qsizetype valueStart;
    bool whole; // a piece cut off a value
};
QList<SecretArgument> secretArguments(const QStringList &arguments);

// Fills `store` through Config::init from the command line `argc`, `argv`,
// which parseCommandLine has accepted as `options`, and from the settings
// file it names with -c or -config (or config.cfg), checking each key of
// the files read; what they set goes into `options` too. Returns the
// errors of the keys, each "FILE:LINE: ...", in the order found; empty when
// every key is right. Whether the files could be read is the store's to
// say (readErrors(), readWarnings()).
QStringList readSettings(Config &store, Options &options, int argc, char **argv);

// The count of aliases whose bounds the run takes (files/readbounds.h):
// --max-aliases, or defaultMaxAliases where it is not given. False, with
// `error` saying so, for a value that is not a whole number from 1 to
// mostMaxAliases (digits only; 1,000 and 1e6 are not).
// maxAliasesOf({.maxAliases = "8000000"}, n, e) == true, n == 8000000
// maxAliasesOf({.maxAliases = "0"}, n, e) == false,
//     e == "--max-aliases takes a whole number of aliases from 1 to 10000000, not \"0\""
bool maxAliasesOf(const Options &options, qsizetype &count, QString &error);

// What --help prints: every switch, one line each, and the table's rows.
QString usageText();

// One line pointing to --help, for the end of an error.
QString seeHelp();

} // namespace rostrel

#endif // ROSTREL_OPTIONS_H
