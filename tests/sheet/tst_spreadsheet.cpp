// Spreadsheets in and out without a spreadsheet program: formats told by
// their content, cell addresses, Excel's number formats, sheets read from
// files made here (and from a few that Calc made, checked in), hostile
// files refused within bounds, and written workbooks read back.

#include "longruns.h"
#include "maxaliases.h"
#include "sheet/numberformat.h"
#include "sheet/spreadsheet.h"
#include "sheettesting.h"

#include "files/wholefile.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rostrel;

// The data tables below hold a TableFormat in columns added with addColumn<TableFormat>(), and
// QFETCH takes it out again; both go through QVariant, which knows the type by this declaration.
Q_DECLARE_METATYPE(rostrel::TableFormat)

namespace {

// The members of a workbook of one sheet, "S", but for its worksheet.
QList<QPair<QString, QByteArray>> workbookOfOneSheet()
{
    // The two parts hang together by name: the sheet's r:id must equal the relationship's Id, and
    // the target is relative to xl/, so a test has to add its worksheet as xl/worksheets/a.xml.
    // The order matters too: misshapenXml_data changes the workbook as element 0 and the
    // relationships as element 1.
    return {{"xl/workbook.xml", "<workbook xmlns=\"" + mainNs + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>"},
            {"xl/_rels/workbook.xml.rels",
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" + relationshipTypes + "worksheet\" Target=\"worksheets/a.xml\"/></Relationships>"}};
}

// The start of an OLE compound file whose directory names `streams`, as
// Excel writes one (UTF-16 names in 128-byte directory entries).
QByteArray compoundFile(const QStringList &streams)
{
    // The signature is padded with zeros to 512 bytes, the size of the file header, so that the
    // first directory entry stands at offset 512.
    QByteArray file("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8);
    file.resize(512, '\0');
    // The root's entry comes first, then one for each stream: for {"Workbook"} the root lies at
    // 512 and Workbook at 640. A name takes two bytes a character, so "EncryptedPackage" fills 32
    // of its 128 bytes and zeros fill the rest. The bytes are copied as they lie in memory, so
    // they come little-endian on a little-endian machine.
    for (const QString &name : QStringList{"Root Entry"} + streams) {
        QByteArray entry(reinterpret_cast<const char *>(name.utf16()), name.size() * 2);
        entry.resize(128, '\0');
        file += entry;
    }
    // Header and entries are brought to one fixed size. 4096 bytes have room for the root and 27
    // streams (512 + 28 * 128); resize() would cut off more than that.
    file.resize(4096, '\0');
    return file;
}

// A fixture of this folder's, as a path.
QString fixture(const QString &name)
{
    // The folder is a string literal given by the build, joined to the slash as the code is
    // compiled; the name is added at run time.
    return QStringLiteral(ROSTREL_SHEET_FIXTURES "/") + name;
}

// Gives the path back even where the file can't be opened, so a failed write shows up later, as
// the reader's error about that path. Writing the same name again in one folder replaces the
// earlier file.
QString writeTemporary(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    // The QFile is local, so it is flushed and closed as the function returns: a caller may hand
    // the path to the reader at once.
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// The pieces are string literals that the compiler joins, so the arguments must be literals as
// well; tests that need a value of run time join QByteArrays with + instead. The text goes in as
// raw XML: a caller can put elements, references or CDATA into a cell, and has to escape what
// should read as plain text.
#define CELL(text) "<table:table-cell office:value-type=\"string\"><text:p>" text "</text:p></table:table-cell>"
#define ROW(cells) "<table:table-row>" cells "</table:table-row>"
#define TABLE(name, rows) "<table:table table:name=\"" name "\">" rows "</table:table>"
// An inline string carries its text in the cell itself, so a sheet made of these needs no shared
// strings. The reference is written as given, which lets tests place cells out of order or past
// the last column.
#define XCELL(ref, text) "<c r=\"" ref "\" t=\"inlineStr\"><is><t>" text "</t></is></c>"

// `count` elements <a> nested in one another.
QByteArray nested(int count)
{
    // Each opening tag takes three bytes and they all come before the first closing one, which is
    // what openingAt() counts on: nested(300) is 900 bytes of opening tags, then 1200 of closing
    // ones.
    return QByteArray("<a>").repeated(count) + QByteArray("</a>").repeated(count);
}

// Where, in `xml`, the element opens that lies `deep` levels down: the
// first <a> of nested() lies `outer` + 1 down.
qsizetype openingAt(const QByteArray &xml, int outer, int deep)
{
    // Gives the offset of the ">" that ends the opening tag. With four elements outside and level
    // 257 asked for, it is the 253rd <a>, whose last byte lies 3 * 253 - 1 = 758 bytes after the
    // first "<". The first "<a>" in `xml` has to be that of nested().
    return xml.indexOf("<a>") + 3 * (deep - outer) - 1;
}

// `count` attributes of one element, 11 bytes each: " a000000=\"\"", ...
QByteArray attributes(int count, char letter = 'a')
{
    // The number is padded to six digits so that every attribute has the same length, which
    // attributeAt() needs; this holds for up to a million of them. Different letters keep several
    // runs in one document apart, so that each can be found by its own first name.
    QByteArray all;
    all.reserve(count * 11);
    for (int i = 0; i < count; ++i)
        all += QByteArray(" ") + letter + QByteArray::number(i).rightJustified(6, '0') + "=\"\"";
    return all;
}

// Where, in `xml`, the value of the attribute `index` (0-based) of those of
// attributes(count, letter) starts.
qsizetype attributeAt(const QByteArray &xml, int index, char letter = 'a')
{
    // The space, the letter, six digits and the equals sign make nine bytes, so the result is the
    // offset of the opening quote. Index 128 is the 129th attribute and lies 11 * 128 + 9 = 1417
    // bytes after the start of the run.
    return xml.indexOf(QByteArray(" ") + letter + "000000=") + 11 * index + 9;
}

// `xml`, UTF-8, in UTF-16 (little-endian, or big-endian), a BOM first.
QByteArray utf16(const QByteArray &xml, bool bigEndian = false)
{
    // The bytes are put in order by hand, so the result is the same on any machine: "A" becomes 41
    // 00 little-endian and 00 41 big-endian. A character beyond the first 65,536 comes as its two
    // surrogates, one after the other. The XML declaration is converted like the rest, so a caller
    // has to make it name UTF-16 beforehand.
    QByteArray wide = bigEndian ? QByteArray("\xfe\xff") : QByteArray("\xff\xfe");
    for (const QChar character : QString::fromUtf8(xml)) {
        const char16_t unit = character.unicode();
        const char low = char(unit & 0xff), high = char(unit >> 8);
        wide += bigEndian ? high : low;
        wide += bigEndian ? low : high;
    }
    return wide;
}

// `xml`, UTF-8, in UTF-32 (little-endian), a BOM first.
QByteArray utf32(const QByteArray &xml)
{
    // The length is given because the mark ends in two zero bytes: taken as a C string it would
    // stop after the first two, which are the mark of UTF-16. Unlike utf16(), this goes by whole
    // code points, each written as four bytes with the lowest first.
    QByteArray wide("\xff\xfe\0\0", 4);
    for (const char32_t code : QString::fromUtf8(xml).toUcs4())
        for (int k = 0; k < 4; ++k)
            wide += char((code >> (8 * k)) & 0xff);
    return wide;
}

// The reader's message word for word, since the tests compare the whole error. `at` is the offset
// that openingAt() works out for level 257, the first one past the bound.
QString tooDeep(const QString &member, qsizetype at)
{
    return QString("%1 nests its elements more than 256 deep (at byte %2), which no spreadsheet does").arg(member).arg(at);
}

// The counterpart of tooDeep() for attributes: `at` is the offset of the value of the 129th one,
// as attributeAt(xml, 128) gives it.
QString tooManyAttributes(const QString &member, qsizetype at)
{
    return QString("%1 has an element of more than 128 attributes (at byte %2), which no spreadsheet does").arg(member).arg(at);
}

} // namespace

// Each test function runs once for every row its _data() function adds. Several slots bear the
// name of the function they test, which hides that function inside the class; this is why the
// calls are written rostrel::cellAddress() and so on. Tests of reading write their bytes to a
// temporary folder first, then read by path with readAll() or readSheet().
class TestSpreadsheet : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void detectTableFormat_data();
    void detectTableFormat();
    void cellAddress_data();
    void cellAddress();
    void shownNumber_data();
    void shownNumber();
    void numberFormatType_data();
    void numberFormatType();
    void readsOpenDocument_data();
    void readsOpenDocument();
    void readsExcel_data();
    void readsExcel();
    void calcMadeFixtures_data();
    void calcMadeFixtures();
    void refused_data();
    void refused();
    void boundsFollowMaxAliases_data();
    void boundsFollowMaxAliases();
    void zipBombsAreBounded_data();
    void zipBombsAreBounded();
    void misshapenXml_data();
    void misshapenXml();
    void xmlWithinItsShapeIsRead_data();
    void xmlWithinItsShapeIsRead();
    void inflationBound_data();
    void inflationBound();
    void sinkStopsTheReading_data();
    void sinkStopsTheReading();
    void writtenSheetsReadBack_data();
    void writtenSheetsReadBack();
    void writtenSheetNames_data();
    void writtenSheetNames();
};

// The content alone decides the format. The name only decides whether a mismatch is told: an
// ending of another kind gives a message, one that stands for no format gives none, and "T.XLSM"
// shows that capitals make no difference.
void TestSpreadsheet::detectTableFormat_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<TableFormat>("format");
    QTest::addColumn<QString>("mismatch");

    const QByteArray ods = writeSheet(TableFormat::Ods, "S", {{"A", "x"}});
    const QByteArray xlsx = writeSheet(TableFormat::Xlsx, "S", {{"A", "x"}});
    const QByteArray csv = "A,root,ann\n";
    const QByteArray fods = fodsOf(TABLE("S", ROW(CELL("x"))));
    QTest::newRow("ods") << ods << "t.ods" << TableFormat::Ods << "";
    QTest::newRow("ods named csv") << ods << "t.csv" << TableFormat::Ods << "t.csv is an OpenDocument spreadsheet (a zip file)";
    // A zip's directory stands at its end, so it is not in these 100 bytes: the format has to be
    // told from the start of the file alone, as a caller may hand over just its head.
    QTest::newRow("ods, its first 100 bytes") << ods.left(100) << "t.ods" << TableFormat::Ods << "";
    QTest::newRow("ods by another name") << ods << "aliases.table" << TableFormat::Ods << "";
    QTest::newRow("xlsx") << xlsx << "t.xlsx" << TableFormat::Xlsx << "";
    QTest::newRow("xlsx named ods") << xlsx << "t.ods" << TableFormat::Xlsx << "t.ods is an Excel workbook";
    QTest::newRow("xlsm") << xlsx << "T.XLSM" << TableFormat::Xlsx << "";
    QTest::newRow("Calc's xlsx") << xlsxOf("<sheetData/>") << "t.xlsx" << TableFormat::Xlsx << "";
    QTest::newRow("csv") << csv << "t.csv" << TableFormat::Csv << "";
    QTest::newRow("csv named ods") << csv << "t.ods" << TableFormat::Csv << "t.ods is no spreadsheet but text (CSV)";
    QTest::newRow("csv by another name") << csv << "aliases" << TableFormat::Csv << "";
    // An empty file counts as CSV and matches its name: it is an empty table, not an error.
    QTest::newRow("empty") << QByteArray() << "t.csv" << TableFormat::Csv << "";
    QTest::newRow("fods") << fods << "t.fods" << TableFormat::Fods << "";
    QTest::newRow("fods with a byte-order mark") << "\xef\xbb\xbf" + fods << "t.fods" << TableFormat::Fods << "";
    QTest::newRow("fods named xml") << fods << "t.xml" << TableFormat::Fods << "";
    QTest::newRow("fods named csv") << fods << "t.csv" << TableFormat::Fods << "t.csv is a flat OpenDocument spreadsheet (an XML file)";
    // XML is never read as CSV, whose rows a comment could hide: whether
    // it is a spreadsheet is the sheet reader's to tell, and to refuse.
    QTest::newRow("flat text document")
            << QByteArray(fods).replace("opendocument.spreadsheet", "opendocument.text") << "t.fods" << TableFormat::Fods
            << "";
    const QString text = QString::fromUtf8(fods);
    // The text is copied before the replacement, so each row starts from the same one. The
    // declaration is made to name UTF-16 for every encoding here, the UTF-32 ones too, and the
    // rows expect Fods all the same.
    const auto encoded = [&text](QStringConverter::Encoding encoding, bool withMark) {
        QStringEncoder encode(encoding, withMark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(encode(QString(text).replace("UTF-8", "UTF-16")));
    };
    QTest::newRow("fods in UTF-16LE") << encoded(QStringConverter::Utf16LE, true) << "t.fods" << TableFormat::Fods << "";
    QTest::newRow("fods in UTF-16BE") << encoded(QStringConverter::Utf16BE, true) << "t.fods" << TableFormat::Fods << "";
    QTest::newRow("fods in UTF-32LE") << encoded(QStringConverter::Utf32LE, true) << "t.fods" << TableFormat::Fods << "";
    QTest::newRow("fods in UTF-32BE") << encoded(QStringConverter::Utf32BE, true) << "t.fods" << TableFormat::Fods << "";
    // Without a mark nothing announces the encoding, so the zero bytes between the characters must
    // be enough to see that this is XML.
    QTest::newRow("fods in UTF-16LE without a byte-order mark") << encoded(QStringConverter::Utf16LE, false) << "t.fods"
                                                                << TableFormat::Fods << "";
    QTest::newRow("fods in UTF-16 named csv") << encoded(QStringConverter::Utf16LE, true) << "t.csv" << TableFormat::Fods
                                              << "t.csv is a flat OpenDocument spreadsheet (an XML file)";
    // The comment pushes the root element past the 64 KiB that the head is cut to, so neither the
    // root nor its mimetype can be seen. It also holds a line that would be a valid CSV row. That
    // the head begins as XML has to be enough for Fods.
    QTest::newRow("fods whose root is past the first 64 KiB")
            << QByteArray(fods).replace("?>", "?><!--\nA,root,x\n" + QByteArray(70000, 'x') + "-->").left(64 * 1024)
            << "t.fods" << TableFormat::Fods << "";
    QTest::newRow("fods whose mimetype is in single quotes")
            << QByteArray(fods).replace("office:mimetype=\"" + odsMimetype + "\"", "office:mimetype='" + odsMimetype + "'")
            << "t.fods" << TableFormat::Fods << "";
    // White space before the first tag does not make the text CSV, nor does a line inside the
    // element that reads like a row.
    QTest::newRow("XML of another kind") << QByteArray("\n <a>\nA,root,x\n</a>\n") << "t.csv" << TableFormat::Fods
                                         << "t.csv is a flat OpenDocument spreadsheet (an XML file)";
    // The length is given because of the zero bytes: 18 bytes are the mark and the eight
    // characters of "A,root,x". The literal is split after the mark because a hexadecimal escape
    // would take the "A" as one more digit.
    QTest::newRow("CSV in UTF-16LE") << QByteArray("\xff\xfe" "A\0,\0r\0o\0o\0t\0,\0x\0\n\0", 18) << "t.csv"
                                     << TableFormat::Csv << "";
    // The mimetype and even the root's name stand in the text, but it does not begin with a tag:
    // looking for them anywhere in the head would take this CSV for a flat spreadsheet.
    QTest::newRow("CSV that names the mimetype")
            << "A,<office:document x=\"" + odsMimetype + "\">\n" << "t.csv" << TableFormat::Csv << "";
    // Both an encrypted .xlsx and an old .xls are such files. They count as Xlsx so that the Excel
    // reader gets them and can say which of the two it has; refused_data() holds its answers.
    QTest::newRow("OLE compound file") << compoundFile({"EncryptedPackage"}) << "t.xlsx" << TableFormat::Xlsx << "";
    QTest::newRow("OLE compound file named csv") << compoundFile({"Workbook"}) << "t.csv" << TableFormat::Xlsx << "t.csv is an Excel workbook";
    // Where a zip is no spreadsheet, the format falls back to Csv and the message tells what is
    // wrong. So the message is given even for a name that fits a zip, and a caller can't go by the
    // format alone.
    QTest::newRow("zip of a text document")
            << zipOf({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<x/>"}}) << "t.ods"
            << TableFormat::Csv << "t.ods is a zip file, but neither an OpenDocument spreadsheet nor an Excel workbook";
    QTest::newRow("zip of something else") << zipOf({{"word/document.xml", "<x/>"}}) << "t.csv" << TableFormat::Csv
                                           << "t.csv is a zip file, but neither an OpenDocument spreadsheet nor an Excel workbook";
}

void TestSpreadsheet::detectTableFormat()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, fileName);
    QFETCH(TableFormat, format);
    QFETCH(QString, mismatch);

    // It starts as a text that no row expects, so the rows with an empty mismatch also prove that
    // the function clears what it was given.
    QString said = "not set";
    QCOMPARE(rostrel::detectTableFormat(head, fileName, said), format);
    QCOMPARE(said, mismatch);
}

// Rows and columns are counted from 0 here and from 1 in the address: row 6, column 1 is B7. The
// letters count without a zero, so after Z (25) comes AA (26); XFD is 24 * 676 + 6 * 26 + 4 =
// 16384, which is column 16383. A sheet's name is quoted if it begins with a digit or holds a
// space, a hyphen or a quote, and a quote in it is doubled.
void TestSpreadsheet::cellAddress_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<qsizetype>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("address");

    QTest::newRow("plain") << "Sheet1" << qsizetype(6) << 1 << "Sheet1!B7";
    QTest::newRow("first cell") << "Sheet1" << qsizetype(0) << 0 << "Sheet1!A1";
    QTest::newRow("column Z") << "S" << qsizetype(0) << 25 << "S!Z1";
    QTest::newRow("column AA") << "S" << qsizetype(0) << 26 << "S!AA1";
    QTest::newRow("column AZ") << "S" << qsizetype(0) << 51 << "S!AZ1";
    QTest::newRow("column XFD") << "S" << qsizetype(1048575) << 16383 << "S!XFD1048576";
    QTest::newRow("space") << "My sheet" << qsizetype(6) << 1 << "'My sheet'!B7";
    QTest::newRow("quote") << "Ann's" << qsizetype(0) << 0 << "'Ann''s'!A1";
    QTest::newRow("begins with a digit") << "2024" << qsizetype(0) << 0 << "'2024'!A1";
    QTest::newRow("letters beyond ASCII") << "Łódź" << qsizetype(0) << 0 << "Łódź!A1";
    QTest::newRow("underscore") << "my_sheet" << qsizetype(0) << 0 << "my_sheet!A1";
    QTest::newRow("hyphen") << "a-b" << qsizetype(0) << 0 << "'a-b'!A1";
}

void TestSpreadsheet::cellAddress()
{
    QFETCH(QString, sheet);
    QFETCH(qsizetype, row);
    QFETCH(int, column);
    QFETCH(QString, address);

    QCOMPARE(rostrel::cellAddress(sheet, row, column), address);
}

// Each row is a number, Excel's format code and the text a person would see in the cell.
// `from1904` tells which of Excel's two calendars a day number counts in; it matters for dates
// only.
void TestSpreadsheet::shownNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("from1904");
    QTest::addColumn<QString>("shown");

