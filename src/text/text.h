// Text toolkit: stateless free functions on single lines of text.
//
// Contract: every function takes its input by const reference or by value and
// never changes the caller's text, except cutComment and chopContinuation,
// whose purpose that is. Positions and lengths count UTF-16 code units. No
// function fails; every input, the empty text included, has a defined result.
// Only takeItem writes diagnostics (qDebug(), for unbalanced quotes).
// The checks that the hot paths make on bytes (control characters, ASCII,
// CSV quoting) are in bytes.h, and those here follow the same rules.
//
// Two kinds of white space are kept apart:
//  - item white space: exactly tab, line feed, vertical tab, form feed,
//    carriage return and space. A no-break space is an ordinary character.
//    Used by takeItem and what is built on it, and by the continuation and
//    trimming helpers.
//  - blank characters: everything QChar::isSpace accepts (what
//    QString::simplified removes). Used by isBlankLine, isCommentLine and the
//    number tests.
//
// The splitters (takeItem, takeCsvItem, takeEscapedCsvItem) share one
// convention: they cut the first piece off `line`, store it in the output
// variable (replacing what it held) and return the text that remains. A caller
// repeats on the returned text until it is "". Each call returns "" or a
// strictly shorter text, so such a loop always ends.
//
// In the examples below ␣ marks a space.

#ifndef ROSTREL_TEXT_H
#define ROSTREL_TEXT_H

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringList>

