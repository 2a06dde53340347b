// Flat OpenDocument spreadsheets (.fods) written by the tests, with cells
// of every type: what LibreOffice writes, without needing it.

#ifndef ROSTREL_FLATSHEET_H
#define ROSTREL_FLATSHEET_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

using Rows = QList<QStringList>;

// One cell of a flat OpenDocument sheet, written compactly:
// "text" a text cell, "" an empty one, "n:7" a number showing 7,
// "d:2024-01-02" a date, "b:TRUE" a boolean, "p:50%" a percentage,
// "f:ann" a formula showing the text ann, "e:#NAME?" a formula giving
// that error, "2:a|b" a text cell of two paragraphs (a line break).
inline QString cellXml(const QString &cell)
{
    const auto shown = [](const QString &text) {
        return QStringLiteral("<text:p>%1</text:p>").arg(text.toHtmlEscaped());
    };
    if (cell.isEmpty())
        return QStringLiteral("<table:table-cell/>");
    const QString kind = cell.left(2), value = cell.mid(2);
    if (kind == u"n:")
        return QStringLiteral("<table:table-cell office:value-type=\"float\" office:value=\"%1\">%2</table:table-cell>")
                .arg(value, shown(value));
    if (kind == u"d:")
        return QStringLiteral("<table:table-cell office:value-type=\"date\" office:date-value=\"%1\">%2</table:table-cell>")
                .arg(value, shown(value));
    if (kind == u"b:")
        return QStringLiteral("<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\">%1</table:table-cell>")
                .arg(shown(value));
    if (kind == u"p:")
        return QStringLiteral("<table:table-cell office:value-type=\"percentage\" office:value=\"0.5\">%1</table:table-cell>")
                .arg(shown(value));
    if (kind == u"f:")
        return QStringLiteral("<table:table-cell table:formula=\"of:=&quot;%1&quot;\" office:value-type=\"string\" "
                              "office:string-value=\"%1\">%2</table:table-cell>")
                .arg(value.toHtmlEscaped(), shown(value));
    if (kind == u"e:")
        return QStringLiteral("<table:table-cell table:formula=\"of:=foo()\" office:value-type=\"float\" "
                              "office:value=\"0\">%1</table:table-cell>")
                .arg(shown(value));
    if (kind == u"2:")
        return QStringLiteral("<table:table-cell office:value-type=\"string\">%1%2</table:table-cell>")
                .arg(shown(value.section(u'|', 0, 0)), shown(value.section(u'|', 1)));
    return QStringLiteral("<table:table-cell office:value-type=\"string\">%1</table:table-cell>").arg(shown(cell));
}

// A flat OpenDocument spreadsheet of one sheet `name` holding `rows`.
inline QByteArray flatSheet(const Rows &rows, const QString &name = "Sheet1")
{
    QString xml = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
            "<office:body><office:spreadsheet><table:table table:name=\"%1\">")
                          .arg(name.toHtmlEscaped());
    for (const QStringList &row : rows) {
        xml += QStringLiteral("<table:table-row>");
        for (const QString &cell : row)
            xml += cellXml(cell);
        xml += QStringLiteral("</table:table-row>");
    }
    xml += QStringLiteral("</table:table></office:spreadsheet></office:body></office:document>\n");
    return xml.toUtf8();
}

#endif // ROSTREL_FLATSHEET_H
