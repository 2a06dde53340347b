// CSV loading (declared in csvtable.h).

#include "table/csvtable.h"

#include "text/text.h"
#include "files/wholefile.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <optional>

namespace rostrel {

namespace {

const QStringList blankRow{QStringLiteral("B"), QString(), QString()};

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

// A UTF-8 line; `valid` is false when it is not valid UTF-8.
QString decodeUtf8(QByteArrayView bytes, bool &valid)
{
    if (isAscii(bytes)) {
        valid = true;
        return QString::fromLatin1(bytes);
    }
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString line = decoder(bytes);
    valid = !decoder.hasError();
    return line;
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

// Control characters other than tab would end the alias line or cut it
// short in the aliases file, or hide in it.
std::optional<QChar> controlCharacter(const QStringList &row)
{
    for (const QString &cell : row)
        if (const qsizetype at = firstControlCharacter(cell); at >= 0)
            return cell.at(at);
    return std::nullopt;
}

bool startsWithTag(const QStringList &row)
{
    return row != blankRow && rowTags.contains(row.first());
}

// The tag that `tag` looks like in a sheet ("a", "A ", a byte-order mark
// before it), or "" when it looks like none.
QString meantTag(const QString &tag)
{
    QString cleaned = tag;
    cleaned.remove(QChar(0xfeff));
    cleaned = cleaned.trimmed().toUpper();
    return cleaned != tag && rowTags.contains(cleaned) ? cleaned : QString();
}

// What a line is, besides its cells.
struct LineShape
{
    bool openQuote = false; // a quoted run goes on past the end of the line
    bool emptyName = false; // an "A" or "R" row whose name cell is empty
};

// The tag itself for a cell that holds one: shared, a tag takes no memory
// of its own in each row.
QString sharedTag(const QString &cell)
{
    for (const QString &tag : rowTags)
        if (cell == tag)
            return tag;
    return cell;
}

// csvRow, telling also the shape of the line.
QStringList splitRow(const QString &line, LineShape &shape)
{
    QStringList row;
    QString cell;
    bool quoted = false;
    qsizetype copied = 0; // the characters before this index are in `cell` or dropped
    qsizetype cellIndex = 0, tagIndex = -1;
    bool nameEmpty = false;
    for (qsizetype i = 0;; ++i) {
        const bool atEnd = i == line.size();
        if (atEnd || (line.at(i) == u',' && !quoted)) {
            cell += QStringView(line).sliced(copied, i - copied);
            copied = i + 1;
            if (cell.startsWith(u'#'))
                break;
            if (tagIndex >= 0 && cellIndex == tagIndex + 1)
                nameEmpty = cell.isEmpty();
            if (!cell.isEmpty()) {
                if (tagIndex < 0) {
                    tagIndex = cellIndex;
                    cell = sharedTag(cell);
                }
                row.append(cell);
            }
            cell.clear();
            ++cellIndex;
            if (atEnd)
                break;
        } else if (line.at(i) == u'"') {
            cell += QStringView(line).sliced(copied, i - copied);
            copied = i + 1;
            if (quoted && i + 1 < line.size() && line.at(i + 1) == u'"')
                ++i; // "" inside quotes: the second one is a literal quote
            else
                quoted = !quoted;
        }
    }
    shape.openQuote = quoted;
    shape.emptyName = nameEmpty && row.size() >= 2 && (hasTag(row, u"A") || hasTag(row, u"R"));
    return row.isEmpty() ? blankRow : row;
}

// Reads the lines into rows and keeps what the checks need to know.
class TableReader
{
public:
    TableReader(const QString &source, Problems &problems) : source(source), problems(problems) { }

    // Adds a line; `notValid` says why it is not what the file holds, or is
    // "". False once the table holds more rows or cells than a table may:
    // the rest of the file is not read.
    bool add(const QString &line, const QString &notValid)
    {
        const qsizetype row = table.size();
        if (!notValid.isEmpty())
            error(row, notValid);
        LineShape shape;
        table.append(splitRow(line, shape));
        cells += table.last().size();
        if (cells > maxTableCells || table.size() > maxTableRows) {
            const bool byCells = cells > maxTableCells;
            error(row,
                  QStringLiteral("the table holds more than %1 %2, more than Rostrel takes; the rest "
                                 "is not read")
                          .arg(QString::number(byCells ? maxTableCells : maxTableRows),
                               byCells ? QStringLiteral("cells") : QStringLiteral("rows")));
            return false;
        }
        checkRow(row, table.last(), shape);
        if (table.last() == blankRow)
            return true;
        tagged = tagged || startsWithTag(table.last());
        if (firstSemicolon < 0 && line.contains(u';'))
            firstSemicolon = row;
        if (firstTab < 0 && line.contains(u'\t'))
            firstTab = row;
        return true;
    }

    AliasTable finish()
    {
        if (!tagged && (firstSemicolon >= 0 || firstTab >= 0)) {
            const bool semicolons = firstSemicolon >= 0 && (firstTab < 0 || firstSemicolon <= firstTab);
            error(semicolons ? firstSemicolon : firstTab,
                  QStringLiteral("no row starts with A, R, C or B, and the lines hold %1: the sheet "
                                 "was saved with %1 between cells; save it as CSV with \",\" (comma) "
                                 "as the field delimiter")
                          .arg(semicolons ? QStringLiteral("semicolons") : QStringLiteral("tabs")));
        }
        return table;
    }

private:
    void checkRow(qsizetype row, const QStringList &cells, const LineShape &shape)
    {
        if (const auto c = controlCharacter(cells))
            error(row,
                  QStringLiteral("a cell holds the control character U+%1; only a tab may stand "
                                 "in a cell")
                          .arg(c->unicode(), 4, 16, QLatin1Char('0')));
        if (shape.openQuote)
            error(row,
                  QStringLiteral("a double quote opens a cell that the line does not close; a "
                                 "cell can't hold a line break"));
        if (shape.emptyName)
            error(row,
                  QStringLiteral("the name cell is empty, so \"%1\" would be read as the name")
                          .arg(cells.at(1)));
        const QString meant = meantTag(cells.first());
        if (!meant.isEmpty())
            problems.append(problemAt(Problem::Warning, source, row,
                                      QStringLiteral("the row's tag \"%1\" is not \"%2\", so the row "
                                                     "gives no line")
                                              .arg(cells.first(), meant)));
    }

    void error(qsizetype row, const QString &text)
    {
        problems.append(problemAt(Problem::Error, source, row, text));
    }

    const QString source;
    Problems &problems;
    AliasTable table;
    bool tagged = false;
    qsizetype cells = 0;
    qsizetype firstSemicolon = -1;
    qsizetype firstTab = -1;
};

} // namespace

QStringList csvRow(const QString &line)
{
    LineShape shape;
    return splitRow(line, shape);
}

AliasTable csvTable(const QByteArray &content, const QString &source, Problems &problems)
{
    TableReader reader(source, problems);
    const auto encoding = QStringConverter::encodingForData(content);
    if (encoding && *encoding != QStringConverter::Utf8) {
        // A UTF-16 or UTF-32 byte-order mark.
        QStringDecoder decoder(*encoding);
        const QString text = decoder(content);
        const bool decodedWell = !decoder.hasError();
        forEachLine(QStringView(text), [&](QStringView line) {
            return reader.add(line.toString(), notValidAs(*encoding, line, decodedWell));
        });
        return reader.finish();
    }
    QByteArrayView bytes(content);
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes = bytes.sliced(3);
    const QString notUtf8 = QStringLiteral("not valid UTF-8; save the sheet as CSV with the character set "
                                           "UTF-8 (\"CSV UTF-8\")");
    forEachLine(bytes, [&](QByteArrayView line) {
        bool valid = true;
        const QString text = decodeUtf8(line, valid);
        return reader.add(text, valid ? QString() : notUtf8);
    });
    return reader.finish();
}

LoadResult loadCsv(const QString &fileName, AliasTable &table, Problems &problems)
{
    table.clear();
    const WholeFile file = readWholeFile(fileName, maxTableFileBytes);
    if (!file.opened)
        return LoadResult::NotOpened;
    if (!file.isRead()) {
        problems.append(
                problemOf(Problem::Error, fileName, QStringLiteral("can't be read: %1").arg(file.error)));
        return LoadResult::NotRead;
    }
    table = csvTable(file.bytes, fileName, problems);
    return LoadResult::Loaded;
}

} // namespace rostrel
