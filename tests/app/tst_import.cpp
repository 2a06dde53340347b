// rostrel --import, run as a user runs it: an existing aliases file turned
// into a table that converts back (-r TABLE -w -x) to a file that the mail
// system reads as it reads the original, with the comments and blank runs
// where they were; and what it refuses.

#include "postalias.h"
#include "rostrelprocess.h"
#include "runprocess.h"
#include "scratchfiles.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ROSTREL_CORPUS has to expand to a string literal, as QStringLiteral takes nothing else. The rows
// of convertsBackToTheSameAliases are read from "/NAME.aliases" below this folder.
const QString corpus = QStringLiteral(ROSTREL_CORPUS);

// A site's file of `count` aliases as people write them by hand: names in
// upper and lower case, some quoted, members on continuation lines, lists
// that several aliases share, comments and runs of blank lines.
QByteArray generatedAliasesFile(int count)
{
    // The seed is fixed, so the same count gives the same bytes: the two rows of 1000 generated
    // aliases import one and the same file, and a failure can be repeated.
    QRandomGenerator random(4242);
    const QStringList destinations{"ann", "Bob", "carl@example.org", "\"|/usr/bin/vacation dora\"",
                                   "/dev/null", "/var/mail/archive", ":include:/etc/mail/lists/all",
                                   "\"a, b\"", "Erin Example <erin@example.net>", "frank (Frank F.)"};
    QList<QStringList> sharedLists;
    // The five lists differ in their first member alone. "list0@" from the first of them is what
    // convertsBackToTheSameAliases searches for to tell whether a file has shared lists.
    for (int i = 0; i < 5; ++i)
        sharedLists.append({"list" + QString::number(i) + "@example.org", "ann", "Bob"});
    QByteArray file = "# Aliases of example.org, written by hand since 1998\n\n";
    for (int i = 0; i < count; ++i) {
        if (i % 40 == 0)
            file += "# Section " + QByteArray::number(i / 40) + ": \"quoted\", with commas\n";
        // The number keeps the names apart even when case is ignored. The rule for 11 wins over
        // the one for 7: alias 77 is "team 77" in quotes, not Team-77.
        QString name = (i % 7 == 0 ? "Team-" : "alias-") + QString::number(i);
        if (i % 11 == 0)
            name = "\"team " + QString::number(i) + "\"";
        QStringList members;
        // Of 1000 aliases, 112 take one of only five lists, so the same members are bound to come
        // up under several names.
        if (i % 9 == 0) {
            members = sharedLists.at(random.bounded(sharedLists.size()));
        } else {
            // The upper bound is exclusive, so an alias gets one to five members. The same
            // destination may be drawn twice.
            for (int j = random.bounded(1, 6); j > 0; --j)
                members.append(destinations.at(random.bounded(destinations.size())));
        }
        // The test for 5 comes first: alias 15 gets continuation lines, alias 3 the spaces around
        // the comma. An alias with a single member shows no separator at all.
        const QString separator = i % 5 == 0 ? ",\n\t" : i % 3 == 0 ? " ,  " : ", ";
        file += (name + (i % 2 ? ":\t" : ": ") + members.join(separator)).toUtf8() + '\n';
        // The entry has its own line end already, so the one to three newlines added here are that
        // many blank lines.
        if (random.bounded(25) == 0)
            file += QByteArray("\n").repeated(random.bounded(1, 4));
    }
    return file;
}

// The outline of an aliases file, read line by line on its own: the name
// on each alias's first line, "# " and the text of each comment without the
// white space around it, and "" for each run of blank lines. Continuation
// lines are skipped, and so are the first `skip` lines.
QStringList outline(const QByteArray &file, int skip = 0)
{
    QStringList items;
    const QStringList lines = QString::fromUtf8(file).split('\n');
    // Skipped lines leave no trace in the result, so a file with a header can be compared with one
    // that has none.
    for (qsizetype i = skip; i < lines.size(); ++i) {
        const QString line = lines.at(i);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            // Splitting "a: b\n" gives "a: b" and an empty string after the last newline. That
            // last piece is no blank line and is left out; a further blank line after an ""
            // already in the list is left out too, so runs of different length compare equal.
            if (i + 1 < lines.size() && (items.isEmpty() || items.last() != ""))
                items.append("");
        } else if (trimmed.startsWith('#')) {
            // "#text" and "#  text " both become "# text", so a comment may change its inner
            // margin on the way through the table without counting as a difference.
            items.append("# " + trimmed.mid(1).trimmed());
        } else if (!line.front().isSpace()) {
            // The untrimmed line decides here, as leading white space is what marks a
            // continuation. A quoted name is taken without its quotes, so j k: and "j k": give the
            // same item and the conversion is free to add quotes. The line can't be empty at this
            // point, since its trimmed text isn't.
            items.append(line.startsWith('"') ? line.section('"', 1, 1) : line.section(':', 0, 0).trimmed());
        }
    }
    return items;
}

