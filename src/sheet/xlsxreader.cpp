// Reading a sheet of an Excel workbook (declared in sheetinput_p.h).
//
// The sheet is found by its name in xl/workbook.xml, and its part through
// the workbook's relationships; its texts may stand in xl/sharedStrings.xml,
// and what its numbers show depends on their formats in xl/styles.xml.
// Each cell names its column ("B7"), so that cells may be left out; so may
// rows. The merged ranges are listed after the cells, so a sheet that has
// them is read twice: for them, then for its cells; it is inflated once,
// into memory, while the shared texts are read. A large sheet whose bytes
// never name mergeCells is read once (see readXlsxSheet). What Excel writes
// for a password-protected workbook is no zip but an OLE compound file
// holding an "EncryptedPackage".

#include "sheet/numberformat.h"
#include "sheet/sheetinput_p.h"
#include "sheet/sheetpieces_p.h"

#include <QBuffer>
#include <QDir>
#include <QHash>

#include <algorithm>

namespace rostrel {

namespace {

const QString packageRelationships = QStringLiteral("_rels/.rels");

// The parts of a workbook as its relationships name them.
struct Relationship
{
    QString type;
    QString target;
};

struct Workbook
{
    QStringList sheetNames;
    QStringList sheetIds; // the relationship of each sheet
    bool from1904 = false;
};

// A merged range of cells, 0-based: all but its first cell are covered.
struct Merge
{
    qint64 top, left, bottom, right;
};

struct Styles
{
    QHash<int, QString> formats; // the file's own number formats by id
    QList<int> cellFormats;      // the number format id of each cell style
};

bool isTrue(QStringView value)
{
    return value == u"1" || value == u"true";
}

// An attribute of the relationships namespace (r:id), of the transitional
// or the strict schema.
QStringView relationshipId(const QXmlStreamReader &xml)
{
    for (const QXmlStreamAttribute &attribute : xml.attributes())
        if (attribute.name() == u"id" && attribute.namespaceUri().endsWith(u"relationships"))
            return attribute.value();
    return QStringView();
}

// "a_x000D_b" is "a\rb": the escape of characters that XML can't carry
// well; "_x005F_" stands for "_" where one is followed by what looks like
// such an escape.
QString unescaped(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        bool ok = false;
        if (text.at(i) == u'_' && i + 6 < text.size() && text.at(i + 1) == u'x' && text.at(i + 6) == u'_') {
            const ushort code = QStringView(text).mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                plain += QChar(code);
                i += 6;
                continue;
            }
        }
        plain += text.at(i);
    }
    return plain;
}

// The column of cell reference "B7" (0-based): 1; -1 where it has none,
// past maxSheetColumns where it is beyond XFD.
qint64 columnOf(QStringView reference)
{
    qint64 column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && reference.at(i).isLetter() && column <= maxSheetColumns; ++i) {
        const char16_t c = reference.at(i).toUpper().unicode();
        if (c < u'A' || c > u'Z')
            return -1;
        column = column * 26 + (c - u'A' + 1);
    }
    return i == 0 ? -1 : column - 1;
}

// The path of `target` in the zip, relative to the part in `folder`.
QString partPath(const QString &folder, const QString &target)
{
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(folder.isEmpty() ? target : folder + u'/' + target);
}

QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

QHash<QString, Relationship> relationshipsOf(QXmlStreamReader &xml)
{
    QHash<QString, Relationship> relationships;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"Relationship" && relationships.size() < 100'000) {
            const QXmlStreamAttributes attributes = xml.attributes();
            relationships.insert(attributes.value(QLatin1String("Id")).toString(),
                                 {attributes.value(QLatin1String("Type")).toString(),
                                  attributes.value(QLatin1String("Target")).toString()});
        }
        xml.skipCurrentElement();
    }
    return relationships;
}

