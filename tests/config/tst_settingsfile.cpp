// Settings files: line kinds, comment blocks, includes, and appended lines.

#include "config/config.h"
#include "messagecapture.h"
#include "scratchfiles.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

// Checks how Config reads settings files and appends to them. Each test writes small files under
// relative names, reads them through a Config, and compares its lists of keys, values and lines,
// its errors and warnings, and the messages caught meanwhile. init() and cleanup() surround every
// data row with a scratch directory of its own, so rows can reuse names such as "test.cfg". The
// capture has to exist before the call whose messages it is to hold. The helper here builds the
// message expected for an include that can't be opened.
QString cannotOpen(const QString &name)
{
    return QStringLiteral("Can't open config file :  \"%1\"").arg(name);
}

} // namespace

// Qt Test finds the private slots by name: a slot ending in _data fills the table for the slot
// without that ending, which then runs once for each row. One object serves all the tests, so
// whatever one row changes in it would reach the next.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lineKinds_data();
    void lineKinds();
    void exampleFile();
    void includes_data();
    void includes();
    void includeOfMissingFile();
    void includeIsRelativeToWorkingDirectory();
    void includeLoopEnds_data();
    void includeLoopEnds();
    void includeChainStopsAtTheBound();
    void includeTreeStopsAtTheFileBound();
    void fileBeyondTheByteBound();
    void setAndAppendReadsBack();
    void setAndAppendWithoutFile();
    void passwordReadableByOthers_data();
    void passwordReadableByOthers();

private:
    // Owned by this object and set only between init() and cleanup(); a pointer, so that each row
    // can get a new directory while the test object lives on.
    ScratchWorkingDir *dir = nullptr;
};

void TestSettingsFile::init()
{
    dir = new ScratchWorkingDir;
    // A failed check here keeps the row from running, so a test doesn't write its files without a
    // valid directory.
    QVERIFY(dir->isValid());
}

void TestSettingsFile::cleanup()
{
    delete dir;
    dir = nullptr;
}

