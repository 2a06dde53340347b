// Comment, item and CSV cell splitting.

#include "messagecapture.h"
#include "text/text.h"

#include <QtTest>

using namespace rostrel;

namespace {

// Loaded into an output parameter before a call, so a test can tell a function that wrote an empty
// string from one that wrote nothing. No input row may contain this text.
const QString untouched = QStringLiteral("<untouched>");
// QChar::isSpace accepts this character, so a line of it is blank, yet takeItem keeps it inside an
// item. Rows for both functions pin that difference.
const QString nbsp = QString(QChar(0x00A0));

// What qDebug() prints for the two quote diagnostics: the message as one
// string item, in double quotes, with quotes and backslashes escaped.
QString openQuoteMessage(const QString &escapedLine)
{
    // The caller must pass the line with its quotes and backslashes already escaped, because arg()
    // inserts it as it stands. The outer escaped quotes are the ones qDebug() puts around a
    // QString.
    return QStringLiteral("\"In a line [%1] item is started from quote but not ended by quote\"")
            .arg(escapedLine);
}

QString closeQuoteMessage(const QString &escapedLine)
{
    return QStringLiteral("\"In a line [%1] item is started from not quote but ended by quote\"")
            .arg(escapedLine);
}

} // namespace

// QtTest pairs each slot with the _data slot of the same name and runs it once per row. Several
// slots share their name with the function they test, and inside the class the member hides that
// function. Such calls are therefore written with a leading ::, which finds the toolkit function
// through the using directive above. Without it the slot would name itself.
class TestSplitting : public QObject
{
    Q_OBJECT

private slots:
    void comments_data();
    void comments();
    void isBlankLine_data();
    void isBlankLine();
    void takeItem_data();
    void takeItem();
    void unpairedQuote_data();
    void unpairedQuote();
    void itemLists_data();
    void itemLists();
    void hasPrefix_data();
    void hasPrefix();
    void matchKeyword_data();
    void matchKeyword();
    void csvSplitters_data();
    void csvSplitters();
    void takeCsvItemRows_data();
    void takeCsvItemRows();
    void splittingLoopsEnd_data();
    void splittingLoopsEnd();
    void onlyTakeItemWritesDiagnostics();
};

// The rows fix one quoting rule: either quote character flips a single inside-or-outside state,
// and a hash starts a comment only outside. In a "b' # c the double quote opens the run and the
// apostrophe closes it, so the comment is " c". The hasComment column separates a line that ends
// in a bare hash, whose comment is empty, from a line with no comment.
void TestSplitting::comments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("hasComment");
    QTest::addColumn<QString>("comment");

    QTest::newRow("spaces kept on both sides") << "KEY value # note" << "KEY value " << true << " note";
    QTest::newRow("hash in double quotes") << "KEY \"a#b\"" << "KEY \"a#b\"" << false << "";
    // The lone apostrophe opens a run that nothing closes, so the hash after it stays in the body
    // and the line has no comment.
    QTest::newRow("apostrophe opens a run") << "KEY it's # x" << "KEY it's # x" << false << "";
    QTest::newRow("apostrophe closes a double quote") << "a \"b' # c" << "a \"b' " << true << " c";
    QTest::newRow("double quote closes an apostrophe") << "'a\" # c" << "'a\" " << true << " c";
    QTest::newRow("hash after a closed run") << "\"a#\"b#c" << "\"a#\"b" << true << "c";
    QTest::newRow("hash alone") << "#" << "" << true << "";
    QTest::newRow("double quote opens a run") << "\" # x" << "\" # x" << false << "";
    QTest::newRow("first hash wins") << "a#b#c" << "a" << true << "b#c";
    QTest::newRow("empty") << "" << "" << false << "";
    QTest::newRow("no hash") << "plain text " << "plain text " << false << "";
}

void TestSplitting::comments()
{
    QFETCH(QString, text);
    QFETCH(QString, body);
    QFETCH(bool, hasComment);
    QFETCH(QString, comment);

    QString split = untouched;
    QCOMPARE(splitComment(text, split), body);
    // splitComment writes its output only when it finds a comment. For a line without one the
    // marker must survive, while a bare hash must replace it with an empty string.
    QCOMPARE(split, hasComment ? comment : untouched);

    QCOMPARE(stripComment(text), body);

    // cutComment shortens its argument in place and returns the comment, the reverse of
    // splitComment. It returns an empty string both for no comment and for an empty one.
    QString line = text;
    QCOMPARE(cutComment(line), comment);
    QCOMPARE(line, body);
}

