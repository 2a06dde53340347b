// Writing a workbook of one sheet of text cells (declared in spreadsheet.h).
//
// Every cell is written as a text and formatted as text ("@"), and so is
// every column, so that a spreadsheet program neither reads 007 as a number
// nor turns a cell typed in later into a date. A whole file is made in
// memory: the zip members are small, and their order and timestamps are
// fixed, so that the same rows always give the same bytes.

#include "sheet/spreadsheet.h"

#include <QBuffer>
#include <QDateTime>
#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace rostrel {

namespace {

// Calc's default number of columns: the ones past the table are formatted
// as text too.
constexpr int formattedColumns = 1024;
// Excel takes no sheet name longer than this; only xlsxFile passes it on, while odsFile has a far
// larger bound of its own.
constexpr int maxExcelSheetName = 31;

// The characters that XML 1.0 can carry; the others become U+FFFD.
QString xmlSafe(const QString &text)
{
    // The replacement below is one UTF-16 unit for one, in place, so the text keeps its length and
    // the index stays right. A text with nothing to replace comes back as it was.
    QString safe = text;
    for (qsizetype i = 0; i < safe.size(); ++i) {
        const char16_t c = safe.at(i).unicode();
        // Tab, line feed and carriage return are the only controls XML 1.0 allows below 0x20, so a
        // NUL or a vertical tab counts as one to replace, and line ends are left for the callers
        // to deal with.
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        const bool pairedHigh
                = QChar::isHighSurrogate(c) && i + 1 < safe.size() && safe.at(i + 1).isLowSurrogate();
        // A high surrogate with its low one is a single character beyond U+FFFF, say D83D DE00,
        // and is valid. Both halves are passed over here, one by this step and one by the loop's
        // own; without it, the test below would replace each half.
        if (pairedHigh) {
            ++i;
            continue;
        }
        // Pairs never get this far, so a surrogate seen here has lost its partner and can't be
        // written as UTF-8.
        if (control || c == 0xfffe || c == 0xffff || QChar::isSurrogate(c))
            safe[i] = QChar(QChar::ReplacementCharacter);
    }
    return safe;
}

// Makes a name that can be written as XML and used for a sheet: bad characters go first, then the
// length is cut to `maxLength` UTF-16 units, and a name with nothing left gets a default. The name
// "a/b:c" becomes "a_b_c", and an empty one "Sheet1".
QString sheetNameOf(const QString &name, qsizetype maxLength)
{
    QString safe = xmlSafe(name);
    // The brackets, asterisk, question mark, colon and both slashes, which Excel refuses in a
    // sheet name. They are replaced for OpenDocument too, so both formats follow one rule. It is
    // static so that the pattern is compiled once.
    static const QRegularExpression forbidden(QStringLiteral("[\\[\\]*?:/\\\\]"));
    safe.replace(forbidden, QStringLiteral("_"));
    safe = safe.left(maxLength);
    return safe.isEmpty() ? QStringLiteral("Sheet1") : safe;
}

// The width of each column, in characters: its longest line, within
// bounds; the first, a one-letter type, narrow.
QList<int> columnWidths(const QList<QStringList> &rows)
{
    // Rows may differ in length, so the list grows to the longest row, and a column starts at 0
    // until a text in it is measured. No rows give an empty list, which the callers take as a
    // table without columns of its own.
    QList<int> widths;
    for (const QStringList &row : rows) {
        if (widths.size() < row.size())
            widths.resize(row.size(), 0);
        // A cell of several lines counts by its longest one, not by the whole text. A line counts
        // for at most 60, so that one long remark doesn't push the other columns out of sight;
        // this also keeps the cast to int within range.
        for (qsizetype column = 0; column < row.size(); ++column)
            for (QStringView line : QStringView(row.at(column)).split(u'\n'))
                widths[column] = int(qMax<qsizetype>(widths.at(column), qMin<qsizetype>(line.size(), 60)));
    }
    // Two characters are added as margin, then the bounds apply: a longest line of 3 gives 8, one
    // of 10 gives 12, and one of 200, counted as 60, gives 62. The first column is 3 whatever it
    // holds.
    for (qsizetype column = 0; column < widths.size(); ++column)
        widths[column] = column == 0 ? 3 : qBound(8, widths.at(column) + 2, 62);
    return widths;
}

// One entry of the zip: its path inside the archive and its content, not yet compressed.
struct Member
{
    QString name;
    QByteArray bytes;
};

// Packs the members, in the order of the list, into a zip held in a buffer. The order is part of
// the format for OpenDocument, whose "mimetype" has to come first, so callers choose it and
// nothing is sorted here.
QByteArray zipped(const QList<Member> &members)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QuaZip zip(&buffer);
    // Closing the zip must leave the buffer to us, as its bytes are fetched after that.
    zip.setAutoClose(false);
    // The sizes and checksum of a member then stand in its local header instead of in a record
    // after its data. They are known only once the data is written, so the header is filled in
    // afterwards, which needs a device that can seek, as a buffer can.
    zip.setDataDescriptorWritingEnabled(false);
    zip.open(QuaZip::mdCreate);
    for (const Member &member : members) {
        QuaZipNewInfo info(member.name);
        // An info made from a name alone carries the current time, and the same rows would then
        // give other bytes at each run.
        info.dateTime = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
        info.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                            | QFileDevice::ReadOther);
        QuaZipFile file(&zip);
        // The "mimetype" of an OpenDocument file is stored as it is, so
        // that the format shows at a fixed place at the file's start.
        const bool stored = member.name == u"mimetype";
        file.open(QIODevice::WriteOnly, info, nullptr, 0, stored ? 0 : Z_DEFLATED,
                  stored ? 0 : Z_DEFAULT_COMPRESSION);
        file.write(member.bytes);
        // A zip being written takes one open member at a time, so each is closed before the next
        // one is opened.
        file.close();
    }
    // The zip's central directory is written on closing. The buffer is not a complete archive
    // before that, so its data must be taken after this line.
    zip.close();
    return buffer.data();
}