// keys, values and rests run in parallel, one item for each stored entry. The value is the first
// word after the key, or the quoted text; the rest is everything after the key up to a "#", blanks
// included. fileLines is a separate record: it also holds lines that a block skips, but not blank
// lines or lines that are only a comment.
void TestSettingsFile::lineKinds_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("rests");
    QTest::addColumn<QStringList>("fileLines");

    QTest::newRow("entry with comment")
            << QByteArray("-r  table.csv   # what to load\n") << QStringList{"-r"}
            << QStringList{"table.csv"} << QStringList{"  table.csv   "}
            << QStringList{"-r  table.csv   "};
    // The quotes group two words into one value and are dropped from it, but stay in the rest. The
    // word after them, "admins", is found in the rest alone.
    QTest::newRow("quoted value")
            << QByteArray("Owner \"Mail Team\" admins\n") << QStringList{"Owner"}
            << QStringList{"Mail Team"} << QStringList{" \"Mail Team\" admins"}
            << QStringList{"Owner \"Mail Team\" admins"};
    // A key without a value is stored with an empty one. Blanks after it still count as its rest,
    // so "-x  " gives two spaces there.
    QTest::newRow("key alone") << QByteArray("-w\n-x  \n") << QStringList{"-w", "-x"}
                               << QStringList{"", ""} << QStringList{"", "  "}
                               << QStringList{"-w", "-x  "};
    QTest::newRow("comments and blank lines are not recorded")
            << QByteArray("# header\n\n   \t\n   # indented\nk v\n") << QStringList{"k"}
            << QStringList{"v"} << QStringList{" v"} << QStringList{"k v"};
    // The line that opens the block is not stored as an entry, while the line that ends it is,
    // spelled as in the file. "-w" between them shows up in fileLines only.
    QTest::newRow("block in any case")
            << QByteArray("%comment 1\n-w\n%Comment 0\nk v\n") << QStringList{"%Comment", "k"}
            << QStringList{"0", "v"} << QStringList{" 0", " v"}
            << QStringList{"%comment 1", "-w", "%Comment 0", "k v"};
    // Traced: "%COMMENT 1" opens and "a 1" is skipped; "%COMMENT 2" closes and is stored, then "b
    // 2"; the next "%COMMENT 1" opens again and "c 3" is skipped; "%COMMENT text" closes. Setting
    // a key a second time replaces its value where it stands, so "%COMMENT" stays ahead of "b" and
    // ends up with "text".
    QTest::newRow("any other value ends a block and is stored")
            << QByteArray("%COMMENT 1\na 1\n%COMMENT 2\nb 2\n%COMMENT 1\nc 3\n%COMMENT text\n")
            << QStringList{"%COMMENT", "b"} << QStringList{"text", "2"}
            << QStringList{" text", " 2"}
            << QStringList{"%COMMENT 1", "a 1", "%COMMENT 2", "b 2", "%COMMENT 1", "c 3",
                           "%COMMENT text"};
    QTest::newRow("no value outside a block starts none")
            << QByteArray("%COMMENT\nk v\n") << QStringList{"%COMMENT", "k"}
            << QStringList{"", "v"} << QStringList{"", " v"} << QStringList{"%COMMENT", "k v"};
    // Reaching the end of the file inside a block is no failure: readFile() still succeeds and
    // nothing is reported.
    QTest::newRow("block left open skips the rest")
            << QByteArray("a 1\n%COMMENT 1\nb 2\nc 3\n") << QStringList{"a"} << QStringList{"1"}
            << QStringList{" 1"} << QStringList{"a 1", "%COMMENT 1", "b 2", "c 3"};
    // The named file does not exist, so following the include would leave a message and fail the
    // comparison with an empty message list.
    QTest::newRow("include inside a block is not followed")
            << QByteArray("%COMMENT 1\nINCLUDE missing.cfg\n%COMMENT 0\n") << QStringList{"%COMMENT"}
            << QStringList{"0"} << QStringList{" 0"}
            << QStringList{"%COMMENT 1", "INCLUDE missing.cfg", "%COMMENT 0"};
    // 4294967297 is 2^32 + 1. Cut down to 32 bits it would be 1 and open a block, and "k v" would
    // be lost.
    QTest::newRow("value too large for an int is not 1")
            << QByteArray("%COMMENT 4294967297\nk v\n") << QStringList{"%COMMENT", "k"}
            << QStringList{"4294967297", "v"} << QStringList{" 4294967297", " v"}
            << QStringList{"%COMMENT 4294967297", "k v"};
    // The mark must go before the line is split, or the first key would be the mark followed by
    // "k".
    QTest::newRow("byte-order mark")
            << QByteArray("\xef\xbb\xbf" "k v\n") << QStringList{"k"} << QStringList{"v"}
            << QStringList{" v"} << QStringList{"k v"};
    // The CR belongs to the line end: the first value is "1", not "1" with a CR after it, and the
    // rest and the recorded line are free of it too.
    QTest::newRow("CR LF lines") << QByteArray("a 1\r\nb 2\r\n") << QStringList{"a", "b"}
                                 << QStringList{"1", "2"} << QStringList{" 1", " 2"}
                                 << QStringList{"a 1", "b 2"};
    QTest::newRow("no line end at the end") << QByteArray("a 1\nb 2") << QStringList{"a", "b"}
                                            << QStringList{"1", "2"} << QStringList{" 1", " 2"}
                                            << QStringList{"a 1", "b 2"};
    // The literal is split before the "d" because that letter is also a hex digit: unsplit, the
    // escape before it would take it in as a further digit.
    QTest::newRow("UTF-8 text") << QByteArray("name \xc5\x81\xc3\xb3""d\xc5\xba\n")
                                << QStringList{"name"}
                                << QStringList{QString::fromUtf8("\u0141\u00f3d\u017a")}
                                << QStringList{QString::fromUtf8(" \u0141\u00f3d\u017a")}
                                << QStringList{QString::fromUtf8("name \u0141\u00f3d\u017a")};
}

void TestSettingsFile::lineKinds()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);
    QFETCH(QStringList, rests);
    QFETCH(QStringList, fileLines);

    writeFile("test.cfg", content);
    MessageCapture capture;
    Config config;
    QVERIFY(config.readFile("test.cfg"));

    QCOMPARE(config.keys, keys);
    QCOMPARE(config.keyValues, values);
    QCOMPARE(config.keyRests, rests);
    // Comments in the file are not kept: even "# what to load" leaves an empty string. The list
    // still has one item per key, so an index into keys is good here too.
    QCOMPARE(config.keyComments, QStringList(keys.size(), QString()));
    QCOMPARE(config.fileLines, fileLines);
    QCOMPARE(config.fileName, QStringLiteral("test.cfg"));
    QCOMPARE(capture.messages(), QStringList());
}

