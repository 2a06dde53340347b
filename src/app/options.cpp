// The switches and their parser (declared in options.h).

#include "options.h"

#include "config/config.h"
#include "database/databasetarget.h"
#include "files/readbounds.h"
#include "text/text.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace rostrel {

namespace {

enum class Place {
    Anywhere,        // on the command line and in settings files
    CommandLineOnly, // --help, --import, ...: no settings file is read for them
    IgnoredInFiles,  // -c, -config: read in a file, and do nothing there
};

// What a switch's value is, for the words of an error that finds it missing.
enum class Value {
    None,      // the switch takes no value
    FileName,  // -r, -o, -c, --import: a file named like a switch is written ./-x
    Url,       // --database
    TableName, // --db-table
    Seconds,   // --db-timeout
    Count,     // --max-aliases
    Name,      // --sheet, -platform
};

// What else a switch is.
enum Flag : unsigned {
    NoFlags = 0,
    WithImport = 1u << 0, // may be given with --import
    Secret = 1u << 1,     // its value may hold a password: see holdsSecret()
};

// The modes that switches choose: the last one given, but that --version
// does not replace --help.
void chooseImport(Options &o)
{
    o.mode = Options::Mode::Import;
}

void chooseHelp(Options &o)
{
    o.mode = Options::Mode::Help;
}

void chooseVersion(Options &o)
{
    if (o.mode != Options::Mode::Help)
        o.mode = Options::Mode::Version;
}

// What a switch sets: the field its value goes to, or the field it turns
// on; and the mode it chooses, if it chooses one.
struct Target
{
    constexpr Target(QString Options::*field) : text(field) { }
    constexpr Target(QString Options::*field, void (*mode)(Options &)) : text(field), choose(mode) { }
    constexpr Target(bool Options::*field) : on(field) { }
    constexpr Target(void (*mode)(Options &)) : choose(mode) { }

    QString Options::*text = nullptr;
    bool Options::*on = nullptr;
    void (*choose)(Options &) = nullptr;
};

// --import: the file it names, and the import as what the run does.
constexpr Target importing{&Options::importFile, chooseImport};

struct Switch
{
    const char *name;      // "-r"
    const char *longName;  // "--output", or nullptr
    const char *valueName; // "FILE" in --help, or nullptr for a switch without a value
    Value value;
    Place place;
    unsigned flags;
    Target target;
    const char *help; // one line for --help

