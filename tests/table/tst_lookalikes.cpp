// Look-alike names: mixed scripts, compatibility characters, and names that
// look like other aliases of the table or like the names every site has.

#include "table/aliaschecks.h"
#include "table/lookalikes.h"
#include "table/skeletons_p.h"
#include "problems.h"

#include <QtTest>

using namespace rostrel;

class TestLookalikes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lookalikes_data();
    void lookalikes();
    void asciiCharacterSkeletons();
    void asciiNameSkeletons_data();
    void asciiNameSkeletons();
    void icuWork_data();
    void icuWork();
};

namespace {

// The warnings of findLookalikes on `table`, over the aliases that the row
// checks accept, as buildAliasLines runs it.
QStringList lookalikeWarnings(const AliasTable &table)
{
    Problems checked;
    AliasRowChecker checker("t.csv", checked);
    for (qsizetype i = 0; i < table.size(); ++i) {
        bool quote = false;
        checker.accepts(table, i, quote);
    }
    Problems found;
    findLookalikes(table, checker.aliasRows(), "t.csv", found);
    return described(found);
}

} // namespace

void TestLookalikes::lookalikes_data()
{
    QTest::addColumn<AliasTable>("table");
    QTest::addColumn<QStringList>("warnings");

    const QString warning = "warning: t.csv:%1: alias \"%2\" %3";
    const QString compatible = "is written with compatibility characters (fullwidth letters, ligatures and "
                               "the like) for \"%1\"";
    QTest::newRow("names outside ASCII that are what they seem")
            << AliasTable{{"A", "caf\u00e9", "a"}, {"A", "\u0142ukasz", "b"}, {"A", "\u00c4rger", "c"},
                          {"A", "\u0438\u0432\u0430\u043d", "d"}, {"A", "\u03c3\u03bf\u03c6\u03af\u03b1", "e"},
                          {"A", "\u5c71\u7530taro", "f"}, {"A", "\u0645\u0631\u064a\u0645-info", "g"},
                          {"A", "root", "h"}, {"A", "lukasz", "i"}, {"A", "arger", "j"}}
            << QStringList{};
    // Among them, the names that look alike in any ASCII font.
    QTest::newRow("ASCII names never look like each other")
            << AliasTable{{"A", "m", "a"}, {"A", "rn", "b"}, {"A", "l", "c"}, {"A", "1", "d"}, {"A", "I", "e"},
                          {"A", "r00t", "f"}, {"A", "caf\u00e9", "g"}}
            << QStringList{};
    QTest::newRow("mixed scripts")
            << AliasTable{{"A", "r\u043e\u043et", "a"}, {"A", "\u0410nna", "b"}, {"A", "\u03b1lpha", "c"},
                          {"A", "a\u03b1\u0430", "d"}}
            << QStringList{warning.arg("1", "r\u043e\u043et", "mixes the scripts Latin and Cyrillic; it looks like "
                                                            "\"root\""),
                           warning.arg("2", "\u0410nna", "mixes the scripts Cyrillic and Latin"),
                           warning.arg("3", "\u03b1lpha", "mixes the scripts Greek and Latin"),
                           warning.arg("4", "a\u03b1\u0430", "mixes the scripts Latin, Greek and Cyrillic")};
    QTest::newRow("compatibility characters")
            << AliasTable{{"A", "\uff50\uff4f\uff53\uff54master", "a"}, {"A", "\ufb01les", "b"},
                          {"A", "\u2460x", "c"}}
            << QStringList{warning.arg("1", "\uff50\uff4f\uff53\uff54master",
                                       compatible.arg("postmaster") + "; it looks like \"postmaster\""),
                           warning.arg("2", "\ufb01les", compatible.arg("files")),
                           warning.arg("3", "\u2460x", compatible.arg("1x"))};
    // The later of two look-alikes names the earlier, whichever is ASCII.
    QTest::newRow("two aliases that look alike")
            << AliasTable{{"A", "ape", "a"}, {"A", "\u0430\u0440\u0435", "b"}, {"A", "\u0441\u0430t", "c"},
                          {"A", "cat", "d"}, {"A", "cafe\u0301", "e"}, {"A", "caf\u00e9", "f"}}
            << QStringList{warning.arg("2", "\u0430\u0440\u0435", "looks like the alias \"ape\" on line 1"),
                           warning.arg("3", "\u0441\u0430t", "mixes the scripts Cyrillic and Latin"),
                           warning.arg("4", "cat", "looks like the alias \"\u0441\u0430t\" on line 3"),
                           warning.arg("6", "caf\u00e9", "looks like the alias \"cafe\u0301\" on line 5")};
    // An ASCII name's skeleton is made a character at a time: "m" is "rn"
    // and "1" is "l" to ICU, and so to a name outside ASCII (Latin with
    // Armenian is no mix of scripts to warn of).
    QTest::newRow("ASCII characters that look like others")
            << AliasTable{{"A", "m", "a"}, {"A", "r\u057c", "b"}, {"A", "rn", "c"}, {"A", "a1", "d"},
                          {"A", "\u0430l", "e"}, {"A", "S0", "f"}, {"A", "\u0405O", "g"}}
            << QStringList{warning.arg("2", "r\u057c", "looks like the alias \"m\" on line 1"),
                           warning.arg("3", "rn", "looks like the alias \"r\u057c\" on line 2"),
                           warning.arg("5", "\u0430l", "mixes the scripts Cyrillic and Latin; it looks like the "
                                                      "alias \"a1\" on line 4"),
                           warning.arg("7", "\u0405O", "mixes the scripts Cyrillic and Latin; it looks like the "
                                                      "alias \"S0\" on line 6")};
    QTest::newRow("the first of several look-alikes is named")
            << AliasTable{{"A", "\u0440ay", "a"}, {"A", "pay", "b"}, {"A", "\u0440\u0430y", "c"}}
            << QStringList{warning.arg("1", "\u0440ay", "mixes the scripts Cyrillic and Latin"),
                           warning.arg("2", "pay", "looks like the alias \"\u0440ay\" on line 1"),
                           warning.arg("3", "\u0440\u0430y", "mixes the scripts Cyrillic and Latin; it looks like the "
                                                            "alias \"\u0440ay\" on line 1")};
    // The mail system ignores the case of ASCII letters; so do look-alikes,
    // in either case: a Cyrillic capital T looks like T, its small letter
    // like no t; a Cyrillic capital I looks like I, and not like i.
    QTest::newRow("the case of letters ignored")
            << AliasTable{{"A", "ROO\u0422", "a"}, {"A", "m\u0430iler-daemon", "b"}, {"A", "\u0410BUSE", "c"},
                          {"A", "PAY", "d"}, {"A", "\u0440ay", "e"}, {"A", "roo\u0442", "f"},
                          {"A", "MA\u0406LER-DAEMON", "g"}, {"A", "anna", "h"}, {"A", "\u0410nn\u0430", "i"}}
            << QStringList{warning.arg("1", "ROO\u0422", "mixes the scripts Latin and Cyrillic; it looks like "
                                                       "\"root\""),
                           warning.arg("2", "m\u0430iler-daemon", "mixes the scripts Latin and Cyrillic; it looks like "
                                                                "\"MAILER-DAEMON\""),
                           warning.arg("3", "\u0410BUSE", "mixes the scripts Cyrillic and Latin; it looks like "
                                                         "\"abuse\""),
                           warning.arg("5", "\u0440ay", "mixes the scripts Cyrillic and Latin; it looks like the "
                                                       "alias \"PAY\" on line 4"),
                           warning.arg("6", "roo\u0442", "mixes the scripts Latin and Cyrillic"),
                           warning.arg("7", "MA\u0406LER-DAEMON", "mixes the scripts Latin and Cyrillic; it looks like "
                                                                 "\"MAILER-DAEMON\""),
                           warning.arg("9", "\u0410nn\u0430", "mixes the scripts Cyrillic and Latin; it looks like the "
                                                            "alias \"anna\" on line 8")};
    // Names that fold to one are one to a mail system that compares names
    // folded (the row checks warn about them), not look-alikes.
    QTest::newRow("names that fold to one")
            << AliasTable{{"A", "postmaster", "a"}, {"A", "po\ufb06master", "b"}, {"A", "\u00c4rger", "c"},
                          {"A", "\u00e4rger", "d"}}
            << QStringList{warning.arg("2", "po\ufb06master", compatible.arg("postmaster"))};
    // Only the aliases that the file holds are compared.
    QTest::newRow("rows left out")
            << AliasTable{{"A", "r\u043e\u043et"}, {"A", "x", "y"}, {"A", "\u0445", "z"}, {"A", "X", "w"},
                          {"A", "\u0441\u200b", "v"}, {"A", "c", "u"}}
            << QStringList{warning.arg("3", "\u0445", "looks like the alias \"x\" on line 2")};
}

