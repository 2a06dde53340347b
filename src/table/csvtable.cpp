// CSV loading (declared in csvtable.h).
//
// The table keeps the file's bytes: a cell is a view into them, and only a
// cell that held quotes is made anew. Only a line outside ASCII is decoded
// to see whether it is valid UTF-8, and only a line that is not, or a table
// in UTF-16 or UTF-32, is turned into text.

#include "table/csvtable.h"

#include "sheet/celltexts.h"
#include "sheet/spreadsheet.h"
#include "table/cellchecks.h"
#include "text/bytes.h"
#include "text/text.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <cstring>
#include <vector>

namespace rostrel {

namespace {

// Hands each line of `text` to `take`, cut at LF, CR LF and lone CR; a line
// end at the very end adds no empty line. Stops when `take` returns false.
// T is QByteArrayView or QStringView.
template <typename T, typename Take>
void forEachLine(T text, Take take)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        if (!take(text.sliced(start, i - start)))
            return;
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        take(text.sliced(start));
}

// The first code unit of `text` that is half of a surrogate pair without
// its other half, or -1. Qt's decoders pass such a unit through.
qsizetype firstUnpairedSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return i;
    }
    return -1;
}

// Why a line decoded as `encoding` (UTF-16 or UTF-32) is not what the file
// holds, or "". `decodedWell` is false when the decoder found an error in
// the file, which shows in the line as a replacement character.
QString notValidAs(QStringConverter::Encoding encoding, QStringView line, bool decodedWell)
{
    const qsizetype unpaired = firstUnpairedSurrogate(line);
    if (unpaired < 0 && (decodedWell || !line.contains(QChar::ReplacementCharacter)))
        return QString();
    const bool utf16 = encoding == QStringConverter::Utf16LE || encoding == QStringConverter::Utf16BE;
    QString text = QStringLiteral("not valid %1").arg(utf16 ? u"UTF-16" : u"UTF-32");
    if (unpaired >= 0)
        text += QStringLiteral(": it holds half of a character, the surrogate %1, without its other half")
                        .arg(QString::number(line.at(unpaired).unicode(), 16).toUpper());
    return text + QStringLiteral("; save the sheet as CSV with the character set UTF-8 (\"CSV UTF-8\")");
}

// What a line is, besides its cells.
struct LineShape
{
    bool openQuote = false; // a quoted run goes on past the end of the line
    bool emptyName = false; // an "A" or "R" row whose name cell is empty
    bool blank = false;     // no cell at all: the blank row
    bool control = false;   // the line may hold a control character other than tab
    bool ascii = true;      // the line is ASCII
};

// What each byte of a line may be to the reader, as bits.
enum LineByte : uchar {
    CellEnd = 0x01,      // ,
    QuoteByte = 0x02,    // "
    LineEndByte = 0x04,  // LF, CR
    MayBeControl = 0x08, // C0, DEL, and C2, which the C1 controls start with
    SemicolonByte = 0x10,
    TabByte = 0x20,
    OutsideAscii = 0x40,
};

struct LineBytes
{
    uchar of[256] = {};

    constexpr LineBytes()
    {
        for (int b = 0x80; b < 0x100; ++b)
            of[b] = OutsideAscii;
        for (int b = 0; b < 0x100; ++b)
            of[b] |= mayBeginControl(uchar(b)) ? MayBeControl : 0;
        of[uchar(',')] = CellEnd;
        of[uchar('"')] = QuoteByte;
        of[uchar('\n')] |= LineEndByte;
        of[uchar('\r')] |= LineEndByte;
        of[uchar(';')] = SemicolonByte;
        of[uchar('\t')] |= TabByte;
    }
};

constexpr LineBytes lineBytes;

// A line of the file, scanned once: where it ends, what its bytes hold,
// and its cells when it holds no double quote.
struct ScannedLine
{
    qsizetype end = 0; // the index of its line end, or the size of the text
    uchar holds = 0;   // the LineByte bits of its bytes
    LineShape shape;   // when it holds no double quote
};