    QTest::newRow("general") << 100000.0 << "General" << false << "100000";
    QTest::newRow("general fraction") << 0.1 << "General" << false << "0.1";
    // The sum is 0.30000000000000004 as a double: General must round to fewer digits than the
    // double could give.
    QTest::newRow("general sum of fractions") << 0.1 + 0.2 << "General" << false << "0.3";
    QTest::newRow("general huge") << 1e20 << "General" << false << "1E+20";
    QTest::newRow("general tiny") << 1e-20 << "General" << false << "1E-20";
    QTest::newRow("general negative") << -2.5 << "General" << false << "-2.5";
    QTest::newRow("no code") << 7.0 << "" << false << "7";
    QTest::newRow("leading zeros") << 7.0 << "000" << false << "007";
    QTest::newRow("two decimals") << 1.5 << "0.00" << false << "1.50";
    QTest::newRow("rounded") << 2.675 << "0.0" << false << "2.7";
    QTest::newRow("thousands") << 1234567.0 << "#,##0" << false << "1,234,567";
    QTest::newRow("thousands and decimals") << 1234.5 << "#,##0.00" << false << "1,234.50";
    QTest::newRow("thousands, small") << 12.0 << "#,##0" << false << "12";
    QTest::newRow("negative") << -1234.5 << "#,##0.00" << false << "-1,234.50";
    // Sections are parted by semicolons: positive, negative, zero. The negative section brings its
    // own sign or brackets, so the number goes into it without one: -5 gives "(5)", not "(-5)".
    // With one section, as in the row above, the minus sign is put before it.
    QTest::newRow("negative section") << -5.0 << "0;(0)" << false << "(5)";
    QTest::newRow("zero section") << 0.0 << "0;-0;\"zero\"" << false << "zero";
    QTest::newRow("optional decimals") << 1.5 << "#.##" << false << "1.5";
    QTest::newRow("no whole digit") << 0.5 << "#.00" << false << ".50";
    // A "?" keeps the place of a digit that is not there with a space, so 1.5 becomes "1.5 "; a
    // "#" in its place leaves nothing.
    QTest::newRow("question marks") << 1.5 << "0.0?" << false << "1.5 ";
    QTest::newRow("percent") << 0.5 << "0%" << false << "50%";
    QTest::newRow("percent with decimals") << 0.1234 << "0.00%" << false << "12.34%";
    // A comma after the last digit place divides by a thousand and groups nothing: 1234567 becomes
    // 1234.567, rounded to 1234.6.
    QTest::newRow("thousands off") << 1234567.0 << "0.0," << false << "1234.6";
    QTest::newRow("exponent") << 100000.0 << "0.00E+00" << false << "1.00E+05";
    QTest::newRow("small exponent") << 0.00012 << "0.0E+00" << false << "1.2E-04";
    // The bracket gives the currency sign and a locale number. Only the sign is shown: the
    // separators stay those of the code, a comma for thousands and a point for decimals.
    QTest::newRow("currency symbol") << 1234.5 << "[$€-407]#,##0.00" << false << "€1,234.50";
    QTest::newRow("quoted and escaped") << 5.0 << "\"n=\"0\\!" << false << "n=5!";
    // An underscore stands for a space as wide as the character after it, here shown as one space,
    // and an asterisk for filling the cell with the character after it, here left out. So 5
    // becomes a space, "5" and a space.
    QTest::newRow("padding and fill") << 5.0 << "_(0_)* " << false << " 5 ";
    QTest::newRow("color") << -3.0 << "0;[Red]-0" << false << "-3";
    QTest::newRow("text section") << 3.0 << "0;-0;0;\"t\"@" << false << "3";
    // Fractions are not worked out: such a code falls back to the plain number.
    QTest::newRow("fraction shown plainly") << 1.5 << "# ?/?" << false << "1.5";
    QTest::newRow("iso date") << 45293.0 << "yyyy\\-mm\\-dd" << false << "2024-01-02";
    QTest::newRow("built-in date 14") << 45293.0 << builtinNumberFormat(14) << false << "1/2/2024";
    QTest::newRow("short year") << 45293.0 << "dd/mm/yy" << false << "02/01/24";
    QTest::newRow("month names") << 45293.0 << "dddd, mmmm d" << false << "Tuesday, January 2";
    QTest::newRow("short names") << 45293.0 << "ddd d mmm" << false << "Tue 2 Jan";
    QTest::newRow("time") << 0.5208333333333334 << "h:mm" << false << "12:30";
    // The letter m is a month unless an hour stands before it or seconds after it. Here ss
    // follows, so 12:30 at noon and a half shows its minutes and seconds, "30:00".
    QTest::newRow("minutes before seconds") << 0.5208333333333334 << "mm:ss" << false << "30:00";
    QTest::newRow("date and time") << 45293.5 << builtinNumberFormat(22) << false << "1/2/2024 12:00";
    QTest::newRow("twelve hours") << 0.75 << "h:mm AM/PM" << false << "6:00 PM";
    // The hour 0 shows as 12 on a twelve-hour clock, and A/P gives one letter where AM/PM gives
    // two.
    QTest::newRow("midnight, twelve hours") << 0.0 << "h:mm A/P" << false << "12:00 A";
    // In brackets the hours are not cut at a day: 1.5 days are 36 hours, where plain h would show
    // 12.
    QTest::newRow("hours past a day") << 1.5 << "[h]:mm:ss" << false << "36:00:00";
    QTest::newRow("fractions of a second") << 0.5 + 0.5 / 86400 << "hh:mm:ss.00" << false << "12:00:00.50";
    // The time is rounded before it is split into hours, minutes and seconds: 0.6 of a second past
    // noon gives 12:00:01. With decimals in the code, as in the row above, the fraction is shown
    // instead.
    QTest::newRow("rounded to the second") << 0.5 + 0.6 / 86400 << "hh:mm:ss" << false << "12:00:01";
    // Excel counts a 29 February 1900 that never was, as day 60. So day 59 is 28 February and day
    // 61 is 1 March, and the days before it need an offset one greater than those after it: a
    // single starting date would get either day 1 or day 61 wrong.
    QTest::newRow("day 59 of 1900") << 59.0 << "yyyy-mm-dd" << false << "1900-02-28";
    QTest::newRow("day 61 of 1900") << 61.0 << "yyyy-mm-dd" << false << "1900-03-01";
    QTest::newRow("day 1 of 1900") << 1.0 << "yyyy-mm-dd" << false << "1900-01-01";
    QTest::newRow("from 1904") << 0.0 << "yyyy-mm-dd" << true << "1904-01-01";
    // The two calendars lie 1462 days apart: 43831 here is 45293 in the calendar from 1900, and
    // both are 2 January 2024.
    QTest::newRow("from 1904, a later day") << 43831.0 << "yyyy-mm-dd" << true << "2024-01-02";
    // There are no dates before the calendar's start, so the number itself is shown.
    QTest::newRow("negative date shown plainly") << -1.0 << "yyyy-mm-dd" << false << "-1";
    QTest::newRow("locale and condition passed over") << 5.0 << "[$-409][>=0]0.0" << false << "5.0";
}

