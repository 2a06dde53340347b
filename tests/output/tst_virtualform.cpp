// Virtual alias tables (--virtual): which rows give a line and which are
// refused, the lines as virtual(5) reads them, the file read back as one,
// and the write policy comparing old and new files of that form.

#include "output/aliaslines.h"
#include "output/aliasesreader.h"
#include "output/virtualform.h"
#include "output/writepolicy.h"
#include "problems.h"
#include "scratchfiles.h"

#include <QtTest>

using namespace rostrel;

namespace {

// Builds the table in the virtual form and flattens the result to a list, so that a row can
// compare it with plain strings. The name "t.csv" is what each expected message starts with
// ("t.csv:1: ..."), so the two must stay the same. The problems come back through the reference.
QStringList virtualLines(const AliasTable &table, Problems &problems)
{
    return AliasLines::build(table, "t.csv", problems, MapForm::Virtual).toStringList();
}

// The entries of a virtual alias table: "key=m1|m2" for each alias, and
// the problems.
QStringList readVirtual(const QByteArray &content, QStringList &problems)
{
    QStringList entries;
    // The callback keeps a reference to entries, so entries is declared before the reader and
    // outlives it. Full detail is asked for because the members are joined into the result.
    AliasesReader reader(
            "virtual",
            [&entries](const AliasesEntry &entry) {
                // Entries of other kinds are passed over, so header lines, comments and blank
                // lines leave no trace in the result and a row lists its aliases only.
                if (entry.kind == AliasesEntry::Alias)
                    entries.append(entry.name + "=" + entry.members.join(u'|'));
            },
            AliasesDetail::Full, MapForm::Virtual);
    reader.readLines(content);
    // The problems are handed out by finish(), after all lines are in. The entries are returned
    // only after that, so an alias the reader hands over as late as this call is still in the
    // list.
    problems = formatted(reader.finish());
    return entries;
}

// The header as it stands in a written file. The row "the same lines: left alone" needs it to name
// the same table, t.csv, that decide() passes to decideWrite(). The time in it is fixed, and that
// row still expects "unchanged", so the time must not count as a difference.
const QByteArray header = "#\n#aliases made by Rostrel\n#   from t.csv\n#   on   2026/01/02 03:04:05\n#\n";

} // namespace

// Qt Test runs the private slots and pairs each one with the slot of the same name ending in
// _data, which supplies its rows. Renaming one of a pair without the other leaves the test without
// its data. aliasesFormUnchanged() has no rows and runs once.
class TestVirtualForm : public QObject
{
    Q_OBJECT

private slots:
    void checks_data();
    void checks();
    void aliasesFormUnchanged();
    void readBack_data();
    void readBack();
    void decide_data();
    void decide();
};

