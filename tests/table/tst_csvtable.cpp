// CSV lines to alias table rows, and whole files with what they hold that
// the aliases file could not carry.

#include "table/csvtable.h"
#include "longruns.h"
#include "maxaliases.h"
#include "problems.h"

#include <QtTest>

using namespace rostrel;

namespace {

// Feeds CSV text to the reader at four depths: the length count of UTF-8 bytes, one line through
// csvRow, bytes in memory through csvTable, and a file on disk through loadCsv. The data functions
// hold the input beside the expected rows or message texts, and the test of the same name fetches
// them case by case and compares them exactly, so a changed wording in a message fails here too.
// The csvRow cases run a second time through csvTable, which ties the two ways of splitting a line
// together. blankRow is the row expected for a line that is left with no cell.
const QStringList blankRow{"B", "", ""};

// `text` as UTF-16 after its byte-order mark, each code unit as it is: a
// surrogate without its pair too, which no encoder writes.
QByteArray utf16(const QString &text, QSysInfo::Endian order = QSysInfo::LittleEndian)
{
    // The mark goes through the same loop as the text, so its bytes follow `order` too: FF FE for
    // little-endian, FE FF for big-endian. A reader can tell the order from them.
    QByteArray bytes;
    for (QChar c : QChar(0xfeff) + text) {
        // U+0142 has low byte 42 and high byte 01, so it is written 42 01 in little-endian order
        // and 01 42 in big-endian order. A surrogate is split like any other code unit.
        const char low = char(c.unicode() & 0xff), high = char(c.unicode() >> 8);
        bytes.append(order == QSysInfo::LittleEndian ? low : high);
        bytes.append(order == QSysInfo::LittleEndian ? high : low);
    }
    return bytes;
}

} // namespace

// Qt Test runs the private slots as tests and calls the slot of the same name plus `_data` first
// to fill the table. Both names must change together, or QFETCH finds no data.
class TestCsvTable : public QObject
{
    Q_OBJECT

private slots:
    void utf16Length_data();
    void utf16Length();
    void csvRow_data();
    void csvRow();
    void loadedRow_data();
    void loadedRow();
    void loadCsv_data();
    void loadCsv();
    void tooLargeTablesStop_data();
    void tooLargeTablesStop();
    void manyProblemsAreCounted_data();
    void manyProblemsAreCounted();
    void contentProblems_data();
    void contentProblems();
    void unreadableFileEmptiesTheTable_data();
    void unreadableFileEmptiesTheTable();
};

void TestCsvTable::utf16Length_data()
{
    QTest::addColumn<QString>("text");

    // ASCII is counted a word at a time, the rest byte by byte.
    QTest::newRow("empty") << QString();
    QTest::newRow("short ASCII") << "root";
    QTest::newRow("ASCII of two words and more") << "postmaster@example.org";
    // Eight ASCII bytes, then two bytes for one code unit: 10 bytes must count as 9. The last
    // character begins right after eight bytes of ASCII.
    QTest::newRow("two bytes last of nine") << "abcdefgh\u00e9";
    // The first character takes three bytes, so the ASCII after it starts at an odd offset: 13
    // bytes, 11 code units.
    QTest::newRow("three bytes first") << "\u20acabcdefghij";
    // A character outside the BMP is a surrogate pair in UTF-16, so the bytes 1 + 4 + 1 must count
    // as 1 + 2 + 1 = 4 code units.
    QTest::newRow("four bytes, two code units") << "a\U0001F600b";
    QTest::newRow("a byte-order mark") << "\ufeffroot";
}

void TestCsvTable::utf16Length()
{
    QFETCH(QString, text);
    // The namespace is spelled out because plain utf16Length would find the test slot, which takes
    // no argument. QString::size() counts UTF-16 code units, so the text itself supplies the
    // expected number.
    QCOMPARE(rostrel::utf16Length(text.toUtf8()), text.size());
}