Workbook workbookOf(QXmlStreamReader &xml)
{
    Workbook workbook;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"workbookPr") {
            workbook.from1904 = isTrue(xml.attributes().value(QLatin1String("date1904")));
            xml.skipCurrentElement();
        } else if (xml.name() == u"sheets") {
            while (xml.readNextStartElement()) {
                if (xml.name() == u"sheet" && workbook.sheetNames.size() < 100'000) {
                    workbook.sheetNames.append(xml.attributes().value(QLatin1String("name")).toString());
                    workbook.sheetIds.append(relationshipId(xml).toString());
                }
                xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    return workbook;
}

Styles stylesOf(QXmlStreamReader &xml)
{
    // Excel has at most 64,000 cell styles; a file claiming more is cut there.
    constexpr qsizetype maxStyles = 65'536;
    Styles styles;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"numFmts") {
            while (xml.readNextStartElement()) {
                if (xml.name() == u"numFmt" && styles.formats.size() < maxStyles)
                    styles.formats.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                                          xml.attributes().value(QLatin1String("formatCode")).toString());
                xml.skipCurrentElement();
            }
        } else if (xml.name() == u"cellXfs") {
            while (xml.readNextStartElement()) {
                if (xml.name() == u"xf" && styles.cellFormats.size() < maxStyles)
                    styles.cellFormats.append(xml.attributes().value(QLatin1String("numFmtId")).toInt());
                xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    return styles;
}

// The text of a shared or inline string: its own <t>, or the <t> of each
// of its rich-text runs <r>; the phonetic guides (<rPh>) are not shown.
// False where it grows past maxCellCharacters.
bool richText(QXmlStreamReader &xml, QString &text)
{
    bool fits = true;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"t") {
            fits = appendBounded(text, xml.readElementText()) && fits;
        } else if (xml.name() == u"r") {
            while (xml.readNextStartElement()) {
                if (xml.name() == u"t")
                    fits = appendBounded(text, xml.readElementText()) && fits;
                else
                    xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    text = unescaped(text);
    return fits;
}

// "B5" as row 4, column 1; false where it is no cell reference.
bool cellOf(QStringView reference, qint64 &row, qint64 &column)
{
    column = columnOf(reference);
    qsizetype digits = 0;
    while (digits < reference.size() && reference.at(digits).isLetter())
        ++digits;
    row = countAttribute(reference.mid(digits), 0, qint64(maxSheetRows()) + 1) - 1;
    return column >= 0 && row >= 0;
}

// The merged ranges of a sheet, which it lists after its cells, by their
// first row.
QList<Merge> mergesOf(QXmlStreamReader &xml)
{
    constexpr qsizetype maxMerges = 100'000;
    QList<Merge> merges;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"sheetData") {
            // The rows are passed over unparsed where the member is cut;
            // the reading of the cells parses them.
            if (SplittingDevice *splitter = splitterOf(xml); splitter && isUtf8(xml))
                splitter->takeChildren(xml.characterOffset(), xml.qualifiedName(),
                                       SplittingDevice::Mode::Skip);
        }
        if (xml.name() != u"mergeCells") {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            const QStringView range = xml.attributes().value(QLatin1String("ref"));
            const qsizetype colon = range.indexOf(u':');
            Merge merge;
            if (xml.name() == u"mergeCell" && colon > 0 && cellOf(range.left(colon), merge.top, merge.left)
                && cellOf(range.mid(colon + 1), merge.bottom, merge.right)) {
                if (merges.size() == maxMerges) {
                    xml.raiseError(QStringLiteral("it has more than %1 merged ranges").arg(maxMerges));
                    return merges;
                }
                merges.append(merge);
            }
            xml.skipCurrentElement();
        }
    }
    std::sort(merges.begin(), merges.end(), [](const Merge &a, const Merge &b) { return a.top < b.top; });
    return merges;
}

// The shared texts of a workbook, kept in one string: a QString each would
// take some 50 bytes for each of millions of short texts.
class SharedStrings
{
public:
    qsizetype size() const { return ends.size(); }
    QString at(qsizetype i) const
    {
        const qsizetype start = i == 0 ? 0 : ends.at(i - 1);
        return all.mid(start, ends.at(i) - start);
    }
    void append(QStringView text)
    {
        all += text;
        ends.append(all.size());
    }

private:
    QString all;
    QList<qsizetype> ends;
};

// The texts of a piece of xl/sharedStrings.xml, one after the other.
struct StringsPiece
{
    QString texts;
    QList<qsizetype> ends;
    bool tooLong = false; // after the last of them, a text too long
    bool parsed = false;
};

