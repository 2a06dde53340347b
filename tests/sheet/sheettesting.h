// What the sheet tests share: a sheet read whole into lines that show each
// cell's type, zip files made in memory, and CSV as Calc exports it.

#ifndef ROSTREL_SHEETTESTING_H
#define ROSTREL_SHEETTESTING_H

#include "sheet/sheetpieces_p.h"
#include "sheet/spreadsheet.h"

#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

// With ROSTREL_TINY_PIECES set (the run tst_spreadsheet_pieces), every
// member is cut into pieces of one row, one row group or one text each and
// read on the pool's threads (sheetpieces_p.h), however small it is: the
// same sheets, the same rows and the same messages are expected as read
// through by one reader. The reader is handed a byte at a time before the
// cut, so that even the first child of a tiny sheet comes after it.
inline const rostrel::Cutting tinyCutting{1, 0, 64};
inline const bool tinyPieces = [] {
    const bool tiny = qEnvironmentVariableIsSet("ROSTREL_TINY_PIECES");
    if (tiny)
        rostrel::setCutting(tinyCutting);
    return tiny;
}();

// A cell as the tests write it: its text, behind a type letter where it is
// no text ("n:7", "d:2024-01-02", "e:#DIV/0!=1/0", "f:3=1+2"); "" for an
// empty cell.
inline QString shown(const rostrel::SheetCell &cell)
{
    using rostrel::CellType;
    static const QHash<CellType, QString> letters{
            {CellType::Number, "n:"},  {CellType::Date, "d:"},     {CellType::Time, "t:"},
            {CellType::Percent, "p:"}, {CellType::Currency, "c:"}, {CellType::Boolean, "b:"},
            {CellType::Formula, "f:"}, {CellType::Error, "e:"},
    };
    if (cell.type == CellType::Empty)
        return cell.text.isEmpty() && cell.formula.isEmpty() ? QString() : "EMPTY?" + cell.text;
    return letters.value(cell.type) + cell.text + cell.formula;
}

struct ReadSheet
{
    rostrel::SheetReading reading;
    QStringList lines;                   // "2: t:A | n:7", a row each, rows numbered from 0
    QList<QStringList> texts;            // the texts alone, row by row
    QList<QList<rostrel::SheetCell>> cells;
};

// Reads the sheet `sheet` of `fileName` whole, or its first `maxRows` rows.
inline ReadSheet readAll(const QString &fileName, rostrel::TableFormat format, const QString &sheet = QString(),
                         qsizetype maxRows = -1)
{
    ReadSheet result;
    result.reading = rostrel::readSheet(fileName, format, sheet,
                                        [&result, maxRows](qsizetype row, const QList<rostrel::SheetCell> &cells) {
                                            QStringList shownCells, texts;
                                            for (const rostrel::SheetCell &cell : cells) {
                                                shownCells.append(shown(cell));
                                                texts.append(cell.text);
                                            }
                                            result.lines.append(QString::number(row) + ": " + shownCells.join(" | "));
                                            result.texts.append(texts);
                                            result.cells.append(cells);
                                            return maxRows < 0 || result.lines.size() < maxRows;
                                        });
    return result;
}

// Reads the sheet as readAll() does, but with every member cut into the
// smallest pieces, as ROSTREL_TINY_PIECES cuts them: for tests that read a
// file once each way, where making the file is what costs (Calc made it).
inline ReadSheet readAllInPieces(const QString &fileName, rostrel::TableFormat format, const QString &sheet = QString())
{
    const rostrel::Cutting before = rostrel::cutting();
    rostrel::setCutting(tinyCutting);
    ReadSheet read = readAll(fileName, format, sheet);
    rostrel::setCutting(before);
    return read;
}

// The sheet `whole` read, read again in pieces (readAllInPieces), gives
// the same sheet, rows, cells and message.
#define COMPARE_READ_IN_PIECES(whole, path, fileFormat, sheetName) \
    do { \
        const ReadSheet inPieces = readAllInPieces(path, fileFormat, sheetName); \
        QCOMPARE(inPieces.reading.read, (whole).reading.read); \
        QCOMPARE(inPieces.reading.error, (whole).reading.error); \
        QCOMPARE(inPieces.reading.sheet, (whole).reading.sheet); \
        QCOMPARE(inPieces.lines, (whole).lines); \
        QCOMPARE(inPieces.texts, (whole).texts); \
    } while (false)