// Each row holds a whole table, the lines expected from it and the problems expected, in table
// order. Table rows count from 1 in the messages. A refused row gives an error and no line, so the
// lines can be fewer than the table rows.
void TestVirtualForm::checks_data()
{
    QTest::addColumn<AliasTable>("table");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("problems");

    // The patterns are filled with one call of arg() taking all values together. That replaces the
    // markers in a single pass, so a "%" inside a key or a member is not taken for another marker.
    const QString key = "error: t.csv:%1: virtual alias key \"%2\" %3";
    const QString member = "error: t.csv:%1: member \"%2\" of virtual alias \"%3\" %4";
    const QString addressesOnly = ": a virtual alias table delivers to addresses only";

    // Each table row gives one line here, comments and blanks too: "C" becomes "# lists " with its
    // trailing space, and "B" an empty line. A tab parts key and members, with no colon. The last
    // row shows that "+", "." and "-" may stand in a key, and that brackets around the whole
    // domain of a member are accepted.
    QTest::newRow("addresses, a catch-all and a plain name")
            << AliasTable{{"A", "sales@example.org", "ann@example.org", "bob@example.net"},
                          {"A", "@example.net", "postmaster@example.org"},
                          {"A", "root", "admin@example.org", "carl"},
                          {"C", "lists"},
                          {"B"},
                          {"A", "ann.smith+x@mail-1.example.org", "ann@[192.0.2.1]"}}
            << QStringList{"sales@example.org\tann@example.org, bob@example.net",
                           "@example.net\tpostmaster@example.org", "root\tadmin@example.org, carl", "# lists ", "",
                           "ann.smith+x@mail-1.example.org\tann@[192.0.2.1]"}
            << QStringList{};
    // Postfix folds the key before it looks: the domain is written as it
    // looks, the name is compared ignoring case.
    QTest::newRow("a domain in capitals, a key given twice")
            << AliasTable{{"A", "Sales@Example.ORG", "ann@example.org"}, {"A", "sales@example.org", "bob"}}
            << QStringList{"Sales@example.org\tann@example.org"}
            << QStringList{"warning: t.csv:2: alias \"sales@example.org\" has the name of the alias on line 1 "
                           "(names are compared ignoring case); the mail system keeps the first, so this line "
                           "is left out"};
    // Two of the thirteen keys pass, each exactly at a limit. Row 11 has a label of 63 characters,
    // where row 10 has 64. Row 13 has four labels of 62, three dots and ".b", 248 + 3 + 2 = 253
    // characters, while row 12 has 4 * 63 + 3 = 255. The labels of row 12 are within their own
    // limit, so only the total refuses it.
    QTest::newRow("domains that are no host names")
            << AliasTable{{"A", "a@b@example.org", "x"},
                          {"A", "ann@", "x"},
                          {"A", "ann@example..org", "x"},
                          {"A", "ann@.example.org", "x"},
                          {"A", "ann@example.org.", "x"},
                          {"A", "ann@-example.org", "x"},
                          {"A", "ann@example-.org", "x"},
                          {"A", "ann@ex_ample.org", "x"},
                          {"A", "ann@b\u00fccher.example", "x"},
                          {"A", "ann@" + QString(64, u'a') + ".org", "x"},
                          {"A", "ann@" + QString(63, u'a') + ".org", "x"},
                          {"A", "bob@" + QStringList(4, QString(63, u'b')).join(u'.'), "x"},
                          {"A", "bob@" + QStringList(4, QString(62, u'b')).join(u'.') + ".b", "x"}}
            << QStringList{"ann@" + QString(63, u'a') + ".org\tx",
                           "bob@" + QStringList(4, QString(62, u'b')).join(u'.') + ".b\tx"}
            << QStringList{key.arg("1", "a@b@example.org", "holds more than one \"@\""),
                           key.arg("2", "ann@", "has no domain after the \"@\""),
                           key.arg("3", "ann@example..org",
                                   "has an empty label in its domain (a dot at its start, its end or beside "
                                   "another)"),
                           key.arg("4", "ann@.example.org",
                                   "has an empty label in its domain (a dot at its start, its end or beside "
                                   "another)"),
                           key.arg("5", "ann@example.org.",
                                   "has an empty label in its domain (a dot at its start, its end or beside "
                                   "another)"),
                           key.arg("6", "ann@-example.org",
                                   "has a label beginning or ending with a hyphen in its domain"),
                           key.arg("7", "ann@example-.org",
                                   "has a label beginning or ending with a hyphen in its domain"),
                           key.arg("8", "ann@ex_ample.org",
                                   "holds \"_\" in its domain, where only ASCII letters, digits, hyphens and "
                                   "dots stand"),
                           key.arg("9", "ann@b\u00fccher.example",
                                   "holds a character beyond ASCII in its domain; write the domain as Postfix "
                                   "looks it up, in its ASCII form (xn--...)"),
                           key.arg("10", "ann@" + QString(64, u'a') + ".org",
                                   "has a label of more than 63 characters in its domain"),
                           key.arg("12", "bob@" + QStringList(4, QString(63, u'b')).join(u'.'),
                                   "has a domain of more than 253 characters")};
    // One problem is expected for each key, even where it holds several bad characters: row 3
    // names "(" and not ")". Rows 5 to 8 are refused by the rule for local names, so their
    // messages quote only the part before the "@" and don't use the pattern above. In row 8 the
    // invisible character is spelled out as <U+200B>, as the message would otherwise show a name
    // that looks right.
    QTest::newRow("keys postmap would read otherwise")
            << AliasTable{{"A", "john smith@example.org", "x"},
                          {"A", "john\tsmith", "x"},
                          {"A", "(john)@example.org", "x"},
                          {"A", "<john>@example.org", "x"},
                          {"A", "\\#john@example.org", "x"},
                          {"A", "john:x@example.org", "x"},
                          {"A", "john%x@example.org", "x"},
                          {"A", "jo\u200bhn@example.org", "x"}}
            << QStringList{}
            << QStringList{key.arg("1", "john smith@example.org",
                                   "holds white space, which ends a key of a virtual alias table"),
                           key.arg("2", "john\tsmith", "holds white space, which ends a key of a virtual alias table"),
                           key.arg("3", "(john)@example.org",
                                   "holds \"(\", which an address holds only in quotes, and a key of a virtual "
                                   "alias table has none"),
                           key.arg("4", "<john>@example.org",
                                   "holds \"<\", which an address holds only in quotes, and a key of a virtual "
                                   "alias table has none"),
                           "error: t.csv:5: alias name \"\\#john\" holds \"\\\": an alias name is a local name, "
                           "without : \" , @ % or \\",
                           "error: t.csv:6: alias name \"john:x\" holds \":\": an alias name is a local name, "
                           "without : \" , @ % or \\",
                           "error: t.csv:7: alias name \"john%x\" holds \"%\": an alias name is a local name, "
                           "without : \" , @ % or \\",
                           "error: t.csv:8: alias name \"jo<U+200B>hn\" holds U+200B ZERO WIDTH SPACE, which "
                           "does not show: the name is not what it seems"};
    // If this line were written, it would be read as a comment and the alias would vanish without
    // a message. So the row is refused instead.
    QTest::newRow("a key that would be a comment")
            << AliasTable{{"A", "#john@example.org", "x"}} << QStringList{}
            << QStringList{key.arg("1", "#john@example.org", "starts with \"#\", which makes its line a comment")};
    // One refused member drops the whole alias: row 1 also has the good member "ann", and still no
    // line is expected. Row 5 holds a command in quotes, but it is the quote that is reported, not
    // the command.
    QTest::newRow("commands, files and includes refused")
            << AliasTable{{"A", "a@example.org", "ann", "|/usr/bin/vacation ann"},
                          {"A", "b@example.org", "/var/mail/bob"},
                          {"A", "c@example.org", ":include:/etc/mail/staff"},
                          {"A", "d@example.org", "\\dora"},
                          {"A", "e@example.org", "\"|/bin/x\""}}
            << QStringList{}
            << QStringList{member.arg("1", "|/usr/bin/vacation ann", "a@example.org", "is a command" + addressesOnly),
                           member.arg("2", "/var/mail/bob", "b@example.org", "is a file" + addressesOnly),
                           member.arg("3", ":include:/etc/mail/staff", "c@example.org",
                                      "is an include" + addressesOnly),
                           member.arg("4", "\\dora", "d@example.org", "is a local delivery (\\name)" + addressesOnly),
                           member.arg("5", "\"|/bin/x\"", "e@example.org",
                                      "holds \"\"\", which Postfix would read as something else than part of an "
                                      "address")};
    // Rows 1 and 2 are reported for their white space, although row 2 holds "<" as well. Row 5 has
    // a matching pair of brackets in the wrong place. Rows 6 and 7 have an unmatched one, and
    // their messages say "of alias" instead of "of virtual alias", which is why they are written
    // out and not made from the pattern.
    QTest::newRow("members that would need quotes or part")
            << AliasTable{{"A", "a@example.org", "ann@x.org bob@y.org"},
                          {"A", "b@example.org", "Ann <ann@x.org>"},
                          {"A", "c@example.org", "ann@x.org(Ann)"},
                          {"A", "d@example.org", "ann;bob"},
                          {"A", "e@example.org", "ann[1]@x.org"},
                          {"A", "f@example.org", "ann@[192.0.2.1"},
                          {"A", "g@example.org", "ann@x.org]"}}
            << QStringList{}
            << QStringList{member.arg("1", "ann@x.org bob@y.org", "a@example.org",
                                      "holds white space, which would part it into two addresses"),
                           member.arg("2", "Ann <ann@x.org>", "b@example.org",
                                      "holds white space, which would part it into two addresses"),
                           member.arg("3", "ann@x.org(Ann)", "c@example.org",
                                      "holds \"(\", which Postfix would read as something else than part of an "
                                      "address"),
                           member.arg("4", "ann;bob", "d@example.org",
                                      "holds \";\", which Postfix would read as something else than part of an "
                                      "address"),
                           member.arg("5", "ann[1]@x.org", "e@example.org",
                                      "holds \"[\" other than around the domain of an address literal "
                                      "(ann@[192.0.2.1])"),
                           "error: t.csv:6: member \"ann@[192.0.2.1\" of alias \"f@example.org\" holds an "
                           "unmatched \"[\", which would take the members after it along",
                           "error: t.csv:7: member \"ann@x.org]\" of alias \"g@example.org\" holds an "
                           "unmatched \"]\", which the mail system would read otherwise"};
}

