// The real program, run unattended as a cron job would run it, in a
// temporary working directory: the aliases file it writes, its exit status,
// and what it keeps when something fails.

#include "exampletable.h"
#include "postalias.h"
#include "postfixinstance.h"
#include "rostrelprocess.h"
#include "runprocess.h"
#include "scratchfiles.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

// Starts the built program in a new temporary folder for each row and compares what a user or cron
// would see: the exit status, standard output, standard error and the aliases file. A _data slot
// gives the tables and switches, the slot of the same name writes them to the folder, runs the
// program and checks the result. Written files are often read back through postalias, and some
// through a Postfix instance that all tests share. Where a run must fail, the file that was there
// before has to be unchanged.
class TestRostrel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void convertsATable();
    void batchSteps_data();
    void batchSteps();
    void tableChecks_data();
    void tableChecks();
    void failedRunSaysWhatWasWritten_data();
    void failedRunSaysWhatWasWritten();
    void refusalWithoutAnOldFile_data();
    void refusalWithoutAnOldFile();
    void rewriteThatChangesNoAliasIsSaid();
    void mailSystemReadsTheFile();
    void hiddenDeliveriesOfTheOldFileAreNamed_data();
    void hiddenDeliveriesOfTheOldFileAreNamed();
    void mailSystemReadsTheHidingFile();
    void groupsOfTheOldFileAreNamed_data();
    void groupsOfTheOldFileAreNamed();
    void mailSystemReadsTheGroupFile();
    void tableNameCannotAddALine();
    void generatedTablesGiveNoMessage();
    void guardAgainstWipes_data();
    void guardAgainstWipes();
    void settingsFiles_data();
    void settingsFiles();
    void bundledExample();
    void helpAndVersion_data();
    void helpAndVersion();
    void runsWithoutADisplay_data();
    void runsWithoutADisplay();
    void fileSizeLimitKeepsTheOldFile_data();
    void fileSizeLimitKeepsTheOldFile();
    void unwritableAliasesFile();
    void runawayExpansionKeepsTheOldFile_data();
    void runawayExpansionKeepsTheOldFile();
    void boundsOfMaxAliases_data();
    void boundsOfMaxAliases();
    void aliasesThatIsADirectory();

private:
    // Replaced by init() and cleanup() around each test function and each data row, so no row sees
    // the files of another.
    QTemporaryDir *dir = nullptr;
    // Empty when Postfix could not be started; postfixWhy then holds the reason.
    std::unique_ptr<PostfixInstance> postfix; // to ask how the mail system reads a file
    QString postfixWhy;
};

// Postfix is started once for the whole run, not for each test. A failed start does not fail the
// tests: the pointer is emptied, and the tests that need Postfix pass it to SKIP_UNLESS_POSTFIX
// together with the reason.
void TestRostrel::initTestCase()
{
    postfix = std::make_unique<PostfixInstance>();
    if (!postfix->start(postfixWhy))
        postfix.reset();
}

// Resetting an empty pointer does nothing, so this also serves a run in which Postfix never
// started.
void TestRostrel::cleanupTestCase()
{
    postfix.reset();
}

// QtTest calls this before each row, not just before each function. A check that fails here keeps
// the row from running.
void TestRostrel::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    // Tests that need another table write their own beside this one, under another name.
    writeFile(dir->filePath("table.csv"), exampleTable);
}

// Called after failed rows as well, so the folder goes even when a check has ended a test early.
// The pointer is cleared so that a later use can't reach the deleted object.
void TestRostrel::cleanup()
{
    delete dir;
    dir = nullptr;
}

// The plain case: no settings file and no aliases file beforehand, so nothing can be refused for
// what it would remove.
void TestRostrel::convertsATable()
{
    const Result result = rostrel(dir->path(), {"-r", "table.csv", "-w", "-x"});
    QCOMPARE(result.exitCode, 0);
    const QByteArray written = readFile(dir->filePath("aliases"));
    // The bytes are compared, header and tabs included, apart from what withoutTimeLine takes out.
    // The check of postalias below is separate: a file can match the expected text and still be
    // read otherwise by the mail system.
    QCOMPARE(withoutTimeLine(written), expectedFile("table.csv", exampleLines));
    // No temporary file left behind.
    QVERIFY(!QDir(dir->path()).entryList(QDir::Files).contains(QRegularExpression("^aliases.+")));
    // The cell "x,y" holds two addresses for the mail system.
    checkWithPostalias(dir->path(), {{"everyone", "ann, bob, boss"},
                                     {"team", "ann, bob, carl"},
                                     {QString::fromUtf8("caf\u00e9"), "x, y, z"}});
}

// The statuses follow one rule: 0 for a run that did what it was told, 1 for a table that can't be
// read, 2 for a wrong command line. The old file must survive all but the rows that write.
void TestRostrel::batchSteps_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("aliases");
    QTest::addColumn<QString>("message");

    const QByteArray converted = expectedFile("table.csv", exampleLines);
    // With no table and no -w there is nothing to do, and that is success without a message.
    QTest::newRow("-x alone") << QStringList{"-x"} << 0 << oldAliases << "";
    // -r comes after -w here, so the steps can't depend on the order of the switches. -f is
    // needed, as it is in the later row named for it, because the table removes what the old file
    // holds.
    QTest::newRow("-w before -r") << QStringList{"-w", "-x", "-r", "table.csv", "-f"} << 0 << converted
                                  << "";
    // The table is read and checked but, without -w, not written, so the old file stays and the
    // status is 0.
    QTest::newRow("-r without -w") << QStringList{"-r", "table.csv", "-x"} << 0 << oldAliases << "";
    QTest::newRow("-w without -r") << QStringList{"-w", "-x"} << 2 << oldAliases
                                   << "rostrel: -w needs a table: give -r TABLE";
    // -f lifts the check against removing aliases; it does not stand in for a table.
    QTest::newRow("-w -f without -r") << QStringList{"-w", "-f", "-x"} << 2 << oldAliases
                                      << "rostrel: -w needs a table: give -r TABLE";
    // The first wrong switch is the one named. Status 2 and the untouched file show that the right
    // -x at the end does not make the run go on.
    QTest::newRow("upper-case switches are no switches")
            << QStringList{"-R", "table.csv", "-W", "-F", "-x"} << 2 << oldAliases
            << "rostrel: unknown switch -R (did you mean -r? switches are case-sensitive)";
    QTest::newRow("-f lets a table replace what it removes")
            << QStringList{"-r", "table.csv", "-w", "-x", "-f"} << 0 << converted << "";
    // Without -w the missing table is still an error, so a run that only checks a table can't pass
    // for want of one.
    QTest::newRow("missing table")
            << QStringList{"-r", "gone.csv", "-x"} << 1 << oldAliases
            << "Can't open gone.csv as a CSV file to read: No such file or directory";
    QTest::newRow("missing table keeps the old aliases")
            << QStringList{"-r", "gone.csv", "-w", "-x"} << 1 << oldAliases
            << "Not writing aliases: the table gone.csv could not be read; the old file is kept";
    // The ending of the name decides how a table is opened: gone.ods is tried as a spreadsheet,
    // while gone.csv above and "." below are tried as CSV.
    QTest::newRow("missing spreadsheet")
            << QStringList{"-r", "gone.ods", "-x"} << 1 << oldAliases
            << "Can't open gone.ods as a spreadsheet to read: No such file or directory";
    QTest::newRow("a folder for a table")
            << QStringList{"-r", ".", "-w", "-x"} << 1 << oldAliases
            << "Can't open . as a CSV file to read: Is a directory";
    // -r is last and has no value. The run ends before -w can act, although -w was read first.
    QTest::newRow("-r without a value keeps the old aliases")
            << QStringList{"-w", "-x", "-r"} << 2 << oldAliases << "rostrel: -r needs a file name";
}

void TestRostrel::batchSteps()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, aliases);
    QFETCH(QString, message);

    // Written before the run in each row, so that "kept" and "replaced" can be told apart.
    writeFile(dir->filePath("aliases"), oldAliases);
    const Result result = rostrel(dir->path(), arguments);
    QCOMPARE(result.exitCode, exitCode);
    // An old file that was kept passes through withoutTimeLine too, and has to equal oldAliases
    // after it.
    QCOMPARE(withoutTimeLine(readFile(dir->filePath("aliases"))), aliases);
    // Looks for the message inside standard error, which may hold more; tableChecks below compares
    // the whole of it.
    if (!message.isEmpty())
        QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
    // The expected file differs from the old one only where the run writes. With no aliases
    // listed, what postalias reads is not compared with names here.
    if (aliases != oldAliases)
        checkWithPostalias(dir->path(), {});
}

using Aliases = QMap<QString, QString>;

