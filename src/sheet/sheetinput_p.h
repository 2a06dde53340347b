// What the sheet readers share (private to src/sheet/): the file opened,
// the zip members read within one budget of inflated bytes, XML refused
// where it declares a document type or passes the bounds of its shape
// (before the XML reader sees it), and the rows put together and bounded.
//
// Contract: every failure is a text without the file's name, which
// readSheet puts before it; the first failure is kept, later ones are not.

#ifndef ROSTREL_SHEETINPUT_P_H
#define ROSTREL_SHEETINPUT_P_H

#include "sheet/spreadsheet.h"

#include <QIODevice>
#include <QXmlStreamReader>

#include <cstring>
#include <memory>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class QuaZip;

namespace rostrel {

// The longest piece of XML that is one token to the XML reader, which
// holds a token whole in memory: a text, a comment, a CDATA section, a tag.
// A cell's text, of at most maxCellCharacters, takes up to 5 MiB.
constexpr qint64 maxTokenBytes = qint64(16) << 20;

// The shape of the XML, bounded on its bytes before any XML reader sees
// them (BoundedDevice), whichever reader parses them: the reader keeps
// every open element (its name, its namespaces) and compares each attribute
// of an element with all the others before it, and a name's namespace with
// every declaration in force, so that nine million nested elements took
// 1.5 GiB and an element of 500,000 attributes more than a minute. What
// Calc saves nests 8 deep, gives one element at most 36 attributes and the
// open elements 69 together (the root of content.xml declares some forty
// namespaces); what Excel saves less. Within these bounds, the worst XML
// takes a few times as long as a sheet of its size (bench_xmlshape).
constexpr int maxXmlDepth = 256;       // elements open at once
constexpr int maxTagAttributes = 128;  // attributes of one element, its namespaces declared included
constexpr int maxOpenAttributes = 256; // those of an element and of the elements it lies in, together
// The start tags of an element and of those it lies in, together (one tag
// alone is a piece of XML too, at most maxTokenBytes).
constexpr qint64 maxOpenTagBytes = qint64(16) << 20;

// Where in data[from, size) the first of the bytes `a`, `b` and `c` is;
// `size` where none is. Sixteen bytes at a time where the processor can:
// the XML of a sheet is mostly tags to look through for their end.
inline qint64 findFirstOf(const char *data, qint64 from, qint64 size, char a, char b, char c)
{
    qint64 i = from;
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi8(a), wantB = _mm_set1_epi8(b), wantC = _mm_set1_epi8(c);
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i found
                = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, wantA), _mm_cmpeq_epi8(bytes, wantB)),
                               _mm_cmpeq_epi8(bytes, wantC));
        if (const int mask = _mm_movemask_epi8(found))
            return i + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; i < size; ++i)
        if (data[i] == a || data[i] == b || data[i] == c)
            return i;
    return size;
}