// A zip file of `members` (name, content), deflated but for "mimetype",
// or all of them stored as they are.
inline QByteArray zipOf(const QList<QPair<QString, QByteArray>> &members, bool stored = false)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QuaZip zip(&buffer);
    zip.setAutoClose(false);
    if (!zip.open(QuaZip::mdCreate))
        return QByteArray();
    for (const auto &[name, content] : members) {
        QuaZipFile file(&zip);
        const bool asItIs = stored || name == "mimetype";
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, asItIs ? 0 : Z_DEFLATED))
            return QByteArray();
        file.write(content);
        file.close();
    }
    zip.close();
    return buffer.data();
}

// Sheets made in memory from their XML: an .ods, a .fods, an .xlsx.
inline const QByteArray odsMimetype = "application/vnd.oasis.opendocument.spreadsheet";
inline const QByteArray odsNamespaces =
        " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
        " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\""
        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
        " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";

inline QByteArray odsContent(const QByteArray &tables, const QByteArray &prolog = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + prolog + "<office:document-content" + odsNamespaces
            + " office:version=\"1.2\"><office:automatic-styles/><office:body><office:spreadsheet>" + tables
            + "</office:spreadsheet></office:body></office:document-content>";
}

inline QByteArray odsOf(const QByteArray &tables)
{
    return zipOf({{"mimetype", odsMimetype}, {"content.xml", odsContent(tables)}});
}

inline QByteArray fodsOf(const QByteArray &tables, const QByteArray &prolog = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prolog + "<office:document" + odsNamespaces
            + " office:version=\"1.2\" office:mimetype=\"" + odsMimetype + "\"><office:body><office:spreadsheet>"
            + tables + "</office:spreadsheet></office:body></office:document>";
}

inline const QByteArray mainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const QByteArray relationshipTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

inline QByteArray worksheet(const QByteArray &inside)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + mainNs + "\">" + inside + "</worksheet>";
}

// A workbook of the sheets "First" and "Second sheet", whose worksheets
// hold `first` and `second` (their content inside <worksheet>).
inline QByteArray xlsxOf(const QByteArray &first, const QByteArray &strings = "", const QByteArray &styles = "",
                  const QByteArray &second = "")
{
    QList<QPair<QString, QByteArray>> members{
            {"_rels/.rels",
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" + relationshipTypes + "officeDocument\" Target=\"xl/workbook.xml\"/>"
             "</Relationships>"},
            {"xl/workbook.xml",
             "<workbook xmlns=\"" + mainNs + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<sheets><sheet name=\"First\" sheetId=\"1\" r:id=\"rId7\"/><sheet name=\"Second sheet\" sheetId=\"2\" r:id=\"rId8\"/></sheets></workbook>"},
            {"xl/_rels/workbook.xml.rels",
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId7\" Type=\"" + relationshipTypes + "worksheet\" Target=\"worksheets/a.xml\"/>"
             "<Relationship Id=\"rId8\" Type=\"" + relationshipTypes + "worksheet\" Target=\"/xl/worksheets/b.xml\"/>"
             "<Relationship Id=\"rId9\" Type=\"" + relationshipTypes + "sharedStrings\" Target=\"strings.xml\"/>"
             "<Relationship Id=\"rId10\" Type=\"" + relationshipTypes + "styles\" Target=\"styles.xml\"/>"
             "</Relationships>"},
            {"xl/worksheets/a.xml", worksheet(first)},
            {"xl/worksheets/b.xml", worksheet(second)},
    };
    if (!strings.isEmpty())
        members.append({"xl/strings.xml", "<sst xmlns=\"" + mainNs + "\">" + strings + "</sst>"});
    if (!styles.isEmpty())
        members.append({"xl/styles.xml", "<styleSheet xmlns=\"" + mainNs + "\">" + styles + "</styleSheet>"});
    return zipOf(members);
}

// Raw deflate data of `text`; ends on a byte boundary and, unless `last`,
// with no final block, so that such pieces can follow one another.
inline QByteArray deflated(const QByteArray &text, bool last)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(text.size())) + 64), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(out.size() - qsizetype(stream.avail_out));
    deflateEnd(&stream);
    return out;
}