// Starts an XML member: its declaration, standalone as Office writes it.
void startDocument(QXmlStreamWriter &xml)
{
    xml.writeStartDocument(QStringLiteral("1.0"), true);
}

// ------------------------------------------------------------ OpenDocument

const QString officeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString styleNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString textNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString tableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString foNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString numberNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");
const QString configNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:config:1.0");
const QString manifestNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
// Written in the content, the styles, the settings and the manifest alike, which should all state
// the same version.
const QString odfVersion = QStringLiteral("1.2");

// A run of `count` spaces: white space in a paragraph collapses to one
// space and is dropped at its ends, so all but a lone inner space is
// written as text:s.
void writeSpaces(QXmlStreamWriter &xml, qsizetype count, bool atAnEnd)
{
    // Inside a line the first space of the run can stand as itself, and only the rest needs the
    // element. Three inner spaces become " " and a text:s for 2; three at either end of the line
    // become a text:s for 3.
    if (!atAnEnd) {
        xml.writeCharacters(QStringLiteral(" "));
        --count;
    }
    if (count == 0)
        return;
    // The count is left out for one space, since 1 is what text:s means without it. The attribute
    // still lands in this element, because the stream writer keeps an empty element's tag open
    // until something else is written.
    xml.writeEmptyElement(textNs, QStringLiteral("s"));
    if (count > 1)
        xml.writeAttribute(textNs, QStringLiteral("c"), QString::number(count));
}

// Writes one line as a paragraph. Plain characters gather in `run`, which is written out before
// each tab or run of spaces, so that text and elements keep their order: "a  b" gives "a", a
// space, a text:s, then "b". An empty line still gives an empty paragraph, which keeps blank lines
// of a cell.
void writeParagraph(QXmlStreamWriter &xml, QStringView line)
{
    xml.writeStartElement(textNs, QStringLiteral("p"));
    QString run;
    for (qsizetype i = 0; i < line.size();) {
        const QChar c = line.at(i);
        if (c == u' ' || c == u'\t') {
            xml.writeCharacters(run);
            run.clear();
            if (c == u'\t') {
                xml.writeEmptyElement(textNs, QStringLiteral("tab"));
                ++i;
                continue;
            }
            // The whole run of spaces is measured first, since how it is written depends on its
            // length and on whether it touches the start or the end of the line. A line of spaces
            // alone touches both.
            qsizetype end = i;
            while (end < line.size() && line.at(end) == u' ')
                ++end;
            writeSpaces(xml, end - i, i == 0 || end == line.size());
            i = end;
            continue;
        }
        run += c;
        ++i;
    }
    // What follows the last space or tab is still waiting here; for a line without either, that is
    // the whole line.
    xml.writeCharacters(run);
    xml.writeEndElement();
}