// Tables as users make them, each with what must come of it: either the
// file is written and postalias reads exactly the aliases the table shows,
// or nothing is replaced and the message names the line. `message` is the
// whole of standard error: no other message may appear.
void TestRostrel::tableChecks_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Aliases>("aliases"); // what postalias reads; empty: not written

    // Last line of each refused table. It stands once, after all the errors, however many there
    // are.
    const QString kept = "Not writing aliases: the table t.csv has errors; the old file is kept\n";
    const QString leftOut = "its line is left out\n";

    // staff is a list, so team gets its members in its place: "staff,carl" becomes "ann, bob,
    // carl". The C row and the blank row give no alias.
    QTest::newRow("clean") << QByteArray("R,staff,ann,bob\nA,team,staff,carl\nC,x\n\nA,root,ann\n") << 0
                           << "" << Aliases{{"team", "ann, bob, carl"}, {"root", "ann"}};
    // One error for the whole table, not one for each row: with no comma anywhere, no first cell
    // is a tag, and the cause is how the sheet was saved.
    QTest::newRow("semicolons between cells")
            << QByteArray("C;Aliases\nA;root;ann\nA;post;bob\n") << 1
            << "t.csv:1: error: no row starts with A, R, C or B, and the lines hold semicolons: the sheet was "
               "saved with semicolons between cells; save it as CSV with \",\" (comma) as the field "
               "delimiter\n" + kept
            << Aliases{};
    QTest::newRow("tabs between cells")
            << QByteArray("\nA\troot\tann\n") << 1
            << "t.csv:2: error: no row starts with A, R, C or B, and the lines hold tabs: the sheet was saved "
               "with tabs between cells; save it as CSV with \",\" (comma) as the field delimiter\n" + kept
            << Aliases{};
    // White space outside double quotes parts deliveries: the mail system
    // would deliver to ann and to bob, which the sheet shows as one member.
    QTest::newRow("a tab inside a cell of a comma table")
            << QByteArray("A,root,\"ann\tbob\"\n") << 1
            << "t.csv:1: error: member \"ann\tbob\" of alias \"root\" is 2 deliveries to the mail system, \"ann\" "
               "and \"bob\": put each in a cell of its own (a command or a file whose name holds white space "
               "goes in double quotes)\n" + kept
            << Aliases{};
    QTest::newRow("a file and a user in one cell")
            << QByteArray("A,root,ann\nA,x,/var/mail/x  y\n") << 1
            << "t.csv:2: error: member \"/var/mail/x  y\" of alias \"x\" is 2 deliveries to the mail system, "
               "\"/var/mail/x\" and \"y\": put each in a cell of its own (a command or a file whose name holds "
               "white space goes in double quotes)\n" + kept
            << Aliases{};
    // In CSV a double quote inside a quoted cell is written twice, so the cell is bob
    // "|/usr/local/bin/x.sh". The message quotes the member and its deliveries with their own
    // quotes, hence the doubled ones.
    QTest::newRow("a user and a command in one cell")
            << QByteArray("A,bob,\"bob \"\"|/usr/local/bin/x.sh\"\"\"\n") << 1
            << "t.csv:1: error: member \"bob \"|/usr/local/bin/x.sh\"\" of alias \"bob\" is 2 deliveries to the mail "
               "system, \"bob\" and \"\"|/usr/local/bin/x.sh\"\": put each in a cell of its own (a command or a "
               "file whose name holds white space goes in double quotes)\n" + kept
            << Aliases{};
    // The table has commas between its cells, so this semicolon is part of a member. It parts
    // deliveries just as white space does.
    QTest::newRow("a semicolon between two users")
            << QByteArray("A,team,ann;bob\n") << 1
            << "t.csv:1: error: member \"ann;bob\" of alias \"team\" is 2 deliveries to the mail system, \"ann\" and "
               "\"bob\": put each in a cell of its own (a command or a file whose name holds white space goes "
               "in double quotes)\n" + kept
            << Aliases{};
    // RFC 822 group syntax: the mail system delivers to what is in a
    // group (the command /tmp/x, the files /tmp/f and /tmp/l: sendmail -bv
    // in tst_memberreading), and to nothing of an empty one.
    const QString group = "is an RFC 822 group to the mail system, which delivers to what is in it: ";
    // Common end of the errors about groups that hold something. An empty group has another end,
    // as there is nothing in it to move to a cell of its own.
    const QString withoutIt = "; put each in a cell of its own, without the group's name, \":\" and \";\"\n";
    // The quotes around the command do not hide it: what is in the group is named together with
    // its kind, here "(a command)".
    QTest::newRow("a command in a group")
            << QByteArray("A,g1,\"grp: \"\"|/tmp/x\"\";\"\n") << 1
            << "t.csv:1: error: member \"grp: \"|/tmp/x\";\" of alias \"g1\" " + group + "\"\"|/tmp/x\"\" (a command)"
                       + withoutIt + kept
            << Aliases{};
    // With or without a space after the colon it is the same group, and each row gets its own
    // error. The status stays 1 and the closing line appears once.
    QTest::newRow("a file in a group")
            << QByteArray("A,g2,g: /tmp/f;\nA,g3,g:/tmp/f;\n") << 1
            << "t.csv:1: error: member \"g: /tmp/f;\" of alias \"g2\" " + group + "\"/tmp/f\" (a file)" + withoutIt
                       + "t.csv:2: error: member \"g:/tmp/f;\" of alias \"g3\" " + group + "\"/tmp/f\" (a file)"
                       + withoutIt + kept
            << Aliases{};
    // The file behind :include: in a group is named as a plain file, without the :include: in
    // front, as the mail system would deliver to it.
    QTest::newRow("an include in a group: a file")
            << QByteArray("A,g5,g: :include:/tmp/l;\n") << 1
            << "t.csv:1: error: member \"g: :include:/tmp/l;\" of alias \"g5\" " + group + "\"/tmp/l\" (a file)"
                       + withoutIt + kept
            << Aliases{};
    // The comma is inside the quoted cell, so this is one member. Both things in the group are
    // listed, and only the command gets a kind behind it.
    QTest::newRow("a group of two in one cell")
            << QByteArray("A,g4,\"g: bob, \"\"|/tmp/y\"\";\"\n") << 1
            << "t.csv:1: error: member \"g: bob, \"|/tmp/y\";\" of alias \"g4\" " + group
                       + "\"bob\" and \"\"|/tmp/y\"\" (a command)" + withoutIt + kept
            << Aliases{};
    // The ";" of the second cell would make the first a group: the file /tmp/f.
    QTest::newRow("a group over two cells")
            << QByteArray("A,g6,g:/tmp/f,bob;\n") << 1
            << "t.csv:1: error: member \"bob;\" of alias \"g6\" " + group + "\"bob\"" + withoutIt + kept
            << Aliases{};
    const QString nothing = "which the mail system delivers nothing to: leave it out\n";
    // A lone ";" in a cell counts as an empty group too, although no name and no colon stand
    // before it in that cell; ann in the same row is not reported.
    QTest::newRow("empty groups")
            << QByteArray("A,g7,Undisclosed: ;\nA,g8,bob:;\nA,g9,ann,;\n") << 1
            << "t.csv:1: error: member \"Undisclosed: ;\" of alias \"g7\" is an empty RFC 822 group, " + nothing
                       + "t.csv:2: error: member \"bob:;\" of alias \"g8\" is an empty RFC 822 group, " + nothing
                       + "t.csv:3: error: member \";\" of alias \"g9\" is an empty RFC 822 group, " + nothing + kept
            << Aliases{};
    // Parentheses are a comment in an address, so a member of nothing else has no one to deliver
    // to. The row "one delivery each" shows the same comment behind a name, which is fine.
    QTest::newRow("only a comment")
            << QByteArray("A,c1,ann,(away)\n") << 1
            << "t.csv:1: error: member \"(away)\" of alias \"c1\" holds no address but a comment, " + nothing + kept
            << Aliases{};
    // The mail system reads "a>|/tmp/x" as a and the command /tmp/x, and
    // angle brackets over two cells as one address: here the command
    // "|/tmp/c,u" (tst_memberreading).
    QTest::newRow("a stray closing angle bracket")
            << QByteArray("A,s1,a>|/tmp/x\n") << 1
            << "t.csv:1: error: member \"a>|/tmp/x\" of alias \"s1\" holds an unmatched \">\", from which the mail "
               "system reads an address in angle brackets back to the start of the alias's members\n" + kept
            << Aliases{};
    // The error is on the cell that opens the bracket. The "u>" in the next cell gets none of its
    // own, so the user sees one message for one mistake.
    QTest::newRow("angle brackets over two cells")
            << QByteArray("A,s2,\"<\"\"|/tmp/c\"\"\",u>\n") << 1
            << "t.csv:1: error: member \"<\"|/tmp/c\"\" of alias \"s2\" holds an unmatched \"<\", which would take "
               "the members after it along\n" + kept
            << Aliases{};
    // The counterpart of the errors above: white space in a display name, in a quoted command or
    // before a comment parts nothing. The cell "ann, bob" passes as well, since a comma shows
    // plainly that it holds two addresses.
    QTest::newRow("one delivery each, white space and all")
            << QByteArray("A,joe,Joe User <joe@example.org>,\"\"\"|/usr/bin/x --a b\"\"\",bob (Bob Smith)\n"
                          "A,team,\"ann, bob\"\n")
            << 0 << ""
            << Aliases{{"joe", "Joe User <joe@example.org>, \"|/usr/bin/x --a b\", bob (Bob Smith)"},
                       {"team", "ann, bob"}};
    // The byte E9 is an e with an accent in Windows-1252, but in UTF-8 it would have to be
    // followed by further bytes and a comma comes instead. The line named is the one with the
    // byte.
    QTest::newRow("Windows-1252")
            << QByteArray("A,root,ann\nA,caf\xe9,x\n") << 1
            << "t.csv:2: error: not valid UTF-8; save the sheet as CSV with the character set UTF-8 (\"CSV "
               "UTF-8\")\n" + kept
            << Aliases{};
    QTest::newRow("UTF-8") << QByteArray("A,caf\xc3\xa9,\xc5\x82ukasz\n") << 0 << ""
                           << Aliases{{QString::fromUtf8("caf\u00e9"), QString::fromUtf8("\u0142ukasz")}};
    // The mail system takes a line that starts with white space as the continuation of the one
    // before. Written as it is, bob would be lost and his member would go to alice.
    QTest::newRow("space before a name")
            << QByteArray("A,alice,a1\nA, bob,b1\n") << 1
            << "t.csv:2: error: alias name \" bob\" starts with white space: the mail system would read the "
               "line as part of the alias above it\n" + kept
            << Aliases{};
    QTest::newRow("space after a name")
            << QByteArray("A,bob ,b1\n") << 1
            << "t.csv:1: error: alias name \"bob \" ends with white space, which the mail system would drop\n"
                       + kept
            << Aliases{};
    // A colon ends the name in an aliases file, so the rest of the name would be read as members.
    QTest::newRow("colon in a name")
            << QByteArray("A,x:y,z\n") << 1
            << "t.csv:1: error: alias name \"x:y\" holds \":\": an alias name is a local name, without : \" , "
               "@ % or \\\n" + kept
            << Aliases{};
    // Comment, blank and note rows count as lines: the alias is the fourth row, and the error says
    // t.csv:4 as an editor would.
    QTest::newRow("domain in a name")
            << QByteArray("C,a,b\n\n#note\nA,x@example.org,z\n") << 1
            << "t.csv:4: error: alias name \"x@example.org\" holds \"@\": an alias name is a local name, "
               "without : \" , @ % or \\\n" + kept
            << Aliases{};
    QTest::newRow("percent in a name")
            << QByteArray("A,x%y,z\n") << 1
            << "t.csv:1: error: alias name \"x%y\" holds \"%\": an alias name is a local name, without : \" , "
               "@ % or \\\n" + kept
            << Aliases{};
    // A tab may stand in a cell, as the error for control characters says, but not in a name,
    // where the mail system would see another name than the table shows.
    QTest::newRow("tab in a name")
            << QByteArray("A,\"a\tb\",z\n") << 1
            << "t.csv:1: error: alias name \"a\tb\" holds a tab, which the mail system would read as a space\n"
                       + kept
            << Aliases{};
    // The name cell begins with a space and a comma and holds an address. Unquoted in the file it
    // would continue postmaster's line and add that address to it. The leading space is enough to
    // refuse the row, so nothing else of the cell is reported.
    QTest::newRow("a cell that reaches into another alias")
            << QByteArray("A,postmaster,root\nA,\" , attacker@evil.example (\",\")\"\n") << 1
            << "t.csv:2: error: alias name \" , attacker@evil.example (\" starts with white space: the mail "
               "system would read the line as part of the alias above it\n" + kept
            << Aliases{};
    // An alias without members is a warning and not an error: its line is left out and the rest of
    // the table is written, with status 0. A cell holding only a space counts as no member.
    QTest::newRow("no members")
            << QByteArray("A,team\nA,blank,\" \"\nA,root,ann\n") << 0
            << "t.csv:1: warning: alias \"team\" has no members, and the mail system would ignore it; " + leftOut
                       + "t.csv:2: warning: alias \"blank\" has no members, and the mail system would ignore it; "
                       + leftOut
            << Aliases{{"root", "ann"}};
    // Dup and dup are one name to the mail system. Leaving out the second line gives the same
    // result as writing it, but the warning names both lines so that the user can choose.
    QTest::newRow("the same name twice")
            << QByteArray("A,dup,a\nA,Dup,b\n") << 0
            << "t.csv:2: warning: alias \"Dup\" has the name of the alias on line 1 (names are compared ignoring "
               "case); the mail system keeps the first, so this line is left out\n"
            << Aliases{{"dup", "a"}};
    // The mail system delivers mail for carl to the user carl and to the
    // other members (mailSystemReadsTheFile): no loop. Through two aliases,
    // mail goes round. (postalias keeps "\\dora" as "dora".)
    QTest::newRow("an alias that names itself")
            << QByteArray("A,carl,carl,backup@example.org\nA,dora,\\dora,Dora\nA,a,b\nA,b,a\n") << 0
            << "t.csv:3: warning: aliases a (line 3), b (line 4) deliver to each other in a loop: the mail system "
               "bounces mail to them as a loop\n"
            << Aliases{{"carl", "carl, backup@example.org"}, {"dora", "dora, Dora"}, {"a", "b"}, {"b", "a"}};
    // a needs b and b needs a, so there is no end to replacing one by the other. Reported once, at
    // the row that closes the circle; x, which uses the lists, gets no error of its own.
    QTest::newRow("lists that list each other")
            << QByteArray("R,a,b\nR,b,a\nA,x,a\n") << 1
            << "t.csv:2: error: reference \"b\" lists itself, directly or through other references; it is not "
               "expanded\n" + kept
            << Aliases{};
    // The length is given because the constructor would otherwise stop at the NUL. It counts 11
    // bytes: "A,root," is 7, then a, the NUL, b and the newline.
    QTest::newRow("a NUL byte")
            << QByteArray("A,root,a\0b\n", 11) << 1
            << "t.csv:1: error: a cell holds the control character U+0000; only a tab may stand in a cell\n"
                       + kept
            << Aliases{};
    QTest::newRow("a form feed")
            << QByteArray("A,root,a\fb\n") << 1
            << "t.csv:1: error: a cell holds the control character U+000c; only a tab may stand in a cell\n"
                       + kept
            << Aliases{};
    // A lone CR ends a line, as in files of old Macintosh programs; read otherwise, this would be
    // one row with "post" among the members.
    QTest::newRow("CR line ends") << QByteArray("A,root,annA\rA,post,bob\r") << 0 << ""
                                  << Aliases{{"root", "annA"}, {"post", "bob"}};
    // The CR must not stay on the last cell, where it would become part of the member ann. The
    // blank line between the rows holds nothing but its line end.
    QTest::newRow("CR LF line ends") << QByteArray("A,root,ann\r\n\r\nA,post,bob\r\n") << 0 << ""
                                     << Aliases{{"root", "ann"}, {"post", "bob"}};
    // Three quotes at each end are one pair for the CSV cell and one quote of the member itself,
    // written twice. The member keeps its own quotes, which hold the command and its argument
    // together.
    QTest::newRow("a quoted command, as a spreadsheet saves it")
            << QByteArray("A,carl,\"\"\"|/usr/bin/vacation carl\"\"\",carl2\n") << 0 << ""
            << Aliases{{"carl", "\"|/usr/bin/vacation carl\", carl2"}};
    // The cell is a"b, with one quote. In the aliases file it would open a quoted string that runs
    // over the comma to the next member.
    QTest::newRow("an unmatched quote in a member")
            << QByteArray("A,x,\"a\"\"b\",c\n") << 1
            << "t.csv:1: error: member \"a\"b\" of alias \"x\" holds an unmatched double quote, which would take "
               "the members after it along\n" + kept
            << Aliases{};
    // In a comment the same quotes do no harm, as the mail system skips the line.
    QTest::newRow("a comment holding quotes")
            << QByteArray("C,\"say \"\"hi\"\"\"\nA,root,ann\n") << 0 << "" << Aliases{{"root", "ann"}};
    // Spaces, parentheses and brackets mean something in an aliases file, so these names have to
    // be written in quotes. The names expected are those of the table, without the quotes.
    QTest::newRow("names the mail system reads only quoted")
            << QByteArray("A,john smith,john\nA,a(b),c\nA,<x>,y\nA,[z],w\n") << 0 << ""
            << Aliases{{"john smith", "john"}, {"a(b)", "c"}, {"<x>", "y"}, {"[z]", "w"}};
    // Three bytes and no text are an empty table, not a cell with an odd character. An empty table
    // is no error: the file is written without aliases, which the old file, holding none, allows.
    QTest::newRow("a byte-order mark alone") << QByteArray("\xef\xbb\xbf") << 0 << "" << Aliases{};
    // The other side of the row above: a semicolon, an accented letter or a hyphen in front is
    // fine without quotes, and no message may appear.
    QTest::newRow("names that need no quotes")
            << QByteArray("A,a;b.c!d'e/f|g+h=i,x\nA,caf\xc3\xa9-x,y\nA,-x,z\n") << 0 << ""
            << Aliases{{"a;b.c!d'e/f|g+h=i", "x"}, {QString::fromUtf8("caf\u00e9-x"), "y"}, {"-x", "z"}};
    // The message writes the character as <U+00A0>, since a reader could not tell it from a plain
    // space.
    QTest::newRow("a no-break space in a name")
            << QByteArray("A,root,ann\nA,caf\xc3\xa9\xc2\xa0x,y\n") << 1
            << "t.csv:2: error: alias name \"caf\u00e9<U+00A0>x\" holds U+00A0 NO-BREAK SPACE, which looks like a "
               "plain space: the name is not what it seems\n" + kept
            << Aliases{};
    QTest::newRow("a zero-width space in a name")
            << QByteArray("A,ro\xe2\x80\x8bot,ann\n") << 1
            << "t.csv:1: error: alias name \"ro<U+200B>ot\" holds U+200B ZERO WIDTH SPACE, which does not show: the "
               "name is not what it seems\n" + kept
            << Aliases{};
    // The mail system delivers to the member as it is, invisible character
    // and all.
    QTest::newRow("a zero-width space in a member")
            << QByteArray("A,team,ann\xe2\x80\x8b,bob\n") << 0
            << "t.csv:1: warning: member \"ann<U+200B>\" of alias \"team\" holds U+200B ZERO WIDTH SPACE, which does not "
               "show: the address is not what it seems\n"
            << Aliases{{"team", QString::fromUtf8("ann\u200b, bob")}};
    // Without smtputf8_enable, postalias keeps both names; with it, only
    // the first, under the folded name.
    QTest::newRow("a ligature above the name it folds to")
            << QByteArray("A,po\xef\xac\x86master,ann\nA,postmaster,bob\n") << 0
            << "t.csv:2: warning: alias \"postmaster\" is shadowed by the alias \"po\ufb06master\" on line 1: both fold to "
               "\"postmaster\", differing only in the case of letters other than ASCII, and a mail system that "
               "compares names in UTF-8 (postfix with smtputf8_enable = yes) keeps only the first\n"
               "t.csv:1: warning: alias \"po\ufb06master\" is written with compatibility characters (fullwidth letters, "
               "ligatures and the like) for \"postmaster\"\n"
            << Aliases{{QString::fromUtf8("po\ufb06master"), "ann"}, {"postmaster", "bob"}};
    // Mail to root does not reach it.
    QTest::newRow("root with Cyrillic o")
            << QByteArray("A,r\xd0\xbe\xd0\xbet,ann\n") << 0
            << "t.csv:1: warning: alias \"r\u043e\u043et\" mixes the scripts Latin and Cyrillic; it looks like \"root\"\n"
            << Aliases{{QString::fromUtf8("r\u043e\u043et"), "ann"}};
    // The character outside the BMP takes two 16-bit units, a surrogate pair, and has to come out
    // as one character in UTF-8. The byte-order mark tells the reader which UTF-16 it is.
    QTest::newRow("UTF-16 with a character outside the BMP")
            << QByteArray(QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)
                                  .encode(u"A,x,\U0001F600\nA,\u0142ukasz,y\n"_qs))
            << 0 << "" << Aliases{{"x", QString::fromUtf8("\U0001F600")}, {QString::fromUtf8("\u0142ukasz"), "y"}};
    // The four bytes added are the unit D83D, low byte first, and a newline as a 16-bit unit. D83D
    // is the first half of a pair, and the newline is not the second. The length is given because
    // the last byte is a NUL.
    QTest::newRow("UTF-16 with half of a character")
            << QByteArray(QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)
                                  .encode(u"A,root,ann\nA,x,"_qs))
                       + QByteArray("\x3d\xd8" "\n\0", 4)
            << 1
            << "t.csv:2: error: not valid UTF-16: it holds half of a character, the surrogate D83D, without its other "
               "half; save the sheet as CSV with the character set UTF-8 (\"CSV UTF-8\")\n" + kept
            << Aliases{};
    // Parentheses that close and brackets around an address literal are ordinary parts of an
    // address and reach the file as they are.
    QTest::newRow("members with comments and domain literals")
            << QByteArray("A,x,bob (Bob Smith),c@[10.0.0.1]\n") << 0 << ""
            << Aliases{{"x", "bob (Bob Smith), c@[10.0.0.1]"}};
    // An open parenthesis starts a comment that would run on past the comma, so bob would get no
    // mail.
    QTest::newRow("a member with an open parenthesis")
            << QByteArray("A,team,ann (sales,bob\n") << 1
            << "t.csv:1: error: member \"ann (sales\" of alias \"team\" holds an unmatched \"(\", which would take "
               "the members after it along\n" + kept
            << Aliases{};
    QTest::newRow("a cell holding a line break")
            << QByteArray("A,team,\"ann\nbob\",carl\n") << 1
            << "t.csv:1: error: a double quote opens a cell that the line does not close; a cell can't hold a "
               "line break\nt.csv:2: error: a double quote opens a cell that the line does not close; a cell "
               "can't hold a line break\n" + kept
            << Aliases{};
    // Empty cells are passed over among members, but an empty name may not be: bob would move up
    // to be the name and carl would be his only member.
    QTest::newRow("an empty name cell")
            << QByteArray("A,root,ann\nA,,bob,carl\n") << 1
            << "t.csv:2: error: the name cell is empty, so \"bob\" would be read as the name\n" + kept
            << Aliases{};
    // References are replaced in the name cell as well. The alias would be called carl and get
    // dora as a member besides the list, so the clash is an error at the alias, naming the line of
    // the list.
    QTest::newRow("an alias named like its list")
            << QByteArray("R,admins,carl,dora\nA,admins,admins\n") << 1
            << "t.csv:2: error: alias \"admins\" is named like the member list on line 1, which would replace the "
               "name; give the list another name\n"
               + kept
            << Aliases{};
    // The tag cell is subject to the same replacement: a list called A would take the tag off all
    // alias rows and leave a file without aliases.
    QTest::newRow("a list named like a tag")
            << QByteArray("R,A\nA,root,ann\n") << 1
            << "t.csv:1: error: member list \"A\" is named like a row tag; it would replace the tag of every \"A\" "
               "row\n" + kept
            << Aliases{};
    // Exported with semicolons or tabs and pasted among rows of commas:
    // one cell of no tag, which would drop postmaster from the file.
    QTest::newRow("an alias row in semicolons among rows of commas")
            << QByteArray("A,root,ann\nA;postmaster;root\nR\tstaff\tann\tbob\nA,team,staff\n") << 1
            << "t.csv:2: A2: error: \"A;postmaster;root\" is an alias row with semicolons between its cells, all "
               "in one cell of a table of commas: the row gives no line; save the sheet as CSV with \",\" (comma) "
               "as the field delimiter\n"
               "t.csv:3: A3: error: \"R\\tstaff\\tann\\tbob\" is a member list row with tabs between its cells, "
               "all in one cell of a table of commas: the row makes no list; save the sheet as CSV with \",\" "
               "(comma) as the field delimiter\n" + kept
            << Aliases{};
    // These rows are no tags and get no message: "Admins;" and "Alias;" only begin with the
    // letter, and "A:" is followed by a colon. The semicolons in the third cell of the X row do
    // not count either, as the first cell is what matters.
    QTest::newRow("first cells that only start with A or R")
            << QByteArray("Tag,Name,Members\nX,note,A;b;c\nAdmins;see below\nA:see below\nAlias;list\nA,root,ann\n")
            << 0 << "" << Aliases{{"root", "ann"}};
    // Tags are case-sensitive, like the switches. The row is dropped with a warning, since it
    // could also be meant as a note, and the rest is written.
    QTest::newRow("a tag in lower case")
            << QByteArray("A,root,ann\na,post,bob\n") << 0
            << "t.csv:2: warning: the row's tag \"a\" is not \"A\", so the row gives no line\n"
            << Aliases{{"root", "ann"}};
}

