// CSV loading (declared in csvtable.h).

#include "aliases/csvtable.h"

#include "text/text.h"

#include <QByteArrayView>
#include <QFile>
#include <QStringDecoder>

#include <optional>

namespace {

const QStringList blankRow{QStringLiteral("B"), QString(), QString()};

// The lines of `text`, cut at LF, CR LF and lone CR; a line end at the very
// end adds no empty line. T is QByteArrayView or QStringView.
template <typename T>
QList<T> splitLines(T text)
{
    QList<T> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        lines.append(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.sliced(start));
    return lines;
}

bool isAscii(QByteArrayView bytes)
{
    for (char b : bytes)
        if (static_cast<unsigned char>(b) >= 0x80)
            return false;
    return true;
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

// Control characters other than tab would end the alias line or cut it
// short in the aliases file, or hide in it.
std::optional<QChar> controlCharacter(const QStringList &row)
{
    for (const QString &cell : row)
        for (QChar c : cell)
            if (isControlCharacter(c) && c != u'\t')
                return c;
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
                if (tagIndex < 0)
                    tagIndex = cellIndex;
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
    TableReader(const QString &source, Problems &problems) : source(source), problems(problems) {}

    void add(const QString &line, bool validUtf8)
    {
        const qsizetype row = table.size();
        if (!validUtf8)
            error(row, QStringLiteral("not valid UTF-8; save the sheet as CSV with the character set "
                                      "UTF-8 (\"CSV UTF-8\")"));
        LineShape shape;
        table.append(splitRow(line, shape));
        checkRow(row, table.last(), shape);
        if (table.last() == blankRow)
            return;
        tagged = tagged || startsWithTag(table.last());
        if (firstSemicolon < 0 && line.contains(u';'))
            firstSemicolon = row;
        if (firstTab < 0 && line.contains(u'\t'))
            firstTab = row;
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
            error(row, QStringLiteral("a cell holds the control character U+%1; only a tab may stand "
                                      "in a cell").arg(c->unicode(), 4, 16, QLatin1Char('0')));
        if (shape.openQuote)
            error(row, QStringLiteral("a double quote opens a cell that the line does not close; a "
                                      "cell can't hold a line break"));
        if (shape.emptyName)
            error(row, QStringLiteral("the name cell is empty, so \"%1\" would be read as the name")
                               .arg(cells.at(1)));
        const QString meant = meantTag(cells.first());
        if (!meant.isEmpty())
            problems.append(problemAt(Problem::Warning, source, row,
                                      QStringLiteral("the row's tag \"%1\" is not \"%2\", so the row "
                                                     "gives no line").arg(cells.first(), meant)));
    }

    void error(qsizetype row, const QString &text)
    {
        problems.append(problemAt(Problem::Error, source, row, text));
    }

    const QString source;
    Problems &problems;
    AliasTable table;
    bool tagged = false;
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
        const bool valid = !decoder.hasError();
        for (QStringView line : splitLines(QStringView(text)))
            reader.add(line.toString(), valid || !line.contains(QChar::ReplacementCharacter));
        return reader.finish();
    }
    QByteArrayView bytes(content);
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes = bytes.sliced(3);
    for (QByteArrayView line : splitLines(bytes)) {
        bool valid = true;
        const QString text = decodeUtf8(line, valid);
        reader.add(text, valid);
    }
    return reader.finish();
}

bool loadCsv(const QString &fileName, AliasTable &table, Problems &problems)
{
    table.clear();
    QFile file(fileName);
    // An empty name is not tried: QFile would print a warning of its own.
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    table = csvTable(file.readAll(), fileName, problems);
    return true;
}