StringsPiece readStringsPiece(const QByteArray &bytes, int depth)
{
    StringsPiece piece;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&buffer);
    if (!enterPiece(xml, depth))
        return piece;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"si") {
            xml.skipCurrentElement();
            continue;
        }
        QString text;
        if (!richText(xml, text)) {
            piece.tooLong = true;
            break;
        }
        piece.texts += text;
        piece.ends.append(piece.texts.size());
    }
    piece.parsed = !xml.hasError() && (piece.tooLong || xml.isEndElement());
    return piece;
}

// Takes the texts of a piece; false, with an error raised on `xml`, where
// there are too many or one is too long.
bool takeStrings(QXmlStreamReader &xml, SharedStrings &strings, const StringsPiece &piece)
{
    for (qsizetype i = 0; i < piece.ends.size(); ++i) {
        if (strings.size() >= maxSheetCells()) {
            xml.raiseError(
                    QStringLiteral("it holds %1").arg(pastBound(maxSheetCells(), QStringLiteral("texts"))));
            return false;
        }
        const qsizetype start = i == 0 ? 0 : piece.ends.at(i - 1);
        strings.append(QStringView(piece.texts).mid(start, piece.ends.at(i) - start));
    }
    if (piece.tooLong && strings.size() >= maxSheetCells()) {
        xml.raiseError(
                QStringLiteral("it holds %1").arg(pastBound(maxSheetCells(), QStringLiteral("texts"))));
        return false;
    }
    if (piece.tooLong) {
        xml.raiseError(QStringLiteral("it holds a text of more than %1 characters").arg(maxCellCharacters));
        return false;
    }
    return true;
}

SharedStrings sharedStringsOf(QXmlStreamReader &xml)
{
    SharedStrings strings;
    // A large list of texts is cut into pieces read on other threads.
    SplittingDevice *splitter = splitterOf(xml);
    const bool cut = splitter && isUtf8(xml)
            && splitter->takeChildren(xml.characterOffset(), xml.qualifiedName(),
                                      SplittingDevice::Mode::Pieces);
    while (xml.readNextStartElement()) {
        if (xml.name() != u"si") {
            xml.skipCurrentElement();
            continue;
        }
        if (strings.size() >= maxSheetCells()) {
            xml.raiseError(
                    QStringLiteral("it holds %1").arg(pastBound(maxSheetCells(), QStringLiteral("texts"))));
            return strings;
        }
        QString text;
        if (!richText(xml, text)) {
            xml.raiseError(
                    QStringLiteral("it holds a text of more than %1 characters").arg(maxCellCharacters));
            return strings;
        }
        strings.append(text);
    }
    if (cut && splitter->cut() && !xml.hasError()) {
        const int depth = splitter->piecesDepth();
        readPieces<StringsPiece>(
                *splitter, [depth](const QByteArray &bytes) { return readStringsPiece(bytes, depth); },
                [&](StringsPiece &piece) {
                    if (!piece.parsed) {
                        splitter->fail();
                        return false;
                    }
                    return takeStrings(xml, strings, piece);
                });
    }
    return strings;
}

// What a cell's value shows: the same for every cell, whichever thread
// makes it.
struct CellMaking
{
    const SharedStrings &strings;
    const Styles &styles;
    bool from1904;

    QString formatOf(QStringView style) const
    {
        bool ok = false;
        const int index = style.toInt(&ok);
        if (!ok || index < 0 || index >= styles.cellFormats.size())
            return QStringLiteral("General");
        const int id = styles.cellFormats.at(index);
        const QString builtin = builtinNumberFormat(id);
        return styles.formats.value(id, builtin.isEmpty() ? QStringLiteral("General") : builtin);
    }
};

// A span of the texts of a piece (or of one cell): where it starts and
// how long it is; -1 long where the file has no such text.
struct Span
{
    qsizetype start = 0;
    qsizetype size = -1;
};

// A formula of a cell: its text, and the id it shares it by, if any.
struct RawFormula
{
    Span shared;
    Span text;
};

// A cell as the file has it, before it is made a SheetCell.
struct RawCell
{
    Span reference, type, style, value, inlineText;
    qsizetype firstFormula = 0, formulas = 0;
    bool fits = true;
    qsizetype made = -1; // the SheetCell a piece made of it, if one did
};