void TestSpreadsheet::shownNumber()
{
    QFETCH(double, value);
    QFETCH(QString, code);
    QFETCH(bool, from1904);
    QFETCH(QString, shown);

    QCOMPARE(rostrel::shownNumber(value, code, from1904), shown);
}

// The type follows from the letters of the code that stand for a part of a date or time. Any day,
// year or month makes it a date, even with a time beside it; hours, minutes and seconds alone make
// it a time. Letters in quotes, after a backslash or in a color's brackets don't count, or
// "[Red]0" would be a date for its d. "@" stays a number, as the codes are asked about for cells
// that hold numbers.
void TestSpreadsheet::numberFormatType_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<CellType>("type");

    QTest::newRow("general") << "General" << CellType::Number;
    QTest::newRow("decimals") << "0.00" << CellType::Number;
    QTest::newRow("exponent") << "0.00E+00" << CellType::Number;
    QTest::newRow("text") << "@" << CellType::Number;
    QTest::newRow("date") << "yyyy\\-mm\\-dd" << CellType::Date;
    QTest::newRow("month alone") << "mmm" << CellType::Date;
    QTest::newRow("date and time") << "m/d/yyyy h:mm" << CellType::Date;
    QTest::newRow("time") << "h:mm" << CellType::Time;
    QTest::newRow("minutes and seconds") << "mm:ss" << CellType::Time;
    QTest::newRow("hours past a day") << "[h]:mm" << CellType::Time;
    QTest::newRow("twelve hours") << "h AM/PM" << CellType::Time;
    QTest::newRow("percent") << "0%" << CellType::Percent;
    QTest::newRow("dollars") << "$#,##0_);($#,##0)" << CellType::Currency;
    QTest::newRow("euros") << "[$€-407]#,##0.00" << CellType::Currency;
    QTest::newRow("quoted letters are no date") << "0\" days\"" << CellType::Number;
    QTest::newRow("escaped letters are no date") << "0\\d" << CellType::Number;
    QTest::newRow("color is no date") << "[Red]0" << CellType::Number;
}

void TestSpreadsheet::numberFormatType()
{
    QFETCH(QString, code);
    QFETCH(CellType, type);

    QCOMPARE(rostrel::numberFormatType(code), type);
}

// An expected line is the row, counted from 0, and its cells with " | " between them. A letter
// before a cell gives its type: n number, p percentage, c currency, d date, t time, b truth value,
// f formula, e error; a text has none. A formula follows its result after an equals sign.
void TestSpreadsheet::readsOpenDocument_data()
{
    QTest::addColumn<QByteArray>("tables");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("sheetRead");
    QTest::addColumn<QStringList>("lines");

    // A cell shows its paragraph, not its value: the number 7 written as 007 must come out as
    // "007". A cell with text but no value type is a text.
    QTest::newRow("typed values")
            << QByteArray(TABLE("S", ROW(
                   "<table:table-cell office:value-type=\"float\" office:value=\"7\"><text:p>007</text:p></table:table-cell>"
                   "<table:table-cell office:value-type=\"percentage\" office:value=\"0.5\"><text:p>50%</text:p></table:table-cell>"
                   "<table:table-cell office:value-type=\"currency\" office:value=\"1\"><text:p>€1.00</text:p></table:table-cell>"
                   "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-02\"><text:p>01/02/24</text:p></table:table-cell>"
                   "<table:table-cell office:value-type=\"time\" office:time-value=\"PT12H30M00S\"><text:p>12:30</text:p></table:table-cell>"
                   "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"><text:p>TRUE</text:p></table:table-cell>"
                   "<table:table-cell><text:p>no type</text:p></table:table-cell>")))
            << "" << "S" << QStringList{"0: n:007 | p:50% | c:€1.00 | d:01/02/24 | t:12:30 | b:TRUE | no type"};
    // With no paragraph to show, the text is made from the value's own attribute: PT12H30M05S
    // becomes 12:30:05, and false becomes FALSE.
    QTest::newRow("values without a paragraph")
            << QByteArray(TABLE("S", ROW(
                   "<table:table-cell office:value-type=\"float\" office:value=\"1.5\"/>"
                   "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-02\"/>"
                   "<table:table-cell office:value-type=\"time\" office:time-value=\"PT12H30M05S\"/>"
                   "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"/>"
                   "<table:table-cell office:value-type=\"string\" office:string-value=\"said\"/>")))
            << "" << "S" << QStringList{"0: n:1.5 | d:2024-01-02 | t:12:30:05 | b:FALSE | said"};
    // An error is told by calcext:value-type where the cell has one, else by how its text looks,
    // as for Err:502. The last cell is why the attribute comes first: its formula gives the text
    // "#REF!" on purpose, so it is a formula and no error. The prefix before the formula's equals
    // sign (of:, oooc:) is dropped.
    QTest::newRow("formulas and errors")
            << QByteArray(TABLE("S", ROW(
                   "<table:table-cell table:formula=\"of:=1/0\" office:value-type=\"string\" office:string-value=\"\" calcext:value-type=\"error\"><text:p>#DIV/0!</text:p></table:table-cell>"
                   "<table:table-cell table:formula=\"of:=SQRT(-1)\" office:value-type=\"string\"><text:p>Err:502</text:p></table:table-cell>"
                   "<table:table-cell table:formula=\"of:=1+2\" office:value-type=\"float\" office:value=\"3\"><text:p>3</text:p></table:table-cell>"
                   "<table:table-cell table:formula=\"oooc:=SUM([.A1])\" office:value-type=\"float\" office:value=\"0\"><text:p>0</text:p></table:table-cell>"
                   "<table:table-cell table:formula=\"of:=&quot;&quot;\" office:value-type=\"string\" office:string-value=\"\"><text:p/></table:table-cell>"
                   "<table:table-cell table:formula=\"of:=&quot;#REF!&quot;\" office:value-type=\"string\" calcext:value-type=\"string\"><text:p>#REF!</text:p></table:table-cell>")))
            << "" << "S" << QStringList{"0: e:#DIV/0!=1/0 | e:Err:502=SQRT(-1) | f:3=1+2 | f:0=SUM([.A1]) | f:=\"\" | f:#REF!=\"#REF!\""};
    // A <text:s> stands for as many spaces as its count, one if it has none. Paragraphs are joined
    // by line breaks, so an empty last one leaves a break at the end. Spaces written as they are
    // stay, although there are two in a row, and a comment's paragraph is not part of the cell's
    // text.
    QTest::newRow("text as the cell holds it")
            << QByteArray(TABLE("S", ROW(
                   CELL("a<text:s text:c=\"3\"/>b<text:s/>c")
                   CELL("<text:s text:c=\"2\"/>lead")
                   CELL("a<text:tab/>b")
                   CELL("line<text:line-break/>break")
                   "<table:table-cell office:value-type=\"string\"><text:p>first</text:p><text:p>second</text:p><text:p/></table:table-cell>"
                   CELL("<text:span>sp</text:span>an <text:a xlink:href=\"mailto:a@b\">a@b</text:a>")
                   CELL("  as  written\t")
                   "<table:table-cell office:value-type=\"string\"><office:annotation><dc:creator>ann</dc:creator><text:p>comment</text:p></office:annotation><text:p>noted</text:p></table:table-cell>")))
            << "" << "S" << QStringList{"0: a   b c |   lead | a\tb | line\nbreak | first\nsecond\n | span a@b |   as  written\t | noted"};
    // A covered cell keeps its place in the row but reads as empty, even when it holds a text. The
    // million empty cells at the end must neither fill the row nor count as lying past the last
    // column: empty cells count only once something follows them.
    QTest::newRow("merged and repeated cells")
            << QByteArray(TABLE("S", ROW(
                   "<table:table-cell table:number-columns-spanned=\"2\" office:value-type=\"string\"><text:p>m</text:p></table:table-cell>"
                   "<table:covered-table-cell office:value-type=\"string\"><text:p>hidden</text:p></table:covered-table-cell>"
                   "<table:table-cell table:number-columns-repeated=\"2\"/>"
                   "<table:table-cell table:number-columns-repeated=\"3\" office:value-type=\"string\"><text:p>r</text:p></table:table-cell>"
                   "<table:covered-table-cell table:number-columns-repeated=\"2\"/>"
                   CELL("end")
                   "<table:table-cell table:number-columns-repeated=\"1000000\"/>")))
            << "" << "S" << QStringList{"0: m |  |  |  | r | r | r |  |  | end"};
    // Empty rows are held back until a row with content comes: the two before x are given as rows
    // 1 and 2, while the 1,048,000 at the end are dropped. A repeated row with content is given
    // once for each repetition, with its own number.
    QTest::newRow("rows repeated, empty rows between")
            << QByteArray(TABLE("S",
                   ROW(CELL("a"))
                   "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell table:number-columns-repeated=\"1024\"/></table:table-row>"
                   "<table:table-row table:number-rows-repeated=\"3\">" CELL("x") "<table:table-cell/>" CELL("y") "</table:table-row>"
                   "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"))
            << "" << "S" << QStringList{"0: a", "1: ", "2: ", "3: x |  | y", "4: x |  | y", "5: x |  | y"};
    // Header rows and groups, nested ones too, are only wrappers: the rows inside are numbered in
    // one sequence. A paragraph among the shapes belongs to no cell.
    QTest::newRow("row groups and header rows")
            << QByteArray(TABLE("S",
                   "<table:table-column table:number-columns-repeated=\"3\"/>"
                   "<table:table-header-rows>" ROW(CELL("head")) "</table:table-header-rows>"
                   "<table:table-row-group><table:table-row-group>" ROW(CELL("inner")) "</table:table-row-group>" ROW(CELL("outer")) "</table:table-row-group>"
                   "<table:shapes><text:p>shape</text:p></table:shapes>"
                   ROW(CELL("last"))))
            << "" << "S" << QStringList{"0: head", "1: inner", "2: outer", "3: last"};
    // An empty name asks for the first sheet, and the reading says which one that was.
    QTest::newRow("the first sheet")
            << QByteArray(TABLE("One", ROW(CELL("1"))) TABLE("Two words", ROW(CELL("2"))))
            << "" << "One" << QStringList{"0: 1"};
    QTest::newRow("a sheet by name")
            << QByteArray(TABLE("One", ROW(CELL("1"))) TABLE("Two words", ROW(CELL("2"))))
            << "Two words" << "Two words" << QStringList{"0: 2"};
    // What a reading cut between the rows must see through as the XML
    // reader does: references, CDATA, comments and instructions holding
    // tags, ">" in a value, prefixes of its own, and characters of two and
    // four bytes before the sheet's rows.
    QTest::newRow("XML between and inside the rows")
            << QByteArray(TABLE("Ünï 😀 sheet",
                   "<!-- <table:table-row>" CELL("not a row") "</table:table-row> -->"
                   ROW(CELL("&amp;&lt;&gt;&quot;&apos;&#233;&#x1F600;"))
                   "<?rostrel a>b <table:table-row/> ?>"
                   "<table:table-row table:style-name=\"a>b/>\">" CELL("<![CDATA[</table:table-row></table:table> <x>]]>") "</table:table-row>"
                   "<t:table-row xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" xmlns:p=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
                   "<t:table-cell t:number-columns-repeated=\"2\"><p:p>own prefixes</p:p></t:table-cell></t:table-row>"
                   "<table:table-row><table:covered-table-cell/>" CELL("é😀 after") "</table:table-row>"
                   "<!---->" ROW(CELL("-->"))))
            << "Ünï 😀 sheet" << "Ünï 😀 sheet"
            << QStringList{"0: &<>\"'é😀", "1: </table:table-row></table:table> <x>", "2: own prefixes | own prefixes",
                           "3:  | é😀 after", "4: -->"};
    // A sheet of nothing but empty cells gives no row at all, rather than one empty row.
    QTest::newRow("an empty sheet")
            << QByteArray(TABLE("S", "<table:table-row><table:table-cell table:number-columns-repeated=\"1024\"/></table:table-row>"))
            << "" << "S" << QStringList{};
    // The cell says it is a string but has no text, so its type is Empty. It still holds its
    // column, so that x stays in the second.
    QTest::newRow("empty text is an empty cell")
            << QByteArray(TABLE("S", ROW("<table:table-cell office:value-type=\"string\"><text:p/></table:table-cell>" CELL("x"))))
            << "" << "S" << QStringList{"0:  | x"};
}