// Passed to outline() as the lines to skip; without it the header's comments would show up as
// items that the original lacks.
const int headerLines = 5; // of a file that Rostrel writes

// One entry of a random aliases file: an alias with its continuation lines,
// or a comment or blank line. Bytes, not text: QString would drop the
// byte-order marks.
QByteArray randomEntry(QRandomGenerator &random)
{
    const QByteArrayList names{"a", "B", "x.y", "j k", "\"q r\"", "\"s(t)\"", "-", "_", "\xc3\xa4", "\xc3\x84", "!",
                               "=", "+", "/", "|", ".", ";", "(c)", "  ", "<d>", "[e]", "\xef\xbb\xbf", "\f", "#",
                               " | ", " !", "! "};
    const QByteArrayList members{"ann", "b@x.org", "\"|/bin/v c\"", "/dev/null", ":include:/l", "\"a, b\"", "#x",
                                 "Ann <a@x>", "x (c)", "[1.2.3.4]", "\xc3\xa4", "|p", "x.y", "a . b", "\"u\"v", "(",
                                 ")", "\\r", "\v"};
    // Some separators put a comment or a blank line inside the alias, so one entry can span
    // several lines. Whoever maps line numbers to entries has to count the newlines in each entry.
    const QByteArrayList separators{",", ", ", " ,\t", ",\n\t", ",\n# inside\n ", ",\r\n ", ",\n\n  "};
    const QByteArrayList others{"# a comment", "#", "## rule ##", "#  \"quoted\", text", "   # indented",
                                "#\t>> tab", "", "  ", "\xef\xbb\xbf# mark"};
    const auto pick = [&random](const QByteArrayList &list) { return list.at(random.bounded(list.size())); };
    // About a quarter of the entries are comments or blank lines; the rest are aliases.
    if (random.bounded(4) == 0)
        return pick(others) + '\n';
    // At least one name is added, and none in the list is empty, so line.front() further down has
    // a byte to read.
    QByteArray line;
    for (int k = random.bounded(1, 4); k > 0; --k)
        line += pick(names);
    // A continuation line or a comment would make its lines part of the
    // entry above.
    if (QChar(line.front()).isSpace() || line.front() == '#')
        line.prepend('n');
    line += random.bounded(2) ? ":\t" : " : ";
    for (int j = random.bounded(1, 4); j > 0; --j) {
        line += pick(members);
        if (j > 1)
            line += pick(separators);
    }
    // About one alias in four ends in CR LF, so both kinds of line end are mixed in one file.
    return line + (random.bounded(4) ? "\n" : "\r\n");
}

// `aliases` as postalias lists them, without empty members ("a, , b" is
// "a, b"), which a table can't hold and the mail system ignores.
QMap<QString, QString> withoutEmptyMembers(QMap<QString, QString> aliases)
{
    // The map came in by value, so its members can be rewritten in place while the caller's map
    // stays as it was.
    for (QString &members : aliases) {
        QStringList kept;
        QString member;
        bool quoted = false;
        int comment = 0;
        // The loop runs one step past the end and sees a comma there, which brings the last member
        // through the same code as the others. For "a, , b" the first comma keeps "a", the second
        // finds only white space and drops it, and the added one keeps "b".
        for (qsizetype i = 0; i <= members.size(); ++i) {
            const QChar c = i < members.size() ? members.at(i) : QChar(u',');
            // Inside quotes a backslash takes the next character with it, so \" does not end the
            // quoted text. The check on the size keeps the step within the string.
            if (quoted && c == u'\\' && i + 1 < members.size()) {
                member += c;
                member += members.at(++i);
                continue;
            }
            // Only a comma outside quotes and parentheses ends a member: "a, b" in quotes stays
            // one member, and so does x (c, d).
            if (c == u',' && !quoted && comment == 0) {
                if (!member.trimmed().isEmpty())
                    kept.append(member.trimmed());
                member.clear();
                continue;
            }
            if (c == u'"')
                quoted = !quoted;
            else if (!quoted && (c == u'(' || c == u')'))
                comment += c == u'(' ? 1 : -1;
            member += c;
        }
        // Members are trimmed and joined anew, so differences in the spacing around commas vanish
        // as well. That is harmless only while both sides of a comparison pass through here.
        members = kept.join(", ");
    }
    return aliases;
}

// The lines that the import names on its standard error, "original:LINE: ...".
QSet<int> namedLines(const QString &errors)
{
    // A set, as one line may be named in several messages and counts once.
    QSet<int> lines;
    // The multiline option lets ^ match after each newline, not just at the start of the text. The
    // file has to be imported under the name "original"; messages about table.csv don't match.
    const QRegularExpression named("^original:(\\d+): ", QRegularExpression::MultilineOption);
    for (auto it = named.globalMatch(errors); it.hasNext();)
        lines.insert(it.next().captured(1).toInt());
    return lines;
}