// An empty text gives a bare cell without a type, which must still be written: cells here have no
// address, and leaving one out would move the rest of the row to the left. The cell names no
// style, as it takes the default of its column, set in odsContent.
void writeOdsCell(QXmlStreamWriter &xml, const QString &text)
{
    xml.writeStartElement(tableNs, QStringLiteral("table-cell"));
    if (!text.isEmpty()) {
        xml.writeAttribute(officeNs, QStringLiteral("value-type"), QStringLiteral("string"));
        // A line ends at a line feed, a carriage return or both: a
        // paragraph each, as Calc keeps the lines of a cell.
        QString lines = xmlSafe(text);
        // The pair is replaced before the lone carriage return, so that "a\r\nb" gives two
        // paragraphs. The other way round, the pair would become two line feeds, with an empty
        // paragraph between them.
        lines.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
        for (QStringView line : QStringView(lines).split(u'\n'))
            writeParagraph(xml, line);
    }
    xml.writeEndElement();
}

// Makes content.xml: first the styles, then the table that refers to them by name. The column
// loops in both halves must run over the same range, so that each "co" style used by a column has
// been defined.
QByteArray odsContent(const QString &sheetName, const QList<QStringList> &rows)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startDocument(xml);
    // Namespaces written before the first element are declared on that element, so the root
    // carries them all and the cells need only the short prefixes.
    for (const auto &[prefix, ns] : {std::pair{"office", officeNs},
                                     {"style", styleNs},
                                     {"text", textNs},
                                     {"table", tableNs},
                                     {"fo", foNs},
                                     {"number", numberNs}})
        xml.writeNamespace(ns, QLatin1String(prefix));
    xml.writeStartElement(officeNs, QStringLiteral("document-content"));
    xml.writeAttribute(officeNs, QStringLiteral("version"), odfVersion);

    const QList<int> widths = columnWidths(rows);
    xml.writeStartElement(officeNs, QStringLiteral("automatic-styles"));
    // The "@" format in OpenDocument's terms: a data style whose one part is the cell's text. The
    // cell style below points to it by the name "Ntext", and the columns point to that cell style
    // by the name "text".
    xml.writeStartElement(numberNs, QStringLiteral("text-style"));
    xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("Ntext"));
    xml.writeEmptyElement(numberNs, QStringLiteral("text-content"));
    xml.writeEndElement();
    xml.writeStartElement(styleNs, QStringLiteral("style"));
    xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("text"));
    xml.writeAttribute(styleNs, QStringLiteral("family"), QStringLiteral("table-cell"));
    xml.writeAttribute(styleNs, QStringLiteral("parent-style-name"), QStringLiteral("Default"));
    xml.writeAttribute(styleNs, QStringLiteral("data-style-name"), QStringLiteral("Ntext"));
    xml.writeEndElement();
    // The loop goes one past the table: the last style, 10 characters wide, is for the columns
    // after it. With three columns there are co0 to co2 for the table and co3 for the rest.
    for (qsizetype column = 0; column <= widths.size(); ++column) {
        // A character of the default font is about 0.2 cm wide.
        const int characters = column < widths.size() ? widths.at(column) : 10;
        xml.writeStartElement(styleNs, QStringLiteral("style"));
        xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("co%1").arg(column));
        xml.writeAttribute(styleNs, QStringLiteral("family"), QStringLiteral("table-column"));
        xml.writeEmptyElement(styleNs, QStringLiteral("table-column-properties"));
        // A narrow first column of 3 characters gives 0.80cm, the 10 characters past the table
        // 2.20cm, and the widest, 62, gives 12.60cm.
        xml.writeAttribute(styleNs, QStringLiteral("column-width"),
                           QStringLiteral("%1cm").arg(0.2 * characters + 0.2, 0, 'f', 2));
        xml.writeEndElement();
    }
    xml.writeEndElement(); // automatic-styles

    xml.writeStartElement(officeNs, QStringLiteral("body"));
    xml.writeStartElement(officeNs, QStringLiteral("spreadsheet"));
    xml.writeStartElement(tableNs, QStringLiteral("table"));
    // The name as sheetNameOf made it. odsSettings must be given the same one, because the view is
    // matched to the sheet by its name.
    xml.writeAttribute(tableNs, QStringLiteral("name"), sheetName);
    for (qsizetype column = 0; column <= widths.size(); ++column) {
        xml.writeEmptyElement(tableNs, QStringLiteral("table-column"));
        xml.writeAttribute(tableNs, QStringLiteral("style-name"), QStringLiteral("co%1").arg(column));
        // The one column element past the table stands for all that remain up to formattedColumns.
        // With three columns in the table it is repeated 1024 - 3 = 1021 times. For a table of
        // 1023 columns or more it stands for a single column, and the attribute is left out.
        if (column == widths.size() && column + 1 < formattedColumns)
            xml.writeAttribute(tableNs, QStringLiteral("number-columns-repeated"),
                               QString::number(formattedColumns - column));
        // This is what makes the cells text, those written below as well as those typed in later.
        xml.writeAttribute(tableNs, QStringLiteral("default-cell-style-name"), QStringLiteral("text"));
    }
    for (const QStringList &row : rows) {
        xml.writeStartElement(tableNs, QStringLiteral("table-row"));
        for (const QString &text : row)
            writeOdsCell(xml, text);
        // A row element must hold at least one cell in OpenDocument, so an empty row gets one,
        // which also keeps the rows below it in their places.
        if (row.isEmpty())
            xml.writeEmptyElement(tableNs, QStringLiteral("table-cell"));
        xml.writeEndElement();
    }
    // Closes every element still open, here the table, the spreadsheet, the body and the root, so
    // they need no end of their own. The other makers of XML here rely on this too.
    xml.writeEndDocument();
    return bytes;
}