// Rows and cells as the file has them, their texts in one string.
struct RawCells
{
    QString texts;
    QList<RawFormula> formulas;
    QList<RawCell> cells;

    // The text of `span`: null where the file has none, as an absent
    // attribute is.
    QStringView view(Span span) const
    {
        if (span.size <= 0)
            return span.size < 0 ? QStringView() : QStringView(u"");
        return QStringView(texts).mid(span.start, span.size);
    }
    Span keep(QStringView text)
    {
        if (text.isNull())
            return Span();
        texts += text;
        return {texts.size() - text.size(), text.size()};
    }
    void clear()
    {
        texts.resize(0);
        formulas.resize(0);
        cells.resize(0);
    }
};

struct RawRow
{
    Span number;
    qsizetype firstCell = 0, cellCount = 0;
};

// The rows of a piece of a worksheet's sheetData, and the cells it could
// make itself: all but those whose words depend on where the sheet's
// reading stands (a failure, a formula shared with an earlier cell).
struct RowsPiece
{
    RawCells raw;
    QList<RawRow> rows;
    QList<SheetCell> made;
    bool parsed = false;
};

// What cell `read` shows, its formula (if `hasFormula`) given: false where
// it refers to a shared text the file lacks.
bool shownCell(const CellMaking &making, const RawCells &raw, const RawCell &read, bool hasFormula,
               const QString &formula, SheetCell &shown)
{
    const QStringView type = raw.view(read.type);
    const QStringView value = raw.view(read.value);
    SheetCell cell;
    if (type == u"s") {
        bool ok = false;
        const qsizetype index = value.toLongLong(&ok);
        if (!ok || index < 0 || index >= making.strings.size())
            return false;
        cell = {making.strings.at(index), CellType::Text, QString()};
    } else if (type == u"inlineStr") {
        cell = {raw.view(read.inlineText).toString(), CellType::Text, QString()};
    } else if (type == u"str") {
        cell = {unescaped(value.toString()), CellType::Text, QString()};
    } else if (type == u"b") {
        cell = {value.isEmpty()         ? QString()
                        : isTrue(value) ? QStringLiteral("TRUE")
                                        : QStringLiteral("FALSE"),
                CellType::Boolean, QString()};
    } else if (type == u"e") {
        cell = {value.toString(), CellType::Error, QString()};
    } else if (type == u"d") {
        cell = {value.toString(), CellType::Date, QString()};
    } else if (!value.isEmpty()) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        const QString code = making.formatOf(raw.view(read.style));
        cell.type = ok ? numberFormatType(code) : CellType::Text;
        cell.text = ok ? shownNumber(number, code, making.from1904) : value.toString();
    }
    if (hasFormula) {
        cell.formula = u'=' + formula;
        if (cell.type != CellType::Error)
            cell.type = CellType::Formula;
    }
    shown = settled(cell);
    return true;
}

// The SheetCell of cell `read` where it depends on nothing but the cell and
// `making`; false where it depends on where the sheet's reading stands: a
// formula shared with an earlier cell, or a failure, whose words name the
// cell.
bool makeCell(const CellMaking &making, const RawCells &raw, const RawCell &read, SheetCell &cell)
{
    QString formula;
    for (qsizetype f = read.firstFormula; f < read.firstFormula + read.formulas; ++f) {
        if (!raw.view(raw.formulas.at(f).shared).isNull())
            return false;
        formula = raw.view(raw.formulas.at(f).text).toString();
    }
    if (!read.fits || raw.view(read.value).size() > maxCellCharacters || formula.size() > maxCellCharacters)
        return false;
    return shownCell(making, raw, read, read.formulas > 0, formula, cell);
}

// Reads the attributes of cell element `c` into `cell`, its texts kept in `raw`.
void readCellAttributes(QXmlStreamReader &xml, RawCells &raw, RawCell &cell)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    cell.reference = raw.keep(attributes.value(QLatin1String("r")));
    cell.type = raw.keep(attributes.value(QLatin1String("t")));
    cell.style = raw.keep(attributes.value(QLatin1String("s")));
}