void TestCsvTable::csvRow_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("row");

    QTest::newRow("alias") << "A,staff,ann,bob" << QStringList{"A", "staff", "ann", "bob"};
    QTest::newRow("reference") << "R,admins,carl,dora" << QStringList{"R", "admins", "carl", "dora"};
    // Two rules meet here: an empty cell is dropped, and a cell that starts with # ends the row.
    QTest::newRow("empty cell and comment cell")
            << "A,root,admins,,#old entry" << QStringList{"A", "root", "admins"};
    QTest::newRow("comment row") << "C,Staff lists" << QStringList{"C", "Staff lists"};
    QTest::newRow("spaces kept") << "A, ann ,x" << QStringList{"A", " ann ", "x"};
    QTest::newRow("quoted comma") << "\"A\",\"a,b\",c" << QStringList{"A", "a,b", "c"};
    QTest::newRow("empty line") << "" << blankRow;
    QTest::newRow("comment line") << "#note" << blankRow;
    QTest::newRow("commas only") << ",,," << blankRow;
    QTest::newRow("hash inside a cell") << "x#y,z" << QStringList{"x#y", "z"};
    QTest::newRow("trailing comma") << "A,x," << QStringList{"A", "x"};
    // Since empty cells are dropped wherever they stand, the tag need not be in the first column.
    // The row no longer tells which column a cell came from.
    QTest::newRow("leading and double commas") << ",A,,x" << QStringList{"A", "x"};
    // White space is content: the cell is neither trimmed nor taken as empty, so this is not a
    // blank row.
    QTest::newRow("spaces only") << "   " << QStringList{"   "};
    // The # is looked for after the quotes are taken off, so quoting does not protect it. The row
    // ends at its first cell and comes out blank.
    QTest::newRow("quoted hash starts a comment") << "\"#A\",x" << blankRow;
    QTest::newRow("two quotes are an empty cell") << "A,\"\",x" << QStringList{"A", "x"};
    QTest::newRow("hash after a space is text") << "A,x #y" << QStringList{"A", "x #y"};
    // The two quotes open and close an empty run and vanish, which leaves # as the first character
    // of the cell. The comment then takes z with it.
    QTest::newRow("comment cell after a quote") << "A,x,\"\"#y,z" << QStringList{"A", "x"};
    QTest::newRow("unclosed quote runs to the end") << "A,\"x,y" << QStringList{"A", "x,y"};
    QTest::newRow("lower-case tag kept") << "a,x" << QStringList{"a", "x"};
    // Inside a quoted run, two quotes are one literal quote.
    QTest::newRow("a quoted command as a spreadsheet saves it")
            << "A,vac,\"\"\"|/usr/bin/vacation carl\"\"\"" << QStringList{"A", "vac", "\"|/usr/bin/vacation carl\""};
    // The first quote opens the run, the pair in the middle gives one quote, and the last one
    // closes it: x\"y without the backslash.
    QTest::newRow("doubled quote inside quotes") << "\"x\"\"y\",z" << QStringList{"x\"y", "z"};
    // Four quotes: one opens, two give a literal quote, one closes. The cell holds a single
    // character and so is not empty.
    QTest::newRow("a cell of one quote") << "A,\"\"\"\"" << QStringList{"A", "\""};
    // Outside a run the first quote opens one and the second closes it at once, so neither reaches
    // the cell.
    QTest::newRow("doubled quote outside quotes is dropped") << "a\"\"b,c" << QStringList{"ab", "c"};
    // A run may begin and end in the middle of a cell. The comma between b and c lies inside it
    // and is text; the one before e is outside and separates.
    QTest::newRow("quote pairs across a comma") << "a\"b,c\"d,e" << QStringList{"ab,cd", "e"};
    // After the a, the pair is a literal quote and does not close the run, so the next comma is
    // still text. The quote after b closes the run, and the comma before c separates.
    QTest::newRow("a literal quote keeps the run open") << "\"a\"\",b\",c" << QStringList{"a\",b", "c"};
}

void TestCsvTable::csvRow()
{
    QFETCH(QString, line);
    QFETCH(QStringList, row);
    QCOMPARE(::csvRow(line), row);
}

// A line of a file splits as csvRow splits it, whether it holds quotes
// (split cell by cell) or not (scanned with its line end).
void TestCsvTable::loadedRow_data()
{
    // Sharing the cases means that a line added for csvRow is also checked through csvTable, with
    // each line end.
    csvRow_data();
}