// Puts the line kinds together in one reading, with a block and an include in lower case. The
// include line is recorded in fileLines but is no entry; the entries of the included file follow
// those before it.
void TestSettingsFile::exampleFile()
{
    writeFile("main.cfg", "-r  table.csv   # what to load\n"
                          "Owner \"Mail Team\" admins\n"
                          "%comment 1\n"
                          "-w\n"
                          "%COMMENT 0\n"
                          "include more.cfg\n");
    writeFile("more.cfg", "-x\n");

    Config config;
    QVERIFY(config.readFile("main.cfg"));
    QCOMPARE(config.keys, (QStringList{"-r", "Owner", "%COMMENT", "-x"}));
    QCOMPARE(config.keyValues, (QStringList{"table.csv", "Mail Team", "0", ""}));
    QCOMPARE(config.fileLines,
             (QStringList{"-r  table.csv   ", "Owner \"Mail Team\" admins", "%comment 1", "-w",
                          "%COMMENT 0", "include more.cfg", "-x"}));
    QVERIFY(!config.has("-w"));
    // The name is that of the file opened last, not of the one given to readFile(). This matters
    // to setAndAppend(), which writes to that file.
    QCOMPARE(config.fileName, QStringLiteral("more.cfg"));
}

void TestSettingsFile::includes_data()
{
    QTest::addColumn<QByteArray>("main");
    QTest::addColumn<QString>("includedName");
    QTest::addColumn<QByteArray>("included");
    QTest::addColumn<QStringList>("keys");

    // The included file is read at the place of its INCLUDE line, so "b" lands between the entries
    // around that line.
    QTest::newRow("entries in reading order")
            << QByteArray("a 1\nINCLUDE inc.cfg\nc 3\n") << "inc.cfg" << QByteArray("b 2\n")
            << QStringList{"a", "b", "c"};
    QTest::newRow("quoted name with spaces")
            << QByteArray("INCLUDE \"my settings.cfg\"\n") << "my settings.cfg"
            << QByteArray("b 2\n") << QStringList{"b"};
    // Block state belongs to one file. The open block swallows "b 2", but reading goes on outside
    // a block in the including file, so "c" is set.
    QTest::newRow("open block ends with the included file")
            << QByteArray("INCLUDE inc.cfg\nc 3\n") << "inc.cfg" << QByteArray("%COMMENT 1\nb 2\n")
            << QStringList{"c"};
    // With no block open in its own file, "%COMMENT 0" ends nothing and is stored like any other
    // entry.
    QTest::newRow("included file starts outside the block")
            << QByteArray("INCLUDE inc.cfg\n") << "inc.cfg" << QByteArray("b 2\n%COMMENT 0\n")
            << QStringList{"b", "%COMMENT"};
    // Both files set "k", yet it is listed once; the value set last, 2, is the one returned.
    QTest::newRow("a later value wins") << QByteArray("k 1\nINCLUDE inc.cfg\n") << "inc.cfg"
                                        << QByteArray("k 2\n") << QStringList{"k"};
}

void TestSettingsFile::includes()
{
    QFETCH(QByteArray, main);
    QFETCH(QString, includedName);
    QFETCH(QByteArray, included);
    QFETCH(QStringList, keys);

    writeFile("main.cfg", main);
    writeFile(includedName, included);
    MessageCapture capture;
    Config config;
    QVERIFY(config.readFile("main.cfg"));

    QCOMPARE(config.keys, keys);
    QCOMPARE(config.fileName, includedName);
    QCOMPARE(capture.messages(), QStringList());
    // Only the row about a later value has the key "k"; the others have no value to compare here.
    if (config.has("k"))
        QCOMPARE(config.value("k", ""), QStringLiteral("2"));
}

