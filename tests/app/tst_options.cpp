// The options parser: each command line gives the options it says, or one
// error naming what is wrong; settings files are checked key by key.

#include "argv.h"
#include "options.h"
#include "scratchfiles.h"

#include "config/config.h"
#include "files/readbounds.h"

#include <QtTest>

using namespace rostrel;

namespace {

// The options as one line, for comparing: only what differs from none.
QString described(const Options &o)
{
    // The words come out in the order of the lines below, not in that of the command line, and an
    // expected string has to follow it: -w -b -r t.csv gives "r=t.csv w b". The values of
    // --database, --db-table and --sheet are not among the words, so rows about those switches can
    // only show them through an error.
    QStringList parts;
    const auto flag = [&parts](bool on, const char *name) {
        if (on)
            parts.append(QLatin1String(name));
    };
    // An empty value leaves no word, the same as a switch that is not given.
    const auto value = [&parts](const QString &v, const char *name) {
        if (!v.isEmpty())
            parts.append(QStringLiteral("%1=%2").arg(QLatin1String(name), v));
    };
    // A plain run puts no word in front, so an expected string that starts with r= or a flag also
    // says that the mode is none of these three.
    if (o.mode == Options::Mode::Import)
        parts.append(QStringLiteral("import"));
    if (o.mode == Options::Mode::Help)
        parts.append(QStringLiteral("help"));
    if (o.mode == Options::Mode::Version)
        parts.append(QStringLiteral("version"));
    value(o.table, "r");
    flag(o.write, "w");
    flag(o.force, "f");
    flag(o.noWindow, "x");
    flag(o.dryRun, "n");
    flag(o.diff, "diff");
    flag(o.backup, "b");
    flag(o.virtualTable, "virtual");
    value(o.output, "o");
    value(o.settingsFile, "c");
    // Not the word of the mode above: --import a gives "import import=a", first the mode, then its
    // file.
    value(o.importFile, "import");
    flag(o.importLists, "lists");
    value(o.platform, "platform");
    // Comes last, so a row for a settings file has it behind the file's name, as in "r=t.csv
    // c=site.cfg max-aliases=8000000".
    value(o.maxAliases, "max-aliases");
    return parts.join(u' ');
}

} // namespace

// QtTest calls a _data slot once and then the slot of the same name for each of its rows. Of the
// slots here, settingsFile alone writes files; the others hand lists of arguments to the parser's
// functions and compare what comes back.
class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void mistypedSwitches_data();
    void mistypedSwitches();
    void settingsFile_data();
    void settingsFile();
    void helpNamesEverySwitch();
    void secretArguments_data();
    void secretArguments();
    void maxAliases_data();
    void maxAliases();
};