void TestCsvTable::loadedRow()
{
    QFETCH(QString, line);
    QFETCH(QStringList, row);
    for (const char *end : {"\n", "\r\n", "\r"}) {
        // Filled but not compared: some of these lines, such as the one with an unclosed quote, do
        // report a problem, and the row must come out the same all the same.
        Problems problems;
        // The second row shows where the first one ended. If CR LF counted as two line ends, a
        // blank row would stand between them and the size would be 3; an unclosed quote must not
        // run on into it either.
        const AliasTable table = csvTable(line.toUtf8() + end + "A,next,x", "t.csv", problems);
        QCOMPARE(table.size(), qsizetype(2));
        QCOMPARE(table.rowTexts(0), row);
        QCOMPARE(table.rowTexts(1), (QStringList{"A", "next", "x"}));
    }
    // The last line, without its line end; an empty one is no line.
    Problems problems;
    const AliasTable last = csvTable(line.toUtf8(), "t.csv", problems);
    // The empty line is where the two ways differ: csvRow gives blankRow for it, while a file
    // without bytes has no row.
    QCOMPARE(last.toRows(), line.isEmpty() ? QList<QStringList>() : QList<QStringList>{row});
}

void TestCsvTable::loadCsv_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<AliasTable>("table");

    QTest::newRow("empty file") << QByteArray() << AliasTable{};
    // Each line end closes one line, and nothing follows the third, so there are three blank rows
    // and not four.
    QTest::newRow("three empty lines") << QByteArray("\n\n\n") << AliasTable{blankRow, blankRow, blankRow};
    QTest::newRow("rows in file order")
            << QByteArray("A,a,x\nC,c\n") << AliasTable{{"A", "a", "x"}, {"C", "c"}};
    QTest::newRow("no line end at the end")
            << QByteArray("A,a,x\nA,b,y") << AliasTable{{"A", "a", "x"}, {"A", "b", "y"}};
    QTest::newRow("CR LF") << QByteArray("A,a,x\r\nA,b,y\r\n")
                           << AliasTable{{"A", "a", "x"}, {"A", "b", "y"}};
    // The literal is split after the mark because a hex escape takes in as many hex digits as
    // follow, and the A would be read as part of \xbf.
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf" "A,a,x\n") << AliasTable{{"A", "a", "x"}};
    QTest::newRow("UTF-8") << QByteArray("A,caf\xc3\xa9,\xc5\x82ukasz\n")
                           << AliasTable{{"A", QString::fromUtf8("caf\u00e9"), QString::fromUtf8("\u0142ukasz")}};
    QTest::newRow("CR line ends") << QByteArray("A,a,x\rA,b,y\r")
                                  << AliasTable{{"A", "a", "x"}, {"A", "b", "y"}};
    // CR LF is one line end, so the lone CR after it closes an empty line of its own. The next two
    // lines end with LF and with the end of the content.
    QTest::newRow("mixed line ends") << QByteArray("A,a,x\r\n\rA,b,y\nA,c,z")
                                     << AliasTable{{"A", "a", "x"}, blankRow, {"A", "b", "y"}, {"A", "c", "z"}};
    QTest::newRow("byte-order mark alone") << QByteArray("\xef\xbb\xbf") << AliasTable{};
    // The mark is skipped before lines are split, so it leaves an empty line here, and no line at
    // all in the case above.
    QTest::newRow("byte-order mark and a line end") << QByteArray("\xef\xbb\xbf\n") << AliasTable{blankRow};
    // The length is given because the literal holds NUL bytes, at the first of which it would
    // otherwise end. The 18 bytes are the mark and eight code units, so the content ends with C.
    QTest::newRow("UTF-16 with its byte-order mark")
            << QByteArray("\xff\xfe" "A\0,\0x\0,\0\xe9\0\r\0\n\0C\0\n\0", 18)
            << AliasTable{{"A", "x", QString::fromUtf8("\u00e9")}, {"C"}};
    QTest::newRow("UTF-16 with a character outside the BMP")
            << utf16(u"A,x,\U0001F600\nA,\u0142ukasz,y\n"_qs)
            << AliasTable{{"A", "x", "\U0001F600"}, {"A", "\u0142ukasz", "y"}};
    // U+10400 is the pair D801 DC00. The byte order changes within each code unit, not the order
    // of the two units, so the pair must still join to one character.
    QTest::newRow("UTF-16, big-endian") << utf16(u"A,x,\U00010400\n"_qs, QSysInfo::BigEndian)
                                        << AliasTable{{"A", "x", "\U00010400"}};
}

