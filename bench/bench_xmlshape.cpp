// XML shape benchmark: what the worst sheet within each bound of the shape
// of a sheet's XML (src/sheet/sheetinput_p.h: 256 elements deep, 128
// attributes on one element, 256 attributes and 16 MiB of start tags on the
// open elements together, 16 MiB in one tag) costs the real program, beside
// a plain sheet of aliases of the same size in the same run; then the
// attacks past the bounds, which are refused.
//
//   bench_xmlshape [--program PATH] [MiB]   default MiB: 48
//
// Each sheet is a .fods of about MiB mebibytes, and an .ods whose
// content.xml is the same XML; beyond its first row (an alias), a hostile
// sheet is all elements the reader passes over, shaped to the bound. Each
// file is read three times, the files taking turns, with rostrel -c
// /dev/null -r FILE -n -x (a dry run, as cron would run it); the table
// shows the fastest time, its ratio to the plain sheet of the same format,
// the largest peak and what the run said first. --program runs another
// build (an older version) in its place.

#include "programrun.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <cstdio>
#include <functional>

namespace {

const int runsPerFile = 3;

const QByteArray namespaces = " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                              " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
                              " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";

QByteArray cell(const QByteArray &text)
{
    return "<table:table-cell office:value-type=\"string\"><text:p>" + text + "</text:p></table:table-cell>";
}

QByteArray aliasRow(qint64 n)
{
    const QByteArray number = QByteArray::number(n);
    return "<table:table-row>" + cell("A") + cell("alias" + number) + cell("user" + number)
            + cell("list" + number) + "</table:table-row>";
}

// `count` attributes " <prefix>a000000=\"<value>\"", ...
QByteArray attributes(int count, const QByteArray &prefix = "", const QByteArray &value = "")
{
    QByteArray all;
    for (int i = 0; i < count; ++i)
        all += ' ' + prefix + 'a' + QByteArray::number(i).rightJustified(6, '0') + "=\"" + value + '"';
    return all;
}

// `count` namespaces declared, their prefixes as long as "office":
// " xmlns:p00000=\"urn:x\"", ...
QByteArray declarations(int count, char letter)
{
    QByteArray all;
    for (int i = 0; i < count; ++i)
        all += " xmlns:" + QByteArray(1, letter) + QByteArray::number(i).rightJustified(5, '0')
                + "=\"urn:x\"";
    return all;
}

// A sheet of the shape: the table's start tag, and what fills it, a unit
// at a time (the unit's number given) until `bytes` are there.
struct Shape
{
    QString name;
    QByteArray tableAttributes; // beyond its name
    std::function<QByteArray(qint64 n)> unit;
    qint64 units = -1; // -1: as many as fill the size
};

// The XML of `shape`, as the root `root` ("office:document" for a .fods,
// "office:document-content" for content.xml) holds it.
QByteArray xmlOf(const Shape &shape, const QByteArray &root, qint64 bytes)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + namespaces
            + " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">";
    xml += "<office:body><office:spreadsheet><table:table table:name=\"aliases\"" + shape.tableAttributes
            + '>';
    xml += aliasRow(0);
    const QByteArray end = "</table:table></office:spreadsheet></office:body></" + root + ">\n";
    xml.reserve(bytes + (64 << 20));
    for (qint64 n = 1; shape.units < 0 || n <= shape.units; ++n) {
        const QByteArray unit = shape.unit(n);
        if (shape.units < 0 && n > 1 && xml.size() + unit.size() + end.size() > bytes)
            break; // within the size, and so within the bound of inflation
        xml += unit;
    }
    return xml + end;
}

QByteArray odsOf(const QByteArray &content)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QuaZip zip(&buffer);
    zip.setAutoClose(false);
    zip.open(QuaZip::mdCreate);
    const QList<QPair<QString, QByteArray>> members{
            {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}};
    for (const auto &[name, bytes] : members) {
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, name == "mimetype" ? 0 : Z_DEFLATED);
        file.write(bytes);
        file.close();
    }
    zip.close();
    return buffer.data();
}