// Runs one row of checks_data(). The column names given to QFETCH must match those added there, in
// name and type.
void TestVirtualForm::checks()
{
    QFETCH(AliasTable, table);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, problems);

    Problems found;
    // The build fills found, so the lines have to be compared before the problems. A failed
    // QCOMPARE leaves the function, so when the lines differ the problems of that row are not
    // looked at.
    QCOMPARE(virtualLines(table, found), lines);
    QCOMPARE(described(found), problems);
}

// The aliases file of the same table is as it always was: names with "@"
// refused, names with spaces quoted, commands taken.
void TestVirtualForm::aliasesFormUnchanged()
{
    const AliasTable table{{"A", "sales@example.org", "ann"}, {"A", "john smith", "|/bin/x"}};
    Problems found;
    // No form is passed, so this also fixes what build() does by default: the aliases form, with a
    // colon and a tab after the name. The space in "john smith" is what refuses a key in the
    // virtual form. Here it only brings quotes.
    QCOMPARE(AliasLines::build(table, "t.csv", found).toStringList(), QStringList{"\"john smith\":\t|/bin/x"});
    QCOMPARE(described(found),
             QStringList{"error: t.csv:1: alias name \"sales@example.org\" holds \"@\": an alias name is a local "
                         "name, without : \" , @ % or \\"});
}