void TestCsvTable::loadCsv()
{
    QFETCH(QByteArray, content);
    QFETCH(AliasTable, table);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath("table.csv");
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing writes out what QFile still buffers; loadCsv opens the file by name and could
    // otherwise find it short.
    file.close();

    // Starts with a row of its own, so that a load which adds to the table instead of replacing
    // its content fails the comparison.
    AliasTable loaded{{"old", "row"}};
    Problems problems;
    QCOMPARE(::loadCsv(name, loaded, problems), LoadResult::Loaded);
    QCOMPARE(loaded, table);
    QCOMPARE(described(problems), QStringList());
}

// A table past the bound of aliases, rows or cells is an error at the
// first row past it, and the rest is not read; one at the bound is read
// whole. The bounds are lowered (--max-aliases 10: 10 aliases, 20 rows,
// 200 cells) but for the default ones, a long run.
void TestCsvTable::tooLargeTablesStop_data()
{
    QTest::addColumn<qsizetype>("maxAliases");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qsizetype>("rowsRead");
    QTest::addColumn<QString>("problem"); // "" for none

    // The two-argument arg calls below fill both places at once: the line of the row that went
    // past, and the bound with its unit.
    const QString past = QStringLiteral("error: t.csv:%1: the table holds more than %2, the most Rostrel reads "
                                        "(--max-aliases raises it); the rest is not read");
    const QByteArray alias = "A,a,b\n";
    const QByteArray comment = "C,x\n";
    // The tag counts as a cell too, which makes ten with the nine after it.
    const QByteArray tenCells = "C,a,b,c,d,e,f,g,h,i\n";
    // The comment row after the tenth alias is still read, since it adds to the rows but not to
    // the aliases: 11 rows in all.
    QTest::newRow("as many aliases as the bound") << qsizetype(10) << alias.repeated(10) + comment << qsizetype(11)
                                                  << "";
    // The eleventh alias goes past the bound and is itself kept in the table; the comment row
    // after it is not read. That gives 11 rows here as well.
    QTest::newRow("one alias more") << qsizetype(10) << alias.repeated(11) + comment << qsizetype(11)
                                    << past.arg("11", "10 aliases");
    QTest::newRow("as many rows as the bound") << qsizetype(10) << comment.repeated(20) << qsizetype(20) << "";
    QTest::newRow("one row more") << qsizetype(10) << comment.repeated(21) << qsizetype(21)
                                  << past.arg("21", "20 rows");
    QTest::newRow("as many cells as the bound") << qsizetype(10) << tenCells.repeated(20) << qsizetype(20) << "";
    // The prefix lengthens the first row to 12 cells. After 19 rows the table holds 12 + 18 * 10 =
    // 192 cells, and row 20 takes it to 202. Twenty rows are still within the bound of rows, so
    // the message must name the cells.
    QTest::newRow("one cell more") << qsizetype(10) << "C,0," + tenCells.repeated(20) << qsizetype(20)
                                   << past.arg("20", "200 cells");
    // Ten rows past the bound are given and one of them is read, which shows that reading stops
    // there.
    QTest::newRow("the default bound of rows")
            << defaultMaxAliases << QByteArray("x\n").repeated(readBoundsFor(defaultMaxAliases).rows + 10)
            << readBoundsFor(defaultMaxAliases).rows + 1
            << past.arg(readBoundsFor(defaultMaxAliases).rows + 1).arg(QString("%1 rows").arg(readBoundsFor(defaultMaxAliases).rows));
}

void TestCsvTable::tooLargeTablesStop()
{
    QFETCH(qsizetype, maxAliases);
    QFETCH(QByteArray, content);
    QFETCH(qsizetype, rowsRead);
    QFETCH(QString, problem);
    // Picks out the one case that keeps the default bounds; the lowered ones need only a few rows.
    if (maxAliases == defaultMaxAliases)
        LONG_RUN();

    // A named object, because a temporary would be gone before csvTable runs. It must stand above
    // that call for the bounds to apply to it.
    const MaxAliasesForCase bounds(maxAliases);
    Problems problems;
    const AliasTable table = csvTable(content, "t.csv", problems);
    QCOMPARE(table.size(), rowsRead);
    QCOMPARE(described(problems), problem.isEmpty() ? QStringList() : QStringList{problem});
}