// An include that can't be opened does not stop the reading: "b" after it is set and readFile()
// returns true. The failure shows in the messages and in readErrors(), which give the including
// file and line. An INCLUDE without a name counts as a failure as well.
void TestSettingsFile::includeOfMissingFile()
{
    writeFile("main.cfg", "a 1\nINCLUDE gone.cfg\nINCLUDE\nb 2\n");

    MessageCapture capture;
    Config config;
    QVERIFY(config.readFile("main.cfg"));

    QCOMPARE(capture.messages(), (QStringList{cannotOpen("gone.cfg"), cannotOpen("")}));
    QCOMPARE(config.keys, (QStringList{"a", "b"}));
    // The failed include leaves no file name behind, although main.cfg itself was read.
    QCOMPARE(config.fileName, QString());
    // Each was named, and what it would have said is unknown.
    QCOMPARE(config.readErrors(),
             (QStringList{"main.cfg:2: the settings file gone.cfg can't be read: No such file or directory",
                          "main.cfg:3: the settings file \"\" can't be read: no file name"}));
    QVERIFY(config.hadReadError());
    QCOMPARE(config.readWarnings(), QStringList());

    // With no file name to append to, the setting lives in memory only: main.cfg keeps its bytes
    // and the missing file is not created.
    config.setAndAppend("c", "3", "", "");
    QVERIFY(config.has("c"));
    QCOMPARE(readFile("main.cfg"), QByteArray("a 1\nINCLUDE gone.cfg\nINCLUDE\nb 2\n"));
    QVERIFY(!QFile::exists("gone.cfg"));
}

// Both places hold an inc.cfg, so the include succeeds either way and the value tells which was
// read: "cwd" from the working directory, where looking beside the including file would give
// "sub".
void TestSettingsFile::includeIsRelativeToWorkingDirectory()
{
    QVERIFY(QDir().mkdir("sub"));
    writeFile("sub/main.cfg", "INCLUDE inc.cfg\n");
    writeFile("sub/inc.cfg", "from sub\n");
    writeFile("inc.cfg", "from cwd\n");

    Config config;
    QVERIFY(config.readFile("sub/main.cfg"));
    QCOMPARE(config.value("from", ""), QStringLiteral("cwd"));
}

void TestSettingsFile::includeLoopEnds_data()
{
    // The first name in the list is the file the test reads; the others are reached through
    // includes.
    QTest::addColumn<QStringList>("files"); // name, content, name, content...
    QTest::addColumn<QString>("notFollowed");
    QTest::addColumn<QStringList>("keys"); // in the order set
    QTest::addColumn<QString>("lastFile");

    QTest::newRow("a file includes itself")
            << QStringList{"self.cfg", "a x\nINCLUDE self.cfg\nb y\n"} << "self.cfg"
            << QStringList{"a", "b"} << "self.cfg";
    // The same file under different spellings, so a loop has to be recognised by the file and not
    // by the text of its name. "../d/self.cfg" leads back to it because the test works inside "d".
    // Four refusals still make one message.
    QTest::newRow("four times, under other names")
            << QStringList{"self.cfg", "a x\nINCLUDE self.cfg\nINCLUDE ./self.cfg\nINCLUDE self.cfg\n"
                                       "INCLUDE ../d/self.cfg\nb y\n"}
            << "self.cfg" << QStringList{"a", "b"} << "self.cfg";
    // Reading sets "a", enters two.cfg for "c", refuses one.cfg, goes on with "d", and returns for
    // "b". Neither the refusal nor the return changes the file name, which stays "two.cfg".
    QTest::newRow("two files include each other")
            << QStringList{"one.cfg", "a x\nINCLUDE two.cfg\nb y\n", "two.cfg", "c x\nINCLUDE one.cfg\nd y\n"}
            << "one.cfg" << QStringList{"a", "c", "d", "b"} << "two.cfg";
    // "two.cfg" is read twice, not being read when it is included again;
    // its loop back to "one.cfg" is reported once.
    QTest::newRow("a loop reached on two paths")
            << QStringList{"one.cfg", "INCLUDE two.cfg\nINCLUDE two.cfg\n", "two.cfg", "c x\nINCLUDE one.cfg\n"}
            << "one.cfg" << QStringList{"c", "c"} << "two.cfg";
}

