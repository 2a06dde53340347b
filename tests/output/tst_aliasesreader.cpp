// Reading aliases files as the mail system reads them: a hand-written
// stock file (checked against postalias itself), what Rostrel writes, and
// what is no aliases file.

#include "output/aliaslines.h"
#include "output/aliasesreader.h"
#include "table/deliveries.h"
#include "text/text.h"
#include "longruns.h"
#include "postalias.h"
#include "problems.h"
#include "scratchfiles.h"

#include <QtTest>

using namespace rostrel;

namespace {

// Only line, name and members are set; the kind and the other fields keep the defaults of
// AliasesEntry. The line is the one the name stands on, also when continuation lines follow.
AliasesEntry alias(int line, const QString &name, const QStringList &members)
{
    AliasesEntry entry;
    entry.line = line;
    entry.name = name;
    entry.members = members;
    return entry;
}

// The text is all that follows the hash, leading space included: the line "# c" gives " c", and
// "#x" gives "x".
AliasesEntry comment(int line, const QString &text)
{
    AliasesEntry entry;
    entry.kind = AliasesEntry::Comment;
    entry.line = line;
    entry.text = text;
    return entry;
}

// One such entry stands for a whole run of blank lines and carries the number of the first.
AliasesEntry blank(int line)
{
    AliasesEntry entry;
    entry.kind = AliasesEntry::Blank;
    entry.line = line;
    return entry;
}

// ROSTREL_CORPUS must expand to a string literal, as it is joined to the file name at compile
// time. Inside the test class the plain name means the slot stockFile(), so the tests write
// ::stockFile to reach this constant.
const QString stockFile = QStringLiteral(ROSTREL_CORPUS "/stock.aliases");

} // namespace

namespace QTest {
// QCOMPARE calls this to print entries that differ. QTest frees the result with delete[], so it
// has to be a fresh copy from qstrdup.
template <>
char *toString(const AliasesEntry &entry)
{
    // The kind is the index here, so the words must stand in the order of the enum's values, and a
    // new kind needs a word of its own.
    const char *kinds[] = {"alias", "comment", "blank"};
    // One arg() call with all five strings fills the places in a single pass, so a name that holds
    // something like "%4" is printed as it stands and not filled in by a later argument.
    return qstrdup(qPrintable(QStringLiteral("%1 line %2 [%3] {%4} [%5]")
                                      .arg(QLatin1String(kinds[entry.kind]), QString::number(entry.line),
                                           entry.name, entry.members.join(" | "), entry.text)));
}
} // namespace QTest

// QTest runs each private slot as a test, and a slot ending in _data supplies the rows for the one
// it is named after. The tests share no state: each reads its own content, so they can be run
// singly or in another order.
class TestAliasesReader : public QObject
{
    Q_OBJECT

private slots:
    void stockFile();
    void agreesWithPostalias();
    void comparisonLeavesOutOnlyTheLists();
    void entries_data();
    void entries();
    void notAnAliasesFile_data();
    void notAnAliasesFile();
    void mailAliasesKeepsTheFirst();
    void readsWhatRostrelWrites();
    void linesPastCountingAreNotRead();
};

