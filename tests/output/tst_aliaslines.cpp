// Alias lines from an expanded table, their colour test, and the header and
// writing of the aliases file.

#include "output/aliaslines.h"
#include "output/aliasesreader.h"
#include "output/aliasesfile.h"
#include "text/text.h"
#include "problems.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace rostrel;

// Checks how an expanded alias table becomes the lines of an aliases file, which problems are
// reported on the way, and how header and lines reach the disk. Qt Test pairs a slot with the slot
// of the same name plus _data: the latter fills named columns row by row, and the former runs once
// for a row and fetches them by name. The table tests build lines from a table and compare both
// the lines and the text of the problems. The class has no fields, so the slots pass nothing to
// one another; the last one changes limits of the whole process and puts them back itself.
class TestAliasLines : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void checks_data();
    void checks();
    void longChains_data();
    void longChains();
    void aliasesReadBack_data();
    void aliasesReadBack();
    void outsideAscii_data();
    void outsideAscii();
    void header();
    void commitWritesEveryLine();
    void failedWriteKeepsTheOldFile();
};

// Tables put here must give no problem at all, because lines() also compares the problem list with
// an empty one. A table that warns belongs in checks_data(), which has a column for the expected
// messages.
void TestAliasLines::lines_data()
{
    // The name and type given here must match the QFETCH in lines(): Qt looks the column up by its
    // name at run time, so the compiler does not notice a mismatch. A row's values follow the
    // order in which the columns were added.
    QTest::addColumn<AliasTable>("table");
    QTest::addColumn<QStringList>("lines");

    const QStringList blank{"B", "", ""};
    // The two R rows give nothing, the two A rows give a line each, the two B rows together give
    // one empty line, and the C row gives "# " with a space after its cell, so that line ends in a
    // space.
    QTest::newRow("worked example")
            << AliasTable{{"R", "all", "ann", "bob", "boss"}, {"R", "staff", "ann", "bob"},
                          {"A", "everyone", "ann", "bob", "boss"}, {"A", "team", "ann", "bob", "carl"},
                          blank, blank, {"C", "Staff lists"}}
            << QStringList{"everyone:\tann, bob, boss", "team:\tann, bob, carl", "", "# Staff lists "};
    // No rows means no lines, not one empty line.
    QTest::newRow("empty table") << AliasTable{} << QStringList{};
    // Members are joined with ", " and neither trimmed nor quoted: " x " and "y,z" come out as " x
    // , y,z". The cell "%1" guards against building the line with chained arg() calls, where it
    // would be taken for a placeholder.
    QTest::newRow("cells copied as they are")
            << AliasTable{{"A", "a.b", " x ", "y,z", "#w", "%1", "\"|/bin/v x\""}}
            << QStringList{"a.b:\t x , y,z, #w, %1, \"|/bin/v x\""};
    // A space, "(", "<" or "[" in a name puts the whole name in double quotes, with the colon
    // after the closing quote. The members are not touched by this.
    QTest::newRow("names the mail system reads only quoted")
            << AliasTable{{"A", "john smith", "j"}, {"A", "a(b)", "c"}, {"A", "<x>", "y"}, {"A", "[z]", "w"}}
            << QStringList{"\"john smith\":\tj", "\"a(b)\":\tc", "\"<x>\":\ty", "\"[z]\":\tw"};
    // Punctuation alone is no reason to quote, and neither is a letter outside ASCII. Quoting more
    // names than needed would change lines that are right as they stand.
    QTest::newRow("names that need no quotes")
            << AliasTable{{"A", "a;b.c!d'e/f|g+h=i", "x"}, {"A", QString::fromUtf8("caf\u00e9-x"), "y"}}
            << QStringList{"a;b.c!d'e/f|g+h=i:\tx", QString::fromUtf8("caf\u00e9-x:\ty")};
    QTest::newRow("names outside ASCII that are what they seem")
            << AliasTable{{"A", "caf\u00e9", "a"}, {"A", "\u0142ukasz", "b"}, {"A", "\u00c4rger", "c"},
                          {"A", "\u03c3\u03bf\u03c6\u03af\u03b1", "d"}, {"A", "\u5c71\u7530taro", "e"},
                          {"A", "root", "f"}, {"A", "lukasz", "g"}}
            << QStringList{"caf\u00e9:\ta", "\u0142ukasz:\tb", "\u00c4rger:\tc", "\u03c3\u03bf\u03c6\u03af\u03b1:\td",
                           "\u5c71\u7530taro:\te", "root:\tf", "lukasz:\tg"};
    // One cell with text is enough to keep the alias, and the blank cells beside it are then
    // written as they are: " ", "a" and "\t" give " , a, \t". With blank cells only, the alias is
    // left out, as "alias without members" in checks_data() shows.
    QTest::newRow("white space around members")
            << AliasTable{{"A", "x", " ", "a", "\t"}} << QStringList{"x:\t , a, \t"};
    QTest::newRow("comment with only its tag") << AliasTable{{"C"}} << QStringList{"# "};
    QTest::newRow("comment with two cells") << AliasTable{{"C", "a", "b"}} << QStringList{"# a b "};
    // A run of B rows gives a single empty line, however many rows it has.
    QTest::newRow("three blanks give one") << AliasTable{blank, blank, blank} << QStringList{""};
    // The comment's line ends the run, so the B row after it starts a new one and gives its own
    // empty line.
    QTest::newRow("blank, comment, blank") << AliasTable{blank, {"C", "c"}, blank}
                                          << QStringList{"", "# c ", ""};
    // What ends a run is a written line, not a row of another tag. The R row writes nothing, so
    // the second B row still belongs to the first one's run.
    QTest::newRow("a reference does not end a run") << AliasTable{blank, {"R", "r", "x"}, blank}
                                                   << QStringList{""};
    // Tags are compared exactly: lower-case "a", "b" and "c" and "A " with a space after it are
    // not the tags A, B and C. Such rows, and a row with no cells at all, are passed over without
    // a problem.
    QTest::newRow("other tags give nothing")
            << AliasTable{{"a", "x", "y"}, {"c", "z"}, {"b"}, {"A "}, {}, {"R", "r"}}
            << QStringList{};
    QTest::newRow("other tags don't end a run") << AliasTable{blank, {"a", "x"}, {}, blank}
                                               << QStringList{""};
    // Each alias line ends the run before it, so both B rows give an empty line, the last one at
    // the very end of the output.
    QTest::newRow("blank after an alias") << AliasTable{{"A", "x", "y"}, blank, {"A", "z", "w"}, blank}
                                         << QStringList{"x:\ty", "", "z:\tw", ""};
}