// A loop ends at the first file that would be read inside its own reading,
// with one message for it, and every file read is finished.
void TestSettingsFile::includeLoopEnds()
{
    QFETCH(QStringList, files);
    QFETCH(QString, notFollowed);
    QFETCH(QStringList, keys);
    QFETCH(QString, lastFile);

    QVERIFY(QDir().mkdir("d"));
    QDir::setCurrent("d");
    // Takes the list in pairs; testing i + 1 keeps the access to the content within the list.
    for (qsizetype i = 0; i + 1 < files.size(); i += 2)
        writeFile(files.at(i), files.at(i + 1).toUtf8());

    MessageCapture capture;
    Config config;
    QVERIFY(config.readFile(files.first()));

    QCOMPARE(capture.messages().size(), 1);
    const QString message = capture.messages().first();
    QVERIFY2(message.startsWith("Not following INCLUDE of"), qPrintable(message));
    // The message quotes the name as the first refused INCLUDE wrote it, so "./self.cfg" would not
    // match where "self.cfg" came first.
    QVERIFY2(message.contains(QStringLiteral("\"%1\"").arg(notFollowed)), qPrintable(message));
    QVERIFY2(message.contains("it includes itself"), qPrintable(message));
    // historyKeys records each setting as it is made, repeats included: the row reading two.cfg
    // twice has "c" two times, where keys would list it once.
    QCOMPARE(config.historyKeys, keys);
    QCOMPARE(config.fileName, lastFile);
    QVERIFY(!config.hadReadError()); // what the loop would read again is read already
    QCOMPARE(config.readErrors(), QStringList());
    // A loop is a warning and not an error, and it too is given once, however many includes ran
    // into it.
    QCOMPARE(config.readWarnings().size(), 1);
    QVERIFY2(config.readWarnings().first().contains(QStringLiteral(": not following INCLUDE of ")),
             qPrintable(config.readWarnings().first()));
    QVERIFY2(config.readWarnings().first().contains("it includes itself"), qPrintable(config.readWarnings().first()));
    QDir::setCurrent("..");
}

// Each file includes the next one twice: the tree of includes doubles at
// each level, and reading stops at the bound on files read, saying so once.
void TestSettingsFile::includeTreeStopsAtTheFileBound()
{
    // As deep as includes may nest and no deeper, so the depth bound stays out of play and only
    // the bound on files can end the reading. Three levels would mean 1 + 2 + 4 = 7 files read.
    const int levels = Config::maxIncludeDepth;
    for (int i = 1; i < levels; ++i)
        writeFile(QStringLiteral("f%1.cfg").arg(i),
                  QStringLiteral("key x\nINCLUDE f%1.cfg\nINCLUDE f%1.cfg\n").arg(i + 1).toUtf8());
    // The last level includes nothing, so no include leads to a missing file and adds an error of
    // its own.
    writeFile(QStringLiteral("f%1.cfg").arg(levels), "key x\n");

    MessageCapture capture;
    Config config;
    QVERIFY(config.readFile("f1.cfg"));
    QCOMPARE(capture.messages().size(), 1);
    QVERIFY2(capture.messages().first().contains(
                     QStringLiteral("more than %1 settings files").arg(Config::maxFilesRead)),
             qPrintable(capture.messages().first()));
    // Every file sets "key" once, ahead of its includes, so the length of the history is the
    // number of files read.
    QCOMPARE(config.historyKeys.size(), Config::maxFilesRead);
    QVERIFY(config.hadReadError());
    QCOMPARE(config.readErrors().size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^f\\d+\\.cfg:[23]: not following INCLUDE of f\\d+\\.cfg: more than "
                                                "%1 settings files would be read$")
                                        .arg(Config::maxFilesRead))
                     .match(config.readErrors().first())
                     .hasMatch(),
             qPrintable(config.readErrors().first()));
}

// A settings file may be as long as it likes up to the bound on bytes read;
// one past it is not used at all, and says so.
void TestSettingsFile::fileBeyondTheByteBound()
{
    // Four bytes of entry and then the full bound in "#", so the file is four bytes too long. The
    // filler is one long comment, which leaves the size as the only thing to object to.
    writeFile("big.cfg", "a 1\n" + QByteArray(Config::maxBytesRead, '#'));

    MessageCapture capture;
    Config config;
    // Here the file given to readFile() itself fails, so the result is false, unlike a failed
    // include.
    QVERIFY(!config.readFile("big.cfg"));
    QVERIFY(config.hadReadError());
    QCOMPARE(capture.messages(),
             QStringList{QStringLiteral("Can't read config file :  \"big.cfg\" : \"settings files may "
                                        "hold 16 MiB in all\"")});
    // "a 1" lies well within the bound, yet it is not set either: no part of the file is used.
    QVERIFY(config.historyKeys.isEmpty());
    QCOMPARE(config.fileName, QString());
    QCOMPARE(config.readErrors(),
             QStringList{"the settings file big.cfg can't be read: settings files may hold 16 MiB in all"});
}

