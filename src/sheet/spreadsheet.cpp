// Telling formats apart, naming cells, and reading a sheet (declared in
// spreadsheet.h).

#include "sheet/spreadsheet.h"
#include "sheet/sheetinput_p.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <optional>

namespace rostrel {

namespace {

const QByteArray odsMimetype("application/vnd.oasis.opendocument.spreadsheet");

quint32 littleEndian(QByteArrayView bytes, qsizetype at, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

enum class ZipKind {
    Ods,
    Xlsx,
    Other
};

// What the members whose local headers lie in `head` say the zip is. The
// "mimetype" of an OpenDocument file is its first member, stored as it is.
ZipKind zipKind(QByteArrayView head)
{
    const QByteArrayView signature("PK\x03\x04", 4);
    bool xlsx = false;
    for (qsizetype at = head.indexOf(signature); at >= 0 && at + 30 <= head.size();) {
        const quint32 flags = littleEndian(head, at + 6, 2);
        const quint32 method = littleEndian(head, at + 8, 2);
        const quint32 packed = littleEndian(head, at + 18, 4);
        const quint32 nameLength = littleEndian(head, at + 26, 2);
        const quint32 extraLength = littleEndian(head, at + 28, 2);
        const qsizetype data = at + 30 + nameLength + extraLength;
        if (at + 30 + qsizetype(nameLength) > head.size())
            break;
        const QByteArrayView name = head.sliced(at + 30, nameLength);
        if (name == "mimetype" && method == 0 && data + qsizetype(packed) <= head.size())
            return head.sliced(data, packed) == odsMimetype ? ZipKind::Ods : ZipKind::Other;
        if (name.startsWith("xl/"))
            xlsx = true;
        // Sizes written after the data (flag 8) are not known here: the
        // next header is searched for instead.
        const qsizetype next = (flags & 8) == 0 ? data + qsizetype(packed) : at + 30;
        at = next + 4 <= head.size() && head.sliced(next, 4) == signature ? next
                                                                          : head.indexOf(signature, at + 4);
    }
    return xlsx ? ZipKind::Xlsx : ZipKind::Other;
}

// `head` in UTF-8, where it is in UTF-16 or UTF-32 as the XML reader
// tells it: by its byte-order mark, or by its first character, "<", in
// one of them. A flat spreadsheet in any of them is one, to LibreOffice
// and to the sheet reader alike, and is told by the same bytes.
QByteArray asUtf8(QByteArrayView head)
{
    const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(head, u'<');
    if (!encoding || *encoding == QStringConverter::Utf8)
        return head.toByteArray();
    QStringDecoder decode(*encoding); // its byte-order mark left out
    const QString text = decode(head);
    return text.toUtf8();
}

// Whether `head` is XML: its first character, past a byte-order mark and
// white space, is "<", which starts no CSV table. Whether it is a flat
// spreadsheet is the sheet reader's to tell (and to refuse where it is
// not): a root in other quotes or white space, past the first 64 KiB, under
// another prefix of its namespace or of another document is none the less
// XML, never rows of CSV, which a comment could hold.
bool isXml(QByteArrayView bytes)
{
    const QByteArray utf8 = asUtf8(bytes);
    const QByteArrayView head(utf8);
    qsizetype start = head.startsWith("\xef\xbb\xbf") ? 3 : 0;
    while (start < head.size() && QByteArrayView(" \t\r\n").contains(head.at(start)))
        ++start;
    return head.sliced(start).startsWith("<");
}

TableFormat formatOfContent(QByteArrayView head, bool &strangeZip)
{
    strangeZip = false;
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06")) {
        switch (zipKind(head)) {
        case ZipKind::Ods:
            return TableFormat::Ods;
        case ZipKind::Xlsx:
            return TableFormat::Xlsx;
        case ZipKind::Other:
            strangeZip = true;
            return TableFormat::Csv;
        }
    }
    if (head.startsWith("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"))
        return TableFormat::Xlsx;
    return isXml(head) ? TableFormat::Fods : TableFormat::Csv;
}

bool isPlainName(const QString &sheet)
{
    if (sheet.isEmpty() || sheet.at(0).isDigit())
        return false;
    for (QChar c : sheet)
        if (!c.isLetterOrNumber() && c != u'_')
            return false;
    return true;
}

} // namespace

bool formatOfName(const QString &fileName, TableFormat &format)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"csv" || suffix == u"txt")
        format = TableFormat::Csv;
    else if (suffix == u"ods")
        format = TableFormat::Ods;
    else if (suffix == u"fods")
        format = TableFormat::Fods;
    else if (suffix == u"xlsx" || suffix == u"xlsm")
        format = TableFormat::Xlsx;
    else
        return false;
    return true;
}