void TestSplitting::isBlankLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("blank");

    QTest::newRow("empty") << "" << true;
    QTest::newRow("hash") << "#" << true;
    QTest::newRow("spaces and tabs") << "  \t \t" << true;
    QTest::newRow("spaces before a comment") << "   # remark" << true;
    // The apostrophe keeps the hash from starting a comment, and it is itself text before any
    // comment, so the line is not blank.
    QTest::newRow("quoted hash") << "' # remark" << false;
    QTest::newRow("hash after a double quote") << "\" # remark" << false;
    QTest::newRow("text") << "x" << false;
    QTest::newRow("text before a comment") << "x # remark" << false;
    // Blank characters are QChar::isSpace, wider than item white space.
    QTest::newRow("no-break space") << nbsp + "  " << true;
    QTest::newRow("ideographic space") << QString(QChar(0x3000)) << true;
}

void TestSplitting::isBlankLine()
{
    QFETCH(QString, line);
    QFETCH(bool, blank);
    QCOMPARE(::isBlankLine(line), blank);
}

// After an unquoted item the rest begins with the separator itself; after a quoted one it begins
// right behind the closing quote, separator or not. Leading white space is skipped, and the rest
// is never trimmed, so callers must expect it to start with white space.
void TestSplitting::takeItem_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    QTest::newRow("empty") << "" << "" << "" << none;
    QTest::newRow("white space only") << " \t\r\n\v\f " << "" << "" << none;
    QTest::newRow("leading spaces, rest keeps its own") << "  KEY  value" << "KEY" << "  value" << none;
    QTest::newRow("last item") << "  value" << "value" << "" << none;
    QTest::newRow("rest starts with the tab") << "a\tb" << "a" << "\tb" << none;
    QTest::newRow("vertical tab and form feed split") << "a\vb\fc" << "a" << "\vb\fc" << none;
    QTest::newRow("quoted item") << "\"a b\" c" << "a b" << " c" << none;
    QTest::newRow("quoted, rest untrimmed") << "  \"x\"  y " << "x" << "  y " << none;
    QTest::newRow("empty quoted item") << "\"\"" << "" << "" << none;
    QTest::newRow("closing quote needs no separator") << "\"ab\"cd" << "ab" << "cd" << none;
    QTest::newRow("backslash is no escape") << "\"a\\\"b\"" << "a\\" << "b\"" << none;
    QTest::newRow("apostrophes are ordinary") << "'a b'" << "'a" << " b'" << none;
    QTest::newRow("quote inside an unquoted item") << "ab\"c d" << "ab\"c" << " d" << none;
    QTest::newRow("no-break space is an item character")
            << "a" + nbsp + "b c" << "a" + nbsp + "b" << " c" << none;
    // With no closing quote the item runs to the end of the line, trailing spaces included, and
    // the rest is empty. The item is still returned; the message is the only sign of trouble.
    QTest::newRow("unclosed quote") << "\"abc" << "abc" << ""
                                    << QStringList{openQuoteMessage("\\\"abc")};
    QTest::newRow("unclosed quote keeps trailing space") << " \"abc  " << "abc  " << ""
                                                         << QStringList{openQuoteMessage(" \\\"abc  ")};
    QTest::newRow("quote ends an unquoted last item") << "abc\"" << "abc\"" << ""
                                                      << QStringList{closeQuoteMessage("abc\\\"")};
    QTest::newRow("quote ends an unquoted item") << "abc\" d" << "abc\"" << " d"
                                                 << QStringList{closeQuoteMessage("abc\\\" d")};
    // The message quotes the line exactly as passed in, not just the offending item. The unclosed
    // "y further on is not reported, because this call stops after x".
    QTest::newRow("message names the whole line")
            << QString::fromUtf8("x\" \u00e9 \"y") << "x\"" << QString::fromUtf8(" \u00e9 \"y")
            << QStringList{closeQuoteMessage(QString::fromUtf8("x\\\" \u00e9 \\\"y"))};
}

