// Continuation, trimming, quoting, number tests, values, grouping, padding
// and byte dumps.

#include "messagecapture.h"
#include "text/bytes.h"
#include "text/text.h"

#include <QtTest>

#include <limits>

using namespace rostrel;

// Checks the free text and byte helpers with Qt Test, mostly through tables of rows. A slot ending
// in _data names the columns and fills the rows; the slot of the same name without that ending
// then runs once per row and must fetch by the same names and types. Many slots are named after
// the helper they test, so inside the class such a helper is reached only with a leading "::". The
// slots share no state and can run in any order. The last one looks at no result, only at whether
// the calls write messages.
class TestTextHelpers : public QObject
{
    Q_OBJECT

private slots:
    void isCommentLine_data();
    void isCommentLine();
    void continuation_data();
    void continuation();
    void trimWhiteSpace_data();
    void trimWhiteSpace();
    void joinQuoted_data();
    void joinQuoted();
    void quoteCsvItem_data();
    void quoteCsvItem();
    void csvQuotingRoundTrip_data();
    void csvQuotingRoundTrip();
    void escaping();
    void escapeControls_data();
    void escapeControls();
    void quotedForMessage_data();
    void quotedForMessage();
    void withLongQuotesCut_data();
    void withLongQuotesCut();
    void numberTests_data();
    void numberTests();
    void takeValueAfter_data();
    void takeValueAfter();
    void groupThousands_data();
    void groupThousands();
    void spaces_data();
    void spaces();
    void padWithSpaces_data();
    void padWithSpaces();
    void fills_data();
    void fills();
    void hexDump_data();
    void hexDump();
    void isAscii_data();
    void isAscii();
    void helpersWriteNoDiagnostics();
};

// Blank lines count as comments too, so a reader that skips comment lines needs no separate test
// for empty ones.
void TestTextHelpers::isCommentLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("comment");

    QTest::newRow("empty") << "" << true;
    QTest::newRow("spaces") << "   " << true;
    QTest::newRow("indented hash") << "   # x" << true;
    // A no-break space may stand before the hash here, while the continuation rows below don't
    // take it for white space. The two helpers differ in this on purpose of the rows, so they
    // can't share one white space test.
    QTest::newRow("no-break space before hash") << QString(QChar(0x00A0)) + "#" << true;
    QTest::newRow("text then hash") << "x # y" << false;
}

// Without the "::" the name would find this slot, which takes no arguments, and the call wouldn't
// compile.
void TestTextHelpers::isCommentLine()
{
    QFETCH(QString, line);
    QFETCH(bool, comment);
    QCOMPARE(::isCommentLine(line), comment);
}

// The last two columns tell two helpers apart: afterChop is the text after the single cut of
// chopContinuation, without is the result of withoutContinuation, which cuts up to twice.
void TestTextHelpers::continuation_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("chopped");
    QTest::addColumn<QString>("afterChop");
    QTest::addColumn<QString>("without");

    QTest::newRow("backslash") << "abc\\" << true << "abc" << "abc";
    QTest::newRow("white space after it") << "abc\\  " << true << "abc" << "abc";
    // A cut takes the backslash and the white space after it, but nothing before it, so the space
    // between "abc" and the backslash survives.
    QTest::newRow("space before it stays") << "abc \\" << true << "abc " << "abc ";
    QTest::newRow("two backslashes") << "abc\\\\" << true << "abc\\" << "abc";
    QTest::newRow("second cut takes the space") << "abc\\ \\" << true << "abc\\ " << "abc";
    // Two cuts are the limit: of three backslashes chopContinuation leaves two and
    // withoutContinuation one.
    QTest::newRow("three backslashes") << "a\\\\\\" << true << "a\\\\" << "a\\";
    QTest::newRow("lone backslash") << "\\" << true << "" << "";
    QTest::newRow("inner backslash") << "a\\b" << false << "a\\b" << "a\\b";
    QTest::newRow("none") << "abc" << false << "abc" << "abc";
    QTest::newRow("empty") << "" << false << "" << "";
    // White space at the end goes only together with a backslash; without one the text comes back
    // unchanged, not trimmed.
    QTest::newRow("white space only") << " \t " << false << " \t " << " \t ";
    QTest::newRow("no-break space is not white space")
            << "a\\" + QString(QChar(0x00A0)) << false << "a\\" + QString(QChar(0x00A0))
            << "a\\" + QString(QChar(0x00A0));
}

