// CSV loading (declared in csvtable.h).

#include "aliases/csvtable.h"

#include "text/text.h"

#include <QFile>
#include <QTextStream>

QStringList csvRow(const QString &line)
{
    QStringList row;
    QString cell;
    for (QString rest = line; rest != QLatin1String("");) {
        rest = takeCsvItem(rest, cell);
        if (cell.startsWith(u'#'))
            break;
        if (!cell.isEmpty())
            row.append(cell);
    }
    if (row.isEmpty())
        row = QStringList{QStringLiteral("B"), QString(), QString()};
    return row;
}

bool loadCsv(const QString &fileName, AliasTable &table)
{
    table.clear();
    QFile file(fileName);
    // An empty name is not tried: QFile would print a warning of its own.
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    while (!in.atEnd())
        table.append(csvRow(in.readLine()));
    return true;
}