void TestAliasLines::lines()
{
    QFETCH(AliasTable, table);
    QFETCH(QStringList, lines);

    Problems problems;
    // "t.csv" only labels the problems; the table is passed in memory and no such file is made.
    // This call also fills `problems`, so it has to come before the comparison below.
    QCOMPARE(buildAliasLines(table, "t.csv", problems), lines);
    QCOMPARE(described(problems), QStringList());
}

// Rows that give no line, each with its problem; the rows around them still
// give theirs.
void TestAliasLines::checks_data()
{
    QTest::addColumn<AliasTable>("table");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("problems");

    const QStringList blank{"B", "", ""};
    // Placeholder %1 is the name and %2 the character found in it. The bare "%" near the end of
    // the text is left alone by arg(), since no digit follows it.
    const QString local = "alias name \"%1\" holds \"%2\": an alias name is a local name, without : \" , @ "
                          "% or \\";
    // Line numbers in messages count table rows from 1, including rows that give no line. A
    // missing name cell and an empty one are treated alike. Row 4 writes nothing, so the B rows 3
    // and 5 form one run and give one empty line.
    QTest::newRow("alias without a name")
            << AliasTable{{"A", "x", "y"}, {"A"}, blank, {"A", ""}, blank}
            << QStringList{"x:\ty", ""}
            << QStringList{"warning: t.csv:2: alias row without a name; no line written",
                           "warning: t.csv:4: alias row without a name; no line written"};
    // Cells of spaces and tabs only count as no members, so row 2 is left out just like row 1,
    // which has no member cells at all.
    QTest::newRow("alias without members")
            << AliasTable{{"A", "nobody"}, {"A", "blank", " ", "\t"}, {"A", "x", "y"}}
            << QStringList{"x:\ty"}
            << QStringList{"warning: t.csv:1: alias \"nobody\" has no members, and the mail system would "
                           "ignore it; its line is left out",
                           "warning: t.csv:2: alias \"blank\" has no members, and the mail system would "
                           "ignore it; its line is left out"};
    QTest::newRow("the same name twice, ignoring case")
            << AliasTable{{"A", "Team", "a"}, {"A", "x", "y"}, {"A", "team", "b"}, {"A", "TEAM", "c"}}
            << QStringList{"Team:\ta", "x:\ty"}
            << QStringList{"warning: t.csv:3: alias \"team\" has the name of the alias on line 1 (names are "
                           "compared ignoring case); the mail system keeps the first, so this line is left out",
                           "warning: t.csv:4: alias \"TEAM\" has the name of the alias on line 1 (names are "
                           "compared ignoring case); the mail system keeps the first, so this line is left out"};
    // postalias lower-cases ASCII letters alone, unless it compares names
    // in UTF-8: both lines are written, with a warning.
    const QString shadowed = "warning: t.csv:%1: alias \"%2\" is shadowed by the alias \"%3\" on line %4: both "
                             "fold to \"%5\", differing only in the case of letters other than ASCII, and a mail "
                             "system that compares names in UTF-8 (postfix with smtputf8_enable = yes) keeps only "
                             "the first";
    QTest::newRow("names differing in the case of other letters")
            << AliasTable{{"A", "\u00c4rger", "x"}, {"A", "\u00e4rger", "y"}, {"A", "\u00e4RGER", "z"},
                          {"A", "\u017ftaff", "a"}, {"A", "Staff", "b"}, {"A", "k", "c"}, {"A", "\u212a", "d"}}
            << QStringList{"\u00c4rger:\tx", "\u00e4rger:\ty", "\u017ftaff:\ta", "Staff:\tb", "k:\tc", "\u212a:\td"}
            << QStringList{shadowed.arg("2", "\u00e4rger", "\u00c4rger", "1", "\u00e4rger"),
                           "warning: t.csv:3: alias \"\u00e4RGER\" has the name of the alias on line 2 (names are "
                           "compared ignoring case); the mail system keeps the first, so this line is left out",
                           // a long s before the ASCII name, a Kelvin sign after it
                           shadowed.arg("5", "Staff", "\u017ftaff", "4", "staff"),
                           shadowed.arg("7", "\u212a", "k", "6", "k"),
                           "warning: t.csv:4: alias \"\u017ftaff\" is written with compatibility characters "
                           "(fullwidth letters, ligatures and the like) for \"staff\""};
    // Full case folding turns one character into several: the later name
    // is the earlier one to a mail system that folds so, whichever comes
    // first, and the first of them all is named.
    QTest::newRow("names that fold into others")
            << AliasTable{{"A", "po\ufb06master", "a"}, {"A", "Postmaster", "b"}, {"A", "gruss", "c"},
                          {"A", "Gru\u1e9e", "d"}, {"A", "gru\u00df", "e"}, {"A", "\u0390", "f"},
                          {"A", "\u03b9\u0308\u0301", "g"}}
            << QStringList{"po\ufb06master:\ta", "Postmaster:\tb", "gruss:\tc", "Gru\u1e9e:\td", "gru\u00df:\te",
                           "\u0390:\tf", "\u03b9\u0308\u0301:\tg"}
            << QStringList{shadowed.arg("2", "Postmaster", "po\ufb06master", "1", "postmaster"),
                           shadowed.arg("4", "Gru\u1e9e", "gruss", "3", "gruss"),
                           shadowed.arg("5", "gru\u00df", "gruss", "3", "gruss"),
                           shadowed.arg("7", "\u03b9\u0308\u0301", "\u0390", "6", "\u03b9\u0308\u0301"),
                           "warning: t.csv:1: alias \"po\ufb06master\" is written with compatibility characters "
                           "(fullwidth letters, ligatures and the like) for \"postmaster\""};
    // A row without members does not claim its name. If it did, row 2 would be dropped as a
    // duplicate of a line that was never written, and the alias would be lost altogether.
    QTest::newRow("a name left out is no first name")
            << AliasTable{{"A", "x"}, {"A", "x", "y"}}
            << QStringList{"x:\ty"}
            << QStringList{"warning: t.csv:1: alias \"x\" has no members, and the mail system would ignore "
                           "it; its line is left out"};
    // A space within a name only makes it quoted, as "john smith" in lines_data() shows; at either
    // end it is an error. The two rows are needed because start and end have different
    // consequences and so different messages.
    QTest::newRow("white space around a name")
            << AliasTable{{"A", " bob", "b"}, {"A", "bob\t", "b"}}
            << QStringList{}
            << QStringList{"error: t.csv:1: alias name \" bob\" starts with white space: the mail system "
                           "would read the line as part of the alias above it",
                           "error: t.csv:2: alias name \"bob\t\" ends with white space, which the mail "
                           "system would drop"};
    // Unlike a space, a tab is not rescued by quotes: the name is refused and the alias gives no
    // line.
    QTest::newRow("a tab inside a name")
            << AliasTable{{"A", "a\tb", "c"}} << QStringList{}
            << QStringList{"error: t.csv:1: alias name \"a\tb\" holds a tab, which the mail system would "
                           "read as a space"};
    // These names are refused rather than quoted, and the message names the character that was
    // found. Passing both strings in one arg() call fills the placeholders in a single pass, so a
    // "%" in the name, as in "a%b", can't disturb the second one.
    QTest::newRow("characters no local name holds")
            << AliasTable{{"A", "x:y", "z"}, {"A", "q\"r", "z"}, {"A", "a,b", "z"}, {"A", "x@example.org", "z"},
                          {"A", "a%b", "z"}, {"A", "a\\b", "z"}}
            << QStringList{}
            << QStringList{"error: t.csv:1: " + local.arg("x:y", ":"), "error: t.csv:2: " + local.arg("q\"r", "\""),
                           "error: t.csv:3: " + local.arg("a,b", ","),
                           "error: t.csv:4: " + local.arg("x@example.org", "@"),
                           "error: t.csv:5: " + local.arg("a%b", "%"),
                           "error: t.csv:6: " + local.arg("a\\b", "\\")};
    // Characters that don't show, or show as something else: a name holding
    // one is not the name it seems to be.
    const QString hidden = "error: t.csv:%1: alias name \"%2\" holds %3, %4: the name is not what it seems";
    // This and the next two texts are the reasons a hidden character is reported with. The choice
    // is not always the obvious one: U+200E shows nothing, yet it is reported for changing the
    // order, and U+2028 is reported as looking like a space.
    const QString invisible = "which does not show";
    const QString space = "which looks like a plain space";
    const QString reorders = "which changes the order in which the text around it shows";
    QTest::newRow("names holding characters that hide")
            << AliasTable{{"A", "a\u200bb", "x"}, {"A", "a\u200db", "x"}, {"A", "soft\u00adhyphen", "x"},
                          {"A", "abc\u202edef", "x"}, {"A", "bo\ufeffb", "x"}, {"A", "caf\u00e9\u00a0x", "x"},
                          {"A", "a\u3000b", "x"}, {"A", "\u2066ab", "x"}, {"A", "a\u200e", "x"},
                          {"A", "a\U0001D173b", "x"}, {"A", "\u2028", "x"}, {"A", "ok", "x"}}
            << QStringList{"ok:\tx"}
            << QStringList{hidden.arg("1", "a<U+200B>b", "U+200B ZERO WIDTH SPACE", invisible),
                           hidden.arg("2", "a<U+200D>b", "U+200D ZERO WIDTH JOINER", invisible),
                           hidden.arg("3", "soft<U+00AD>hyphen", "U+00AD SOFT HYPHEN", invisible),
                           hidden.arg("4", "abc<U+202E>def", "U+202E RIGHT-TO-LEFT OVERRIDE", reorders),
                           hidden.arg("5", "bo<U+FEFF>b", "U+FEFF ZERO WIDTH NO-BREAK SPACE", invisible),
                           hidden.arg("6", "caf\u00e9<U+00A0>x", "U+00A0 NO-BREAK SPACE", space),
                           hidden.arg("7", "a<U+3000>b", "U+3000 IDEOGRAPHIC SPACE", space),
                           hidden.arg("8", "<U+2066>ab", "U+2066 LEFT-TO-RIGHT ISOLATE", reorders),
                           hidden.arg("9", "a<U+200E>", "U+200E LEFT-TO-RIGHT MARK", reorders),
                           hidden.arg("10", "a<U+1D173>b", "U+1D173 MUSICAL SYMBOL BEGIN BEAM", invisible),
                           hidden.arg("11", "<U+2028>", "U+2028 LINE SEPARATOR", space)};
    // A member is an address, which the mail system takes as it is: the
    // line is written, with a warning for each member. (QStringLiteral: a
    // cell from a char literal would lose the byte-order mark it starts with.)
    const QString hiddenMember = "warning: t.csv:%1: member \"%2\" of alias \"%3\" holds %4, %5: the address is "
                                 "not what it seems";
    // The same characters that refuse a name only warn in a member, and the lines keep them
    // unchanged. One row can warn several times, in the order of its members: row 3 does so four
    // times. Row 4 has letters outside ASCII that hide nothing, and gives no problem.
    QTest::newRow("members holding characters that hide")
            << AliasTable{{"A", "team", "ann\u200b", "b\u00a0ob@example.org", "carl"}, {"A", "x", "\u202eevil"},
                          {"A", "y", QStringLiteral("\ufeffbob"), "a\u200dz", "d\u00ade", "e\u3000f"},
                          {"A", "caf\u00e9", "\u00e9lise@example.org"}}
            << QStringList{"team:\tann\u200b, b\u00a0ob@example.org, carl", "x:\t\u202eevil",
                           "y:\t\ufeffbob, a\u200dz, d\u00ade, e\u3000f", "caf\u00e9:\t\u00e9lise@example.org"}
            << QStringList{hiddenMember.arg("1", "ann<U+200B>", "team", "U+200B ZERO WIDTH SPACE", invisible),
                           hiddenMember.arg("1", "b<U+00A0>ob@example.org", "team", "U+00A0 NO-BREAK SPACE", space),
                           hiddenMember.arg("2", "<U+202E>evil", "x", "U+202E RIGHT-TO-LEFT OVERRIDE", reorders),
                           hiddenMember.arg("3", "<U+FEFF>bob", "y", "U+FEFF ZERO WIDTH NO-BREAK SPACE", invisible),
                           hiddenMember.arg("3", "a<U+200D>z", "y", "U+200D ZERO WIDTH JOINER", invisible),
                           hiddenMember.arg("3", "d<U+00AD>e", "y", "U+00AD SOFT HYPHEN", invisible),
                           hiddenMember.arg("3", "e<U+3000>f", "y", "U+3000 IDEOGRAPHIC SPACE", space)};
    // A row that gives no line for another reason says nothing of its members.
    QTest::newRow("members of a row left out")
            << AliasTable{{"A", "x", "a"}, {"A", "X", "b\u200b"}, {"A", "y", "c\u200b", "d("}}
            << QStringList{"x:\ta"}
            << QStringList{"warning: t.csv:2: alias \"X\" has the name of the alias on line 1 (names are compared "
                           "ignoring case); the mail system keeps the first, so this line is left out",
                           "error: t.csv:3: member \"d(\" of alias \"y\" holds an unmatched \"(\", which would take "
                           "the members after it along"};
    // One bad member drops the whole line, including the good member "c" beside it. Row 2 has its
    // quotes in a pair and is written.
    QTest::newRow("an unmatched quote in a member")
            << AliasTable{{"A", "x", "a\"b", "c"}, {"A", "y", "\"ok\""}}
            << QStringList{"y:\t\"ok\""}
            << QStringList{"error: t.csv:1: member \"a\"b\" of alias \"x\" holds an unmatched double quote, "
                           "which would take the members after it along"};
    // The alias name is fixed as "x" here, so rows that use this text have to be named x.
    // Repeating the name brings no duplicate warning, because refused rows do not claim it.
    const QString member = "error: t.csv:%1: member \"%2\" of alias \"x\" holds %3";
    // An opening character left unmatched would swallow what follows, and a closing one would not,
    // hence the two endings. In row 6 the backslash escapes the second quote, so the first stays
    // open. In row 7 comments nest: two "(" against one ")" leave one open.
    QTest::newRow("members the mail system reads otherwise")
            << AliasTable{{"A", "x", "ann (sales"}, {"A", "x", "ann [x"}, {"A", "x", "ann)"}, {"A", "x", "a]"},
                          {"A", "x", "ann\\"}, {"A", "x", "\"a\\\""}, {"A", "x", "b (c (d)"}}
            << QStringList{}
            << QStringList{member.arg("1", "ann (sales", "an unmatched \"(\", which would take the members after it along"),
                           member.arg("2", "ann [x", "an unmatched \"[\", which would take the members after it along"),
                           member.arg("3", "ann)", "an unmatched \")\", which the mail system would read otherwise"),
                           member.arg("4", "a]", "an unmatched \"]\", which the mail system would read otherwise"),
                           member.arg("5", "ann\\", "a backslash outside double quotes, which the mail system reads as an escape"),
                           member.arg("6", "\"a\\\"", "an unmatched double quote, which would take the members after it along"),
                           member.arg("7", "b (c (d)", "an unmatched \"(\", which would take the members after it along")};
    const QString escape = "a backslash outside double quotes, which the mail system reads as an escape";
    // One backslash is accepted when a plain local name and nothing else follows it, as in row 1.
    // It is refused before nothing, a second backslash, a command, a path, an include, an address
    // with a domain, a space, or a name with a comment. The C++ literals double each backslash, so
    // "\\\\y" is a cell with two.
    QTest::newRow("local delivery that skips alias expansion")
            << AliasTable{{"A", "bob", "\\bob", "bob@elsewhere.org"}, {"A", "x", "\\"}, {"A", "x", "\\\\y"},
                          {"A", "x", "\\|/tmp/x.sh"}, {"A", "x", "\\/etc/passwd"}, {"A", "x", "\\:include:/l"},
                          {"A", "x", "\\b@example.org"}, {"A", "x", "\\ b"}, {"A", "x", "\\b(c)"}}
            << QStringList{"bob:\t\\bob, bob@elsewhere.org"}
            << QStringList{member.arg("2", "\\", escape), member.arg("3", "\\\\y", escape),
                           member.arg("4", "\\|/tmp/x.sh", escape), member.arg("5", "\\/etc/passwd", escape),
                           member.arg("6", "\\:include:/l", escape), member.arg("7", "\\b@example.org", escape),
                           member.arg("8", "\\ b", escape), member.arg("9", "\\b(c)", escape)};
    const QString loop = "warning: t.csv:%1: aliases %2 deliver to each other in a loop: the mail system bounces "
                         "mail to them as a loop";
    // Names are matched ignoring case, so "b" reaches "B" and the cell "e, C", two members in one,
    // leads to both e and c. A message lists the aliases that reach one another, in table order
    // and as spelled there. Alias f leads into the first loop but nothing leads back to it, so it
    // is not listed. The lines are still written.
    QTest::newRow("loops")
            << AliasTable{{"A", "a", "b", "x@y.org"}, {"A", "B", "a"}, {"A", "c", "d"}, {"A", "d", "e, C"},
                          {"A", "e", "c"}, {"A", "f", "a"}, {"A", "g", "\"g\""}}
            << QStringList{"a:\tb, x@y.org", "B:\ta", "c:\td", "d:\te, C", "e:\tc", "f:\ta", "g:\t\"g\""}
            << QStringList{loop.arg("1", "a (line 1), B (line 2)"),
                           loop.arg("3", "c (line 3), d (line 4), e (line 5)")};
    // The local delivery agent delivers mail for an alias that names itself
    // to the user of that name ("when an address is found in its own alias
    // expansion, delivery is made to the user instead", local(8)), with the
    // other members: no loop. Through another alias, it is one.
    QTest::newRow("an alias that names itself")
            << AliasTable{{"A", "carl", "carl", "backup@example.org"}, {"A", "self", "SELF, other"},
                          {"A", "dora", "\\dora", "dora"}, {"A", "p", "p", "q"}, {"A", "q", "p"}}
            << QStringList{"carl:\tcarl, backup@example.org", "self:\tSELF, other", "dora:\t\\dora, dora",
                           "p:\tp, q", "q:\tp"}
            << QStringList{loop.arg("4", "p (line 4), q (line 5)")};
    // Postfix drops the backslash of \name and looks name up (checked with
    // sendmail -bv: "alias database loop"); sendmail delivers \name to the
    // user name. A loop that needs a \name member is Postfix's alone.
    const QString postfixLoop = "warning: t.csv:%1: aliases %2 deliver to each other in a loop through \\name "
                                "members: Postfix reads \\name as name and bounces mail to them as a loop (sendmail "
                                "delivers \\name to the user name)";
    QTest::newRow("loops through \\name")
            << AliasTable{{"A", "p", "\\q"}, {"A", "q", "p"}, {"A", "r", "s", "\\t"}, {"A", "s", "r"}, {"A", "t", "r"},
                          {"A", "u", "\\u"}}
            << QStringList{"p:\t\\q", "q:\tp", "r:\ts, \\t", "s:\tr", "t:\tr", "u:\t\\u"}
            << QStringList{postfixLoop.arg("1", "p (line 1), q (line 2)"),
                           loop.arg("3", "r (line 3), s (line 4)"),
                           postfixLoop.arg("3", "r (line 3), s (line 4), t (line 5)")};
    // Two loops every mail system goes round, joined into one by \name
    // members: Postfix goes round all four.
    QTest::newRow("loops joined through \\name")
            << AliasTable{{"A", "a", "b", "\\c"}, {"A", "b", "a"}, {"A", "c", "d"}, {"A", "d", "c", "\\a"}}
            << QStringList{"a:\tb, \\c", "b:\ta", "c:\td", "d:\tc, \\a"}
            << QStringList{loop.arg("1", "a (line 1), b (line 2)"),
                           postfixLoop.arg("1", "a (line 1), b (line 2), c (line 3), d (line 4)"),
                           loop.arg("3", "c (line 3), d (line 4)")};
    // For the lookup the white space around a member is dropped, so " i " finds alias i, while the
    // written line keeps it. The second pair shows that names outside ASCII are followed as well.
    QTest::newRow("loops through members with white space or outside ASCII")
            << AliasTable{{"A", "h", " i "}, {"A", "i", "\th"}, {"A", "caf\u00e9", "j\u00e9"},
                          {"A", "j\u00e9", " caf\u00e9"}}
            << QStringList{"h:\t i ", "i:\t\th", "caf\u00e9:\tj\u00e9", "j\u00e9:\t caf\u00e9"}
            << QStringList{loop.arg("1", "h (line 1), i (line 2)"),
                           loop.arg("3", "caf\u00e9 (line 3), j\u00e9 (line 4)")};
    // Addresses with a domain, commands, paths and includes are never followed, even where the
    // text before the "@" is an alias. The R row is not an alias either. Row 6 is left out but row
    // 5 keeps its name, so n and none still form a loop; its message comes after the one for row
    // 6, because loops are looked for after the rows.
    QTest::newRow("no loop through what is no alias")
            << AliasTable{{"A", "a", "\\a", "b@x.org", "|/bin/a", "/var/a", ":include:/a"}, {"A", "b", "a@x.org"},
                          {"R", "l", "a"}, {"A", "n", "none"}, {"A", "none", "n", "nobody"}, {"A", "none"}}
            << QStringList{"a:\t\\a, b@x.org, |/bin/a, /var/a, :include:/a", "b:\ta@x.org", "n:\tnone",
                           "none:\tn, nobody"}
            << QStringList{"warning: t.csv:6: alias \"none\" has no members, and the mail system would ignore it; its "
                           "line is left out",
                           loop.arg("4", "n (line 4), none (line 5)")};
    // White space, a comment or a quoted word between two words, or a
    // semicolon, parts deliveries to the mail system (memberreading.h): the
    // sheet would show one member where the mail system delivers to several.
    const QString several = "error: t.csv:%1: member \"%2\" of alias \"%3\" is %4 deliveries to the mail system, %5: "
                            "put each in a cell of its own (a command or a file whose name holds white space goes in "
                            "double quotes)";
    // Two spaces part two deliveries, not three, and a quoted word needs no space before it to
    // count as one of its own. Commas split a cell first, so in row 6 only the middle member is
    // named, not the cell. Row 8 has twelve words: the first ten are listed and the rest becomes
    // "and 2 more".
    QTest::newRow("members that are several deliveries")
            << AliasTable{{"A", "x", "/var/mail/x  y"}, {"A", "bob", "bob \"|/usr/local/bin/x.sh\""},
                          {"A", "t", "ann\tbob"}, {"A", "s", "ann;bob"}, {"A", "j", "Joe User joe@example.org"},
                          {"A", "c", "ann, |/usr/bin/x --a, carl"}, {"A", "q", "x\"y\""},
                          {"A", "w", "a b c d e f g h i j k l"}, {"A", "u", "\u00e9lise bob"}, {"A", "ok", "ann"}}
            << QStringList{"ok:\tann"}
            << QStringList{several.arg("1", "/var/mail/x  y", "x", "2", "\"/var/mail/x\" and \"y\""),
                           several.arg("2", "bob \"|/usr/local/bin/x.sh\"", "bob", "2",
                                       "\"bob\" and \"\"|/usr/local/bin/x.sh\"\""),
                           several.arg("3", "ann\tbob", "t", "2", "\"ann\" and \"bob\""),
                           several.arg("4", "ann;bob", "s", "2", "\"ann\" and \"bob\""),
                           several.arg("5", "Joe User joe@example.org", "j", "3",
                                       "\"Joe\", \"User\" and \"joe@example.org\""),
                           several.arg("6", "|/usr/bin/x --a", "c", "2", "\"|/usr/bin/x\" and \"--a\""),
                           several.arg("7", "x\"y\"", "q", "2", "\"x\" and \"\"y\"\""),
                           several.arg("8", "a b c d e f g h i j k l", "w", "12",
                                       "\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\", \"i\", \"j\" and 2 more"),
                           several.arg("9", "\u00e9lise bob", "u", "2", "\"\u00e9lise\" and \"bob\"")};
    // A display name, a quoted command with its arguments, a comment, white
    // space around a member, members parted by commas in one cell: one
    // delivery each.
    QTest::newRow("members with white space that are one delivery each")
            << AliasTable{{"A", "x", "Joe User <joe@example.org>", "\"|/usr/bin/x --a b\"", "bob (Bob Smith)",
                           " ann ", "carl,\tdora", "\"/var/mail/a b\"", "Joe\tUser <joe@example.org>",
                           "bob (Bob; Jr.)"}}
            << QStringList{"x:\tJoe User <joe@example.org>, \"|/usr/bin/x --a b\", bob (Bob Smith),  ann , "
                           "carl,\tdora, \"/var/mail/a b\", Joe\tUser <joe@example.org>, bob (Bob; Jr.)"}
            << QStringList{};
    // Brackets and quotes count only where they have a meaning: not a "(" inside double quotes,
    // not a quote inside a comment, and not a quote escaped within quotes. Otherwise these members
    // would be refused as unmatched.
    QTest::newRow("members the mail system reads as they are")
            << AliasTable{{"A", "x", "bob (Bob Smith)", "\"|/bin/v (x\"", "c@[10.0.0.1]", "d (a \"b)", "\"e\\\"f\""}}
            << QStringList{"x:\tbob (Bob Smith), \"|/bin/v (x\", c@[10.0.0.1], d (a \"b), \"e\\\"f\""}
            << QStringList{};
    // The next run reads the file back to compare: no line may be longer
    // than it reads.
    const QString half(maxAliasesEntryCharacters / 2, u'm');
    // Neither half is too long alone; the joined line is. With "x:\t" (3) and ", " (2) around two
    // halves, it is at least 4 characters over the limit, even when an odd limit rounds the halves
    // down. The row after it still gives its line.
    QTest::newRow("a line longer than Rostrel reads back")
            << AliasTable{{"A", "x", half, half}, {"A", "y", "z"}} << QStringList{"y:\tz"}
            << QStringList{QStringLiteral("error: t.csv:1: alias \"x\" would give a line of more than %1 "
                                          "characters, more than Rostrel reads back from an aliases file")
                                   .arg(maxAliasesEntryCharacters)};
    const QString longest(maxAliasesEntryCharacters - 7, u'm'); // "x:\t" and its two spare characters
    QTest::newRow("a line as long as Rostrel reads back")
            << AliasTable{{"A", "x", longest}} << QStringList{"x:\t" + longest} << QStringList{};
    // Characters, not bytes, count: two bytes of UTF-8 are one character,
    // four bytes two.
    const QString longestOutsideAscii = QString(maxAliasesEntryCharacters - 9, u'\u00e9') + "\U0001F600";
    // The text is maxAliasesEntryCharacters - 9 letters plus one character that a QString holds as
    // two units, so its size equals that of `longest`. In UTF-8 it takes nearly twice as many
    // bytes, so a limit counted in bytes would refuse it.
    QTest::newRow("a line outside ASCII as long as Rostrel reads back")
            << AliasTable{{"A", "x", longestOutsideAscii}} << QStringList{"x:\t" + longestOutsideAscii}
            << QStringList{};
    // One letter more than the row above. The two rows together pin the limit for alias x between
    // members of maxAliasesEntryCharacters - 7 and - 6 characters.
    QTest::newRow("a line outside ASCII longer than Rostrel reads back")
            << AliasTable{{"A", "x", longestOutsideAscii + "\u00e9"}, {"A", "y", "z"}} << QStringList{"y:\tz"}
            << QStringList{QStringLiteral("error: t.csv:1: alias \"x\" would give a line of more than %1 "
                                          "characters, more than Rostrel reads back from an aliases file")
                                   .arg(maxAliasesEntryCharacters)};
    // A row left out with a problem acts like an R row: it writes nothing and so does not end the
    // run.
    QTest::newRow("a blank run goes on over a row left out")
            << AliasTable{blank, {"A", "x"}, blank} << QStringList{""}
            << QStringList{"warning: t.csv:2: alias \"x\" has no members, and the mail system would ignore "
                           "it; its line is left out"};
}

