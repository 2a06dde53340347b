// Importing an aliases file into a table: the rows it gives, what it
// reports, and that converting the table gives back what the file says.

#include "output/aliaslines.h"
#include "output/aliasesreader.h"
#include "table/csvtable.h"
#include "table/expansion.h"
#include "import/tableimport.h"
#include "import/tablesave.h"
#include "longruns.h"
#include "maxaliases.h"
#include "problems.h"
#include "scratchfiles.h"
#include "import/sheetwarnings.h"
#include "text/text.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace rostrel;

// These let the two types be columns of test data. The macro has to stand outside any namespace
// and before the types are first used that way, hence the full names.
Q_DECLARE_METATYPE(rostrel::TableFormat)
Q_DECLARE_METATYPE(rostrel::Replacing)

namespace {

// The start shared by the messages about a line; %1 is its number in the aliases file. It is
// filled in before the rest is appended, so a percent sign in the rest is not taken for a place.
const QString cantCarry = QStringLiteral("aliases:%1: the table can't carry this line: ");

// The table converted as -r TABLE -w does, up to the lines of the file.
QStringList convertedLines(const QByteArray &csv, Problems &problems)
{
    // The three steps must run in this order: the CSV is read, references to lists are replaced by
    // their members, and only then can lines be built. They report into the same `problems`, so an
    // empty one means that none of the steps objected.
    AliasTable table = csvTable(csv, "t.csv", problems);
    checkAndExpandReferences(table, "t.csv", problems);
    return buildAliasLines(table, "t.csv", problems);
}

// What an aliases file says, entry by entry: aliases with their members,
// comments without the white space around their text, and blank runs.
QStringList said(const AliasesText &text)
{
    // Two files say the same if these lists are equal. Members are joined with " | ", so a member
    // that was split or merged shows. A blank is added only when the last entry is not one, so a
    // run counts once, and one at the very start counts too.
    QStringList entries;
    for (const AliasesEntry &entry : text.entries) {
        // The mail system reads a tab in a member, and a carriage return
        // before white space, as a space, and so the table holds one; here a
        // run of them counts as one space (tst_import has postalias judge
        // exactly).
        if (entry.kind == AliasesEntry::Alias)
            entries.append(entry.name + ": " + entry.members.join(" | ").replace(QRegularExpression("[\t\r ]+"), " "));
        else if (entry.kind == AliasesEntry::Comment)
            entries.append("# " + entry.text.trimmed());
        else if (entries.isEmpty() || entries.last() != "")
            entries.append("");
    }
    // Order is kept, so an alias or comment that moved makes the lists differ.
    return entries;
}

// A small aliases file of every kind of line, from `random`.
QByteArray randomAliasesFile(QRandomGenerator &random)
{
    // A digit from 0 to 3 is added to a name below, which leaves few enough different names that
    // one sometimes comes twice in a file, a case the import reports.
    const QStringList names{"root", "Staff", "john smith", "list(a)", "x-y", "café", "b<c>", "#hash", "a:b"};
    // Mixes what the table carries, such as quoted commas and pipes, with what it has to report,
    // such as the backslash of \root.
    const QStringList members{"ann", "b@example.org", "\"|/usr/bin/vacation carl\"", "/dev/null",
                              ":include:/etc/mail/l", "\"a, b\"", "#x", "Ann Smith <ann@x.org>",
                              "x (comment)", "\\root", "[1.2.3.4]", "\"say \"\"hi\"\"\"", "ünï",
                              "a\tb", "|/bin/prog"};
    // Some go on to a continuation line, one puts a comment line in the middle of the entry, and
    // one ends the line with CR LF.
    const QStringList separators{",", ", ", " ,\t", ",\n\t", ",\n  # inside\n ", ",\r\n "};
    const QStringList others{"# a comment", "#", "## rule ##", "#  \"quoted\", text", "   # indented",
                             "#\t>> tab", "", "  ", "\r"};
    QByteArray file;
    // The upper bound is not included, so a file has 1 to 11 of these lines; separators may add
    // more.
    const int lines = random.bounded(1, 12);
    for (int i = 0; i < lines; ++i) {
        // About one line in three is a comment or a blank.
        if (random.bounded(3) == 0) {
            file += others.at(random.bounded(others.size())).toUtf8() + '\n';
            continue;
        }
        QString name = names.at(random.bounded(names.size())) + QString::number(random.bounded(4));
        // Quotes change what a line is: with them "#hash1" is a name, without them the line is a
        // comment.
        if (random.bounded(3) == 0)
            name = '"' + name + '"';
        QString line = name + (random.bounded(2) ? ":\t" : " : ");
        // None to three members. With none, the line is an alias the mail system ignores, and so
        // one to be reported.
        const int count = random.bounded(4);
        for (int j = 0; j < count; ++j) {
            if (j > 0)
                line += separators.at(random.bounded(separators.size()));
            line += members.at(random.bounded(members.size()));
        }
        // About one line in four ends in CR LF, so both kinds of line end come up within a file.
        file += line.toUtf8() + (random.bounded(4) ? "\n" : "\r\n");
    }
    return file;
}

} // namespace

// The tests go from the inside out: importAliases() on bytes alone, then the same table converted
// back, then written as a sheet, and last saveImportedTable() with real files. Expected problems
// are compared as whole texts, so a change of wording in the program has to be made here too.
class TestTableImport : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void linesTheTableCantCarry_data();
    void linesTheTableCantCarry();
    void noTable_data();
    void noTable();
    void sharedLists_data();
    void sharedLists();
    void convertsBackToWhatTheFileSays_data();
    void convertsBackToWhatTheFileSays();
    void sheetWarnings_data();
    void sheetWarnings();
    void sheetsASpreadsheetWouldCut_data();
    void sheetsASpreadsheetWouldCut();
    void sheetRowsAreTheRowsOfTheCsvTable_data();
    void sheetRowsAreTheRowsOfTheCsvTable();
    void tableProblemsApart_data();
    void tableProblemsApart();
    void tableProblemsApartOfAFlood();
    void savedAsItsNameSays_data();
    void savedAsItsNameSays();
    void saveRefuses_data();
    void saveRefuses();
    void saveSaysWhatTheReplacementChanged();
    void sheetASpreadsheetWouldCutIsNotSaved();
};