// Reads what cell element `c` holds: its value, formulas and inline text.
void readCellContent(QXmlStreamReader &xml, RawCells &raw, RawCell &cell)
{
    QString inlineText;
    bool inlined = false;
    cell.firstFormula = raw.formulas.size();
    while (xml.readNextStartElement()) {
        if (xml.name() == u"v") {
            cell.value = raw.keep(xml.readElementText());
        } else if (xml.name() == u"f") {
            const bool shared = xml.attributes().value(QLatin1String("t")) == u"shared";
            RawFormula formula;
            formula.shared = shared ? raw.keep(xml.attributes().value(QLatin1String("si"))) : Span();
            formula.text = raw.keep(xml.readElementText());
            raw.formulas.append(formula);
        } else if (xml.name() == u"is") {
            cell.fits = richText(xml, inlineText);
            inlined = true;
        } else {
            xml.skipCurrentElement();
        }
    }
    cell.formulas = raw.formulas.size() - cell.firstFormula;
    if (inlined)
        cell.inlineText = raw.keep(inlineText);
}

RowsPiece readRowsPiece(const QByteArray &bytes, int depth, const CellMaking &making)
{
    RowsPiece piece;
    // A cell takes some 40 bytes of XML, a dozen characters of which are kept.
    piece.raw.cells.reserve(bytes.size() / 32);
    piece.raw.texts.reserve(bytes.size() / 3);
    piece.made.reserve(bytes.size() / 32);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&buffer);
    if (!enterPiece(xml, depth))
        return piece;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"row") {
            xml.skipCurrentElement();
            continue;
        }
        RawRow row;
        row.number = piece.raw.keep(xml.attributes().value(QLatin1String("r")));
        row.firstCell = piece.raw.cells.size();
        while (xml.readNextStartElement()) {
            if (xml.name() != u"c") {
                xml.skipCurrentElement();
                continue;
            }
            RawCell cell;
            readCellAttributes(xml, piece.raw, cell);
            readCellContent(xml, piece.raw, cell);
            SheetCell made;
            if (!xml.hasError() && makeCell(making, piece.raw, cell, made)) {
                cell.made = piece.made.size();
                piece.made.append(made);
            }
            piece.raw.cells.append(cell);
        }
        row.cellCount = piece.raw.cells.size() - row.firstCell;
        piece.rows.append(row);
    }
    piece.parsed = !xml.hasError() && xml.isEndElement();
    return piece;
}

class XlsxSheetReader
{
public:
    XlsxSheetReader(QXmlStreamReader &xml, const QString &sheet, const SharedStrings &strings,
                    const Styles &styles, const QList<Merge> &merges, bool from1904, const SheetRowSink &take)
        : xml(xml), strings(strings), merges(merges), styles(styles), from1904(from1904), rows(sheet, take),
          sheet(sheet)
    { }

    void readWorksheet();
    QString outcome() const { return failure.isEmpty() ? rows.failure() : failure; }
    // The sink stopped the reading, or a bound ended it.
    bool ended() const { return rows.done(); }

private:
    bool stopping() const { return xml.hasError() || !failure.isEmpty() || rows.done(); }
    void readRow();
    // The steps of a row and of a cell, for the rows read here and those of
    // the pieces alike; false where the reading ends there.
    bool rowStarts(QStringView number);
    bool cellStarts(QStringView reference);
    void cellEnds(const RawCells &raw, const RawCell &cell);
    void addCell(const SheetCell &cell);
    bool apply(const RowsPiece &piece);
    void followMerges(qint64 row);
    bool covered(qint64 row, qint64 column) const;

    QXmlStreamReader &xml;
    const SharedStrings &strings;
    const QList<Merge> &merges;
    qsizetype nextMerge = 0;
    QList<Merge> activeMerges; // those that the current row lies in
    const Styles &styles;
    bool from1904;
    RowAssembler rows;
    QString sheet;
    QHash<QString, QString> sharedFormulas;
    QString failure;
    RawCells cellRead; // the cell being read here
};