void TestAliasLines::checks()
{
    QFETCH(AliasTable, table);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, problems);

    Problems found;
    // Building fills `found`, so the lines have to be compared before the problems. QCOMPARE
    // leaves the function when it fails, so wrong lines hide a mismatch in the messages until they
    // are put right.
    QCOMPARE(buildAliasLines(table, "t.csv", found), lines);
    QCOMPARE(described(found), problems);
}

namespace {

// A chain of `count` aliases a0, a1, ... each delivering to the next, the
// last to `last`.
AliasTable chainOf(int count, const QString &last)
{
    QList<QStringList> rows;
    // Stops one alias early, because the last one has a target of its own. For a count of 3 this
    // gives a0 to a1 and a1 to a2, and the line after the loop adds a2 to `last`. The count must
    // be at least 1: with 0 the table would hold a single alias named "a-1".
    for (int i = 0; i + 1 < count; ++i)
        rows.append({"A", QStringLiteral("a%1").arg(i), QStringLiteral("a%1").arg(i + 1)});
    rows.append({"A", QStringLiteral("a%1").arg(count - 1), last});
    return AliasTable::fromRows(rows);
}

} // namespace

// A table may chain as many aliases as it holds: the loop finder follows
// a chain of 100,000 as it follows two (a finder that recurses runs out of
// stack), and says the loop once, on its first line.
void TestAliasLines::longChains_data()
{
    QTest::addColumn<AliasTable>("table");
    QTest::addColumn<QStringList>("problems");

    const int count = 100'000;
    QString first10;
    for (int i = 0; i < 10; ++i)
        first10 += QStringLiteral("a%1 (line %2), ").arg(i).arg(i + 1);
    const QString loop = "warning: t.csv:%1: aliases %2 deliver to each other in a loop: the mail system bounces "
                         "mail to them as a loop";
    // The chain closes on "A0" while the alias is a0, so the loop is found only if the last step
    // ignores case too.
    QTest::newRow("back to its first") << chainOf(count, "A0")
                                       << QStringList{loop.arg("1", first10 + "and 99990 more")};
    // The last member has a domain and leads to no alias, so the same long chain must give no
    // problem.
    QTest::newRow("to a user") << chainOf(count, "user@example.org") << QStringList{};
    QTest::newRow("to the one before its last")
            << chainOf(count, "a99998") << QStringList{loop.arg("99999", "a99998 (line 99999), a99999 (line 100000)")};
    // The loop closes only through the last alias's "\a0", so the whole of it gets the Postfix
    // wording although its other members are plain.
    QTest::newRow("back through \\name")
            << chainOf(count, "\\a0")
            << QStringList{"warning: t.csv:1: aliases " + first10 + "and 99990 more deliver to each other in a loop "
                           "through \\name members: Postfix reads \\name as name and bounces mail to them as a loop "
                           "(sendmail delivers \\name to the user name)"};
}

