// Alias line generation (declared in aliaslines.h).

#include "aliases/aliaslines.h"

#include <algorithm>

namespace {

QString aliasLine(const QStringList &row)
{
    return QStringLiteral("%1:\t").arg(row.at(1)) + row.mid(2).join(QStringLiteral(", "));
}

QString commentLine(const QStringList &row)
{
    QString line = QStringLiteral("# ");
    for (qsizetype k = 1; k < row.size(); ++k)
        line += row.at(k) + u' ';
    return line;
}

} // namespace

QStringList buildAliasLines(const AliasTable &table, const QString &source, QStringList &problems)
{
    QStringList lines;
    bool blankWritten = false;
    for (qsizetype i = 0; i < table.size(); ++i) {
        const QStringList &row = table.at(i);
        const QString tag = rowTag(row);
        if (tag == u"A") {
            if (row.size() < 2) {
                problems.append(QStringLiteral("%1:%2: alias row without a name; no line written")
                                        .arg(source).arg(i + 1));
                continue;
            }
            lines.append(aliasLine(row));
            blankWritten = false;
        } else if (tag == u"C") {
            lines.append(commentLine(row));
            blankWritten = false;
        } else if (tag == u"B" && !blankWritten) {
            lines.append(QString());
            blankWritten = true;
        }
    }
    return lines;
}

bool isOutsideAscii(const QString &line)
{
    // The same answer as comparing the line with its Latin-1 bytes read back
    // as UTF-8: any character above U+007F changes in that round trip.
    return std::any_of(line.begin(), line.end(), [](QChar c) { return c.unicode() > 0x7f; });
}
