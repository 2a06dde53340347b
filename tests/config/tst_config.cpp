// The settings store: set/value/has/values and the entries they keep.

#include "config/config.h"

#include <QtTest>

class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void caseVariantsShareOneUpperEntry();
    void repeatedSwitch();
    void lookupsAndUsedMarks();
    void valuesMarksMatches();
};

void TestConfig::caseVariantsShareOneUpperEntry()
{
    Config config;
    config.set("-r", "a.csv", "", "");
    config.set("-R", "b.csv", "", "");

    QCOMPARE(config.keys, (QStringList{"-r", "-R"}));
    QCOMPARE(config.keyValues, (QStringList{"a.csv", "b.csv"}));
    QCOMPARE(config.upperKeys, QStringList{"-R"});
    QCOMPARE(config.upperValues, QStringList{"b.csv"});
    QVERIFY(config.has("-r"));
    QVERIFY(config.has("-R"));
    QCOMPARE(config.value("-r", "none"), QStringLiteral("b.csv"));

    Config upperOnly;
    upperOnly.set("-R", "x.csv", "", "");
    QVERIFY(!upperOnly.has("-r"));
    QCOMPARE(upperOnly.value("-r", ""), QStringLiteral("x.csv"));
}

void TestConfig::repeatedSwitch()
{
    Config config;
    config.set("-r", "a", "a", "first");
    config.set("-r", "b", "b c", "second");

    QCOMPARE(config.keys, QStringList{"-r"});
    QCOMPARE(config.keyValues, QStringList{"b"});
    QCOMPARE(config.keyRests, QStringList{"b c"});
    QCOMPARE(config.keyComments, QStringList{"first"});
    QCOMPARE(config.upperComments, QStringList{"first"});
    QCOMPARE(config.historyValues, (QStringList{"a", "b"}));
    QCOMPARE(config.historyRests, (QStringList{"a", "b c"}));
    QCOMPARE(config.historyComments, (QStringList{"first", "second"}));
    QCOMPARE(config.historyUpperKeys, (QStringList{"-R", "-R"}));
    QCOMPARE(config.usedMarks.size(), 2);
}

void TestConfig::lookupsAndUsedMarks()
{
    Config config;
    config.set("Alpha", "1", "", "");
    config.set("beta", "2", "", "");

    QCOMPARE(config.value("gamma", "default"), QStringLiteral("default"));
    QCOMPARE(config.usedMarks, QByteArray(2, '\0'));

    QVERIFY(config.has("beta"));
    QVERIFY(!config.has("BETA"));
    QCOMPARE(config.usedMarks, QByteArray(2, '\0'));

    QCOMPARE(config.value("BETA", "default"), QStringLiteral("2"));
    QCOMPARE(config.usedMarks, QByteArray("\0\1", 2));
    QCOMPARE(config.value("alpha", ""), QStringLiteral("1"));
    QCOMPARE(config.usedMarks, QByteArray("\1\1", 2));

    // The mark goes to the entry's place in upperKeys, which differs from its
    // place in keys and in the history once two keys differ only in case.
    Config cased;
    cased.set("-r", "a", "", "");
    cased.set("-R", "b", "", "");
    cased.set("-x", "c", "", "");
    QCOMPARE(cased.upperKeys, (QStringList{"-R", "-X"}));
    QCOMPARE(cased.value("-x", ""), QStringLiteral("c"));
    QCOMPARE(cased.usedMarks, QByteArray("\0\1\0", 3));
}

void TestConfig::valuesMarksMatches()
{
    Config config;
    config.set("-i", "one", "", "");
    config.set("-o", "two", "", "");
    config.set("-i", "three", "", "");

    QCOMPARE(config.values("-i", config.historyKeys, config.historyValues),
             (QStringList{"one", "three"}));
    QCOMPARE(config.usedMarks, QByteArray("\1\0\1", 3));
    QCOMPARE(config.values("-I", config.historyKeys, config.historyValues), QStringList{});
    QCOMPARE(config.values("-o", config.keys, config.keyValues), QStringList{"two"});
    QCOMPARE(config.usedMarks, QByteArray("\1\1\1", 3));
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