void TestAliasLines::longChains()
{
    QFETCH(AliasTable, table);
    QFETCH(QStringList, problems);

    Problems found;
    // A loop is a warning and leaves no row out, so a chain gives as many lines as it has rows.
    // Comparing the count is enough here; the text of alias lines is checked in lines().
    QCOMPARE(buildAliasLines(table, "t.csv", found).size(), table.size());
    QCOMPARE(described(found), problems);
}

namespace {

// What the comparison of aliases files takes of an entry, as text.
QString comparedOf(const AliasesEntry &entry)
{
    // The strings go into one arg() call, which fills the placeholders in a single pass, so a "%"
    // in a name or member is not taken for a placeholder. Turning the entries into text also lets
    // a failed comparison show which field differs.
    return QStringLiteral("%1 line %2%3: %4 members, digest %5, key %6, listed {%7}")
            .arg(decodedUtf8(entry.nameBytes), QString::number(entry.line),
                 entry.nameQuoted ? QStringLiteral(" (quoted)") : QString(), QString::number(entry.memberCount),
                 QString::number(entry.membersDigest, 16), QString::number(entry.keyDigest, 16),
                 entry.members.join(u'|'));
}

} // namespace

void TestAliasLines::aliasesReadBack_data()
{
    QTest::addColumn<AliasTable>("table");

    // Plain members are taken as the cells are; the others are read back.
    QTest::newRow("plain members") << AliasTable{{"A", "team", "ann", "bob@example.org", "carl-x"},
                                                 {"C", "between"}, {"B", "", ""}, {"A", "Two", "x"}};
    // Whether the name was quoted is part of the compared text, so the entries taken from the
    // cells must say so just as the reader does from the written line.
    QTest::newRow("a quoted name") << AliasTable{{"A", "john smith", "john"}, {"A", "a(b)", "c"}};
    // The cell "y,z" is two members in the file, so x has three and not two. Counting cells would
    // differ from what is read back.
    QTest::newRow("a cell of two members") << AliasTable{{"A", "x", "y,z", "w"}, {"A", "v", "a, b"}};
    // The cell "e f" is two deliveries, so z gives no line and must be missing from both lists.
    QTest::newRow("white space around members")
            << AliasTable{{"A", "x", " a", "b ", "\tc"}, {"A", "y", " ", "d"}, {"A", "z", "e f"}};
    QTest::newRow("quotes, comments, brackets and escapes")
            << AliasTable{{"A", "x", "\"|/bin/v x\"", "bob (Bob Smith)", "c@[10.0.0.1]", "\\bob"}};
    QTest::newRow("deliveries") << AliasTable{{"A", "x", "|/bin/a"}, {"A", "y", "/var/a"},
                                              {"A", "z", ":include:/a"}, {"A", "w", ":INCLUDE:/b", "c"}};
    QTest::newRow("privileged names") << AliasTable{{"A", "root", "ann"}, {"A", "POSTMASTER", "bob"},
                                                    {"A", "abuse", "ann", "bob"}};
    QTest::newRow("outside ASCII") << AliasTable{{"A", "caf\u00e9", "ann"}, {"A", "x", "\u0142ukasz@example.org"}};
    // X repeats x and y has no members, so only x and z are written. The line number is compared
    // too: z is row 4 of the table but the second line of the text, so entries have to be counted
    // by written lines, not by rows.
    QTest::newRow("a name given twice, an alias left out")
            << AliasTable{{"A", "x", "a"}, {"A", "X", "b"}, {"A", "y"}, {"A", "z", "c"}};
}