// Makes styles.xml with nothing but the cell style "Default", the parent that the "text" style in
// content.xml names.
QByteArray odsStyles()
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startDocument(xml);
    xml.writeNamespace(officeNs, QStringLiteral("office"));
    xml.writeNamespace(styleNs, QStringLiteral("style"));
    xml.writeStartElement(officeNs, QStringLiteral("document-styles"));
    xml.writeAttribute(officeNs, QStringLiteral("version"), odfVersion);
    xml.writeStartElement(officeNs, QStringLiteral("styles"));
    xml.writeEmptyElement(styleNs, QStringLiteral("style"));
    xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("Default"));
    xml.writeAttribute(styleNs, QStringLiteral("family"), QStringLiteral("table-cell"));
    xml.writeEndDocument();
    return bytes;
}

// Writes one setting: its name and type as attributes, the value as the element's text, whatever
// its type.
void writeConfigItem(QXmlStreamWriter &xml, const QString &name, const QString &type, const QString &value)
{
    xml.writeStartElement(configNs, QStringLiteral("config-item"));
    xml.writeAttribute(configNs, QStringLiteral("name"), name);
    xml.writeAttribute(configNs, QStringLiteral("type"), type);
    xml.writeCharacters(value);
    xml.writeEndElement();
}

// The view: the first column frozen, as Calc keeps it in settings.xml.
QByteArray odsSettings(const QString &sheetName)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startDocument(xml);
    xml.writeNamespace(officeNs, QStringLiteral("office"));
    xml.writeNamespace(configNs, QStringLiteral("config"));
    xml.writeStartElement(officeNs, QStringLiteral("document-settings"));
    xml.writeAttribute(officeNs, QStringLiteral("version"), odfVersion);
    xml.writeStartElement(officeNs, QStringLiteral("settings"));
    xml.writeStartElement(configNs, QStringLiteral("config-item-set"));
    xml.writeAttribute(configNs, QStringLiteral("name"), QStringLiteral("ooo:view-settings"));
    xml.writeStartElement(configNs, QStringLiteral("config-item-map-indexed"));
    xml.writeAttribute(configNs, QStringLiteral("name"), QStringLiteral("Views"));
    xml.writeStartElement(configNs, QStringLiteral("config-item-map-entry"));
    writeConfigItem(xml, QStringLiteral("ViewId"), QStringLiteral("string"), QStringLiteral("view1"));
    xml.writeStartElement(configNs, QStringLiteral("config-item-map-named"));
    xml.writeAttribute(configNs, QStringLiteral("name"), QStringLiteral("Tables"));
    xml.writeStartElement(configNs, QStringLiteral("config-item-map-entry"));
    // The settings in this entry hold for the sheet of this name, so it must equal the table's
    // name in content.xml; so must the ActiveTable below.
    xml.writeAttribute(configNs, QStringLiteral("name"), sheetName);
    const QString shortType = QStringLiteral("short"), intType = QStringLiteral("int");
    writeConfigItem(xml, QStringLiteral("HorizontalSplitMode"), shortType, QStringLiteral("2"));
    writeConfigItem(xml, QStringLiteral("VerticalSplitMode"), shortType, QStringLiteral("0"));
    writeConfigItem(xml, QStringLiteral("HorizontalSplitPosition"), intType, QStringLiteral("1"));
    writeConfigItem(xml, QStringLiteral("VerticalSplitPosition"), intType, QStringLiteral("0"));
    writeConfigItem(xml, QStringLiteral("ActiveSplitRange"), shortType, QStringLiteral("3"));
    writeConfigItem(xml, QStringLiteral("PositionLeft"), intType, QStringLiteral("0"));
    writeConfigItem(xml, QStringLiteral("PositionRight"), intType, QStringLiteral("1"));
    writeConfigItem(xml, QStringLiteral("PositionTop"), intType, QStringLiteral("0"));
    writeConfigItem(xml, QStringLiteral("PositionBottom"), intType, QStringLiteral("0"));
    xml.writeEndElement(); // the sheet's entry
    xml.writeEndElement(); // Tables
    writeConfigItem(xml, QStringLiteral("ActiveTable"), QStringLiteral("string"), sheetName);
    xml.writeEndDocument();
    return bytes;
}