// The first cell of a row tells its kind, as the expected tables show: A for an alias, C for a
// comment, B for a blank and R for a list of members. A row here is a file the table carries in
// full, so rows() expects no problem.
void TestTableImport::rows_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("table");

    // The three blank lines, one of them holding two spaces, become a single B row.
    QTest::newRow("comments and a run of blank lines")
            << QByteArray("# site\n\n\n  \nroot: ann\n") << QByteArray("C,site\nB\nA,root,ann\n");
    // White space before "#" and at the end of the text goes, and so does the space after "#". A
    // tab there stays in the cell, and a bare "#" gives a C row without text.
    QTest::newRow("comment forms") << QByteArray("#x\n#\n   # indented\n#\t>> tab\n# end  \n")
                                   << QByteArray("C,x\nC\nC,indented\nC,\t>> tab\nC,end\n");
    // A cell that begins with "#" would end the row, so a space is put before it: "## rule ##" has
    // the text "# rule ##" and becomes the cell " # rule ##".
    QTest::newRow("comment beginning with #") << QByteArray("## rule ##\n#  # two\n")
                                              << QByteArray("C, # rule ##\nC, # two\n");
    // A comma or a double quote in the text puts the cell in double quotes, with those inside
    // doubled; the comment stays one cell.
    QTest::newRow("comment with quotes and commas")
            << QByteArray("# say \"hi\", all\n") << QByteArray("C,\"say \"\"hi\"\", all\"\n");
    QTest::newRow("CR LF") << QByteArray("# a\r\nroot: ann,\r\n bob\r\n\r\n")
                           << QByteArray("C,a\nA,root,ann,bob\nB\n");
    QTest::newRow("continuation lines") << QByteArray("staff: ann,\n\tbob,\n    carl ,dora\n")
                                        << QByteArray("A,staff,ann,bob,carl,dora\n");
    // The entry goes on at "  bob" after the comment and the blank line, so its row is complete
    // before theirs: ann and bob first, then C and B.
    QTest::newRow("comment and blank inside an entry come after it")
            << QByteArray("staff: ann,\n# inside\n\n  bob\nx: y\n")
            << QByteArray("A,staff,ann,bob\nC,inside\nB\nA,x,y\n");
    // The quotes of a name are not part of it and are dropped. Inside them two spaces are kept, as
    // in "a  b"; the same name without quotes is a problem (linesTheTableCantCarry).
    QTest::newRow("quoted names") << QByteArray("\"john smith\": john\n\"root\": x\n\"ab(c)\": y\n\"a  b\": z\n")
                                  << QByteArray("A,john smith,john\nA,root,x\nA,ab(c),y\nA,a  b,z\n");
    QTest::newRow("unquoted names the mail system reads as they stand")
            << QByteArray("john.smith: a\n.b: c\nd;e: f\njohn smith: g\na!b|c: h\n")
            << QByteArray("A,john.smith,a\nA,.b,c\nA,d;e,f\nA,john smith,g\nA,a!b|c,h\n");
    QTest::newRow("form feeds in blank and comment lines")
            << QByteArray("a: b\n\f\n# page two\f\nc: d\n") << QByteArray("A,a,b\nB\nC,page two\nA,c,d\n");
    // One run lies inside the entry of a and one after it. Moved behind the alias they meet, and
    // two B rows in a row would say no more than one.
    QTest::newRow("two blank runs inside an alias come after it as one")
            << QByteArray("a: b,\n\n  c\n\nd: e\n") << QByteArray("A,a,b,c\nB\nA,d,e\n");
    // Unlike those of a name, the quotes of a member belong to it and stay in the cell. CSV then
    // doubles them and adds its own around the cell, which gives three at each end.
    QTest::newRow("quoted members")
            << QByteArray("vac: \"|/usr/bin/vacation carl\", carl\nq: \"a, b\", \"say \\\"hi\\\"\"\n")
            << QByteArray("A,vac,\"\"\"|/usr/bin/vacation carl\"\"\",carl\n"
                          "A,q,\"\"\"a, b\"\"\",\"\"\"say \\\"\"hi\\\"\"\"\"\"\n");
    QTest::newRow("include, files, pipes")
            << QByteArray("l: :include:/etc/l\nn: /dev/null\nf: /var/mail/x\np: |/bin/prog\n")
            << QByteArray("A,l,:include:/etc/l\nA,n,/dev/null\nA,f,/var/mail/x\nA,p,|/bin/prog\n");
    QTest::newRow("upper case and UTF-8") << QByteArray("Root: Ann\ncaf\xc3\xa9: ann\n")
                                          << QByteArray("A,Root,Ann\nA,caf\xc3\xa9,ann\n");
    // The space before #x keeps the cell from ending the row, as it does for a comment.
    QTest::newRow("member beginning with #") << QByteArray("a: #x, y\n") << QByteArray("A,a, #x,y\n");
    // White space that the mail system reads as a space is one in the cell
    // (postalias, in tst_import, is the judge): a tab, and the carriage
    // return of a CR LF line end before a continuation line; but inside
    // parentheses, a comment, where it keeps them.
    QTest::newRow("tab inside a member") << QByteArray("a: Joe\tUser <joe@example.org>, z\n")
                                         << QByteArray("A,a,Joe User <joe@example.org>,z\n");
    QTest::newRow("tabs inside double quotes, escaped or not")
            << QByteArray("a: \"|/bin/p\targ\", \"x\\\ty\"\n") << QByteArray("A,a,\"\"\"|/bin/p arg\"\"\",\"\"\"x\\ y\"\"\"\n");
    // The tab in (a b) is kept, as it is inside a comment. The bracket in "(" is quoted and opens
    // none, so the tab after it becomes a space.
    QTest::newRow("tab inside parentheses") << QByteArray("a: x (a\tb), \"(\"\t<y@example.org>\n")
                                            << QByteArray("A,a,x (a\tb),\"\"\"(\"\" <y@example.org>\"\n");
    QTest::newRow("tab in a name") << QByteArray("a\tb: x\n\"c\td\": y\n") << QByteArray("A,a b,x\nA,c d,y\n");
    // The CR becomes one space and the white space of the next line follows it: "Ann", one space
    // for the CR, two from the indent, then "Smith", three in all. In the quoted member the CR and
    // the tab give two.
    QTest::newRow("CR LF before a continuation line")
            << QByteArray("root: Ann\r\n  Smith <ann@example.org>\r\nq: \"x\r\n\ty\", z\r\n\"n\r\n m\": w\r\n")
            << QByteArray("A,root,Ann   Smith <ann@example.org>\nA,q,\"\"\"x  y\"\"\",z\nA,n  m,w\n");
    QTest::newRow("empty file") << QByteArray() << QByteArray();
    // The header is known by its text and dropped whole, so a file that is converted and imported
    // again and again does not gather old headers as comments.
    QTest::newRow("the header Rostrel writes gives no rows")
            << QByteArray("#\n#aliases made by Rostrel\n#   from t.csv\n#   on   2026/12/31 10:00:00\n#\n"
                          "# site\nroot: ann\n")
            << QByteArray("C,site\nA,root,ann\n");
    // The same shape as the header above but another text: these are the user's own comments, each
    // "#" a C row.
    QTest::newRow("a header that is not Rostrel's stays")
            << QByteArray("#\n#aliases made by hand\n#\nroot: ann\n") << QByteArray("C\nC,aliases made by hand\nC\nA,root,ann\n");
}

// No problem of any kind may come with these files, so a new warning that strikes one of them
// shows here.
void TestTableImport::rows()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, table);
    const ImportedTable imported = importAliases(file, "aliases");
    QVERIFY(imported.made);
    QCOMPARE(imported.csv, table);
    QCOMPARE(formatted(imported.problems), QStringList());
}