void TestOptions::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("options"); // as described(), or the error
    // Says how to read the options column: true makes it the exact text of the error, and the
    // parsed options are then not looked at; false makes it the words of described(), and the
    // error has to be empty.
    QTest::addColumn<bool>("wrong");

    QTest::newRow("nothing") << QStringList{} << "" << false;
    QTest::newRow("a cron run") << QStringList{"-r", "t.csv", "-w", "-x"} << "r=t.csv w x" << false;
    QTest::newRow("every switch of a run")
            << QStringList{"-r", "-", "-w", "-f", "-x", "-n", "--diff", "-b", "-o", "out", "-c", "s.cfg"}
            << "r=- w f x n diff b o=out c=s.cfg" << false;
    QTest::newRow("long forms") << QStringList{"--dry-run", "--backup", "--output", "a b", "-config", "x.cfg"}
                                << "n b o=a b c=x.cfg" << false;
    QTest::newRow("--output=") << QStringList{"--output=/etc/aliases"} << "o=/etc/aliases" << false;
    // Anything that begins with a hyphen and stands where a value is wanted is taken for a switch,
    // number or not. The error therefore tells how to name such a file, with ./ in front.
    QTest::newRow("a value that is a negative number is still a switch")
            << QStringList{"-r", "-5"} << "-r needs a file name, not the switch -5 (write ./-5 for a file whose "
                                          "name begins with -)"
            << true;
    QTest::newRow("import") << QStringList{"--import", "/etc/aliases", "-o", "t.csv", "-f", "--import-lists"}
                            << "import f o=t.csv import=/etc/aliases lists" << false;
    // --help decides the mode even after --version, yet the other switches are still read: the
    // table stays in the options.
    QTest::newRow("--help wins") << QStringList{"-r", "t.csv", "--version", "--help"} << "help r=t.csv" << false;
    QTest::newRow("-platform for the window") << QStringList{"-platform", "offscreen", "-r", "t.csv"}
                                              << "r=t.csv platform=offscreen" << false;

    QTest::newRow("unknown") << QStringList{"-q"} << "unknown switch -q" << true;
    // The hint about case is for a name that differs from a real switch in nothing but its case.
    // -q in the row above matches none in any case and gets the bare message.
    QTest::newRow("another case") << QStringList{"-W"} << "unknown switch -W (did you mean -w? switches are "
                                                          "case-sensitive)" << true;
    QTest::newRow("another case, long") << QStringList{"--Dry-Run"}
                                        << "unknown switch --Dry-Run (did you mean --dry-run? switches are "
                                           "case-sensitive)" << true;
    QTest::newRow("another case, --Diff") << QStringList{"--Diff"}
                                          << "unknown switch --Diff (did you mean --diff? switches are "
                                             "case-sensitive)" << true;
    QTest::newRow("-CONFIG") << QStringList{"-CONFIG", "x"} << "unknown switch -CONFIG (did you mean -config? "
                                                               "switches are case-sensitive)" << true;
    QTest::newRow("a value last") << QStringList{"-w", "-r"} << "-r needs a file name" << true;
    // An empty argument is present but is no value, so it gets the same error as a switch that
    // ends the line.
    QTest::newRow("an empty value") << QStringList{"-o", ""} << "-o needs a file name" << true;
    QTest::newRow("a long switch without its value") << QStringList{"--output"} << "--output needs a file name"
                                                     << true;
    QTest::newRow("a database without its URL") << QStringList{"--database"} << "--database needs a database URL"
                                                << true;
    // The advice to write ./ is for file names; a table or sheet name gets the shorter error
    // without it.
    QTest::newRow("a table without its name") << QStringList{"--db-table", "-x"}
                                              << "--db-table needs a table name, not the switch -x" << true;
    QTest::newRow("a sheet without its name") << QStringList{"--sheet", "-x"}
                                              << "--sheet needs a value, not the switch -x" << true;
    QTest::newRow("a platform without its name") << QStringList{"-platform"} << "-platform needs a value" << true;
    QTest::newRow("a settings file without its name")
            << QStringList{"-config", "-x"}
            << "-config needs a file name, not the switch -x (write ./-x for a file whose name begins with -)" << true;
    QTest::newRow("an import without its file")
            << QStringList{"--import", "-o", "t.ods"}
            << "--import needs a file name, not the switch -o (write ./-o for a file whose name begins with -)"
            << true;
    // The stray piece "require" is left out of the message, unlike "t.csv" in the row of the stray
    // argument below: what follows a cut URL may belong to its password.
    QTest::newRow("a URL cut in two, password and all")
            << QStringList{"--database", "postgresql://ann:s3cret@db/mail?sslmode=", "require"}
            << "unexpected argument after the --database URL; a URL with a space in it goes in quotes" << true;
    QTest::newRow("a value to a plain switch") << QStringList{"--diff=yes"} << "--diff takes no value" << true;
    // The two spellings set one option, so giving both counts as twice, even with different
    // values. The error says -o though the second was written --output.
    QTest::newRow("given twice") << QStringList{"-o", "a", "--output", "b"} << "-o is given twice" << true;
    QTest::newRow("-c and -config") << QStringList{"-c", "a", "-config", "b"} << "-c is given twice" << true;
    QTest::newRow("a stray argument") << QStringList{"-w", "t.csv"}
                                      << "unexpected argument \"t.csv\"; a table is given with -r" << true;
    QTest::newRow("import with a run's switch")
            << QStringList{"--import", "a", "-w"}
            << "with --import, only -o TABLE, -f and --import-lists may be given, not \"-w\"" << true;
    // --output=t.ods is allowed with --import, in its joined form too, so the switch named is the
    // first one that is not allowed, --sheet.
    QTest::newRow("import with a run's switch that takes a value")
            << QStringList{"--import", "a", "--output=t.ods", "--sheet", "s"}
            << "with --import, only -o TABLE, -f and --import-lists may be given, not \"--sheet\"" << true;
    QTest::newRow("import with another command line's switch")
            << QStringList{"--import", "a", "--postfix-config"}
            << "with --import, only -o TABLE, -f and --import-lists may be given, not \"--postfix-config\""
            << true;
    QTest::newRow("a virtual alias table")
            << QStringList{"-r", "t.csv", "--virtual", "-w", "-x"} << "r=t.csv w x virtual" << false;
    QTest::newRow("--virtual with a value") << QStringList{"--virtual=yes"} << "--virtual takes no value" << true;
    // --virtual gets an error of its own rather than the list of what --import allows, because the
    // reason is the kind of file and not a switch of the wrong run.
    QTest::newRow("import of a virtual alias table")
            << QStringList{"--import", "virtual", "--virtual"}
            << "--import reads aliases files only; it does not read a virtual alias table (--virtual)" << true;
    QTest::newRow("--max-aliases") << QStringList{"-r", "t.csv", "--max-aliases", "8000000"}
                                   << "r=t.csv max-aliases=8000000" << false;
    // The bound holds for reading an aliases file as well, so this switch is accepted beside
    // --import although the error of the rows above does not list it.
    QTest::newRow("--max-aliases with --import") << QStringList{"--import", "a", "--max-aliases", "10"}
                                                 << "import import=a max-aliases=10" << false;
    QTest::newRow("--max-aliases without its count") << QStringList{"--max-aliases"}
                                                     << "--max-aliases needs a number" << true;
    QTest::newRow("--import-lists alone") << QStringList{"--import-lists"}
                                          << "--import-lists goes with --import FILE" << true;
}