void TestSettingsFile::includeChainStopsAtTheBound()
{
    // Two files more than may nest, so the first one refused does exist and the bound is what
    // stops the chain, not a missing file.
    const int files = Config::maxIncludeDepth + 2;
    for (int i = 1; i <= files; ++i)
        writeFile(QStringLiteral("f%1.cfg").arg(i),
                  QStringLiteral("key%1 x\nINCLUDE f%2.cfg\n").arg(i).arg(i + 1).toUtf8());

    MessageCapture capture;
    Config config;
    QVERIFY(config.readFile("f1.cfg"));
    QCOMPARE(capture.messages().size(), 1);
    // The first file counts as level 1, so the file numbered maxIncludeDepth is still read and the
    // next one is not.
    QVERIFY(config.has(QStringLiteral("key%1").arg(Config::maxIncludeDepth)));
    QVERIFY(!config.has(QStringLiteral("key%1").arg(Config::maxIncludeDepth + 1)));
    QCOMPARE(config.fileName, QStringLiteral("f%1.cfg").arg(Config::maxIncludeDepth));
    QVERIFY(config.hadReadError());
    // The first arg() fills both places marked %1, the file's number and the bound, which are the
    // same number here. Unlike a loop, this is an error, because the file left out was never read.
    QCOMPARE(config.readErrors(),
             QStringList{QStringLiteral("f%1.cfg:2: not following INCLUDE of f%2.cfg: includes nest more than %1 "
                                        "files deep")
                                 .arg(Config::maxIncludeDepth)
                                 .arg(Config::maxIncludeDepth + 1)});
}

void TestSettingsFile::setAndAppendReadsBack()
{
    writeFile("app.cfg", "first 1\n");
    Config config;
    QVERIFY(config.readFile("app.cfg"));

    config.setAndAppend("name", "value", "more text", "why");
    // Percent signs followed by digits must reach the file as they are. Building the line with one
    // arg() after another could take them for places to fill.
    config.setAndAppend("percent", "50%2", "%1 %3", "");
    QCOMPARE(config.value("name", ""), QStringLiteral("value"));

    // The line is key, tab, value, space, further text, tab, space, "# " and the comment. The
    // separators are written even where the text or the comment is empty.
    QCOMPARE(readFile("app.cfg"),
             QByteArray("first 1\n"
                        "name\tvalue more text\t # why\n"
                        "percent\t50%2 %1 %3\t # \n"));

    // A second Config knows only what the file holds, so this shows that the appended lines can be
    // read back and not just that they are set in memory.
    Config reread;
    QVERIFY(reread.readFile("app.cfg"));
    QCOMPARE(reread.keys, (QStringList{"first", "name", "percent"}));
    QCOMPARE(reread.keyValues, (QStringList{"1", "value", "50%2"}));
    QCOMPARE(reread.keyRests.at(1), QStringLiteral("\tvalue more text\t "));

    // A settings file removed since it was read is created again.
    QVERIFY(QFile::remove("app.cfg"));
    // Only the new line is written; the entries read or appended earlier are still in memory but
    // do not return to the file.
    config.setAndAppend("again", "1", "", "");
    QCOMPARE(readFile("app.cfg"), QByteArray("again\t1 \t # \n"));
}