// These lines are reported, yet the table is made. What could be read still gets its row, so the
// user can correct it in the table.
void TestTableImport::linesTheTableCantCarry_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("backslash") << QByteArray("root: r\\oot, ann\n") << QByteArray("A,root,r\\oot,ann\n")
                               << QStringList{cantCarry.arg(1) + "member \"r\\oot\" of alias \"root\" holds "
                                              "a backslash outside double quotes, which the mail system "
                                              "reads as an escape"};
    // The row A,foo stands in the table even so; it is the line in an aliases file that the
    // message says is left out.
    QTest::newRow("no members") << QByteArray("x: a\nfoo:\n") << QByteArray("A,x,a\nA,foo\n")
                                << QStringList{cantCarry.arg(2) + "alias \"foo\" has no members, and the "
                                               "mail system would ignore it; its line is left out"};
    QTest::newRow("same name ignoring case")
            << QByteArray("root: a\n\nROOT: b\n") << QByteArray("A,root,a\nB\nA,ROOT,b\n")
            << QStringList{cantCarry.arg(3) + "alias \"ROOT\" has the name of the alias on line 1 (names "
                           "are compared ignoring case); the mail system keeps the first, so this line is "
                           "left out"};
    QTest::newRow("name beginning with #")
            << QByteArray("\"#x\": y\n") << QByteArray("A,#x,y\n")
            << QStringList{cantCarry.arg(1) + "the name \"#x\" begins with \"#\", which ends a row of the table"};
    QTest::newRow("name that is no local name")
            << QByteArray("a@b: c\n") << QByteArray("A,a@b,c\n")
            << QStringList{cantCarry.arg(1) + "alias name \"a@b\" holds \"@\": an alias name is a local name, "
                                              "without : \" , @ % or \\"};
    // Two messages for one character: the first comes from reading the aliases file and has no
    // "can't carry" in it, the second from making the cell, which holds the four characters \x01
    // in place of the byte.
    QTest::newRow("control character, escaped")
            << QByteArray("a: x\x01y\n") << QByteArray("A,a,x\\x01y\n")
            << QStringList{"aliases:1: holds the control character U+0001, which no aliases file holds",
                           cantCarry.arg(1) + "a cell can't hold the control character U+0001; the table "
                                              "has \"x\\x01y\""};
    // A raw CR could pass for the end of a row, and the text after it, "A,evil,x", for an alias of
    // its own. Written as the two characters \r it stays inside its cell. In the second line the
    // comma still parts members: x\rA and evil.
    QTest::newRow("carriage return inside a line, escaped")
            << QByteArray("# a\rA,evil,x\na: x\rA, evil\n") << QByteArray("C,\"a\\rA,evil,x\"\nA,a,x\\rA,evil\n")
            << QStringList{cantCarry.arg(1) + "a cell can't hold the control character U+000d; the table "
                                              "has \"a\\rA,evil,x\"",
                           cantCarry.arg(2) + "a cell can't hold the control character U+000d; the table "
                                              "has \"x\\rA\""};
    // Filled in with one name for each of the eight lines below.
    const QString readOtherwise = "the mail system reads the name \"%1\", which stands without double quotes, "
                                  "otherwise than it stands; in double quotes it would read it as it stands";
    // Each line has one name and gives one problem, in the order of the lines. The row holds the
    // name as it stands in the file, not as the mail system would read it.
    QTest::newRow("unquoted names the mail system reads otherwise")
            << QByteArray("ab(c): w\na  b: x\na . b: y\na(b: z\n<x>: v\na | b: u\n! c: t\nd !: s\n")
            << QByteArray("A,ab(c),w\nA,a  b,x\nA,a . b,y\nA,a(b,z\nA,<x>,v\nA,a | b,u\nA,! c,t\nA,d !,s\n")
            << QStringList{cantCarry.arg(1) + readOtherwise.arg("ab(c)"), cantCarry.arg(2) + readOtherwise.arg("a  b"),
                           cantCarry.arg(3) + readOtherwise.arg("a . b"), cantCarry.arg(4) + readOtherwise.arg("a(b"),
                           cantCarry.arg(5) + readOtherwise.arg("<x>"), cantCarry.arg(6) + readOtherwise.arg("a | b"),
                           cantCarry.arg(7) + readOtherwise.arg("! c"), cantCarry.arg(8) + readOtherwise.arg("d !")};
    // Before a continuation line a CR is normally turned into a space, but inside parentheses the
    // mail system keeps it. The cell has to show it, so it is escaped and reported.
    QTest::newRow("CR LF inside parentheses, escaped")
            << QByteArray("p: (a\r\n b) c\r\n") << QByteArray("A,p,(a\\r b) c\n")
            << QStringList{cantCarry.arg(1) + "a cell can't hold the control character U+000d; the table "
                                              "has \"(a\\r b) c\""};
    // Written out, the control character takes four characters: 1 + 4 + 100,000 gives the 100,005
    // of the messages.
    const QByteArray longMember = "x\x01" + QByteArray(100000, 'y');
    // A quoted cell is cut at 200 characters: x\x01 is five of them and 195 y make up the rest.
    // The escaped cell is also past the length a spreadsheet keeps, which adds a third message,
    // about the table and not about the line.
    QTest::newRow("a long line is quoted cut")
            << "a: " + longMember + "\n" << "A,a,x\\x01" + QByteArray(100000, 'y') + "\n"
            << QStringList{"aliases:1: holds the control character U+0001, which no aliases file holds",
                           cantCarry.arg(1) + "a cell can't hold the control character U+0001; the table has \"x\\x01"
                                   + QString(195, 'y') + "...\" (100005 characters)",
                           "1 cell holds more than 32,767 characters, as many as Excel keeps in a cell, and Calc as it "
                           "saves an .xlsx file; the rest is cut: line 1 (100,005 characters); an .ods file keeps them "
                           "(-o TABLE.ods)"};
    // The 200 characters are "#" and 199 n; the number in brackets is the full length, 5001. The
    // table holds the name uncut.
    QTest::newRow("a long name, cut where each is quoted")
            << "\"#" + QByteArray(5000, 'n') + "\": y\n" << "A,#" + QByteArray(5000, 'n') + ",y\n"
            << QStringList{cantCarry.arg(1) + "the name \"#" + QString(199, 'n') + "...\" (5001 characters) begins "
                                              "with \"#\", which ends a row of the table"};
    // The same cut in a message that comes from checking members: r, the backslash and 198 o are
    // quoted, out of 2 + 300 + 1 = 303 characters.
    QTest::newRow("a long member the checks refuse")
            << "root: r\\" + QByteArray(300, 'o') + "t\n" << "A,root,r\\" + QByteArray(300, 'o') + "t\n"
            << QStringList{cantCarry.arg(1) + "member \"r\\" + QString(198, 'o') + "...\" (303 characters) of alias "
                                              "\"root\" holds a backslash outside double quotes, which the mail "
                                              "system reads as an escape"};
    // At the end of a member the form feed is trimmed like white space, so the cell is plain b,
    // but the line is reported all the same. Inside a member the vertical tab is escaped as \x0b,
    // without a second message about the cell.
    QTest::newRow("form feed and vertical tab")
            << QByteArray("a: b\f\nc: d\ve\n") << QByteArray("A,a,b\nA,c,d\\x0be\n")
            << QStringList{cantCarry.arg(1) + "it holds a vertical tab or a form feed, which the mail system reads "
                                              "as part of an address",
                           cantCarry.arg(2) + "it holds a vertical tab or a form feed, which the mail system reads "
                                              "as part of an address"};
    // Inside the text the form feed can't be trimmed, as it is at the end of a comment in
    // rows_data(), so it is escaped and told.
    QTest::newRow("form feed inside a comment, escaped")
            << QByteArray("# page\ftwo\n") << QByteArray("C,page\\x0ctwo\n")
            << QStringList{cantCarry.arg(1) + "a cell can't hold the control character U+000c; the table has "
                                              "\"page\\x0ctwo\""};
    QTest::newRow("lines the reader can't take come first")
            << QByteArray("  x\nroot: r\\oot\nroot a\n") << QByteArray("A,root,r\\oot\n")
            << QStringList{"aliases:1: starts with white space but continues no entry",
                           "aliases:3: no colon after the name",
                           cantCarry.arg(2) + "member \"r\\oot\" of alias \"root\" holds a backslash outside "
                                              "double quotes, which the mail system reads as an escape"};
}