namespace rostrel {

// ---------------------------------------------------------------- comments

// Returns the text before the first "#" outside quotes and stores the text
// after it in `comment`; leaves `comment` untouched when there is no such "#".
// Double quote and apostrophe toggle one shared quote flag.
// splitComment("KEY value # note", c) == "KEY value␣", c == "␣note"
// splitComment("KEY it's # x", c) == "KEY it's # x" (the "#" is quoted)
QString splitComment(const QString &text, QString &comment);

// The body of `text`, as splitComment gives it.
// stripComment("a b # c") == "a b␣"
QString stripComment(const QString &text);

// Replaces `line` by its body and returns its comment ("" when none).
// line = "x # y"; cutComment(line) == "␣y", line == "x␣"
QString cutComment(QString &line);

// True when the body of `line` is empty or holds only blank characters.
// isBlankLine("␣␣␣# remark") == true, isBlankLine("' # remark") == false
bool isBlankLine(const QString &line);

// ------------------------------------------------------------------- items

// Takes the first item of `line` into `item`: a run of non-white-space
// characters, or the text between a double quote and the next one. Returns
// the rest, untrimmed. Unbalanced quotes are reported with qDebug().
// takeItem("␣␣KEY␣␣value", i) == "␣␣value", i == "KEY"
// takeItem("\"a b\" c", i) == "␣c", i == "a b"
QString takeItem(const QString &line, QString &item);

// takeItem, reporting nothing: for a line that must not be shown (it may
// hold a password), whose quotes the caller checks itself (unpairedQuote).
// takeQuietItem("\"abc", i) == "", i == "abc"
QString takeQuietItem(const QString &line, QString &item);

// Every non-empty item of `line`, by repeated takeItem.
// splitItems("a \"\" b␣␣") == {"a", "b"}
QStringList splitItems(const QString &line);

// What takeItem would report of the items of `line`, the first one whose
// double quotes don't pair up, in words for an error; "" when they all do.
// Nothing is reported.
// unpairedQuote("\"a b") == "the double quote before a b is not closed"
// unpairedQuote("a b\"") == "the double quote that ends b\" opens nothing"
// unpairedQuote("\"a b\" c") == ""
QString unpairedQuote(const QString &line);

// True when `line` begins with `prefix`, case-sensitively; "" always matches.
// hasPrefix("INCLUDE x", "INCLUDE") == true, hasPrefix("include", "INCLUDE") == false
bool hasPrefix(const QString &line, const QString &prefix);

// Every item, empty ones included, of `line` after as many characters as
// `prefix` has (the prefix text itself is not compared).
// splitItemsAfter("CMD a b␣", "CMD") == {"a", "b", ""}
QStringList splitItemsAfter(const QString &line, const QString &prefix);

// When `line` begins with `keyword`: replaces `items` by the items after it
// and returns whether there are at least `minCount`. Otherwise returns false
// and leaves `items` alone.
// matchKeyword("KEYWORDx y", items, 2, "KEYWORD") == true, items == {"x", "y"}
bool matchKeyword(const QString &line, QStringList &items, int minCount, const QString &keyword);

// --------------------------------------------------------------- CSV cells

// Takes the first comma-separated cell into `cell`. A double quote anywhere
// toggles quoting and is dropped; commas inside quotes belong to the cell.
// Returns the text after the comma that ended the cell, or "".
// takeCsvItem("a\"b,c\"d,e", c) == "e", c == "ab,cd"
QString takeCsvItem(const QString &line, QString &cell);

// Takes the first cell in the common CSV convention: quotes only at the start
// of a cell, a doubled quote inside stands for one. Reads back quoteCsvItem.
// takeEscapedCsvItem("\"x\"\"y\",z", c) == "z", c == "x\"y"
// takeEscapedCsvItem("\"ab\"xy,z", c) == "z", c == "ab"
QString takeEscapedCsvItem(const QString &line, QString &cell);

// ------------------------------------------------------------ line helpers

// True when `line`, simplified, is empty or begins with "#".
// isCommentLine("␣␣␣# x") == true, isCommentLine("x # y") == false
bool isCommentLine(const QString &line);

// Cuts a trailing backslash (and the white space after it) off `line`;
// returns whether there was one.
// line = "abc␣\\␣"; chopContinuation(line) == true, line == "abc␣"
bool chopContinuation(QString &line);

// `line` with up to two trailing backslashes cut off.
// withoutContinuation("abc\\\\") == "abc", withoutContinuation("abc␣\\") == "abc␣"
QString withoutContinuation(QString line);

// `head`, one space, then `text`.
// prependWithSpace("world", "hello") == "hello world"
QString prependWithSpace(const QString &text, const QString &head);

// True for item white space: tab, line feed, vertical tab, form feed,
// carriage return and space.
// isItemWhiteSpace(u'\t') == true, isItemWhiteSpace(QChar(0xa0)) == false
bool isItemWhiteSpace(QChar c);

// `text` without leading and trailing item white space; an empty or
// all-white-space text comes back unchanged.
// trimWhiteSpace("␣␣ab␣␣") == "ab", trimWhiteSpace("␣␣␣") == "␣␣␣"
QString trimWhiteSpace(const QString &text);

// `text` without leading and trailing item white space, as the mail system
// trims a name or a member; all white space gives "".
// trimmedItem(u"␣ab\t") == u"ab", trimmedItem(u"␣␣") == u""
QStringView trimmedItem(QStringView text);

// `text` without trailing item white space.
// withoutTrailingSpace(u"␣ab␣␣") == u"␣ab"
QStringView withoutTrailingSpace(QStringView text);

// ---------------------------------------------------- quoting and escaping

// The items in double quotes, separated by single spaces, with every run of
// blanks folded to one space. Quotes inside items are not escaped.
// joinQuoted({"a", "b␣␣c"}) == "\"a\" \"b c\""
QString joinQuoted(const QStringList &list);

// `text` as a CSV cell: quoted when it holds a double quote (each doubled) or
// a comma, unchanged otherwise; appendCsvCell (bytes.h) writes its UTF-8.
// quoteCsvItem("say \"hi\"") == "\"say \"\"hi\"\"\"", quoteCsvItem("a,b") == "\"a,b\""
QString quoteCsvItem(QString text);

// Every double quote preceded by a backslash; nothing else changes.
// escapeQuotes("a\"b") == "a\\\"b"
QString escapeQuotes(const QString &text);

// escapeQuotes(text) in double quotes.
// quoteEscaped("a\"b") == "\"a\\\"b\""
QString quoteEscaped(const QString &text);

// A comma, then quoteEscaped(text).
// commaQuoted("a") == ",\"a\""
QString commaQuoted(const QString &text);

// True for a control character: U+0000 to U+001F and U+007F to U+009F
// (what QChar::category() calls Other_Control; isControlCode in bytes.h).
// isControlCharacter(u'\n') == true, isControlCharacter(QChar(0x85)) == true, isControlCharacter(u'a') == false
bool isControlCharacter(QChar c);

// The index of the first control character of `text` that is not in
// `allowed`, or -1; the character at it is what controlCharacterIn
// (bytes.h) gives of the text's UTF-8.
// firstControlCharacter(u"a\tb\x01") == 3, firstControlCharacter(u"a\nb", u"\n") == -1
qsizetype firstControlCharacter(QStringView text, QStringView allowed = u"\t");

// `text` with every control character written as an escape, so that it stays
// one line: \n, \r, \t and \0 for those, \xHH for the others (DEL and
// U+0080 to U+009F included). Everything else is unchanged.
// escapeControls("t\nroot: x") == "t\\nroot: x", escapeControls("caf\u00e9") == "caf\u00e9"
QString escapeControls(const QString &text);

// ------------------------------------------------------- texts in messages

// The most characters of a text that a message quotes: a longer one, a line
// of a million characters, is cut there.
inline constexpr qsizetype maxQuotedCharacters = 200;

// `text` in double quotes as a message shows it: when it is longer than
// maxQuotedCharacters, its first ones, "..." and its length after the quote.
// quotedForMessage("root") == "\"root\"",
// quotedForMessage(QString(300, u'x')) == '"' + QString(200, u'x') + "...\" (300 characters)"
QString quotedForMessage(const QString &text);

// `message` with each quoted text in it longer than maxQuotedCharacters cut
// as quotedForMessage cuts it. A quoted text begins at a double quote at the
// start or after a space or "(", and ends at the next double quote that the
// end, a space or one of , ; : . ) follows, so that quotes inside it (a
// member "\"a b\"") stay inside.
// withLongQuotesCut("member \"" + QString(300, u'x') + "\" of alias \"a\"")
//     == "member \"" + QString(200, u'x') + "...\" (300 characters) of alias \"a\""
QString withLongQuotesCut(const QString &message);

// ------------------------------------------------------------ number tests
// Each works on the simplified text; a digit is whatever QChar::isNumber
// accepts. A lone sign (or point, for isDecimalNumber) passes.

// An optional sign or point first, then digits, with at most one point.
// isDecimalNumber("-1.5") == true, isDecimalNumber("1.2.3") == false
bool isDecimalNumber(const QString &text);

// An optional sign first, then digits.
// isInteger("+7") == true, isInteger("1.0") == false
bool isInteger(const QString &text);

// Digits only.
// isUnsignedInteger("42") == true, isUnsignedInteger("-1") == false
bool isUnsignedInteger(const QString &text);

// --------------------------------------------------------- values, numbers

// Stores in `value` what follows the first `key` in `text` and returns the
// rest. A one-character `separator` is skipped after the key and ends the
// value; any other separator makes the value run to the end of the text.
// When `key` does not occur, `value` is "" and the whole text is returned.
// takeValueAfter("KEY␣␣␣val more", "KEY", v, "␣") == "␣more", v == "val"
QString takeValueAfter(const QString &text, const QString &key, QString &value, const QString &separator);

// Commas every three characters leftwards from the first "." (or the end);
// every character counts, a sign too.
// groupThousands("1234567.891") == "1,234,567.891", groupThousands("-123") == "-,123"
QString groupThousands(QString text);

// ------------------------------------------------------- fixed-width fills

// 101 spaces: the most that spaces() and padWithSpaces() ever give.
extern const QString spaceString;

// `count` spaces for 0 to 100; 101 spaces for a count above 100 or below 0.
// spaces(3) == "␣␣␣", spaces(500).size() == 101
QString spaces(int count);

// `text` followed by spaces up to `width`, adding at most 101 of them.
// padWithSpaces("ab", 4) == "ab␣␣", padWithSpaces("ab", 200).size() == 103
QString padWithSpaces(const QString &text, int width);

// `fill` repeated `count` times; "" when `count` is 0 or less.
// repeatChar(3, '-') == "---"
QString repeatChar(int count, QChar fill);

// `text` followed by `fill` up to `width`; never truncates.
// padRight("ab", 5, '.') == "ab..."
QString padRight(const QString &text, int width, QChar fill);

// `fill` up to `width`, then `text`; never truncates.
// padLeft("ab", 5, '.') == "...ab"
QString padLeft(const QString &text, int width, QChar fill);

// ---------------------------------------------------------------- bytes

// Each byte in brackets: printable ASCII (0x20 to 0x7E) as itself, anything
// else as two lower-case hex digits.
// hexDump("A\n\xff") == "[A][0a][ff]"
QString hexDump(const QByteArray &bytes);

// The text of UTF-8 bytes, with a byte-order mark at the start kept as a
// character (QString::fromUtf8 drops it): in a cell or a name it is part
// of what the mail system reads. Invalid bytes become U+FFFD.
// decodedUtf8("\xef\xbb\xbfroot") == u"\ufeffroot"
QString decodedUtf8(QByteArrayView utf8);

// True when every character of `text` is 7-bit ASCII, below U+0080, as
// isAscii (bytes.h) tells of its UTF-8; the log pane shows a line that is
// not in red.
// isAscii(u"a:\tb") == true, isAscii(u"caf\u00e9") == false
bool isAscii(QStringView text);

} // namespace rostrel

#endif // ROSTREL_TEXT_H