void XlsxSheetReader::readWorksheet()
{
    while (!stopping() && xml.readNextStartElement()) {
        if (xml.name() != u"sheetData") {
            xml.skipCurrentElement();
            continue;
        }
        // A large sheet's rows are cut into pieces read on other threads;
        // the reader's own stream ends where the first piece begins.
        SplittingDevice *splitter = splitterOf(xml);
        const bool cut = splitter && isUtf8(xml)
                && splitter->takeChildren(xml.characterOffset(), xml.qualifiedName(),
                                          SplittingDevice::Mode::Pieces);
        while (!stopping() && xml.readNextStartElement()) {
            if (xml.name() == u"row")
                readRow();
            else
                xml.skipCurrentElement();
        }
        if (cut && splitter->cut() && !stopping()) {
            const int depth = splitter->piecesDepth();
            const CellMaking making{strings, styles, from1904};
            readPieces<RowsPiece>(
                    *splitter,
                    [depth, &making](const QByteArray &bytes) { return readRowsPiece(bytes, depth, making); },
                    [&](RowsPiece &piece) {
                        if (!piece.parsed) {
                            splitter->fail();
                            return false;
                        }
                        return apply(piece);
                    });
        }
        return; // what follows the cells (merged ranges, page setup) is not needed
    }
}

bool XlsxSheetReader::apply(const RowsPiece &piece)
{
    for (const RawRow &row : piece.rows) {
        if (stopping() || !rowStarts(piece.raw.view(row.number)))
            return false;
        for (qsizetype k = 0; k < row.cellCount && !stopping(); ++k) {
            const RawCell &cell = piece.raw.cells.at(row.firstCell + k);
            if (!cellStarts(piece.raw.view(cell.reference)))
                break;
            if (cell.made >= 0)
                addCell(piece.made.at(cell.made));
            else
                cellEnds(piece.raw, cell);
        }
        if (stopping())
            return false;
        rows.endRow();
    }
    return !stopping();
}

void XlsxSheetReader::readRow()
{
    if (!rowStarts(xml.attributes().value(QLatin1String("r"))))
        return;
    while (!stopping() && xml.readNextStartElement()) {
        if (xml.name() != u"c") {
            xml.skipCurrentElement();
            continue;
        }
        cellRead.clear();
        RawCell cell;
        readCellAttributes(xml, cellRead, cell);
        if (!cellStarts(cellRead.view(cell.reference)))
            return;
        readCellContent(xml, cellRead, cell);
        if (xml.hasError())
            return;
        cellEnds(cellRead, cell);
    }
    if (!stopping())
        rows.endRow();
}

bool XlsxSheetReader::rowStarts(QStringView number)
{
    if (!number.isEmpty()) {
        const qint64 row = countAttribute(number, 0, qint64(maxSheetRows()) + 2);
        if (row == 0 || !rows.moveToRow(row - 1)) {
            failure = QStringLiteral("its row %1 comes after row %2")
                              .arg(number.toString(), QString::number(rows.nextRow()));
            return false;
        }
    }
    followMerges(rows.nextRow());
    return true;
}

void XlsxSheetReader::followMerges(qint64 row)
{
    activeMerges.removeIf([row](const Merge &merge) { return merge.bottom < row; });
    for (; nextMerge < merges.size() && merges.at(nextMerge).top <= row; ++nextMerge)
        if (merges.at(nextMerge).bottom >= row)
            activeMerges.append(merges.at(nextMerge));
}

bool XlsxSheetReader::covered(qint64 row, qint64 column) const
{
    for (const Merge &merge : activeMerges)
        if (column >= merge.left && column <= merge.right && (row > merge.top || column > merge.left))
            return true;
    return false;
}

bool XlsxSheetReader::cellStarts(QStringView reference)
{
    const qint64 row = rows.nextRow();
    if (!reference.isEmpty()) {
        const qint64 column = columnOf(reference);
        if (column < 0 || column >= maxSheetColumns || !rows.moveToColumn(column)) {
            failure = column >= maxSheetColumns
                    ? QStringLiteral("its cell %1 lies past column %2, the last one a sheet may have")
                              .arg(reference.toString(), columnName(maxSheetColumns - 1))
                    : QStringLiteral("its cell %1 is out of place in row %2")
                              .arg(reference.toString(), QString::number(row + 1));
            return false;
        }
    }
    return true;
}