// `made` is true in spite of the problems: a caller that wants to know whether every line came
// through has to look at them, not at `made`.
void TestTableImport::linesTheTableCantCarry()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, table);
    QFETCH(QStringList, problems);
    const ImportedTable imported = importAliases(file, "aliases");
    QVERIFY(imported.made);
    QCOMPARE(imported.csv, table);
    QCOMPARE(formatted(imported.problems), problems);
}

// Files refused as a whole. The pairs of rows sit on both sides of each bound, so that a bound off
// by one fails one of the two.
void TestTableImport::noTable_data()
{
    // The bound on aliases from which those on rows, cells and bytes follow.
    QTest::addColumn<qsizetype>("maxAliases");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("problem"); // "": a table is made

    QTest::newRow("Latin-1") << defaultMaxAliases << QByteArray("root: ann\n# caf\xe9\n")
                             << "aliases:2: not valid UTF-8; convert the file to UTF-8 first (iconv -f LATIN1 "
                                "-t UTF-8, for one written in Latin-1); nothing is written";
    // The bounds of 10 aliases: 20 rows, 200 cells, 2000 bytes of CSV.
    const QString past = "aliases: its table would hold more than %1, the most Rostrel reads (--max-aliases "
                         "raises it); nothing is written";
    // Eleven aliases, a1 to a11, one more than the bound of 10.
    QByteArray aliases;
    for (int i = 1; i <= 11; ++i)
        aliases += "a" + QByteArray::number(i) + ": b\n";
    // Cut where the last alias begins, which leaves a1 to a10.
    QTest::newRow("as many aliases as a table takes")
            << qsizetype(10) << aliases.left(aliases.indexOf("a11:")) << "";
    QTest::newRow("more aliases than a table takes") << qsizetype(10) << aliases << past.arg("10 aliases");
    // Each "#" line is a row of its own and no alias, so the bound on rows is reached without
    // touching that on aliases.
    QTest::newRow("as many rows as a table takes") << qsizetype(10) << QByteArray("#\n").repeated(20) << "";
    QTest::newRow("more rows than a table takes")
            << qsizetype(10) << QByteArray("#\n").repeated(21) << past.arg("20 rows");
    // The row has A, the name, 197 members x and a last one: 2 + 197 + 1 = 200 cells. The next
    // case has one member more, 201.
    QTest::newRow("as many cells as a table takes")
            << qsizetype(10) << "a: " + QByteArray("x,").repeated(197) + "x\n" << "";
    QTest::newRow("more cells than a table takes")
            << qsizetype(10) << "a: " + QByteArray("x,").repeated(198) + "x\n" << past.arg("200 cells");
    QTest::newRow("as many bytes as a table takes")
            << qsizetype(10) << "a: " + QByteArray(1995, 'x') + "\n" << ""; // A,a,xx...x and a line end
    // "A,a," and the line end are 5 bytes, so 1996 x make 2001, one past the bound.
    QTest::newRow("more bytes than a table takes")
            << qsizetype(10) << "a: " + QByteArray(1996, 'x') + "\n" << past.arg("2000 bytes");
    // Taken from readBoundsFor(), so the case follows when the default is changed.
    QTest::newRow("more rows than a table takes by default")
            << defaultMaxAliases << QByteArray("#\n").repeated(readBoundsFor(defaultMaxAliases).rows + 1)
            << past.arg(QString("%1 rows").arg(readBoundsFor(defaultMaxAliases).rows));
}

// A refusal is all or nothing: no table, no CSV text, and a single problem that says why.
void TestTableImport::noTable()
{
    QFETCH(qsizetype, maxAliases);
    QFETCH(QByteArray, file);
    QFETCH(QString, problem);
    // The Latin-1 case has the default bound as well but is quick; the word "rows" in the message
    // picks out the big one.
    if (maxAliases == defaultMaxAliases && problem.contains("rows"))
        LONG_RUN();
    // Has to be made before the import and live past it, as the bound it sets is the one the
    // import goes by.
    const MaxAliasesForCase bounds(maxAliases);
    const ImportedTable imported = importAliases(file, "aliases");
    QCOMPARE(imported.made, problem.isEmpty());
    // Not even the rows made before the bound was reached may be handed on.
    if (!problem.isEmpty())
        QCOMPARE(imported.csv, QByteArray());
    QCOMPARE(formatted(imported.problems), problem.isEmpty() ? QStringList() : QStringList{problem});
}

// With ImportLists::Shared, members that several aliases have in common go into one R row, and
// those aliases refer to it by name.
void TestTableImport::sharedLists_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("table");

    // The list is named after the first alias that has it, and its row stands just before that
    // alias. The order of members counts: bob, ann is not the list ann, bob, so other keeps its
    // own. That team was written over two lines makes no difference.
    QTest::newRow("two aliases of the same members")
            << QByteArray("# staff\nstaff: ann, bob\nteam: ann,\n bob\nother: bob, ann\n")
            << QByteArray("C,staff\nR,staff-members,ann,bob\nA,staff,staff-members\nA,team,staff-members\n"
                          "A,other,bob,ann\n");
    // x has the member Staff-Members, which would turn into a reference if a list got that name,
    // as names are compared ignoring case. So the list becomes staff-members-2.
    QTest::newRow("a name taken, ignoring case")
            << QByteArray("staff: ann, bob\nteam: ann, bob\nx: Staff-Members\n")
            << QByteArray("R,staff-members-2,ann,bob\nA,staff,staff-members-2\nA,team,staff-members-2\n"
                          "A,x,Staff-Members\n");
    // Members are compared as they stand, quotes included, and the comma inside "a, b" does not
    // part it.
    QTest::newRow("quoted members")
            << QByteArray("a: \"|/bin/v x\", \"a, b\"\nb: \"|/bin/v x\", \"a, b\"\n")
            << QByteArray("R,a-members,\"\"\"|/bin/v x\"\"\",\"\"\"a, b\"\"\"\nA,a,a-members\nA,b,a-members\n");
    // a and b share a single member, and a list would save nothing there; c has two, but no other
    // alias shares them.
    QTest::newRow("one member, or one alias, is no list")
            << QByteArray("a: x\nb: x\nc: y, z\n") << QByteArray("A,a,x\nA,b,x\nA,c,y,z\n");
    // The row whose name begins with "#" reads back as no alias at all, so
    // the table with lists would not expand to the literal one.
    QTest::newRow("kept literal when the lists would not give back the rows")
            << QByteArray("\"#x\": y\nstaff: ann, bob\nteam: ann, bob\n")
            << QByteArray("A,#x,y\nA,staff,ann,bob\nA,team,ann,bob\n");
}

// Lists change the form of the table, not what is said about the file: the problems must be those
// of an import without lists.
void TestTableImport::sharedLists()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, table);
    const ImportedTable imported = importAliases(file, "aliases", ImportLists::Shared);
    QVERIFY(imported.made);
    QCOMPARE(imported.csv, table);
    // Compared with a second import rather than with a fixed text, so the row that has a problem
    // needs no column for it.
    QCOMPARE(formatted(imported.problems), formatted(importAliases(file, "aliases").problems));
}

