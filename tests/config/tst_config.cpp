// The settings store: the command-line reader, set/value/has/values and the
// entries they keep, and init's choice of the settings file.

#include "argv.h"
#include "config/config.h"
#include "messagecapture.h"

#include <QtTest>

// Checks the settings store by filling a Config, through set, readArgs or init, and comparing its
// public lists with what the calls should have left there. The by-key lists, the upper-case lists
// and the history are checked side by side, since one call feeds them all under different rules.
// Lookups are checked for their result and for the used mark they leave behind. The tests of init
// read real files by relative name, so they rely on initTestCase having made the shared temporary
// folder the working directory; a test that moves elsewhere must come back to it.
class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls a slot ending in _data first, then runs the slot of the same name once for
    // each row it added.
    void readArgs_data();
    void readArgs();
    void caseVariantsShareOneUpperEntry();
    void repeatedSwitch();
    void lookupsAndUsedMarks();
    void valuesMarksMatches();
    void argumentsTwiceAndInAnotherCase();
    void settingsFileChoice_data();
    void settingsFileChoice();
    void initWithoutAnySettingsFile();

private:
    // Stays the working directory between tests; its files go when the test object is destroyed.
    QTemporaryDir dir;
};

// Qt Test runs this before the other slots, and skips them if a check in here fails. Each file
// holds a single line, so a test can tell from the value of "from" which file was read.
void TestConfig::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir::setCurrent(dir.path()));
    const QList<QPair<QString, QByteArray>> files{
            {"config.cfg", "from default\n"},
            {"a.cfg", "from a\n"},
            {"b.cfg", "from b\n"},
    };
    // The QFile closes at the end of each turn, which puts its content on disk before init opens
    // it.
    for (const auto &[name, content] : files) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
}

// The last three columns run in parallel: entry i of values and rests belongs to entry i of keys.
// A value is the one argument right after its switch, while a rest joins everything up to the next
// key with spaces.
void TestConfig::readArgs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("rests");

    // Here in.csv comes before any switch and gets no entry. The -5 counts twice: it is the value
    // of -n and also a key of its own, so the rest of -n ends before it and stays empty.
    QTest::newRow("switches, values and a negative number")
            << QStringList{"prog", "in.csv", "-r", "table.csv", "-w", "-n", "-5", "-x"}
            << QStringList{"-r", "-w", "-n", "-5", "-x"}
            << QStringList{"table.csv", "", "-5", "", ""}
            << QStringList{"table.csv", "", "", "", ""};
    QTest::newRow("rest gathers every value") << QStringList{"prog", "-r", "a", "b", "c"}
                                             << QStringList{"-r"} << QStringList{"a"}
                                             << QStringList{"a b c"};
    QTest::newRow("program path only") << QStringList{"prog"} << QStringList{} << QStringList{}
                                       << QStringList{};
    // Without even a program path the reader must cope with an empty list and add nothing.
    QTest::newRow("nothing at all") << QStringList{} << QStringList{} << QStringList{}
                                    << QStringList{};
    QTest::newRow("switch as the last argument")
            << QStringList{"prog", "-r"} << QStringList{"-r"} << QStringList{""} << QStringList{""};
    QTest::newRow("decimal negatives are values")
            << QStringList{"prog", "-a", "-0.5", "-b", "-.5"}
            << QStringList{"-a", "-0.5", "-b", "-.5"}
            << QStringList{"-0.5", "", "-.5", ""} << QStringList{"", "", "", ""};
    // Only the argument right after the switch can be its value, so -n takes 1. The -2 then opens
    // its own entry, which takes 3.
    QTest::newRow("a negative number ends the rest")
            << QStringList{"prog", "-n", "1", "-2", "3"} << QStringList{"-n", "-2"}
            << QStringList{"1", "3"} << QStringList{"1", "3"};
    QTest::newRow("a switch is no value") << QStringList{"prog", "-a", "-x"}
                                          << QStringList{"-a", "-x"} << QStringList{"", ""}
                                          << QStringList{"", ""};
    // A minus alone is not taken as a value: -w stays empty, and the minus becomes a key that
    // takes x.
    QTest::newRow("lone minus is a switch of its own")
            << QStringList{"prog", "-w", "-", "x"} << QStringList{"-w", "-"}
            << QStringList{"", "x"} << QStringList{"", "x"};
    QTest::newRow("lone minus before a switch")
            << QStringList{"prog", "-r", "-", "-w"} << QStringList{"-r", "-", "-w"}
            << QStringList{"", "", ""} << QStringList{"", "", ""};
    QTest::newRow("lone minus last") << QStringList{"prog", "-c", "-"} << QStringList{"-c", "-"}
                                     << QStringList{"", ""} << QStringList{"", ""};
    // The rest is " x" because the empty argument is joined like the others: nothing, a space,
    // then x.
    QTest::newRow("empty argument is a value")
            << QStringList{"prog", "-k", "", "x"} << QStringList{"-k"} << QStringList{""}
            << QStringList{" x"};
    QTest::newRow("free-standing arguments before the first switch")
            << QStringList{"prog", "a", "b", "-k", "v"} << QStringList{"-k"} << QStringList{"v"}
            << QStringList{"v"};
    QTest::newRow("non-ASCII digit after minus")
            << QStringList{"prog", "-n", QString::fromUtf8("-\u0663")}
            << QStringList{"-n", QString::fromUtf8("-\u0663")}
            << QStringList{QString::fromUtf8("-\u0663"), ""} << QStringList{"", ""};
    // The one-half sign is numeric to Unicode but not a decimal digit, so a test by QChar::isDigit
    // alone would fail this row.
    QTest::newRow("non-ASCII fraction after minus")
            << QStringList{"prog", "-n", QString::fromUtf8("-\u00bd")}
            << QStringList{"-n", QString::fromUtf8("-\u00bd")}
            << QStringList{QString::fromUtf8("-\u00bd"), ""} << QStringList{"", ""};
    QTest::newRow("non-ASCII letter after minus")
            << QStringList{"prog", "-n", QString::fromUtf8("-\u00e9")}
            << QStringList{"-n", QString::fromUtf8("-\u00e9")} << QStringList{"", ""}
            << QStringList{"", ""};
    // A digit further along does not make a number; the x right after the minus decides that this
    // is a switch.
    QTest::newRow("a letter after minus, a digit after it")
            << QStringList{"prog", "-n", "-x5"} << QStringList{"-n", "-x5"} << QStringList{"", ""}
            << QStringList{"", ""};
    QTest::newRow("UTF-8 decoded") << QStringList{"prog", "-r", QString::fromUtf8("\u0141\u00f3d\u017a.csv")}
                                   << QStringList{"-r"}
                                   << QStringList{QString::fromUtf8("\u0141\u00f3d\u017a.csv")}
                                   << QStringList{QString::fromUtf8("\u0141\u00f3d\u017a.csv")};
    // The first argument is read like the others, so a program path with a leading minus becomes a
    // key.
    QTest::newRow("program path that looks like a switch")
            << QStringList{"-prog", "x"} << QStringList{"-prog"} << QStringList{"x"}
            << QStringList{"x"};
}