void TestLookalikes::lookalikes()
{
    QFETCH(AliasTable, table);
    QFETCH(QStringList, warnings);

    QCOMPARE(lookalikeWarnings(table), warnings);
}

// The skeletons of the ASCII characters are made before the work is
// counted: once per process, at the first table outside ASCII.
void TestLookalikes::initTestCase()
{
    const SpoofChecker spoof;
    QVERIFY(spoof.isOpen());
    AsciiSkeletons::of(spoof);
}

// ICU's skeleton of an ASCII name is its characters' skeletons one after
// the other: for every character, and every two of them, so that every
// place where two pieces meet is seen.
void TestLookalikes::asciiCharacterSkeletons()
{
    const SpoofChecker spoof;
    const AsciiSkeletons &skeletons = AsciiSkeletons::of(spoof);
    for (int a = 0; a < 128; ++a) {
        QVERIFY2(skeletons.holds(char(a)), qPrintable(QString::number(a)));
        QCOMPARE(skeletons.skeletonOf(QByteArray(1, char(a))), spoof.skeleton(QString(QChar(a))));
        for (int b = 0; b < 128; ++b) {
            const QByteArray pair{char(a), char(b)};
            const std::optional<QString> made = skeletons.skeletonOf(pair);
            QVERIFY(made);
            if (*made != spoof.skeleton(QString::fromLatin1(pair)))
                QFAIL(qPrintable(QString("%1 %2: %3 against ICU's %4").arg(a).arg(b).arg(*made,
                                                                           spoof.skeleton(QString::fromLatin1(pair)))));
        }
    }
    // The pieces are not the characters themselves everywhere.
    QCOMPARE(skeletons.of('m'), u"rn");
    QCOMPARE(skeletons.of('1'), u"l");
}