// Makes the list of the package's members. A member added to odsFile needs an entry here as well;
// the "mimetype" and the manifest itself are not listed.
QByteArray odsManifest()
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startDocument(xml);
    xml.writeNamespace(manifestNs, QStringLiteral("manifest"));
    xml.writeStartElement(manifestNs, QStringLiteral("manifest"));
    xml.writeAttribute(manifestNs, QStringLiteral("version"), odfVersion);
    const std::pair<const char *, const char *> entries[] = {
            {"/", "application/vnd.oasis.opendocument.spreadsheet"},
            {"content.xml", "text/xml"},
            {"styles.xml", "text/xml"},
            {"settings.xml", "text/xml"},
    };
    for (const auto &[path, type] : entries) {
        xml.writeEmptyElement(manifestNs, QStringLiteral("file-entry"));
        xml.writeAttribute(manifestNs, QStringLiteral("full-path"), QLatin1String(path));
        // The entry "/" stands for the document as a whole, so it alone carries the version, and
        // its media type is the same as the content of the "mimetype" member.
        if (QLatin1String(path) == u"/")
            xml.writeAttribute(manifestNs, QStringLiteral("version"), odfVersion);
        xml.writeAttribute(manifestNs, QStringLiteral("media-type"), QLatin1String(type));
    }
    xml.writeEndDocument();
    return bytes;
}

// Puts the OpenDocument package together. "mimetype" stays first in the list, as it must be the
// first member of the zip.
QByteArray odsFile(const QString &name, const QList<QStringList> &rows)
{
    // Made once and given to both the content and the settings, so that the two can't disagree.
    const QString sheetName = sheetNameOf(name, 1024);
    return zipped({
            {QStringLiteral("mimetype"), QByteArrayLiteral("application/vnd.oasis.opendocument.spreadsheet")},
            {QStringLiteral("META-INF/manifest.xml"), odsManifest()},
            {QStringLiteral("content.xml"), odsContent(sheetName, rows)},
            {QStringLiteral("styles.xml"), odsStyles()},
            {QStringLiteral("settings.xml"), odsSettings(sheetName)},
    });
}

// ------------------------------------------------------------------- Excel

const QString mainNs = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString relationshipsNs
        = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString packageNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
// The start of each relationship's type. It ends with a slash, so that relationships() can append
// a last word such as "worksheet".
const QString officeRelationships
        = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
// The cell style of text: the built-in number format 49, "@".
const QString textStyle = QStringLiteral("1");

// A text as an Excel file holds it: a carriage return, which XML would
// make a line feed, as "_x000D_"; and a "_" that would begin such an
// escape as "_x005F_".
QString excelText(const QString &text)
{
    // The lookahead matches the underscore alone and leaves what follows unread, so an underscore
    // that ends one escape can also begin the next. "_x0041_x0042_" becomes
    // "_x005F_x0041_x005F_x0042_", while "_x1" stays as it is.
    static const QRegularExpression escapeLike(QStringLiteral("_(?=x[0-9A-Fa-f]{4}_)"));
    QString escaped = xmlSafe(text);
    // The underscores go before the carriage returns. In the other order, the "_x000D_" put in for
    // a carriage return would be escaped itself and read back as those seven characters.
    escaped.replace(escapeLike, QStringLiteral("_x005F_"));
    escaped.replace(u'\r', QLatin1String("_x000D_"));
    return escaped;
}

