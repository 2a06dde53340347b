// Bytes as the text toolkit reads them: what a control character, ASCII and
// a CSV cell are in UTF-8, said once. The hot paths (the CSV reader, the
// aliases reader, the import) read bytes; where the toolkit has the same
// check on text (isControlCharacter, firstControlCharacter, isAscii and
// quoteCsvItem in text.h), it follows the same rule and gives the same
// answer on the text the bytes decode to.
//
// Contract: stateless free functions of their arguments. None reads outside
// the view it is given, fails or writes a message; every input, the empty
// one and invalid UTF-8 included, has a defined result. Positions count
// bytes.
//
// In the examples below ␣ marks a space.

#ifndef ROSTREL_BYTES_H
#define ROSTREL_BYTES_H

#include <QByteArray>
#include <QByteArrayView>

namespace rostrel {

// ---------------------------------------------------- control characters

// True for the code point of a control character: U+0000 to U+001F and
// U+007F to U+009F (what QChar::category() calls Other_Control).
// isControlCode(0x85) == true, isControlCode(0xa0) == false
constexpr bool isControlCode(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// True for a byte that a control character of UTF-8 text begins with: a C0
// control, DEL, or 0xC2, the first of the two bytes of a C1 control
// (U+0080 to U+009F are C2 80 to C2 9F). A scan looks closer only there.
// mayBeginControl('\n') == true, mayBeginControl(0xc2) == true, mayBeginControl(0xc3) == false
constexpr bool mayBeginControl(uchar byte)
{
    return byte < 0x80 ? isControlCode(byte) : byte == 0xc2;
}

// The control character that begins at byte `i` of UTF-8 `utf8`, as a code
// point, or -1: a C0 byte or DEL, or C2 followed by 80 to 9F.
// controlCharacterAt("a\x01", 1) == 0x01, controlCharacterAt("\xc2\x85", 0) == 0x85,
// controlCharacterAt("\xc2\xa0", 0) == -1
int controlCharacterAt(QByteArrayView utf8, qsizetype i);

// The first control character of UTF-8 `utf8` other than the C0 controls
// in `allowed`, as a code point, or -1. A cell may hold a tab alone (the
// default): any other would end its alias line, cut it short or hide in it.
// controlCharacterIn("a\tb") == -1, controlCharacterIn("a\nb") == 0x0a,
// controlCharacterIn("a\nb", "\t\n") == -1, controlCharacterIn("\xc2\x85") == 0x85
int controlCharacterIn(QByteArrayView utf8, QByteArrayView allowed = "\t");

// ------------------------------------------------------- item white space

// True for a byte of item white space: tab, line feed, vertical tab, form
// feed, carriage return and space, as isItemWhiteSpace() says of text.
// isItemSpaceByte('\v') == true, isItemSpaceByte('\xa0') == false
inline bool isItemSpaceByte(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// ------------------------------------------------------------------ ASCII

// True when every byte is 7-bit ASCII, below 0x80.
// isAscii("root: ann") == true, isAscii("caf\xc3\xa9") == false
bool isAscii(QByteArrayView bytes);

// ------------------------------------------------------------- appending

// Appends `bytes` to `to` as a copy into the room reserved, where
// QByteArray::append makes a general insertion: a table of a million rows
// is written so, one cell at a time.
// appendBytes(to = "a,", "b") gives "a,b"
void appendBytes(QByteArray &to, QByteArrayView bytes);

// --------------------------------------------------------------- CSV cells

// True when a CSV cell holding `c` goes in double quotes: a double quote
// or a comma.
// needsCsvQuotes('"') == true, needsCsvQuotes(' ') == false
constexpr bool needsCsvQuotes(char16_t c)
{
    return c == u'"' || c == u',';
}

// Appends `cell` to `csv` as quoteCsvItem writes it: in double quotes, each
// one doubled, when it holds a double quote or a comma; as it is otherwise.
// appendCsvCell(csv = "", "say \"hi\"") gives "\"say \"\"hi\"\"\"",
// appendCsvCell(csv = "x,", "a␣b") gives "x,a␣b"
void appendCsvCell(QByteArray &csv, QByteArrayView cell);

} // namespace rostrel

#endif // ROSTREL_BYTES_H