// Content goes in as raw bytes and comes out as "key=m1|m2". The problems start with "virtual:"
// and a line number, "virtual" being the name that readVirtual() gives the reader.
void TestVirtualForm::readBack_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("problems");

    // The comment "# lists " and the blank line give no entries. The comma and the space between
    // the two members are dropped in reading.
    QTest::newRow("as Rostrel writes it")
            << header + "# lists \nsales@example.org\tann@example.org, bob@example.net\n\n@example.net\tpm\n"
            << QStringList{"sales@example.org=ann@example.org|bob@example.net", "@example.net=pm"} << QStringList{};
    // Any run of white space ends a key, and a colon does not: "b:  ann" has the key "b:". The
    // indented "  carl" belongs to the line before it, whose trailing comma adds no empty member,
    // so the first alias has three members.
    QTest::newRow("spaces, continuation lines, a colon in a key")
            << QByteArray("a@x.org   ann,bob,\n  carl\n# between\nb:  ann\n")
            << QStringList{"a@x.org=ann|bob|carl", "b:=ann"} << QStringList{};
    QTest::newRow("a key without a value, a line that continues nothing")
            << QByteArray("  ann\nlonely@x.org\nok@x.org ann\n") << QStringList{"ok@x.org=ann"}
            << QStringList{"virtual:1: starts with white space but continues no entry",
                           "virtual:2: no value after the key"};
}