void TestAliasesReader::stockFile()
{
    // The second argument is the name that problems are reported under, here without the folder.
    const AliasesText text = readAliases(readFile(::stockFile), "stock.aliases");
    QCOMPARE(formatted(text.problems), QStringList());
    // The line numbers have gaps (13, 17, 20) because a run of blank lines, and an alias with its
    // continuation lines, are each one entry under their first line. A change to the stock file
    // that moves lines must be followed here.
    const QList<AliasesEntry> expected{
            comment(1, " /etc/aliases: mail aliases of this site, kept by hand."),
            comment(2, " See aliases(5) for the format; run newaliases after a change."),
            blank(3),
            alias(4, "mailer-daemon", {"postmaster"}),
            alias(5, "postmaster", {"root"}),
            alias(6, "nobody", {"root"}),
            alias(7, "hostmaster", {"root"}),
            alias(8, "usenet", {"root"}),
            alias(9, "webmaster", {"root"}),
            alias(10, "abuse", {"root"}),
            alias(11, "security", {"root"}),
            blank(12),
            comment(14, " People and their lists"),
            alias(15, "Root", {"ann", "bob"}),
            alias(16, "staff", {"ann", "bob", "carl", "dora"}),
            comment(18, " a comment between the lines of an entry"),
            blank(19),
            alias(21, "john smith", {"john"}),
            alias(22, "vacation", {"\"|/usr/bin/vacation carl\"", "carl"}),
            alias(23, "news-list", {":include:/etc/mail/lists/news"}),
            alias(24, "devnull", {"/dev/null"}),
            alias(25, "archive", {"/var/mail/archive"}),
            alias(26, "quoted", {"\"a, b\"", "c"}),
            alias(27, QString::fromUtf8("caf\u00e9"), {"ann"}),
            alias(28, "windows", {"x", "y"}),
    };
    QCOMPARE(text.entries, expected);
}