// Reads at most `budget` bytes out of `source`, a budget shared by all the
// members of one file; past it, reading fails and exceeded() is true. It
// fails too, with tokenTooLong() true, where a piece of XML that the reader
// would hold whole is longer than maxTokenBytes, and with misshapen() saying
// why where the XML passes a bound of its shape (maxXmlDepth and those
// after it) or declares a document type. Each fails the read that holds
// the bytes past the bound: the XML reader never sees them.
class BoundedDevice : public QIODevice
{
public:
    BoundedDevice(QIODevice *source, qint64 &budget);
    bool exceeded() const { return overBudget; }
    bool failed() const { return readFailed; }
    bool tokenTooLong() const { return longToken; }
    // "" or, past a bound of the XML's shape, what passes it, to follow the
    // member's name: " nests its elements more than 256 deep (at byte 4100),
    // which no spreadsheet does", or, for a declaration of a document type
    // (a DTD), ": " and declaresDocumentType().
    const QString &misshapen() const { return shapeFault; }
    bool isSequential() const override { return true; }
    // From here on the lengths of the pieces of XML are not followed: the
    // one reading these bytes follows them itself (SplittingDevice, which
    // has the member read again as a whole where one is too long). The
    // bounds of the XML's shape still are.
    void stopFollowing() { following = false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    enum class Lexing {
        Text,
        Tag,
        Quoted,
        Comment,
        CData,
        Instruction
    };
    // Follows the bytes read: as they are, or where the XML is in UTF-16
    // or UTF-32 (as its first bytes tell), each code unit as one byte, the
    // unit where it is ASCII, else a letter; the length of a piece of XML
    // is then counted in units, as the reader holds it.
    void followRead(const char *data, qint64 size);
    void follow(const char *data, qint64 size);
    // Whether the `size` bytes that end with data[at] are `text`; those
    // before `data` are the last ones of the read before.
    bool endsAt(const char *data, qint64 at, const char *text, int size) const;
    // Counts `count` more bytes of the token; false once it is too long.
    bool grow(qint64 count);
    // A plain tag ends at data[at]; false where that passes a bound.
    bool tagEnded(const char *data, qint64 at);
    // A value of an attribute of a plain tag starts; false where that
    // passes a bound.
    bool attributeStarts(qint64 at);
    void refuse(const QString &why, qint64 at);
    bool stopped() const { return longToken || !shapeFault.isEmpty(); }

    QIODevice *source;
    qint64 &budget;
    bool overBudget = false;
    bool readFailed = false;
    bool longToken = false;
    bool following = true;
    bool plainTag = false; // neither "<!" nor "<?"
    bool endTag = false;   // "</"
    int tagAttributes = 0;
    // The open elements: their attributes and start tags, to be let go of
    // at their end tags.
    struct OpenElement
    {
        int attributes;
        qint64 tagBytes;
    };
    OpenElement openElements[maxXmlDepth] = {};
    int depth = 0;
    int openAttributes = 0;
    qint64 openTagBytes = 0;
    qint64 followed = 0; // bytes (code units) followed in the reads before
    int unitBytes = 0;   // 1, 2 or 4 bytes a code unit; 0 before the first read
    bool bigEndian = false;
    QByteArray cutUnit; // the first bytes of a unit the next read ends
    QByteArray units;   // one byte a unit
    QString shapeFault;
    Lexing lexing = Lexing::Text;
    char quote = 0;
    qint64 tokenBytes = 0;
    char recent[9] = {}; // the last bytes, to see "<!--", "-->", "<![CDATA[" and "]]>" across reads
};

// The file `fileName` to read from: the file itself where it is a regular
// file, else (standard input "-", a FIFO) all it holds, read to its end, at
// most maxSheetFileBytes. Null with `error` set when it can't be read.
std::unique_ptr<QIODevice> openSheetFile(const QString &fileName, QString &error);

// A member inflated into memory ahead of its reading (ZipInput::prefetch),
// as its reading out of the zip would give it: at most the size the zip's
// directory gives it, the read failing after `bytes` where it is damaged.
struct InflatedMember
{
    QString member;
    QByteArray bytes;
    bool damaged = false;       // inflating failed after `bytes`
    bool complete = false;      // all of the member, as the directory sizes it
    bool checksumWrong = false; // complete, and its checksum is wrong
    bool longToken = false;     // it holds a piece of XML longer than maxTokenBytes
    bool mentioned = false;     // it holds the word prefetch() was asked about
};

// A zip file opened for reading its members by name, within one budget.
class ZipInput
{
public:
    explicit ZipInput(QIODevice *file);
    ~ZipInput();
    ZipInput(const ZipInput &) = delete;
    ZipInput &operator=(const ZipInput &) = delete;

    bool open(QString &error);
    bool has(const QString &member) const;

    // Parses member `member` with `parse`, which reads `xml` on from its
    // root element (openDocument() done). False with `error` set where the
    // member is missing, encrypted, damaged, inflates past the budget, is
    // no well-formed XML, or `parse` raised an error on `xml`.
    bool parse(const QString &member, const std::function<void(QXmlStreamReader &xml)> &parse,
               QString &error);

    // Starts inflating `member` into memory on a thread of its own, while
    // other members are read, where it is deflated or stored, not
    // encrypted, and at most maxPrefetchBytes; whether `word` shows in its
    // bytes is looked for on that thread too. From then on parse() reads
    // `member` out of memory, as often as asked, with the same outcome
    // (budget, damage, checksum) as reading it out of the zip.
    void prefetch(const QString &member, const QByteArray &word);
    // The member prefetched, once inflated; null where none is.
    const InflatedMember *prefetched();
    qint64 budgetLeft() const { return budget; }
    void setBudget(qint64 left) { budget = left; }

    static constexpr qint64 maxPrefetchBytes = qint64(512) << 20;

private:
    // One reading of `member`, cut into pieces where `mayCut`; `again`
    // where it was cut and must be read again, as a whole.
    QString readMember(const QString &member, const std::function<void(QXmlStreamReader &xml)> &parse,
                       bool mayCut, bool &again);