// The aliases the lines give are those an AliasesReader reads back from
// them, whether taken from the cells or read.
void TestAliasLines::aliasesReadBack()
{
    QFETCH(AliasTable, table);

    Problems problems;
    // One build serves both sides: its entries are the given list, and its text, run through the
    // reader, is the read one.
    const AliasLines lines = AliasLines::build(table, "t.csv", problems);
    QStringList given, read;
    lines.forEachAlias([&given](const AliasesEntry &entry) { given.append(comparedOf(entry)); });
    // The reader also calls back for entries that are not aliases, such as the comment in "plain
    // members"; these are skipped, as the other side lists aliases alone.
    AliasesReader reader(
            "aliases",
            [&read](const AliasesEntry &entry) {
                if (entry.kind == AliasesEntry::Alias)
                    read.append(comparedOf(entry));
            },
            AliasesDetail::ForComparisonAsBytes);
    lines.forEachChunk([&reader](QByteArrayView chunk) {
        reader.readLines(chunk);
        return true;
    });
    // An entry may go on in a next line that starts with white space, so the last alias is known
    // to be complete only at the end of the input. The reader has to be told of that end before
    // the lists are compared.
    reader.finish();
    QCOMPARE(given, read);
    // Two empty lists would be equal, so a build that gave nothing would pass without this check.
    QVERIFY(!given.isEmpty());
}

