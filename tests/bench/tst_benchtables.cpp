// The benchmarks' tables (bench/make_table) and the baseline they are
// measured against (bench/plain_converter): Rostrel converts each shape
// without a word on standard error, the plain converter writes the same
// aliases below the header (bench_conversion's ratios rest on it), and the
// mail system reads the file as written.

#include "postalias.h"
#include "rostrelprocess.h"
#include "scratchfiles.h"

#include <QTemporaryDir>
#include <QtTest>

class TestBenchTables : public QObject
{
    Q_OBJECT

private slots:
    void plainConverterAgrees_data();
    void plainConverterAgrees();
};

namespace {

QByteArray madeTable(const QStringList &arguments)
{
    QProcess make;
    make.start(QStringLiteral(ROSTREL_MAKE_TABLE), arguments);
    if (!make.waitForFinished(60000) || make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0)
        return {};
    return make.readAllStandardOutput();
}

QByteArray belowHeader(const QByteArray &file)
{
    QList<QByteArray> lines = file.split('\n');
    return lines.size() > 5 ? lines.mid(5).join('\n') : QByteArray();
}

// The first line of `file` that begins with `start`, up to its end.
QByteArray lineStarting(const QByteArray &file, const QByteArray &start)
{
    const qsizetype at = file.startsWith(start) ? 0 : file.indexOf('\n' + start);
    if (at < 0)
        return {};
    const qsizetype from = at == 0 ? 0 : at + 1;
    return file.mid(from, file.indexOf('\n', from) - from);
}

} // namespace

void TestBenchTables::plainConverterAgrees_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("siteShape");

    QTest::newRow("site, 1% beyond ASCII") << QStringList{"3000", "1"} << true;
    QTest::newRow("site, 1% beyond ASCII, another seed") << QStringList{"3000", "7"} << true;
    QTest::newRow("site, 10% beyond ASCII") << QStringList{"3000", "1", "--beyond-ascii", "10"} << true;
    QTest::newRow("site, all beyond ASCII") << QStringList{"3000", "2", "--beyond-ascii", "100"} << true;
    QTest::newRow("site, ASCII alone") << QStringList{"3000", "3", "--beyond-ascii", "0"} << true;
    QTest::newRow("old shape") << QStringList{"3000", "1", "--old-shape"} << false;
}

void TestBenchTables::plainConverterAgrees()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, siteShape);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray table = madeTable(arguments);
    QVERIFY(!table.isEmpty());
    QCOMPARE(madeTable(arguments), table); // the same for the same seed
    if (siteShape) {
        // What makes the shape a site's, which the plain converter must
        // read as Rostrel does.
        QVERIFY(table.contains(",\"\"\"|/usr/bin/ticketd --queue "));
        QVERIFY(table.contains(",:include:/etc/mail/lists/"));
        QVERIFY(table.contains("\nA,\""));
        QVERIFY(table.contains(",,\n"));
        QVERIFY(table.contains("\n\n") && table.contains("\nC,\"Berlin, 2nd floor\","));
        const bool beyondAscii = arguments.last() != "0";
        QCOMPARE(std::any_of(table.begin(), table.end(), [](char c) { return uchar(c) >= 0x80; }), beyondAscii);
    }
    writeFile(dir.filePath("t.csv"), table);

    const Result first = rostrelFromCron(dir.path(), {"-c", "/dev/null", "-r", "t.csv", "-w", "-x"});
    QCOMPARE(first.errors, QString());
    QCOMPARE(first.exitCode, 0);
    const Result again = rostrelFromCron(dir.path(), {"-c", "/dev/null", "-r", "t.csv", "-w", "-x"});
    QCOMPARE(again.errors, QString());
    QCOMPARE(again.output, QString());
    QCOMPARE(again.exitCode, 0);

    QVERIFY(QDir(dir.path()).mkdir("plain"));
    const Result plain = run(dir.filePath("plain"), QStringLiteral(ROSTREL_PLAIN_CONVERTER), {"../t.csv", "aliases"});
    QCOMPARE(plain.exitCode, 0);
    const QByteArray written = readFile(dir.filePath("aliases"));
    QVERIFY(!belowHeader(written).isEmpty());
    QCOMPARE(belowHeader(readFile(dir.filePath("plain/aliases"))), belowHeader(written));

    if (!siteShape)
        return;
    // The mail system reads a name with a space and a command as the sheet
    // shows them.
    const QByteArray quotedName = lineStarting(written, "\"");
    QVERIFY(!quotedName.isEmpty());
    SKIP_UNLESS_POSTALIAS();
    const Postalias postalias(dir.path());
    QString errors;
    QVERIFY2(postalias.compilesCleanly("aliases", errors), qPrintable(errors));
    const qsizetype nameEnd = quotedName.indexOf("\":\t");
    QCOMPARE(postalias.query("aliases", QString::fromUtf8(quotedName.mid(1, nameEnd - 1))),
             QString::fromUtf8(quotedName.mid(nameEnd + 3)));
    const qsizetype commandStart = written.indexOf(":\t\"|");
    QVERIFY(commandStart > 0);
    const qsizetype commandLine = written.lastIndexOf('\n', commandStart) + 1;
    const QByteArray commandName = written.mid(commandLine, commandStart - commandLine);
    const QByteArray commandMembers = written.mid(commandStart + 2, written.indexOf('\n', commandStart) - commandStart - 2);
    QVERIFY(commandMembers.startsWith("\"|/usr/bin/ticketd --queue ") && commandMembers.endsWith('"'));
    QCOMPARE(postalias.query("aliases", QString::fromUtf8(commandName)), QString::fromUtf8(commandMembers));
}

QTEST_GUILESS_MAIN(TestBenchTables)
#include "tst_benchtables.moc"