// A table wrong on every row: the first problems are kept, the rest only
// counted, and the count is an error when any of them is.
void TestCsvTable::manyProblemsAreCounted_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("last");
    QTest::addColumn<qsizetype>("errors"); // those counted only included

    const QByteArray warningRow = "a,name,member\n"; // a tag that only looks like A
    const QByteArray errorRow = "A,,member\n";
    // One problem a row: 1000 are kept and 500 counted, and all of those are errors. The text of
    // the last one is still given, so that an error beyond the kept ones can be found.
    QTest::newRow("errors") << errorRow.repeated(1500)
                            << "error: t.csv: 500 more problems not shown, 500 of them errors; the last: "
                               "t.csv:1500: the name cell is empty, so \"member\" would be read as the name"
                            << qsizetype(1500);
    // None of the 200 counted problems is an error, so the closing entry is a warning and quotes
    // no text.
    QTest::newRow("warnings") << warningRow.repeated(1200) << "warning: t.csv: 200 more problems not shown"
                              << qsizetype(0);
    QTest::newRow("warnings, then an error past the first thousand")
            << warningRow.repeated(1200) + errorRow + warningRow
            << "error: t.csv: 202 more problems not shown, 1 of them errors; the last: t.csv:1201: the name "
               "cell is empty, so \"member\" would be read as the name"
            << qsizetype(1);
    // The three errors are among those kept, so the closing entry covers 203 warnings and is a
    // warning itself, while errorCount still gives 3.
    QTest::newRow("errors among the first thousand, warnings after")
            << errorRow.repeated(3) + warningRow.repeated(1200) << "warning: t.csv: 203 more problems not shown"
            << qsizetype(3);
}

void TestCsvTable::manyProblemsAreCounted()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, last);
    QFETCH(qsizetype, errors);

    Problems problems;
    csvTable(table, "t.csv", problems);
    const QStringList texts = described(problems);
    // The one above the number kept is the closing entry with the count.
    QCOMPARE(texts.size(), Problems::maxProblemsKept + 1);
    QVERIFY2(texts.at(Problems::maxProblemsKept - 1).contains("t.csv:1000: "),
             qPrintable(texts.at(Problems::maxProblemsKept - 1)));
    QCOMPARE(texts.last(), last);
    QCOMPARE(hasErrors(problems), errors > 0);
    QCOMPARE(problems.errorCount(), errors);
}