// Also supplies the rows of sheetRowsAreTheRowsOfTheCsvTable().
void TestTableImport::convertsBackToWhatTheFileSays_data()
{
    QTest::addColumn<ImportLists>("lists");
    QTest::newRow("literal") << ImportLists::Literal;
    QTest::newRow("shared lists") << ImportLists::Shared;
}

// Of random files of every kind of line, those whose every line the table
// carries convert back without a single message to a file that says the
// same; the others are reported.
void TestTableImport::convertsBackToWhatTheFileSays()
{
    QFETCH(ImportLists, lists);
    // A fixed seed gives the same 3000 files on each run, so a failure can be repeated. Changing
    // randomAliasesFile() changes the files, and with them the two counts at the end.
    QRandomGenerator random(20261231);
    int carried = 0, reported = 0;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray file = randomAliasesFile(random);
        const ImportedTable imported = importAliases(file, "aliases", lists);
        QVERIFY(imported.made);
        // One problem is enough to leave a file out, as its table need not convert back to the
        // same lines.
        if (!imported.problems.isEmpty()) {
            ++reported;
            continue;
        }
        ++carried;
        Problems problems;
        const QStringList lines = convertedLines(imported.csv, problems);
        // On failure prints the aliases file, its table and the messages, which is what is needed
        // to make a fixed case of it.
        QVERIFY2(problems.isEmpty(), qPrintable(file + "\n" + imported.csv + "\n" + described(problems).join('\n')));
        // Both sides go through the same reader and said(), so only differences in meaning count,
        // not those of line breaks or line ends. In the shared case it also shows that the
        // references were expanded to the members they came from.
        QCOMPARE(said(readAliases(lines, "aliases")), said(readAliases(file, "aliases")));
    }
    // Both kinds come up often enough to mean something.
    QCOMPARE_GT(carried, 500);
    // Each of the 3000 files is counted in one of the two, so neither kind can crowd out the other
    // unseen.
    QCOMPARE_GT(reported, 500);
}

// What a spreadsheet would change in the table is told: one warning of
// each kind, naming the first cells by their line of the table; the table
// is made all the same.
void TestTableImport::sheetWarnings_data()
{
    // The warnings are worked out for the format asked for, so the same file comes up with CSV,
    // ODS and XLSX and different expectations.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<ImportLists>("lists");
    QTest::addColumn<TableFormat>("format");
    QTest::addColumn<QStringList>("warnings");

    const ImportLists literal = ImportLists::Literal;
    // %1 is the number of cells and %2 the list of them.
    const QString retyped = "warning: t.csv: a spreadsheet program opening this CSV file takes %1 for numbers, dates, "
                            "times, truth values or formulas, and saves them changed: %2; written as an .ods or .xlsx "
                            "file (-o t.ods), every cell stays text";
    // Three cells look like numbers: 007, 1e5 and +1555. The address, a-b and x1 do not, nor does
    // the comment, in which the number and the date stand among other words.
    const QByteArray typed = "# 007 and 2024-01-02 in a comment stay\n007: ann\nroot: 1e5, +1555, ann@example.org, a-b, x1\n";
    QTest::newRow("CSV: names and members a spreadsheet re-types")
            << typed << literal << TableFormat::Csv
            << QStringList{retyped.arg("3 cells", "\"007\" (line 2), \"1e5\" (line 3), \"+1555\" (line 3)")};
    // The same file without any warning: a sheet marks its cells as text, so nothing in it is
    // re-typed.
    QTest::newRow("ODS: every cell is text") << typed << literal << TableFormat::Ods << QStringList();
    QTest::newRow("XLSX: every cell is text") << typed << literal << TableFormat::Xlsx << QStringList();
    QTest::newRow("CSV: the first five named, and a count")
            << QByteArray("a: 1, 2, 3\nb: 4, =sum, true, 12:30, 50%, x\n") << literal << TableFormat::Csv
            << QStringList{retyped.arg("8 cells", "\"1\" (line 1), \"2\" (line 1), \"3\" (line 1), \"4\" (line 2), "
                                                  "\"=sum\" (line 2) and 3 more")};
    QTest::newRow("CSV: members of a shared list, by the lines of the table")
            << QByteArray("# x\na: 1, 2\nb: 1, 2\n") << ImportLists::Shared << TableFormat::Csv
            << QStringList{retyped.arg("2 cells", "\"1\" (line 2), \"2\" (line 2)")};
    // The cell is a 1 and 300 zeros, 301 characters; the quote stops after 200, the 1 and 199
    // zeros.
    QTest::newRow("CSV: a long cell quoted cut")
            << "a: 1" + QByteArray(300, '0') + "\n" << literal << TableFormat::Csv
            << QStringList{retyped.arg("1 cell", "\"1" + QString(199, '0') + "...\" (301 characters) (line 1)")};

    // A sheet past a spreadsheet's columns is refused (sheetsASpreadsheetWouldCut).
    const QByteArray wide = "a: " + QByteArray("m,").repeated(maxSheetColumns) + "\nb: x\nc: " + QByteArray("m,").repeated(maxSheetColumns - 2) + "\n";
    // The A and the name come before the members, so the first row has 16,384 + 2 = 16,386 cells.
    // The row of c has 16,382 + 2 = 16,384, just fits, and so is not named. The comma at the end
    // of a line adds no cell.
    QTest::newRow("CSV: a row too long for a spreadsheet")
            << wide << literal << TableFormat::Csv
            << QStringList{"warning: t.csv: 1 row holds more than 16,384 cells, the columns a spreadsheet program has; "
                           "it drops the cells past them as it opens the file: line 1 (16,386 cells)"};
    // The longest row that fits, 16,384 cells, passes without a word.
    QTest::newRow("ODS: a row as long as a spreadsheet's") << "c: " + QByteArray("m,").repeated(maxSheetColumns - 2) + "\n"
                                                           << literal << TableFormat::Ods << QStringList();
    // A sheet past a spreadsheet's rows is refused; a CSV table is written.
    QTest::newRow("CSV: more rows than a spreadsheet keeps")
            << QByteArray("#\n").repeated(spreadsheetRows) + "root: ann\n" << literal << TableFormat::Csv
            << QStringList{"warning: t.csv: this CSV file holds 1,048,577 rows; Excel and LibreOffice Calc keep "
                           "1,048,576 and drop the rest as they open it, line 1,048,577; edit it with a text editor "
                           "instead"};
    // One comment row fewer than the limit and one alias make 1,048,576 rows, the most a sheet may
    // have.
    QTest::newRow("XLSX: as many rows as a spreadsheet keeps")
            << QByteArray("#\n").repeated(spreadsheetRows - 1) + "root: ann\n" << literal << TableFormat::Xlsx
            << QStringList();

    // Three cells around the limit: a's member has exactly 32,767 characters and is fine, b's has
    // one more, and the comment has 40,000.
    const QByteArray longCells = "a: " + QByteArray(maxExcelCellCharacters, 'x') + "\nb: " + QByteArray(maxExcelCellCharacters + 1, 'x')
            + "\n# " + QByteArray(40000, 'c') + "\n";
    // The same words for CSV and XLSX but for the name of the file; ODS has no such limit, and so
    // no warning.
    const QString longCellsWarning = "warning: t.%1: 2 cells hold more than 32,767 characters, as many as Excel keeps in a "
                                     "cell, and Calc as it saves an .xlsx file; the rest is cut: line 2 (32,768 characters), "
                                     "line 3 (40,000 characters); an .ods file keeps them (-o t.ods)";
    QTest::newRow("CSV: cells too long for Excel") << longCells << literal << TableFormat::Csv
                                                   << QStringList{longCellsWarning.arg("csv")};
    QTest::newRow("XLSX: cells too long for Excel") << longCells << literal << TableFormat::Xlsx
                                                    << QStringList{longCellsWarning.arg("xlsx")};
    QTest::newRow("ODS: cells too long for Excel") << longCells << literal << TableFormat::Ods << QStringList();

    // Only the tab inside the parentheses is still a tab in the cell; that between Joe and User
    // has become a space. So a single cell is warned about.
    const QByteArray tabs = "#\t>> tab\na: x (a\tb), Joe\tUser <joe@example.org>\n";
    // A comment row loses its tabs in Calc unsaid.
    QTest::newRow("ODS: tabs, which Calc drops")
            << tabs << literal << TableFormat::Ods
            << QStringList{"warning: t.ods: 1 cell holds a tab, which Calc drops as it opens an .ods file, joining "
                           "the words around it: \"x (a\\tb)\" (line 2); an .xlsx file keeps it (-o t.xlsx)"};
    QTest::newRow("XLSX: tabs") << tabs << literal << TableFormat::Xlsx << QStringList();
    QTest::newRow("CSV: tabs") << tabs << literal << TableFormat::Csv << QStringList();
}