void TestLookalikes::asciiNameSkeletons_data()
{
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("none") << QByteArray();
    QTest::newRow("well-known") << QByteArray("MAILER-DAEMON");
    QTest::newRow("letters that look like others") << QByteArray("mmrn1lI|0O");
    QTest::newRow("signs") << QByteArray("\"a%b`c\"");
    QTest::newRow("an address") << QByteArray("first.last+tag@example.org");
    QTest::newRow("control characters") << QByteArray("a\tb\x01\x7f");
    QByteArray printable;
    for (char c = ' '; c <= '~'; ++c)
        printable += c;
    QTest::newRow("every printable character, three times") << printable.repeated(3);
}

void TestLookalikes::asciiNameSkeletons()
{
    QFETCH(QByteArray, name);

    const SpoofChecker spoof;
    QCOMPARE(AsciiSkeletons::of(spoof).skeletonOf(name), spoof.skeleton(QString::fromLatin1(name)));
}

void TestLookalikes::icuWork_data()
{
    QTest::addColumn<AliasTable>("table");
    QTest::addColumn<int>("checkers");
    QTest::addColumn<int>("skeletons");

    QList<QStringList> ascii;
    for (int i = 0; i < 1000; ++i)
        ascii.append({"A", QString("user%1").arg(i), "a@example.org"});
    ascii.append({"A", "m", "b"});
    ascii.append({"A", "a1", "c"});
    // Two keys, its small and its capital letters, of each name outside
    // ASCII; none of an ASCII name, nor of root and the others.
    QTest::newRow("ASCII names alone") << AliasTable::fromRows(ascii) << 0 << 0;
    QList<QStringList> one = ascii;
    one.append({"A", "j\u00fcrgen", "d"});
    QTest::newRow("one name outside ASCII") << AliasTable::fromRows(one) << 1 << 2;
    QList<QStringList> lookalikes = one;
    lookalikes.append({"A", "\u0430l", "e"});
    lookalikes.append({"A", "r\u057c", "f"});
    lookalikes.append({"A", "rn", "g"});
    QTest::newRow("names outside ASCII that look like ASCII ones") << AliasTable::fromRows(lookalikes) << 1 << 6;
}

// A table of ASCII names opens no spoof checker; ICU skeletons only the
// names outside ASCII.
void TestLookalikes::icuWork()
{
    QFETCH(AliasTable, table);
    QFETCH(int, checkers);
    QFETCH(int, skeletons);

    const SpoofChecker::Work before = SpoofChecker::work();
    lookalikeWarnings(table);
    const SpoofChecker::Work after = SpoofChecker::work();
    QCOMPARE(after.checkersOpened - before.checkersOpened, checkers);
    QCOMPARE(after.skeletonsMade - before.skeletonsMade, skeletons);
}

QTEST_GUILESS_MAIN(TestLookalikes)
#include "tst_lookalikes.moc"