void TestCsvTable::contentProblems_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("problems");

    const QString semicolons = "error: t.csv:%1: no row starts with A, R, C or B, and the lines hold "
                               "semicolons: the sheet was saved with semicolons between cells; save it "
                               "as CSV with \",\" (comma) as the field delimiter";
    // One message for the whole table, at the first line that holds semicolons. The empty line and
    // the comment line before it count as lines, hence 3.
    QTest::newRow("semicolons") << QByteArray("\n#x\nA;a;x\nA;b;y\n") << QStringList{semicolons.arg(3)};
    QTest::newRow("semicolons, quoted") << QByteArray("\"A\";\"a\";\"x,y\"\n") << QStringList{semicolons.arg(1)};
    QTest::newRow("semicolons before tabs") << QByteArray("x\ty\nA;a\n") << QStringList{
            "error: t.csv:1: no row starts with A, R, C or B, and the lines hold tabs: the sheet was "
            "saved with tabs between cells; save it as CSV with \",\" (comma) as the field delimiter"};
    // Rows with a tag show that commas separate the cells, so semicolons within a cell are
    // ordinary text.
    QTest::newRow("semicolons in a table of tags") << QByteArray("C,see;this\nA,a;b,x\n") << QStringList{};
    // A row of another delimiter among rows of commas is one cell of no
    // tag: it would be dropped, and its alias with it.
    const QString rowInOne = "error: t.csv:%1: %2: \"%3\" is %4 with %5 between its cells, all in one cell of a "
                             "table of commas: %6; save the sheet as CSV with \",\" (comma) as the field delimiter";
    const QString noLine = "the row gives no line", noList = "the row makes no list";
    // The fourth row begins with an empty cell, and the message says B4: addresses count the
    // columns of the sheet, with the empty cells that the row itself drops. A tab in the quoted
    // text is shown as \\t, and an alias row is reported even when its name is empty.
    QTest::newRow("alias and list rows in semicolons and tabs among rows of commas")
            << QByteArray("A,root,ann\nA;postmaster;root\nR\tstaff\tann\tbob\n,\"A;x,y;z\"\nA;;carl\nR;admins;dora;;\n")
            << QStringList{rowInOne.arg("2", "A2", "A;postmaster;root", "an alias row", "semicolons", noLine),
                           rowInOne.arg("3", "A3", "R\\tstaff\\tann\\tbob", "a member list row", "tabs", noList),
                           rowInOne.arg("4", "B4", "A;x,y;z", "an alias row", "semicolons", noLine),
                           rowInOne.arg("5", "A5", "A;;carl", "an alias row", "semicolons", noLine),
                           rowInOne.arg("6", "A6", "R;admins;dora;;", "a member list row", "semicolons", noList)};
    // Held back until a row with a tag shows the table is one of commas.
    QTest::newRow("a row in semicolons before the first tag")
            << QByteArray("Tag;Name;Members\nA;postmaster;root\nA,root,ann\nA;abuse;root\n")
            << QStringList{rowInOne.arg("2", "A2", "A;postmaster;root", "an alias row", "semicolons", noLine),
                           rowInOne.arg("4", "A4", "A;abuse;root", "an alias row", "semicolons", noLine)};
    // Each of these misses one condition: a longer word instead of a tag, nothing after the tag, a
    // list without members, the text standing in a later cell, or a colon or space as the
    // separator. None of them may be reported.
    QTest::newRow("first cells that only start with A or R")
            << QByteArray("A,root,ann\nAlias;list,x\nAdmins\nA;\nR;staff\nA;;;\nTag,Name,Members\n"
                          "X,note,A;b;c\nRoot\tx\nA:x:y\nA x y\nr;list\n")
            << QStringList{};
    // As a row of commas with that tag would, each gives no line, with a
    // warning: a tag in lower case or with white space, an alias of a
    // name alone.
    const QString rowLike = "warning: t.csv:%1: %2: \"%3\" looks like %4 with %5 between its cells, all in one cell "
                            "of a table of commas: %6; save the sheet as CSV with \",\" (comma) as the field delimiter";
    QTest::newRow("rows that look like alias and list rows in semicolons")
            << QByteArray("A,root,ann\nA;two\na;low;root\nr;list;x\nA ;sp;root\n A\tlead\tx\nA; see below\n")
            << QStringList{rowLike.arg("2", "A2", "A;two", "an alias row", "semicolons", noLine),
                           rowLike.arg("3", "A3", "a;low;root", "an alias row", "semicolons", noLine),
                           rowLike.arg("4", "A4", "r;list;x", "a member list row", "semicolons", noList),
                           rowLike.arg("5", "A5", "A ;sp;root", "an alias row", "semicolons", noLine),
                           rowLike.arg("6", "A6", " A\\tlead\\tx", "an alias row", "tabs", noLine),
                           rowLike.arg("7", "A7", "A; see below", "an alias row", "semicolons", noLine)};
    QTest::newRow("neither semicolons nor tags") << QByteArray("x,y\n") << QStringList{};
    QTest::newRow("not UTF-8") << QByteArray("A,a,x\nA,caf\xe9,y\nA,\xc3\xa9,z\nC,\xc3\n")
                               << QStringList{"error: t.csv:2: not valid UTF-8; save the sheet as CSV "
                                              "with the character set UTF-8 (\"CSV UTF-8\")",
                                              "error: t.csv:4: not valid UTF-8; save the sheet as CSV "
                                              "with the character set UTF-8 (\"CSV UTF-8\")"};
    // A lone surrogate is no character; Qt's decoder lets it through.
    const QString halfCharacter = "error: t.csv:%1: not valid UTF-16: it holds half of a character, the "
                                  "surrogate %2, without its other half; save the sheet as CSV with the "
                                  "character set UTF-8 (\"CSV UTF-8\")";
    const QChar high(0xd83d), low(0xde00);
    QTest::newRow("UTF-16 with surrogates without their pair")
            << utf16("A,a,x" + QString(high) + "\nA,b," + QString(low) + "y\nA,c," + QString(low) + QString(high)
                     + "\nA,d," + QString(high) + QString(low) + "\nA,e," + QString(high) + "\n" + QString(low)
                     + "\n")
            << QStringList{halfCharacter.arg("1", "D83D"), halfCharacter.arg("2", "DE00"), halfCharacter.arg("3", "DE00"),
                           halfCharacter.arg("5", "D83D"), halfCharacter.arg("6", "DE00")};
    QTest::newRow("UTF-16, big-endian, with a surrogate without its pair")
            << utf16("C,ok\nA,a," + QString(high) + "\n", QSysInfo::BigEndian)
            << QStringList{halfCharacter.arg("2", "D83D")};
    // The length is given so that the NUL and what follows it are part of the content.
    QTest::newRow("NUL byte") << QByteArray("A,a,x\0y\n", 8)
                              << QStringList{"error: t.csv:1: a cell holds the control character U+0000; "
                                             "only a tab may stand in a cell"};
    QTest::newRow("escape in a comment row") << QByteArray("C,\x1b[31m\n")
                                             << QStringList{"error: t.csv:1: a cell holds the control "
                                                            "character U+001b; only a tab may stand in a cell"};
    // U+0085 is the two bytes C2 85 in UTF-8, so a check for bytes below 20 would not find it.
    QTest::newRow("C1 control") << QByteArray("A,a,\xc2\x85\n")
                                << QStringList{"error: t.csv:1: a cell holds the control character U+0085; "
                                               "only a tab may stand in a cell"};
    // Comment cells are cut off with the rest of the row, so what they hold is not checked; the
    // text of a C row is, as the escape case shows.
    QTest::newRow("control in a comment cell is dropped with it") << QByteArray("A,a,x,#\x01\n")
                                                                   << QStringList{};
    QTest::newRow("tab in a cell") << QByteArray("A,a,\"x\ty\"\n") << QStringList{};
    QTest::newRow("tab in a cell without quotes") << QByteArray("A,a,x\ty\n") << QStringList{};
    QTest::newRow("control in a quoted cell") << QByteArray("A,a,\"x\x7fy\"\n")
                                              << QStringList{"error: t.csv:1: a cell holds the control "
                                                             "character U+007f; only a tab may stand in a cell"};
    QTest::newRow("not UTF-8, quoted") << QByteArray("A,\"caf\xe9\",y\n")
                                       << QStringList{"error: t.csv:1: not valid UTF-8; save the sheet as CSV "
                                                      "with the character set UTF-8 (\"CSV UTF-8\")"};
    QTest::newRow("tabs, quoted") << QByteArray("\"x\"\ty\n") << QStringList{
            "error: t.csv:1: no row starts with A, R, C or B, and the lines hold tabs: the sheet was "
            "saved with tabs between cells; save it as CSV with \",\" (comma) as the field delimiter"};
    // Lines that start with # are no evidence of a delimiter, so a file of notes brings no
    // message.
    QTest::newRow("semicolons in comment lines only") << QByteArray("#a;b\n\n#c\td\n") << QStringList{};
    QTest::newRow("a cell holding a line break")
            << QByteArray("A,team,\"ann\nbob\",carl\nA,x,y\n")
            << QStringList{"error: t.csv:1: a double quote opens a cell that the line does not close; a "
                           "cell can't hold a line break",
                           "error: t.csv:2: a double quote opens a cell that the line does not close; a "
                           "cell can't hold a line break"};
    QTest::newRow("an empty name cell")
            << QByteArray("A,,bob,carl\nR,,x\nA,,#old\nA,x,,y\n,A,x\nA,,\"q\"\n")
            << QStringList{"error: t.csv:1: the name cell is empty, so \"bob\" would be read as the name",
                           "error: t.csv:2: the name cell is empty, so \"x\" would be read as the name",
                           "error: t.csv:6: the name cell is empty, so \"q\" would be read as the name"};
    QTest::newRow("tags that look like others")
            << QByteArray("a,x,y\nA ,x,y\n\xef\xbb\xbf" "A,x,y\nX,x\nAA,x\n")
            << QStringList{"warning: t.csv:1: the row's tag \"a\" is not \"A\", so the row gives no line",
                           "warning: t.csv:2: the row's tag \"A \" is not \"A\", so the row gives no line",
                           QString::fromUtf8("warning: t.csv:3: the row's tag \"\ufeffA\" is not \"A\", so "
                                             "the row gives no line")};
    // What a spreadsheet leaves in the cells it saved.
    const QString lost = "error: t.csv:%1: %2: the cell holds the spreadsheet error %3: what the cell held "
                         "was lost when the sheet was saved; mend it in the sheet";
    QTest::newRow("error values are no comments")
            << QByteArray("A,calc,#NAME?,bob\nA,x,,\"#DIV/0!\"\nR,l,Err:502\n#N/A,y\nC,#REF!\n")
            << QStringList{lost.arg("1", "C1", "#NAME?"), lost.arg("2", "D2", "#DIV/0!"),
                           lost.arg("3", "C3", "Err:502"), lost.arg("4", "A4", "#N/A"),
                           lost.arg("5", "B5", "#REF!")};
    // The whole cell must match, in capitals and with its final mark, or it stays a comment.
    // Err:50 has a digit too few and is an ordinary member.
    QTest::newRow("what only looks like an error value is a comment")
            << QByteArray("A,a,x,#name?\nA,b,y,#NAME\nA,c,z,Err:50\nA,d,w,#NAME? x\n") << QStringList{};
    const QString misread = "warning: t.csv:%1: %2: \"%3\" holds \"%4\", which is how \"%5\" reads in the "
                            "wrong character set: the sheet was probably opened or saved as Western "
                            "Europe (Windows-1252 or Latin-1) rather than UTF-8";
    QTest::newRow("UTF-8 read as Windows-1252")
            << QByteArray("A,m\xc3\x83\xc2\xbcller,x\nA,a,it\xc3\xa2\xe2\x82\xac\xe2\x84\xa2s\n"
                          "A,b,m\xc3\xbcller,\xc3\x83 \xc2\xbc\nC,\xc3\x83\xc2\xa9\n")
            << QStringList{misread.arg("1", "B1", QString::fromUtf8("m\xc3\x83\xc2\xbcller"),
                                       QString::fromUtf8("\xc3\x83\xc2\xbc"), QString::fromUtf8("\xc3\xbc")),
                           misread.arg("2", "C2", QString::fromUtf8("it\xc3\xa2\xe2\x82\xac\xe2\x84\xa2s"),
                                       QString::fromUtf8("\xc3\xa2\xe2\x82\xac\xe2\x84\xa2"),
                                       QString::fromUtf8("\xe2\x80\x99"))};
    const QString scientific = "warning: t.csv:%1: %2: \"%3\" is a number in scientific notation: a "
                               "spreadsheet re-typed the cell as a number (it held \"1e5\" or a long "
                               "number, say); check it, and keep the table as .ods or .xlsx";
    // The whole cell must be a number with an exponent: 1e lacks its digits, e5 its number, and
    // x1e5 starts with a letter. The comment row is left alone.
    QTest::newRow("numbers in scientific notation")
            << QByteArray("A,1E+05,x\nA,a,,2.5e-3\nA,b,1e,e5,x1e5\nC,1E+05\n")
            << QStringList{scientific.arg("1", "B1", "1E+05"), scientific.arg("2", "D2", "2.5e-3")};
}