void TestSplitting::takeItem()
{
    QFETCH(QString, line);
    QFETCH(QString, item);
    QFETCH(QString, rest);
    QFETCH(QStringList, messages);

    // Must stand before the call to catch what it prints. Comparing the whole list also fails a
    // balanced row that prints anything.
    MessageCapture capture;
    QString taken = untouched;
    QCOMPARE(::takeItem(line, taken), rest);
    QCOMPARE(taken, item);
    QCOMPARE(capture.messages(), messages);
}

// takeItem's quote diagnostics in words of their own, for the first item
// that has one, reporting nothing.
void TestSplitting::unpairedQuote_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("problem");

    QTest::newRow("empty") << "" << "";
    QTest::newRow("plain items") << " a  b " << "";
    QTest::newRow("quoted items") << "\"a b\" \"\" c" << "";
    QTest::newRow("a quote inside an item") << "ab\"c d" << "";
    QTest::newRow("not closed") << " \"a b" << "the double quote before a b is not closed";
    QTest::newRow("not opened") << "a b\"" << "the double quote that ends b\" opens nothing";
    // The search passes the balanced first item, stops at c" and never reaches the unclosed "d. An
    // unclosed item is named without its opening quote, an unopened one with its closing quote.
    QTest::newRow("after a quoted item") << "\"a b\" c\" \"d" << "the double quote that ends c\" opens nothing";
    QTest::newRow("a quoted item, then one not closed") << "\"a\" \"b" << "the double quote before b is not closed";
}

void TestSplitting::unpairedQuote()
{
    QFETCH(QString, line);
    QFETCH(QString, problem);

    MessageCapture capture;
    QCOMPARE(::unpairedQuote(line), problem);
    QCOMPARE(capture.messages(), QStringList());
}

// splitItems drops empty items while splitItemsAfter keeps them. In the first row the two spaces
// after b are still a non-empty rest, so one more take yields the final empty item.
void TestSplitting::itemLists_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("itemsAfter");

    QTest::newRow("empty quoted and trailing items")
            << "a \"\" b  " << "" << QStringList{"a", "b"} << QStringList{"a", "", "b", ""};
    // splitItemsAfter does not compare the prefix with the line; it only skips as many characters.
    // XYZ therefore removes CMD, and " a b " is split into a, b and an empty item. Callers have to
    // check the prefix first.
    QTest::newRow("prefix length only")
            << "CMD a b " << "XYZ" << QStringList{"CMD", "a", "b"} << QStringList{"a", "b", ""};
    QTest::newRow("quoted item with spaces")
            << "INCLUDE \"my file.cfg\"" << "INCLUDE" << QStringList{"INCLUDE", "my file.cfg"}
            << QStringList{"my file.cfg"};
    QTest::newRow("prefix longer than the line") << "ab" << "abcdef" << QStringList{"ab"} << QStringList{};
    QTest::newRow("empty line") << "" << "" << QStringList{} << QStringList{};
}

void TestSplitting::itemLists()
{
    QFETCH(QString, line);
    QFETCH(QString, prefix);
    QFETCH(QStringList, items);
    QFETCH(QStringList, itemsAfter);

    QCOMPARE(splitItems(line), items);
    QCOMPARE(splitItemsAfter(line, prefix), itemsAfter);
}

void TestSplitting::hasPrefix_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("matches");

    QTest::newRow("prefix") << "INCLUDE x" << "INCLUDE" << true;
    QTest::newRow("whole line") << "INCLUDE" << "INCLUDE" << true;
    QTest::newRow("case differs") << "include x" << "INCLUDE" << false;
    QTest::newRow("line shorter") << "INC" << "INCLUDE" << false;
    QTest::newRow("empty prefix") << "anything" << "" << true;
    QTest::newRow("both empty") << "" << "" << true;
    QTest::newRow("empty line") << "" << "x" << false;
}

void TestSplitting::hasPrefix()
{
    QFETCH(QString, line);
    QFETCH(QString, prefix);
    QFETCH(bool, matches);
    QCOMPARE(::hasPrefix(line, prefix), matches);
}