    bool takesValue() const { return value != Value::None; }
    bool goesWithImport() const { return flags & WithImport; }
    // Its value is shown only through shownUrl(), and not at all where it
    // may have been cut in two.
    bool holdsSecret() const { return flags & Secret; }
};

// Every switch: the command line's and the settings files' alike.
constexpr Switch switches[] = {
        {"-r", nullptr, "TABLE", Value::FileName, Place::Anywhere, NoFlags, &Options::table,
         "load the table (CSV, .ods, .fods, .xlsx; - is stdin)"},
        {"--sheet", nullptr, "NAME", Value::Name, Place::Anywhere, NoFlags, &Options::sheet,
         "read this sheet of a spreadsheet, not the first"},
        {"-w", nullptr, nullptr, Value::None, Place::Anywhere, NoFlags, &Options::write,
         "write the aliases file, unless the table has errors"},
        {"-o", "--output", "FILE", Value::FileName, Place::Anywhere, WithImport, &Options::output,
         "the file to write (default: \"aliases\" here)"},
        {"-n", "--dry-run", nullptr, Value::None, Place::Anywhere, NoFlags, &Options::dryRun,
         "show what -w would change, and write nothing"},
        {"--diff", nullptr, nullptr, Value::None, Place::Anywhere, NoFlags, &Options::diff,
         "print the change as a diff (writes only with -w)"},
        {"--database", nullptr, "URL", Value::Url, Place::Anywhere, Secret, &Options::database,
         "write a table: sqlite:FILE or postgresql://..."},
        {"--db-table", nullptr, "TABLE", Value::TableName, Place::Anywhere, NoFlags, &Options::databaseTable,
         "its table, or TABLE:ALIAS:MEMBERS (column names)"},
        {"--db-timeout", nullptr, "SECONDS", Value::Seconds, Place::Anywhere, NoFlags,
         &Options::databaseTimeout, "how long one database statement may take"},
        {"--virtual", nullptr, nullptr, Value::None, Place::Anywhere, NoFlags, &Options::virtualTable,
         "write a Postfix virtual(5) table: names are addresses"},
        {"--max-aliases", nullptr, "COUNT", Value::Count, Place::Anywhere, WithImport, &Options::maxAliases,
         "the most aliases a table holds; bounds grow with it"},
        {"--postfix-config", nullptr, nullptr, Value::None, Place::CommandLineOnly, NoFlags,
         &Options::postfixConfig, "print the Postfix map that reads it, and leave"},
        {"-b", "--backup", nullptr, Value::None, Place::Anywhere, NoFlags, &Options::backup,
         "keep the replaced file as FILE~"},
        {"-f", nullptr, nullptr, Value::None, Place::Anywhere, WithImport, &Options::force,
         "replace it where the guard against wipes would not"},
        {"-x", nullptr, nullptr, Value::None, Place::Anywhere, NoFlags, &Options::noWindow,
         "no window: run the steps and leave"},
        {"-c", "-config", "FILE", Value::FileName, Place::IgnoredInFiles, NoFlags, &Options::settingsFile,
         "read the settings from FILE, not config.cfg"},
        {"--import", nullptr, "ALIASES", Value::FileName, Place::CommandLineOnly, WithImport, importing,
         "turn an aliases file into a table (-o TABLE.ods)"},
        {"--import-lists", nullptr, nullptr, Value::None, Place::CommandLineOnly, WithImport,
         &Options::importLists, "with --import: shared member lists as R rows"},
        {"-platform", nullptr, "NAME", Value::Name, Place::CommandLineOnly, NoFlags, &Options::platform,
         "the window's Qt platform plugin"},
        {"--help", nullptr, nullptr, Value::None, Place::CommandLineOnly, NoFlags, chooseHelp,
         "print this help and leave"},
        {"--version", nullptr, nullptr, Value::None, Place::CommandLineOnly, NoFlags, chooseVersion,
         "print the version and leave"},
};

// A switch takes a value exactly when --help names one and a field holds
// it; one without a value turns a field on or chooses a mode.
constexpr bool everySwitchIsWhole()
{
    for (const Switch &s : switches) {
        const bool valued = s.value != Value::None;
        if (valued != (s.valueName != nullptr) || valued != (s.target.text != nullptr))
            return false;
        if (!valued && !s.target.on && !s.target.choose)
            return false;
    }
    return true;
}
static_assert(everySwitchIsWhole(), "a switch's value, its name in --help and its field go together");

void apply(const Switch &s, Options &options, const QString &value)
{
    if (s.target.text)
        options.*s.target.text = value;
    if (s.target.on)
        options.*s.target.on = true;
    if (s.target.choose)
        s.target.choose(options);
}

// The switch that sets `field`.
const Switch &switchFor(QString Options::*field)
{
    return *std::find_if(std::begin(switches), std::end(switches),
                         [field](const Switch &s) { return s.target.text == field; });
}

bool isSwitchLike(const QString &argument)
{
    return argument.startsWith(u'-') && argument != QLatin1String("-");
}

bool named(const Switch &s, const QString &argument, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    return argument.compare(QLatin1String(s.name), cs) == 0
            || (s.longName && argument.compare(QLatin1String(s.longName), cs) == 0);
}

const Switch *findSwitch(const QString &argument)
{
    for (const Switch &s : switches)
        if (named(s, argument))
            return &s;
    return nullptr;
}

// Names that other programs give a switch, which Rostrel does not take
// but answers with its own.
struct OtherName
{
    const char *name;
    const char *switchName;
};
const OtherName otherNames[] = {{"--write", "-w"}, {"--force", "-f"}};

// A name as it is compared for a suggestion: in lower case, without its
// dashes or hyphens ("--dry-run" is "dryrun").
QString bare(const QString &name)
{
    return name.toLower().remove(u'-');
}

// The edits (a character inserted, removed, replaced, or two neighbours
// swapped) that turn `a` into `b`.
int editDistance(const QString &a, const QString &b)
{
    QList<QList<int>> d(a.size() + 1, QList<int>(b.size() + 1));
    for (qsizetype i = 0; i <= a.size(); ++i)
        d[i][0] = int(i);
    for (qsizetype j = 0; j <= b.size(); ++j)
        d[0][j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int replaced = d[i - 1][j - 1] + (a.at(i - 1) == b.at(j - 1) ? 0 : 1);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replaced});
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// How far a mistyped name may be from a switch to be taken for it: in a
// name of one or two letters, one edit makes another switch (-q, -r).
int editsAllowed(const QString &bareName)
{
    return bareName.size() >= 6 ? 2 : bareName.size() >= 3 ? 1 : 0;
}

// The switch `argument` most likely means: the one name nearest to it
// within the edits allowed, the same letters without dashes counting as
// none; "" when there is none, or when two switches are as near.
QString nearestSwitch(const QString &argument)
{
    QList<QPair<QString, QString>> names; // spelling, switch
    for (const Switch &s : switches) {
        names.append({QLatin1String(s.name), QLatin1String(s.name)});
        if (s.longName)
            names.append({QLatin1String(s.longName), QLatin1String(s.longName)});
    }
    for (const OtherName &other : otherNames)
        names.append({QLatin1String(other.name), QLatin1String(other.switchName)});

    const QString wanted = bare(argument);
    const int allowed = editsAllowed(wanted);
    int best = allowed + 1;
    QString found;
    bool tie = false;
    for (const auto &[spelling, name] : names) {
        const QString candidate = bare(spelling);
        if (std::abs(int(candidate.size() - wanted.size())) > allowed)
            continue;
        const int edits = editDistance(wanted, candidate);
        if (edits < best) {
            best = edits;
            found = name;
            tie = false;
        } else if (edits == best && name != found && findSwitch(name) != findSwitch(found)) {
            tie = true;
        }
    }
    return best <= allowed && !tie ? found : QString();
}

QString unknownSwitch(const QString &argument)
{
    for (const Switch &s : switches) {
        if (!named(s, argument, Qt::CaseInsensitive))
            continue;
        const bool isShort = argument.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0;
        return QStringLiteral("unknown switch %1 (did you mean %2? switches are case-sensitive)")
                .arg(argument, QLatin1String(isShort ? s.name : s.longName));
    }
    if (const QString nearest = nearestSwitch(argument); !nearest.isEmpty())
        return QStringLiteral("unknown switch %1 (did you mean %2?)").arg(argument, nearest);
    return QStringLiteral("unknown switch %1").arg(argument);
}

// A value of this kind, as an error that finds it missing names it.
QString valueWords(Value value)
{
    switch (value) {
    case Value::FileName:
        return QStringLiteral("file name");
    case Value::Url:
        return QStringLiteral("database URL");
    case Value::TableName:
        return QStringLiteral("table name");
    case Value::Seconds:
        return QStringLiteral("number of seconds");
    case Value::Count:
        return QStringLiteral("number");
    case Value::None:
    case Value::Name:
        break;
    }
    return QStringLiteral("value");
}

QString missingValue(const Switch &s, const QString &name, const QString &given)
{
    const bool file = s.value == Value::FileName;
    QString text = QStringLiteral("%1 needs a %2").arg(name, valueWords(s.value));
    if (!given.isEmpty())
        text += file ? QStringLiteral(", not the switch %1 (write ./%1 for a file whose name begins with -)")
                               .arg(given)
                     : QStringLiteral(", not the switch %1").arg(given);
    return text;
}

// The import takes its own few switches; the rest of a run means nothing
// to it.
QString checkImport(const Options &options, const QStringList &given)
{
    if (options.mode == Options::Mode::Import && options.virtualTable)
        return QStringLiteral("--import reads aliases files only; it does not read a virtual alias "
                              "table (--virtual)");
    if (options.mode != Options::Mode::Import) {
        if (options.importLists)
            return QStringLiteral("--import-lists goes with --import FILE");
        return QString();
    }
    for (const QString &argument : given) {
        const Switch *s = findSwitch(argument);
        if (s && !s->goesWithImport())
            return QStringLiteral("with --import, only -o TABLE, -f and --import-lists may be given, "
                                  "not \"%1\"")
                    .arg(argument);
    }
    return QString();
}

QString shownValue(const Switch &s, const QString &value)
{
    return s.holdsSecret() ? shownUrl(value) : value;
}

// Where two settings disagree, nothing runs: the run would follow one of
// them, and only one was meant.
QString conflict(const Switch &s, const QString &before, const QString &now)
{
    return QStringLiteral("%1 is given twice (%2 and %3); give it once")
            .arg(QLatin1String(s.name), shownValue(s, before), shownValue(s, now));
}

// An argument that belongs to no switch; where it follows a URL, it may be
// the rest of one, password and all.
QString unexpectedArgument(const QString &argument, const Switch *before)
{
    if (before && before->holdsSecret())
        return QStringLiteral("unexpected argument after the %1 URL; a URL with a space in it goes in "
                              "quotes")
                .arg(QLatin1String(before->name));
    return QStringLiteral("unexpected argument \"%1\"; a table is given with -r").arg(shownUrl(argument));
}

} // namespace