void TestRostrel::tableChecks()
{
    QFETCH(QByteArray, table);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(Aliases, aliases);

    // A comment and no alias, so no row can be refused for removing aliases, and a kept file is
    // still recognised by its text.
    const QByteArray old = "# no aliases yet\n";
    // Empty, so that the switches are those of the command line alone.
    writeFile(dir->filePath("config.cfg"), "");
    writeFile(dir->filePath("t.csv"), table);
    writeFile(dir->filePath("aliases"), old);
    const Result result = rostrelFromCron(dir->path(), {"-r", "t.csv", "-w", "-x"});
    // Compared before the status, since the text tells more when a row fails: QCOMPARE ends the
    // function at the first difference.
    QCOMPARE(result.errors, message);
    QCOMPARE(result.exitCode, exitCode);
    // After a refusal the old file has to be there byte for byte, and there is no new one for
    // postalias to read.
    if (exitCode != 0) {
        QCOMPARE(readFile(dir->filePath("aliases")), old);
        return;
    }
    // Compares the names and members postalias reads with the row's map, so an alias too many
    // fails like one missing.
    checkPostaliasReads(dir->path(), aliases);
}

// Standard error says of each problem whether it is an error or a warning,
// and a run that fails ends with what was written: nothing, here. `errors`
// is the whole of standard error.
void TestRostrel::failedRunSaysWhatWasWritten_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errors");

    const QByteArray twoErrors = "A,root,ann\nA,,bob,carl\na,x,y\nA,team,\"ann\n";
    const QString problems = "t.csv:2: error: the name cell is empty, so \"bob\" would be read as the name\n"
                             "t.csv:3: warning: the row's tag \"a\" is not \"A\", so the row gives no line\n"
                             "t.csv:4: error: a double quote opens a cell that the line does not close; a cell "
                             "can't hold a line break\n";
    const QString kept = "Not writing aliases: the table t.csv has errors; the old file is kept\n";
    // Without -w or -n no file was at stake, so the last line speaks of nothing written and gives
    // the number of errors, and no kept file is mentioned.
    QTest::newRow("loaded only") << twoErrors << QStringList{"-r", "t.csv", "-x"} << 1
                                 << problems + "Nothing written: the table t.csv has 2 errors\n";
    // The same with a single error, where the message has to say "1 error".
    QTest::newRow("one error") << QByteArray("A,,bob,carl\n") << QStringList{"-r", "t.csv", "-x"} << 1
                               << "t.csv:1: error: the name cell is empty, so \"bob\" would be read as the "
                                  "name\nNothing written: the table t.csv has 1 error\n";
    QTest::newRow("written") << twoErrors << QStringList{"-r", "t.csv", "-w", "-x"} << 1 << problems + kept;
    // A dry run ends with the same words as a real one, since it reports what -w would do.
    QTest::newRow("tried") << twoErrors << QStringList{"-r", "t.csv", "-n"} << 1 << problems + kept;
    // Warnings alone leave the status 0 and add no closing line.
    QTest::newRow("warnings only") << QByteArray("A,root,ann\na,x,y\n") << QStringList{"-r", "t.csv", "-x"} << 0
                                   << "t.csv:2: warning: the row's tag \"a\" is not \"A\", so the row gives no "
                                      "line\n";
    // DIR: the test's folder.
    const QString noFolder = "error: Can't open \"gone/aliases\" to write: its folder DIR/gone does not exist\n";
    // The table is correct, and the failure comes from the output file alone. The closing line is
    // shorter: it names no table, as the table is not to blame.
    QTest::newRow("a file that can't be written") << QByteArray("A,root,ann\n")
                                                  << QStringList{"-r", "t.csv", "-w", "-x", "-o", "gone/aliases"} << 1
                                                  << noFolder + "Nothing written\n";
    // -n finds the missing folder too, without trying to write, and says "would be" in its closing
    // line.
    QTest::newRow("a file that could not be written") << QByteArray("A,root,ann\n")
                                                      << QStringList{"-r", "t.csv", "-n", "-o", "gone/aliases"} << 1
                                                      << noFolder + "Nothing would be written\n";
    // The t.csv written for this row is empty and not used; the switches name a file that is not
    // there. With no line to point at, the message starts with "error:" alone.
    QTest::newRow("unreadable") << QByteArray() << QStringList{"-r", "gone.csv", "-x"} << 1
                                << "error: Can't open gone.csv as a CSV file to read: No such file or directory\n"
                                   "Nothing written: the table gone.csv could not be read\n";
}