// Splits one line into cells. A cell without quotes is a view of the line
// where the line is in the file's bytes (`fileOffset` >= 0); any other is
// made anew in the table.
class LineSplitter
{
public:
    explicit LineSplitter(AliasTable &table) : table(table) { }

    // The cells of the line split last, in room kept from line to line,
    // and the column of each.
    const AliasTable::Cell *cellData() const { return cells.data(); }
    qsizetype cellCount() const { return qsizetype(cells.size()); }
    int column(qsizetype k) const { return columns[size_t(k)]; }

    // Scans the line of the file's bytes `text` that starts at `start`,
    // to its line end; splits it as split() would, unless it holds a
    // double quote. One look at each byte: most lines of a large table
    // are plain cells between commas.
    ScannedLine scan(QByteArrayView text, qsizetype start)
    {
        cells.clear();
        columns.clear();
        ScannedLine scanned;
        const auto *const bytes = reinterpret_cast<const uchar *>(text.data());
        const qsizetype size = text.size();
        qsizetype i = start, cellStart = start, piece = 0, tagPiece = -1;
        bool nameEmpty = false, commented = false;
        // Hands on the piece that ends before `end`; false once a cell that
        // begins with "#" ended the row. A spreadsheet's error value is no
        // comment: it stands where a cell's content was lost (checkCellText).
        const auto take = [&](qsizetype end) {
            const QByteArrayView cell(text.data() + cellStart, end - cellStart);
            if (cell.startsWith('#') && !isSpreadsheetError(cell))
                return false;
            if (tagPiece >= 0 && piece == tagPiece + 1)
                nameEmpty = cell.isEmpty();
            if (!cell.isEmpty()) {
                if (tagPiece < 0)
                    tagPiece = piece;
                cells.push_back(table.fileCell(cellStart, cell.size()));
                columns.push_back(int(std::min<qsizetype>(piece, maxSheetColumns - 1)));
            }
            ++piece;
            cellStart = end + 1;
            return true;
        };
        // The bytes that say nothing are passed over in a loop of their own,
        // on a local index that the piece taken above does not see.
        for (;; ++i) {
            qsizetype at = i;
            const uchar *const kind = lineBytes.of;
            while (at + 4 <= size
                   && !(kind[bytes[at]] | kind[bytes[at + 1]] | kind[bytes[at + 2]] | kind[bytes[at + 3]]))
                at += 4;
            while (at < size && kind[bytes[at]] == 0)
                ++at;
            i = at;
            const uchar of = i < size ? lineBytes.of[bytes[i]] : uchar(LineEndByte);
            if (of & LineEndByte)
                break;
            scanned.holds |= of;
            if ((of & CellEnd) && !commented && !(scanned.holds & QuoteByte))
                commented = !take(i);
        }
        scanned.end = i;
        if (scanned.holds & QuoteByte)
            return scanned; // split() reads it
        if (!commented)
            take(i);
        LineShape &shape = scanned.shape;
        shape.control = scanned.holds & MayBeControl;
        shape.ascii = !(scanned.holds & OutsideAscii);
        shape.blank = cells.empty();
        shape.emptyName = nameEmpty && cells.size() >= 2 && (tagged('A') || tagged('R'));
        return scanned;
    }