void TestSpreadsheet::readsOpenDocument()
{
    QFETCH(QByteArray, tables);
    QFETCH(QString, sheet);
    QFETCH(QString, sheetRead);
    QFETCH(QStringList, lines);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The same tables are written zipped and flat, and both must read the same: the two formats
    // differ in their wrapping, not in how a sheet is read.
    const QList<QPair<QString, TableFormat>> files{
            {writeTemporary(dir, "t.ods", odsOf(tables)), TableFormat::Ods},
            {writeTemporary(dir, "t.fods", fodsOf(tables)), TableFormat::Fods},
    };
    for (const auto &[path, format] : files) {
        // The count runs on over the whole program, so only its growth during this one reading
        // tells whether the sheet was cut.
        const qint64 piecesBefore = rostrel::SplittingDevice::piecesMade();
        const ReadSheet read = readAll(path, format, sheet);
        // Cut into pieces, the rows after the first were read in them (the
        // XML reader may have taken the first child already).
        if (tinyPieces && lines.size() > 1)
            QVERIFY(rostrel::SplittingDevice::piecesMade() > piecesBefore);
        QVERIFY2(read.reading.read, qPrintable(read.reading.error));
        QCOMPARE(read.reading.error, QString());
        QCOMPARE(read.reading.sheet, sheetRead);
        QCOMPARE(read.lines, lines);
    }
}

void TestSpreadsheet::readsExcel_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("sheetRead");
    QTest::addColumn<QStringList>("lines");

    // The number in a cell of type s is a place in the list of shared texts. Runs of rich text are
    // joined, and the phonetic guide is left out. _x000D_ is one escaped character; _x005F_ is an
    // escaped underscore, so x_x005F_x0041_y gives x_x0041_y, and what comes out must not be
    // decoded a second time into an A.
    QTest::newRow("shared strings and rich text")
            << xlsxOf("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                      "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\" t=\"s\"><v>4</v></c></row></sheetData>",
                      "<si><t>007</t></si>"
                      "<si><r><t xml:space=\"preserve\">rich </t></r><r><rPr><b/></rPr><t>text</t></r><rPh sb=\"0\" eb=\"1\"><t>guide</t></rPh></si>"
                      "<si><t>a_x000D_b</t></si><si><t>x_x005F_x0041_y</t></si><si><t xml:space=\"preserve\">  a\tb  </t></si>")
            << "" << "First" << QStringList{"0: 007 | rich text | a\rb | x_x0041_y |   a\tb  "};
    // The cell's own type decides, and a formula beside the value turns it into a formula, unless
    // the value is an error: C1 stays an error and keeps its formula. E1 has no type, which means
    // a number.
    QTest::newRow("inline strings, truth values, errors, formulas")
            << xlsxOf("<sheetData><row r=\"1\">" XCELL("A1", "inline") "<c r=\"B1\" t=\"b\"><v>1</v></c>"
                      "<c r=\"C1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"D1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
                      "<c r=\"E1\"><f>1+2</f><v>3</v></c><c r=\"F1\" t=\"e\"><v>#N/A</v></c><c r=\"G1\" t=\"b\"><v>0</v></c>"
                      "<c r=\"H1\" t=\"d\"><v>2024-01-02</v></c></row></sheetData>")
            << "" << "First" << QStringList{"0: inline | b:TRUE | e:#DIV/0!=1/0 | f:ab=\"a\"&\"b\" | f:3=1+2 | e:#N/A | b:FALSE | d:2024-01-02"};
    // The formula's text stands only in the first cell of the group. B1 refers to it by the
    // group's number and is given the same text.
    QTest::newRow("shared formulas")
            << xlsxOf("<sheetData><row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:B1\" si=\"0\">1+1</f><v>2</v></c>"
                      "<c r=\"B1\"><f t=\"shared\" si=\"0\"/><v>2</v></c></row></sheetData>")
            << "" << "First" << QStringList{"0: f:2=1+1 | f:2=1+1"};
    // The style number of a cell is a place in cellXfs. The xf in cellStyleXfs must not be
    // counted, or B1 would get the entry before its own and show 1.5, not 1.50. Style 99 lies past
    // the end of the list and is shown as General.
    QTest::newRow("number formats")
            << xlsxOf("<sheetData><row r=\"1\"><c r=\"A1\"><v>100000</v></c><c r=\"B1\" s=\"1\"><v>1.5</v></c>"
                      "<c r=\"C1\" s=\"2\"><v>45293</v></c><c r=\"D1\" s=\"3\"><v>45293</v></c><c r=\"E1\" s=\"4\"><v>0.5</v></c>"
                      "<c r=\"F1\" s=\"5\"><v>0.520833333333333</v></c><c r=\"G1\" s=\"6\"><v>1234.5</v></c>"
                      "<c r=\"H1\" s=\"7\"><v>45293.5</v></c><c r=\"I1\" s=\"99\"><v>7</v></c><c r=\"J1\" s=\"8\"><v>7</v></c></row></sheetData>",
                      "",
                      "<numFmts count=\"3\"><numFmt numFmtId=\"164\" formatCode=\"0.00\"/><numFmt numFmtId=\"165\" formatCode=\"yyyy\\-mm\\-dd\"/>"
                      "<numFmt numFmtId=\"166\" formatCode=\"[$€-407]#,##0.00\"/></numFmts>"
                      "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
                      "<cellXfs count=\"9\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"14\"/>"
                      "<xf numFmtId=\"9\"/><xf numFmtId=\"20\"/><xf numFmtId=\"166\"/><xf numFmtId=\"22\"/><xf numFmtId=\"49\"/></cellXfs>")
            << "" << "First"
            << QStringList{"0: n:100000 | n:1.50 | d:2024-01-02 | d:1/2/2024 | p:50% | t:12:30 | c:€1,234.50 | d:1/2/2024 12:00 | n:7 | n:7"};
    // A row or cell that is left out is filled in as empty from the references: C2 comes after two
    // empty cells, and row 3 is given as an empty line. Without a reference a row or cell follows
    // the one before it, so the last row is the fifth and starts in column A.
    QTest::newRow("cells and rows left out")
            << xlsxOf("<sheetData><row r=\"2\">" XCELL("C2", "x") "</row><row r=\"4\">" XCELL("B4", "y") "</row>"
                      "<row><c t=\"inlineStr\"><is><t>a</t></is></c><c t=\"inlineStr\"><is><t>b</t></is></c></row></sheetData>")
            << "" << "First" << QStringList{"0: ", "1:  |  | x", "2: ", "3:  | y", "4: a | b"};
    // Cells that have only a style are empty: they are kept before a text, to hold its column, and
    // dropped at the end of a row or of the sheet.
    QTest::newRow("styled empty cells")
            << xlsxOf("<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"/>" XCELL("B1", "x") "<c r=\"C1\" s=\"1\"/></row>"
                      "<row r=\"2\"><c r=\"A2\" s=\"1\"/></row></sheetData>")
            << "" << "First" << QStringList{"0:  | x"};
    // Of a merged range only the top left cell shows. A1:B2 empties B1 and A2, although both hold
    // texts. A range of one cell, C2, covers nothing.
    QTest::newRow("merged ranges")
            << xlsxOf("<sheetData><row r=\"1\">" XCELL("A1", "m") XCELL("B1", "hidden") XCELL("C1", "c") "</row>"
                      "<row r=\"2\">" XCELL("A2", "under") XCELL("C2", "c") "</row><row r=\"3\">" XCELL("A3", "z") "</row></sheetData>"
                      "<mergeCells count=\"2\"><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"C2\"/></mergeCells>")
            << "" << "First" << QStringList{"0: m |  | c", "1:  |  | c", "2: z"};
    QTest::newRow("a sheet by name")
            << xlsxOf("<sheetData><row r=\"1\">" XCELL("A1", "first") "</row></sheetData>", "", "",
                      "<sheetData><row r=\"1\">" XCELL("A1", "second") "</row></sheetData>")
            << "Second sheet" << "Second sheet" << QStringList{"0: second"};
    QTest::newRow("the first sheet")
            << xlsxOf("<sheetData><row r=\"1\">" XCELL("A1", "first") "</row></sheetData>", "", "",
                      "<sheetData><row r=\"1\">" XCELL("A1", "second") "</row></sheetData>")
            << "" << "First" << QStringList{"0: first"};
    // As for OpenDocument: what a reading cut between the rows or the
    // shared texts must see through.
    QTest::newRow("XML between and inside the rows")
            << xlsxOf("<!-- <sheetData><row r=\"9\"/></sheetData> --><x:sheetData xmlns:x=\"" + mainNs + "\">"
                      "<!-- <x:row r=\"5\"> --><x:row r=\"1\" spans=\"1:2\" x:note=\"a>b/>\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c>"
                      "<x:c r=\"B1\" t=\"s\"><x:v>1</x:v></x:c></x:row><?rostrel <row r=\"3\"/> ?>"
                      "<x:row r=\"2\"><x:c r=\"A2\" t=\"inlineStr\"><x:is><x:t>&#233;&amp;<![CDATA[</x:row><row>]]></x:t></x:is></x:c>"
                      "<x:c r=\"B2\" t=\"s\"><x:v>2</x:v></x:c></x:row>"
                      "<x:row r=\"3\">" XCELL("A3", "é😀") "<c r=\"B3\" t=\"str\"><f>\"&lt;\"</f><v>&lt;</v></c></x:row></x:sheetData>",
                      "<!-- <si><t>no</t></si> --><si><t>&lt;&#x1F600;&gt;</t></si><?rostrel <si>?>"
                      "<si><r><t><![CDATA[</si><si>]]></t></r><r><t>&quot;run&quot;</t></r></si>"
                      "<x:si xmlns:x=\"" + mainNs + "\"><x:t>own prefix</x:t></x:si>")
            << "" << "First"
            << QStringList{"0: <😀> | </si><si>\"run\"", "1: é&</x:row><row> | own prefix", "2: é😀 | f:<=\"<\""};
    QTest::newRow("an empty sheet") << xlsxOf("<sheetData/>") << "" << "First" << QStringList{};

    // The merged ranges are known only after all the rows: those they
    // cover must read as empty all the same, in the first and the last
    // row too, and in no sheet that merges nothing, whatever follows its
    // cells. Column A holds shared texts, B to D texts of their own.
    QByteArray rows;
    // Forty rows lie between the first merged cell and the merged ranges, so a reader can't have
    // them at hand by chance. The shared texts go round by r % 3: row 1 has "one", row 2 "two",
    // row 3 "zero".
    for (int r = 1; r <= 40; ++r) {
        const QByteArray n = QByteArray::number(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + QByteArray::number(r % 3) + "</v></c>"
                + "<c r=\"B" + n + "\" t=\"inlineStr\"><is><t>b" + n + "</t></is></c>"
                + "<c r=\"C" + n + "\" t=\"inlineStr\"><is><t>c" + n + "</t></is></c>"
                + "<c r=\"D" + n + "\" t=\"inlineStr\"><is><t>d" + n + "</t></is></c></row>";
    }
    const QByteArray texts = "<si><t>zero</t></si><si><t>one</t></si><si><t>two</t></si>";
    // The ranges touch the first row, a long run in the middle and the last two rows, and they
    // overlap in no cell. Column D is in none of them, so every line keeps its end and no row
    // falls away as empty.
    const QByteArray merges = "<mergeCell ref=\"A1:B1\"/><mergeCell ref=\"C20:C40\"/><mergeCell ref=\"A39:B40\"/>";
    // Covered: B1; C21 to C40; B39, A40 and B40.
    const auto linesOf = [](bool merged) {
        // Builds the lines by the rule that a range's first cell shows and the others don't: C20
        // is shown, so C is covered from row 21. Row 40 becomes "39:  |  |  | d40", as only D is
        // left of it.
        const QStringList shared{"zero", "one", "two"};
        QStringList lines;
        for (int r = 1; r <= 40; ++r) {
            const QString n = QString::number(r);
            const bool coverA = merged && r == 40;
            const bool coverB = merged && (r == 1 || r >= 39);
            const bool coverC = merged && r > 20;
            lines << QString::number(r - 1) + ": " + (coverA ? "" : shared.at(r % 3)) + " | " + (coverB ? "" : "b" + n)
                            + " | " + (coverC ? "" : "c" + n) + " | d" + n;
        }
        return lines;
    };
    QTest::newRow("merged ranges after forty rows")
            << xlsxOf("<sheetData>" + rows + "</sheetData><mergeCells count=\"3\">" + merges + "</mergeCells>"
                      "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>",
                      texts)
            << "" << "First" << linesOf(true);
    // The prefix differs from that of the rows but means the same namespace, so a search for
    // "<mergeCells" would miss these ranges.
    QTest::newRow("merged ranges of a prefix of their own")
            << xlsxOf("<sheetData>" + rows + "</sheetData><m:mergeCells xmlns:m=\"" + mainNs + "\" count=\"3\">"
                      + QByteArray(merges).replace("<mergeCell ", "<m:mergeCell ") + "</m:mergeCells>",
                      texts)
            << "" << "First" << linesOf(true);
    QTest::newRow("mergeCells that merge nothing")
            << xlsxOf("<sheetData>" + rows + "</sheetData><mergeCells count=\"0\"/>", texts)
            << "" << "First" << linesOf(false);
    // The opposite trap: here the bytes "<mergeCells" do occur, but in a comment, and must cover
    // nothing.
    QTest::newRow("merged ranges in a comment only")
            << xlsxOf("<sheetData>" + rows + "</sheetData><!-- <mergeCells count=\"3\">" + merges + "</mergeCells> -->"
                      "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>",
                      texts)
            << "" << "First" << linesOf(false);
    // Something does follow the cells, and even "</worksheet>" stands in an instruction there:
    // neither may pass for merged ranges or for the end of the sheet.
    QTest::newRow("no merged ranges, more after the cells")
            << xlsxOf("<sheetData>" + rows + "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\""
                      " header=\"0.3\" footer=\"0.3\"/><?rostrel </worksheet> ?><pageSetup orientation=\"portrait\"/>",
                      texts)
            << "" << "First" << linesOf(false);
}