void TestRostrel::failedRunSaysWhatWasWritten()
{
    QFETCH(QByteArray, table);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, errors);

    writeFile(dir->filePath("config.cfg"), "");
    writeFile(dir->filePath("t.csv"), table);
    writeFile(dir->filePath("aliases"), oldAliases);
    const Result result = rostrelFromCron(dir->path(), arguments);
    // The folder's name is known only when the row runs, so the table of rows holds DIR in its
    // place.
    QCOMPARE(result.errors, QString(errors).replace("DIR", dir->path()));
    QCOMPARE(result.exitCode, exitCode);
    // Holds for the row with warnings only as well, since it has no -w.
    QCOMPARE(readFile(dir->filePath("aliases")), oldAliases);
}

// Where there is no old file, a refusal keeps none: it says that nothing
// is written.
void TestRostrel::refusalWithoutAnOldFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("last");

    QTest::newRow("table with errors") << QStringList{"-r", "t.csv", "-w", "-x"}
                                       << "Not writing aliases: the table t.csv has errors; nothing is written";
    QTest::newRow("dry run") << QStringList{"-r", "t.csv", "-n"}
                             << "Not writing aliases: the table t.csv has errors; nothing is written";
    // With a database beside the file the refusal still comes first: the wording is that of a run
    // that writes the file alone.
    QTest::newRow("a database too")
            << QStringList{"-r", "t.csv", "-w", "-x", "--database", "sqlite:m.db", "-o", "aliases"}
            << "Not writing aliases: the table t.csv has errors; nothing is written";
}

void TestRostrel::refusalWithoutAnOldFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, last);
    writeFile(dir->filePath("config.cfg"), "");
    // One row with an empty name cell, which is an error, so each command line of the rows is
    // refused.
    writeFile(dir->filePath("t.csv"), "A,,bob\n");
    const Result result = rostrelFromCron(dir->path(), arguments);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(!result.errors.contains("the old file is kept"), qPrintable(result.errors));
    // Empty parts are skipped because the text ends with a newline; without that the last part
    // would be an empty string.
    QCOMPARE(result.errors.split(u'\n', Qt::SkipEmptyParts).last(), last);
    // Covers -w as much as -n: a refused run may not leave a new or empty file behind.
    QVERIFY(!QFile::exists(dir->filePath("aliases")));
}