    LineShape split(QByteArrayView line, qsizetype fileOffset)
    {
        cells.clear(); // keeps the room of the lines before
        columns.clear();
        LineShape shape;
        piece.clear();
        bool quoted = false, hasQuotes = false;
        qsizetype copied = 0; // the bytes before this index are in `piece` or dropped
        qsizetype cellStart = 0, cellIndex = 0, tagIndex = -1;
        bool nameEmpty = false;
        for (qsizetype i = 0;; ++i) {
            const bool atEnd = i == line.size();
            const char c = atEnd ? ',' : line[i];
            // What a control character can start with; cells are looked at
            // for one only then (checkRow).
            shape.control = shape.control || mayBeginControl(uchar(c));
            if (c == ',' && (!quoted || atEnd)) {
                QByteArrayView cell;
                if (hasQuotes) {
                    piece += line.sliced(copied, i - copied);
                    cell = piece;
                } else {
                    cell = line.sliced(cellStart, i - cellStart);
                }
                copied = i + 1;
                // A spreadsheet's error value is no comment: it stands
                // where a cell's content was lost (checkCellTexts).
                if (cell.startsWith('#') && !isSpreadsheetError(cell))
                    break;
                if (tagIndex >= 0 && cellIndex == tagIndex + 1)
                    nameEmpty = cell.isEmpty();
                if (!cell.isEmpty()) {
                    if (tagIndex < 0)
                        tagIndex = cellIndex;
                    cells.push_back(hasQuotes || fileOffset < 0
                                            ? table.newCell(cell)
                                            : table.fileCell(fileOffset + cellStart, cell.size()));
                    columns.push_back(int(std::min<qsizetype>(cellIndex, maxSheetColumns - 1)));
                }
                piece.clear();
                hasQuotes = false;
                cellStart = i + 1;
                ++cellIndex;
                if (atEnd)
                    break;
            } else if (c == '"') {
                piece += line.sliced(copied, i - copied);
                copied = i + 1;
                hasQuotes = true;
                if (quoted && i + 1 < line.size() && line[i + 1] == '"')
                    ++i; // "" inside quotes: the second one is a literal quote
                else
                    quoted = !quoted;
            }
        }
        shape.openQuote = quoted;
        shape.ascii = isAscii(line);
        shape.blank = cells.empty();
        shape.emptyName = nameEmpty && cells.size() >= 2 && (tagged('A') || tagged('R'));
        return shape;
    }

private:
    bool tagged(char tag) const
    {
        return !cells.empty() && table.view(cells.front()) == QByteArrayView(&tag, 1);
    }

    AliasTable &table;
    std::vector<AliasTable::Cell> cells;
    std::vector<int> columns; // the column of each cell
    QByteArray piece;
};

// Reads the lines into rows and keeps what the checks need to know.
class TableReader
{
public:
    TableReader(AliasTable &table, const QString &source, Problems &problems)
        : table(table), source(source), problems(problems), splitter(table)
    {
        blankRow = {table.newCell("B"), table.newCell(""), table.newCell("")};
    }

    // Adds a line, which stands at `fileOffset` in the file's bytes (or -1
    // when it was made anew); `notValid` says why it is not what the file
    // holds, or is "". False once the table holds more rows or cells than a
    // table may: the rest of the file is not read.
    bool add(QByteArrayView line, qsizetype fileOffset, const QString &notValid)
    {
        const LineShape shape = splitter.split(line, fileOffset);
        return addSplit(shape, notValid, [line](char c) {
            return std::memchr(line.data(), c, size_t(line.size())) != nullptr;
        });
    }

    // Scans the line of the file's bytes `text` at `start` (LineSplitter::scan).
    ScannedLine scan(QByteArrayView text, qsizetype start) { return splitter.scan(text, start); }

    // Adds the line scanned last, which holds no double quote.
    bool addScanned(const ScannedLine &scanned)
    {
        return addSplit(scanned.shape, QString(),
                        [&scanned](char c) { return scanned.holds & (c == ';' ? SemicolonByte : TabByte); });
    }

    void finish()
    {
        if (!tagged && (firstSemicolon >= 0 || firstTab >= 0)) {
            const bool semicolons = firstSemicolon >= 0 && (firstTab < 0 || firstSemicolon <= firstTab);
            error(semicolons ? firstSemicolon : firstTab,
                  QStringLiteral("no row starts with A, R, C or B, and the lines hold %1: the sheet "
                                 "was saved with %1 between cells; save it as CSV with \",\" (comma) "
                                 "as the field delimiter")
                          .arg(semicolons ? QStringLiteral("semicolons") : QStringLiteral("tabs")));
        }
    }

private:
    // `holds(c)` tells whether the line holds the byte c, ';' or '\t'.
    template <typename Holds>
    bool addSplit(const LineShape &shape, const QString &notValid, Holds holds)
    {
        const qsizetype row = table.size();
        if (!notValid.isEmpty())
            error(row, notValid);
        if (shape.blank)
            table.appendRow(blankRow);
        else
            table.appendRow(splitter.cellData(), splitter.cellCount());
        cellCount += table.cellCount(row);
        aliasCount += table.hasTag(row, "A") ? 1 : 0;
        if (const QString past = pastTableBound(); !past.isEmpty()) {
            error(row, QStringLiteral("the table holds %1; the rest is not read").arg(past));
            return false;
        }
        if (!tagged && !shape.blank && isRowTag(table.cell(row, 0))) {
            tagged = true;
            for (const OtherDelimiterRow &held : heldRows)
                reportOtherDelimiter(held);
            heldRows.clear();
        }
        checkRow(row, shape);
        if (shape.blank)
            return true;
        // The separators matter only to a table without a single tag.
        if (tagged)
            return true;
        if (firstSemicolon < 0 && holds(';'))
            firstSemicolon = row;
        if (firstTab < 0 && holds('\t'))
            firstTab = row;
        return true;
    }