// Makes a .rels member from pairs of a type's last word and a target. The ids follow from the
// order of the list, rId1, rId2 and so on, so the order matters wherever another member refers to
// an id, as xlsxWorkbook does.
QByteArray relationships(const QList<std::pair<QString, QString>> &typesAndTargets)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startDocument(xml);
    xml.writeDefaultNamespace(packageNs);
    xml.writeStartElement(packageNs, QStringLiteral("Relationships"));
    int id = 0;
    for (const auto &[type, target] : typesAndTargets) {
        xml.writeEmptyElement(packageNs, QStringLiteral("Relationship"));
        xml.writeAttribute(QStringLiteral("Id"), QStringLiteral("rId%1").arg(++id));
        xml.writeAttribute(QStringLiteral("Type"), officeRelationships + type);
        xml.writeAttribute(QStringLiteral("Target"), target);
    }
    xml.writeEndDocument();
    return bytes;
}

QByteArray contentTypes()
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startDocument(xml);
    const QString ns = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
    const QString office = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.");
    xml.writeDefaultNamespace(ns);
    xml.writeStartElement(ns, QStringLiteral("Types"));
    xml.writeEmptyElement(ns, QStringLiteral("Default"));
    xml.writeAttribute(QStringLiteral("Extension"), QStringLiteral("rels"));
    xml.writeAttribute(QStringLiteral("ContentType"),
                       QStringLiteral("application/vnd.openxmlformats-package.relationships+xml"));
    xml.writeEmptyElement(ns, QStringLiteral("Default"));
    xml.writeAttribute(QStringLiteral("Extension"), QStringLiteral("xml"));
    xml.writeAttribute(QStringLiteral("ContentType"), QStringLiteral("application/xml"));
    // Each part that xlsxFile writes and that has a special type needs its line here. The types
    // are endings: "styles+xml" is appended to `office`, which ends with a dot.
    const std::pair<const char *, const char *> parts[] = {
            {"/xl/workbook.xml", "sheet.main+xml"},
            {"/xl/worksheets/sheet1.xml", "worksheet+xml"},
            {"/xl/styles.xml", "styles+xml"},
            {"/xl/sharedStrings.xml", "sharedStrings+xml"},
    };
    for (const auto &[part, type] : parts) {
        xml.writeEmptyElement(ns, QStringLiteral("Override"));
        xml.writeAttribute(QStringLiteral("PartName"), QLatin1String(part));
        xml.writeAttribute(QStringLiteral("ContentType"), office + QLatin1String(type));
    }
    xml.writeEndDocument();
    return bytes;
}

// Makes the workbook with its single sheet. `sheetName` is expected to be within Excel's limits
// already, as sheetNameOf leaves it.
QByteArray xlsxWorkbook(const QString &sheetName)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startDocument(xml);
    xml.writeDefaultNamespace(mainNs);
    xml.writeNamespace(relationshipsNs, QStringLiteral("r"));
    xml.writeStartElement(mainNs, QStringLiteral("workbook"));
    xml.writeStartElement(mainNs, QStringLiteral("bookViews"));
    xml.writeEmptyElement(mainNs, QStringLiteral("workbookView"));
    xml.writeEndElement();
    xml.writeStartElement(mainNs, QStringLiteral("sheets"));
    xml.writeEmptyElement(mainNs, QStringLiteral("sheet"));
    xml.writeAttribute(QStringLiteral("name"), sheetName);
    xml.writeAttribute(QStringLiteral("sheetId"), QStringLiteral("1"));
    // Must be the id of the worksheet's relationship. It is rId1 because xlsxFile lists the
    // worksheet first; another order there would make this point to another part.
    xml.writeAttribute(relationshipsNs, QStringLiteral("id"), QStringLiteral("rId1"));
    xml.writeEndDocument();
    return bytes;
}