void XlsxSheetReader::cellEnds(const RawCells &raw, const RawCell &read)
{
    const qint64 row = rows.nextRow();
    QString formula;
    bool hasFormula = false;
    for (qsizetype f = read.firstFormula; f < read.firstFormula + read.formulas; ++f) {
        hasFormula = true;
        const QStringView sharedId = raw.view(raw.formulas.at(f).shared);
        const QString shared = sharedId.isNull() ? QString() : sharedId.toString();
        formula = raw.view(raw.formulas.at(f).text).toString();
        // The cells that share a formula hold it once, in the first;
        // the others are given its text, their references not moved.
        if (!shared.isNull() && !formula.isEmpty() && sharedFormulas.size() < 100'000)
            sharedFormulas.insert(shared, formula);
        else if (!shared.isNull() && formula.isEmpty())
            formula = sharedFormulas.value(shared);
    }
    if (!read.fits || raw.view(read.value).size() > maxCellCharacters || formula.size() > maxCellCharacters) {
        failure = cellTooLong(sheet, row, rows.nextColumn());
        return;
    }
    SheetCell cell;
    if (!shownCell(CellMaking{strings, styles, from1904}, raw, read, hasFormula, formula, cell)) {
        failure = QStringLiteral("its cell %1 refers to text %2, which the file lacks")
                          .arg(cellAddress(sheet, row, int(rows.nextColumn())),
                               raw.view(read.value).toString());
        return;
    }
    addCell(cell);
}

// A merged range shows the content of its first cell only.
void XlsxSheetReader::addCell(const SheetCell &cell)
{
    rows.addCell(covered(rows.nextRow(), rows.nextColumn()) ? SheetCell() : cell);
}

// Whether what follows the rows of a sheet read in pieces, as a document
// of its own (SplittingDevice::tailDocument), is well-formed up to the end
// of its root element, as the pass for the merged ranges reads it.
bool tailIsSound(const QByteArray &document, int depth)
{
    QXmlStreamReader xml(document);
    if (!enterPiece(xml, depth))
        return false;
    int open = depth;
    while (open > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement)
            ++open;
        else if (token == QXmlStreamReader::EndElement)
            --open;
        else if (token == QXmlStreamReader::DTD)
            return false;
    }
    return open == 0 && !xml.hasError();
}

// Why an OLE compound file can't be read: Excel's encrypted workbook, or an
// old .xls. The names in its directory are UTF-16, and may be anywhere.
QString compoundFileOutcome(QIODevice *file)
{
    const QByteArray name = QByteArray("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
    file->seek(0);
    QByteArray tail;
    while (!file->atEnd()) {
        const QByteArray chunk = tail + file->read(1 << 20);
        if (chunk.size() == tail.size())
            break;
        if (chunk.contains(name))
            return QStringLiteral("it is password-protected (encrypted); save it without a password");
        tail = chunk.right(name.size() - 1);
    }
    return QStringLiteral("it is an Excel 97-2003 workbook (.xls), not an .xlsx one; save it as .xlsx");
}

} // namespace