void TestConfig::readArgs()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);
    QFETCH(QStringList, rests);

    Config config;
    Argv argv(arguments);
    config.readArgs(argv.argc(), argv.argv());

    // Keeps the whole command line, with the program path and the free-standing arguments that get
    // no entry.
    QCOMPARE(config.args, arguments);
    QCOMPARE(config.keys, keys);
    QCOMPARE(config.keyValues, values);
    QCOMPARE(config.keyRests, rests);
    // Arguments carry no comment, yet the list still grows by one for each key to stay in step
    // with the others.
    QCOMPARE(config.keyComments, QStringList(keys.size(), QString()));
    // The history equals the by-key lists here only because no row repeats a switch.
    QCOMPARE(config.historyKeys, keys);
    QCOMPARE(config.historyValues, values);
    // One zero byte for each entry: reading alone marks nothing as used.
    QCOMPARE(config.usedMarks, QByteArray(keys.size(), '\0'));
    QCOMPARE(config.fileName, QString());
    QCOMPARE(config.fileLines, QStringList());
}

// Exact spellings get separate entries in keys, but share one in upperKeys, where the later value
// wins. value goes by the upper-case entry, so asking for -r gives b.csv although keyValues still
// holds a.csv for it.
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

    // has compares the exact spelling and value does not, so a false has does not mean that value
    // will fall back to its default.
    Config upperOnly;
    upperOnly.set("-R", "x.csv", "", "");
    QVERIFY(!upperOnly.has("-r"));
    QCOMPARE(upperOnly.value("-r", ""), QStringLiteral("x.csv"));
}

// A repeated key replaces its value and rest but keeps its first comment, in the upper-case lists
// too. The history drops nothing and gains an entry for each call.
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
    // Marks are counted by history entry, so there are two although keys holds one.
    QCOMPARE(config.usedMarks.size(), 2);
}

