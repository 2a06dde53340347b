// Reading a sheet of an Excel workbook (declared in sheetinput_p.h).
//
// The sheet is found by its name in xl/workbook.xml, and its part through
// the workbook's relationships; its texts may stand in xl/sharedStrings.xml,
// and what its numbers show depends on their formats in xl/styles.xml.
// Each cell names its column ("B7"), so that cells may be left out; so may
// rows. The merged ranges are listed after the cells, so the sheet is read
// twice: for them, then for its cells. What Excel writes for a password-protected workbook is no zip but
// an OLE compound file holding an "EncryptedPackage".

#include "sheet/numberformat.h"
#include "sheet/sheetinput_p.h"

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
    row = countAttribute(reference.mid(digits), 0, qint64(maxSheetRows) + 1) - 1;
    return column >= 0 && row >= 0;
}

// The merged ranges of a sheet, which it lists after its cells, by their
// first row.
QList<Merge> mergesOf(QXmlStreamReader &xml)
{
    constexpr qsizetype maxMerges = 100'000;
    QList<Merge> merges;
    while (xml.readNextStartElement()) {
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
    void append(const QString &text)
    {
        all += text;
        ends.append(all.size());
    }

private:
    QString all;
    QList<qsizetype> ends;
};

SharedStrings sharedStringsOf(QXmlStreamReader &xml)
{
    SharedStrings strings;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"si") {
            xml.skipCurrentElement();
            continue;
        }
        if (strings.size() >= maxSheetCells) {
            xml.raiseError(QStringLiteral("it holds more than %1 texts").arg(maxSheetCells));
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
    return strings;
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

private:
    bool stopping() const { return xml.hasError() || !failure.isEmpty() || rows.done(); }
    void readRow();
    void readCell();
    QString formatOf(QStringView style) const;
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
};

void XlsxSheetReader::readWorksheet()
{
    while (!stopping() && xml.readNextStartElement()) {
        if (xml.name() != u"sheetData") {
            xml.skipCurrentElement();
            continue;
        }
        while (!stopping() && xml.readNextStartElement()) {
            if (xml.name() == u"row")
                readRow();
            else
                xml.skipCurrentElement();
        }
        return; // what follows the cells (merged ranges, page setup) is not needed
    }
}

void XlsxSheetReader::readRow()
{
    const QStringView number = xml.attributes().value(QLatin1String("r"));
    if (!number.isEmpty()) {
        const qint64 row = countAttribute(number, 0, qint64(maxSheetRows) + 2);
        if (row == 0 || !rows.moveToRow(row - 1)) {
            failure = QStringLiteral("its row %1 comes after row %2")
                              .arg(number.toString(), QString::number(rows.nextRow()));
            return;
        }
    }
    followMerges(rows.nextRow());
    while (!stopping() && xml.readNextStartElement()) {
        if (xml.name() == u"c")
            readCell();
        else
            xml.skipCurrentElement();
    }
    if (!stopping())
        rows.endRow();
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

QString XlsxSheetReader::formatOf(QStringView style) const
{
    bool ok = false;
    const int index = style.toInt(&ok);
    if (!ok || index < 0 || index >= styles.cellFormats.size())
        return QStringLiteral("General");
    const int id = styles.cellFormats.at(index);
    const QString builtin = builtinNumberFormat(id);
    return styles.formats.value(id, builtin.isEmpty() ? QStringLiteral("General") : builtin);
}

void XlsxSheetReader::readCell()
{
    const QXmlStreamAttributes attributes = xml.attributes();
    const QStringView reference = attributes.value(QLatin1String("r"));
    const qint64 row = rows.nextRow();
    if (!reference.isEmpty()) {
        const qint64 column = columnOf(reference);
        if (column < 0 || column >= maxSheetColumns || !rows.moveToColumn(column)) {
            failure = column >= maxSheetColumns
                    ? QStringLiteral("its cell %1 lies past column %2, the last one a sheet may have")
                              .arg(reference.toString(), columnName(maxSheetColumns - 1))
                    : QStringLiteral("its cell %1 is out of place in row %2")
                              .arg(reference.toString(), QString::number(row + 1));
            return;
        }
    }
    const QString type = attributes.value(QLatin1String("t")).toString();
    const QString style = attributes.value(QLatin1String("s")).toString();
    QString value, formula, inlineText;
    bool hasFormula = false, fits = true;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"v") {
            value = xml.readElementText();
        } else if (xml.name() == u"f") {
            hasFormula = true;
            const QString shared = xml.attributes().value(QLatin1String("t")) == u"shared"
                    ? xml.attributes().value(QLatin1String("si")).toString()
                    : QString();
            formula = xml.readElementText();
            // The cells that share a formula hold it once, in the first;
            // the others are given its text, their references not moved.
            if (!shared.isNull() && !formula.isEmpty() && sharedFormulas.size() < 100'000)
                sharedFormulas.insert(shared, formula);
            else if (!shared.isNull() && formula.isEmpty())
                formula = sharedFormulas.value(shared);
        } else if (xml.name() == u"is") {
            fits = richText(xml, inlineText);
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError())
        return;
    if (!fits || value.size() > maxCellCharacters || formula.size() > maxCellCharacters) {
        failure = cellTooLong(sheet, row, rows.nextColumn());
        return;
    }

    SheetCell cell;
    if (type == u"s") {
        bool ok = false;
        const qsizetype index = value.toLongLong(&ok);
        if (!ok || index < 0 || index >= strings.size()) {
            failure = QStringLiteral("its cell %1 refers to text %2, which the file lacks")
                              .arg(cellAddress(sheet, row, int(rows.nextColumn())), value);
            return;
        }
        cell = {strings.at(index), CellType::Text, QString()};
    } else if (type == u"inlineStr") {
        cell = {inlineText, CellType::Text, QString()};
    } else if (type == u"str") {
        cell = {unescaped(value), CellType::Text, QString()};
    } else if (type == u"b") {
        cell = {value.isEmpty()         ? QString()
                        : isTrue(value) ? QStringLiteral("TRUE")
                                        : QStringLiteral("FALSE"),
                CellType::Boolean, QString()};
    } else if (type == u"e") {
        cell = {value, CellType::Error, QString()};
    } else if (type == u"d") {
        cell = {value, CellType::Date, QString()};
    } else if (!value.isEmpty()) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        const QString code = formatOf(style);
        cell.type = ok ? numberFormatType(code) : CellType::Text;
        cell.text = ok ? shownNumber(number, code, from1904) : value;
    }
    if (hasFormula) {
        cell.formula = u'=' + formula;
        if (cell.type != CellType::Error)
            cell.type = CellType::Formula;
    }
    // A merged range shows the content of its first cell only.
    rows.addCell(covered(row, rows.nextColumn()) ? SheetCell() : settled(cell));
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

    // The merged ranges follow the cells: they are read first, in a pass
    // of their own.
    const QString sheetPath = partPath(folder, sheetPart.target);
    QList<Merge> merges;
    if (!zip.parse(
                sheetPath, [&merges](QXmlStreamReader &xml) { merges = mergesOf(xml); }, error))
        return error;
    QString outcome;
    const bool parsed = zip.parse(
            sheetPath,
            [&](QXmlStreamReader &xml) {
                XlsxSheetReader reader(xml, reading.sheet, strings, styles, merges, workbook.from1904, take);
                reader.readWorksheet();
                outcome = reader.outcome();
            },
            error);
    return parsed ? outcome : error;
}

} // namespace rostrel