// An old file that writes a member with a tab where the table has a space
// says the same to the mail system, which reads a tab as a space; the file
// is rewritten all the same, and the run says so rather than nothing.
void TestRostrel::rewriteThatChangesNoAliasIsSaid()
{
    writeFile(dir->filePath("config.cfg"), "");
    writeFile(dir->filePath("t.csv"), "A,root,\"\"\"|/usr/bin/x a\"\"\"\n");
    writeFile(dir->filePath("aliases"), "root:\t\"|/usr/bin/x\ta\"\n");
    // The two runs differ in one place, filled in below: "would be" for -n, "is" for -w.
    const QString said = "No alias changed for the mail system, but aliases %1 rewritten (--diff shows how it "
                         "differs)\n";
    // The dry run has to come first. It must leave the file alone, or the run with -w after it
    // would find nothing to rewrite and would print nothing.
    const Result tried = rostrelFromCron(dir->path(), {"-r", "t.csv", "-n"});
    QCOMPARE(tried.exitCode, 0);
    QCOMPARE(tried.output, said.arg("would be"));
    QCOMPARE(tried.errors, QString());
    const Result written = rostrelFromCron(dir->path(), {"-r", "t.csv", "-w", "-x"});
    QCOMPARE(written.exitCode, 0);
    QCOMPARE(written.output, said.arg("is"));
    // Between the command and its argument there is now the table's space; the tab after the colon
    // is the one that parts name and members in the files Rostrel writes.
    QVERIFY(readFile(dir->filePath("aliases")).endsWith("root:\t\"|/usr/bin/x a\"\n"));
    // The third run finds the file as it would write it. Silence here shows that the message above
    // is about a rewrite and not about each run.
    const Result again = rostrelFromCron(dir->path(), {"-r", "t.csv", "-w", "-x"});
    QCOMPARE(again.output, QString());
    QCOMPARE(again.errors, QString());
}

namespace {

// The deliveries as "recipient: what the local delivery agent does", sorted.
QStringList described(const QList<MailDelivery> &deliveries)
{
    QStringList texts;
    for (const MailDelivery &delivery : deliveries)
        texts.append(delivery.recipient + ": " + delivery.what);
    // Sorted, so that the expected lists do not depend on the order in which the deliveries are
    // reported. Expected texts have to be in that order as well.
    texts.sort();
    return texts;
}

} // namespace

// The file Rostrel writes, as the mail system reads it (sendmail -bv): an
// alias that names itself delivers to the user of its name and to its other
// members, and is no loop; two aliases that name each other are one, and
// so, to Postfix, are two that do through \name; a display name and a
// quoted command with its arguments are one delivery each. The user carl
// has no account here: the local delivery agent says so of the user carl,
// where a loop would be "alias database loop".
void TestRostrel::mailSystemReadsTheFile()
{
    writeFile(dir->filePath("config.cfg"), "");
    // The lines matter for the warnings below: carl is 1, nobody 2, a and b are 3 and 4, joe 5, p
    // and q 6 and 7. The member \q is there to make a loop that only one of two mail systems sees.
    writeFile(dir->filePath("t.csv"), "A,carl,carl,backup@example.org\nA,nobody,nobody,backup@example.org\n"
                                      "A,a,b\nA,b,a\nA,joe,Joe User <joe@example.org>,\"\"\"|/usr/bin/x --a b\"\"\"\n"
                                      "A,p,\\q\nA,q,p\n");
    const Result result = rostrelFromCron(dir->path(), {"-r", "t.csv", "-w", "-x"});
    // Neither carl nor nobody may be named, though both list themselves. The two loops get
    // different texts, as the one through \q depends on the mail system.
    QCOMPARE(result.errors, "t.csv:3: warning: aliases a (line 3), b (line 4) deliver to each other in a loop: the mail "
                            "system bounces mail to them as a loop\n"
                            "t.csv:6: warning: aliases p (line 6), q (line 7) deliver to each other in a loop through "
                            "\\name members: Postfix reads \\name as name and bounces mail to them as a loop "
                            "(sendmail delivers \\name to the user name)\n");
    QCOMPARE(result.exitCode, 0);

    // Placed after the checks of the program's own output, so those are made on a machine without
    // Postfix too.
    SKIP_UNLESS_POSTFIX(postfix.get(), postfixWhy);
    QString errors;
    // Postfix gets the bytes Rostrel wrote, not a copy made by the test, so its answers are about
    // the real file.
    QVERIFY2(postfix->setAliases(readFile(dir->filePath("aliases")), errors), qPrintable(errors));
    const MailReading reading = postfix->verify({"carl", "nobody", "a", "joe", "p"}, errors);
    QVERIFY2(!reading.isEmpty(), qPrintable(errors));
    // Two deliveries and no loop: one to the user carl himself and one to the other member.
    QCOMPARE(described(reading.value("carl")),
             QStringList({"backup@example.org: forwards to backup@example.org",
                          "carl@rostrel.test: unknown user: \"carl\""}));
    // The user nobody has an account: its mailbox.
    QCOMPARE(described(reading.value("nobody")),
             QStringList({"backup@example.org: forwards to backup@example.org",
                          "nobody@rostrel.test: delivers to mailbox"}));
    // The loop is reported as a single delivery that fails, so the size is checked first; first()
    // on an empty list would not be allowed.
    QCOMPARE(reading.value("a").size(), 1);
    QVERIFY2(reading.value("a").first().what.startsWith("alias database loop"), qPrintable(reading.value("a").first().what));
    QVERIFY(!reading.value("a").first().deliverable);
    // Postfix drops the backslash of \q and goes round.
    QCOMPARE(reading.value("p").size(), 1);
    QVERIFY2(reading.value("p").first().what.startsWith("alias database loop"), qPrintable(reading.value("p").first().what));
    // The name "Joe User" and the command's arguments contain spaces, and still there are exactly
    // two deliveries.
    QCOMPARE(described(reading.value("joe")),
             QStringList({"joe@example.org: forwards to joe@example.org",
                          "joe@rostrel.test: delivers to command: /usr/bin/x --a b"}));
}

namespace {

// An old file written by hand, whose members bob "|/usr/local/bin/x.sh" and
// carl<TAB>/var/tmp/spool are each one member to the file but two
// deliveries to the mail system: a user and a command, a user and a file.
const QByteArray hidingFile = "bob: bob \"|/usr/local/bin/x.sh\"\ncarl: carl\t/var/tmp/spool\n"
                              "dora: dora\nerin: erin\nfred: fred\n";
// Commands behind a display name and a comment, one delivery each.
const QByteArray hiddenCommands = "gus: Gus <\"|/usr/local/bin/x.sh\">\nhal: (away) \"|/usr/bin/vacation hal\"\n";

} // namespace

// What the old file hid in a member is named when it goes and when it
// stays, as the mail system reads the old file (sendmail -bv): the summary
// says no longer, or still, and never "newly" of what the old file had. A
// command behind a display name or a comment is a command all the same.
void TestRostrel::hiddenDeliveriesOfTheOldFileAreNamed_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("said");

    // These three stay in all rows. The old file has five aliases, so even the row that removes
    // bob and carl takes away 2 of 5, less than half, and needs no -f.
    const QByteArray rest = "A,dora,dora\nA,erin,erin\nA,fred,fred\n";
    const QString command = "a command: \"|/usr/local/bin/x.sh\" (one of the 2 deliveries the mail system reads in "
                            "the member bob \"|/usr/local/bin/x.sh\")";
    // The old file has a tab between carl and the file, and the message shows a space in its
    // place.
    const QString file = "a file: /var/tmp/spool (one of the 2 deliveries the mail system reads in the member "
                         "carl /var/tmp/spool)";
    // Both aliases keep their user and lose the hidden delivery, which a comparison of the users
    // alone would not show.
    QTest::newRow("they go") << "A,bob,bob\nA,carl,carl\n" + rest
                             << QStringList{"Aliases changed: 2 changed (bob, carl)",
                                            "! bob no longer delivers to " + command,
                                            "! carl no longer delivers to " + file};
    // The table gives each delivery a cell of its own. The aliases count as changed, because one
    // member has become two, but the mail goes where it went before: "still", not "newly".
    QTest::newRow("they stay") << "A,bob,bob,\"\"\"|/usr/local/bin/x.sh\"\"\"\nA,carl,carl,/var/tmp/spool\n" + rest
                               << QStringList{"Aliases changed: 2 changed (bob, carl)",
                                              "! bob still delivers to " + command,
                                              "! carl still delivers to " + file};
    // An alias that goes takes its command or file with it, and that is said in the same words as
    // for one that only changed.
    QTest::newRow("their aliases go") << rest
                                      << QStringList{"Aliases changed: 2 removed (bob, carl)",
                                                     "! bob no longer delivers to " + command,
                                                     "! carl no longer delivers to " + file};
    // gus and hal are not in the old file, so "newly" is right here. gus is shown as the whole
    // member with its display name, hal without the comment in front.
    QTest::newRow("commands behind a display name and a comment")
            << "A,bob,bob\nA,carl,carl\n" + rest + "A,gus,\"Gus <\"\"|/usr/local/bin/x.sh\"\">\"\n"
               "A,hal,\"(away) \"\"|/usr/bin/vacation hal\"\"\"\n"
            << QStringList{"Aliases changed: 2 added (gus, hal), 2 changed (bob, carl)",
                           "! bob no longer delivers to " + command,
                           "! carl no longer delivers to " + file,
                           "! gus newly delivers to a command: Gus <\"|/usr/local/bin/x.sh\">",
                           "! hal newly delivers to a command: \"|/usr/bin/vacation hal\""};
}

void TestRostrel::hiddenDeliveriesOfTheOldFileAreNamed()
{
    // The old file comes from hidingFile for all rows; a row only chooses the new table.
    QFETCH(QByteArray, table);
    QFETCH(QStringList, said);

    writeFile(dir->filePath("config.cfg"), "");
    writeFile(dir->filePath("aliases"), hidingFile);
    writeFile(dir->filePath("t.csv"), table);
    const Result result = rostrelFromCron(dir->path(), {"-r", "t.csv", "-w", "-x"});
    // The status is checked first and brings standard error into the report, which explains a run
    // that was refused.
    QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
    // The whole of standard output in order: the summary, then one marked line for each command or
    // file, in the order of the aliases.
    QCOMPARE(result.output.split(u'\n', Qt::SkipEmptyParts), said);
}

// The files above as the mail system reads them: the command and the file
// that the members of the old one hide are delivered to, and so are the
// commands behind a display name and a comment.
void TestRostrel::mailSystemReadsTheHidingFile()
{
    SKIP_UNLESS_POSTFIX(postfix.get(), postfixWhy);
    QString errors;
    // Joined into one file because an instance holds one set of aliases, and the names of the two
    // parts do not clash.
    QVERIFY2(postfix->setAliases(hidingFile + hiddenCommands, errors), qPrintable(errors));
    const MailReading reading = postfix->verify({"bob", "carl", "gus", "hal"}, errors);
    QVERIFY2(!reading.isEmpty(), qPrintable(errors));
    // Two deliveries from what looks like one member. The command comes first only because
    // described() sorts the texts and "delivers" is before "unknown".
    QCOMPARE(described(reading.value("bob")),
             QStringList({"bob@rostrel.test: delivers to command: /usr/local/bin/x.sh",
                          "bob@rostrel.test: unknown user: \"bob\""}));
    QCOMPARE(described(reading.value("carl")),
             QStringList({"carl@rostrel.test: delivers to file: /var/tmp/spool",
                          "carl@rostrel.test: unknown user: \"carl\""}));
    QCOMPARE(described(reading.value("gus")), QStringList({"gus@rostrel.test: delivers to command: /usr/local/bin/x.sh"}));
    QCOMPARE(described(reading.value("hal")), QStringList({"hal@rostrel.test: delivers to command: /usr/bin/vacation hal"}));
}