void TestOptions::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, options);
    QFETCH(bool, wrong);

    // The parser expects the program's name as the first element, as in argv, and a row's
    // arguments begin after it.
    const ParsedOptions parsed = parseCommandLine(QStringList{"rostrel"} + arguments);
    // Compared in both cases: a row that should parse must leave the error empty, or its options
    // would mean nothing.
    QCOMPARE(parsed.error, wrong ? options : QString());
    if (!wrong)
        QCOMPARE(described(parsed.options), options);
}

// A switch mistyped gets the one it is nearest to, and only one that is
// near: a name of one or two letters is one edit from another switch.
void TestOptions::mistypedSwitches_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("suggestion"); // "" for none

    QTest::newRow("--dryrun") << "--dryrun" << "--dry-run";
    QTest::newRow("-dry-run") << "-dry-run" << "--dry-run";
    QTest::newRow("--DryRun") << "--DryRun" << "--dry-run";
    QTest::newRow("--back-up") << "--back-up" << "--backup";
    QTest::newRow("--backups") << "--backups" << "--backup";
    // A word can stand for a switch of one letter. "--write" is far from "-w" by letters, and even
    // the misspelt "--wirte" below still leads to it.
    QTest::newRow("--write") << "--write" << "-w";
    QTest::newRow("--wirte") << "--wirte" << "-w";
    QTest::newRow("--force") << "--force" << "-f";
    QTest::newRow("--x") << "--x" << "-x";
    QTest::newRow("--config") << "--config" << "-config";
    QTest::newRow("-output") << "-output" << "--output";
    QTest::newRow("--outptu") << "--outptu" << "--output";
    QTest::newRow("--dif") << "--dif" << "--diff";
    QTest::newRow("--databse") << "--databse" << "--database";
    QTest::newRow("--db_table") << "--db_table" << "--db-table";
    QTest::newRow("--virutal") << "--virutal" << "--virtual";
    QTest::newRow("--imprt-list") << "--imprt-list" << "--import-lists";
    QTest::newRow("-platfrom") << "-platfrom" << "-platform";
    QTest::newRow("--verison") << "--verison" << "--version";

    // From here on no suggestion may be made. "-wx" is one letter away from both -w and -x, and
    // "--ver" and "--db" only begin like longer switches, so a guess could send the user to the
    // wrong one.
    QTest::newRow("-q") << "-q" << "";
    QTest::newRow("-wx") << "-wx" << "";
    QTest::newRow("-h") << "-h" << "";
    QTest::newRow("--") << "--" << "";
    QTest::newRow("--db") << "--db" << "";
    QTest::newRow("--wide") << "--wide" << "";
    QTest::newRow("--shell") << "--shell" << "";
    QTest::newRow("--verbose") << "--verbose" << "";
    QTest::newRow("--ver") << "--ver" << "";
}