void TestSpreadsheet::readsExcel()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, sheet);
    QFETCH(QString, sheetRead);
    QFETCH(QStringList, lines);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // As in readsOpenDocument(): the growth of the count shows that this file was cut. A sheet of
    // one line proves nothing here, so it is left out of the check.
    const qint64 piecesBefore = rostrel::SplittingDevice::piecesMade();
    const ReadSheet read = readAll(writeTemporary(dir, "t.xlsx", file), TableFormat::Xlsx, sheet);
    if (tinyPieces && lines.size() > 1)
        QVERIFY(rostrel::SplittingDevice::piecesMade() > piecesBefore);
    QVERIFY2(read.reading.read, qPrintable(read.reading.error));
    QCOMPARE(read.reading.sheet, sheetRead);
    QCOMPARE(read.lines, lines);
}

// The three files were made from the same sheet and are checked in, so this runs without Calc.
// They differ in the tab of D4 alone, which `tabKept` tells.
void TestSpreadsheet::calcMadeFixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<TableFormat>("format");
    QTest::addColumn<bool>("tabKept");

    QTest::newRow("ods") << fixture("typed.ods") << TableFormat::Ods << false;
    QTest::newRow("xlsx") << fixture("typed.xlsx") << TableFormat::Xlsx << false;
    QTest::newRow("fods") << fixture("typed.fods") << TableFormat::Fods << true;
}

// The files Calc made of typed.fods read as Calc's own CSV export of it
// (typed.csv) gives them, but where Calc's CSV is not what the sheet
// shows: it gives a covered cell's content (C5), and it has lost the tab
// in D4, which only the .fods still holds.
void TestSpreadsheet::calcMadeFixtures()
{
    QFETCH(QString, file);
    QFETCH(TableFormat, format);
    QFETCH(bool, tabKept);

    const ReadSheet read = readAll(file, format);
    QVERIFY2(read.reading.read, qPrintable(read.reading.error));
    QCOMPARE(read.reading.sheet, "Aliases");
    QCOMPARE(read.lines, typedLines(tabKept));

    QFile csv(fixture("typed.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QList<QStringList> expected = csvRows(QString::fromUtf8(csv.readAll()));
    // Makes sure that the covered text is at row 4, column 2 before it is cleared. value() gives
    // an empty text where the file is shorter, so the test fails here instead of indexing past the
    // end in the next line.
    QCOMPARE(expected.value(4).value(2), "hidden");
    expected[4][2].clear();
    // D4 is row 3, column 3, counted from 0.
    if (tabKept)
        expected[3][3] = "a\tb";
    QCOMPARE(trimmedTexts(read.texts), expected);

    const ReadSheet other = readAll(file, format, "Other sheet");
    QVERIFY2(other.reading.read, qPrintable(other.reading.error));
    QCOMPARE(other.lines, QStringList{"0: second | n:2"});
}

// The errors are written without the path that they all begin with; refused() puts it before them.
// Errors of XML also hold the line and column, which depend on the text that odsContent(),
// fodsOf() and xlsxOf() put around the sheet: a change there moves them.
void TestSpreadsheet::refused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TableFormat>("format");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("error");

    const QByteArray ods = writeSheet(TableFormat::Ods, "S", {{"A", "x"}});
    const QByteArray xlsx = writeSheet(TableFormat::Xlsx, "S", {{"A", "x"}});
    // The entity names a local file. Refusing the document type as such means that no entity is
    // ever looked up.
    const QByteArray external = "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>";
    // Each entity holds the one before it ten times: a is 10 characters, b 100, c 1,000 and d
    // 10,000. A few more levels would fill any memory, so the declaration itself is refused.
    const QByteArray laughs = "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>";
    const QByteArray oneCell = TABLE("S", ROW(CELL("x")));

    QTest::newRow("not a zip") << QByteArray("A,root,ann\n") << TableFormat::Ods << "" << "it is no zip file, or a damaged or cut-short one";
    QTest::newRow("cut-short ods") << ods.left(ods.size() / 2) << TableFormat::Ods << "" << "it is no zip file, or a damaged or cut-short one";
    // A zip is opened from its end, where its directory and a closing record of at least 22 bytes
    // stand. Without the last 30 bytes it can't be opened, although the members themselves are
    // there.
    QTest::newRow("cut-short xlsx") << xlsx.left(xlsx.size() - 30) << TableFormat::Xlsx << "" << "it is no zip file, or a damaged or cut-short one";
    QTest::newRow("empty file") << QByteArray() << TableFormat::Xlsx << "" << "it is no zip file, or a damaged or cut-short one";
    QTest::newRow("external entity in content.xml")
            << zipOf({{"mimetype", odsMimetype}, {"content.xml", odsContent(TABLE("S", ROW(CELL("&e;"))), external)}})
            << TableFormat::Ods << "" << "content.xml: it declares a document type (DTD), which no spreadsheet does";
    QTest::newRow("entities in a fods") << fodsOf(TABLE("S", ROW(CELL("&d;"))), laughs) << TableFormat::Fods << ""
                                        << "the file: it declares a document type (DTD), which no spreadsheet does";
    QTest::newRow("external entity in a worksheet")
            << zipOf(workbookOfOneSheet()
                     + QList<QPair<QString, QByteArray>>{{"xl/worksheets/a.xml",
                        "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY e SYSTEM \"http://example.org/x\">]>"
                        "<worksheet xmlns=\"" + mainNs + "\"><sheetData><row>" XCELL("A1", "&e;") "</row></sheetData></worksheet>"}})
            << TableFormat::Xlsx << "" << "xl/worksheets/a.xml: it declares a document type (DTD), which no spreadsheet does";
    QTest::newRow("malformed content.xml")
            << zipOf({{"mimetype", odsMimetype}, {"content.xml", odsContent(oneCell).left(300)}})
            << TableFormat::Ods << "" << "content.xml is no well-formed XML (line 1, column 300: Premature end of document.)";
    QTest::newRow("mismatched tags in a fods") << fodsOf("<table:table table:name=\"S\"></table:table-row>") << TableFormat::Fods << ""
            << "the file is no well-formed XML (line 2, column 540: Opening and ending tag mismatch.)";
    // Encryption is told from the manifest. The content is 900 bytes that are no XML, so the
    // manifest has to be looked at first, or the error would be about malformed XML and not about
    // the password.
    QTest::newRow("password-protected ods")
            << zipOf({{"mimetype", odsMimetype},
                      {"META-INF/manifest.xml",
                       "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
                       "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\" manifest:size=\"900\">"
                       "<manifest:encryption-data manifest:checksum-type=\"SHA1/1K\" manifest:checksum=\"AAAA\">"
                       "<manifest:algorithm manifest:algorithm-name=\"Blowfish CFB\" manifest:initialisation-vector=\"AAAA\"/>"
                       "</manifest:encryption-data></manifest:file-entry></manifest:manifest>"},
                      {"content.xml", QByteArray(900, '\x9c')}})
            << TableFormat::Ods << "" << "it is password-protected (encrypted); save it without a password";
    // The names in the compound file's directory tell the two kinds apart: an EncryptionInfo or
    // EncryptedPackage means a workbook with a password, a Workbook, in the next row, the old .xls
    // format.
    QTest::newRow("password-protected xlsx") << compoundFile({"EncryptionInfo", "EncryptedPackage"}) << TableFormat::Xlsx << ""
                                             << "it is password-protected (encrypted); save it without a password";
    QTest::newRow("old xls") << compoundFile({"Workbook", "SummaryInformation"}) << TableFormat::Xlsx << ""
                             << "it is an Excel 97-2003 workbook (.xls), not an .xlsx one; save it as .xlsx";
    QTest::newRow("no content.xml") << zipOf({{"mimetype", odsMimetype}}) << TableFormat::Ods << ""
                                    << "it has no content.xml, so it is no OpenDocument spreadsheet";
    QTest::newRow("an ods read as xlsx") << ods << TableFormat::Xlsx << "" << "it has no xl/workbook.xml, so it is no Excel workbook";
    QTest::newRow("an xlsx read as ods") << xlsx << TableFormat::Ods << "" << "it has no content.xml, so it is no OpenDocument spreadsheet";
    // The file is a good zip with a good content.xml; what is missing is the spreadsheet element,
    // so the reader ends without having met a sheet.
    QTest::newRow("a text document") << zipOf({{"mimetype", "application/vnd.oasis.opendocument.text"},
                                               {"content.xml", odsContent("").replace("office:spreadsheet", "office:text")}})
                                     << TableFormat::Ods << "" << "it has no sheet";
    // The message lists the sheets there are, so that a person can correct a mistyped name without
    // opening the file.
    QTest::newRow("no such sheet in an ods") << odsOf(oneCell) << TableFormat::Ods << "Nope" << "no sheet \"Nope\"; it has \"S\"";
    QTest::newRow("no such sheet in an xlsx") << xlsxOf("<sheetData/>") << TableFormat::Xlsx << "Nope"
                                              << "no sheet \"Nope\"; it has \"First\", \"Second sheet\"";
    // The list has one text, number 0. A number past its end is an error and not an empty cell, as
    // an alias would otherwise lose its text without a word.
    QTest::newRow("a missing text") << xlsxOf("<sheetData><row r=\"1\"><c r=\"B1\" t=\"s\"><v>5</v></c></row></sheetData>", "<si><t>a</t></si>")
                                    << TableFormat::Xlsx << "" << "its cell First!B1 refers to text 5, which the file lacks";
    // XFE is column 16385, one more than a sheet can have.
    QTest::newRow("a cell past XFD") << xlsxOf("<sheetData><row r=\"1\">" XCELL("XFE1", "x") "</row></sheetData>")
                                     << TableFormat::Xlsx << "" << "its cell XFE1 lies past column XFD, the last one a sheet may have";
    QTest::newRow("rows out of order")
            << xlsxOf("<sheetData><row r=\"3\">" XCELL("A3", "x") "</row><row r=\"2\">" XCELL("A2", "y") "</row></sheetData>")
            << TableFormat::Xlsx << "" << "its row 2 comes after row 3";
    // Whatever follows the cells is read before any of them counts, as
    // for the merged ranges: its faults are told first.
    QTest::newRow("malformed XML after the cells")
            << xlsxOf("<sheetData><row r=\"1\">" XCELL("A1", "x") "</row><row r=\"2\">" XCELL("A2", "y") "</row></sheetData>"
                      "<pageMargins left=\"0.7\"></pageSetup>")
            << TableFormat::Xlsx << "" << "xl/worksheets/a.xml is no well-formed XML (line 1, column 298: Opening and ending tag mismatch.)";
    // The cells' own fault, row 2 after row 3, comes first in the file but is not the one told.
    // The column is the same as in the row above because the two sheets differ only in their
    // digits.
    QTest::newRow("rows out of order, malformed XML after them")
            << xlsxOf("<sheetData><row r=\"3\">" XCELL("A3", "x") "</row><row r=\"2\">" XCELL("A2", "y") "</row></sheetData>"
                      "<pageMargins left=\"0.7\"></pageSetup>")
            << TableFormat::Xlsx << "" << "xl/worksheets/a.xml is no well-formed XML (line 1, column 298: Opening and ending tag mismatch.)";
    // B1 lies under the merged range and would read as empty, but its bad reference is an error
    // all the same.
    QTest::newRow("a missing text, merged ranges after it")
            << xlsxOf("<sheetData><row r=\"1\"><c r=\"B1\" t=\"s\"><v>5</v></c></row></sheetData>"
                      "<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>", "<si><t>a</t></si>")
            << TableFormat::Xlsx << "" << "its cell First!B1 refers to text 5, which the file lacks";
    QTest::newRow("cells out of order")
            << xlsxOf("<sheetData><row r=\"1\">" XCELL("C1", "x") XCELL("B1", "y") "</row></sheetData>")
            << TableFormat::Xlsx << "" << "its cell B1 is out of place in row 1";
    // The empty cells alone would be allowed, as at the end of a row in readsOpenDocument_data().
    // The x after them makes them count and lies past the last column.
    QTest::newRow("content past XFD in an ods")
            << odsOf(TABLE("S", ROW("<table:table-cell table:number-columns-repeated=\"1000000\"/>" CELL("x"))))
            << TableFormat::Ods << "" << "sheet \"S\" has a cell past column XFD, the last one a sheet may have";
    // As with cells: empty rows count as soon as a row with content follows them, and 13,000,000
    // are more than the 12,000,000 allowed.
    QTest::newRow("content after too many empty rows")
            << odsOf(TABLE("S", "<table:table-row table:number-rows-repeated=\"13000000\"><table:table-cell/></table:table-row>" ROW(CELL("x"))))
            << TableFormat::Ods << "" << "sheet \"S\" has more than 12000000 rows, the most Rostrel reads (--max-aliases raises it)";
    // The number does not fit into 64 bits. It must count as too many, not wrap round or fall back
    // to one row.
    QTest::newRow("a row repeated past counting")
            << odsOf(TABLE("S", "<table:table-row table:number-rows-repeated=\"99999999999999999999999\">" CELL("x") "</table:table-row>"))
            << TableFormat::Ods << "" << "sheet \"S\" has more than 12000000 rows, the most Rostrel reads (--max-aliases raises it)";
    // 10,000 rows of 16,384 cells are 163,840,000 cells. Neither the rows nor the columns pass
    // their own bounds, so it is the bound on cells that has to stop this.
    QTest::newRow("too many cells")
            << odsOf(TABLE("S", "<table:table-row table:number-rows-repeated=\"10000\">"
                                "<table:table-cell table:number-columns-repeated=\"16384\" office:value-type=\"float\" office:value=\"1\"><text:p>1</text:p></table:table-cell></table:table-row>"))
            << TableFormat::Ods << "" << "sheet \"S\" has more than 120000000 cells, the most Rostrel reads (--max-aliases raises it)";
    // A few bytes ask for two thousand million spaces: the length has to be checked against the
    // count itself, before the text is made.
    QTest::newRow("a cell too long") << odsOf(TABLE("S", ROW(CELL("a<text:s text:c=\"2000000000\"/>b"))))
                                     << TableFormat::Ods << "" << "S!A1 holds more than 1048576 characters";
    // Each cell has 2,000 characters and the row 10,000 columns, both allowed, but together they
    // hold 20,000,000 characters, more than 16,777,216.
    QTest::newRow("a row too long")
            << odsOf(TABLE("S", ROW("<table:table-cell table:number-columns-repeated=\"10000\" office:value-type=\"string\"><text:p>"
                                    + QByteArray(2000, 'x') + "</text:p></table:table-cell>")))
            << TableFormat::Ods << "" << "row 1 of sheet \"S\" holds more than 16777216 characters";
    // One letter is changed in the finished zip, so the XML is still well formed and only the
    // checksum can tell. The replacement works because the member's text stands in the zip
    // uncompressed; it keeps the length, so no offset moves.
    QTest::newRow("a damaged member")
            << zipOf({{"mimetype", odsMimetype}, {"content.xml", odsContent(oneCell)}}, true).replace("<text:p>x<", "<text:p>y<")
            << TableFormat::Ods << "" << "content.xml is damaged: its checksum is wrong";
    QTest::newRow("a damaged worksheet")
            << zipOf(workbookOfOneSheet() + QList<QPair<QString, QByteArray>>{{"xl/worksheets/a.xml", worksheet("<sheetData><row>" XCELL("A1", "x") "</row></sheetData>")}},
                     true).replace("<t>x<", "<t>y<")
            << TableFormat::Xlsx << "" << "xl/worksheets/a.xml is damaged: its checksum is wrong";
    QTest::newRow("no spreadsheet") << QByteArray("A,root,ann\n") << TableFormat::Csv << "" << "it is no spreadsheet";
    // LibreOffice reads the last copy of a member named twice, QuaZip
    // finds the first: which one is the sheet can't be told.
    const QString twice = "it holds the member %1 twice, and which copy is the sheet can't be told (LibreOffice reads the "
                          "last one); save it again from the spreadsheet program";
    QTest::newRow("content.xml twice")
            << zipOf({{"mimetype", odsMimetype}, {"content.xml", odsContent(TABLE("S", ROW(CELL("evil"))))},
                      {"content.xml", odsContent(oneCell)}})
            << TableFormat::Ods << "" << twice.arg("content.xml");
    // Names count as the same whatever their capitals, and the message gives the second one as the
    // file writes it.
    QTest::newRow("a worksheet twice, once in capitals")
            << zipOf(workbookOfOneSheet()
                     + QList<QPair<QString, QByteArray>>{{"xl/worksheets/a.xml", worksheet("<sheetData/>")},
                                                         {"XL/Worksheets/A.xml", worksheet("<sheetData/>")}})
            << TableFormat::Xlsx << "" << twice.arg("XL/Worksheets/A.xml");
    // No reader needs this member, and the file is refused for it all the same. The line break in
    // its name is shown as \n, so that the message stays on one line.
    QTest::newRow("a member named twice, with a line break")
            << zipOf({{"mimetype", odsMimetype}, {"content.xml", odsContent(oneCell)}, {"x\ny", ""}, {"x\ny", ""}})
            << TableFormat::Ods << "" << twice.arg("x\\ny");
}

// The format is passed in and not detected, so the rows can give a file to the wrong reader. The
// sink takes every row it is given: a refusal must come from the reader.
void TestSpreadsheet::refused()
{
    QFETCH(QByteArray, file);
    QFETCH(TableFormat, format);
    QFETCH(QString, sheet);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeTemporary(dir, "bad.sheet", file);
    const SheetReading reading = readSheet(path, format, sheet, [](qsizetype, const QList<SheetCell> &) { return true; });
    QVERIFY(!reading.read);
    // The whole message is compared, path included, so a file that is refused for another reason
    // than the expected one fails the test.
    QCOMPARE(reading.error, path + ": " + error);
}

// A sheet's rows and cells are bounded as a table's are (--max-aliases):
// with the bounds of 10 aliases, 20 rows and 200 cells, in .ods and
// .xlsx alike; a sheet at them is read whole.
void TestSpreadsheet::boundsFollowMaxAliases_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TableFormat>("format");
    QTest::addColumn<QString>("error"); // "": read

    const QByteArray row = ROW(CELL("x"));
    const QByteArray tenCells = "<table:table-row>" + QByteArray(CELL("x")).repeated(10) + "</table:table-row>";
    QByteArray xlsxRows;
    for (int r = 1; r <= 21; ++r)
        xlsxRows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r)
                + "\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
    // Cut off before the 21st row, so the sheet at the bound and the one past it differ by exactly
    // that row.
    const QByteArray twentyRows = xlsxRows.left(xlsxRows.indexOf("<row r=\"21\""));
    const QString past = "sheet \"%1\" has more than %2, the most Rostrel reads (--max-aliases raises it)";
    QTest::newRow("ods, as many rows as the bound")
            << odsOf("<table:table table:name=\"S\">" + row.repeated(20) + "</table:table>") << TableFormat::Ods << "";
    QTest::newRow("ods, one row more")
            << odsOf("<table:table table:name=\"S\">" + row.repeated(21) + "</table:table>") << TableFormat::Ods
            << past.arg("S", "20 rows");
    // Twenty rows of ten cells reach both bounds at once, 20 rows and 200 cells, and pass neither.
    QTest::newRow("ods, as many cells as the bound")
            << odsOf("<table:table table:name=\"S\">" + tenCells.repeated(20) + "</table:table>")
            << TableFormat::Ods << "";
    // 19 rows of ten cells, one of two and one of ten make 202 cells in 21 rows. The last row
    // passes both bounds, and the message expected is the one about cells.
    QTest::newRow("ods, one cell more")
            << odsOf("<table:table table:name=\"S\">" + tenCells.repeated(19) + ROW(CELL("x") CELL("x")) + tenCells
                     + "</table:table>")
            << TableFormat::Ods << past.arg("S", "200 cells");
    QTest::newRow("xlsx, as many rows as the bound")
            << xlsxOf("<sheetData>" + twentyRows + "</sheetData>") << TableFormat::Xlsx << "";
    QTest::newRow("xlsx, one row more")
            << xlsxOf("<sheetData>" + xlsxRows + "</sheetData>") << TableFormat::Xlsx << past.arg("First", "20 rows");
}