QList<SecretArgument> secretArguments(const QStringList &arguments)
{
    QList<SecretArgument> secrets;
    bool afterSecret = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!isSwitchLike(argument)) {
            if (afterSecret)
                secrets.append({i, 0, true});
            continue;
        }
        afterSecret = false;
        const qsizetype equals = argument.startsWith(QLatin1String("--")) ? argument.indexOf(u'=') : -1;
        const Switch *s = findSwitch(equals < 0 ? argument : argument.left(equals));
        if (!s || !s->takesValue())
            continue;
        if (equals >= 0) {
            if (s->holdsSecret())
                secrets.append({i, equals + 1, false});
            afterSecret = s->holdsSecret();
        } else if (i + 1 < arguments.size() && !isSwitchLike(arguments.at(i + 1))) {
            ++i;
            if (s->holdsSecret())
                secrets.append({i, 0, false});
            afterSecret = s->holdsSecret();
        }
    }
    return secrets;
}

ParsedOptions parseCommandLine(const QStringList &arguments)
{
    ParsedOptions parsed;
    Options &options = parsed.options;
    QStringList given; // the switches, as given
    QList<const Switch *> valuedGiven;
    const Switch *valueBefore = nullptr; // the switch whose value the argument before was
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString argument = arguments.at(i);
        QString attached; // --output=FILE
        bool hasAttached = false;
        if (argument.startsWith(QLatin1String("--")) && argument.contains(u'=')) {
            attached = argument.section(u'=', 1);
            argument = argument.section(u'=', 0, 0);
            hasAttached = true;
        }
        if (!isSwitchLike(argument)) {
            parsed.error = unexpectedArgument(argument, valueBefore);
            return parsed;
        }
        valueBefore = nullptr;
        const Switch *s = findSwitch(argument);
        if (!s) {
            parsed.error = unknownSwitch(argument);
            return parsed;
        }
        given.append(argument);
        if (!s->takesValue()) {
            if (hasAttached) {
                parsed.error = QStringLiteral("%1 takes no value").arg(argument);
                return parsed;
            }
            apply(*s, options, QString());
            continue;
        }
        QString value = attached;
        if (!hasAttached) {
            const QString next = i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
            if (i + 1 == arguments.size() || isSwitchLike(next)) {
                parsed.error = missingValue(*s, argument, next);
                return parsed;
            }
            value = next;
            ++i;
            valueBefore = s;
        }
        if (value.isEmpty()) {
            parsed.error = missingValue(*s, argument, QString());
            return parsed;
        }
        if (valuedGiven.contains(s)) {
            parsed.error = QStringLiteral("%1 is given twice").arg(QLatin1String(s->name));
            return parsed;
        }
        valuedGiven.append(s);
        apply(*s, options, value);
    }
    if (options.mode == Options::Mode::Help || options.mode == Options::Mode::Version)
        return parsed;
    parsed.error = checkImport(options, given);
    return parsed;
}