namespace {

// An old file whose commands and file hide in RFC 822 groups, one of them
// over two members, and a command holding a CR, which a terminal would
// take back to the start of the mark's line.
const QByteArray groupFile = "g1:\tgrp: \"|/tmp/x\";\ng2:\tg: \"|/tmp/y\", bob;\ng3:\tg: :include:/tmp/l;\n"
                             "cr:\t\"|/tmp/a\rb\"\ndora: dora\nerin: erin\nfred: fred\ngina: gina\nhugo: hugo\n";

} // namespace

// What the old file hides in a group is named when it goes and when it
// stays, as the mail system reads it (sendmail -bv, below); no control
// character of the old file reaches the terminal as it is.
void TestRostrel::groupsOfTheOldFileAreNamed_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("said");

    // Five aliases stay in all rows. Of the nine in the old file, the row that drops the others
    // removes four, less than half, so the run is not refused.
    const QByteArray rest = "A,dora,dora\nA,erin,erin\nA,fred,fred\nA,gina,gina\nA,hugo,hugo\n";
    const QString g1 = "a command: \"|/tmp/x\" (the mail system reads it in an RFC 822 group, in the member grp: "
                       "\"|/tmp/x\";)";
    // The group of g2 goes over two members, so the member named here stops at the comma: it has
    // the group's start and the command, but not bob or the semicolon.
    const QString g2 = "a command: \"|/tmp/y\" (the mail system reads it in an RFC 822 group, in the member g: "
                       "\"|/tmp/y\")";
    // The message gives the file as /tmp/l and the member as written, with :include: in it.
    const QString g3 = "a file: /tmp/l (the mail system reads it in an RFC 822 group, in the member g: "
                       ":include:/tmp/l;)";
    // The summary names three aliases and ends in "...", while the marked lines name all four. The
    // CR in the command of cr is written as a backslash and an r.
    QTest::newRow("they go") << "A,g1,carl\nA,g2,bob\nA,g3,carl\nA,cr,carl\n" + rest
                             << QStringList{"Aliases changed: 4 changed (g1, g2, g3, ...)",
                                            "! g1 no longer delivers to " + g1, "! g2 no longer delivers to " + g2,
                                            "! g3 no longer delivers to " + g3,
                                            "! cr no longer delivers to a command: \"|/tmp/a\\rb\""};
    // g1, g2 and g3 keep their deliveries without the groups. cr loses its command here too, as no
    // row of the table holds one with a CR.
    QTest::newRow("they stay") << "A,g1,\"\"\"|/tmp/x\"\"\"\nA,g2,\"\"\"|/tmp/y\"\"\",bob\nA,g3,/tmp/l\n"
                                  "A,cr,carl\n" + rest
                               << QStringList{"Aliases changed: 4 changed (g1, g2, g3, ...)",
                                              "! g1 still delivers to " + g1, "! g2 still delivers to " + g2,
                                              "! g3 still delivers to " + g3,
                                              "! cr no longer delivers to a command: \"|/tmp/a\\rb\""};
    QTest::newRow("their aliases go") << rest
                                      << QStringList{"Aliases changed: 4 removed (g1, g2, g3, ...)",
                                                     "! g1 no longer delivers to " + g1,
                                                     "! g2 no longer delivers to " + g2,
                                                     "! g3 no longer delivers to " + g3,
                                                     "! cr no longer delivers to a command: \"|/tmp/a\\rb\""};
}

void TestRostrel::groupsOfTheOldFileAreNamed()
{
    QFETCH(QByteArray, table);
    QFETCH(QStringList, said);

    writeFile(dir->filePath("config.cfg"), "");
    writeFile(dir->filePath("aliases"), groupFile);
    writeFile(dir->filePath("t.csv"), table);
    const Result result = rostrelFromCron(dir->path(), {"-r", "t.csv", "-w", "-x"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
    QCOMPARE(result.output.split(u'\n', Qt::SkipEmptyParts), said);
    // Looks at the whole output once more for a raw CR, which a terminal would obey instead of
    // showing.
    QVERIFY2(!result.output.contains(u'\r'), qPrintable(result.output));
}

// The file above as the mail system reads it: the commands and the file in
// the groups are delivered to, and so is the command with the CR.
void TestRostrel::mailSystemReadsTheGroupFile()
{
    SKIP_UNLESS_POSTFIX(postfix.get(), postfixWhy);
    QString errors;
    QVERIFY2(postfix->setAliases(groupFile, errors), qPrintable(errors));
    const MailReading reading = postfix->verify({"g1", "g2", "g3", "cr"}, errors);
    QVERIFY2(!reading.isEmpty(), qPrintable(errors));
    // Just the command: the group's name "grp" gets no delivery.
    QCOMPARE(described(reading.value("g1")), QStringList({"g1@rostrel.test: delivers to command: /tmp/x"}));
    // bob is in the second member of the old file, yet he is delivered to like the command before
    // him, since the mail system reads the group across the comma.
    QCOMPARE(described(reading.value("g2")),
             QStringList({"bob@rostrel.test: unknown user: \"bob\"", "g2@rostrel.test: delivers to command: /tmp/y"}));
    QCOMPARE(described(reading.value("g3")), QStringList({"g3@rostrel.test: delivers to file: /tmp/l"}));
    // The CR of the file shows as a space in the command that is reported.
    QCOMPARE(described(reading.value("cr")), QStringList({"cr@rostrel.test: delivers to command: /tmp/a b"}));
}

// A newline in the table's name would put a line of its own into the header.
void TestRostrel::tableNameCannotAddALine()
{
    // The second line of this name would be an alias for root if the newline reached the file. The
    // CR and the tab are there to be written out as well.
    const QString name = "t\nroot: attacker@example.org\r\t.csv";
    writeFile(dir->filePath(name), "A,postmaster,ann\n");
    writeFile(dir->filePath("config.cfg"), "");
    const Result result = rostrelFromCron(dir->path(), {"-r", name, "-w", "-x"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.errors, QString());
    // The table's name is on the third line of the header. All three characters are written as a
    // backslash and a letter, so the name stays on one line behind its "#".
    const QList<QByteArray> lines = readFile(dir->filePath("aliases")).split('\n');
    QCOMPARE(lines.at(2), "#   from t\\nroot: attacker@example.org\\r\\t.csv");
    // postmaster has to be the one alias read; a root would mean that the header had been broken.
    checkPostaliasReads(dir->path(), {{"postmaster", "ann"}});
}

// Tables of the shape of bench/make_table's earlier tables (--old-shape;
// tst_benchtables converts those of a site's shape): lists nested three
// deep, comments, blank rows. Converting one says nothing but what
// changed, and nothing at all when nothing did.
void TestRostrel::generatedTablesGiveNoMessage()
{
    QByteArray table = "C,Aliases of example.org,generated\n";
    for (int k = 0; k < 30; ++k) {
        table += "R,list-" + QByteArray::number(k);
        // Starts a new chain at every third list. list-9 holds two users, list-10 holds list-9 and
        // boss10, list-11 holds list-10 and boss11, so no chain is deeper than three.
        if (k % 3 == 0)
            table += ",user" + QByteArray::number(k) + "@example.org,user" + QByteArray::number(k + 1);
        else
            table += ",list-" + QByteArray::number(k - 1) + ",boss" + QByteArray::number(k);
        table += "\n";
    }
    // 2000 aliases, with a comment row before every fiftieth and a blank row before every
    // twenty-fifth from the 25th on. Neither may give a message or an alias.
    for (int i = 0; i < 2000; ++i) {
        if (i % 50 == 0)
            table += "C,Section " + QByteArray::number(i / 50) + "\n";
        if (i % 25 == 24)
            table += "\n";
        table += "A,alias" + QByteArray::number(i) + ",user" + QByteArray::number(i % 700) + "@example.org";
        // Every tenth alias also names a list. i is then a multiple of 10, so the lists used are
        // list-0, list-10 and list-20, one from each depth of the chains.
        if (i % 10 == 0)
            table += ",list-" + QByteArray::number(i % 30);
        table += "\n";
    }
    // The switches are all in config.cfg, as the runs below are given no arguments.
    writeFile(dir->filePath("config.cfg"), "-r generated.csv\n-w\n-x\n");
    writeFile(dir->filePath("generated.csv"), table);

    const Result first = rostrelFromCron(dir->path(), {});
    QCOMPARE(first.errors, QString());
    QCOMPARE(first.exitCode, 0);
    // There was no aliases file, so all 2000 aliases count as added; the summary names three and
    // stops.
    QCOMPARE(first.output, "Aliases changed: 2000 added (alias0, alias1, alias2, ...)\n");
    // The same table against the file just written: no summary, no message, and still status 0.
    const Result again = rostrelFromCron(dir->path(), {});
    QCOMPARE(again.errors, QString());
    QCOMPARE(again.output, QString());
    QCOMPARE(again.exitCode, 0);
    // alias10 shows the nesting: its own user comes first, then list-10, which is the two members
    // of list-9 followed by boss10.
    checkWithPostalias(dir->path(), {{"alias1", "user1@example.org"},
                                     {"alias10", "user10@example.org, user9@example.org, user10, boss10"}});
}

namespace {

// A site's table of ten aliases, keep1 to keep10, and the file it gives.
QByteArray tenAliases()
{
    QByteArray table;
    // Counts from 1, so the numbers in the names are also the numbers in messages such as "9 of
    // 10".
    for (int i = 1; i <= 10; ++i)
        table += "A,keep" + QByteArray::number(i) + ",user" + QByteArray::number(i) + "\n";
    return table;
}

} // namespace

// The old file holds the aliases of tenAliases(). `output` is the whole of
// standard output: the change summary, only when an alias changed.
void TestRostrel::guardAgainstWipes_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");

    const QStringList write{"-r", "new.csv", "-w", "-x"};
    // -f is put at the end of the same arguments, so the rows with and without it differ in
    // nothing else.
    const QStringList force = write + QStringList{"-f"};
    // One change of each kind: keep3 goes, keep5 gets a second member, new1 is added. One alias of
    // ten removed is an everyday change and needs no -f.
    QByteArray update = tenAliases();
    update.replace("A,keep3,user3\n", "");
    update.replace("A,keep5,user5", "A,keep5,user5,boss");
    update += "A,new1,user11\n";
    const QString nineOfTen = "Not replacing aliases: the new table removes 9 of 10 aliases (keep1, "
                              "keep2, keep3, ...); give -f to replace it anyway\n";

    QTest::newRow("an ordinary update") << update << write << QByteArray() << 0
                                        << "Aliases changed: 1 added (new1), 1 removed (keep3), "
                                           "1 changed (keep5)\n"
                                        << "";
    // The table's name in the header is another: rewritten, and said.
    const QString rewritten = "No alias changed for the mail system, but aliases is rewritten (--diff shows how it "
                              "differs)\n";
    QTest::newRow("nothing changed") << tenAliases() << write << QByteArray() << 0 << rewritten << "";
    // Names are compared without regard to case and to their place in the file: KEEP1 is keep1,
    // and keep2 at the end is no removal with an addition.
    QTest::newRow("only the order and the case changed")
            << tenAliases().replace("keep1,", "KEEP1,").replace("A,keep2,user2\n", "") + "A,keep2,user2\n"
            << write << QByteArray() << 0 << rewritten << "";
    // keep10 is the only alias left. The refusal names the first three that would go, and standard
    // output stays empty, since nothing changed.
    QTest::newRow("removes 9 of 10") << QByteArray("A,keep10,user10\n") << write << QByteArray() << 1
                                     << "" << nineOfTen;
    QTest::newRow("removes 9 of 10, with -f") << QByteArray("A,keep10,user10\n") << force << QByteArray()
                                              << 0
                                              << "Aliases changed: 9 removed (keep1, keep2, keep3, ...)\n"
                                              << "";
    // The same table with -f in config.cfg in place of the command line, with the same result.
    QTest::newRow("-f from the settings file") << QByteArray("A,keep10,user10\n") << write
                                               << QByteArray("-f\n") << 0
                                               << "Aliases changed: 9 removed (keep1, keep2, keep3, ...)\n"
                                               << "";
    // The limit: the table starts at keep6, so 5 of 10 are removed, which is exactly half and
    // still goes through.
    QTest::newRow("removes half") << tenAliases().mid(tenAliases().indexOf("A,keep6")) << write
                                  << QByteArray() << 0
                                  << "Aliases changed: 5 removed (keep1, keep2, keep3, ...)\n" << "";
    // One more, 6 of 10, is over half and is refused.
    QTest::newRow("removes 6 of 10") << tenAliases().mid(tenAliases().indexOf("A,keep7")) << write
                                     << QByteArray() << 1 << ""
                                     << "Not replacing aliases: the new table removes 6 of 10 aliases "
                                        "(keep1, keep2, keep3, ...); give -f to replace it anyway\n";
    // The mistake is in the settings file and ends the run with status 2, like one on the command
    // line. The table is the same as the old one, so nothing else could stop the run.
    QTest::newRow("a typo in the settings file") << tenAliases() << QStringList{"-x"}
                                                 << QByteArray("-R new.csv\n-w\n") << 2 << ""
                                                 << "rostrel: config.cfg:1: unknown switch -R (did you mean "
                                                    "-r? switches are case-sensitive)\n"
                                                    "Try 'rostrel --help' for the switches.\n";
}

void TestRostrel::guardAgainstWipes()
{
    QFETCH(QByteArray, table);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, settings);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, errors);

    // Empty for the first run, which only prepares the old file. The row's settings are written
    // after it; a wrong switch among them would otherwise stop the preparation.
    writeFile(dir->filePath("config.cfg"), "");
    writeFile(dir->filePath("old.csv"), tenAliases());
    QCOMPARE(rostrel(dir->path(), {"-r", "old.csv", "-w", "-x"}).exitCode, 0);
    // Read after the first run, so that a refusal can be checked against the very bytes that were
    // there, time included.
    const QByteArray old = readFile(dir->filePath("aliases"));

    writeFile(dir->filePath("config.cfg"), settings);
    writeFile(dir->filePath("new.csv"), table);
    const Result result = rostrelFromCron(dir->path(), arguments);
    QCOMPARE(result.errors, errors);
    QCOMPARE(result.output, output);
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode != 0)
        QCOMPARE(readFile(dir->filePath("aliases")), old);
    else
        checkWithPostalias(dir->path(), {});
}