// The least stylesheet Excel takes, and the text style: cell style 1.
QByteArray xlsxStyles()
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startDocument(xml);
    xml.writeDefaultNamespace(mainNs);
    xml.writeStartElement(mainNs, QStringLiteral("styleSheet"));
    // The `count` attributes in this stylesheet are written by hand, so each must be changed
    // together with the elements it counts.
    xml.writeStartElement(mainNs, QStringLiteral("fonts"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
    xml.writeStartElement(mainNs, QStringLiteral("font"));
    xml.writeEmptyElement(mainNs, QStringLiteral("sz"));
    xml.writeAttribute(QStringLiteral("val"), QStringLiteral("11"));
    xml.writeEmptyElement(mainNs, QStringLiteral("name"));
    xml.writeAttribute(QStringLiteral("val"), QStringLiteral("Calibri"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeStartElement(mainNs, QStringLiteral("fills"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("2"));
    // Excel keeps the first two fills for these patterns, in this order, so both are written
    // though no cell style here asks for one.
    for (const char *pattern : {"none", "gray125"}) {
        xml.writeStartElement(mainNs, QStringLiteral("fill"));
        xml.writeEmptyElement(mainNs, QStringLiteral("patternFill"));
        xml.writeAttribute(QStringLiteral("patternType"), QLatin1String(pattern));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeStartElement(mainNs, QStringLiteral("borders"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
    xml.writeEmptyElement(mainNs, QStringLiteral("border"));
    xml.writeEndElement();
    xml.writeStartElement(mainNs, QStringLiteral("cellStyleXfs"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
    xml.writeEmptyElement(mainNs, QStringLiteral("xf"));
    xml.writeEndElement();
    // A cell names its style by its position in this list: the first entry, 0, is the plain
    // default, and the second, 1, is textStyle with number format 49. An entry put in before it
    // would change what textStyle means.
    xml.writeStartElement(mainNs, QStringLiteral("cellXfs"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("2"));
    xml.writeEmptyElement(mainNs, QStringLiteral("xf"));
    xml.writeAttribute(QStringLiteral("numFmtId"), QStringLiteral("0"));
    xml.writeEmptyElement(mainNs, QStringLiteral("xf"));
    xml.writeAttribute(QStringLiteral("numFmtId"), QStringLiteral("49"));
    xml.writeAttribute(QStringLiteral("applyNumberFormat"), QStringLiteral("1"));
    xml.writeEndElement();
    // The named style "Normal" points to the one entry of cellStyleXfs by its position, 0.
    xml.writeStartElement(mainNs, QStringLiteral("cellStyles"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
    xml.writeEmptyElement(mainNs, QStringLiteral("cellStyle"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("Normal"));
    xml.writeAttribute(QStringLiteral("xfId"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("builtinId"), QStringLiteral("0"));
    xml.writeEndDocument();
    return bytes;
}

// Makes the worksheet and fills `strings` on the way: a cell holds only the position of its text
// in that list, and equal texts share one entry. So this has to run before xlsxStrings, which must
// write the list in the same order.
QByteArray xlsxSheet(const QList<QStringList> &rows, QStringList &strings)
{
    // Finds the position of a text already in `strings`; a search through the list for each cell
    // would take ever longer as the table grows.
    QHash<QString, int> index;
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startDocument(xml);
    xml.writeDefaultNamespace(mainNs);
    xml.writeStartElement(mainNs, QStringLiteral("worksheet"));
    xml.writeStartElement(mainNs, QStringLiteral("sheetViews"));
    xml.writeStartElement(mainNs, QStringLiteral("sheetView"));
    xml.writeAttribute(QStringLiteral("workbookViewId"), QStringLiteral("0"));
    xml.writeEmptyElement(mainNs, QStringLiteral("pane"));
    xml.writeAttribute(QStringLiteral("xSplit"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("topLeftCell"), QStringLiteral("B1"));
    xml.writeAttribute(QStringLiteral("activePane"), QStringLiteral("topRight"));
    xml.writeAttribute(QStringLiteral("state"), QStringLiteral("frozen"));
    xml.writeEmptyElement(mainNs, QStringLiteral("selection"));
    xml.writeAttribute(QStringLiteral("pane"), QStringLiteral("topRight"));
    xml.writeEndElement();
    xml.writeEndElement();

    const QList<int> widths = columnWidths(rows);
    xml.writeStartElement(mainNs, QStringLiteral("cols"));
    // As in odsContent, one step past the table covers all the columns after it. Columns count
    // from 1 here: with three in the table, the last element goes from 4 to maxSheetColumns.
    for (qsizetype column = 0; column <= widths.size(); ++column) {
        xml.writeEmptyElement(mainNs, QStringLiteral("col"));
        xml.writeAttribute(QStringLiteral("min"), QString::number(column + 1));
        xml.writeAttribute(QStringLiteral("max"),
                           QString::number(column < widths.size() ? column + 1 : maxSheetColumns));
        xml.writeAttribute(QStringLiteral("width"),
                           QString::number(column < widths.size() ? widths.at(column) : 10));
        // Gives the text format to cells that have no element in the sheet, which are the empty
        // ones and those typed in later.
        xml.writeAttribute(QStringLiteral("style"), textStyle);
        if (column < widths.size())
            xml.writeAttribute(QStringLiteral("customWidth"), QStringLiteral("1"));
    }
    xml.writeEndElement();

    xml.writeStartElement(mainNs, QStringLiteral("sheetData"));
    for (qsizetype r = 0; r < rows.size(); ++r) {
        xml.writeStartElement(mainNs, QStringLiteral("row"));
        xml.writeAttribute(QStringLiteral("r"), QString::number(r + 1));
        const QStringList &row = rows.at(r);
        for (qsizetype column = 0; column < row.size(); ++column) {
            // An empty cell can be left out, unlike in OpenDocument, because each cell written
            // states its own address. An empty row still gets its row element.
            if (row.at(column).isEmpty())
                continue;
            const QString text = excelText(row.at(column));
            // The text is looked up as escaped, the form in which it is stored. For the texts "a",
            // "b", "a", the cells hold 0, 1 and 0, and `strings` ends with two entries.
            auto found = index.constFind(text);
            if (found == index.constEnd()) {
                found = index.insert(text, int(strings.size()));
                strings.append(text);
            }
            xml.writeStartElement(mainNs, QStringLiteral("c"));
            xml.writeAttribute(QStringLiteral("r"), columnName(int(column)) + QString::number(r + 1));
            // A cell that is written does not take its column's style, so it has to name the text
            // style itself.
            xml.writeAttribute(QStringLiteral("s"), textStyle);
            // The type "s" says that the value is a position in the shared strings. Without it the
            // value would be read as a number.
            xml.writeAttribute(QStringLiteral("t"), QStringLiteral("s"));
            xml.writeTextElement(mainNs, QStringLiteral("v"), QString::number(found.value()));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return bytes;
}

// Writes the texts in the order of the list, since the cells refer to them by position. They come
// escaped by excelText already and must not be escaped by it again.
QByteArray xlsxStrings(const QStringList &strings)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startDocument(xml);
    xml.writeDefaultNamespace(mainNs);
    xml.writeStartElement(mainNs, QStringLiteral("sst"));
    xml.writeAttribute(QStringLiteral("uniqueCount"), QString::number(strings.size()));
    for (const QString &text : strings) {
        xml.writeStartElement(mainNs, QStringLiteral("si"));
        xml.writeStartElement(mainNs, QStringLiteral("t"));
        // Without this, spaces at the start or end of a text may be dropped when the file is read.
        xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        xml.writeCharacters(text);
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return bytes;
}

// Puts the Excel package together; the targets in the relationships are relative to the folder
// above "_rels", hence "worksheets/sheet1.xml" for the workbook in "xl".
QByteArray xlsxFile(const QString &name, const QList<QStringList> &rows)
{
    QStringList strings;
    // Made ahead of the list below, so that `strings` is complete by the time xlsxStrings reads
    // it, whatever the order of the members.
    const QByteArray sheet = xlsxSheet(rows, strings);
    return zipped({
            {QStringLiteral("[Content_Types].xml"), contentTypes()},
            {QStringLiteral("_rels/.rels"),
             relationships({{QStringLiteral("officeDocument"), QStringLiteral("xl/workbook.xml")}})},
            {QStringLiteral("xl/workbook.xml"), xlsxWorkbook(sheetNameOf(name, maxExcelSheetName))},
            {QStringLiteral("xl/_rels/workbook.xml.rels"),
             relationships({{QStringLiteral("worksheet"), QStringLiteral("worksheets/sheet1.xml")},
                            {QStringLiteral("styles"), QStringLiteral("styles.xml")},
                            {QStringLiteral("sharedStrings"), QStringLiteral("sharedStrings.xml")}})},
            {QStringLiteral("xl/styles.xml"), xlsxStyles()},
            {QStringLiteral("xl/worksheets/sheet1.xml"), sheet},
            {QStringLiteral("xl/sharedStrings.xml"), xlsxStrings(strings)},
    });
}

} // namespace

// Returns the bytes of the whole file. A format other than Xlsx gives an OpenDocument spreadsheet.
// The name is adapted to the format's limits on the way, so the sheet may end up with a name other
// than the one given.
QByteArray writeSheet(TableFormat format, const QString &sheetName, const QList<QStringList> &rows)
{
    if (format == TableFormat::Xlsx)
        return xlsxFile(sheetName, rows);
    return odsFile(sheetName, rows);
}

} // namespace rostrel