QStringList readSettings(Config &store, Options &options, int argc, char **argv)
{
    const Options fromCommandLine = options;
    store.setKeyCheck([&](const QString &key, const QString &value, const QString &rest) -> QString {
        const Switch *s = findSwitch(key);
        if (!s)
            return unknownSwitch(key);
        if (s->place == Place::CommandLineOnly)
            return QStringLiteral("%1 can't stand in a settings file").arg(key);
        // takeItem says so only as a debug message, and takes the item.
        if (const QString why = unpairedQuote(rest); !why.isEmpty())
            return s->holdsSecret() ? QStringLiteral("%1: a double quote of its URL is not closed, or closes "
                                                     "nothing (the URL is not shown: it may hold a password)")
                                              .arg(key)
                                    : QStringLiteral("%1: %2").arg(key, why);
        const QStringList items = splitItems(rest);
        if (!s->takesValue()) {
            if (!items.isEmpty())
                return QStringLiteral("%1 takes no value, but \"%2\" follows it").arg(key, items.first());
            apply(*s, options, QString());
            return QString();
        }
        if (value.isEmpty())
            return missingValue(*s, key, QString());
        if (items.size() > 1 && s->holdsSecret())
            return QStringLiteral("%1 takes one value, but more follows it; put a URL with spaces in "
                                  "double quotes")
                    .arg(key);
        if (items.size() > 1)
            return QStringLiteral("%1 takes one value, but \"%2\" follows \"%3\"; put a name with spaces in "
                                  "double quotes")
                    .arg(key, items.at(1), value);
        if (s->place == Place::IgnoredInFiles)
            return QString();
        const QString &before = fromCommandLine.*s->target.text;
        if (!before.isEmpty() && before != value)
            return conflict(*s, before, value) + QStringLiteral(" (on the command line and here)");
        if (const QString &earlier = options.*s->target.text; !earlier.isEmpty() && earlier != value)
            return conflict(*s, earlier, value) + QStringLiteral(" (in the settings files)");
        apply(*s, options, value);
        return QString();
    });
    store.setSecretKey([](const QString &key) {
        const Switch *s = findSwitch(key);
        return s && s->holdsSecret();
    });
    store.setPasswordCheck([](const QString &key, const QString &value) {
        const Switch *s = findSwitch(key);
        return s && s->holdsSecret() && urlHoldsSecret(value);
    });
    // config.cfg, or the file that -c (-config) of the list above names.
    const Switch &settings = switchFor(&Options::settingsFile);
    store.init(argc, argv, true, QStringLiteral("config.cfg"),
               {QLatin1String(settings.name), QLatin1String(settings.longName)});
    store.setKeyCheck({});
    store.setSecretKey({});
    store.setPasswordCheck({});
    return store.keyErrors();
}