// Runs the import of `file` to `table` in `dir`, as a child of this
// process, and gives its peak memory in KiB and its standard error.
qint64 importPeak(const QString &dir, const QString &file, QByteArray &errors)
{
    const QString errorsFile = dir + "/errors";
    // The paths are made into bytes before the fork, so that the child has nothing to allocate
    // between fork and exec.
    const QByteArray program = ROSTREL_EXECUTABLE;
    const QByteArray input = QFile::encodeName(file);
    const QByteArray output = QFile::encodeName(dir + "/table.csv");
    const QByteArray errorsPath = QFile::encodeName(errorsFile);
    const pid_t child = ::fork();
    if (child == 0) {
        // Standard error goes to a file, not a pipe: thousands of messages would fill a pipe that
        // nobody reads while this process waits, and the child would hang.
        const int fd = ::open(errorsPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::execl(program.constData(), program.constData(), "--import", input.constData(), "-o", output.constData(),
                "-f", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // The order matters: after a failed fork child is -1, and wait4() would then wait for any
    // child at all. A child ended by a signal gives -1 too, while an exit code other than 0 is no
    // failure here, as an import that finds problems ends with one.
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status))
        return -1;
    errors = readFile(errorsFile);
    // Linux counts ru_maxrss in KiB, and wait4() gives it for this one child, so earlier imports
    // don't blur the figure.
    return usage.ru_maxrss;
}

} // namespace

// QtTest finds the tests by their slots: X_data() runs once and builds the rows for X(), and
// init() and cleanup() run around each row of X(). Every row thus starts in a new folder, and no
// test may count on files that another one left.
class TestImport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void convertsBackToTheSameAliases_data();
    void convertsBackToTheSameAliases();
    void postaliasReadsTheSame_data();
    void postaliasReadsTheSame();
    void backslashMembersAsPostaliasReadsThem_data();
    void backslashMembersAsPostaliasReadsThem();
    void randomFileOfWhatTheTableCarries();
    void tableToStandardOutput();
    void linesTheTableCantCarry();
    void nothingWritten_data();
    void nothingWritten();
    void replacesATableOnlyWithF();
    void replacingSaysWhatItChanged();
    void wrongCommandLine_data();
    void wrongCommandLine();
    void floodOfProblemsIsBounded();

private:
    // Owned by this object and set only between init() and cleanup(). It is null while a _data()
    // function runs, so rows can't hold paths in the folder; nothingWritten_data() writes DIR
    // instead.
    QTemporaryDir *dir = nullptr;
};

void TestImport::init()
{
    dir = new QTemporaryDir;
    // When a check fails in init(), QtTest leaves out the test function, so no test runs without
    // its folder.
    QVERIFY(dir->isValid());
    // The empty config.cfg also turns up in the folder listings that later tests compare name by
    // name.
    writeFile(dir->filePath("config.cfg"), "");
}

void TestImport::cleanup()
{
    // Deleting the object removes the folder with all its files. QtTest calls cleanup() after a
    // failed or skipped test as well, so nothing stays behind.
    delete dir;
    dir = nullptr;
}

void TestImport::convertsBackToTheSameAliases_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QStringList>("importSwitches");

    // "literal" is left empty on purpose: it stands for an import without further switches.
    const QStringList literal, lists{"--import-lists"};
    for (const char *name : {"stock", "continued", "quoting", "sendmail"}) {
        const QByteArray original = readFile(corpus + "/" + name + ".aliases");
        // An empty original would leave nothing to compare, so the rows are given up here instead.
        QVERIFY(!original.isEmpty());
        QTest::addRow("%s", name) << original << literal;
        QTest::addRow("%s, shared lists", name) << original << lists;
    }
    QTest::newRow("1000 generated") << generatedAliasesFile(1000) << literal;
    QTest::newRow("1000 generated, shared lists") << generatedAliasesFile(1000) << lists;
}

// Import, conversion and two comparisons: outline() checks the names, comments and blank runs in
// their order, and the dumps of postalias check the members. The outline comes before the skip, so
// it is checked on machines without postalias too.
void TestImport::convertsBackToTheSameAliases()
{
    QFETCH(QByteArray, original);
    QFETCH(QStringList, importSwitches);
    writeFile(dir->filePath("original"), original);

    const Result imported = rostrel(dir->path(), QStringList{"--import", "original", "-o", "table.csv"}
                                                         + importSwitches);
    QCOMPARE(imported.errors, QString());
    QCOMPARE(imported.output, QString());
    QCOMPARE(imported.exitCode, 0);
    const QByteArray table = readFile(dir->filePath("table.csv"));
    // An R row has to be there when the switch was given and the file has shared lists, and must
    // be missing otherwise: a plain import doesn't turn repeated members into lists unasked.
    QCOMPARE(table.contains("\nR,"), importSwitches.contains("--import-lists") && original.contains("list0@"));

    const Result converted = rostrelFromCron(dir->path(), {"-r", "table.csv", "-w", "-x"});
    QCOMPARE(converted.errors, QString());
    QCOMPARE(converted.exitCode, 0);
    const QByteArray aliases = readFile(dir->filePath("aliases"));
    QCOMPARE(outline(aliases, headerLines), outline(original));

    SKIP_UNLESS_POSTALIAS();
    checkWithPostalias(dir->path(), {});
    const Postalias postalias(dir->path());
    QString errors;
    QVERIFY2(postalias.compilesCleanly("original", errors), qPrintable(errors));
    QVERIFY2(postalias.compilesCleanly("aliases", errors), qPrintable(errors));
    const QMap<QString, QString> expected = postalias.dump("original");
    // Two empty maps would compare equal, so an original that postalias lists nothing from has to
    // fail here.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(postalias.dump("aliases"), expected);
}