// Warnings do not stop the import: `made` is true in each case.
void TestTableImport::sheetWarnings()
{
    // Applies to all the rows, as some hold more than a million lines.
    LONG_RUN();
    QFETCH(QByteArray, file);
    QFETCH(ImportLists, lists);
    QFETCH(TableFormat, format);
    QFETCH(QStringList, warnings);
    const QString extension = format == TableFormat::Csv ? "csv" : format == TableFormat::Ods ? "ods" : "xlsx";
    const ImportedTable imported = importAliases(file, "aliases", lists, {format, "t." + extension});
    QVERIFY(imported.made);
    // described() puts "warning: " or "error: " before a message, which formatted() does not, so
    // the severity is checked here as well.
    QCOMPARE(described(imported.problems), warnings);
    // A table comes in one of two forms: as text in `csv` for a CSV table, as cells in `rows` for
    // a sheet. The other is empty.
    QCOMPARE(imported.csv.isEmpty(), format != TableFormat::Csv);
    QCOMPARE(imported.rows.isEmpty(), format == TableFormat::Csv);
}

// The counterpart of sheetWarnings_data(): what is a warning for CSV is an error for a sheet,
// since a sheet exists to be opened in a spreadsheet.
void TestTableImport::sheetsASpreadsheetWouldCut_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<ImportLists>("lists");
    QTest::addColumn<TableFormat>("format");
    QTest::addColumn<QStringList>("problems");

    const ImportLists literal = ImportLists::Literal;
    // %1 is the extension and %2 the limit that was passed. Both are given in one call of arg(),
    // so a percent sign in the second text can't be taken for a place.
    const QString refused = "error: t.%1: %2: import to a .csv file instead (-o t.csv); nothing is written";
    const QString rowsPast = "this sheet would hold %1 rows; Excel and LibreOffice Calc keep 1,048,576 and drop the "
                             "rest, %2";
    // Comments first: those after an alias might belong to it. The lines'
    // own problems are told as well.
    QTest::newRow("XLSX: one row more than a spreadsheet keeps, and a line the table can't carry")
            << QByteArray("#\n").repeated(spreadsheetRows - 1) + "root: ann\nRoot: bob\n" << literal << TableFormat::Xlsx
            << QStringList{"error: " + cantCarry.arg(spreadsheetRows + 1) + "alias \"Root\" has the name of the alias on "
                                                                            "line 1048576 (names are compared ignoring case); "
                                                                            "the mail system keeps the first, so this line is "
                                                                            "left out",
                           refused.arg("xlsx", rowsPast.arg("1,048,577", "row 1,048,577"))};
    // The rows written count, a shared list's among them: without it the
    // table would fit.
    QTest::newRow("ODS: a shared list's row past the last")
            << QByteArray("#\n").repeated(spreadsheetRows - 2) + "a: x, y\nb: x, y\n" << ImportLists::Shared << TableFormat::Ods
            << QStringList{refused.arg("ods", rowsPast.arg("1,048,577", "row 1,048,577"))};
    // 16,384 members with the A and the name in front make 16,386 cells; the short row after it is
    // not named.
    const QByteArray wide = "a: " + QByteArray("m,").repeated(maxSheetColumns) + "\nb: x\n";
    const QString wideRows = "1 row would hold more than 16,384 cells, the columns Excel and LibreOffice Calc have; they "
                             "drop the cells past them, and Rostrel reads no sheet with a cell past them: line 1 (16,386 cells)";
    // Line numbers in the message are those of the table.
    QTest::newRow("ODS: a row of more cells than a spreadsheet has columns")
            << wide << literal << TableFormat::Ods << QStringList{refused.arg("ods", wideRows)};
    QTest::newRow("XLSX: a row of more cells than a spreadsheet has columns")
            << wide << literal << TableFormat::Xlsx << QStringList{refused.arg("xlsx", wideRows)};
}

// A sheet that a spreadsheet opening it would cut is not made: one error
// says which limit and which rows, and suggests CSV.
void TestTableImport::sheetsASpreadsheetWouldCut()
{
    LONG_RUN();
    QFETCH(QByteArray, file);
    QFETCH(ImportLists, lists);
    QFETCH(TableFormat, format);
    QFETCH(QStringList, problems);
    const ImportedTable imported = importAliases(file, "aliases", lists, {format, format == TableFormat::Ods ? "t.ods" : "t.xlsx"});
    QVERIFY(!imported.made);
    // The problems of the lines come first and the refusal last, as the first case shows.
    QCOMPARE(described(imported.problems), problems);
    QVERIFY(imported.rows.isEmpty());
    QVERIFY(imported.csv.isEmpty());
}

void TestTableImport::sheetRowsAreTheRowsOfTheCsvTable_data()
{
    // A data function is an ordinary method, so its columns and rows can be added to this test by
    // calling it.
    convertsBackToWhatTheFileSays_data();
}

// Written as a spreadsheet, the table holds the cells the CSV table holds,
// row by row: quoted as the CSV is, they give its very bytes.
void TestTableImport::sheetRowsAreTheRowsOfTheCsvTable()
{
    QFETCH(ImportLists, lists);
    // A fixed seed again, so that a failing file comes up on the next run too.
    QRandomGenerator random(7);
    for (int i = 0; i < 1000; ++i) {
        // Files with problems are not skipped here: escaped cells must be the same in both forms
        // as well.
        const QByteArray file = randomAliasesFile(random);
        const ImportedTable csv = importAliases(file, "aliases", lists);
        // The ODS form stands for sheets in general, as it is `rows` that is compared and not a
        // written file.
        const ImportedTable sheet = importAliases(file, "aliases", lists, {TableFormat::Ods, "t.ods"});
        QVERIFY(csv.made && sheet.made);
        QString quoted;
        for (const QStringList &row : sheet.rows) {
            // Each cell is quoted by the program's own function and joined with commas, with a
            // line end after each row. A row with too many or too few cells, or a cell changed for
            // the sheet, then shows as a difference in bytes.
            QStringList cells;
            for (const QString &cell : row)
                cells.append(quoteCsvItem(cell));
            quoted += cells.join(',') + '\n';
        }
        QCOMPARE(quoted.toUtf8(), csv.csv);
    }
}