void TestSettingsFile::setAndAppendWithoutFile()
{
    // This Config has read no file, so it has no name to append to: the setting is kept in memory
    // and the directory stays empty.
    Config none;
    none.setAndAppend("k", "v", "", "");
    QVERIFY(none.has("k"));
    QCOMPARE(QDir().entryList(QDir::Files), QStringList());

    // A settings file that has become a directory can't be appended to.
    writeFile("gone.cfg", "a 1\n");
    Config config;
    // The file has to be read before it is replaced by the directory, so that the Config holds its
    // name and tries to append there.
    QVERIFY(config.readFile("gone.cfg"));
    QVERIFY(QFile::remove("gone.cfg"));
    QVERIFY(QDir().mkdir("gone.cfg"));
    MessageCapture capture;
    config.setAndAppend("k", "v", "", "");
    QVERIFY(config.has("k"));
    // Failing to append is silent, and the setting holds in memory all the same.
    QCOMPARE(capture.messages(), QStringList());
}

// A file whose line holds a password (as the check says) is used up to
// that line only when group or others may read it; the other lines and
// files stay as they are.
void TestSettingsFile::passwordReadableByOthers_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("error");

    const QByteArray withPassword = "-x\nsecret with-password\n-w\n";
    QTest::newRow("0644") << withPassword << 0644 << QStringList{"-x"}
                          << "not using the settings file test.cfg: line 2 holds a database password, and others may "
                             "read the file (mode 0644); make it the owner's alone: chmod 600 test.cfg (or chmod go-r "
                             "test.cfg)";
    // Read permission for the group is enough to refuse the file; the error names the mode found.
    QTest::newRow("0640") << withPassword << 0640 << QStringList{"-x"}
                          << "not using the settings file test.cfg: line 2 holds a database password, and others may "
                             "read the file (mode 0640); make it the owner's alone: chmod 600 test.cfg (or chmod go-r "
                             "test.cfg)";
    QTest::newRow("0600") << withPassword << 0600 << QStringList{"-x", "secret", "-w"} << "";
    // The key alone does not count: its value is "without", the check answers no, and the open
    // mode does no harm to the reading.
    QTest::newRow("no password, 0644") << QByteArray("-x\nsecret without\n") << 0644 << QStringList{"-x", "secret"} << "";
    // Lines skipped by a block are checked too. The opening line is no entry and "-x" comes after
    // the password, so no key is left.
    QTest::newRow("in a %COMMENT block, 0644")
            << QByteArray("%COMMENT 1\nsecret with-password\n%COMMENT 0\n-x\n") << 0644 << QStringList{}
            << "not using the settings file test.cfg: line 2 holds a database password, and others may "
               "read the file (mode 0644); make it the owner's alone: chmod 600 test.cfg (or chmod go-r "
               "test.cfg)";
    // Text behind "#" is checked as if it were a setting, here even without a blank after the
    // sign.
    QTest::newRow("in a comment, 0644")
            << QByteArray("-x\n#secret with-password\n-w\n") << 0644 << QStringList{"-x"}
            << "not using the settings file test.cfg: line 2 holds a database password, and others may "
               "read the file (mode 0644); make it the owner's alone: chmod 600 test.cfg (or chmod go-r "
               "test.cfg)";
    // The setting shares its line with the password, and that line is not used at all, so "-w" is
    // missing as well.
    QTest::newRow("after a setting, 0644")
            << QByteArray("-w # secret with-password\n") << 0644 << QStringList{}
            << "not using the settings file test.cfg: line 1 holds a database password, and others may "
               "read the file (mode 0644); make it the owner's alone: chmod 600 test.cfg (or chmod go-r "
               "test.cfg)";
    QTest::newRow("in a comment, 0600") << QByteArray("-x\n# secret with-password\n") << 0600 << QStringList{"-x"} << "";
}

void TestSettingsFile::passwordReadableByOthers()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QStringList, keys);
    QFETCH(QString, error);

    writeFile("test.cfg", content);
    // Set explicitly, because the mode of a newly written file depends on the umask of whoever
    // runs the tests.
    QVERIFY(::chmod("test.cfg", mode_t(mode)) == 0);
    Config config;
    // The check must be in place before readFile(), which consults it while reading. This one
    // wants both the key "secret" and a value containing "password", so "with-password" matches.
    config.setPasswordCheck(
            [](const QString &key, const QString &value) { return key == "secret" && value.contains("password"); });
    config.readFile("test.cfg");
    QCOMPARE(config.keys, keys);
    QCOMPARE(config.readErrors(), error.isEmpty() ? QStringList() : QStringList{error});
}

// The tests need no GUI, so this main makes a QCoreApplication and runs without a display. The moc
// file is included below because the class with Q_OBJECT is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