// Files whose lines the mail system reads otherwise than a plain reading
// would: the import either says so (exit 1) or gives a table that converts
// back to what postalias reads from the file.
void TestImport::postaliasReadsTheSame_data()
{
    QTest::addColumn<QByteArray>("original");
    // The exit code is that of the import. The warning is what the conversion back prints, and it
    // matters only for rows whose import ends with 0.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("conversionWarning");

    QTest::newRow("names in quotes") << QByteArray("\"ab(c)\": x\n\"a  b\": y\n\"<z>\": w\n") << 0 << QString();
    QTest::newRow("names with dots and semicolons")
            << QByteArray("john.smith: x\n.a: y\nb.: z\nc;d: w\nj k: v\n") << 0 << QString();
    QTest::newRow("unquoted parentheses") << QByteArray("ab(c): x\n") << 1 << QString();
    QTest::newRow("an unclosed parenthesis takes the colon") << QByteArray("root: x\na(b: y\n") << 1 << QString();
    QTest::newRow("two spaces in a name") << QByteArray("a  b: x\n") << 1 << QString();
    QTest::newRow("spaces around a dot") << QByteArray("a . b: x\n") << 1 << QString();
    QTest::newRow("spaces around a bar or a bang") << QByteArray("a | b: x\n") << 1 << QString();
    QTest::newRow("bars and bangs without spaces") << QByteArray("a|b: x\n!c: y\nd!: z\n") << 0 << QString();
    QTest::newRow("names differing in the case of non-ASCII letters")
            << QByteArray("\xc3\x84rger: x\n\xc3\xa4rger: y\n") << 0
            << "table.csv:2: warning: alias \"\u00e4rger\" is shadowed by the alias \"\u00c4rger\" on line 1: both fold to "
               "\"\u00e4rger\", differing only in the case of letters other than ASCII, and a mail system that "
               "compares names in UTF-8 (postfix with smtputf8_enable = yes) keeps only the first\n";
    // Names that differ in ASCII case are refused by the import, unlike the pair above, which is
    // carried into the table and draws a warning only when converted back.
    QTest::newRow("names differing in the case of ASCII letters") << QByteArray("Root: x\nroot: y\n") << 1 << QString();
    QTest::newRow("byte-order mark before a name") << QByteArray("\xef\xbb\xbfroot: x\n") << 1 << QString();
    QTest::newRow("byte-order mark before a hash") << QByteArray("x: y\n\xef\xbb\xbf# z: w\n") << 1 << QString();
    QTest::newRow("byte-order mark before a continuation") << QByteArray("x: y,\n\xef\xbb\xbf  z\n") << 1 << QString();
    QTest::newRow("two byte-order marks before a name") << QByteArray("\xef\xbb\xbf\xef\xbb\xbfroot: x\n") << 1 << QString();
    QTest::newRow("form feeds in blank and comment lines") << QByteArray("a: b\n\f\n# two\f\nc: d\n") << 0 << QString();
    // A form feed passes in blank lines and comments, as the row above shows, but not next to a
    // member.
    QTest::newRow("form feed after a member") << QByteArray("a: b\f\n") << 1 << QString();
    QTest::newRow("vertical tab in a member") << QByteArray("a: b\vc, d\n") << 1 << QString();
    // Line breaks fall after commas, between the words of a member, and inside a quoted member and
    // a quoted name. All of these can be carried; a break inside parentheses, a few rows down,
    // can't.
    QTest::newRow("CR LF line ends and continuation lines")
            << QByteArray("# site\r\n\r\nroot: Ann\r\n  Smith <ann@example.org>\r\nstaff: ann,\r\n\tbob ,\r\n  carl\r\n"
                          "q: \"x\r\n\ty\", z\r\n\"n\r\n m\": w\r\nr: a,\r\n# inside\r\n  b\r\n")
            << 0 << QString();
    QTest::newRow("tabs") << QByteArray("a: Joe\tUser <joe@example.org>, \"|/bin/p\targ\"\nb\tc: d\n\"e\tf\": g\n")
                          << 0 << QString();
    // The mail system reads white space between two words as two
    // deliveries, which a cell of the table can't carry.
    QTest::newRow("two deliveries in a member") << QByteArray("a: x\ty\nb: c d, e\n") << 1 << QString();
    QTest::newRow("CR LF inside parentheses") << QByteArray("p: (a\r\n b) c\r\n") << 1 << QString();
    // A file that Rostrel wrote can be imported again: its header of five lines causes no message,
    // and the result means the same to postalias.
    QTest::newRow("a file Rostrel wrote")
            << QByteArray("#\n#aliases made by Rostrel\n#   from t.csv\n#   on   2026/12/31 10:00:00\n#\n"
                          "# site \nroot:\tann, bob\n\"john smith\":\tjohn\n")
            << 0 << QString();
}