void TestTableImport::tableProblemsApart_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TableFormat>("format");
    // False for a table that has no final name yet, when a warning about the written file would
    // come too early.
    QTest::addColumn<bool>("warned");
    QTest::addColumn<QStringList>("ofTheLines");
    QTest::addColumn<QStringList>("ofTheTable");

    const QByteArray file = "root: r\\oot\nteam: 007\n";
    const QStringList ofTheLines{"error: " + cantCarry.arg(1) + "member \"r\\oot\" of alias \"root\" holds a backslash "
                                                                "outside double quotes, which the mail system reads as an escape"};
    const QString retyped = "warning: t.csv: a spreadsheet program opening this CSV file takes 1 cell for numbers, dates, "
                            "times, truth values or formulas, and saves them changed: \"007\" (line 2); written as an "
                            ".ods or .xlsx file (-o t.ods), every cell stays text";
    QTest::newRow("CSV") << file << TableFormat::Csv << true << ofTheLines << QStringList{retyped};
    QTest::newRow("ODS") << file << TableFormat::Ods << true << ofTheLines << QStringList();
    // The window's import, before the table is named and saved.
    QTest::newRow("CSV, not named yet") << file << TableFormat::Csv << false << ofTheLines << QStringList();
    // Too wide for a sheet: 16,386 cells.
    const QByteArray wide = "a: " + QByteArray("m,").repeated(maxSheetColumns) + "\n";
    // `warned` silences warnings but not this error, since no sheet can be made whatever its name.
    // The message says t.csv because the test passes that name for every format.
    QTest::newRow("a sheet refused, even not named yet")
            << wide << TableFormat::Ods << false << QStringList()
            << QStringList{"error: t.csv: 1 row would hold more than 16,384 cells, the columns Excel and LibreOffice "
                           "Calc have; they drop the cells past them, and Rostrel reads no sheet with a cell past them: "
                           "line 1 (16,386 cells): import to a .csv file instead (-o t.csv); nothing is written"};
}

// The problems of the table itself come last, and apart as well; a table
// not named yet has no warnings.
void TestTableImport::tableProblemsApart()
{
    QFETCH(QByteArray, file);
    QFETCH(TableFormat, format);
    QFETCH(bool, warned);
    QFETCH(QStringList, ofTheLines);
    QFETCH(QStringList, ofTheTable);
    const ImportedTable imported = importAliases(file, "aliases", ImportLists::Literal, {format, "t.csv", warned});
    QCOMPARE(described(imported.tableProblems), ofTheTable);
    // `problems` holds both sorts, those of the lines before those of the table, so a caller that
    // shows tableProblems separately must not show them twice.
    QCOMPARE(described(imported.problems), ofTheLines + ofTheTable);
}

// Past the problems kept, the table's warning is only counted among the
// problems, and is still there apart.
void TestTableImport::tableProblemsApartOfAFlood()
{
    // Each flooding line gives one problem, so there are ten more than are kept. The last line,
    // 007, adds a warning of the table.
    const QByteArray flood = QByteArray("a: x\vy\n").repeated(Problems::maxProblemsKept + 10) + "b: 007\n";
    const ImportedTable imported = importAliases(flood, "aliases", ImportLists::Literal, {TableFormat::Csv, "t.csv"});
    QVERIFY(imported.made);
    // Those kept and, after them, one entry that counts the others.
    QCOMPARE(imported.problems.size(), Problems::maxProblemsKept + 1);
    // Ten from the lines and one from the table make 11.
    QVERIFY(imported.problems.at(Problems::maxProblemsKept).text.startsWith("11 more problems not shown"));
    // The table's own list is not cut by the flood, so its warning can still be shown in full.
    QCOMPARE(imported.tableProblems.size(), 1);
    QCOMPARE(imported.tableProblems.first().file, "t.csv");
    QVERIFY(imported.tableProblems.first().text.contains("\"007\" (line 1,011)"));
}

void TestTableImport::savedAsItsNameSays_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Replacing>("replacing");
    QTest::addColumn<TableFormat>("format");

    QTest::newRow("CSV") << "t.csv" << Replacing::Refused << TableFormat::Csv;
    // A name without an extension, or with one that is no spreadsheet's, as in the next row, gives
    // CSV.
    QTest::newRow("no extension") << "t" << Replacing::Refused << TableFormat::Csv;
    QTest::newRow("another extension") << "t.txt" << Replacing::Refused << TableFormat::Csv;
    QTest::newRow("ods") << "t.ods" << Replacing::Refused << TableFormat::Ods;
    // Extensions are compared ignoring case.
    QTest::newRow("ods in capitals") << "T.ODS" << Replacing::Refused << TableFormat::Ods;
    QTest::newRow("xlsx") << "t.Xlsx" << Replacing::Refused << TableFormat::Xlsx;
    QTest::newRow("an existing table, replaced") << "kept.csv" << Replacing::Allowed << TableFormat::Csv;
    QTest::newRow("an existing sheet, replaced") << "kept.ods" << Replacing::Allowed << TableFormat::Ods;
    // Replacing through a link writes to the file it leads to, kept.csv, and leaves the link.
    QTest::newRow("a link to a table, replaced") << "link.csv" << Replacing::Allowed << TableFormat::Csv;
}

// Saved in the format its name says, the problems of its lines told; a
// link is followed to the table it leads to.
void TestTableImport::savedAsItsNameSays()
{
    QFETCH(QString, name);
    QFETCH(Replacing, replacing);
    QFETCH(TableFormat, format);
    // The rows use names without a folder, so the working directory must be the scratch one before
    // the first file is written.
    const ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    writeFile("kept.csv", "A,kept,x\n");
    // Not a real sheet: the old bytes are never read as one, only replaced.
    writeFile("kept.ods", "kept");
    QVERIFY(QFile::link("kept.csv", "link.csv"));
    const QByteArray file = "root: ann\nteam: r\\oot\n";
    const SavedTable saved = saveImportedTable(file, "aliases", ImportLists::Literal, name, replacing);
    QVERIFY(saved.saved);
    QCOMPARE(saved.error, QString());
    QCOMPARE(formatted(saved.problems), QStringList{cantCarry.arg(2) + "member \"r\\oot\" of alias \"team\" holds a "
                                                    "backslash outside double quotes, which the mail system reads as an "
                                                    "escape"});
    // The import may have nothing to say about the table itself here, so what is in `problems`
    // comes from the lines alone.
    QVERIFY(saved.tableProblems.isEmpty());
    QCOMPARE(saved.notes, QStringList());
    const QByteArray bytes = readFile(name);
    QString mismatch;
    // Judged from the bytes written, so a CSV text saved under the name of a sheet would fail
    // here.
    QCOMPARE(detectTableFormat(bytes, name, mismatch), format);
    if (format == TableFormat::Csv)
        QCOMPARE(bytes, "A,root,ann\nA,team,r\\oot\n");
    // For the link the file behind it is looked at; link.csv must still be a link, and not have
    // been replaced by a file of its own.
    QVERIFY(QFileInfo(name == "link.csv" ? "kept.csv" : name).isFile());
    QVERIFY(QFileInfo("link.csv").isSymLink());
}