    void checkRow(qsizetype row, const LineShape &shape)
    {
        for (qsizetype k = 0; shape.control && k < table.cellCount(row); ++k)
            if (const int c = controlCharacterIn(table.cell(row, k)); c >= 0) {
                error(row, controlCharacterProblem(c));
                break;
            }
        if (shape.openQuote)
            error(row,
                  QStringLiteral("a double quote opens a cell that the line does not close; a "
                                 "cell can't hold a line break"));
        if (shape.emptyName)
            error(row, emptyNameProblem(table.text(row, 1)));
        if (const QString meant = meantTag(table.cell(row, 0)); !meant.isEmpty())
            problems.append(
                    problemAt(Problem::Warning, source, row, meantTagProblem(table.text(row, 0), meant)));
        const char exactly = rowInOtherDelimiter(table.cell(row, 0));
        if (const char delimiter = exactly ? exactly : rowLikeOtherDelimiter(table.cell(row, 0))) {
            const OtherDelimiterRow found{row, splitter.column(0), delimiter, exactly != 0};
            if (tagged)
                reportOtherDelimiter(found);
            else
                heldRows.push_back(found);
        }
        for (qsizetype k = 0; !shape.blank && k < table.cellCount(row); ++k)
            checkCellText(table, row, k, !shape.ascii, {source, noSheet, splitter.column(k)}, problems);
    }

    void error(qsizetype row, const QString &text)
    {
        problems.append(problemAt(Problem::Error, source, row, text));
    }

    // A row whose first cell holds an A or R row in another delimiter
    // (rowInOtherDelimiter). Until a row with a tag is read, such rows are
    // held back: a table with no tag at all is one in another delimiter
    // throughout, which finish() says once for the whole file.
    struct OtherDelimiterRow
    {
        qsizetype row;
        int column;
        char delimiter;
        bool exact; // an error; else a row that only looks like one, a warning
    };

    void reportOtherDelimiter(const OtherDelimiterRow &found)
    {
        const CellPlace place{source, noSheet, found.column};
        problems.append(
                {found.exact ? Problem::Error : Problem::Warning, source, found.row + 1,
                 cellName(place, found.row),
                 rowInOtherDelimiterProblem(table.text(found.row, 0), found.delimiter, false, found.exact)});
    }

    AliasTable &table;
    const QString source;
    const QString noSheet;
    Problems &problems;
    QList<AliasTable::Cell> blankRow;
    LineSplitter splitter;
    bool tagged = false;
    qsizetype cellCount = 0;
    qsizetype aliasCount = 0;

    // The bound the rows read so far passed, in words, or "".
    QString pastTableBound() const
    {
        if (aliasCount > readBounds().aliases)
            return pastBound(readBounds().aliases, QStringLiteral("aliases"));
        if (table.size() > maxTableRows())
            return pastBound(maxTableRows(), QStringLiteral("rows"));
        if (cellCount > maxTableCells())
            return pastBound(maxTableCells(), QStringLiteral("cells"));
        return QString();
    }
    qsizetype firstSemicolon = -1;
    qsizetype firstTab = -1;
    std::vector<OtherDelimiterRow> heldRows;
};

// A UTF-8 line that is not valid, as the decoder reads it (invalid bytes
// replaced), in UTF-8 again.
QByteArray decodedAgain(QByteArrayView line)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return QString(decoder(line)).toUtf8();
}

