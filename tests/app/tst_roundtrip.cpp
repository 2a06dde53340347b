// The round trip of a site that edits its aliases in a spreadsheet:
// import the aliases file, let LibreOffice Calc open and save the table,
// convert it back. Through .ods and .xlsx the mail system reads what it
// read before, postalias the judge; through CSV, whatever Calc changed is
// told, in a warning or a refusal, never silently.

#include "libreoffice.h"
#include "postalias.h"
#include "runprocess.h"
#include "scratchfiles.h"

#include <QtTest>

namespace {

Result runRostrel(const QString &dir, const QStringList &arguments)
{
    writeFile(dir + "/config.cfg", ""); // no settings, and nothing said about them
    return run(dir, QStringLiteral(ROSTREL_EXECUTABLE), arguments,
               {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"});
}

// The members that a spreadsheet is known to change in a CSV file, each
// the one member of an alias of its own.
const QList<QByteArray> touchy{"007",   "0800", "1e5",  "+1555", "1.50", "2024-01-02",   "12:30",
                               "50%",   "true", "=sum", "\xc5\x82", "\xc3\xbc", "\"a\tb\""};

// A member list longer than a spreadsheet cell takes in a CSV line, but in
// cells of its own.
QByteArray longList()
{
    QByteArray members;
    for (int i = 0; i < 5000; ++i)
        members += (i ? ", " : "") + QByteArray("member") + QByteArray::number(i) + "@example.org";
    return members;
}

QByteArray aliasesOf(const QList<QByteArray> &members)
{
    QByteArray file = "root: ann\n";
    for (qsizetype i = 0; i < members.size(); ++i)
        file += "m" + QByteArray::number(i) + ": " + members.at(i) + ", bob\n";
    return file;
}

} // namespace

class TestRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void throughASheet_data();
    void throughASheet();
    void throughCsvNothingChangesUntold();

private:
    std::unique_ptr<QTemporaryDir> dir;
    CalcSession calc;
};

void TestRoundTrip::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestRoundTrip::throughASheet_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("ods") << "ods";
    QTest::newRow("xlsx") << "xlsx";
}

// Every touchy member, and a list of 5,000 members, come back as they were.
void TestRoundTrip::throughASheet()
{
    QFETCH(QString, format);
    SKIP_UNLESS_LIBREOFFICE();
    SKIP_UNLESS_POSTALIAS();
    writeFile(dir->filePath("original"), aliasesOf(touchy + QList<QByteArray>{longList()}));
    const Result imported = runRostrel(dir->path(), {"--import", "original", "-o", "table." + format});
    QCOMPARE(imported.exitCode, 0);
    QVERIFY(QDir(dir->path()).mkdir("saved"));
    const QString saved = calc.convert(dir->filePath("table." + format), format, dir->filePath("saved"));
    QVERIFY(!saved.isEmpty());
    const Result back = runRostrel(dir->path(), {"-r", saved, "-w", "-x", "-o", "back"});
    QCOMPARE(back.errors, QString());
    QCOMPARE(back.exitCode, 0);
    const Postalias postalias(dir->path());
    QString errors;
    QVERIFY2(postalias.compilesCleanly("original", errors), qPrintable(errors));
    QVERIFY2(postalias.compilesCleanly("back", errors), qPrintable(errors));
    const QMap<QString, QString> before = postalias.dump("original"), after = postalias.dump("back");
    QCOMPARE(after.size(), touchy.size() + 2);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(after.value(it.key()), it.value());
}

// Each touchy member in a CSV table of its own, opened by Calc as a person
// opening it would (special numbers detected), once in UTF-8 and once in
// the "Western Europe" character set, and saved as CSV: where the mail
// system would read another alias, the import or the conversion said so,
// or the conversion refused the table.
void TestRoundTrip::throughCsvNothingChangesUntold()
{
    SKIP_UNLESS_LIBREOFFICE();
    SKIP_UNLESS_POSTALIAS();
    QStringList tables;
    QMap<QString, QString> importSaid;
    for (qsizetype i = 0; i < touchy.size(); ++i) {
        const QString name = QString("t%1").arg(i);
        writeFile(dir->filePath(name + ".aliases"), aliasesOf({touchy.at(i)}));
        const Result imported = runRostrel(dir->path(), {"--import", name + ".aliases", "-o", name + ".csv"});
        QCOMPARE(imported.exitCode, 0);
        importSaid.insert(name, imported.errors);
        tables.append(dir->filePath(name + ".csv"));
    }
    const Postalias postalias(dir->path());
    int changed = 0;
    for (const auto &[charset, reading] : {std::pair{"UTF-8", calcCsvReading.arg(1033)},
                                           std::pair{"Western Europe", calcCsvReading.arg(1033).replace(",76,", ",1,")}}) {
        const QString savedDir = dir->filePath(QString("saved-") + (charset[0] == 'U' ? "utf8" : "west"));
        QVERIFY(QDir().mkpath(savedDir));
        QStringList saved;
        for (const QString &table : tables) {
            saved.append(calc.convert(table, calcCsvFilter.arg(1), savedDir, reading));
            QVERIFY(!saved.last().isEmpty());
        }
        for (qsizetype i = 0; i < touchy.size(); ++i) {
            const QString name = QString("t%1").arg(i);
            const Result back = runRostrel(dir->path(), {"-r", saved.at(i), "-w", "-x", "-o", name + ".back"});
            QString errors;
            QVERIFY2(postalias.compilesCleanly(name + ".aliases", errors), qPrintable(errors));
            const bool same = back.exitCode == 0 && postalias.compilesCleanly(name + ".back", errors)
                    && postalias.dump(name + ".back") == postalias.dump(name + ".aliases");
            if (same)
                continue;
            ++changed;
            const bool told = back.exitCode != 0 || !back.errors.isEmpty() || !importSaid.value(name).isEmpty();
            QVERIFY2(told, qPrintable(QString("%1 (%2) changed through Calc untold").arg(QString::fromUtf8(touchy.at(i)), charset)));
        }
    }
    // Calc does change some of them: the test would prove nothing otherwise.
    QVERIFY(changed > 0);
}

QTEST_GUILESS_MAIN(TestRoundTrip)
#include "tst_roundtrip.moc"