void TestVirtualForm::readBack()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, problems);

    QStringList found;
    // readVirtual() sets found while its result is being compared, so the problems can only be
    // checked after this.
    QCOMPARE(readVirtual(content, found), entries);
    QCOMPARE(found, problems);
}

// The first column is the old file as it lies on disk, the second the lines that are to replace
// it. "allowed" and "unchanged" are separate: a write may be allowed, change no alias and still
// not count as unchanged.
void TestVirtualForm::decide_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("unchanged");
    QTest::addColumn<QString>("summary");

    const QStringList three{"a@x.org\tann", "b@x.org\tbob", "@y.org\tcarl"};
    QTest::newRow("the same lines: left alone")
            << header + three.join(u'\n').toUtf8() + "\n" << three << true << true << "Aliases changed: none";
    // Keys are matched ignoring case, in the name and in the domain, so no alias counts as
    // changed. The text of the file does differ from the new lines and the header is not there, so
    // the file is not "unchanged".
    QTest::newRow("another domain case, the same keys")
            << QByteArray("A@X.ORG ann\nB@x.org bob\n@Y.org carl\n") << three << true << false
            << "Aliases changed: none";
    QTest::newRow("one changed, one added")
            << QByteArray("a@x.org ann\nb@x.org dora\n") << three << true << false
            << "Aliases changed: 1 added (@y.org), 1 changed (b@x.org)";
    // All 3 old keys go. The one key that is added does not make up for them.
    QTest::newRow("a wipe refused")
            << QByteArray("a@x.org ann\nb@x.org bob\n@y.org carl\n") << QStringList{"c@x.org\tdora"} << false
            << false << "Aliases changed: 1 added (c@x.org), 3 removed (a@x.org, b@x.org, @y.org)";
    // An aliases file read as a virtual table holds keys "a:" and "b:":
    // none of them stays.
    QTest::newRow("an aliases file in its place")
            << QByteArray("a@x.org: ann\nb@x.org: bob\n") << QStringList{"a@x.org\tann", "b@x.org\tbob"} << false
            << false << "Aliases changed: 2 added (a@x.org, b@x.org), 2 removed (a@x.org:, b@x.org:)";
}

// Writes the old file into a directory of its own and asks for a decision without force, so that
// "allowed" is the guard's own verdict.
void TestVirtualForm::decide()
{
    QFETCH(QByteArray, old);
    QFETCH(QStringList, lines);
    QFETCH(bool, allowed);
    QFETCH(bool, unchanged);
    QFETCH(QString, summary);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("virtual");
    writeFile(path, old);
    const WriteDecision decision = decideWrite("t.csv", path, lines, false, MapForm::Virtual);
    QCOMPARE(decision.allowed, allowed);
    QCOMPARE(decision.unchanged, unchanged);
    // The summary is compared for refused writes too, so the decision must carry its changes even
    // when it says no.
    QCOMPARE(describeChanges(decision.changes), summary);
    // Each refusal in these rows is one that force may override, so forceAllows is expected to be
    // the exact opposite of allowed.
    QCOMPARE(decision.forceAllows, !allowed);
    if (!allowed)
        QVERIFY2(decision.refusal.contains("the new table removes"), qPrintable(decision.refusal));
}

// Makes a main() with a core application only, as nothing here needs a display. The class is
// declared in a .cpp file, so the moc output has to be included below, after the class.
QTEST_GUILESS_MAIN(TestVirtualForm)
#include "tst_virtualform.moc"