void TestTextHelpers::continuation()
{
    QFETCH(QString, line);
    QFETCH(bool, chopped);
    QFETCH(QString, afterChop);
    QFETCH(QString, without);

    QCOMPARE(withoutContinuation(line), without);

    // chopContinuation changes its argument and returns whether it cut, so both are compared. In
    // the rows that expect false this also shows that the text was left as it was.
    QString edited = line;
    QCOMPARE(chopContinuation(edited), chopped);
    QCOMPARE(edited, afterChop);
}

void TestTextHelpers::trimWhiteSpace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");

    const QString nbsp(QChar(0x00A0));
    QTest::newRow("spaces") << "  ab  " << "ab";
    QTest::newRow("tab and line feed") << "\tab c\n" << "ab c";
    // Text of nothing but spaces comes back whole, not empty, so an empty result can't serve as a
    // test for blank text.
    QTest::newRow("only spaces come back") << "   " << "   ";
    QTest::newRow("empty") << "" << "";
    // Only the plain space at the end goes; the no-break space in front is kept as part of the
    // text.
    QTest::newRow("no-break space stays") << nbsp + "ab " << nbsp + "ab";
    QTest::newRow("one character") << " x " << "x";
}

void TestTextHelpers::trimWhiteSpace()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(::trimWhiteSpace(text), trimmed);
}

// Every item gets its own pair of quotes, and one space stands between items.
void TestTextHelpers::joinQuoted_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("joined");

    QTest::newRow("runs folded") << QStringList{"a", "b  c"} << "\"a\" \"b c\"";
    // A run of white space becomes one space even at the edges of an item, where it is folded but
    // not trimmed: " a" with a tab after it gives " a ".
    QTest::newRow("edges folded, line breaks too") << QStringList{" a\t", "\nb"} << "\" a \" \" b\"";
    // Quotes inside an item pass through as they are, so the bounds of the items can't be read
    // back from the joined text for certain.
    QTest::newRow("quotes not escaped") << QStringList{"say \"hi\""} << "\"say \"hi\"\"";
    QTest::newRow("empty item") << QStringList{""} << "\"\"";
    // Guards against building the result with repeated QString::arg calls, where a "%1" brought in
    // by one item would be replaced by the next.
    QTest::newRow("placeholder text kept") << QStringList{"%1", "%2"} << "\"%1\" \"%2\"";
    // An empty list gives no text at all, unlike a list with one empty item, which gives a pair of
    // quotes.
    QTest::newRow("empty list") << QStringList{} << "";
}

void TestTextHelpers::joinQuoted()
{
    QFETCH(QStringList, list);
    QFETCH(QString, joined);
    QCOMPARE(::joinQuoted(list), joined);
}

void TestTextHelpers::quoteCsvItem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quoted");

    // Both inner quotes are doubled and the cell is then wrapped, so the result ends in three
    // quotes: two for the one after "hi" and one that closes the cell.
    QTest::newRow("quotes doubled") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
    QTest::newRow("comma") << "a,b" << "\"a,b\"";
    QTest::newRow("plain") << "abc" << "abc";
    QTest::newRow("empty") << "" << "";
    // Only a comma or a quote brings on quoting in these rows; edge spaces and a line feed don't.
    QTest::newRow("spaces and line breaks unquoted") << " a\nb " << " a\nb ";
}

void TestTextHelpers::quoteCsvItem()
{
    QFETCH(QString, text);
    QFETCH(QString, quoted);
    QCOMPARE(::quoteCsvItem(text), quoted);
}

// The rows put quotes and commas where a reader could take the wrong one for the end of the cell:
// first, last, side by side and alone.
void TestTextHelpers::csvQuotingRoundTrip_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("quotes") << "say \"hi\"";
    QTest::newRow("comma") << "a,b";
    QTest::newRow("plain") << "abc";
    QTest::newRow("empty") << "";
    QTest::newRow("leading quote") << "\"abc";
    QTest::newRow("trailing quote") << "abc\"";
    // Three quotes are written as eight: each doubled makes six, and two more wrap the cell.
    QTest::newRow("only quotes") << "\"\"\"";
    QTest::newRow("leading comma") << ",x";
    QTest::newRow("trailing comma") << "x,";
    // The cell is written as three quotes, a comma and three quotes. The reader must pair the
    // doubled quotes to see that this comma belongs to the cell.
    QTest::newRow("quote then comma") << "\",\"";
    QTest::newRow("line break") << "a\nb";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Łódź, \"é\"");
}