void TestOptions::mistypedSwitches()
{
    QFETCH(QString, argument);
    QFETCH(QString, suggestion);

    // What stands before the argument is complete and correct, so the error can come from the
    // argument alone; last in the line, it has nothing after it that could be taken for its value.
    const ParsedOptions parsed = parseCommandLine({"rostrel", "-r", "t.csv", argument});
    QCOMPARE(parsed.error, suggestion.isEmpty()
                     ? QStringLiteral("unknown switch %1").arg(argument)
                     : QStringLiteral("unknown switch %1 (did you mean %2?)").arg(argument, suggestion));
}

void TestOptions::settingsFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("file"); // site.cfg
    QTest::addColumn<QString>("options");
    QTest::addColumn<QStringList>("errors");

    // Double quotes keep the space in the table's name, and "#" starts a comment both on a line of
    // its own and behind a value.
    QTest::newRow("the switches of a run")
            << QStringList{} << QByteArray("# nightly\n-r \"my table.csv\"  # the table\n-w\n-x\n-o /tmp/a\n-b\n")
            << "r=my table.csv w x b o=/tmp/a c=site.cfg" << QStringList{};
    // Directives work in any case, switches do not: the -W between %COMMENT 1 and %comment 0 would
    // be an unknown switch if it were read. The n and o=b come from the included other.cfg, the w
    // from the line after it.
    QTest::newRow("directives stay as they are")
            << QStringList{} << QByteArray("%COMMENT 1\n-W\n%comment 0\ninclude other.cfg\n-w\n")
            << "w n o=b c=site.cfg" << QStringList{};
    QTest::newRow("the same value on both") << QStringList{"-r", "t.csv"} << QByteArray("-r t.csv\n")
                                            << "r=t.csv c=site.cfg" << QStringList{};
    QTest::newRow("--virtual in a settings file")
            << QStringList{} << QByteArray("-r t.csv\n--virtual\n") << "r=t.csv virtual c=site.cfg"
            << QStringList{};
    // A wrong line sets nothing, so no "virtual" appears among the options, and the reading goes
    // on with the next line.
    QTest::newRow("--virtual with a value in a settings file")
            << QStringList{} << QByteArray("--virtual yes\n") << "c=site.cfg"
            << QStringList{"site.cfg:1: --virtual takes no value, but \"yes\" follows it"};
    QTest::newRow("--max-aliases in a settings file")
            << QStringList{} << QByteArray("-r t.csv\n--max-aliases 8000000\n") << "r=t.csv c=site.cfg max-aliases=8000000"
            << QStringList{};
    QTest::newRow("the same value twice") << QStringList{} << QByteArray("-o a\n-o a\n") << "o=a c=site.cfg"
                                          << QStringList{};
    QTest::newRow("two values in the files")
            << QStringList{} << QByteArray("-o a\ninclude other.cfg\n") << "n o=a c=site.cfg"
            << QStringList{"other.cfg:2: -o is given twice (a and b); give it once (in the settings files)"};
    QTest::newRow("a double quote not closed")
            << QStringList{} << QByteArray("-w\n-o \"my aliases\n") << "w c=site.cfg"
            << QStringList{"site.cfg:2: -o: the double quote before my aliases is not closed"};
    // The quote is at the end of the word with none at its start. The whole line is refused, so
    // the options hold no table, not even t.csv.
    QTest::newRow("a double quote that opens nothing")
            << QStringList{} << QByteArray("-r t.csv\"\n") << "c=site.cfg"
            << QStringList{"site.cfg:1: -r: the double quote that ends t.csv\" opens nothing"};
    // The two URLs differ only in their passwords, so with both masked the message shows the same
    // text twice. It still says that they are two values, since equal ones would pass.
    QTest::newRow("a password given twice is not shown")
            << QStringList{"--database", "postgresql://ann:s3cret@db/mail"}
            << QByteArray("--database postgresql://ann:other@db/mail\n") << "c=site.cfg"
            << QStringList{"site.cfg:1: --database is given twice (postgresql://ann:***@db/mail and "
                           "postgresql://ann:***@db/mail); give it once (on the command line and here)"};
    QTest::newRow("a URL's double quote not closed is not shown")
            << QStringList{} << QByteArray("--database \"postgresql://ann:s3cret@db/mail\n") << "c=site.cfg"
            << QStringList{"site.cfg:1: --database: a double quote of its URL is not closed, or closes nothing "
                           "(the URL is not shown: it may hold a password)"};
    QTest::newRow("a URL cut in two in a file is not shown")
            << QStringList{} << QByteArray("--database postgresql://ann:s3cret@db/mail?sslmode= require\n")
            << "c=site.cfg"
            << QStringList{"site.cfg:1: --database takes one value, but more follows it; put a URL with spaces in "
                           "double quotes"};
    // --sheet has the same value in both places and passes. The end of an error tells where the
    // first value came from: --db-table had it on the command line, --database on an earlier line
    // of the files.
    QTest::newRow("the values of every switch that takes one")
            << QStringList{"--sheet", "s", "--db-table", "t"}
            << QByteArray("--sheet s\n--db-table other\n--database a.db\n--database b.db\n") << "c=site.cfg"
            << QStringList{"site.cfg:2: --db-table is given twice (t and other); give it once (on the command line "
                           "and here)",
                           "site.cfg:4: --database is given twice (a.db and b.db); give it once (in the settings "
                           "files)"};
    QTest::newRow("-c in a file reads nothing and does nothing")
            << QStringList{} << QByteArray("-c other.cfg\n") << "c=site.cfg" << QStringList{};
    QTest::newRow("every wrong key, by line")
            << QStringList{"-r", "t.csv"}
            << QByteArray("-R t.csv\n\n-w yes\n-r other.csv\n-o\n--import /etc/aliases\n-o a b\nverbose 1\n")
            << "r=t.csv c=site.cfg"
            << QStringList{"site.cfg:1: unknown switch -R (did you mean -r? switches are case-sensitive)",
                           "site.cfg:3: -w takes no value, but \"yes\" follows it",
                           "site.cfg:4: -r is given twice (t.csv and other.csv); give it once (on the command "
                           "line and here)",
                           "site.cfg:5: -o needs a file name",
                           "site.cfg:6: --import can't stand in a settings file",
                           "site.cfg:7: -o takes one value, but \"b\" follows \"a\"; put a name with spaces in "
                           "double quotes",
                           "site.cfg:8: unknown switch verbose"};
}