QString readXlsxSheet(QIODevice *file, const QString &wanted, const SheetRowSink &take, SheetReading &reading)
{
    if (file->peek(8) == QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8))
        return compoundFileOutcome(file);
    ZipInput zip(file);
    QString error;
    if (!zip.open(error))
        return error;

    QString workbookPart = QStringLiteral("xl/workbook.xml");
    if (zip.has(packageRelationships)) {
        QHash<QString, Relationship> package;
        if (!zip.parse(
                    packageRelationships,
                    [&package](QXmlStreamReader &xml) { package = relationshipsOf(xml); }, error))
            return error;
        for (const Relationship &relationship : package)
            if (relationship.type.endsWith(QLatin1String("/officeDocument")))
                workbookPart = partPath(QString(), relationship.target);
    }
    if (!zip.has(workbookPart))
        return QStringLiteral("it has no %1, so it is no Excel workbook").arg(workbookPart);
    Workbook workbook;
    if (!zip.parse(
                workbookPart, [&workbook](QXmlStreamReader &xml) { workbook = workbookOf(xml); }, error))
        return error;

    const QString folder = folderOf(workbookPart);
    const QString relationshipsPart = partPath(
            folder, QStringLiteral("_rels/") + workbookPart.section(u'/', -1) + QStringLiteral(".rels"));
    QHash<QString, Relationship> parts;
    if (zip.has(relationshipsPart)
        && !zip.parse(
                relationshipsPart, [&parts](QXmlStreamReader &xml) { parts = relationshipsOf(xml); }, error))
        return error;

    // The first worksheet (not a chart sheet), or the one named.
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < workbook.sheetNames.size() && chosen < 0; ++i) {
        const Relationship part = parts.value(workbook.sheetIds.at(i));
        if (wanted.isEmpty() ? part.type.endsWith(QLatin1String("/worksheet"))
                             : workbook.sheetNames.at(i) == wanted)
            chosen = i;
    }
    if (chosen < 0)
        return wanted.isEmpty() ? QStringLiteral("it has no sheet")
                                : noSuchSheet(wanted, workbook.sheetNames);
    reading.sheet = workbook.sheetNames.at(chosen);
    const Relationship sheetPart = parts.value(workbook.sheetIds.at(chosen));
    if (!sheetPart.type.endsWith(QLatin1String("/worksheet")))
        return QStringLiteral("its sheet \"%1\" holds no cells (it is no worksheet)").arg(reading.sheet);

    QString stylesPart = partPath(folder, QStringLiteral("styles.xml"));
    QString stringsPart = partPath(folder, QStringLiteral("sharedStrings.xml"));
    for (const Relationship &relationship : parts) {
        if (relationship.type.endsWith(QLatin1String("/styles")))
            stylesPart = partPath(folder, relationship.target);
        else if (relationship.type.endsWith(QLatin1String("/sharedStrings")))
            stringsPart = partPath(folder, relationship.target);
    }
    // The worksheet inflates while the styles and the shared texts are read.
    const QString sheetPath = partPath(folder, sheetPart.target);
    zip.prefetch(sheetPath, QByteArrayLiteral("mergeCells"));
    Styles styles;
    if (zip.has(stylesPart)
        && !zip.parse(
                stylesPart, [&styles](QXmlStreamReader &xml) { styles = stylesOf(xml); }, error))
        return error;
    SharedStrings strings;
    if (zip.has(stringsPart)
        && !zip.parse(
                stringsPart, [&strings](QXmlStreamReader &xml) { strings = sharedStringsOf(xml); }, error))
        return error;

    QString outcome;
    ReplayedSink replayed(take);
    QList<Merge> merges;
    // A large sheet whose bytes never name mergeCells has no merged range:
    // its cells are read at once, in pieces, and what follows them is
    // checked as the pass for the merged ranges would check it. Where that
    // reading is in doubt (any failure, the sink stopping it, its end not
    // kept), the two passes follow as for any sheet, the rows the sink had
    // not handed again.
    const InflatedMember *held = zip.prefetched();
    if (held && held->member == sheetPath && held->complete && !held->checksumWrong && !held->longToken
        && !held->mentioned && pieceThreads() > 0 && held->bytes.size() >= cutting().minimalMemberBytes
        && 2 * held->bytes.size() <= zip.budgetLeft()) {
        const qint64 budgetBefore = zip.budgetLeft();
        bool sound = false;
        const bool parsed = zip.parse(
                sheetPath,
                [&](QXmlStreamReader &xml) {
                    replayed.restart();
                    XlsxSheetReader reader(xml, reading.sheet, strings, styles, merges, workbook.from1904,
                                           replayed.sink());
                    reader.readWorksheet();
                    outcome = reader.outcome();
                    SplittingDevice *splitter = splitterOf(xml);
                    QByteArray tail;
                    sound = outcome.isEmpty() && !reader.ended() && !xml.hasError() && splitter
                            && splitter->cut() && !splitter->failed() && splitter->tailDocument(tail)
                            && tailIsSound(tail, splitter->piecesDepth());
                },
                error);
        if (parsed && sound)
            return outcome;
        zip.setBudget(budgetBefore);
        outcome.clear();
    }

    // The merged ranges follow the cells: they are read first, in a pass
    // of their own.
    if (!zip.parse(
                sheetPath, [&merges](QXmlStreamReader &xml) { merges = mergesOf(xml); }, error))
        return error;
    const bool parsed = zip.parse(
            sheetPath,
            [&](QXmlStreamReader &xml) {
                replayed.restart();
                XlsxSheetReader reader(xml, reading.sheet, strings, styles, merges, workbook.from1904,
                                       replayed.sink());
                reader.readWorksheet();
                outcome = reader.outcome();
            },
            error);
    return parsed ? outcome : error;
}

} // namespace rostrel