// quoteCsvItem writes one cell of a line; takeEscapedCsvItem must read it
// back whole and leave the next cell as the rest.
void TestTextHelpers::csvQuotingRoundTrip()
{
    QFETCH(QString, text);

    // For "a,b" the line is "a,b" in quotes followed by ,next. The reader must pass the comma
    // inside the quotes and stop at the one after them.
    const QString line = ::quoteCsvItem(text) + QStringLiteral(",next");
    QString cell;
    QCOMPARE(takeEscapedCsvItem(line, cell), QStringLiteral("next"));
    QCOMPARE(cell, text);

    // The same cell as the last of its line: nothing is left over. QString() equals any empty
    // string, so a null and an empty rest both pass.
    QCOMPARE(takeEscapedCsvItem(::quoteCsvItem(text), cell), QString());
    QCOMPARE(cell, text);
}

void TestTextHelpers::escaping()
{
    QCOMPARE(escapeQuotes(QStringLiteral("a\"b")), QStringLiteral("a\\\"b"));
    // Only the quote gets a backslash; backslashes already there aren't doubled. The one before
    // the quote stays, so two stand before it afterwards.
    QCOMPARE(escapeQuotes(QStringLiteral("a\\b\\\"")), QStringLiteral("a\\b\\\\\""));
    QCOMPARE(quoteEscaped(QStringLiteral("a\"b")), QStringLiteral("\"a\\\"b\""));
    // Empty text still gives a pair of quotes, so the value keeps its place in the output.
    QCOMPARE(quoteEscaped(QString()), QStringLiteral("\"\""));
    QCOMPARE(commaQuoted(QStringLiteral("a")), QStringLiteral(",\"a\""));
    // The second argument goes in front of the first.
    QCOMPARE(prependWithSpace(QStringLiteral("world"), QStringLiteral("hello")),
             QStringLiteral("hello world"));
    // The space is added even when both sides are empty; the helper doesn't look at its arguments
    // first.
    QCOMPARE(prependWithSpace(QString(), QString()), QStringLiteral(" "));
}

void TestTextHelpers::escapeControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("plain") << QString::fromUtf8("caf\u00e9 a\u00a0b") << QString::fromUtf8("caf\u00e9 a\u00a0b");
    QTest::newRow("line ends and tab") << "t\nroot: x\r\t.csv" << "t\\nroot: x\\r\\t.csv";
    // The NUL is built from a QChar because a plain literal would end at it. It is written as a
    // backslash and 0, not in the two-digit hex form; the x after it is the text's own.
    QTest::newRow("NUL") << QString(QChar(0)) + "x" << "\\0x";
    // Both ends of each control range: 0x01 and 0x1f, then 0x7f to 0x9f. Controls without a short
    // form get two hex digits in lower case.
    QTest::newRow("the other C0 controls, DEL and C1") << QString::fromUtf8("\x01\x1f\x7f\u0080\u0085\u009f")
                                                    << "\\x01\\x1f\\x7f\\x80\\x85\\x9f";
    // The direct neighbours of those ranges, 0x20, 0x7e and U+00A0, must pass unchanged, so a
    // range that is one too wide fails here.
    QTest::newRow("just outside the controls") << QString::fromUtf8(" ~\u00a0") << QString::fromUtf8(" ~\u00a0");
}

// Every character escapeControls escapes is a control character, and no other.
void TestTextHelpers::escapeControls()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);

    QCOMPARE(::escapeControls(text), escaped);
    // Qt's own Unicode category serves as the second opinion, so isControlCharacter is checked for
    // each character of the row, escaped or not.
    for (QChar c : text)
        QCOMPARE(isControlCharacter(c), c.category() == QChar::Other_Control);
}