// Read for a comparison, the stock file gives the same entries without
// their lists and comment texts, with the counts and digests of the lists;
// but for the aliases a change summary marks (privileged names, commands,
// files and includes), whose lists stay.
void TestAliasesReader::comparisonLeavesOutOnlyTheLists()
{
    // The full reading is the reference: every entry of the reduced reading is checked against the
    // one at the same place, which is why the sizes are compared before the loop indexes both
    // lists.
    const AliasesText full = readAliases(readFile(::stockFile), "stock.aliases");
    QFile file(::stockFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<AliasesEntry> read;
    const Problems problems =
            readAliases(file, [&read](const AliasesEntry &entry) { read.append(entry); }, AliasesDetail::ForComparison);
    QCOMPARE(formatted(problems), QStringList());
    QCOMPARE(read.size(), full.entries.size());
    // The stock file has 18 aliases but only 12 different lists, since seven of them go to root
    // alone. A digest that ignored the list would leave one element here.
    QSet<size_t> digests;
    for (qsizetype i = 0; i < read.size(); ++i) {
        const AliasesEntry &entry = read.at(i);
        const AliasesEntry &expected = full.entries.at(i);
        QCOMPARE(entry.kind, expected.kind);
        QCOMPARE(entry.line, expected.line);
        QCOMPARE(entry.name, expected.name);
        // Worked out from the full entry, since the reduced one may have no members left to judge
        // by. One member that may deliver beyond addresses is enough to keep the whole list.
        const bool marked = isPrivilegedAlias(expected.name)
                || std::any_of(expected.members.cbegin(), expected.members.cend(),
                               [](const QString &m) { return mayDeliverBeyondAddresses(m.toUtf8()); });
        QCOMPARE(entry.members, marked ? expected.members : QStringList());
        QCOMPARE(entry.text, QString());
        QCOMPARE(isMailAlias(entry), isMailAlias(expected));
        if (entry.kind != AliasesEntry::Alias)
            continue;
        // Count and digest must describe the list as it stood in the file, even where the members
        // themselves were left out just above.
        QCOMPARE(entry.memberCount, expected.members.size());
        QCOMPARE(entry.membersDigest, membersDigest(expected.members));
        digests.insert(entry.membersDigest);
    }
    // Different lists, different digests: {root}, {postmaster}, {ann, bob}, ...
    QVERIFY2(digests.size() >= 10, qPrintable(QString::number(digests.size())));
}

// The judge: postalias compiles the stock file, and its listing holds the
// same names with the same members as the reader's.
void TestAliasesReader::agreesWithPostalias()
{
    // postalias writes its database beside the file it compiles, so it is given a copy in a
    // temporary folder and the corpus stays as it is.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(::stockFile, dir.filePath("aliases")));
    // The names are lower-cased because postalias folds them: "Root" is listed as "root".
    // mailAliases() has already dropped repeated names, so no insert replaces an earlier one.
    QMap<QString, QString> read;
    for (const AliasesEntry &entry : mailAliases(readAliases(readFile(::stockFile), "aliases")))
        read.insert(entry.name.toLower(), entry.members.join(", "));
    checkPostaliasReads(dir.path(), read);
}

void TestAliasesReader::entries_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<AliasesEntry>>("entries");

    QTest::newRow("empty") << QByteArray() << QList<AliasesEntry>{};
    // The last line counts without a line end too.
    QTest::newRow("no line end at the end") << QByteArray("a: b") << QList<AliasesEntry>{alias(1, "a", {"b"})};
    QTest::newRow("a run of blank lines is one entry")
            << QByteArray("\n \n\t\n#x\n\n") << QList<AliasesEntry>{blank(1), comment(4, "x"), blank(5)};
    // Only the first colon splits, so "m:n:o" is the name m with the member "n:o". The quotes
    // around a name are taken off.
    QTest::newRow("the first colon outside quotes ends the name")
            << QByteArray("m:n:o\n\"q:r\": s\n") << QList<AliasesEntry>{alias(1, "m", {"n:o"}), alias(2, "q:r", {"s"})};
    QTest::newRow("empty members dropped")
            << QByteArray("a: ,x,, y ,\n") << QList<AliasesEntry>{alias(1, "a", {"x", "y"})};
    // An alias without members is still an entry here; it is mailAliases() that leaves it out.
    QTest::newRow("no members") << QByteArray("team:\t\n") << QList<AliasesEntry>{alias(1, "team", {})};
    // Unlike a name, a member keeps its quotes, and a comma between them does not split it.
    QTest::newRow("commas inside quotes") << QByteArray("a: \"x, y\" , \"|p q,r\"\n")
                                          << QList<AliasesEntry>{alias(1, "a", {"\"x, y\"", "\"|p q,r\""})};
    QTest::newRow("a continuation after a comment and a blank line")
            << QByteArray("a: x\n# c\n\n y\n")
            << QList<AliasesEntry>{alias(1, "a", {"x y"}), comment(2, " c"), blank(3)};
    QTest::newRow("continued at a comma")
            << QByteArray("a: x,\n y\nb: z\n") << QList<AliasesEntry>{alias(1, "a", {"x", "y"}), alias(3, "b", {"z"})};
    QTest::newRow("a hash inside a line is text") << QByteArray("a: x#y\n")
                                                  << QList<AliasesEntry>{alias(1, "a", {"x#y"})};
    QTest::newRow("form feed and carriage return are white space")
            << QByteArray("a:\f x \r\n") << QList<AliasesEntry>{alias(1, "a", {"x"})};
    // The mail system takes the mark as the first byte of a name: the line
    // is neither a continuation nor a comment.
    QTest::newRow("byte-order marks are kept")
            << QByteArray("\xef\xbb\xbfroot: a,\n b\n\xef\xbb\xbf# c: d\n\xef\xbb\xbf\xef\xbb\xbf" "e: f\n")
            << QList<AliasesEntry>{alias(1, QString(QChar(0xfeff)) + "root", {"a", "b"}),
                                   alias(3, QString(QChar(0xfeff)) + "# c", {"d"}),
                                   alias(4, QString(2, QChar(0xfeff)) + "e", {"f"})};
}

void TestAliasesReader::entries()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<AliasesEntry>, entries);

    const AliasesText text = readAliases(content, "f");
    QCOMPARE(formatted(text.problems), QStringList());
    QCOMPARE(text.entries, entries);

    // The same entries given as bytes, made text while the sink runs.
    QList<AliasesEntry> asBytes;
    // In this mode the alias arrives in nameBytes and memberBytes, with name and members empty.
    // The members are views that own no bytes, so the sink decodes them into strings of its own
    // before it returns.
    AliasesReader reader(
            "f",
            [&asBytes](const AliasesEntry &entry) {
                AliasesEntry made = entry;
                if (entry.kind == AliasesEntry::Alias) {
                    // A failed check in here leaves only the lambda, not the test function; the
                    // failure is recorded all the same.
                    QVERIFY(entry.name.isEmpty() && entry.members.isEmpty());
                    made.name = decodedUtf8(entry.nameBytes);
                    made.members.clear();
                    for (const QByteArrayView member : entry.memberBytes)
                        made.members.append(decodedUtf8(member));
                    QCOMPARE(entry.memberCount, made.members.size());
                }
                asBytes.append(made);
            },
            AliasesDetail::FullAsBytes);
    // The list is compared only after finish(): until then a further line could still continue the
    // last entry.
    reader.readLines(content);
    QCOMPARE(formatted(reader.finish()), QStringList());
    QCOMPARE(asBytes, entries);
}