// The two ways to fail differ in what they leave behind. Without the keyword the caller's list
// keeps its old contents; with the keyword but too few items it has already been replaced by the
// items found.
void TestSplitting::matchKeyword_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("minCount");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<QStringList>("items");

    const QStringList before{"left", "as", "it", "was"};
    QTest::newRow("enough items") << "KEYWORD a b" << 2 << true << QStringList{"a", "b"};
    QTest::newRow("too few items") << "KEYWORD a" << 2 << false << QStringList{"a"};
    // The keyword is matched as a plain prefix with no separator required, so KEYWORDx y matches
    // and its first item is x.
    QTest::newRow("raw prefix") << "KEYWORDx y" << 2 << true << QStringList{"x", "y"};
    QTest::newRow("count 0 always holds") << "KEYWORD" << 0 << true << QStringList{};
    QTest::newRow("no keyword, count 0") << "OTHER a b" << 0 << false << before;
    QTest::newRow("no keyword, count 5") << "OTHER a b" << 5 << false << before;
    QTest::newRow("keyword in other case") << "keyword a" << 1 << false << before;
}

void TestSplitting::matchKeyword()
{
    QFETCH(QString, line);
    QFETCH(int, minCount);
    QFETCH(bool, matches);
    QFETCH(QStringList, items);

    // Must hold the same strings as the list named before in the data function, or the rows
    // without a keyword would fail.
    QStringList found{"left", "as", "it", "was"};
    QCOMPARE(::matchKeyword(line, found, minCount, QStringLiteral("KEYWORD")), matches);
    QCOMPARE(found, items);
}

// The two splitters read quotes differently. For takeCsvItem every quote is dropped and flips
// whether commas split, wherever it stands. For takeEscapedCsvItem a quote matters only when it
// starts the cell, and a doubled one inside stands for one quote. So a"b,c"d,e gives ab,cd to the
// first and a"b to the second.
void TestSplitting::csvSplitters_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<QString>("escapedCell");
    QTest::addColumn<QString>("escapedRest");

    QTest::newRow("plain") << "a,b" << "a" << "b" << "a" << "b";
    QTest::newRow("leading comma") << ",b" << "" << "b" << "" << "b";
    QTest::newRow("quoted comma") << "\"a,b\",c" << "a,b" << "c" << "a,b" << "c";
    QTest::newRow("doubled quote") << "\"x\"\"y\",z" << "xy" << "z" << "x\"y" << "z";
    QTest::newRow("quotes inside a cell") << "a\"b,c\"d,e" << "ab,cd" << "e" << "a\"b" << "c\"d,e";
    // takeCsvItem keeps the text between the closing quote and the comma, giving abxy;
    // takeEscapedCsvItem discards it and gives ab.
    QTest::newRow("text after closing quote") << "\"ab\"xy,z" << "abxy" << "z" << "ab" << "z";
    QTest::newRow("single cell") << "abc" << "abc" << "" << "abc" << "";
    QTest::newRow("unclosed quote") << "\"a,b" << "a,b" << "" << "a,b" << "";
    // The rest is empty here just as for a line with no comma, so a caller cannot tell from it
    // that a last empty cell was present.
    QTest::newRow("trailing comma") << "a," << "a" << "" << "a" << "";
    QTest::newRow("spaces kept") << " a , b" << " a " << " b" << " a " << " b";
    QTest::newRow("empty") << "" << "" << "" << "" << "";
    QTest::newRow("quoted cell at the end") << "\"ab\"" << "ab" << "" << "ab" << "";
    QTest::newRow("text after closing quote, no comma") << "\"ab\"xy" << "abxy" << "" << "ab" << "";
    QTest::newRow("unclosed with doubled quote") << "\"a\"\"b" << "ab" << "" << "a\"b" << "";
    QTest::newRow("lone quote") << "\"" << "" << "" << "" << "";
}

void TestSplitting::csvSplitters()
{
    QFETCH(QString, line);
    QFETCH(QString, cell);
    QFETCH(QString, rest);
    QFETCH(QString, escapedCell);
    QFETCH(QString, escapedRest);

    QString taken = untouched;
    QCOMPARE(takeCsvItem(line, taken), rest);
    QCOMPARE(taken, cell);

    // Set again so that a cell left by the first splitter cannot pass for the result of the
    // second.
    taken = untouched;
    QCOMPARE(takeEscapedCsvItem(line, taken), escapedRest);
    QCOMPARE(taken, escapedCell);
}