// Only a value call that finds its key sets a mark; falling back to the default, or asking has,
// leaves the marks alone.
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
    // The length is given because the literal starts with a zero byte, where a plain C string
    // would end.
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
    // -X is at place 1 in upperKeys, so the middle byte is set, though -x itself is third in keys
    // and in the history.
    QCOMPARE(cased.usedMarks, QByteArray("\0\1\0", 3));
}

// Unlike value, values compares the exact spelling and returns every match in order. It marks each
// match at its place in the key list passed in, here 0 and 2 for -i.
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
    // -o is at place 1 in keys as well as in the history, so the remaining mark is the one set.
    QCOMPARE(config.values("-o", config.keys, config.keyValues), QStringList{"two"});
    QCOMPARE(config.usedMarks, QByteArray("\1\1\1", 3));
}

// The same switch twice keeps one entry with the later value and rest;
// -r and -R are two entries and one upper-case one.
void TestConfig::argumentsTwiceAndInAnotherCase()
{
    Config twice;
    Argv repeated({"prog", "-r", "a", "-r", "b", "c"});
    twice.readArgs(repeated.argc(), repeated.argv());
    QCOMPARE(twice.keys, QStringList{"-r"});
    QCOMPARE(twice.keyValues, QStringList{"b"});
    QCOMPARE(twice.keyRests, QStringList{"b c"});
    QCOMPARE(twice.historyKeys, (QStringList{"-r", "-r"}));
    QCOMPARE(twice.usedMarks.size(), 2);

    Config cased;
    Argv argv({"prog", "-r", "a.csv", "-R", "b.csv"});
    cased.readArgs(argv.argc(), argv.argv());
    QCOMPARE(cased.keys, (QStringList{"-r", "-R"}));
    QCOMPARE(cased.upperKeys, QStringList{"-R"});
    QVERIFY(cased.has("-r"));
    QCOMPARE(cased.value("-r", ""), QStringLiteral("b.csv"));

    Config upperOnly;
    Argv upper({"prog", "-R", "x.csv"});
    upperOnly.readArgs(upper.argc(), upper.argv());
    QVERIFY(!upperOnly.has("-r"));
    QCOMPARE(upperOnly.value("-r", ""), QStringLiteral("x.csv"));

    // Arguments read twice add to what is there.
    Config again;
    // The program path is kept in args both times but never becomes a key, having no leading
    // minus.
    Argv first({"prog", "-a"});
    Argv second({"prog", "-b"});
    again.readArgs(first.argc(), first.argv());
    again.readArgs(second.argc(), second.argv());
    QCOMPARE(again.args, (QStringList{"prog", "-a", "prog", "-b"}));
    QCOMPARE(again.keys, (QStringList{"-a", "-b"}));
}

// In the folder of initTestCase: config.cfg, a.cfg and b.cfg each set
// "from" to their name.
void TestConfig::settingsFileChoice_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("readSettingsFile");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("from");

    QTest::newRow("default name") << QStringList{"prog"} << true << "config.cfg" << "default";
    QTest::newRow("-c") << QStringList{"prog", "-c", "a.cfg"} << true << "a.cfg" << "a";
    QTest::newRow("-config") << QStringList{"prog", "-config", "b.cfg"} << true << "b.cfg" << "b";
    QTest::newRow("-CONFIG") << QStringList{"prog", "-CONFIG", "b.cfg"} << true << "b.cfg" << "b";
    QTest::newRow("-C") << QStringList{"prog", "-C", "a.cfg"} << true << "a.cfg" << "a";
    // The order of the names given to init decides, not the order on the command line: -config is
    // listed after -c and wins, as the next row shows with the two swapped.
    QTest::newRow("-config beats -c")
            << QStringList{"prog", "-c", "a.cfg", "-config", "b.cfg"} << true << "b.cfg" << "b";
    QTest::newRow("-config beats a later -c")
            << QStringList{"prog", "-config", "b.cfg", "-c", "a.cfg"} << true << "b.cfg" << "b";
    // -c and -C share one upper-case entry, so the later value, a.cfg, is the one init finds.
    QTest::newRow("the later of two -c") << QStringList{"prog", "-c", "b.cfg", "-C", "a.cfg"} << true
                                         << "a.cfg" << "a";
    // A switch given without a value still counts: its empty name falls back neither to -c nor to
    // config.cfg, and no file is read.
    QTest::newRow("empty -config beats -c")
            << QStringList{"prog", "-c", "a.cfg", "-config"} << true << "" << "";
    QTest::newRow("-c without a value") << QStringList{"prog", "-c"} << true << "" << "";
    QTest::newRow("-c followed by a switch") << QStringList{"prog", "-c", "-w"} << true << "" << "";
    // The argument after -c is a switch, so a.cfg becomes the value of -w instead.
    QTest::newRow("-c followed by a switch, then a name")
            << QStringList{"prog", "-c", "-w", "a.cfg"} << true << "" << "";
    QTest::newRow("-c with a value, then without") << QStringList{"prog", "-c", "a.cfg", "-c"} << true << ""
                                                   << "";
    QTest::newRow("-c after a name") << QStringList{"prog", "a.cfg", "-c"} << true << "" << "";
    QTest::newRow("not asked to read") << QStringList{"prog", "-c", "a.cfg"} << false << "" << "";
    QTest::newRow("not asked to read the default") << QStringList{"prog"} << false << "" << "";
}