// Up to 200 characters are quoted whole; past that the first 200 are followed by dots. The number
// in parentheses is the length of the whole text, in UTF-16 code units: in the last row 199
// letters and ten pairs make 199 + 20 = 219. There the cut falls back to 199, before the first
// pair.
void TestTextHelpers::quotedForMessage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quoted");

    const QString x200(200, 'x');
    QTest::newRow("short") << "root" << "\"root\"";
    QTest::newRow("empty") << "" << "\"\"";
    QTest::newRow("as long as is quoted whole") << x200 << '"' + x200 + '"';
    QTest::newRow("one character more") << x200 + "y" << '"' + x200 + "...\" (201 characters)";
    QTest::newRow("a line of a million characters") << QString(1000000, 'x') << '"' + x200 + "...\" (1000000 characters)";
    // 😀 is two UTF-16 code units; the cut would fall between them.
    QTest::newRow("no half of a surrogate pair") << QString(199, 'x') + QString(10, u'a').replace("a", "😀")
                                                 << '"' + QString(199, 'x') + "...\" (219 characters)";
}

void TestTextHelpers::quotedForMessage()
{
    QFETCH(QString, text);
    QFETCH(QString, quoted);
    QCOMPARE(::quotedForMessage(text), quoted);
}

// Here the texts to shorten have to be found inside a finished message, where quotes are not
// escaped. In these rows a quote closes only before a space, a comma, a parenthesis or the end of
// the message.
void TestTextHelpers::withLongQuotesCut_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("cut");

    // cutX has the same form as the output of quotedForMessage, so a message cut afterwards reads
    // like one whose parts were cut when it was built.
    const QString x300(300, 'x'), x200(200, 'x'), cutX = '"' + x200 + "...\" (300 characters)";
    QTest::newRow("short quotes stay") << "member \"a\" of alias \"b\" holds a backslash"
                                       << "member \"a\" of alias \"b\" holds a backslash";
    QTest::newRow("a long text outside quotes stays") << x300 << x300;
    QTest::newRow("a long member") << "member \"" + x300 + "\" of alias \"a\" holds a backslash"
                                   << "member " + cutX + " of alias \"a\" holds a backslash";
    QTest::newRow("two long ones") << "alias \"" + x300 + "\" is shadowed by \"" + x300 + "\", as both fold"
                                   << "alias " + cutX + " is shadowed by " + cutX + ", as both fold";
    // The member itself is a quote, 300 letters, a quote and an x, 303 characters in all. Its
    // second quote stands before the x and so doesn't close. The 200 characters kept are the
    // leading quote and 199 letters.
    QTest::newRow("quotes inside a quoted member")
            << "member \"\"" + x300 + "\"x\" of alias \"a\""
            << "member \"\"" + QString(199, 'x') + "...\" (303 characters) of alias \"a\"";
    QTest::newRow("at the end, after a parenthesis") << "a cell can't hold it (\"" + x300 + "\")"
                                                     << "a cell can't hold it (" + cutX + ")";
    // A quote that never closes runs to the end of the message; it is cut there and gets a closing
    // quote.
    QTest::newRow("not closed") << "the table has \"" + x300 << "the table has " + cutX;
}

void TestTextHelpers::withLongQuotesCut()
{
    QFETCH(QString, message);
    QFETCH(QString, cut);
    QCOMPARE(::withLongQuotesCut(message), cut);
}