void TestAliasLines::outsideAscii_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("outside");

    QTest::newRow("ASCII with a tab") << "team:\tann, bob" << false;
    QTest::newRow("empty") << "" << false;
    // U+007F is the last ASCII character, so it sits right at the edge of the test.
    QTest::newRow("delete character") << "a\x7f" << false;
    // In Latin-1 the e acute is the single byte E9, which is not valid UTF-8 before a colon, so
    // reading it back gives a replacement character instead.
    QTest::newRow("e acute") << QString::fromUtf8("caf\u00e9:\tx") << true;
    QTest::newRow("l stroke") << QString::fromUtf8("\u0142:\tx") << true;
    QTest::newRow("no-break space") << QString::fromUtf8("a\u00a0b") << true;
    // The hard case: the Latin-1 bytes C3 A9 are valid UTF-8, but for one e acute instead of the
    // two characters the line holds. A test that asked only whether the bytes can be decoded would
    // miss it.
    QTest::newRow("Latin-1 pair that is UTF-8") << QString::fromUtf8("\u00c3\u00a9") << true;
    QTest::newRow("outside the BMP") << QString::fromUtf8("\U0001F600") << true;
}

// The colour test: a line is red exactly when its Latin-1 bytes, read back
// as UTF-8, don't give the line again.
void TestAliasLines::outsideAscii()
{
    QFETCH(QString, line);
    QFETCH(bool, outside);

    // The first check is the quick test, the second the round trip it replaces. Both are held to
    // the same expected value, so the two can't drift apart.
    QCOMPARE(!isAscii(line), outside);
    QCOMPARE(QString::fromUtf8(line.toLatin1()) != line, outside);
}