void TestImport::postaliasReadsTheSame()
{
    QFETCH(QByteArray, original);
    QFETCH(int, exitCode);
    QFETCH(QString, conversionWarning);
    writeFile(dir->filePath("original"), original);
    const Result imported = rostrel(dir->path(), {"--import", "original", "-o", "table.csv"});
    QCOMPARE(imported.exitCode, exitCode);
    // For a refused file it is enough that the message names the file. The table isn't looked at,
    // as an import that ends with 1 may still have written one; see linesTheTableCantCarry().
    if (exitCode != 0) {
        QVERIFY2(imported.errors.startsWith("original:"), qPrintable(imported.errors));
        return;
    }
    QCOMPARE(imported.errors, QString());
    const Result converted = rostrelFromCron(dir->path(), {"-r", "table.csv", "-w", "-x"});
    QCOMPARE(converted.errors, conversionWarning);
    QCOMPARE(converted.exitCode, 0);
    SKIP_UNLESS_POSTALIAS();
    checkWithPostalias(dir->path(), {});
    const Postalias postalias(dir->path());
    QString errors;
    QVERIFY2(postalias.compilesCleanly("original", errors), qPrintable(errors));
    QCOMPARE(postalias.dump("aliases"), postalias.dump("original"));
}

// "\\bob": local delivery that skips alias expansion. The table converted
// back gives a file in which postalias finds each alias as in the original.
void TestImport::backslashMembersAsPostaliasReadsThem_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QStringList>("importSwitches");

    // The doubled backslashes are C++ spelling; the file holds \bob. The test takes the number of
    // colons as the number of aliases, five here, so no member may contain a colon.
    const QByteArray members = "bob: \\bob, bob@elsewhere.org\nann: \\Ann\ncarl: \\carl.smith, \\carl-b, \\carl+x\n"
                               "dora: \\dora,\r\n  \\root\r\nerin: \"\\erin\"\n";
    QTest::newRow("members") << members << QStringList();
    // "team" repeats the members of "bob", which gives --import-lists a list that two aliases
    // share.
    QTest::newRow("members in shared lists") << members + "team: \\bob, bob@elsewhere.org\n" << QStringList{"--import-lists"};
}

void TestImport::backslashMembersAsPostaliasReadsThem()
{
    QFETCH(QByteArray, original);
    QFETCH(QStringList, importSwitches);
    writeFile(dir->filePath("original"), original);
    const Result imported = rostrel(dir->path(), QStringList{"--import", "original", "-o", "table.csv"} + importSwitches);
    QCOMPARE(imported.errors, QString());
    QCOMPARE(imported.exitCode, 0);
    const QByteArray table = readFile(dir->filePath("table.csv"));
    // The first row tells the two ways apart: the alias itself, or the shared list, named after
    // the first alias that uses it. Either way the backslash stands in the cell as it stood in the
    // file.
    const QByteArray row = importSwitches.isEmpty() ? "A,bob," : "R,bob-members,";
    QVERIFY2(table.startsWith(row + "\\bob,bob@elsewhere.org\n"), table.constData());
    const Result converted = rostrelFromCron(dir->path(), {"-r", "table.csv", "-w", "-x", "-o", "out"});
    QCOMPARE(converted.exitCode, 0);

    SKIP_UNLESS_POSTALIAS();
    const Postalias postalias(dir->path());
    QString errors;
    QVERIFY2(postalias.compilesCleanly("original", errors), qPrintable(errors));
    QVERIFY2(postalias.compilesCleanly("out", errors), qPrintable(errors));
    const QStringList names = postalias.dump("original").keys();
    // Without this check a dump that lists too few names would shorten the loop below and let the
    // test pass.
    QCOMPARE(names.size(), original.count(':'));
    for (const QString &name : names)
        QCOMPARE(postalias.query("out", name), postalias.query("original", name));
}

