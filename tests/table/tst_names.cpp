// Names as the mail system compares them: the full case folding, checked
// against postalias where it compares names in UTF-8.

#include "table/names.h"
#include "table/nameindex.h"
#include "table/deliveries.h"
#include "postalias.h"

#include <QtTest>

using namespace rostrel;

// Qt Test calls the slot with _data first, then runs the slot of the same name once for each row,
// so a new case needs a row there and no change to the test itself.
class TestNames : public QObject
{
    Q_OBJECT

private slots:
    void foldedName_data();
    void foldedName();
    void postaliasFoldsAlike_data();
    void postaliasFoldsAlike();
    void keyHash_data();
    void keyHash();
    void listHash_data();
    void listHash();
    void privilegedNames_data();
    void privilegedNames();
    void markedNames_data();
    void markedNames();
};

void TestNames::foldedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folded");

    QTest::newRow("ASCII") << "MAILER-Daemon" << "mailer-daemon";
    QTest::newRow("Latin letters with marks") << "\u00c4RGER \u0141ukasz" << "\u00e4rger \u0142ukasz";
    // A fold may lengthen a name: the ligature U+FB06 becomes "st", so 9 characters give the 10 of
    // "postmaster".
    QTest::newRow("a ligature of two letters") << "Po\ufb06master" << "postmaster";
    QTest::newRow("capital sharp s") << "Gru\u1e9e" << "gruss";
    QTest::newRow("sharp s") << "stra\u00dfe" << "strasse";
    QTest::newRow("Kelvin sign") << "\u212a" << "k";
    QTest::newRow("long s") << "\u017ftaff" << "staff";
    // Lower case alone would keep the final sigma U+03C2; the fold turns it into the plain sigma
    // U+03C3, so this row tells the two apart.
    QTest::newRow("final sigma") << "\u039f\u03b4\u03cc\u03c2" << "\u03bf\u03b4\u03cc\u03c3";
    QTest::newRow("one character to three") << "\u0390" << "\u03b9\u0308\u0301";
    QTest::newRow("dotted capital I, not the Turkish fold") << "\u0130" << "i\u0307";
    // In a QString this letter is two UTF-16 units, a surrogate pair; folding unit by unit would
    // leave it unchanged.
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
    // The rows are shared, so each name folded by foldedName is put to postalias too. A row added
    // there must hold a name that can stand between double quotes in an aliases file as it is:
    // postaliasFoldsAlike escapes nothing.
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
    // The whole list of keys is compared, so the alias must be there under the folded name and
    // under no other.
    QCOMPARE(postalias.dump("aliases").keys(), QStringList{folded});
}

// Makes a main with QCoreApplication and no GUI, so the tests run without a display. The slots
// defined below it still count, as the macro needs only the class above.
QTEST_GUILESS_MAIN(TestNames)
// Names of each length around the words of eight bytes that the hash
// takes, each against the same name in other cases and against names one
// byte away from it.
void TestNames::keyHash_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("alike");

    // 21 letters, taken at sizes 1 to 21: 8 bytes fill one word, 9 leave one byte over, 16 fill
    // two words and 21 leave five bytes over.
    const QByteArray letters = "PostMaster-Of-Example";
    for (int size = 1; size <= letters.size(); ++size) {
        const QByteArray name = letters.left(size);
        QTest::addRow("%d bytes, lower case", size) << name << name.toLower();
        QTest::addRow("%d bytes, upper case", size) << name << name.toUpper();
    }
    // Only ASCII letters fold; "@" and "`" stand next to "A" and "a", "[" and
    // "{" next to "Z" and "z".
    QTest::newRow("signs next to the letters") << QByteArray("@[`{ab") << QByteArray("@[`{AB");
    // The two bytes of each accented letter are the same in both names; only "caf" changes case.
    QTest::newRow("outside ASCII") << QByteArray("caf\xc3\xa9-\xc3\x89") << QByteArray("CAF\xc3\xa9-\xc3\x89");
}

void TestNames::keyHash()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, alike);

    QCOMPARE(rostrel::keyHash(name), rostrel::keyHash(alike));
    QVERIFY(sameKey(name, alike));
    QSet<size_t> others{rostrel::keyHash(name)};
    for (qsizetype i = 0; i < name.size(); ++i) {
        // "@" and "`" differ only in bit 0x20, the bit between upper and lower case, and so do "["
        // and "{". A hash that set this bit in each byte would take "@[`{ab" and "``[`{ab"-like
        // changes for one name; the byte 0xc3 tries the same outside ASCII.
        for (const char other : {'\x40', '\x5b', '\x60', '\x7b', '\xc3', 'x'}) {
            QByteArray changed = name;
            changed[i] = other;
            // Some changes give the same key and must be passed over: the "x" of "Example"
            // replaced by "x", or "@" by "@".
            if (!sameKey(changed, name))
                QVERIFY2(rostrel::keyHash(changed) != rostrel::keyHash(name), changed.constData());
        }
        // From the empty name up to one byte short of the whole: for "Pos" the set holds the
        // hashes of "", "P", "Po" and "Pos", four in all.
        others.insert(rostrel::keyHash(name.left(i)));
    }
    QCOMPARE(others.size(), name.size() + 1); // each shorter name has a hash of its own
}