void TestSpreadsheet::boundsFollowMaxAliases()
{
    QFETCH(QByteArray, file);
    QFETCH(TableFormat, format);
    QFETCH(QString, error);

    // Made before the reading, so that readSheet() works under the bounds that follow from 10
    // aliases.
    const MaxAliasesForCase bounds(10);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeTemporary(dir, "bounded.sheet", file);
    qsizetype rows = 0;
    const SheetReading reading = readSheet(path, format, QString(), [&rows](qsizetype, const QList<SheetCell> &) {
        ++rows;
        return true;
    });
    QCOMPARE(reading.error, error.isEmpty() ? QString() : path + ": " + error);
    QCOMPARE(reading.read, error.isEmpty());
    // The cases that are read all hold exactly 20 rows, so this shows that the last row, the one
    // at the bound, was given to the sink as well. A case of another size would need a count of
    // its own.
    if (error.isEmpty())
        QCOMPARE(rows, qsizetype(20));
}

void TestSpreadsheet::zipBombsAreBounded_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TableFormat>("format");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("error"); // "": that it holds more than the bound

    // Hundreds of megabytes of XML, or a gigabyte, in a megabyte of zip or
    // less: the reading stops at the bound, 64 MiB or 64 times the file.
    const QByteArray content = odsContent(TABLE("S", ROW(CELL("a"))));
    // The content is cut just before the table's end tag, so the sheet is still open and what
    // zipBombOf() repeats lands among its rows. The end tags are given again as the last part.
    const QByteArray sheetStart = content.left(content.indexOf("</table:table>"));
    QTest::newRow("content.xml of empty rows")
            << zipBombOf("content.xml", sheetStart, QByteArray("<table:table-row/>").repeated(58254), 256,
                         "</table:table></office:spreadsheet></office:body></office:document-content>")
            << TableFormat::Ods << "content.xml" << "";
    // The XML reader would hold it whole: it stops at 16 MiB.
    QTest::newRow("one long comment")
            << zipBombOf("content.xml", sheetStart + "<!--", QByteArray(1 << 20, 'x'), 1024, "-->")
            << TableFormat::Ods << "content.xml" << "content.xml holds a piece of XML of more than 16 MiB (a text, a comment or a tag)";
    QTest::newRow("one long text")
            << zipBombOf("content.xml", sheetStart + "<table:table-row><table:table-cell><text:p>", QByteArray(1 << 20, 'x'), 1024, "</text:p>")
            << TableFormat::Ods << "content.xml" << "content.xml holds a piece of XML of more than 16 MiB (a text, a comment or a tag)";
    // A ">" inside a quoted value does not end the tag. The value is made of nothing else, so a
    // reader that took the first one for the end would see a short tag and miss the bound.
    QTest::newRow("one long attribute")
            << zipBombOf("content.xml", sheetStart + "<table:table-row table:style-name=\"", QByteArray(1 << 20, '>'), 1024, "\"/>")
            << TableFormat::Ods << "content.xml" << "content.xml holds a piece of XML of more than 16 MiB (a text, a comment or a tag)";
    // Seventeen bytes, 61,681 times, are just over 1 MiB, and 256 of those make 256 MiB of short
    // texts. No single piece is long, so only the bound on the whole member can stop this.
    QTest::newRow("shared strings")
            << zipBombOf("xl/sharedStrings.xml", "<sst xmlns=\"" + mainNs + "\">", QByteArray("<si><t>x</t></si>").repeated(61681),
                         256, "</sst>", workbookOfOneSheet() + QList<QPair<QString, QByteArray>>{{"xl/worksheets/a.xml", worksheet("<sheetData/>")}})
            << TableFormat::Xlsx << "xl/sharedStrings.xml" << "";
    // A worksheet is inflated once, into memory, but the bound counts it
    // for both its passes (the merged ranges, the cells), as it always did:
    // 40 MiB of rows and merged ranges after them pass the first, not the
    // second.
    const QByteArray sheetHead = "<worksheet xmlns=\"" + mainNs + "\"><sheetData>";
    // Six bytes, 87,382 times 256, are about 128 MiB: past 64 MiB in the first pass already.
    QTest::newRow("a worksheet of empty rows")
            << zipBombOf("xl/worksheets/a.xml", sheetHead, QByteArray("<row/>").repeated(87382), 256,
                         "</sheetData></worksheet>", workbookOfOneSheet())
            << TableFormat::Xlsx << "xl/worksheets/a.xml" << "";
    // 27,306 rows of six bytes, 256 times, are just under 40 MiB: within the bound once, but 80
    // MiB when counted twice.
    QTest::newRow("a worksheet within the bound once, not twice")
            << zipBombOf("xl/worksheets/a.xml", sheetHead, QByteArray("<row/>").repeated(27306), 256,
                         "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells></worksheet>",
                         workbookOfOneSheet())
            << TableFormat::Xlsx << "xl/worksheets/a.xml" << "";
    // With no merged ranges there would be nothing to look up, yet the worksheet is counted twice
    // just the same.
    QTest::newRow("a worksheet within the bound once, no merged ranges")
            << zipBombOf("xl/worksheets/a.xml", sheetHead, QByteArray("<row/>").repeated(27306), 256,
                         "</sheetData></worksheet>", workbookOfOneSheet())
            << TableFormat::Xlsx << "xl/worksheets/a.xml" << "";
    QTest::newRow("a worksheet's long text")
            << zipBombOf("xl/worksheets/a.xml", sheetHead + "<row><c t=\"inlineStr\"><is><t>", QByteArray(1 << 20, 'x'), 1024,
                         "</t></is></c></row></sheetData></worksheet>", workbookOfOneSheet())
            << TableFormat::Xlsx << "xl/worksheets/a.xml"
            << "xl/worksheets/a.xml holds a piece of XML of more than 16 MiB (a text, a comment or a tag)";
}