    QIODevice *file;
    std::unique_ptr<QuaZip> zip;
    qint64 budget = 0;
    std::unique_ptr<InflatedMember> inflated;
    std::unique_ptr<std::thread> inflating;
};

// Parses all of `device` (a plain XML file) with `parse`, as ZipInput::parse
// does, within `budget` bytes; `what` names it in errors ("the file").
bool parseXml(QIODevice *device, qint64 budget, const QString &what,
              const std::function<void(QXmlStreamReader &xml)> &parse, QString &error);

// Reads `xml` on to its root element, refusing a document type declaration
// (a DTD is where entities are declared, internal and external: no sheet
// has one). False, with an error raised on `xml`, when there is none.
// BoundedDevice refuses the declaration before the reader sees it.
bool openDocument(QXmlStreamReader &xml);

// "it declares a document type (DTD), which no spreadsheet does"
QString declaresDocumentType();

// The value of attribute `name` of namespace `ns` of the current element.
inline QStringView attribute(const QXmlStreamReader &xml, QLatin1String ns, QLatin1String name)
{
    return xml.attributes().value(ns, name);
}

// The number an attribute holds, where it is a whole number from 1 on;
// `fallback` where it is absent. Huge ones are cut to `cap`; bad ones are 0.
qint64 countAttribute(QStringView value, qint64 fallback, qint64 cap);

// Puts the rows of one sheet together from its cells as the reader finds
// them, and hands them to the sink. Empty cells and rows are only counted
// until content follows them, so that trailing ones cost nothing.
class RowAssembler
{
public:
    RowAssembler(const QString &sheet, const SheetRowSink &take);

    // The next cell of the current row, `repeat` times.
    void addCell(const SheetCell &cell, qint64 repeat = 1);
    // The next cell is in column `column` (0-based); the ones before it are
    // empty. False when that lies before the next column.
    bool moveToColumn(qint64 column);
    // Ends the current row, which stands `repeat` times.
    void endRow(qint64 repeat = 1);
    // The next row is row `row` (0-based); the ones before it are empty.
    // False when that lies before the next row.
    bool moveToRow(qint64 row);

    qint64 nextRow() const { return rowsDone + pendingRows; }
    qint64 nextColumn() const { return cells.size() + pendingCells; }
    // Where reading must end: the sink stopped it, or a bound was passed
    // (then failure() says which).
    bool done() const { return stopped || !failed.isEmpty(); }
    QString failure() const { return failed; }

private:
    void fail(const QString &why);
    // Hands the row on `repeat` times, within the bounds.
    void handOn(qint64 repeat);

    QString sheet;
    const SheetRowSink &take;
    QList<SheetCell> cells;
    qint64 pendingCells = 0;
    qsizetype rowCharacters = 0;
    qint64 rowsDone = 0;
    qint64 pendingRows = 0;
    qint64 cellsDone = 0;
    bool stopped = false;
    QString failed;
};

// A cell that shows nothing and holds no formula is empty, whatever its
// type said.
inline SheetCell settled(SheetCell cell)
{
    if (cell.text.isEmpty() && cell.formula.isEmpty())
        cell.type = CellType::Empty;
    return cell;
}

// Appends `more` to `text` where that keeps it within maxCellCharacters;
// false otherwise.
inline bool appendBounded(QString &text, QStringView more)
{
    if (more.size() > maxCellCharacters - text.size())
        return false;
    text += more;
    return true;
}

// "holds a cell of more than 1048576 characters"
QString cellTooLong(const QString &sheet, qint64 row, qint64 column);

// The OpenDocument readers, of a zip (.ods) and of one XML file (.fods),
// and the Excel reader. Each reads `wanted` ("" for the first sheet), sets
// `reading.sheet`, and returns "" or why it could not read.
QString readOdsSheet(QIODevice *file, const QString &wanted, const SheetRowSink &take, SheetReading &reading);
QString readFodsSheet(QIODevice *file, const QString &wanted, const SheetRowSink &take,
                      SheetReading &reading);
QString readXlsxSheet(QIODevice *file, const QString &wanted, const SheetRowSink &take,
                      SheetReading &reading);

// "no sheet \"Other\"; it has \"Sheet1\", \"Sheet2\""
QString noSuchSheet(const QString &wanted, const QStringList &sheets);

} // namespace rostrel

#endif // ROSTREL_SHEETINPUT_P_H