void TestAliasesReader::notAnAliasesFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QStringList>("names"); // of the entries still read

    // The length is given because the constructor would otherwise stop at the NUL. Both aliases
    // are still read, though the second line is reported.
    QTest::newRow("a NUL byte") << QByteArray("a: x\nb: y\0z\n", 11)
                                << QStringList{"f:2: holds the control character U+0000, which no aliases file holds"}
                                << QStringList{"a", "b"};
    // The literal is split after \x7f because the E and F that follow are hex digits and would be
    // taken into the escape. Of the line's control characters only the first is named.
    QTest::newRow("binary bytes") << QByteArray("\x7f" "ELF\x02\x01\x01\n")
                                  << QStringList{"f:1: holds the control character U+007f, which no aliases file holds",
                                                 "f:1: no colon after the name"}
                                  << QStringList{};
    QTest::newRow("continues nothing") << QByteArray("# c\n  x: y\na: b\n")
                                       << QStringList{"f:2: starts with white space but continues no entry"}
                                       << QStringList{"a"};
    // The colon in "c:d" stands inside quotes and so ends no name.
    QTest::newRow("no colon") << QByteArray("a: b\nfoo bar\n\"c:d\" e\n")
                              << QStringList{"f:2: no colon after the name", "f:3: no colon after the name"}
                              << QStringList{"a"};
    QTest::newRow("no name") << QByteArray(": x\n") << QStringList{"f:1: no name before the colon"}
                             << QStringList{};
    // An editor may save one at the start of the file; the mail system
    // reads the line as a name without a colon, not as a comment.
    QTest::newRow("a byte-order mark before a comment")
            << QByteArray("\xef\xbb\xbf# site aliases\nroot: ann\n")
            << QStringList{"f:1: no colon after the name (the line starts with an invisible byte-order mark, "
                           "U+FEFF, which the mail system reads as the start of a name)"}
            << QStringList{"root"};
    QStringList many;
    for (int line = 1; line <= 1000; ++line)
        many.append(QStringLiteral("f:%1: no colon after the name").arg(line));
    many.append("f: 500 more problems not shown, 500 of them errors; the last: f:1500: no colon after the name");
    const QString tooLong = QStringLiteral("f:1: the entry is longer than %1 characters").arg(maxAliasesEntryCharacters);
    const QByteArray half(maxAliasesEntryCharacters / 2, 'x');
    QTest::newRow("an entry longer than the bound") << "a: " + half + half + "\nb: c\n" << QStringList{tooLong}
                                                    << QStringList{"b"};
    // No single line is too long here, but the two halves together are. The problem is reported
    // once, under the line the entry began on, and the next entry is read as usual.
    QTest::newRow("an entry that grows past the bound")
            << "a: x\n # held\n " + half + "\n " + half + "\nb: c\n" << QStringList{tooLong} << QStringList{"b"};
    // The bound takes in the name, colon and space, 3 characters here, and an entry of exactly
    // that length passes.
    QTest::newRow("an entry as long as the bound")
            << "a: " + QByteArray(maxAliasesEntryCharacters - 3, 'x') + "\n" << QStringList{} << QStringList{"a"};
    QTest::newRow("too many comment lines inside an entry")
            << "a: x\n" + QByteArray("#\n").repeated(100001) + " y\n"
            << QStringList{"f:100002: more than 100000 comment and blank lines stand inside one entry"}
            << QStringList{"a"};
    QTest::newRow("a problem on every line") << QByteArray("foo bar\n").repeated(1500) + "a: b\n" << many
                                             << QStringList{"a"};
}