void TestOptions::settingsFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, file);
    QFETCH(QString, options);
    QFETCH(QStringList, errors);

    // The files are written and read by their bare names, which is why the errors can say
    // "site.cfg:1" without a folder. The object has to stay alive until the last check.
    ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    writeFile("site.cfg", file);
    // Its owner's alone: one holding a password that others may read is not used.
    QVERIFY(QFile::setPermissions("site.cfg", QFile::ReadOwner | QFile::WriteOwner));
    // Written for each row, though only some include it. In the row with "-c other.cfg" inside the
    // file, an "n" or "o=b" in the options would show that it had been read.
    writeFile("other.cfg", "-n\n-o b\n");
    // The settings file is named for all rows here, so each expected string holds c=site.cfg.
    const QStringList commandLine = QStringList{"rostrel", "-c", "site.cfg"} + arguments;
    // Two steps in this order: the command line gives the options and the name of the settings
    // file, then readSettings adds the file's lines to the same options. The command line itself
    // must be correct in all rows.
    ParsedOptions parsed = parseCommandLine(commandLine);
    QCOMPARE(parsed.error, QString());
    Config store;
    Argv argv(commandLine);
    QCOMPARE(readSettings(store, parsed.options, argv.argc(), argv.argv()), errors);
    QCOMPARE(described(parsed.options), options);
    // The store holds the command line, then the file's lines.
    QCOMPARE(store.args, commandLine);
    // Only the first key is compared, as the later ones depend on the row; -c comes first because
    // the command line is stored before the file.
    QCOMPARE(store.historyKeys.mid(0, 1), QStringList{"-c"});
    QCOMPARE(store.readErrors(), QStringList());
}