// Of a random file of odd names, members and lines, the lines the import
// names are taken out until it names none; the rest converts back to what
// postalias reads from it.
void TestImport::randomFileOfWhatTheTableCarries()
{
    // The seed fixes which entries come up. Another seed, or a change to the lists in
    // randomEntry(), shifts how many are kept and so touches the bounds further down.
    QRandomGenerator random(1231);
    QList<QByteArray> entries;
    for (int i = 0; i < 600; ++i)
        entries.append(randomEntry(random));
    const qsizetype generated = entries.size();
    Result imported;
    // From the second round on table.csv exists, hence -f. If the sixth round still names lines,
    // its exit code and messages stay in "imported" and fail the checks after the loop.
    for (int round = 0; round < 6; ++round) {
        writeFile(dir->filePath("original"), entries.join());
        imported = rostrel(dir->path(), {"--import", "original", "-o", "table.csv", "-f"});
        if (imported.exitCode == 0)
            break;
        const QSet<int> named = namedLines(imported.errors);
        // With no line named there is nothing to take out, and the next round would import the
        // same file again.
        QVERIFY2(!named.isEmpty(), qPrintable(imported.errors));
        QList<QByteArray> kept;
        int line = 1;
        for (const QByteArray &entry : std::as_const(entries)) {
            const int lines = int(entry.count('\n'));
            bool isNamed = false;
            for (int l = line; l < line + lines; ++l)
                isNamed = isNamed || named.contains(l);
            if (!isNamed)
                kept.append(entry);
            // The count moves on for entries taken out as well, as the numbers belong to the file
            // that was just imported.
            line += lines;
        }
        entries = kept;
    }
    // Names such as "+B" are told as cells a spreadsheet would re-type: a
    // warning about the table, not about a line of the file.
    QStringList importErrors = imported.errors.split('\n', Qt::SkipEmptyParts);
    importErrors.removeIf([](const QString &line) {
        return line.startsWith("table.csv: warning: a spreadsheet program opening this CSV file takes ");
    });
    QCOMPARE(importErrors, QStringList());
    QCOMPARE(imported.exitCode, 0);
    // Both kinds of line come up often enough to mean something.
    QCOMPARE_GT(entries.size(), generated / 5);
    // Of 600 entries more than 120 and fewer than 480 have to be left.
    QCOMPARE_LT(entries.size(), generated * 4 / 5);

    const Result converted = rostrelFromCron(dir->path(), {"-r", "table.csv", "-w", "-x"});
    // Names differing in the case of letters other than ASCII only are two
    // aliases here, as in the original, with a warning.
    QStringList conversionErrors = converted.errors.split('\n', Qt::SkipEmptyParts);
    conversionErrors.removeIf([](const QString &line) {
        return line.contains("only in the case of letters other than ASCII");
    });
    QCOMPARE(conversionErrors, QStringList());
    QCOMPARE(converted.exitCode, 0);
    // The loop stops at the clean round before it changes the entries, so joining them gives the
    // very file that was imported.
    const QByteArray original = entries.join();
    QCOMPARE(outline(readFile(dir->filePath("aliases")), headerLines), outline(original));
    SKIP_UNLESS_POSTALIAS();
    checkWithPostalias(dir->path(), {});
    const Postalias postalias(dir->path());
    QString errors;
    postalias.compilesCleanly("original", errors); // warnings about lines it drops are no matter here
    const QMap<QString, QString> expected = postalias.dump("original");
    // Keeps the comparison below from passing on a file of which postalias reads next to nothing.
    QCOMPARE_GT(expected.size(), 50);
    // Both sides go through the same clean-up, as random separators and members can leave empty
    // places between commas.
    QCOMPARE(withoutEmptyMembers(postalias.dump("aliases")), withoutEmptyMembers(expected));
}

void TestImport::tableToStandardOutput()
{
    const QByteArray original = "# site\nroot: ann,\n  \"|/bin/x y\"\n";
    writeFile(dir->filePath("aliases"), original);
    const Result result = rostrel(dir->path(), {"--import", "aliases"});
    QCOMPARE(result.errors, QString());
    // CSV puts a cell with quotes in quotes and doubles those inside: "|/bin/x y" with its own
    // quotes turns into three quotes at either end.
    QCOMPARE(result.output, "C,site\nA,root,ann,\"\"\"|/bin/x y\"\"\"\n");
    QCOMPARE(result.exitCode, 0);
    // Without -o the table goes to standard output, and no file is added to the folder.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({"aliases", "config.cfg"}));

    // "-" stands for standard input after --import and for standard output after -o; the table has
    // to be the same as from the file.
    const Result fromInput = run(dir->path(), ROSTREL_EXECUTABLE, {"--import", "-", "-o", "-"},
                                 QProcessEnvironment::systemEnvironment(), original);
    QCOMPARE(fromInput.errors, QString());
    QCOMPARE(fromInput.output, result.output);
    QCOMPARE(fromInput.exitCode, 0);
}