void TestCsvTable::contentProblems()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, problems);

    Problems found;
    // The name only labels the messages; the content comes from memory and no file is opened. The
    // table is not needed here.
    csvTable(content, "t.csv", found);
    QCOMPARE(described(found), problems);
}

void TestCsvTable::unreadableFileEmptiesTheTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "/no/such/table.csv" << "No such file or directory";
    // This text is not one of the system's: there is no file to ask it about.
    QTest::newRow("empty name") << "" << "no file name";
    QTest::newRow("a directory") << QDir::tempPath() << "Is a directory";
}

// The reason, in the system's words, for the message the caller gives.
void TestCsvTable::unreadableFileEmptiesTheTable()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);

    // The row must be gone afterwards, so a caller that goes on after a failure does not work with
    // the table of an earlier load.
    AliasTable table{{"A", "old", "x"}};
    Problems problems;
    QString whyNotOpened;
    QCOMPARE(::loadCsv(name, table, problems, &whyNotOpened), LoadResult::NotOpened);
    QCOMPARE(table, AliasTable{});
    QCOMPARE(whyNotOpened, reason);
    // A file that can't be opened leaves no entry among the problems. The caller learns of it from
    // the result and the text alone and has to report it.
    QVERIFY(problems.isEmpty());
}

// Runs without a display, as nothing here needs a window. The moc output is included after it
// because the class with Q_OBJECT is declared in a source file, and that output needs the full
// declaration.
QTEST_GUILESS_MAIN(TestCsvTable)
#include "tst_csvtable.moc"
