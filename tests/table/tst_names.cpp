// Names as the mail system compares them: the full case folding, checked
// against postalias where it compares names in UTF-8.

#include "table/names.h"
#include "postalias.h"

#include <QtTest>

using namespace rostrel;

class TestNames : public QObject
{
    Q_OBJECT

private slots:
    void foldedName_data();
    void foldedName();
    void postaliasFoldsAlike_data();
    void postaliasFoldsAlike();
};

void TestNames::foldedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folded");

    QTest::newRow("ASCII") << "MAILER-Daemon" << "mailer-daemon";
    QTest::newRow("Latin letters with marks") << "\u00c4RGER \u0141ukasz" << "\u00e4rger \u0142ukasz";
    QTest::newRow("a ligature of two letters") << "Po\ufb06master" << "postmaster";
    QTest::newRow("capital sharp s") << "Gru\u1e9e" << "gruss";
    QTest::newRow("sharp s") << "stra\u00dfe" << "strasse";
    QTest::newRow("Kelvin sign") << "\u212a" << "k";
    QTest::newRow("long s") << "\u017ftaff" << "staff";
    QTest::newRow("final sigma") << "\u039f\u03b4\u03cc\u03c2" << "\u03bf\u03b4\u03cc\u03c3";
    QTest::newRow("one character to three") << "\u0390" << "\u03b9\u0308\u0301";
    QTest::newRow("dotted capital I, not the Turkish fold") << "\u0130" << "i\u0307";
    QTest::newRow("outside the BMP") << "\U00010400x" << "\U00010428x";
    QTest::newRow("Cyrillic") << "\u0418\u0432\u0430\u043d" << "\u0438\u0432\u0430\u043d";
}

void TestNames::foldedName()
{
    QFETCH(QString, name);
    QFETCH(QString, folded);

    QCOMPARE(rostrel::foldedName(name), folded);
}

void TestNames::postaliasFoldsAlike_data()
{
    foldedName_data();
}

// postalias with smtputf8_enable = yes keeps each alias under its folded
// name: the name foldedName gives.
void TestNames::postaliasFoldsAlike()
{
    QFETCH(QString, name);
    QFETCH(QString, folded);

    SKIP_UNLESS_POSTALIAS();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Postalias postalias(dir.path());
    writeFile(dir.filePath("postfix-config/main.cf"), "smtputf8_enable = yes\n");
    // A space in a name needs quotes.
    writeFile(dir.filePath("aliases"), '"' + name.toUtf8() + "\": x\n");
    QString errors;
    QVERIFY2(postalias.compilesCleanly("aliases", errors), qPrintable(errors));
    QCOMPARE(postalias.dump("aliases").keys(), QStringList{folded});
}

QTEST_GUILESS_MAIN(TestNames)
#include "tst_names.moc"