// A whole line cut by takeCsvItem in the loop its callers use.
void TestSplitting::takeCsvItemRows_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("cells");

    QTest::newRow("row") << "A,staff,ann,bob" << QStringList{"A", "staff", "ann", "bob"};
    QTest::newRow("empty cells kept by the splitter") << ",A,,x" << QStringList{"", "A", "", "x"};
    QTest::newRow("no cell after the last comma") << "A,x," << QStringList{"A", "x"};
    QTest::newRow("commas only") << ",,," << QStringList{"", "", ""};
    QTest::newRow("quoted cells") << "\"A\",\"a,b\",c" << QStringList{"A", "a,b", "c"};
    QTest::newRow("two quotes are an empty cell") << "A,\"\",x" << QStringList{"A", "", "x"};
}

void TestSplitting::takeCsvItemRows()
{
    QFETCH(QString, line);
    QFETCH(QStringList, cells);

    QStringList taken;
    QString cell;
    // The loop stops once the rest is empty, so "A,x," gives two cells and ",,," three, not four.
    // The same cell variable serves each turn, which works only because takeCsvItem overwrites it
    // even for an empty cell.
    for (QString rest = line; rest != QLatin1String("");)
        rest = takeCsvItem(rest, cell), taken.append(cell);
    QCOMPARE(taken, cells);
}

void TestSplitting::splittingLoopsEnd_data()
{
    QTest::addColumn<QString>("line");

    QTest::newRow("quotes everywhere") << "\"\"\"\",\"\",,\"a\"\"\"b\",\"";
    QTest::newRow("lone quote") << "\"";
    QTest::newRow("lone comma") << ",";
    QTest::newRow("quote comma quote") << "\",\"";
    QTest::newRow("white space and quotes") << " \" \t\" \"\" \" ";
    QTest::newRow("unclosed after items") << "a b \"c d";
}

// Each call must return "" or a strictly shorter text, or a caller's loop
// would never end.
void TestSplitting::splittingLoopsEnd()
{
    QFETCH(QString, line);

    using Splitter = QString (*)(const QString &, QString &);
    // One pointer type fits all three because they share a signature: the text in, the piece out
    // by reference, the rest returned.
    const Splitter splitters[] = {&::takeItem, &takeCsvItem, &takeEscapedCsvItem};
    for (Splitter split : splitters) {
        QString piece;
        for (QString rest = line; rest != QLatin1String("");) {
            const QString next = split(rest, piece);
            // Checked before rest is replaced: a failure leaves the test at once and names the
            // text that did not shrink, where otherwise the loop would hang.
            QVERIFY2(next.isEmpty() || next.size() < rest.size(), qPrintable(rest));
            rest = next;
        }
    }
}

void TestSplitting::onlyTakeItemWritesDiagnostics()
{
    // The first two lines are ones takeItem itself would report, so silence below shows that the
    // other functions do not go through it.
    const QStringList awkward{"\"abc", "abc\"", "'a # b", "\"a,b", "a\"b,c\"d", "\"x\"\"y\",\"z"};

    MessageCapture capture;
    for (const QString &line : awkward) {
        QString out;
        QString copy = line;
        splitComment(line, out);
        stripComment(line);
        cutComment(copy);
        ::isBlankLine(line);
        ::hasPrefix(line, QStringLiteral("\""));
        takeCsvItem(line, out);
        takeEscapedCsvItem(line, out);
    }
    // Has to come before the calls below, which add their messages to the same capture.
    QCOMPARE(capture.messages(), QStringList());

    // splitItems, splitItemsAfter and matchKeyword report through takeItem,
    // once per unbalanced item.
    QStringList items;
    // The item a is taken silently first, so the message quotes the remaining text with its
    // leading space, not the line given here. In the next call the cut-off K leaves such a space
    // too.
    splitItems(QStringLiteral("a \"b"));
    splitItemsAfter(QStringLiteral("K c\""), QStringLiteral("K"));
    ::matchKeyword(QStringLiteral("K \"d"), items, 1, QStringLiteral("K"));
    QCOMPARE(capture.messages(),
             (QStringList{openQuoteMessage(" \\\"b"), closeQuoteMessage(" c\\\""),
                          openQuoteMessage(" \\\"d")}));
}

// Runs the slots without creating an application object; the tests handle only strings and
// captured messages.
QTEST_APPLESS_MAIN(TestSplitting)
#include "tst_splitting.moc"