void TestRostrel::settingsFiles_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("loaded");

    // config.cfg names default.csv, site.cfg names site.csv (and includes
    // write.cfg, which carries -w), other.cfg names other.csv; all carry -x.
    QTest::newRow("config.cfg") << QStringList{} << "default.csv";
    QTest::newRow("-c") << QStringList{"-c", "site.cfg"} << "site.csv";
    QTest::newRow("-config") << QStringList{"-config", "other.cfg"} << "other.csv";
    // Naming another settings file replaces config.cfg rather than adding to it. If config.cfg
    // were read too, its -r default.csv would clash with -r table.csv.
    QTest::newRow("no settings file") << QStringList{"-c", "/dev/null", "-r", "table.csv", "-w", "-x"}
                                      << "table.csv";
}

void TestRostrel::settingsFiles()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, loaded);

    // The three tables have the same content, so the aliases are the same whichever is read; the
    // table's name in the header is what tells them apart.
    for (const char *name : {"default.csv", "site.csv", "other.csv"})
        QVERIFY(QFile::copy(dir->filePath("table.csv"), dir->filePath(name)));
    writeFile(dir->filePath("config.cfg"), "-r default.csv  # the site's table\n-w\n-x\n");
    writeFile(dir->filePath("site.cfg"), "-r \"site.csv\"\nINCLUDE write.cfg\n-x\n");
    // never.csv does not exist and stands between %COMMENT 1 and %COMMENT 0. If the line were
    // read, it would be a second value for -r.
    writeFile(dir->filePath("write.cfg"), "%COMMENT 1\n-r never.csv\n%COMMENT 0\n-w\n");
    writeFile(dir->filePath("other.cfg"), "-r other.csv\n-w\n-x\n");

    const Result result = rostrel(dir->path(), arguments);
    QCOMPARE(result.exitCode, 0);
    // The whole file has to match, so this also shows that the -w of the included write.cfg took
    // effect in the row for -c.
    QCOMPARE(withoutTimeLine(readFile(dir->filePath("aliases"))),
             expectedFile(loaded.toUtf8(), exampleLines));
    checkWithPostalias(dir->path(), {{"team", "ann, bob, carl"}});
}

void TestRostrel::bundledExample()
{
    // The example files are copied, so the run writes its aliases file in the test's folder and
    // not beside the originals.
    for (const char *name : {"aliases.csv", "example.cfg"})
        QVERIFY(QFile::copy(QStringLiteral(ROSTREL_EXAMPLES "/") + name, dir->filePath(name)));
    const Result result = rostrelFromCron(dir->path(), {"-c", "example.cfg"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.errors, QString()); // no false alarm
    // The expected text is spelled out, so a change to the example needs a change here. The rows
    // for lists leave no line, their names are replaced by their members, and a blank row stays a
    // blank line.
    QCOMPARE(withoutTimeLine(readFile(dir->filePath("aliases"))),
             expectedFile("aliases.csv",
                          "# Mail aliases of example.org kept by the mail team \n"
                          "\n"
                          "# Member lists: R rows name a list; other rows use it by name \n"
                          "\n"
                          "# Role accounts \n"
                          "postmaster:\troot\n"
                          "root:\tcarl, dora\n"
                          "abuse:\terin, frank, security@example.net\n"
                          "webmaster:\terin, frank\n"
                          "\n"
                          "# Lists \n"
                          "all-staff:\tcarl, dora, erin, frank, grace\n"
                          "board:\theidi@example.org, judy@example.org\n"
                          "news:\t:include:/etc/mail/lists/news\n"
                          "\n"
                          "# Caf\xc3\xa9 corner shown in red in the log pane \n"
                          "coffee:\tgrace, erin\n"));
    // A selection of the aliases: one with two members, one made from lists, and one that points
    // to another alias.
    checkWithPostalias(dir->path(), {{"root", "carl, dora"},
                                     {"all-staff", "carl, dora, erin, frank, grace"},
                                     {"postmaster", "root"}});
}

void TestRostrel::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");

    QTest::newRow("--help") << QStringList{"--help"} << "Usage: rostrel [-r TABLE] [-w | -n] [--diff] [-o FILE]";
    // The other switches would load a table; the help is printed instead.
    QTest::newRow("--help among switches") << QStringList{"-r", "table.csv", "--help"}
                                           << "Usage: rostrel";
    QTest::newRow("--version") << QStringList{"--version"} << "rostrel " ROSTREL_VERSION "\n";
}

// Neither opens a window: without -x a window would wait for its user, and
// the run would time out.
void TestRostrel::helpAndVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);

    // With -w and no table in config.cfg a normal run would end with status 2, as in batchSteps,
    // so a status of 0 shows that help and version do not get that far.
    writeFile(dir->filePath("config.cfg"), "-w\n");
    const Result result = rostrel(dir->path(), arguments);
    QCOMPARE(result.exitCode, 0);
    // Only the start is compared, because the help is long and is checked by its words below.
    QVERIFY2(result.output.startsWith(output), qPrintable(result.output));
    QCOMPARE(result.errors, QString());
    // The row with -r table.csv has a table and the -w of config.cfg, all that is needed to write,
    // and must not.
    QVERIFY(!QFile::exists(dir->filePath("aliases")));
    if (arguments.contains("--help"))
        for (const char *word : {"-r", "-w", "-f", "-x", "-config", "A,name", "R,name", "C,text", "INCLUDE",
                                 "\"aliases\"", "Checks", "Warnings", "CSV UTF-8"})
            QVERIFY2(result.output.contains(word), word);
}

void TestRostrel::runsWithoutADisplay_data()
{
    QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM, "" for none
    QTest::addColumn<QStringList>("qtArguments");

    // No platform from the user and no display: without a choice of its own, the program would be
    // left to Qt's default platform, which needs a display.
    QTest::newRow("Rostrel picks offscreen") << "" << QStringList();
    QTest::newRow("QT_QPA_PLATFORM=offscreen") << "offscreen" << QStringList();
    QTest::newRow("QT_QPA_PLATFORM=OFFSCREEN") << "OFFSCREEN" << QStringList();
    QTest::newRow("-platform offscreen") << "" << QStringList{"-platform", "offscreen"};
    // The command line has to win over the environment. xcb could not start here, as DISPLAY is
    // taken away.
    QTest::newRow("-platform offscreen over xcb") << "xcb" << QStringList{"-platform", "offscreen"};
}