void TestAliasLines::header()
{
    // Month, day, minute and second have one digit each here, so the expected text shows that they
    // are padded with a zero.
    const QDateTime when(QDate(2025, 3, 7), QTime(14, 5, 9));
    QCOMPARE(aliasesHeader("/home/mail/aliases.csv", when),
             (QStringList{"#", "#aliases made by Rostrel", "#   from /home/mail/aliases.csv",
                          "#   on   2025/03/07 14:05:09", "#"}));
    // mid(2, 2) takes only the "from" and "on" lines. An empty table name leaves its line in
    // place, ending in a space, so the header keeps its five lines.
    QCOMPARE(aliasesHeader("", QDateTime(QDate(2025, 12, 31), QTime(23, 0, 1))).mid(2, 2),
             (QStringList{"#   from ", "#   on   2025/12/31 23:00:01"}));
    // A control character in the table's name can't start a line of its own.
    QCOMPARE(aliasesHeader(QString::fromUtf8("t\nroot: x\r\t\0\x7f\u0085.csv", 19), when).at(2),
             QStringLiteral("#   from t\\nroot: x\\r\\t\\0\\x7f\\x85.csv"));
}

void TestAliasLines::commitWritesEveryLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath("aliases");
    {
        // The old content is longer than the new one, so overwriting in place without cutting the
        // file would leave a visible tail. The inner block closes the file, and so flushes it,
        // before the replacement starts.
        QFile old(name);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("a much longer old content that must not survive\n");
    }
    FileReplacement file(name);
    QVERIFY(file.open());
    // The file must be open before the commit. The header lines go in first, then the chunks.
    QVERIFY(commitAliasesFile(file, {"#"}, chunksOf({"x:\ty", "", QString::fromUtf8("caf\u00e9:\tz")})));
    QCOMPARE(file.errorString(), QString());
    QFile written(name);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // A line feed ends each line, the empty and the last one included, and the text is written as
    // UTF-8: the e acute becomes the bytes C3 A9.
    QCOMPARE(written.readAll(), QByteArray("#\nx:\ty\n\ncaf\xc3\xa9:\tz\n"));
    // Nothing but the aliases file may be left in the directory, so a temporary file forgotten by
    // the replacement would show up here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"aliases"});
}