// Nothing is lost silently: the row is in the table, and the line is named.
void TestImport::linesTheTableCantCarry()
{
    // The file holds r\oot, with a backslash inside the word. One at the start of a member, as in
    // \bob, is carried without a message.
    writeFile(dir->filePath("aliases"), "postmaster: root\nroot: r\\oot,\n  ann\n");
    const Result result = rostrel(dir->path(), {"--import", "aliases", "-o", "table.csv"});
    QCOMPARE(result.errors, "aliases:2: error: the table can't carry this line: member \"r\\oot\" of alias \"root\" "
                            "holds a backslash outside double quotes, which the mail system reads as an "
                            "escape\n");
    // Exit code 1 doesn't mean that there is no table here: it is written with both rows, the
    // doubtful one included.
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir->filePath("table.csv")), "A,postmaster,root\nA,root,r\\oot,ann\n");
}

void TestImport::nothingWritten_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("errors");

    QTest::newRow("missing") << QStringList{"--import", "missing", "-o", "table.csv"}
                             << "missing: can't be read: No such file or directory\n";
    QTest::newRow("a folder") << QStringList{"--import", "folder", "-o", "table.csv"}
                              << "folder: can't be read: Is a directory\n";
    QTest::newRow("not UTF-8") << QStringList{"--import", "latin1", "-o", "table.csv"}
                               << "latin1:2: error: not valid UTF-8; convert the file to UTF-8 first (iconv -f "
                                  "LATIN1 -t UTF-8, for one written in Latin-1); nothing is written\n";
    QTest::newRow("not UTF-8, to standard output") << QStringList{"--import", "latin1"}
            << "latin1:2: error: not valid UTF-8; convert the file to UTF-8 first (iconv -f LATIN1 -t UTF-8, for "
               "one written in Latin-1); nothing is written\n";
    // -f allows replacing a table, but not putting a file in the place of a FIFO or a folder.
    QTest::newRow("a FIFO, with -f") << QStringList{"--import", "aliases", "-o", "fifo", "-f"}
                                     << "fifo: is no regular file; a table replaces only a regular file\n";
    QTest::newRow("a folder, with -f") << QStringList{"--import", "aliases", "-o", "folder", "-f"}
                                       << "folder: is no regular file; a table replaces only a regular file\n";
    QTest::newRow("a folder that is not there")
            << QStringList{"--import", "aliases", "-o", "nowhere/table.csv"}
            << "nowhere/table.csv: can't be written: its folder DIR/nowhere does not exist\n";
}

void TestImport::nothingWritten()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, errors);
    QVERIFY(QDir(dir->path()).mkdir("folder"));
    writeFile(dir->filePath("latin1"), "root: ann\n# caf\xe9\n");
    writeFile(dir->filePath("aliases"), "root: ann\n");
    QVERIFY(::mkfifo(QFile::encodeName(dir->filePath("fifo")).constData(), 0644) == 0);
    // QDir::System is needed for the FIFO to be listed. The same listing after the run shows any
    // file added or removed.
    const QStringList before = QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    const Result result = rostrel(dir->path(), arguments);
    // The message names the folder by its full path, which is known only now, so DIR in the row is
    // filled in here.
    QCOMPARE(result.errors, QString(errors).replace("DIR", dir->path()));
    QCOMPARE(result.output, QString());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
    // The listings compare names alone; a FIFO replaced by a regular file called "fifo" would be
    // noticed only here.
    QVERIFY(QFileInfo(dir->filePath("fifo")).isSymLink() || !QFileInfo(dir->filePath("fifo")).isFile());
}

void TestImport::replacesATableOnlyWithF()
{
    writeFile(dir->filePath("aliases"), "root: ann\n");
    writeFile(dir->filePath("table.csv"), "A,kept,x\n");
    Result result = rostrel(dir->path(), {"--import", "aliases", "-o", "table.csv"});
    QCOMPARE(result.errors, "table.csv: exists already; -f replaces it\n");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir->filePath("table.csv")), "A,kept,x\n");

    // Not even -f writes the table over the file it comes from.
    QVERIFY(QFile::link("aliases", dir->filePath("link")));
    result = rostrel(dir->path(), {"--import", "aliases", "-o", "link", "-f"});
    QCOMPARE(result.errors, "link: is the aliases file being imported; give the table another name\n");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir->filePath("aliases")), "root: ann\n");
    // A hard link has no target to follow: it is a second name of the same file, so comparing
    // resolved paths would not tell that the table would overwrite its own source.
    QVERIFY(::link(QFile::encodeName(dir->filePath("aliases")).constData(),
                   QFile::encodeName(dir->filePath("hard-link")).constData()) == 0);
    result = rostrel(dir->path(), {"--import", "aliases", "-o", "hard-link", "-f"});
    QCOMPARE(result.errors, "hard-link: is the aliases file being imported; give the table another name\n");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir->filePath("aliases")), "root: ann\n");

    result = rostrel(dir->path(), {"--import", "aliases", "-f", "-o", "table.csv"});
    QCOMPARE(result.errors, QString());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(dir->filePath("table.csv")), "A,root,ann\n");
    // The full list also shows that replacing the table leaves no temporary file or backup in the
    // folder.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files),
             QStringList({"aliases", "config.cfg", "hard-link", "link", "table.csv"}));
}