// The bundled example as a cron job on a server runs it, whoever chose the
// offscreen platform, with no session (no XDG_RUNTIME_DIR): nothing on
// standard error, so nothing for cron to mail but the change summary.
void TestRostrel::runsWithoutADisplay()
{
    QFETCH(QString, platform);
    QFETCH(QStringList, qtArguments);

    for (const char *name : {"aliases.csv", "example.cfg"})
        QVERIFY(QFile::copy(QStringLiteral(ROSTREL_EXAMPLES "/") + name, dir->filePath(name)));
    // Starts from the tester's environment, so that libraries and paths are found, and removes
    // what tells of a display or a session. The row's platform is put in after the removal, or it
    // would be taken out again.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        environment.remove(name);
    if (!platform.isEmpty())
        environment.insert("QT_QPA_PLATFORM", platform);
    // Started through run() with the changed environment. Qt's arguments stand behind Rostrel's
    // own, and both have to be accepted on one command line.
    const Result result = run(dir->path(), ROSTREL_EXECUTABLE, QStringList{"-c", "example.cfg"} + qtArguments,
                              environment);
    QCOMPARE(result.errors, QString());
    QCOMPARE(result.exitCode, 0);
    // There is no aliases file before, so a summary is due; it also shows that the table was read
    // and not just that the program started.
    QVERIFY2(result.output.startsWith("Aliases changed: "), qPrintable(result.output));
    QVERIFY(readFile(dir->filePath("aliases")).contains("\nall-staff:\t"));
}

// A file-size limit, as a full disk: the write fails, whether the
// caller left SIGXFSZ as it is (it would kill the process) or ignored it.
void TestRostrel::fileSizeLimitKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("signal");

    QTest::newRow("SIGXFSZ as it is") << "";
    // An empty trap makes the shell ignore the signal, and a program started by exec inherits
    // that.
    QTest::newRow("SIGXFSZ ignored") << "trap '' XFSZ; ";
}

void TestRostrel::fileSizeLimitKeepsTheOldFile()
{
    QFETCH(QString, signal);

    QByteArray big;
    // The shortest line of the result, list0 with its three members, takes 22 bytes, so 500 of
    // them make at least 11,000 bytes, well over the limit set below.
    for (int i = 0; i < 500; ++i)
        big += "A,list" + QByteArray::number(i) + ",ann,bob,carl\n";
    writeFile(dir->filePath("big.csv"), big);
    writeFile(dir->filePath("aliases"), oldAliases);

    // bash sets the file limit in units of 1024 bytes. exec replaces the shell, so the status is
    // Rostrel's own, and "$0" is the argument after the command text, the program's path. -f keeps
    // the check for removed aliases from ending the run before the write.
    const QString command = signal + "ulimit -f 1; exec \"$0\" -r big.csv -w -f -x";
    const Result result = run(dir->path(), "bash", {"-c", command, ROSTREL_EXECUTABLE});
    // A process killed by SIGXFSZ would not end with status 1 and a message, so this tells a
    // reported failure from a crash.
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains("Can't write aliases: "), qPrintable(result.errors));
    QVERIFY2(result.errors.contains("File too large"), qPrintable(result.errors));
    QCOMPARE(readFile(dir->filePath("aliases")), oldAliases);
    // The unfinished new file must be gone too: the old one is the only file whose name starts
    // with "aliases".
    QCOMPARE(QDir(dir->path()).entryList({"aliases*"}, QDir::Files), QStringList{"aliases"});
}

// No file can be made in /proc, not even by root.
void TestRostrel::unwritableAliasesFile()
{
    // The working directory is /proc and -o is not given, so the program tries to write
    // /proc/aliases. The table is named by its full path, since it is in the test's folder.
    const Result result = rostrel("/proc", {"-r", dir->filePath("table.csv"), "-w", "-x"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains("Can't open \"aliases\" to write"), qPrintable(result.errors));
}

// References that double at each level: expansion stops before the table
// grows too large, and the half-done table must not replace the site's
// aliases.
void TestRostrel::runawayExpansionKeepsTheOldFile_data()
{
    QTest::addColumn<QByteArray>("firstList");
    QTest::addColumn<int>("levels");

    // l0 has two cells and each level doubles them, so l40 would have 2 to the power of 41. The
    // bound of 2,000,000 cells is passed by level 20, with 2,097,152.
    QTest::newRow("short cells, past the cell bound") << QByteArray("R,l0,x,x\n") << 40;
    // Here l0 is one cell of 4000 characters. Level 13 makes 8192 of them, 32,768,000 characters;
    // level 14 makes 65,536,000 and is past the bound of 40,000,000, while the cells are still far
    // from theirs.
    QTest::newRow("one long cell, past the character bound")
            << "R,l0," + QByteArray(4000, 'x') + "\n" << 20;
}

void TestRostrel::runawayExpansionKeepsTheOldFile()
{
    QFETCH(QByteArray, firstList);
    QFETCH(int, levels);

    QByteArray table = firstList;
    // Both %2 are filled by the second arg(), so level 1 gives "R,l1,l0,l0": the list below,
    // twice.
    for (int level = 1; level <= levels; ++level)
        table += QStringLiteral("R,l%1,l%2,l%2\n").arg(level).arg(level - 1).toUtf8();
    // One alias uses the last list, so the written file would hold the expansion if the run did
    // not stop.
    table += QStringLiteral("A,big,l%1\n").arg(levels).toUtf8();
    writeFile(dir->filePath("runaway.csv"), table);
    writeFile(dir->filePath("aliases"), oldAliases);

    // The bounds of 100,000 aliases, 2,000,000 cells and 40,000,000
    // characters, are reached quickly.
    const Result result = rostrel(dir->path(), {"-r", "runaway.csv", "-w", "-x", "--max-aliases", "100000"});
    QCOMPARE(result.exitCode, 1);
    // The text is the same for both rows; it does not matter here whether the cells or the
    // characters ran out.
    QVERIFY2(result.errors.contains("the most Rostrel takes (--max-aliases raises it); expansion stopped"),
             qPrintable(result.errors));
    QVERIFY2(result.errors.contains("Not writing aliases: the table runaway.csv has errors"),
             qPrintable(result.errors));
    // An expansion that stops is an error of the table, so the refusal is the ordinary one and the
    // old file stays as it was.
    QCOMPARE(readFile(dir->filePath("aliases")), oldAliases);
}

// --max-aliases sets every bound of a run: a table and an old aliases
// file at the bounds of 10 aliases are read and written, one past a bound
// is refused, naming it and the switch, and the old file stays; a count
// that is no count is a wrong command line.
void TestRostrel::boundsOfMaxAliases_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QByteArray>("old"); // the aliases file there before
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on standard error; "" for nothing

    QByteArray aliases, oldFile;
    // Eleven of each, one more than the bound of 10 that most rows use; ten and tenOld below are
    // the same texts cut off before the last alias.
    for (int i = 1; i <= 11; ++i) {
        aliases += "A,a" + QByteArray::number(i) + ",ann\n";
        oldFile += "a" + QByteArray::number(i) + ":\tann\n";
    }
    const QByteArray ten = aliases.left(aliases.indexOf("A,a11,"));
    const QByteArray tenOld = oldFile.left(oldFile.indexOf("a11:"));
    QTest::newRow("as many aliases as the bound") << "10" << ten << tenOld << 0 << "";
    QTest::newRow("one alias more") << "10" << aliases << tenOld << 1
                                    << "t.csv:11: error: the table holds more than 10 aliases, the most Rostrel "
                                       "reads (--max-aliases raises it); the rest is not read";
    // The same table passes with a bound of 11, so it was the count and nothing else that stopped
    // it.
    QTest::newRow("one alias more, with a higher bound") << "11" << aliases << tenOld << 0 << "";
    const QByteArray oneOld = "a1:\tann\n";
    // The table is exactly 2000 bytes: "A,a1," is 5, the member 1994 and the newline 1. The row
    // below has one more x and makes 2001. The old file holds only a1, so no alias is removed.
    QTest::newRow("as many bytes as the bound") << "10" << "A,a1," + QByteArray(1994, 'x') + "\n" << oneOld
                                                << 0 << "";
    QTest::newRow("one byte more")
            << "10" << "A,a1," + QByteArray(1995, 'x') + "\n" << oneOld << 1
            << "t.csv: error: can't be read: it holds more than 2000 bytes, the most Rostrel reads of a table "
               "(--max-aliases raises it)";
    // The bound holds for the old file too. Unless it can be read whole, the program can't tell
    // what the new table removes, and so asks for -f.
    QTest::newRow("an old file of one alias more")
            << "10" << ten << oldFile << 1
            << "Not replacing aliases: it can't be read as an aliases file: it holds more than 10 aliases, the most "
               "Rostrel reads (--max-aliases raises it); give -f to replace it anyway";
    // The count is wrong before any file is read, hence status 2, as for other mistakes on the
    // command line.
    QTest::newRow("no count") << "ten" << ten << tenOld << 2
                              << "rostrel: --max-aliases takes a whole number of aliases from 1 to 10000000, not "
                                 "\"ten\"";
}

void TestRostrel::boundsOfMaxAliases()
{
    QFETCH(QString, count);
    QFETCH(QByteArray, table);
    QFETCH(QByteArray, old);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    writeFile(dir->filePath("t.csv"), table);
    writeFile(dir->filePath("aliases"), old);
    const Result result = rostrel(dir->path(), {"-r", "t.csv", "-w", "-x", "--max-aliases", count});
    QCOMPARE(result.exitCode, exitCode);
    // A row that expects nothing needs the comparison with an empty string: contains("") is true
    // for any text and would let a message pass.
    if (said.isEmpty())
        QCOMPARE(result.errors, QString());
    else
        QVERIFY2(result.errors.contains(said), qPrintable(result.errors));
    // On success the new file must carry Rostrel's header. The old ones made above have none, so
    // the header proves that the file was replaced, even where the aliases are the same.
    if (exitCode != 0)
        QCOMPARE(readFile(dir->filePath("aliases")), old);
    else
        QVERIFY(readFile(dir->filePath("aliases")).contains("#aliases made by Rostrel\n")); // written
}

void TestRostrel::aliasesThatIsADirectory()
{
    // A folder with the name of the output file. It can be neither opened as a file nor replaced
    // by one.
    QVERIFY(QDir(dir->path()).mkdir("aliases"));
    const Result result = rostrel(dir->path(), {"-r", "table.csv", "-w", "-x"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains("Can't open \"aliases\" to write"), qPrintable(result.errors));
    QVERIFY(QFileInfo(dir->filePath("aliases")).isDir());
    // Lists files only, so the folder itself does not count; a temporary file left beside it
    // would.
    QCOMPARE(QDir(dir->path()).entryList({"aliases*"}, QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestRostrel)
#include "tst_rostrel.moc"