// An empty from column means that no file was read, which must also leave the file name and the
// file lines empty, without a message.
void TestConfig::settingsFileChoice()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, readSettingsFile);
    QFETCH(QString, fileName);
    QFETCH(QString, from);

    MessageCapture capture;
    Config config;
    Argv argv(arguments);
    config.init(argv.argc(), argv.argv(), readSettingsFile, "config.cfg", {"-c", "-config"});

    QCOMPARE(config.fileName, fileName);
    QCOMPARE(config.value("from", ""), from);
    QCOMPARE(config.args, arguments);
    QCOMPARE(config.fileLines, from.isEmpty() ? QStringList() : QStringList{"from " + from});
    QCOMPARE(capture.messages(), QStringList());
    // Each file switch given stays an entry, with its used mark set; the
    // command line's entries come before the file's.
    for (const QString &argument : arguments) {
        if (argument.toUpper() != "-C" && argument.toUpper() != "-CONFIG")
            continue;
        // has sets no mark, so the mark checked below was left by init. It is set even for a
        // switch that lost to another, and when no file was to be read.
        QVERIFY(config.has(argument));
        const qsizetype at = config.upperKeys.indexOf(argument.toUpper());
        QCOMPARE(int(config.usedMarks.at(at)), 1);
    }
    // Entries are added in order, so the file's one entry ends the history if the file was read
    // after the command line.
    if (!from.isEmpty())
        QCOMPARE(config.historyKeys.last(), QStringLiteral("from"));
}

// No config.cfg and no -c: the store holds the command line alone, and the
// debug message says which file was not there.
void TestConfig::initWithoutAnySettingsFile()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(empty.path()));

    MessageCapture capture;
    Config config;
    // Set by hand to show that init clears an old name even when it opens no file.
    config.fileName = "stale.cfg";
    Argv argv({"prog", "-w"});
    config.init(argv.argc(), argv.argv(), true, "config.cfg", {"-c", "-config"});
    // Goes back before the comparisons, since a failing QCOMPARE returns at once and would leave
    // later tests in a folder that is about to be removed.
    QDir::setCurrent(previous);

    QCOMPARE(capture.messages(), QStringList{"Can't open config file :  \"config.cfg\""});
    QCOMPARE(config.fileName, QString());
    QCOMPARE(config.keys, QStringList{"-w"});
    QCOMPARE(config.args, (QStringList{"prog", "-w"}));
    QCOMPARE(config.fileLines, QStringList());
    QCOMPARE(config.readErrors(), QStringList()); // the default file is optional

    // A file that a switch named must be there, even under the default name.
    for (const QStringList &arguments : {QStringList{"prog", "-c", "config.cfg"}, QStringList{"prog", "-CONFIG", "config.cfg"}}) {
        Config named;
        Argv namedArgv(arguments);
        // Moves to the empty folder for init alone, because config.cfg does exist in the folder
        // the other tests share.
        QVERIFY(QDir::setCurrent(empty.path()));
        named.init(namedArgv.argc(), namedArgv.argv(), true, "config.cfg", {"-c", "-config"});
        QDir::setCurrent(previous);
        QCOMPARE(named.readErrors(),
                 QStringList{"the settings file config.cfg can't be read: No such file or directory"});
    }

    // Asked to read nothing, the name of a file read before is dropped all the same.
    Config quiet;
    quiet.fileName = "stale.cfg";
    // The working directory has a config.cfg again here, so it is the false flag that keeps the
    // name empty.
    quiet.init(argv.argc(), argv.argv(), false, "config.cfg", {"-c", "-config"});
    QCOMPARE(quiet.fileName, QString());
}

// Makes a main with a QCoreApplication, so the test needs no display. The moc file is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
