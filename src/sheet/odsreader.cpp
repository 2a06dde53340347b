// Reading a sheet of an OpenDocument spreadsheet: content.xml of an .ods,
// or the one XML file of a .fods (declared in sheetinput_p.h).
//
// A row is table:table-row (number-rows-repeated), inside table:table or
// the row groups and header rows it holds; a cell is table:table-cell or,
// covered by a merged range and so empty, table:covered-table-cell
// (number-columns-repeated). What a cell shows is its text:p paragraphs,
// where text:s, text:tab and text:line-break stand for the spaces, tabs
// and line breaks the cell holds. The white space of the XML text itself
// is kept as it stands: OpenDocument would collapse a run of it to one
// space, but Calc keeps it, and what Calc shows is the measure.

#include "sheet/sheetinput_p.h"
#include "sheet/sheetpieces_p.h"

#include <QBuffer>
#include <QRegularExpression>

namespace rostrel {

namespace {

constexpr QLatin1String officeNs("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
constexpr QLatin1String tableNs("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
constexpr QLatin1String textNs("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
constexpr QLatin1String calcextNs("urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0");
constexpr QLatin1String manifestNs("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");

// Row groups inside row groups: far deeper than any sheet nests them, and
// shallow enough for the stack.
constexpr int maxNesting = 64;

bool is(const QXmlStreamReader &xml, QLatin1String ns, QStringView name)
{
    return xml.namespaceUri() == ns && xml.name() == name;
}

// The text an error cell shows, in Calc ("Err:502") or Excel's words
// ("#NAME?", "#N/A"): for files that don't say a cell is an error otherwise.
bool looksLikeError(const QString &text)
{
    static const QRegularExpression error(QStringLiteral("^(Err:\\d{3}|#N/A|#[A-Z0-9/]+[!?])$"));
    return error.match(text).hasMatch();
}

// "=1/0" for table:formula "of:=1/0": the formula without its namespace.
QString formulaOf(QStringView stored)
{
    const qsizetype colon = stored.indexOf(u':');
    const qsizetype equals = stored.indexOf(u'=');
    if (colon >= 0 && (equals < 0 || colon < equals))
        stored = stored.mid(colon + 1);
    return stored.startsWith(u'=') ? stored.toString() : u'=' + stored.toString();
}

CellType typeOf(QStringView valueType)
{
    if (valueType == u"float")
        return CellType::Number;
    if (valueType == u"percentage")
        return CellType::Percent;
    if (valueType == u"currency")
        return CellType::Currency;
    if (valueType == u"date")
        return CellType::Date;
    if (valueType == u"time")
        return CellType::Time;
    if (valueType == u"boolean")
        return CellType::Boolean;
    return CellType::Text;
}

// "12:30:00" for the duration "PT12H30M00S".
QString timeOf(QStringView duration)
{
    static const QRegularExpression parts(QStringLiteral("^-?PT(\\d+)H(\\d+)M(\\d+)(?:[.,]\\d+)?S$"));
    const QRegularExpressionMatch match = parts.match(duration);
    if (!match.hasMatch())
        return duration.toString();
    return QStringLiteral("%1:%2:%3").arg(match.captured(1), match.captured(2), match.captured(3));
}

// What the reader of a piece finds, in order, for the reader of the sheet
// to put together (sheetpieces_p.h): the rows' cells, their ends, and the
// failures whose words depend on where the sheet's reading stands.
struct OdsRecord
{
    enum class Kind : quint8 {
        Cell,
        RowEnd,
        CellTooLong,
        NestedTooDeep
    };
    Kind kind;
    qint64 repeat;
    SheetCell cell;
};

struct OdsPiece
{
    QList<OdsRecord> records;
    bool parsed = false; // well-formed, and read to its rows' end
};

class OdsSheetReader
{
public:
    OdsSheetReader(QXmlStreamReader &xml, const QString &wanted, const SheetRowSink &take,
                   SheetReading &reading)
        : xml(xml), wanted(wanted), take(take), reading(reading)
    { }
    // A reader of a piece, which records what it finds.
    OdsSheetReader(QXmlStreamReader &xml, QList<OdsRecord> &records)
        : xml(xml), wanted(noName), take(noSink), reading(noReading), records(&records)
    { }

    void readDocument(QStringView root);
    // "" once the sheet was read; else why not (an XML error aside).
    QString outcome() const;
    void readRows(int depth);
    bool recordedFailure() const { return recordFailed; }

private:
    enum class Failure {
        CellTooLong,
        NestedTooDeep
    };
    bool stopping() const
    {
        return xml.hasError() || !failure.isEmpty() || recordFailed || (rows && rows->done());
    }
    void readBody(int depth);
    void readSheet();
    void readPieces(SplittingDevice &splitter);
    bool apply(OdsPiece &piece);
    void cellRead(const SheetCell &cell, qint64 columns);
    void rowRead(qint64 repeat);
    void fail(Failure why);
    void readRow();
    SheetCell readCell();
    QString readParagraph();
    void readInline(QString &text, int depth);
    void add(QString &text, QStringView more);

    QXmlStreamReader &xml;
    const QString &wanted;
    const SheetRowSink &take;
    SheetReading &reading;
    QStringList sheets;
    bool found = false;
    std::unique_ptr<RowAssembler> rows;
    QString failure;
    QList<OdsRecord> *records = nullptr;
    bool recordFailed = false;

    static const QString noName;
    static const SheetRowSink noSink;
    static SheetReading noReading;
};

const QString OdsSheetReader::noName;
const SheetRowSink OdsSheetReader::noSink;
SheetReading OdsSheetReader::noReading;

void OdsSheetReader::cellRead(const SheetCell &cell, qint64 columns)
{
    if (records)
        records->append({OdsRecord::Kind::Cell, columns, cell});
    else
        rows->addCell(cell, columns);
}

void OdsSheetReader::rowRead(qint64 repeat)
{
    if (records)
        records->append({OdsRecord::Kind::RowEnd, repeat, SheetCell()});
    else
        rows->endRow(repeat);
}

void OdsSheetReader::fail(Failure why)
{
    if (records) {
        records->append(
                {why == Failure::CellTooLong ? OdsRecord::Kind::CellTooLong : OdsRecord::Kind::NestedTooDeep,
                 0, SheetCell()});
        recordFailed = true;
    } else if (failure.isEmpty()) {
        failure = why == Failure::CellTooLong
                ? cellTooLong(reading.sheet, rows->nextRow(), rows->nextColumn())
                : QStringLiteral("its rows are nested more than %1 deep").arg(maxNesting);
    }
}

// The rows of a piece: its records, or a failure of the whole reading.
OdsPiece readOdsPiece(const QByteArray &bytes, int depth)
{
    OdsPiece piece;
    piece.records.reserve(bytes.size() / 64); // a cell takes some 100 bytes of XML
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&buffer);
    if (!enterPiece(xml, depth))
        return piece;
    OdsSheetReader reader(xml, piece.records);
    reader.readRows(0);
    piece.parsed = !xml.hasError() && (reader.recordedFailure() || xml.isEndElement());
    return piece;
}

bool OdsSheetReader::apply(OdsPiece &piece)
{
    for (const OdsRecord &record : piece.records) {
        switch (record.kind) {
        case OdsRecord::Kind::Cell:
            rows->addCell(record.cell, record.repeat);
            break;
        case OdsRecord::Kind::RowEnd:
            rows->endRow(record.repeat);
            break;
        case OdsRecord::Kind::CellTooLong:
            fail(Failure::CellTooLong);
            break;
        case OdsRecord::Kind::NestedTooDeep:
            fail(Failure::NestedTooDeep);
            break;
        }
        if (stopping())
            return false;
    }
    return true;
}

void OdsSheetReader::readPieces(SplittingDevice &splitter)
{
    const int depth = splitter.piecesDepth();
    rostrel::readPieces<OdsPiece>(
            splitter, [depth](const QByteArray &bytes) { return readOdsPiece(bytes, depth); },
            [&](OdsPiece &piece) {
                if (!piece.parsed) {
                    splitter.fail();
                    return false;
                }
                return apply(piece);
            });
}

void OdsSheetReader::readDocument(QStringView root)
{
    if (!is(xml, officeNs, root)) {
        xml.raiseError(
                QStringLiteral("it is no OpenDocument document (its root is <%1>)").arg(xml.qualifiedName()));
        return;
    }
    readBody(0);
}

QString OdsSheetReader::outcome() const
{
    if (!failure.isEmpty())
        return failure;
    if (rows)
        return rows->failure();
    if (!wanted.isEmpty())
        return noSuchSheet(wanted, sheets);
    return QStringLiteral("it has no sheet");
}

// Inside office:document(-content): down through office:body and
// office:spreadsheet to the sheets; styles, settings and the rest skipped.
void OdsSheetReader::readBody(int depth)
{
    while (!stopping() && xml.readNextStartElement()) {
        if (is(xml, tableNs, u"table"))
            readSheet();
        else if (depth < 2 && (is(xml, officeNs, u"body") || is(xml, officeNs, u"spreadsheet")))
            readBody(depth + 1);
        else
            xml.skipCurrentElement();
        if (found && !stopping())
            return; // the sheet is read; what follows it is not needed
    }
}

void OdsSheetReader::readSheet()
{
    const QString name = attribute(xml, tableNs, QLatin1String("name")).toString();
    sheets.append(name);
    if (found || (!wanted.isEmpty() && name != wanted)) {
        xml.skipCurrentElement();
        return;
    }
    found = true;
    reading.sheet = name;
    rows = std::make_unique<RowAssembler>(name, take);
    // A large sheet's rows are cut into pieces read on other threads; the
    // reader's own stream ends where the first piece begins.
    SplittingDevice *splitter = splitterOf(xml);
    const bool cut = splitter && isUtf8(xml)
            && splitter->takeChildren(xml.characterOffset(), xml.qualifiedName(),
                                      SplittingDevice::Mode::Pieces);
    readRows(0);
    if (cut && splitter->cut() && !stopping())
        readPieces(*splitter);
}

void OdsSheetReader::readRows(int depth)
{
    if (depth > maxNesting) {
        fail(Failure::NestedTooDeep);
        return;
    }
    while (!stopping() && xml.readNextStartElement()) {
        if (is(xml, tableNs, u"table-row"))
            readRow();
        else if (is(xml, tableNs, u"table-row-group") || is(xml, tableNs, u"table-header-rows")
                 || is(xml, tableNs, u"table-rows"))
            readRows(depth + 1);
        else
            xml.skipCurrentElement();
    }
}

void OdsSheetReader::readRow()
{
    const qint64 repeat = countAttribute(attribute(xml, tableNs, QLatin1String("number-rows-repeated")), 1,
                                         qint64(maxSheetRows()) + 1);
    while (!stopping() && xml.readNextStartElement()) {
        if (xml.namespaceUri() == tableNs
            && (xml.name() == u"table-cell" || xml.name() == u"covered-table-cell")) {
            const qint64 columns
                    = countAttribute(attribute(xml, tableNs, QLatin1String("number-columns-repeated")), 1,
                                     qint64(maxSheetColumns) + 1);
            const SheetCell cell = readCell();
            if (!stopping())
                cellRead(cell, columns);
        } else {
            xml.skipCurrentElement();
        }
    }
    if (!stopping())
        rowRead(repeat);
}

SheetCell OdsSheetReader::readCell()
{
    SheetCell cell;
    // A merged range shows the content of its first cell only.
    if (xml.name() == u"covered-table-cell") {
        xml.skipCurrentElement();
        return cell;
    }
    const QXmlStreamAttributes attributes = xml.attributes();
    const QStringView valueType = attributes.value(officeNs, QLatin1String("value-type"));
    const bool error = attributes.value(calcextNs, QLatin1String("value-type")) == u"error";
    const QStringView formula = attributes.value(tableNs, QLatin1String("formula"));
    QString fallback; // what is shown where no paragraph says
    if (valueType == u"date")
        fallback = attributes.value(officeNs, QLatin1String("date-value")).toString();
    else if (valueType == u"time")
        fallback = timeOf(attributes.value(officeNs, QLatin1String("time-value")));
    else if (valueType == u"boolean")
        fallback = attributes.value(officeNs, QLatin1String("boolean-value")).toString().toUpper();
    else if (valueType == u"string")
        fallback = attributes.value(officeNs, QLatin1String("string-value")).toString();
    else
        fallback = attributes.value(officeNs, QLatin1String("value")).toString();

    bool paragraphs = false;
    while (!stopping() && xml.readNextStartElement()) {
        if (xml.namespaceUri() == textNs && (xml.name() == u"p" || xml.name() == u"h")) {
            // The first paragraph is the text as it is read, without a copy.
            if (paragraphs) {
                add(cell.text, u"\n");
                add(cell.text, readParagraph());
            } else {
                cell.text = readParagraph();
            }
            paragraphs = true;
        } else {
            xml.skipCurrentElement(); // comments (office:annotation), pictures
        }
    }
    if (!paragraphs)
        cell.text = fallback;
    if (!formula.isEmpty()) {
        cell.formula = formulaOf(formula);
        const bool shownAsError = attributes.value(calcextNs, QLatin1String("value-type")).isEmpty()
                && looksLikeError(cell.text);
        cell.type = error || shownAsError ? CellType::Error : CellType::Formula;
    } else if (error) {
        cell.type = CellType::Error;
    } else {
        cell.type = typeOf(valueType);
    }
    return settled(cell);
}

void OdsSheetReader::add(QString &text, QStringView more)
{
    if (failure.isEmpty() && !recordFailed && !appendBounded(text, more))
        fail(Failure::CellTooLong);
}

QString OdsSheetReader::readParagraph()
{
    QString text;
    readInline(text, 0);
    return text;
}

// The text of the current element, and of the spans and links in it.
void OdsSheetReader::readInline(QString &text, int depth)
{
    while (!stopping() && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
            add(text, xml.text());
            break;
        case QXmlStreamReader::StartElement:
            if (xml.namespaceUri() != textNs || depth >= maxNesting || xml.name() == u"note") {
                xml.skipCurrentElement();
            } else if (xml.name() == u"s") {
                const qint64 count = countAttribute(attribute(xml, textNs, QLatin1String("c")), 1,
                                                    maxCellCharacters + 1);
                if (count > maxCellCharacters - text.size())
                    add(text, QString(maxCellCharacters + 1, u' ')); // fails, saying so
                else
                    add(text, QString(count, u' '));
                xml.skipCurrentElement();
            } else if (xml.name() == u"tab") {
                add(text, u"\t");
                xml.skipCurrentElement();
            } else if (xml.name() == u"line-break") {
                add(text, u"\n");
                xml.skipCurrentElement();
            } else {
                readInline(text, depth + 1); // text:span, text:a, ...
            }
            break;
        case QXmlStreamReader::EndElement:
            return;
        default:
            break;
        }
    }
}

// Whether META-INF/manifest.xml says that some member is encrypted.
bool manifestSaysEncrypted(ZipInput &zip, QString &error)
{
    const QString manifest = QStringLiteral("META-INF/manifest.xml");
    if (!zip.has(manifest))
        return false;
    bool encrypted = false;
    zip.parse(
            manifest,
            [&encrypted](QXmlStreamReader &xml) {
                while (!encrypted && !xml.atEnd())
                    if (xml.readNext() == QXmlStreamReader::StartElement
                        && is(xml, manifestNs, u"encryption-data"))
                        encrypted = true;
            },
            error);
    return encrypted;
}

QString readOpenDocument(
        const std::function<bool(const std::function<void(QXmlStreamReader &)> &, QString &)> &parse,
        QStringView root, const QString &wanted, const SheetRowSink &take, SheetReading &reading)
{
    QString outcome;
    QString error;
    ReplayedSink replayed(take);
    const bool parsed = parse(
            [&](QXmlStreamReader &xml) {
                replayed.restart();
                OdsSheetReader reader(xml, wanted, replayed.sink(), reading);
                reader.readDocument(root);
                outcome = reader.outcome();
            },
            error);
    return parsed ? outcome : error;
}

} // namespace

QString readOdsSheet(QIODevice *file, const QString &wanted, const SheetRowSink &take, SheetReading &reading)
{
    ZipInput zip(file);
    QString error;
    if (!zip.open(error))
        return error;
    if (manifestSaysEncrypted(zip, error))
        return QStringLiteral("it is password-protected (encrypted); save it without a password");
    if (!error.isEmpty())
        return error;
    if (!zip.has(QStringLiteral("content.xml")))
        return QStringLiteral("it has no content.xml, so it is no OpenDocument spreadsheet");
    return readOpenDocument(
            [&zip](const std::function<void(QXmlStreamReader &)> &parse, QString &error) {
                return zip.parse(QStringLiteral("content.xml"), parse, error);
            },
            u"document-content", wanted, take, reading);
}

QString readFodsSheet(QIODevice *file, const QString &wanted, const SheetRowSink &take, SheetReading &reading)
{
    return readOpenDocument(
            [file](const std::function<void(QXmlStreamReader &)> &parse, QString &error) {
                return parseXml(file, maxSheetFileBytes, QStringLiteral("the file"), parse, error);
            },
            u"document", wanted, take, reading);
}

} // namespace rostrel