struct Input
{
    QString shape;
    QString format;
    QString file;
    QString folder;
    qint64 fileBytes = 0;
    qint64 xmlBytes = 0;
    Measure best;
    QString said; // the first line of its errors
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QString firstLine(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    for (;;) {
        const QByteArray line = in.readLine().trimmed();
        if (line.isEmpty() && in.atEnd())
            return QString();
        if (!line.isEmpty() && !line.contains("rostrel.timing"))
            return QString::fromUtf8(line);
    }
}

QList<Shape> shapes()
{
    const QByteArray mebibyte(1 << 20, 'x');
    return {
            {"plain sheet", "", aliasRow},
            // The table lies four down: 252 more is 256.
            {"256 deep", "",
             [](qint64) { return QByteArray("<a>").repeated(252) + QByteArray("</a>").repeated(252); }},
            {"128 attributes an element", "", [](qint64) { return "<a" + attributes(128) + "/>"; }},
            // The root has five attributes, the table its name and 122
            // namespaces, their prefixes alike: each office: name of the
            // 128 attributes of an element is looked up past all of them.
            {"256 attributes open, 125 namespaces", declarations(122, 'p'),
             [](qint64) { return "<office:b" + attributes(128, "office:") + "/>"; }},
            // The table has its name and 127 namespaces, an element in it
            // 123 more: the name of each of the empty elements it holds is
            // looked up past all 250 (and the root's three).
            {"256 attributes open, 253 namespaces, short names", declarations(127, 'p'),
             [](qint64) {
                 return "<w" + declarations(123, 'q') + '>' + QByteArray("<office:b/>").repeated(100'000)
                         + "</w>";
             }},
            {"16 MiB of open start tags", "",
             [mebibyte](qint64) {
                 return QByteArray("<a b=\"" + mebibyte + "\">").repeated(15)
                         + QByteArray("</a>").repeated(15);
             }},
            {"a tag of 16 MiB, 128 attributes", "",
             [](qint64) { return "<a" + attributes(128, "", QByteArray(130'000, 'x')) + "/>"; }},
            // Past the bounds: the attacks.
            {"past: 9,000,000 deep", "", [](qint64) { return QByteArray("<a>").repeated(1'000'000); }, 9},
            {"past: 100,000 attributes an element", "",
             [](qint64) { return "<a" + attributes(100'000) + "/>"; }, 1},
    };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString rostrel = QCoreApplication::applicationDirPath() + "/../rostrel";
    if (arguments.size() >= 2 && arguments.first() == "--program") {
        rostrel = arguments.at(1);
        arguments = arguments.mid(2);
    }
    const qint64 mebibytes = arguments.isEmpty() ? 48 : arguments.first().toLongLong();
    if (mebibytes <= 0 || !QFile::exists(rostrel)) {
        fprintf(stderr, "usage: bench_xmlshape [--program PATH] [MiB]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    QList<Input> inputs;
    int index = 0;
    for (const Shape &shape : shapes()) {
        for (const QString format : {"fods", "ods"}) {
            const QByteArray xml = xmlOf(
                    shape, format == QLatin1String("fods") ? "office:document" : "office:document-content",
                    mebibytes << 20);
            const QByteArray file = format == QLatin1String("fods") ? xml : odsOf(xml);
            Input input{shape.name,
                        format,
                        dir.filePath(QString("t%1.%2").arg(index).arg(format)),
                        dir.filePath(QString("run%1").arg(index)),
                        file.size(),
                        xml.size(),
                        {},
                        {}};
            ++index;
            if (!QDir().mkpath(input.folder) || !writeFile(input.file, file)) {
                fprintf(stderr, "can't write %s\n", qPrintable(input.file));
                return 1;
            }
            inputs.append(input);
        }
    }
    for (int run = 0; run < runsPerFile; ++run)
        for (Input &input : inputs) {
            const QString errors = input.folder + "/errors";
            const Measure measure = runProgram(rostrel, {"-c", "/dev/null", "-r", input.file, "-n", "-x"},
                                               input.folder, errors);
            keepBest(input.best, measure, run == 0);
            input.said = firstLine(errors).replace(dir.path() + '/', QString());
        }

    printf("%s, sheets of %lld MiB of XML, fastest of %d runs\n\n", qPrintable(rostrel), qlonglong(mebibytes),
           runsPerFile);
    printf("| shape | format | file MiB | XML MiB | ms | ÷ plain | peak MiB | exit | said first |\n");
    printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const Input &input : inputs) {
        double plainMs = 0;
        for (const Input &plain : inputs)
            if (plain.shape == "plain sheet" && plain.format == input.format)
                plainMs = plain.best.totalMs;
        printf("| %s | %s | %.1f | %.1f | %.0f | %.2f | %.1f | %d | %s |\n", qPrintable(input.shape),
               qPrintable(input.format), input.fileBytes / 1048576.0, input.xmlBytes / 1048576.0,
               input.best.totalMs, plainMs > 0 ? input.best.totalMs / plainMs : 0.0,
               input.best.peakKiB / 1024.0, input.best.exitCode, qPrintable(input.said.left(150)));
    }
    return 0;
}