void TestNames::listHash_data()
{
    QTest::addColumn<QByteArrayList>("list");
    QTest::addColumn<QByteArrayList>("other");

    QTest::newRow("order") << QByteArrayList{"ann", "bob"} << QByteArrayList{"bob", "ann"};
    // Both lists join to the bytes "annbob", so the hash has to take in where each item ends.
    QTest::newRow("where one ends") << QByteArrayList{"ann", "bob"} << QByteArrayList{"annb", "ob"};
    QTest::newRow("joined") << QByteArrayList{"ann", "bob"} << QByteArrayList{"annbob"};
    QTest::newRow("an empty item") << QByteArrayList{"ann"} << QByteArrayList{"ann", ""};
    // Unlike keyHash, the hash of a list tells upper from lower case.
    QTest::newRow("case") << QByteArrayList{"Ann@example.org"} << QByteArrayList{"ann@example.org"};
    // The item is 24 bytes, three whole words of eight, and differs in the last byte of the third.
    QTest::newRow("last byte of a long item")
            << QByteArrayList{"someone.else@example.org"} << QByteArrayList{"someone.else@example.orh"};
    QTest::newRow("a byte of a word") << QByteArrayList{"someone.else@example.org"}
                                      << QByteArrayList{"somEone.else@example.org"};
}

void TestNames::listHash()
{
    QFETCH(QByteArrayList, list);
    QFETCH(QByteArrayList, other);

    // Each call starts a ListHash of its own, so nothing added for one list carries over to the
    // next.
    const auto hashOf = [](const QByteArrayList &items) {
        ListHash hash;
        for (const QByteArray &item : items)
            hash.add(item);
        return hash.value();
    };
    // The same items must give the same value from two separate ListHash objects.
    QCOMPARE(hashOf(list), hashOf(list));
    QVERIFY(hashOf(list) != hashOf(other));
}

void TestNames::privilegedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("privileged");

    // Each name gives five rows: "root", "ROOT", "roots", "roo" and "roox". A name added here must
    // not become another privileged one by such a change, or a row that expects false would fail.
    for (const char *name : {"root", "postmaster", "abuse", "mailer-daemon", "hostmaster", "webmaster", "security"}) {
        const QString text = QString::fromLatin1(name);
        QTest::newRow(name) << text << true;
        QTest::addRow("%s in upper case", name) << text.toUpper() << true;
        QTest::addRow("%s, one letter more", name) << text + u's' << false;
        QTest::addRow("%s, one letter less", name) << text.chopped(1) << false;
        QTest::addRow("%s, its last letter another", name) << text.chopped(1) + u'x' << false;
    }
    QTest::newRow("MAILER-DAEMON") << "MAILER-DAEMON" << true;
    QTest::newRow("mailer_daemon") << "mailer_daemon" << false;
    // The Cyrillic letter U+043E stays itself when folded, so the name never becomes "root".
    QTest::newRow("a look-alike in Cyrillic") << "r\u043e\u043et" << false;
    QTest::newRow("o with diaeresis") << "r\u00f6ot" << false;
    QTest::newRow("empty") << "" << false;
}

void TestNames::privilegedNames()
{
    QFETCH(QString, name);
    QFETCH(bool, privileged);
    QCOMPARE(isPrivilegedAlias(QStringView(name)), privileged);
    // The overload for UTF-8 bytes must agree with the one for UTF-16. The array toUtf8 returns
    // lives until the comparison is done, which is as long as the view needs it.
    QCOMPARE(isPrivilegedAlias(QByteArrayView(name.toUtf8())), privileged);
}

// Lets the test table hold these types in its columns. The macro must stand outside a namespace
// and before markedNames_data uses the types.
Q_DECLARE_METATYPE(MapForm)
Q_DECLARE_METATYPE(MarkedName)

// The names whose every change a summary marks: in a virtual alias table,
// the privileged names under every domain, as a plain key, and each
// catch-all.
void TestNames::markedNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<MapForm>("form");
    QTest::addColumn<MarkedName>("marked");

    const MapForm aliases = MapForm::Aliases, table = MapForm::Virtual;
    QTest::newRow("root") << QByteArray("root") << aliases << MarkedName::Privileged;
    QTest::newRow("another alias") << QByteArray("staff") << aliases << MarkedName::None;
    // The form decides: the same name is privileged in the virtual table of the next row.
    QTest::newRow("a key in an aliases file") << QByteArray("postmaster@example.org") << aliases << MarkedName::None;
    QTest::newRow("postmaster of a domain") << QByteArray("postmaster@example.org") << table << MarkedName::Privileged;
    QTest::newRow("abuse of another domain") << QByteArray("abuse@mail.example.net") << table << MarkedName::Privileged;
    QTest::newRow("in capitals") << QByteArray("ABUSE@Example.ORG") << table << MarkedName::Privileged;
    for (const char *name : {"root", "mailer-daemon", "hostmaster", "webmaster", "security"})
        QTest::addRow("%s of a domain", name) << QByteArray(name) + "@example.org" << table << MarkedName::Privileged;
    QTest::newRow("a plain key") << QByteArray("postmaster") << table << MarkedName::Privileged;
    QTest::newRow("another user of a domain") << QByteArray("sales@example.org") << table << MarkedName::None;
    // The whole part before "@" is compared, with the extension: "postmaster+x" is not cut down to
    // "postmaster".
    QTest::newRow("an address extension") << QByteArray("postmaster+x@example.org") << table << MarkedName::None;
    QTest::newRow("a domain named so") << QByteArray("ann@postmaster") << table << MarkedName::None;
    QTest::newRow("a catch-all") << QByteArray("@example.org") << table << MarkedName::CatchAll;
    // Nothing stands before the "@", and that makes it a catch-all, whatever the domain is called.
    QTest::newRow("a catch-all of a privileged name") << QByteArray("@root") << table << MarkedName::CatchAll;
    QTest::newRow("a look-alike of postmaster") << QByteArray("p\xd0\xbestmaster@example.org") << table
                                                << MarkedName::None;
}

void TestNames::markedNames()
{
    QFETCH(QByteArray, name);
    QFETCH(MapForm, form);
    QFETCH(MarkedName, marked);
    QCOMPARE(markedName(name, form), marked);
}

#include "tst_names.moc"