void TestOptions::helpNamesEverySwitch()
{
    const QString help = usageText();
    for (const char *name : {"-r TABLE", "-w", "-o FILE", "--output FILE", "-n", "--dry-run", "--diff", "-b",
                             "--backup", "-f", "-x", "-c FILE", "-config FILE", "--import ALIASES",
                             "--import-lists", "-platform NAME", "--help", "--version", "--virtual"})
        QVERIFY2(help.contains(QLatin1String(name)), name);
    // A terminal of 80 columns shows the help without wrapping a line.
    for (const QString &line : help.split(u'\n'))
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

// Which arguments main blanks in argv: the value of --database, whichever
// way it is given, and what an unquoted space cut off it; nothing else.
void TestOptions::secretArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Indexes count the program's name as 0, so a row's first argument is 1. Four arguments in,
    // the URL after -r t.csv --database is therefore "4:0".
    QTest::addColumn<QString>("secrets"); // index:start, and "whole" for a piece cut off

    // A URL behind another switch is not masked: it is --database that makes a value secret, not
    // what the value looks like.
    QTest::newRow("none") << QStringList{"-r", "t.csv", "-w", "-x", "-o", "postgresql://a:b@h/d"} << "";
    QTest::newRow("--database URL") << QStringList{"-r", "t.csv", "--database", "postgresql://a:b@h/d", "-x"} << "4:0";
    // The value starts behind "--database=", which is 11 characters long, so the switch itself
    // stays readable.
    QTest::newRow("--database=URL") << QStringList{"--database=postgresql://a:b@h/d", "-x"} << "1:11";
    // Pieces belong to the URL up to the next switch. The "e" after -x is a stray argument of its
    // own and stays as it is.
    QTest::newRow("a URL cut by a space") << QStringList{"--database", "postgresql://a:b", "c@h/d", "-x", "e"} << "2:0 3:whole";
    QTest::newRow("--database=URL cut by a space") << QStringList{"--database=postgresql://a:b", "c@h/d"} << "1:11 2:whole";
    QTest::newRow("no value") << QStringList{"--database", "-x"} << "";
    // -r gets no value here, as what follows is a switch. --database is then argument 2 and its
    // value "x" argument 3.
    QTest::newRow("a switch where a value was wanted is a switch, as the parser reads it") << QStringList{"-r", "--database", "x"} << "3:0";
}

void TestOptions::secretArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, secrets);
    QStringList found;
    for (const rostrel::SecretArgument &secret : rostrel::secretArguments(QStringList{"rostrel"} + arguments))
        found << QStringLiteral("%1:%2").arg(secret.index).arg(secret.whole ? QStringLiteral("whole")
                                                                            : QString::number(secret.valueStart));
    QCOMPARE(found.join(' '), secrets);
}

// The count of --max-aliases: a whole number from 1 to 10,000,000, in
// digits; the default where it is not given.
void TestOptions::maxAliases_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qsizetype>("count"); // 0: wrong

    // An empty string is how Options says that the switch was not given, and that is no error.
    QTest::newRow("not given") << "" << defaultMaxAliases;
    QTest::newRow("the least") << "1" << qsizetype(1);
    QTest::newRow("eight million") << "8000000" << qsizetype(8'000'000);
    QTest::newRow("the most") << "10000000" << mostMaxAliases;
    QTest::newRow("one more than the most") << "10000001" << qsizetype(0);
    QTest::newRow("none") << "0" << qsizetype(0);
    QTest::newRow("with separators") << "1,000,000" << qsizetype(0);
    QTest::newRow("in scientific notation") << "1e6" << qsizetype(0);
    // Twenty digits do not fit a 64-bit number, so this fails while being converted; 10000001
    // above converts and fails on the range.
    QTest::newRow("past any integer") << "99999999999999999999" << qsizetype(0);
    QTest::newRow("a sign") << "+5" << qsizetype(0);
}

void TestOptions::maxAliases()
{
    QFETCH(QString, value);
    QFETCH(qsizetype, count);

    Options options;
    options.maxAliases = value;
    // No row expects -1, so a call that reports success without setting the count fails the
    // comparison below.
    qsizetype found = -1;
    QString error;
    QCOMPARE(maxAliasesOf(options, found, error), count != 0);
    if (count != 0) {
        QCOMPARE(found, count);
        QCOMPARE(error, QString());
    } else {
        // The value is repeated in the error exactly as it was typed, "1,000,000" with its commas.
        QCOMPARE(error, QString("--max-aliases takes a whole number of aliases from 1 to 10000000, not \"%1\"")
                                .arg(value));
    }
}

QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
