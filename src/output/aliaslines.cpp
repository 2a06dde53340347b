// Alias line generation (declared in aliaslines.h).

#include "output/aliaslines.h"

#include "table/aliaschecks.h"
#include "table/lookalikes.h"
#include "table/loops.h"

namespace rostrel {

namespace {

QString aliasLine(const QStringList &row, bool quote)
{
    QString line;
    line.reserve(aliasLineSize(row));
    if (quote)
        line += u'"' + row.at(1) + u'"';
    else
        line += row.at(1);
    line += QLatin1String(":\t");
    for (qsizetype j = 2; j < row.size(); ++j) {
        if (j > 2)
            line += QLatin1String(", ");
        line += row.at(j);
    }
    return line;
}

QString commentLine(const QStringList &row)
{
    QString line = QStringLiteral("# ");
    for (qsizetype k = 1; k < row.size(); ++k)
        line += row.at(k) + u' ';
    return line;
}

} // namespace

QStringList buildAliasLines(const AliasTable &table, const QString &source, Problems &problems)
{
    QStringList lines;
    AliasRowChecker checker(source, problems);
    bool blankWritten = false;
    for (qsizetype i = 0; i < table.size(); ++i) {
        const QStringList &row = table.at(i);
        if (hasTag(row, u"A")) {
            bool quote = false;
            if (!checker.accepts(i, row, quote))
                continue;
            lines.append(aliasLine(row, quote));
            blankWritten = false;
        } else if (hasTag(row, u"C")) {
            lines.append(commentLine(row));
            blankWritten = false;
        } else if (hasTag(row, u"B") && !blankWritten) {
            lines.append(QString());
            blankWritten = true;
        }
    }
    findLookalikes(table, checker.aliasRows(), source, problems);
    findLoops(table, checker.aliasRows(), source, problems);
    return lines;
}

} // namespace rostrel