// The helpers test the shape of a text, not whether it converts: a lone sign passes as an integer
// and a lone point as a decimal number. A caller that needs the value must still check the
// conversion.
void TestTextHelpers::numberTests_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<bool>("integer");
    QTest::addColumn<bool>("unsignedInteger");

    QTest::newRow("negative decimal") << "-1.5" << true << false << false;
    // White space around the number is ignored, while inside it, as in "1 2", it fails all three
    // tests.
    QTest::newRow("padded") << " 42 " << true << true << true;
    QTest::newRow("point") << "." << true << false << false;
    QTest::newRow("minus point") << "-." << true << false << false;
    QTest::newRow("plus point five") << "+.5" << true << false << false;
    QTest::newRow("trailing point") << "5." << true << false << false;
    QTest::newRow("two points") << "1.2.3" << false << false << false;
    QTest::newRow("point first and later") << ".5." << false << false << false;
    QTest::newRow("inner sign") << "1-2" << false << false << false;
    QTest::newRow("inner space") << "1 2" << false << false << false;
    QTest::newRow("empty") << "" << false << false << false;
    QTest::newRow("blank") << " \t " << false << false << false;
    // An unsigned integer may have no sign at all, not even a plus.
    QTest::newRow("plus seven") << "+7" << true << true << false;
    QTest::newRow("lone minus") << "-" << true << true << false;
    QTest::newRow("lone plus") << "+" << true << true << false;
    QTest::newRow("one point zero") << "1.0" << true << false << false;
    QTest::newRow("minus one") << "-1" << true << true << false;
    QTest::newRow("exponent") << "1e3" << false << false << false;
    // A grouped number such as groupThousands writes is no number to these helpers, so test before
    // grouping.
    QTest::newRow("thousands separator") << "1,000" << false << false << false;
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0661\u0662") << true << true << true;
    // Superscript two is a number in Unicode but not a decimal digit, so more is accepted than the
    // decimal digits of the scripts.
    QTest::newRow("superscript two") << QString::fromUtf8("2\u00b2") << true << true << true;
}

void TestTextHelpers::numberTests()
{
    QFETCH(QString, text);
    QFETCH(bool, decimal);
    QFETCH(bool, integer);
    QFETCH(bool, unsignedInteger);

    QCOMPARE(isDecimalNumber(text), decimal);
    QCOMPARE(isInteger(text), integer);
    QCOMPARE(isUnsignedInteger(text), unsignedInteger);
}

void TestTextHelpers::takeValueAfter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("rest");

    // After the key the run of separators is skipped, the value goes up to the next separator, and
    // the rest still begins with that separator: " more", not "more".
    QTest::newRow("separators skipped") << "KEY   val more" << "KEY" << " " << "val" << " more";
    QTest::newRow("value to the end") << "KEY val" << "KEY" << " " << "val" << "";
    QTest::newRow("other separator") << "a=1;b=2" << "a=" << ";" << "1" << ";b=2";
    QTest::newRow("first occurrence") << "x=1 x=2" << "x=" << " " << "1" << " x=2";
    QTest::newRow("key at the end") << "name KEY" << "KEY" << " " << "" << "";
    // The separator is matched as a whole string, not as a set of characters. ", " doesn't occur,
    // so nothing is skipped and the value takes everything after the key, spaces included.
    QTest::newRow("two-character separator") << "KEY  val more" << "KEY" << ", " << "  val more" << "";
    QTest::newRow("empty separator") << "KEY val" << "KEY" << "" << " val" << "";
    QTest::newRow("case-sensitive") << "key a KEY b" << "KEY" << " " << "b" << "";
    // With no key found the value is emptied and the text comes back whole. A key at the very end
    // also gives an empty value, but there the rest is empty, which tells the two apart.
    QTest::newRow("missing key") << "KEY val" << "NOPE" << " " << "" << "KEY val";
    QTest::newRow("missing key, short text") << "ab" << "abcdef" << " " << "" << "ab";
}

void TestTextHelpers::takeValueAfter()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, separator);
    QFETCH(QString, value);
    QFETCH(QString, rest);

    // The marker shows that the helper always writes the value: if it left it alone for a missing
    // key, the marker would still be there.
    QString taken = QStringLiteral("<untouched>");
    QCOMPARE(::takeValueAfter(text, key, taken, separator), rest);
    QCOMPARE(taken, value);
}

void TestTextHelpers::groupThousands_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("grouped");

    QTest::newRow("four digits") << "1234" << "1,234";
    // Groups are counted to the left from the point, 1 then 234 then 567, and the digits after the
    // point are left alone.
    QTest::newRow("with fraction") << "1234567.891" << "1,234,567.891";
    // The length is a multiple of three, so a loop that goes one step too far would put a comma in
    // front.
    QTest::newRow("six digits") << "123456" << "123,456";
    QTest::newRow("three digits") << "123" << "123";
    QTest::newRow("sign counts") << "-123" << "-,123";
    QTest::newRow("fraction untouched") << "12.34567" << "12.34567";
    QTest::newRow("point first") << ".1234" << ".1234";
    QTest::newRow("seven digits") << "1234567" << "1,234,567";
    QTest::newRow("empty") << "" << "";
}