// Each refusal starts with the name as it was given, capitals included.
void TestTableImport::saveRefuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Replacing>("replacing");
    QTest::addColumn<QString>("refusal");

    // Spreadsheet formats that Rostrel does not write are refused, where an unknown extension such
    // as .txt simply gives CSV: a CSV text under one of these names would not be what the name
    // says.
    const QString unwritten = ": a table is written as CSV, .ods or .xlsx; give it one of those names";
    QTest::newRow("flat OpenDocument") << "t.fods" << Replacing::Allowed << "t.fods" + unwritten;
    QTest::newRow("Excel with macros, in capitals") << "t.XLSM" << Replacing::Allowed << "t.XLSM" + unwritten;
    QTest::newRow("old Excel") << "t.xls" << Replacing::Allowed << "t.xls" + unwritten;
    QTest::newRow("binary Excel") << "t.xlsb" << Replacing::Allowed << "t.xlsb" + unwritten;
    // Writing the table there would destroy the aliases file it is made from, so this holds even
    // with Replacing::Allowed.
    const QString itself = ": is the aliases file being imported; give the table another name";
    QTest::newRow("the aliases file") << "aliases" << Replacing::Allowed << "aliases" + itself;
    QTest::newRow("a link to it") << "link" << Replacing::Allowed << "link" + itself;
    // A hard link has another name and is no link to follow, so comparing paths would not find it;
    // it has to be recognised as the same file.
    QTest::newRow("a hard link to it") << "hard-link" << Replacing::Allowed << "hard-link" + itself;
    const QString irregular = ": is no regular file; a table replaces only a regular file";
    QTest::newRow("a FIFO") << "fifo" << Replacing::Allowed << "fifo" + irregular;
    QTest::newRow("a folder") << "folder" << Replacing::Allowed << "folder" + irregular;
    QTest::newRow("a link to a folder") << "folder-link" << Replacing::Allowed << "folder-link" + irregular;
    // Nothing exists where it leads, but it is not taken for a free name.
    QTest::newRow("a dangling link") << "dangling" << Replacing::Allowed << "dangling" + irregular;
    // What the name is counts before whether it may be replaced: the message is not "exists
    // already", as -f would not help.
    QTest::newRow("a FIFO, not to be replaced") << "fifo" << Replacing::Refused << "fifo" + irregular;
    QTest::newRow("a table, not to be replaced") << "kept.csv" << Replacing::Refused
                                                 << "kept.csv: exists already; -f replaces it";
    QTest::newRow("a sheet, not to be replaced") << "kept.ods" << Replacing::Refused
                                                 << "kept.ods: exists already; -f replaces it";
}

// A name refused imports nothing and leaves every file as it was.
void TestTableImport::saveRefuses()
{
    QFETCH(QString, name);
    QFETCH(Replacing, replacing);
    QFETCH(QString, refusal);
    const ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    // This file would bring a warning about 007 if it were imported as CSV, so the empty list of
    // problems further down shows that the import did not run.
    const QByteArray file = "root: 007\n";
    writeFile("aliases", file);
    writeFile("kept.csv", "A,kept,x\n");
    writeFile("kept.ods", "kept");
    QVERIFY(QFile::link("aliases", "link"));
    // Made with the system call, as QFile::link() makes symbolic links.
    QCOMPARE(::link("aliases", "hard-link"), 0);
    QCOMPARE(::mkfifo("fifo", 0644), 0);
    QVERIFY(QDir().mkdir("folder"));
    QVERIFY(QFile::link("folder", "folder-link"));
    QVERIFY(QFile::link("nowhere", "dangling"));
    // QDir::System is needed to list the FIFO and the dangling link; without it, their
    // disappearance would go unseen.
    const QStringList before = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

    // Asked by itself first, the question must give the same text as the save does, and must
    // change nothing.
    QCOMPARE(refusedTable(name, "aliases", replacing), refusal);
    const SavedTable saved = saveImportedTable(file, "aliases", ImportLists::Literal, name, replacing);
    QVERIFY(!saved.saved);
    QCOMPARE(saved.error, refusal);
    QVERIFY(saved.problems.isEmpty());
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
    QCOMPARE(readFile("aliases"), file);
    QCOMPARE(readFile("kept.csv"), "A,kept,x\n");
    QCOMPARE(readFile("kept.ods"), "kept");
    // A table must not end up inside the folder whose name was given.
    QVERIFY(QDir("folder").isEmpty());
}

// An old table writable by others is replaced by one that is not, and the
// save says so.
void TestTableImport::saveSaysWhatTheReplacementChanged()
{
    const ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    writeFile("open.csv", "A,kept,x\n");
    // Set with chmod, as the umask would usually take the write bit for others from a new file.
    QCOMPARE(::chmod("open.csv", 0666), 0);
    const SavedTable saved = saveImportedTable("root: ann\n", "aliases", ImportLists::Literal, "open.csv",
                                               Replacing::Allowed);
    QVERIFY(saved.saved);
    // 0666 without the write bit for others, 0002, is 0664. The rest of the mode is kept, the
    // group's write bit included. This is a note and not a problem, as the table was saved as
    // asked.
    QCOMPARE(saved.notes, QStringList{"open.csv was writable by others (mode 0666; now 0664): the new file is not"});
    QCOMPARE(readFile("open.csv"), "A,root,ann\n");
    // Asks the system itself, so that the note is checked against what really happened to the
    // file.
    struct stat status;
    QCOMPARE(::stat("open.csv", &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0664));
}

// A sheet that a spreadsheet would cut is not saved, not even over an old
// one; the error of the table says why.
void TestTableImport::sheetASpreadsheetWouldCutIsNotSaved()
{
    const ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    writeFile("t.xlsx", "kept");
    // The first line is in order and the second is too wide; one such row refuses the whole sheet.
    const QByteArray wide = "root: ann\na: " + QByteArray("m,").repeated(maxSheetColumns) + "\n";
    const SavedTable saved = saveImportedTable(wide, "aliases", ImportLists::Literal, "t.xlsx", Replacing::Allowed);
    QVERIFY(!saved.saved);
    // `error` is for a name refused or a file not written. A table that could not be made is told
    // in the problems, so a caller has to look at `saved` and can't rely on an error text.
    QCOMPARE(saved.error, QString());
    const QStringList refusal{"error: t.xlsx: 1 row would hold more than 16,384 cells, the columns Excel and LibreOffice "
                              "Calc have; they drop the cells past them, and Rostrel reads no sheet with a cell past "
                              "them: line 2 (16,386 cells): import to a .csv file instead (-o t.csv); nothing is written"};
    QCOMPARE(described(saved.tableProblems), refusal);
    // The lines have no problems of their own, so both lists hold just the refusal.
    QCOMPARE(described(saved.problems), refusal);
    // The old bytes are still there although replacing was allowed: the table is judged before the
    // file is touched.
    QCOMPARE(readFile("t.xlsx"), "kept");
    QCOMPARE(QDir().entryList(QDir::Files), QStringList{"t.xlsx"});
}

// No application object is made: these tests need neither an event loop nor the program's
// arguments.
QTEST_APPLESS_MAIN(TestTableImport)
#include "tst_tableimport.moc"
