// Reading a table file (declared in tablefile.h).

#include "table/tablefile.h"

#include "files/wholefile.h"

#include <QFile>
#include <QFileInfo>

namespace rostrel {

namespace {

// The first bytes of the file, enough to tell its format; false, with
// the reason in `error`, when it can't be opened.
bool readHead(const QString &fileName, QByteArray &head, QString &error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    head = file.read(64 * 1024);
    return true;
}

// The format the name of a file that can't be opened says: that of its
// extension, CSV for any other.
TableFormat formatByName(const QString &fileName)
{
    TableFormat format = TableFormat::Csv;
    return formatOfName(fileName, format) ? format : TableFormat::Csv;
}

// A pipe, a FIFO or standard input can be read once only: read whole, it
// is taken as CSV, and a spreadsheet coming that way is refused.
LoadResult loadStream(const QString &fileName, AliasTable &table, Problems &problems, TableOrigin &origin)
{
    const WholeFile file = readTableFile(fileName, problems);
    if (!file.opened) {
        origin.format = formatByName(fileName);
        origin.openError = file.error;
        return LoadResult::NotOpened;
    }
    if (!file.isRead())
        return LoadResult::NotRead;
    QString mismatch;
    const TableFormat format = detectTableFormat(file.bytes, QString(), mismatch);
    if (format != TableFormat::Csv || file.bytes.startsWith("PK")) {
        problems.append(problemOf(Problem::Error, fileName,
                                  QStringLiteral("is %1, which is read from a file, not from a pipe")
                                          .arg(format == TableFormat::Csv ? QStringLiteral("a zip file")
                                                                          : formatDescription(format))));
        return LoadResult::NotRead;
    }
    table = csvTable(file.bytes, fileName, problems);
    origin.encoding = csvEncodingOf(file.bytes);
    return LoadResult::Loaded;
}

} // namespace

QString notOpenedMessage(const QString &fileName, const TableOrigin &origin)
{
    return QStringLiteral("Can't open %1 as %2 to read: %3")
            .arg(fileName,
                 origin.format == TableFormat::Csv ? QStringLiteral("a CSV file")
                                                   : QStringLiteral("a spreadsheet"),
                 origin.openError);
}

LoadResult loadTable(const QString &fileName, const QString &sheet, AliasTable &table, Problems &problems,
                     TableOrigin &origin)
{
    table.clear();
    origin = TableOrigin();
    const auto noSheet = [&] {
        problems.append(problemOf(
                Problem::Error, fileName,
                QStringLiteral("has no sheet \"%1\": it is a CSV file, not a spreadsheet").arg(sheet)));
        table.clear();
        return LoadResult::NotRead;
    };
    if (fileName == QLatin1String("-") || !QFileInfo(fileName).isFile()) {
        const LoadResult result = loadStream(fileName, table, problems, origin);
        return result == LoadResult::Loaded && !sheet.isEmpty() ? noSheet() : result;
    }
    QByteArray head;
    if (!readHead(fileName, head, origin.openError)) {
        origin.format = formatByName(fileName);
        return LoadResult::NotOpened;
    }
    QString mismatch;
    const TableFormat format = detectTableFormat(head, fileName, mismatch);
    if (format == TableFormat::Csv && !mismatch.isEmpty() && head.startsWith("PK")) {
        problems.append(problemOf(Problem::Error, fileName, mismatch.mid(fileName.size() + 1)));
        return LoadResult::NotRead;
    }
    if (!mismatch.isEmpty())
        problems.append(
                problemOf(Problem::Warning, fileName,
                          QStringLiteral("%1, and is read as such").arg(mismatch.mid(fileName.size() + 1))));
    if (format == TableFormat::Csv) {
        origin.encoding = csvEncodingOf(head);
        return sheet.isEmpty() ? loadCsv(fileName, table, problems, &origin.openError) : noSheet();
    }
    return loadSheet(fileName, format, sheet, table, problems, origin);
}

} // namespace rostrel