void TestTextHelpers::groupThousands()
{
    QFETCH(QString, text);
    QFETCH(QString, grouped);
    QCOMPARE(::groupThousands(text), grouped);
}

// Lengths are exact up to 101 and stay at 101 beyond. A negative count also gives 101, not none,
// so a caller that gets its count by subtraction must rule out negatives first.
void TestTextHelpers::spaces_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("length");

    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("100") << 100 << 100;
    QTest::newRow("101") << 101 << 101;
    QTest::newRow("102") << 102 << 101;
    QTest::newRow("500") << 500 << 101;
    QTest::newRow("-1") << -1 << 101;
    QTest::newRow("most negative") << std::numeric_limits<int>::min() << 101;
    QTest::newRow("largest") << std::numeric_limits<int>::max() << 101;
}

void TestTextHelpers::spaces()
{
    QFETCH(int, count);
    QFETCH(int, length);

    const QString s = ::spaces(count);
    QCOMPARE(s.size(), length);
    QCOMPARE(s, QString(length, u' '));
    // The shared string is what sets the limit of 101; if its length changes, the rows here and
    // those of padWithSpaces change too.
    QCOMPARE(spaceString, QString(101, u' '));
}

void TestTextHelpers::padWithSpaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("padded");

    QTest::newRow("short") << "ab" << 5 << "ab   ";
    QTest::newRow("exact") << "abc" << 3 << "abc";
    QTest::newRow("longer") << "abcdef" << 3 << "abcdef";
    QTest::newRow("101 added") << "ab" << 103 << "ab" + QString(101, u' ');
    // 200 - 2 asks for 198 spaces but 101 is the most, so the result is 103 long, not 200. For
    // wider columns use padRight, which has no such limit in the rows below.
    QTest::newRow("at most 101 added") << "ab" << 200 << "ab" + QString(101, u' ');
    QTest::newRow("negative width") << "ab" << -5 << "ab";
    // Taking the text's length from the smallest int overflows; a wrapped result would be a huge
    // positive count instead of none.
    QTest::newRow("most negative width") << "ab" << std::numeric_limits<int>::min() << "ab";
}

void TestTextHelpers::padWithSpaces()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, padded);
    QCOMPARE(::padWithSpaces(text, width), padded);
}

// The columns are named after the side that is filled: right is the result of padRight, with the
// text first.
void TestTextHelpers::fills_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("right");
    QTest::addColumn<QString>("left");

    QTest::newRow("padded") << "ab" << 5 << "ab..." << "...ab";
    QTest::newRow("never truncated") << "abcdef" << 3 << "abcdef" << "abcdef";
    QTest::newRow("exact") << "abc" << 3 << "abc" << "abc";
    QTest::newRow("past 101") << "" << 150 << QString(150, u'.') << QString(150, u'.');
    QTest::newRow("negative width") << "ab" << -1 << "ab" << "ab";
    QTest::newRow("most negative width") << "ab" << std::numeric_limits<int>::min() << "ab" << "ab";
    // Less the text's two characters, this width would wrap round to exactly the largest int, and
    // the smallest one to one below it.
    QTest::newRow("nearly most negative") << "ab" << std::numeric_limits<int>::min() + 1 << "ab" << "ab";
}

void TestTextHelpers::fills()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, right);
    QFETCH(QString, left);

    QCOMPARE(padRight(text, width, u'.'), right);
    QCOMPARE(padLeft(text, width, u'.'), left);
    // For zero and negative widths an empty string is expected, not an error.
    QCOMPARE(repeatChar(width, u'.'), width > 0 ? QString(width, u'.') : QString());
}

// Bytes from 0x20 to 0x7e stand for themselves and all others become two hex digits in lower case;
// 0x1f and 0x7f are the nearest ones outside.
void TestTextHelpers::hexDump_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("dump");

    QTest::newRow("letter, line feed, 0xff") << QByteArray("A\n\xff") << "[A][0a][ff]";
    QTest::newRow("space and tilde") << QByteArray(" ~") << "[ ][~]";
    QTest::newRow("delete and unit separator") << QByteArray("\x7f\x1f") << "[7f][1f]";
    // Built by count, as a literal would end at the NUL and give an empty array.
    QTest::newRow("NUL") << QByteArray(1, '\0') << "[00]";
    QTest::newRow("Latin-1 byte") << QByteArray("\xe9") << "[e9]";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestTextHelpers::hexDump()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, dump);
    QCOMPARE(::hexDump(bytes), dump);
}