void readUtf8(AliasTable &table, TableReader &reader, qsizetype skip)
{
    const QByteArrayView text(table.bytes());
    const QString notUtf8 = QStringLiteral("not valid UTF-8; save the sheet as CSV with the character set "
                                           "UTF-8 (\"CSV UTF-8\")");
    // Lines end at LF, CR LF and lone CR; a line end at the very end adds
    // no empty line.
    for (qsizetype start = skip; start < text.size();) {
        const ScannedLine scanned = reader.scan(text, start);
        const QByteArrayView line = text.sliced(start, scanned.end - start);
        bool more;
        if ((scanned.holds & OutsideAscii) && !line.isValidUtf8())
            more = reader.add(decodedAgain(line), -1, notUtf8);
        else if (scanned.holds & QuoteByte)
            more = reader.add(line, start, QString());
        else
            more = reader.addScanned(scanned);
        if (!more)
            return;
        const qsizetype end = scanned.end;
        start = end + (text.sliced(end).startsWith("\r\n") ? 2 : 1);
    }
}

} // namespace

QStringList csvRow(const QString &line)
{
    AliasTable table;
    LineSplitter splitter(table);
    const QByteArray bytes = line.toUtf8();
    const LineShape shape = splitter.split(bytes, -1);
    if (shape.blank)
        return {QStringLiteral("B"), QString(), QString()};
    table.appendRow(splitter.cellData(), splitter.cellCount());
    return table.rowTexts(0);
}

AliasTable csvTable(const QByteArray &content, const QString &source, Problems &problems)
{
    AliasTable table;
    const auto encoding = QStringConverter::encodingForData(content);
    if (encoding && *encoding != QStringConverter::Utf8) {
        // A UTF-16 or UTF-32 byte-order mark: the lines as text, then as
        // UTF-8, each made anew.
        QStringDecoder decoder(*encoding);
        const QString text = decoder(content);
        const bool decodedWell = !decoder.hasError();
        TableReader reader(table, source, problems);
        forEachLine(QStringView(text), [&](QStringView line) {
            return reader.add(line.toUtf8(), -1, notValidAs(*encoding, line, decodedWell));
        });
        reader.finish();
        return table;
    }
    table.setFileBytes(content);
    // A guess of the size, so that a large table is not copied as it grows.
    table.reserve(content.size() / 48 + 16, content.size() / 10 + 16);
    TableReader reader(table, source, problems);
    readUtf8(table, reader, content.startsWith("\xef\xbb\xbf") ? 3 : 0);
    reader.finish();
    return table;
}

QString csvEncodingOf(QByteArrayView head)
{
    const auto encoding = QStringConverter::encodingForData(head);
    if (encoding && *encoding != QStringConverter::Utf8)
        return QStringLiteral("%1 (by its byte-order mark)")
                .arg(QLatin1String(QStringConverter::nameForEncoding(*encoding)));
    return encoding ? QStringLiteral("UTF-8 with a byte-order mark") : QStringLiteral("UTF-8");
}

WholeFile readTableFile(const QString &fileName, Problems &problems)
{
    const WholeFile file = readWholeFile(fileName, maxTableFileBytes());
    if (file.opened && !file.isRead()) {
        const QString bound = file.tooLarge
                ? QStringLiteral(", the most Rostrel reads of a table (%1)").arg(boundRaiser())
                : QString();
        problems.append(problemOf(Problem::Error, fileName,
                                  QStringLiteral("can't be read: %1%2").arg(file.error, bound)));
    }
    return file;
}

LoadResult loadCsv(const QString &fileName, AliasTable &table, Problems &problems, QString *whyNotOpened)
{
    table.clear();
    const WholeFile file = readTableFile(fileName, problems);
    if (!file.opened) {
        if (whyNotOpened)
            *whyNotOpened = file.error;
        return LoadResult::NotOpened;
    }
    if (!file.isRead())
        return LoadResult::NotRead;
    table = csvTable(file.bytes, fileName, problems);
    return LoadResult::Loaded;
}

} // namespace rostrel