void TestSpreadsheet::zipBombsAreBounded()
{
    LONG_RUN();
    QFETCH(QByteArray, file);
    QFETCH(TableFormat, format);
    QFETCH(QString, member);
    QFETCH(QString, error);

    // Keeps the cases what they are meant to be: small files that grow large. Below 4 MiB the
    // bound for the whole member is at most 256 MiB.
    QVERIFY2(file.size() < 4 * 1024 * 1024, qPrintable(QString::number(file.size())));
    // Cut, these members are read in pieces of 64 KiB: the bounds still
    // stop the reading, and the member read again as a whole says so; a
    // piece for each of millions of rows would only take minutes.
    const rostrel::Cutting cutBefore = rostrel::cutting();
    // QVERIFY and QCOMPARE return from the function when they fail, so the old cutting is put back
    // by a guard; otherwise one failed case would change how the later ones are read.
    const auto restore = qScopeGuard([&cutBefore] { rostrel::setCutting(cutBefore); });
    if (tinyPieces)
        rostrel::setCutting({qint64(64) << 10, 0});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeTemporary(dir, "t.ods", file);
    qsizetype rows = 0;
    const SheetReading reading = readSheet(path, format, "", [&rows](qsizetype, const QList<SheetCell> &) {
        ++rows;
        return true;
    });
    QVERIFY(!reading.read);
    // The bound depends on the size of the zip, which the compression decides, so the message is
    // made here from the file at hand and can't stand in the table.
    if (error.isEmpty())
        error = QString("%1 holds more than %2, more than a sheet of this file's size may")
                        .arg(member, byteCount(rostrel::inflationBound(file.size())));
    QCOMPARE(reading.error, path + ": " + error);
    // Only the cell "a" at the start of the OpenDocument sheets may have reached the sink before
    // the reading stopped; none of the millions of empty rows may be given.
    QVERIFY(rows <= 1);
}

// Every member read, whole and in pieces, is refused past the bounds of
// the XML's shape before the XML reader sees the bytes past them: nesting
// that took 1.5 GiB, an element whose attributes took minutes to compare.
void TestSpreadsheet::misshapenXml_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TableFormat>("format");
    QTest::addColumn<QString>("error");

    // The nested elements go inside the table, after its row. Four elements lie outside them, the
    // document, its body, the spreadsheet and the table, so the 253rd <a> is the first one too
    // deep.
    const QByteArray deepTable = QByteArray(TABLE("S", ROW(CELL("x")))).replace("</table:table>", nested(300) + "</table:table>");
    const QByteArray content = odsContent(deepTable);
    QTest::newRow("content.xml nested 300 deep") << odsOf(deepTable) << TableFormat::Ods << tooDeep("content.xml", openingAt(content, 4, 257));
    // Nine million elements nested in 60 KiB: 1.5 GiB, once.
    const QByteArray oneCell = odsContent(TABLE("S", ROW(CELL("x"))));
    const QByteArray sheetStart = oneCell.left(oneCell.indexOf("</table:table>"));
    // 9,000 times 1,000 opening tags, and none is closed. The XML is malformed too, but the
    // nesting has to be told first, long before the reader comes to the mismatched end tags.
    const QByteArray bomb = zipBombOf("content.xml", sheetStart, QByteArray("<a>").repeated(1000), 9000,
                                      "</table:table></office:spreadsheet></office:body></office:document-content>");
    // The nested tags start right where sheetStart ends, so this is openingAt() worked out without
    // making the 27 MB of XML.
    QTest::newRow("content.xml nested nine million deep") << bomb << TableFormat::Ods
                                                          << tooDeep("content.xml", sheetStart.size() + 3 * (257 - 4) - 1);
    const QByteArray manifest = "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
                                + nested(300) + "</manifest:manifest>";
    QTest::newRow("the manifest nested 300 deep")
            << zipOf({{"mimetype", odsMimetype}, {"META-INF/manifest.xml", manifest}, {"content.xml", oneCell}})
            << TableFormat::Ods << tooDeep("META-INF/manifest.xml", openingAt(manifest, 1, 257));
    const QByteArray flat = fodsOf(QByteArray(TABLE("S", ROW(CELL("x")))).replace("</table:table>", nested(300) + "</table:table>"));
    QTest::newRow("a fods nested 300 deep") << flat << TableFormat::Fods << tooDeep("the file", openingAt(flat, 4, 257));

    const QByteArray cells = "<sheetData><row>" XCELL("A1", "x") "</row></sheetData>";
    // This copy of the worksheet serves only to find the offset, so xlsxOf() must write the same
    // bytes around the content as worksheet() does. Here the nesting follows the rows and lies in
    // one element.
    const QByteArray sheet = worksheet(cells + nested(300));
    QTest::newRow("a worksheet nested 300 deep") << xlsxOf(cells + nested(300)) << TableFormat::Xlsx
                                                 << tooDeep("xl/worksheets/a.xml", openingAt(sheet, 1, 257));
    // Now the nesting is among the rows themselves, inside worksheet and sheetData, so two
    // elements lie outside it. When the file is read in pieces, the rows are what is cut, so the
    // depth must go on from the elements around them.
    const QByteArray deepRows = worksheet("<sheetData>" + nested(300) + "</sheetData>");
    QTest::newRow("a worksheet's rows nested 300 deep") << xlsxOf("<sheetData>" + nested(300) + "</sheetData>") << TableFormat::Xlsx
                                                        << tooDeep("xl/worksheets/a.xml", openingAt(deepRows, 2, 257));
    // The start of the member is rebuilt as xlsxOf() writes it, for the offset; a change to its
    // <sst> tag has to be made here as well.
    const QByteArray strings = "<sst xmlns=\"" + mainNs + "\"><si><t>a</t></si>" + nested(300) + "</sst>";
    QTest::newRow("the shared strings nested 300 deep") << xlsxOf(cells, "<si><t>a</t></si>" + nested(300)) << TableFormat::Xlsx
                                                        << tooDeep("xl/strings.xml", openingAt(strings, 1, 257));
    const QByteArray styles = "<styleSheet xmlns=\"" + mainNs + "\">" + nested(300) + "</styleSheet>";
    QTest::newRow("the styles nested 300 deep") << xlsxOf(cells, "", nested(300)) << TableFormat::Xlsx
                                                << tooDeep("xl/styles.xml", openingAt(styles, 1, 257));
    QList<QPair<QString, QByteArray>> workbook = workbookOfOneSheet();
    // workbookOfOneSheet() gives a new list each time, so changing it here leaves the other rows
    // as they were.
    workbook[0].second.replace("</workbook>", nested(300) + "</workbook>");
    QTest::newRow("the workbook nested 300 deep")
            << zipOf(workbook + QList<QPair<QString, QByteArray>>{{"xl/worksheets/a.xml", worksheet(cells)}}) << TableFormat::Xlsx
            << tooDeep("xl/workbook.xml", openingAt(workbook[0].second, 1, 257));
    QList<QPair<QString, QByteArray>> relationships = workbookOfOneSheet();
    relationships[1].second.replace("</Relationships>", nested(300) + "</Relationships>");
    QTest::newRow("the relationships nested 300 deep")
            << zipOf(relationships + QList<QPair<QString, QByteArray>>{{"xl/worksheets/a.xml", worksheet(cells)}}) << TableFormat::Xlsx
            << tooDeep("xl/_rels/workbook.xml.rels", openingAt(relationships[1].second, 1, 257));

    // The cell has no attributes but these, so index 128 is the 129th, the first one past the
    // bound of 128.
    const QByteArray manyInACell = odsContent("<table:table table:name=\"S\"><table:table-row><table:table-cell" + attributes(300) + "/>" CELL("x") "</table:table-row></table:table>");
    QTest::newRow("a cell of 300 attributes") << zipOf({{"mimetype", odsMimetype}, {"content.xml", manyInACell}}) << TableFormat::Ods
                                              << tooManyAttributes("content.xml", attributeAt(manyInACell, 128));
    const QByteArray manyInAFods = fodsOf("<table:table table:name=\"S\"><table:table-row" + attributes(300) + ">" CELL("x") "</table:table-row></table:table>");
    QTest::newRow("a fods row of 300 attributes") << manyInAFods << TableFormat::Fods
                                                  << tooManyAttributes("the file", attributeAt(manyInAFods, 128));
    // Compared with one another, 100,000 attributes took seconds.
    const QByteArray manyInARow = "<sheetData><row" + attributes(100'000) + ">" XCELL("A1", "x") "</row></sheetData>";
    // The error is the same as for 300 attributes: the count stops at the 129th, and the other
    // 99,871 are never compared.
    QTest::newRow("a worksheet row of 100,000 attributes") << xlsxOf(manyInARow) << TableFormat::Xlsx
                                                           << tooManyAttributes("xl/worksheets/a.xml", attributeAt(worksheet(manyInARow), 128));
    const QByteArray manyInAText = "<si" + attributes(300) + "><t>a</t></si>";
    QTest::newRow("a shared text of 300 attributes") << xlsxOf(cells, manyInAText) << TableFormat::Xlsx
                                                     << tooManyAttributes("xl/strings.xml", attributeAt("<sst xmlns=\"" + mainNs + "\">" + manyInAText, 128));
    // Each namespace declared is looked through for every name: the
    // attributes of the open elements are bounded together. The root
    // has seven.
    const QByteArray spread = odsContent("<table:table table:name=\"S\"" + attributes(120) + "><table:table-row" + attributes(120, 'b')
                                         + "><table:table-cell" + attributes(10, 'c') + "/></table:table-row></table:table>");
    // The root has seven attributes, the table 121 with its name and the row 120, which makes 248.
    // The cell's first eight reach 256, so the one at index 8 is the first too many. No element
    // passes 128 by itself, so only the sum can refuse this.
    QTest::newRow("257 attributes on open elements") << zipOf({{"mimetype", odsMimetype}, {"content.xml", spread}}) << TableFormat::Ods
            << QString("content.xml has more than 256 attributes on an element and the elements it lies in (at byte %1), which no spreadsheet does")
                       .arg(attributeAt(spread, 8, 'c'));
    // The reader parses a DTD whole before it says there is one, its
    // declared attributes in a time that grows with the square of their
    // count: 100,000 in 250 KiB of .ods took 27 seconds.
    QByteArray attributeLists = "<!DOCTYPE office:document-content [";
    for (int i = 0; i < 100'000; ++i)
        attributeLists += "<!ATTLIST table:table-cell b" + QByteArray::number(i) + " CDATA \"x\">";
    // The declarations stand inside the document type, so it has to be refused where it begins,
    // before any of them is parsed.
    QTest::newRow("a DTD of 100,000 attribute declarations")
            << zipOf({{"mimetype", odsMimetype}, {"content.xml", odsContent(TABLE("S", ROW(CELL("x"))), attributeLists + "]>")}})
            << TableFormat::Ods << "content.xml: it declares a document type (DTD), which no spreadsheet does";
    // In UTF-16, each character two bytes.
    const QByteArray declaredWide = QByteArray(content).replace("UTF-8", "UTF-16");
    // openingAt() counts characters here, as the text is ASCII. The mark comes before them as one
    // more unit, so the ">" at character n starts at byte 2 * (n + 1).
    QTest::newRow("content.xml in UTF-16 nested 300 deep")
            << zipOf({{"mimetype", odsMimetype}, {"content.xml", utf16(declaredWide)}})
            << TableFormat::Ods << tooDeep("content.xml", 2 * (openingAt(declaredWide, 4, 257) + 1));
    // Sixteen start tags of 1 MiB each, open at once.
    const QByteArray longTag = "<a b=\"" + QByteArray(1 << 20, 'x') + "\">";
    // A tag is 1,048,584 bytes, eight more than 1 MiB, so sixteen of them pass 16 MiB by 128
    // bytes. The error stands at the last byte of the sixteenth. Each tag is short enough by
    // itself, and the nesting is shallow: only their sum is too large.
    QTest::newRow("open start tags of more than 16 MiB")
            << zipBombOf("content.xml", sheetStart, longTag, 17,
                         QByteArray("</a>").repeated(17) + "</table:table></office:spreadsheet></office:body></office:document-content>")
            << TableFormat::Ods
            << QString("content.xml has start tags of more than 16 MiB on an element and the elements it lies in (at byte %1), which no spreadsheet does")
                       .arg(sheetStart.size() + 16 * longTag.size() - 1);
}

void TestSpreadsheet::misshapenXml()
{
    QFETCH(QByteArray, file);
    QFETCH(TableFormat, format);
    QFETCH(QString, error);

    // The harm these files do is out of proportion to their size, so each has to stay below 1 MiB.
    // The large ones get there only by compression, which is why they are all zipped.
    QVERIFY2(file.size() < 1024 * 1024, qPrintable(QString::number(file.size())));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeTemporary(dir, "bad.sheet", file);
    const SheetReading reading = readSheet(path, format, "", [](qsizetype, const QList<SheetCell> &) { return true; });
    QVERIFY(!reading.read);
    QCOMPARE(reading.error, path + ": " + error);
}

// A sheet that reaches every bound of the XML's shape, and passes none, is
// read.
void TestSpreadsheet::xmlWithinItsShapeIsRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TableFormat>("format");

    // 256 deep; 128 attributes on one element, 256 on the open ones (the
    // root of content.xml has seven, that of a .fods eight).
    const auto tables = [](int rootAttributes) {
        // The 6 are the table's name, the cell's value type and its four attributes. For a root of
        // seven, the table gets 123 more: 7 + 124 + 120 + 5 = 256, with no element above 128. The
        // nesting lies in four elements, so nested(252) ends exactly 256 deep.
        return "<table:table table:name=\"S\"" + attributes(256 - rootAttributes - 120 - 6) + "><table:table-row" + attributes(120, 'b') + ">"
               "<table:table-cell office:value-type=\"string\"" + attributes(4, 'c') + "><text:p>x</text:p></table:table-cell>"
               "</table:table-row>" + nested(252) + "</table:table>";
    };
    QTest::newRow("ods") << odsOf(tables(7)) << TableFormat::Ods;
    // The same in UTF-16, little- and big-endian, and in UTF-32; a BOM
    // starts each, and non-ASCII characters stand in the cells.
    const QByteArray content = QByteArray(odsContent(tables(7))).replace("UTF-8", "%1").replace(">x<", ">\xc3\xa9<").replace("\"S\"", "\"\xe2\x82\xac\"");
    // The encoding's name was replaced by a placeholder so that each row can fill in its own. The
    // text x became é and the sheet's name the euro sign, which take two and three bytes in UTF-8
    // but one unit in UTF-16.
    QTest::newRow("ods in UTF-16") << zipOf({{"mimetype", odsMimetype}, {"content.xml", utf16(QByteArray(content).replace("%1", "UTF-16"))}})
                                   << TableFormat::Ods;
    // Qt 6.4's reader misreads UTF-16 big-endian that comes in small reads,
    // as the tiny pieces hand it, after its XML declaration.
    if (!tinyPieces)
        QTest::newRow("ods in UTF-16, big-endian")
                << zipOf({{"mimetype", odsMimetype}, {"content.xml", utf16(QByteArray(content).replace("%1", "UTF-16"), true)}})
                << TableFormat::Ods;
    QTest::newRow("ods in UTF-32") << zipOf({{"mimetype", odsMimetype}, {"content.xml", utf32(QByteArray(content).replace("%1", "UTF-32"))}})
                                   << TableFormat::Ods;
    QTest::newRow("fods") << fodsOf(tables(8)) << TableFormat::Fods;
    // Each member reaches the depth of 256 by its own way: two elements and 254 in the worksheet
    // and in the shared texts, one and 255 in the styles. The row has exactly the 128 attributes
    // that one element may have.
    QTest::newRow("xlsx") << xlsxOf("<sheetData><row" + attributes(128) + ">" XCELL("A1", "x") "</row>" + nested(254) + "</sheetData>",
                                    "<si>" + nested(254) + "<t>a</t></si>", nested(255))
                          << TableFormat::Xlsx;
}