// An old table writable by others is replaced by one that is not, and the
// import says so on standard error, as it writes the table all the same.
void TestImport::replacingSaysWhatItChanged()
{
    writeFile(dir->filePath("aliases"), "root: ann\n");
    writeFile(dir->filePath("table.csv"), "A,kept,x\n");
    // The mode is set outright, as the umask may have kept the write bit for others from the new
    // file.
    QVERIFY(::chmod(QFile::encodeName(dir->filePath("table.csv")).constData(), 0666) == 0);
    const Result result = rostrel(dir->path(), {"--import", "aliases", "-o", "table.csv", "-f"});
    // Only the write bit for others goes, 0666 to 0664; the group may still write.
    QCOMPARE(result.errors, "table.csv was writable by others (mode 0666; now 0664): the new file is not\n");
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(dir->filePath("table.csv")), "A,root,ann\n");
    QCOMPARE(QFileInfo(dir->filePath("table.csv")).permissions() & QFile::WriteOther, QFile::Permissions());
}

void TestImport::wrongCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Just the middle of the message: the test puts "rostrel: " before it and the hint about
    // --help after it.
    QTest::addColumn<QString>("problem");

    QTest::newRow("no file") << QStringList{"--import"} << "--import needs a file name";
    QTest::newRow("no table name") << QStringList{"--import", "aliases", "-o"} << "-o needs a file name";
    QTest::newRow("a switch of the conversion")
            << QStringList{"--import", "aliases", "-w"}
            << "with --import, only -o TABLE, -f and --import-lists may be given, not \"-w\"";
    QTest::newRow("two files") << QStringList{"--import", "aliases", "--import", "other"}
                               << "--import is given twice";
    QTest::newRow("two tables") << QStringList{"--import", "aliases", "-o", "a.csv", "-o", "b.csv"}
                                << "-o is given twice";
    QTest::newRow("lists without a file") << QStringList{"--import-lists"}
                                          << "--import-lists goes with --import FILE";
}

void TestImport::wrongCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    writeFile(dir->filePath("aliases"), "root: ann\n");
    const Result result = rostrel(dir->path(), arguments);
    QCOMPARE(result.errors, "rostrel: " + problem
                                    + "\nTry 'rostrel --help' for the switches.\n");
    QCOMPARE(result.output, QString());
    // A wrong command line ends with 2, where a file that can't be read, written or fully carried
    // ends with 1.
    QCOMPARE(result.exitCode, 2);
}

// A file wrong on every line is told in a thousand messages and a count,
// and takes no more memory than a clean file of the same size: what the
// import keeps grows with the aliases, not with the problems.
void TestImport::floodOfProblemsIsBounded()
{
    QByteArray clean, flood;
    for (int i = 0; i < 300000; ++i) {
        const QByteArray name = "a" + QByteArray::number(i);
        clean += name + ": x, y\n";
        // The vertical tab makes each line one that the import refuses. The two files have the
        // same names and nearly the same size, a line here being one byte shorter.
        flood += name + ": x\vy\n";
    }
    writeFile(dir->filePath("clean"), clean);
    writeFile(dir->filePath("flood"), flood);
    QByteArray errors;
    // Both imports write the same table.csv and the same errors file, so they have to run one
    // after the other.
    const qint64 cleanPeak = importPeak(dir->path(), dir->filePath("clean"), errors);
    // importPeak() gives -1 when the import could not be run or was ended by a signal.
    QVERIFY(cleanPeak > 0);
    QCOMPARE(errors, QByteArray());
    const qint64 floodPeak = importPeak(dir->path(), dir->filePath("flood"), errors);
    QVERIFY(floodPeak > 0);
    // Trimming takes off the last newline, which would otherwise add an empty piece to the count.
    const QList<QByteArray> lines = errors.trimmed().split('\n');
    // A thousand messages and one line that sums up: 300000 problems less the 1000 shown are the
    // 299000 it speaks of.
    QCOMPARE(lines.size(), 1001);
    QVERIFY2(lines.last().startsWith(QFile::encodeName(dir->filePath("flood"))
                                     + ": error: 299000 more problems not shown, 299000 of them errors; the last: "),
             lines.last().constData());
#ifdef ROSTREL_SANITIZED
    // The skip stands after the checks on the messages, so a build with the sanitizer still runs
    // those and leaves out only the memory.
    QSKIP("the sanitizer keeps freed memory back, so peaks cannot be compared");
#endif
    // A quarter more and 16 MiB are allowed for: with a clean peak of 100000 KiB the flood has to
    // stay below 141384 KiB.
    QVERIFY2(floodPeak < cleanPeak * 5 / 4 + 16 * 1024,
             qPrintable(QStringLiteral("%1 KiB against %2 KiB").arg(floodPeak).arg(cleanPeak)));
}

// Starts a QCoreApplication without a GUI, so the tests need no display. The class is defined in a
// .cpp file, so the output of moc has to be included after it.
QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