TableFormat detectTableFormat(QByteArrayView head, const QString &fileName, QString &mismatch)
{
    bool strangeZip = false;
    const TableFormat format = formatOfContent(head, strangeZip);
    mismatch.clear();
    TableFormat named = TableFormat::Csv;
    if (strangeZip)
        mismatch = QStringLiteral(
                           "%1 is a zip file, but neither an OpenDocument spreadsheet nor an Excel workbook")
                           .arg(fileName);
    else if (formatOfName(fileName, named) && named != format)
        mismatch = QStringLiteral("%1 is %2").arg(fileName, formatDescription(format));
    return format;
}

QString formatDescription(TableFormat format)
{
    switch (format) {
    case TableFormat::Csv:
        return QStringLiteral("no spreadsheet but text (CSV)");
    case TableFormat::Ods:
        return QStringLiteral("an OpenDocument spreadsheet (a zip file)");
    case TableFormat::Fods:
        return QStringLiteral("a flat OpenDocument spreadsheet (an XML file)");
    case TableFormat::Xlsx:
        return QStringLiteral("an Excel workbook");
    }
    return QString();
}

QString cellTypeName(CellType type)
{
    switch (type) {
    case CellType::Empty:
        return QStringLiteral("empty");
    case CellType::Text:
        return QStringLiteral("text");
    case CellType::Number:
        return QStringLiteral("number");
    case CellType::Date:
        return QStringLiteral("date");
    case CellType::Time:
        return QStringLiteral("time");
    case CellType::Percent:
        return QStringLiteral("percentage");
    case CellType::Currency:
        return QStringLiteral("currency");
    case CellType::Boolean:
        return QStringLiteral("truth value");
    case CellType::Formula:
        return QStringLiteral("formula");
    case CellType::Error:
        return QStringLiteral("error");
    }
    return QString();
}

QString columnName(int column)
{
    QString name;
    for (qint64 n = qint64(column) + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + char16_t((n - 1) % 26)));
    return name;
}

QString cellAddress(const QString &sheet, qsizetype row, int column)
{
    const QString cell = columnName(column) + QString::number(row + 1);
    if (isPlainName(sheet))
        return sheet + u'!' + cell;
    QString quoted = sheet;
    quoted.replace(u'\'', QLatin1String("''"));
    return u'\'' + quoted + QLatin1String("'!") + cell;
}

SheetReading readSheet(const QString &fileName, TableFormat format, const QString &sheet,
                       const SheetRowSink &take)
{
    SheetReading reading;
    QString error;
    if (format == TableFormat::Csv) {
        error = QStringLiteral("it is no spreadsheet");
    } else if (std::unique_ptr<QIODevice> file = openSheetFile(fileName, error)) {
        if (format == TableFormat::Ods)
            error = readOdsSheet(file.get(), sheet, take, reading);
        else if (format == TableFormat::Fods)
            error = readFodsSheet(file.get(), sheet, take, reading);
        else
            error = readXlsxSheet(file.get(), sheet, take, reading);
    }
    reading.read = error.isEmpty();
    if (!reading.read)
        reading.error = fileName + QStringLiteral(": ") + error;
    return reading;
}

} // namespace rostrel