void TestSpreadsheet::xmlWithinItsShapeIsRead()
{
    QFETCH(QByteArray, file);
    QFETCH(TableFormat, format);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const ReadSheet read = readAll(writeTemporary(dir, "t.sheet", file), format);
    QVERIFY2(read.reading.read, qPrintable(read.reading.error));
    // The row's name decides which text to expect: those with "UTF" in it hold é, the others x. A
    // new row has to be named accordingly.
    const bool wide = QString(QTest::currentDataTag()).contains("UTF");
    QCOMPARE(read.lines, QStringList{wide ? QString::fromUtf8("0: \xc3\xa9") : QString("0: x")});
}

// The bound is 64 times the file, rounded up to a whole MiB, but at least 64 MiB and at most 1024.
// So 3,000,000 bytes give 192,000,000, or 183.1 MiB, which becomes 184, and one byte past 1 MiB
// already gives 65.
void TestSpreadsheet::inflationBound_data()
{
    QTest::addColumn<qint64>("fileBytes");
    QTest::addColumn<qint64>("bound");

    const qint64 mebibyte = 1 << 20;
    QTest::newRow("empty") << qint64(0) << 64 * mebibyte;
    QTest::newRow("small") << qint64(200 * 1024) << 64 * mebibyte;
    QTest::newRow("one MiB") << mebibyte << 64 * mebibyte;
    QTest::newRow("past one MiB") << mebibyte + 1 << 65 * mebibyte;
    QTest::newRow("ten MiB") << 10 * mebibyte << 640 * mebibyte;
    QTest::newRow("three million bytes") << qint64(3'000'000) << 184 * mebibyte;
    QTest::newRow("16 MiB") << 16 * mebibyte << 1024 * mebibyte;
    QTest::newRow("huge") << (qint64(1) << 40) << 1024 * mebibyte;
}

void TestSpreadsheet::inflationBound()
{
    QFETCH(qint64, fileBytes);
    QFETCH(qint64, bound);

    QCOMPARE(rostrel::inflationBound(fileBytes), bound);
}

void TestSpreadsheet::sinkStopsTheReading_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TableFormat>("format");

    const QList<QStringList> rows{{"A", "1"}, {"A", "2"}, {"A", "3"}, {"A", "4"}};
    QTest::newRow("ods") << writeSheet(TableFormat::Ods, "S", rows) << TableFormat::Ods;
    QTest::newRow("xlsx") << writeSheet(TableFormat::Xlsx, "S", rows) << TableFormat::Xlsx;
    // A single element stands for a thousand rows here, so the sink's answer must be heeded
    // between the repetitions and not just between elements.
    QTest::newRow("repeated rows")
            << odsOf(TABLE("S", "<table:table-row table:number-rows-repeated=\"1000\">" CELL("x") "</table:table-row>"))
            << TableFormat::Ods;
}

void TestSpreadsheet::sinkStopsTheReading()
{
    QFETCH(QByteArray, file);
    QFETCH(TableFormat, format);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The last argument is the number of rows after which the sink asks to stop. A reading ended
    // this way counts as a success, with no error, and has given exactly those rows.
    const ReadSheet read = readAll(writeTemporary(dir, "t", file), format, "", 2);
    QVERIFY2(read.reading.read, qPrintable(read.reading.error));
    QCOMPARE(read.lines.size(), 2);
}


void TestSpreadsheet::writtenSheetsReadBack_data()
{
    QTest::addColumn<TableFormat>("format");

    QTest::newRow("ods") << TableFormat::Ods;
    QTest::newRow("xlsx") << TableFormat::Xlsx;
}

void TestSpreadsheet::writtenSheetsReadBack()
{
    QFETCH(TableFormat, format);

    const QByteArray bytes = writeSheet(format, "aliases", trickyRows);
    // Nothing in the file may depend on the time or on chance, so that writing an unchanged table
    // again gives an unchanged file.
    QCOMPARE(writeSheet(format, "aliases", trickyRows), bytes); // the same rows, the same file
    QString mismatch;
    QCOMPARE(rostrel::detectTableFormat(bytes, format == TableFormat::Ods ? "t.ods" : "t.xlsx", mismatch), format);
    QCOMPARE(mismatch, QString());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const ReadSheet read = readAll(writeTemporary(dir, "t", bytes), format);
    QVERIFY2(read.reading.read, qPrintable(read.reading.error));
    QCOMPARE(read.reading.sheet, "aliases");
    // The reader drops empty cells and rows at the end, so the rows written are trimmed in the
    // same way before they are compared.
    QCOMPARE(read.texts, trimmedTexts(trickyRows));
    // Texts that look like numbers, dates or formulas must come back as texts: the type is checked
    // for every cell, as the text alone would not show that a cell was typed.
    for (const QList<SheetCell> &row : read.cells)
        for (const SheetCell &cell : row)
            QVERIFY2(cell.type == (cell.text.isEmpty() ? CellType::Empty : CellType::Text), qPrintable(cell.text));

    // What XML can't carry is replaced; a carriage return only .xlsx keeps.
    const ReadSheet odd = readAll(writeTemporary(dir, "odd", writeSheet(format, "S", {{QString("a\x01" "b"), "c\r\nd", "e\rf"}})), format);
    QVERIFY2(odd.reading.read, qPrintable(odd.reading.error));
    // In .ods both "\r\n" and a lone "\r" come back as one "\n", as an XML reader makes of any
    // line end; .xlsx gives both back unchanged. The character 0x01 becomes U+FFFD in the two
    // formats alike.
    if (format == TableFormat::Ods)
        QCOMPARE(odd.texts, (QList<QStringList>{{"a\ufffdb", "c\nd", "e\nf"}}));
    else
        QCOMPARE(odd.texts, (QList<QStringList>{{"a\ufffdb", "c\r\nd", "e\rf"}}));
}

// Each forbidden character becomes an underscore of its own, so "]*?\" at the end gives four. An
// empty name becomes Sheet1. Excel allows 31 characters, so only the .xlsx name is cut.
void TestSpreadsheet::writtenSheetNames_data()
{
    QTest::addColumn<TableFormat>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");

    QTest::newRow("ods, plain") << TableFormat::Ods << "aliases" << "aliases";
    QTest::newRow("ods, spaces") << TableFormat::Ods << "mail aliases" << "mail aliases";
    QTest::newRow("ods, forbidden characters") << TableFormat::Ods << "a/b:c[d]*?\\" << "a_b_c_d____";
    QTest::newRow("ods, empty") << TableFormat::Ods << "" << "Sheet1";
    QTest::newRow("ods, long") << TableFormat::Ods << QString(40, u'n') << QString(40, u'n');
    QTest::newRow("xlsx, plain") << TableFormat::Xlsx << "aliases" << "aliases";
    QTest::newRow("xlsx, forbidden characters") << TableFormat::Xlsx << "a/b" << "a_b";
    QTest::newRow("xlsx, long") << TableFormat::Xlsx << QString(40, u'n') << QString(31, u'n');
}

void TestSpreadsheet::writtenSheetNames()
{
    QFETCH(TableFormat, format);
    QFETCH(QString, name);
    QFETCH(QString, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // No sheet is asked for by name, so the first and only one is read, and the reading tells the
    // name that the file really holds.
    const ReadSheet read = readAll(writeTemporary(dir, "t", writeSheet(format, name, {{"A", "x"}})), format);
    QVERIFY2(read.reading.read, qPrintable(read.reading.error));
    QCOMPARE(read.reading.sheet, written);
}

// Needs no window system, so the tests run on a machine without a display.
QTEST_GUILESS_MAIN(TestSpreadsheet)
// In the *_pieces run, the sheets were read in pieces indeed.
void TestSpreadsheet::cleanupTestCase()
{
    // Qt Test calls this once, after the last test function. It guards against a run that passes
    // only because nothing was cut. It also follows a run of a few chosen functions, so with
    // tinyPieces at least one of those has to read a sheet.
    if (tinyPieces)
        QVERIFY(rostrel::SplittingDevice::piecesMade() > 0);
}

#include "tst_spreadsheet.moc"