void TestAliasesReader::notAnAliasesFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, problems);
    QFETCH(QStringList, names);

    const AliasesText text = readAliases(content, "f");
    QCOMPARE(formatted(text.problems), problems);
    QStringList read;
    for (const AliasesEntry &entry : text.entries)
        if (entry.kind == AliasesEntry::Alias)
            read.append(entry.name);
    QCOMPARE(read, names);
}

void TestAliasesReader::mailAliasesKeepsTheFirst()
{
    const AliasesText text = readAliases(QByteArray("a: x\nb:\nA: y\nc: z\nB: w\nd@example.org: v\n"
                                                    "e%f: u\ng, h: t\n"), "f");
    QCOMPARE(mailAliases(text), (QList<AliasesEntry>{alias(1, "a", {"x"}), alias(4, "c", {"z"}),
                                                     alias(5, "B", {"w"})}));
    QCOMPARE(aliasKey("Root"), aliasKey("root"));
    // postalias lower-cases ASCII letters alone: "\u00c9t\u00e9" and "\u00e9T\u00c9" are two aliases.
    QCOMPARE(aliasKey(QString::fromUtf8("\u00c9T\u00e9")), QString::fromUtf8("\u00c9t\u00e9"));
    QVERIFY(aliasKey(QString::fromUtf8("\u00c9t\u00e9")) != aliasKey(QString::fromUtf8("\u00e9T\u00c9")));
}

// Every name and member of a table comes back from the lines made of it.
void TestAliasesReader::readsWhatRostrelWrites()
{
    // The names with a space, brackets, a comma or a letter beyond ASCII are those that a careless
    // writer or reader would change. The "C" row becomes a comment line and the "B" row a blank
    // one.
    const AliasTable table{{"A", "john smith", "john", "\"|/usr/bin/vacation carl\""},
                           {"C", "a comment: with, commas"},
                           {"B", "", ""},
                           {"A", "a(b)", ":include:/etc/x", "/dev/null"},
                           {"A", "<x>", " spaced "},
                           {"A", QString::fromUtf8("caf\u00e9"), "\"a, b\""}};
    Problems problems;
    const QStringList lines = buildAliasLines(table, "t.csv", problems);
    QCOMPARE(described(problems), QStringList());
    const AliasesText text = readAliases(lines, "aliases");
    QCOMPARE(formatted(text.problems), QStringList());
    QCOMPARE(mailAliases(text), (QList<AliasesEntry>{
                                        alias(1, "john smith", {"john", "\"|/usr/bin/vacation carl\""}),
                                        alias(4, "a(b)", {":include:/etc/x", "/dev/null"}),
                                        alias(5, "<x>", {"spaced"}),
                                        alias(6, QString::fromUtf8("caf\u00e9"), {"\"a, b\""})}));
}

// An old aliases file may be larger than 2 GiB (--max-aliases): one of
// more lines than a line number counts is refused at the first line past
// them, which is not read, and neither is the rest.
void TestAliasesReader::linesPastCountingAreNotRead()
{
    LONG_RUN();
    qsizetype aliases = 0;
    // The sink only counts, so that memory does not grow with the number of lines.
    AliasesReader reader("aliases", [&aliases](const AliasesEntry &entry) {
        aliases += entry.kind == AliasesEntry::Alias ? 1 : 0;
    });
    reader.readLine("a: b");
    for (qint64 line = 2; line <= std::numeric_limits<int>::max(); ++line)
        reader.readLine("");
    reader.readLine("c: d");
    reader.readLine("e: f");
    QCOMPARE(described(reader.finish()),
             QStringList{"error: aliases:2147483647: the file holds more than 2147483647 lines; the rest is not read"});
    QCOMPARE(aliases, qsizetype(1));
}

// Nothing here needs a window, so the tests run on a QCoreApplication and need no display.
QTEST_GUILESS_MAIN(TestAliasesReader)
#include "tst_aliasesreader.moc"