void TestTextHelpers::isAscii_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ascii");

    // Read a word of eight bytes at a time, the last word overlapping the
    // one before: a byte above 0x7F in each place of short and long texts.
    QTest::newRow("empty") << QByteArray() << true;
    // The length is passed because of the NUL. 0x7f is the highest byte that still counts as
    // ASCII.
    QTest::newRow("delete character, NUL") << QByteArray("\x7f\0", 2) << true;
    // The sizes lie just below, at and just above multiples of eight, where words and remainders
    // meet. With the bad byte in every place they give 96 rows. In nine bytes, for instance, the
    // byte at 8 lies only in the last, overlapping word.
    for (const int size : {1, 7, 8, 9, 15, 16, 17, 23}) {
        const QByteArray plain(size, 'a');
        QTest::addRow("%d ASCII bytes", size) << plain << true;
        for (int at = 0; at < size; ++at) {
            QByteArray bytes = plain;
            bytes[at] = '\x80';
            QTest::addRow("%d bytes, 0x80 at %d", size, at) << bytes << false;
        }
    }
    // Dropping the first letter leaves seven letters and the two bytes of the UTF-8 character,
    // nine in all.
    QTest::newRow("e acute last of nine") << QByteArray("abcdefgh\xc3\xa9").mid(1) << false;
}

void TestTextHelpers::isAscii()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ascii);
    QCOMPARE(::isAscii(bytes), ascii);
    // Not a word past the view, nor before it.
    QByteArray padded = "\xff" + bytes + "\xff";
    // Both neighbours of the view are 0xff, so for an ASCII text any read outside it would turn
    // the answer to false. For the empty row the view has no bytes between the two and must still
    // give true.
    QCOMPARE(::isAscii(QByteArrayView(padded).sliced(1, bytes.size())), ascii);
}

// The inputs hold lone quotes, missing keys and a negative count, the kinds of text a helper might
// be tempted to warn about. Results are dropped on purpose; the other slots check them.
void TestTextHelpers::helpersWriteNoDiagnostics()
{
    // Must stand before the first helper call, as only messages written while it exists can be
    // captured.
    MessageCapture capture;
    QString line = QStringLiteral("\"unbalanced \\");
    QString value;
    chopContinuation(line);
    withoutContinuation(QStringLiteral("a\" \\"));
    ::trimWhiteSpace(QStringLiteral(" \"x "));
    ::joinQuoted({QStringLiteral("\"a"), QStringLiteral("b\"")});
    ::quoteCsvItem(QStringLiteral("\"a"));
    quoteEscaped(QStringLiteral("\""));
    isDecimalNumber(QStringLiteral("\"1"));
    ::takeValueAfter(QStringLiteral("k \"v"), QStringLiteral("k"), value, QStringLiteral(" "));
    ::hexDump(QByteArray("\""));
    ::isCommentLine(QStringLiteral("\"#"));
    isInteger(QStringLiteral("\""));
    isUnsignedInteger(QStringLiteral("\""));
    escapeQuotes(QStringLiteral("\"a"));
    commaQuoted(QStringLiteral("a\""));
    prependWithSpace(QStringLiteral("\"a"), QStringLiteral("b\""));
    ::groupThousands(QStringLiteral("\"12345"));
    ::spaces(-1);
    ::padWithSpaces(QStringLiteral("\""), 5);
    repeatChar(3, u'"');
    padRight(QStringLiteral("\""), 4, u'"');
    padLeft(QStringLiteral("\""), 4, u'"');
    ::takeValueAfter(QStringLiteral("\"v"), QStringLiteral("missing"), value, QStringLiteral(" "));
    QCOMPARE(capture.messages(), QStringList());
}

// Runs without an application object, so a helper tested here can't rely on one or on an event
// loop.
QTEST_APPLESS_MAIN(TestTextHelpers)
#include "tst_texthelpers.moc"