bool maxAliasesOf(const Options &options, qsizetype &count, QString &error)
{
    count = defaultMaxAliases;
    if (options.maxAliases.isEmpty())
        return true;
    const QString &value = options.maxAliases;
    bool digits = value.size() <= 9;
    for (const QChar c : value)
        digits = digits && c >= u'0' && c <= u'9';
    const qsizetype given = digits ? value.toLongLong() : 0;
    if (given < 1 || given > mostMaxAliases) {
        error = QStringLiteral("%1 takes a whole number of aliases from 1 to %2, not %3")
                        .arg(QLatin1String(switchFor(&Options::maxAliases).name),
                             QString::number(mostMaxAliases), quotedForMessage(value));
        return false;
    }
    count = given;
    return true;
}

QString usageText()
{
    QString text = QStringLiteral(
            "Usage: rostrel [-r TABLE] [-w | -n] [--diff] [-o FILE] [-b] [-f] [-x] [-c FILE]\n"
            "       rostrel --import ALIASES [-o TABLE.ods] [-f] [--import-lists]\n"
            "\n"
            "Turns a table of mail aliases into a sendmail-style aliases file, or an\n"
            "existing aliases file into a table. Check a change before it goes live:\n"
            "  rostrel -r table.csv -n --diff     shows what -w would change\n"
            "\n");
    for (const Switch &s : switches) {
        QString names = QLatin1String(s.name);
        if (s.takesValue())
            names += u' ' + QLatin1String(s.valueName);
        if (s.longName)
            names += QStringLiteral(", ") + QLatin1String(s.longName)
                    + (s.takesValue() ? u' ' + QLatin1String(s.valueName) : QString());
        text += QStringLiteral("  %1 %2\n").arg(names.leftJustified(24), QLatin1String(s.help));
    }
    text += QStringLiteral("\n"
                           "Exit status: 0 when every step asked for worked (or, with -n, would);\n"
                           "1 when a file could not be read, the table has errors, or the aliases\n"
                           "file was not (or would not be) replaced; 2 for a wrong command line or\n"
                           "settings file. Settings files hold the same switches, one \"key value\" a\n"
                           "line, # comments, INCLUDE FILE, %COMMENT 1 ... %COMMENT 0.\n"
                           "\n"
                           "Rows of the table, by their first cell:\n"
                           "  A,name,member,...   an alias and its members\n"
                           "  R,name,member,...   a member list: its name in any other cell stands\n"
                           "                      for its members\n"
                           "  C,text,...          a comment line\n"
                           "  B                   a blank line\n"
                           "Empty cells are dropped; a cell that begins with # ends its row. Keep the\n"
                           "table as .ods or .xlsx, or save it as CSV UTF-8 with commas between cells.\n"
                           "\n"
                           "Checks, each reported as TABLE:LINE: what is wrong. Errors (nothing is\n"
                           "written): a line that is not UTF-8; cells separated by ; or tabs; a control\n"
                           "character in a cell; a cell holding a line break; an empty name cell; an\n"
                           "alias name with white space around it, a tab, or : \" , @ % \\; a member\n"
                           "with an unmatched \" ( ) [ ] or a backslash (but \\name, see the manual);\n"
                           "a list that lists itself;"
                           "\n"
                           "lists that grow out of bounds; an alias named like a list, a list named\n"
                           "like a tag or twice. Warnings (the row gives no line): an alias without\n"
                           "members; a name used twice (ignoring case); an A row without a name; a\n"
                           "tag that only looks like A, R, C or B. Aliases that deliver to each other\n"
                           "in a loop are a warning too. The manual page, rostrel(1), tells them all.\n");
    return text;
}

QString seeHelp()
{
    return QStringLiteral("Try 'rostrel --help' for the switches.");
}

} // namespace rostrel