// A file-size limit stands in for a full disk: writes past it fail.
void TestAliasLines::failedWriteKeepsTheOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath("aliases");
    const QByteArray old("old: kept\n");
    {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the size limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error instead, and that error is what this test needs.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards without special rights.
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);

    FileReplacement file(name);
    // The results are kept in variables and checked later: a failing QVERIFY returns at once,
    // which would leave the small limit and the ignored signal in force for the rest of the
    // process.
    const bool opened = file.open();
    // Each line is 15 characters and a line feed, so 2000 of them make 32,000 bytes, well past the
    // limit of 4096.
    const bool committed = opened && commitAliasesFile(file, {}, chunksOf(QStringList(2000, "member:\tsomeone")));

    // Both settings go back before the first check of the results, so a failed check can't carry
    // them along.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(opened);
    QVERIFY(!committed);
    QVERIFY(!file.replaced());
    // The words in brackets are the system's own text for the error EFBIG, so they depend on the
    // platform and its language.
    QCOMPARE(file.errorString(), QStringLiteral("not all of it could be written (File too large)"));
    QFile kept(name);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The failed commit must leave the old content whole, neither cut short nor mixed with new
    // lines, and the check after it allows no partly written file beside it.
    QCOMPARE(kept.readAll(), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"aliases"});
}

// Runs the tests with a QCoreApplication, so no display is needed. The class has Q_OBJECT and is
// defined in a .cpp file, so the output of moc has to be included after it.
QTEST_GUILESS_MAIN(TestAliasLines)
#include "tst_aliaslines.moc"