// A zip file whose member `name` is `head`, then `unit` `times` over, then
// `tail`: the repeated piece is deflated once and written `times` over, so
// that a file of a megabyte inflates to a gigabyte. The `others` follow it,
// the `first` (a "mimetype") come before it.
inline QByteArray zipBombOf(const QString &name, const QByteArray &head, const QByteArray &unit, int times,
                            const QByteArray &tail, const QList<QPair<QString, QByteArray>> &others = {},
                            const QList<QPair<QString, QByteArray>> &first = {})
{
    const QByteArray piece = deflated(unit, false);
    QByteArray data = deflated(head, false);
    data.reserve(data.size() + piece.size() * times + 1024);
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(head.data()), uInt(head.size()));
    const uLong unitCrc = crc32(0, reinterpret_cast<const Bytef *>(unit.data()), uInt(unit.size()));
    for (int i = 0; i < times; ++i) {
        data += piece;
        crc = crc32_combine(crc, unitCrc, unit.size());
    }
    data += deflated(tail, true);
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef *>(tail.data()), uInt(tail.size())), tail.size());

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QuaZip zip(&buffer);
    zip.setAutoClose(false);
    zip.open(QuaZip::mdCreate);
    for (const auto &[firstName, content] : first) {
        QuaZipFile before(&zip);
        before.open(QIODevice::WriteOnly, QuaZipNewInfo(firstName), nullptr, 0, 0);
        before.write(content);
        before.close();
    }
    QuaZipNewInfo info(name);
    info.uncompressedSize = ulong(head.size() + qint64(unit.size()) * times + tail.size());
    QuaZipFile file(&zip);
    file.open(QIODevice::WriteOnly, info, nullptr, quint32(crc), Z_DEFLATED, 9, true);
    file.write(data);
    file.close();
    for (const auto &[otherName, content] : others) {
        QuaZipFile other(&zip);
        other.open(QIODevice::WriteOnly, QuaZipNewInfo(otherName));
        other.write(content);
        other.close();
    }
    zip.close();
    return buffer.data();
}

// The rows of CSV text as Calc writes it: quoted cells with doubled
// quotes, line breaks inside quotes; the empty cells at the end of each row
// and the empty rows at the end of the table left out, as readSheet leaves
// them out.
inline QList<QStringList> csvRows(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    auto endRow = [&rows, &row]() {
        while (!row.isEmpty() && row.last().isEmpty())
            row.removeLast();
        rows.append(row);
        row.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text.at(i + 1) == '"')
                cell += text.at(++i);
            else if (c == '"')
                quoted = false;
            else
                cell += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.append(cell);
            cell.clear();
        } else if (c == '\n') {
            row.append(cell);
            cell.clear();
            endRow();
        } else if (c != '\r') {
            cell += c;
        }
    }
    if (!cell.isEmpty() || !row.isEmpty()) {
        row.append(cell);
        endRow();
    }
    while (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

// The texts of a read sheet as csvRows gives them.
inline QList<QStringList> trimmedTexts(QList<QStringList> texts)
{
    for (QStringList &row : texts)
        while (!row.isEmpty() && row.last().isEmpty())
            row.removeLast();
    return texts;
}

// What the cells of the checked-in fixtures show, made by Calc from
// typed.fods: it drops a tab written as <text:tab/> as it loads a file,
// so that its .ods and .xlsx no longer hold the one in D4.
inline QStringList typedLines(bool tabKept)
{
    return {
            "0: N | n:100000 | n:1.50 | n:007 | n:1,234,567 | n:0.1 | p:50% | c:€1,234.50",
            "1: D | d:2024-01-02 | t:12:30 | b:TRUE | b:FALSE",
            "2: F | e:#DIV/0!=1/0 | e:#NAME?=foo() | f:3=1+2 | f:ab=\"a\"&\"b\"",
            QString("3: T | 007 |   two  spaces | ") + (tabKept ? "a\tb" : "ab") + " | first\nsecond | ł ü x@example.org | noted",
            "4: M | merged |  | r | r | r |  |  | end",
            "5: ",
            "6: R |  | twice",
            "7: R |  | twice",
    };
}

// The texts that a spreadsheet program would take for something else,
// and the ones that XML or a zip could garble.
inline const QList<QStringList> trickyRows{
        {"A", "007", "0800", "+1555", "1e5", "1.50", "=sum", "2024-01-02", "12:30", "50%", "true"},
        {"B", "a\tb", "ł", "ü", "  two  spaces  ", " ", "line\nbreak", "<&>\"'", "x_x0041_y", "😀"},
        {},
        {"C", "", "after an empty cell", "", ""},
        {"D", QString(70000, u'x')},
};


#endif // ROSTREL_SHEETTESTING_H
