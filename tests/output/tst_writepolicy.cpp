// The write policy: which tables may replace the aliases file, the guard
// against wipes, and the change summary.

#include "output/aliasesreader.h"
#include "output/writepolicy.h"
#include "maxaliases.h"
#include "problems.h"
#include "scratchfiles.h"

#include <QtTest>

using namespace rostrel;

namespace {

// "aliases" as Rostrel writes it, holding k1 to k`count`, each with one
// member.
QByteArray oldFile(int count)
{
    // Rows of decide_data() rely on this text: one replaces "t.csv" in it and another "Rostrel".
    // The row "same aliases, same table" is "unchanged" only as long as this is the header the
    // policy knows as its own, whatever the time in it.
    QByteArray file = "#\n#aliases made by Rostrel\n#   from t.csv\n#   on   2026/01/02 03:04:05\n#\n";
    for (int i = 1; i <= count; ++i)
        file += "k" + QByteArray::number(i) + ":\tm" + QByteArray::number(i) + "\n";
    return file;
}

// Gives the same text for an alias as oldFile(), so lines(1, 3) are the alias lines of oldFile(3).
// The two must be edited together. With oldFile(10), lines(10, 12) keep k10, add k11 and k12 and
// remove k1 to k9. If from is above to, the list is empty.
QStringList lines(int from, int to)
{
    QStringList result;
    for (int i = from; i <= to; ++i)
        result.append(QStringLiteral("k%1:\tm%1").arg(i));
    return result;
}

// Marks a row in which no old file is written at all. An empty QByteArray would not do, since it
// would stand for an existing file without content.
const QByteArray noFile = "(none)";

} // namespace

class TestWritePolicy : public QObject
{
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
    void decideReadAhead_data();
    void decideReadAhead();
    void readAheadOfAFileChangedSince_data();
    void readAheadOfAFileChangedSince();
    void marks_data();
    void marks();
    void virtualMarks_data();
    void virtualMarks();
    void oversizedOldFile_data();
    void oversizedOldFile();
    void compare_data();
    void compare();
    void firstNames();

private:
    // Not a slot, so Qt Test does not run it as a test of its own. marks() and virtualMarks() call
    // it for their rows.
    void checkMarks(const QString &name, MapForm form);
};

// The rows serve both decide() and decideReadAhead(). The summary "unchanged" is no text of the
// program: it says that decision.unchanged is expected. For a refused write the summary stays
// empty and is not compared.
void TestWritePolicy::decide_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QStringList>("newLines");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("refusal"); // "" when the write may go on
    QTest::addColumn<QString>("summary");

    QTest::newRow("no old file") << noFile << lines(1, 2) << false << ""
                                 << "Aliases changed: 2 added (k1, k2)";
    QTest::newRow("same aliases, same table") << oldFile(3) << lines(1, 3) << false << ""
                                              << "unchanged";
    // The aliases are the same but the header names old.csv, so the write is not skipped as
    // "unchanged", and its summary says that no alias changes.
    QTest::newRow("same aliases from another table")
            << QByteArray(oldFile(3)).replace("t.csv", "old.csv") << lines(1, 3) << false << ""
            << "Aliases changed: none";
    QTest::newRow("same lines under a header of another program")
            << QByteArray(oldFile(3)).replace("Rostrel", "hand") << lines(1, 3) << false << ""
            << "Aliases changed: none";
    // 2 of 4 aliases go, exactly half, and that is still allowed. The guard refuses from more than
    // half on, as in the next row with 9 of 10.
    QTest::newRow("removes half") << oldFile(4) << lines(3, 4) << false << ""
                                  << "Aliases changed: 2 removed (k1, k2)";
    QTest::newRow("removes more than half") << oldFile(10) << lines(10, 12) << false
                                            << "Not replacing aliases: the new table removes 9 of 10 aliases "
                                               "(k1, k2, k3, ...)"
                                            << "";
    QTest::newRow("removes more than half, forced")
            << oldFile(10) << lines(10, 12) << true << ""
            << "Aliases changed: 2 added (k11, k12), 9 removed (k1, k2, k3, ...)";
    // With one alias in the old file, removing it is already more than half. That the new table
    // brings k2 does not count in its favour.
    QTest::newRow("removes the only alias") << oldFile(1) << lines(2, 2) << false
                                            << "Not replacing aliases: the new table removes 1 of 1 aliases "
                                               "(k1)"
                                            << "";
    // The header alone must not make a file count as unchanged. Here it matches and only the last
    // member differs.
    QTest::newRow("an old file as Rostrel writes it, with other lines")
            << oldFile(3) << QStringList{"k1:\tm1", "k2:\tm2", "k3:\tm3x"} << false << ""
            << "Aliases changed: 1 changed (k3)";
    // The new lines are the beginning of the old file, so a comparison that stopped at the last
    // new line would miss k3. Removing 1 of 3 is below the guard's limit.
    QTest::newRow("an old file as Rostrel writes it, with fewer lines")
            << oldFile(3) << lines(1, 2) << false << "" << "Aliases changed: 1 removed (k3)";
    // The header ends before the lines with the table and the time. The file must still be read as
    // an aliases file, and the new table is empty, so 2 of 2 aliases would go.
    QTest::newRow("an old file with a short header")
            << QByteArray("#\n#aliases made by Rostrel\n#\nk1: m1\nk2: m2\n") << QStringList{}
            << false
            << "Not replacing aliases: the new table removes 2 of 2 aliases (k1, k2)"
            << "";
    // A file without aliases has nothing to lose, so the guard lets the write go on.
    QTest::newRow("an old file of comments only") << QByteArray("# nothing yet\n\n") << lines(1, 1)
                                                  << false << "" << "Aliases changed: 1 added (k1)";
    QTest::newRow("an old file that is no aliases file")
            << QByteArray("k1: m1\n\x7f" "ELF\x01\n") << lines(1, 1) << false
            << "Not replacing aliases: it can't be read as an aliases file (aliases:2: holds the control "
               "character U+007f, which no aliases file holds)"
            << "";
    // The length is given because the text holds a NUL byte. Without it, the array would end after
    // "k2: m" and there would be no bad character to find.
    QTest::newRow("an old file holding a NUL byte")
            << QByteArray("k1: m1\nk2: m\0x\nk3: m3\n", 21) << lines(1, 3) << false
            << "Not replacing aliases: it can't be read as an aliases file (aliases:2: holds the control "
               "character U+0000, which no aliases file holds)"
            << "";
    // postalias reads the first line as a name without a colon, too.
    QTest::newRow("an old file that an editor saved with a byte-order mark")
            << QByteArray("\xef\xbb\xbf# site aliases\nk1: m1\n") << lines(1, 1) << false
            << "Not replacing aliases: it can't be read as an aliases file (aliases:1: no colon after the name "
               "(the line starts with an invisible byte-order mark, U+FEFF, which the mail system reads as the "
               "start of a name))"
            << "";
    // The alias before the bad line is still read and compared: k1 has the member m1 on both
    // sides, so the summary is "none" and not "1 added".
    QTest::newRow("an old file that is no aliases file, forced")
            << QByteArray("k1: m1\n\x7f" "ELF\x01\n") << lines(1, 1) << true << ""
            << "Aliases changed: none";
}

void TestWritePolicy::decide()
{
    QFETCH(QByteArray, old);
    QFETCH(QStringList, newLines);
    QFETCH(bool, force);
    QFETCH(QString, refusal);
    QFETCH(QString, summary);

    // The test works in a scratch directory under the plain name "aliases", so the refusals can be
    // compared as whole texts, without a path that differs between runs.
    ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    if (old != noFile)
        writeFile("aliases", old);
    const WriteDecision decision = decideWrite("t.csv", "aliases", newLines, force);
    QCOMPARE(decision.refusal, refusal);
    // A refusal text and a refused write go together: no text means allowed, and a text means not
    // allowed.
    QCOMPARE(decision.allowed, refusal.isEmpty());
    QCOMPARE(decision.unchanged, summary == "unchanged");
    // Only the guard's refusals give way to -f.
    QCOMPARE(decision.forceAllows, refusal.startsWith("Not replacing"));
    // describeChanges() is left out for "unchanged", which is the rows' own marker and not a text
    // the function gives.
    if (decision.allowed && !decision.unchanged)
        QCOMPARE(describeChanges(decision.changes), summary);
}

// The same decisions with the old file read ahead, as a run reads it
// while its table loads.
void TestWritePolicy::decideReadAhead_data()
{
    // Taking over the rows as they are keeps both ways of reading the old file to the same
    // results. A row added to decide_data() is tested both ways.
    decide_data();
}

void TestWritePolicy::decideReadAhead()
{
    QFETCH(QByteArray, old);
    QFETCH(QStringList, newLines);
    QFETCH(bool, force);
    QFETCH(QString, refusal);
    QFETCH(QString, summary);

    ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    if (old != noFile)
        writeFile("aliases", old);
    OldAliases ahead = readOldAliases("aliases");
    // When there is no file, nothing has been read, and the decision below must still be that for
    // a missing file: all new aliases are added.
    QCOMPARE(ahead.read, old != noFile);
    // The old file comes in through the pointer, so ahead has to live until the call returns. The
    // new lines are passed in chunks, and the list of new aliases is left empty.
    const WriteDecision decision = decideWrite("t.csv", "aliases", chunksOf(newLines), force, NewAliases(), &ahead);
    QCOMPARE(decision.refusal, refusal);
    QCOMPARE(decision.allowed, refusal.isEmpty());
    QCOMPARE(decision.unchanged, summary == "unchanged");
    QCOMPARE(decision.forceAllows, refusal.startsWith("Not replacing"));
    if (decision.allowed && !decision.unchanged)
        QCOMPARE(describeChanges(decision.changes), summary);
}

// A file written after it was read ahead, in place or replaced, or read
// ahead only in part, is read again.
void TestWritePolicy::readAheadOfAFileChangedSince_data()
{
    // The strings are compared word for word in the test. One that is neither "in place" nor
    // "replaced" takes the last branch there, and only "stopped" also stops the reading.
    QTest::addColumn<QString>("how");

    QTest::newRow("written in place") << "in place";
    QTest::newRow("replaced") << "replaced";
    QTest::newRow("reading stopped") << "stopped";
}

void TestWritePolicy::readAheadOfAFileChangedSince()
{
    QFETCH(QString, how);

    ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    // The file is read with 3 aliases and then has 5, and the new table has 4. That tells the two
    // apart: against the present file k5 is removed, against the one read ahead k4 would be added.
    writeFile("aliases", oldFile(3));
    // Set before the reading starts, so what was read ahead is never complete and ahead.read has
    // to say so.
    const std::atomic_bool stop{how == "stopped"};
    OldAliases ahead = readOldAliases("aliases", &stop);
    QCOMPARE(ahead.read, how != "stopped");
    if (how == "in place") {
        writeFile("aliases", oldFile(5));
    } else if (how == "replaced") {
        // The new content comes in as another file under the old name, so a check of the old
        // file's own data would not be enough. QFile::rename() does not overwrite, so the old file
        // is removed first.
        writeFile("aliases.new", oldFile(5));
        QVERIFY(QFile::remove("aliases") && QFile::rename("aliases.new", "aliases"));
    } else {
        // The stopped reading gets the same later content, so that one expected summary fits all
        // three rows.
        writeFile("aliases", oldFile(5));
    }
    const WriteDecision decision = decideWrite("t.csv", "aliases", chunksOf(lines(1, 4)), false, NewAliases(), &ahead);
    QVERIFY(decision.allowed);
    QCOMPARE(describeChanges(decision.changes), QStringLiteral("Aliases changed: 1 removed (k5)"));
}

// The marked changes, with the old file read as a write reads it (the
// members kept only where a mark may need them).
void TestWritePolicy::marks_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QStringList>("newLines");
    QTest::addColumn<QStringList>("marks");

    // Five aliases, three of them with something to mark: root and PostMaster by their names, in
    // mixed case on purpose, and vac and news by what they deliver to. staff is the plain one.
    const QByteArray old = "root: ann\nPostMaster: root\nvac: \"|/usr/bin/vacation ann\"\nstaff: ann, bob\n"
                           "news: :include:/etc/lists/news\n";
    // The same aliases as lines of a new table. Rows change them by position, edited[1] being
    // PostMaster, edited[2] vac, edited[3] staff and edited[4] news, so the order must be kept.
    const QStringList same{"root:\tann", "PostMaster:\troot", "vac:\t\"|/usr/bin/vacation ann\"",
                           "staff:\tann, bob", "news:\t:include:/etc/lists/news"};
    QStringList edited = same;
    // replaceInStrings() changes the list it is called on, so each row works on a copy. Only staff
    // holds "bob", and a change of address in an alias without a privileged name gets no mark.
    QTest::newRow("nothing marked") << old << QStringList(same).replaceInStrings("bob", "carl")
                                    << QStringList{};
    // One delivery of each kind that is marked. The include is written in capitals to show that
    // its case doesn't matter, and the mark quotes it as it was written.
    edited[3] = "staff:\tann, \"|/tmp/x.sh\", /var/mail/copy, :INCLUDE:/tmp/list";
    QTest::newRow("deliveries added to an alias")
            << old << edited
            << QStringList{"! staff newly delivers to a command: \"|/tmp/x.sh\"",
                           "! staff newly delivers to a file: /var/mail/copy",
                           "! staff newly delivers to an :include: list: :INCLUDE:/tmp/list"};
    // The alias does change, from one member to two, but its command is in the old file already.
    // Only deliveries that come or go are marked.
    QTest::newRow("a delivery it had already")
            << old << QStringList(same).replaceInStrings("vac:\t", "vac:\tann, ") << QStringList{};
    // An alias missing from the old file counts as one without deliveries, so its command is new.
    QTest::newRow("a new alias with a command")
            << old << same + QStringList{"backup:\t|/usr/bin/backup"}
            << QStringList{"! backup newly delivers to a command: |/usr/bin/backup"};
    // Starts again from same, as the edit of staff above would otherwise add its marks to this
    // row.
    edited = same;
    edited[1] = "postmaster:\troot, eve";
    QTest::newRow("a privileged alias changed, in another case")
            << old << edited << QStringList{"! privileged alias postmaster changed: root -> root, eve"};
    // mid(1) drops root. hostmaster gets two marks, one for its name and one for its command. The
    // mark for the removed alias comes after those for the new table's aliases.
    edited = same.mid(1) + QStringList{"abuse:\troot", "hostmaster:\t|/tmp/h"};
    QTest::newRow("privileged aliases added and removed")
            << old << edited
            << QStringList{"! privileged alias abuse added: root", "! privileged alias hostmaster added: |/tmp/h",
                           "! hostmaster newly delivers to a command: |/tmp/h",
                           "! privileged alias root removed; it had: ann"};
    // The old file's command with a tab is the new one's with a space.
    QTest::newRow("a command as the mail system reads it")
            << QByteArray("vac: \"|/usr/bin/vacation\tann\"\nroot: ann\n")
            << QStringList{"vac:\t\"|/usr/bin/vacation ann\", bob", "root:\tann"} << QStringList{};
    // The second letter is U+043E, a Cyrillic letter that looks like the Latin "o". Names are
    // compared by their characters, so this alias is not privileged.
    QTest::newRow("a look-alike of root is not root")
            << old << same + QStringList{QStringLiteral("r\u043eot:\teve")} << QStringList{};
    // Deliveries as the mail system reads them, on both sides.
    QTest::newRow("a command quoted otherwise is the same command")
            << old << QStringList(same).replaceInStrings("vac:\t\"|/usr/bin/vacation ann\"", "vac:\t|\"/usr/bin/vacation ann\"")
            << QStringList{};
    // The command is found inside the angle brackets, and the mark shows the whole member as
    // written, display name included.
    QTest::newRow("a command behind a display name")
            << old << same + QStringList{"joe:\tJoe <\"|/usr/bin/x\">"}
            << QStringList{"! joe newly delivers to a command: Joe <\"|/usr/bin/x\">"};
    // Both aliases stay and lose their delivery. Losing one is marked just as gaining one is.
    edited = same;
    edited[2] = "vac:\tann";
    edited[4] = "news:\tann";
    QTest::newRow("a command and an include that go")
            << old << edited
            << QStringList{"! vac no longer delivers to a command: \"|/usr/bin/vacation ann\"",
                           "! news no longer delivers to an :include: list: :include:/etc/lists/news"};
    // same.mid(0, 2) + same.mid(3) leaves out vac. Its command is marked as gone although the
    // alias itself is gone too.
    QTest::newRow("an alias with a command removed")
            << old << same.mid(0, 2) + same.mid(3)
            << QStringList{"! vac no longer delivers to a command: \"|/usr/bin/vacation ann\""};
    // A CR of the old file would take a terminal back to the start of the
    // mark's line, an ESC start an escape sequence.
    QTest::newRow("control characters of the old file escaped")
            << QByteArray("root: \"|/bin/x\rroot: ann\", \"\x1b[2Jy\"\ndora: dora\n")
            << QStringList{"root:\tann", "dora:\tdora"}
            << QStringList{"! privileged alias root changed: \"|/bin/x\\rroot: ann\", \"\\x1b[2Jy\" -> ann",
                           "! root no longer delivers to a command: \"|/bin/x\\rroot: ann\""};
    // The ";" of the second member makes the first a group, and its
    // command the mail system's.
    QTest::newRow("a command in a group over two members")
            << QByteArray("g: grp: \"|/usr/bin/y\", bob;\ndora: dora\n") << QStringList{"g:\tbob", "dora:\tdora"}
            << QStringList{"! g no longer delivers to a command: \"|/usr/bin/y\" (the mail system reads it in an RFC "
                           "822 group, in the member grp: \"|/usr/bin/y\")"};
    // Angle brackets over a comma are one address: the command |/usr/bin/c,u.
    QTest::newRow("a command in angle brackets over two members")
            << QByteArray("a: <\"|/usr/bin/c\", u>\ndora: dora\n") << QStringList{"a:\tu", "dora:\tdora"}
            << QStringList{"! a no longer delivers to a command: <\"|/usr/bin/c\", u>"};
    // The member of bob has no comma before the quote, so as text it is one member, while the mail
    // system reads two deliveries in it. The file of carl stands behind a comment in brackets.
    const QByteArray hiding = "bob: bob \"|/usr/bin/x\"\ncarl: (c)/var/mail/carl\ndora: dora\n";
    // carl is the same on both sides and gets no mark. For bob the mark quotes the delivery and
    // then the member it was hidden in, so that a reader can find it in the old file.
    QTest::newRow("a hidden command that goes")
            << hiding << QStringList{"bob:\tbob", "carl:\t(c)/var/mail/carl", "dora:\tdora"}
            << QStringList{"! bob no longer delivers to a command: \"|/usr/bin/x\" (one of the 2 deliveries the mail "
                           "system reads in the member bob \"|/usr/bin/x\")"};
    // The new table gives the command a member of its own. It is not new and not gone, but it was
    // hard to see in the old file, so the mark says that it stays.
    QTest::newRow("a hidden command that stays")
            << hiding << QStringList{"bob:\tbob, \"|/usr/bin/x\"", "carl:\t(c)/var/mail/carl", "dora:\tdora"}
            << QStringList{"! bob still delivers to a command: \"|/usr/bin/x\" (one of the 2 deliveries the mail "
                           "system reads in the member bob \"|/usr/bin/x\")"};
    // The new table writes the command without quotes, and it still counts as the same one. The
    // mark for carl shows only the path, without the comment before it.
    QTest::newRow("a hidden command that stays, a file behind a comment that goes")
            << hiding << QStringList{"bob:\t|/usr/bin/x, bob", "carl:\tcarl", "dora:\tdora"}
            << QStringList{"! bob still delivers to a command: \"|/usr/bin/x\" (one of the 2 deliveries the mail "
                           "system reads in the member bob \"|/usr/bin/x\")",
                           "! carl no longer delivers to a file: /var/mail/carl"};
    // The old file has the command twice, hidden in the first member and openly in the second. The
    // open one does not take away the mark for the hidden one.
    QTest::newRow("a hidden command that was there already")
            << QByteArray("bob: bob \"|/usr/bin/x\", \"|/usr/bin/x\"\n") << QStringList{"bob:\tbob, \"|/usr/bin/x\""}
            << QStringList{"! bob still delivers to a command: \"|/usr/bin/x\" (one of the 2 deliveries the mail "
                           "system reads in the member bob \"|/usr/bin/x\")"};
}

void TestWritePolicy::marks()
{
    checkMarks("aliases", MapForm::Aliases);
}

// The marks of a write of the row's newLines over its old file, named
// `name` and read as `form`.
void TestWritePolicy::checkMarks(const QString &name, MapForm form)
{
    // QFETCH asks for the data of the running row, so it works in this helper too, as long as the
    // caller's _data slot has these columns. A failed check returns from the helper only, so a
    // caller must not go on to rely on its result.
    QFETCH(QByteArray, old);
    QFETCH(QStringList, newLines);
    QFETCH(QStringList, marks);

    ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    writeFile(name, old);
    // Forced, so that the guard against wipes can't turn a row away and the marks are compared
    // whatever the row removes.
    const WriteDecision decision = decideWrite("t.csv", name, newLines, true, form);
    QVERIFY(decision.allowed);
    QCOMPARE(decision.changes.marks, marks);
}

// The same for a virtual alias table: the privileged names under every
// domain and the catch-alls, whatever their change; an old table's member
// that looks like a command is an address to virtual(5), and not marked.
void TestWritePolicy::virtualMarks_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QStringList>("newLines");
    QTest::addColumn<QStringList>("marks");

    // Three keys to watch and one plain: a privileged name under a domain, a catch-all, sales, and
    // root without a domain. The privileged names count with and without a domain.
    const QByteArray old = "postmaster@example.org\tann@example.org\n@example.org\tann@example.org\n"
                           "sales@example.org\tbob@example.org\nroot\tann@example.org\n";
    const QStringList same{"postmaster@example.org\tann@example.org", "@example.org\tann@example.org",
                           "sales@example.org\tbob@example.org", "root\tann@example.org"};
    QTest::newRow("nothing marked")
            << old << QStringList(same).replaceInStrings("bob@", "carl@") << QStringList{};
    // The text replaced is the member of three aliases. sales delivers to bob and stays as it is,
    // so there are three marks.
    QTest::newRow("all changed")
            << old << QStringList(same).replaceInStrings("ann@example.org", "out@example.net")
            << QStringList{"! privileged alias postmaster@example.org changed: ann@example.org -> out@example.net",
                           "! catch-all @example.org changed: ann@example.org -> out@example.net",
                           "! privileged alias root changed: ann@example.org -> out@example.net"};
    // Both keys are recognised in capitals and shown as the new table writes them. Only the mark
    // for an added catch-all explains what it does, and the domain in the note is the key without
    // its "@".
    QTest::newRow("added under another domain, in capitals")
            << old << same + QStringList{"Abuse@example.net\tann@example.org", "@Example.NET\tann@example.org"}
            << QStringList{"! privileged alias Abuse@example.net added: ann@example.org",
                           "! catch-all @Example.NET added: ann@example.org (mail to any address of Example.NET "
                           "that no other key names goes there)"};
    // mid(2) drops the first two keys. The mark for a removed alias shows the members it had,
    // since the new table no longer does.
    QTest::newRow("removed")
            << old << same.mid(2)
            << QStringList{"! privileged alias postmaster@example.org removed; it had: ann@example.org",
                           "! catch-all @example.org removed; it had: ann@example.org"};
    QTest::newRow("a command is an address")
            << old + "vac@example.org\t|/usr/bin/vacation\n" << same << QStringList{};
}

void TestWritePolicy::virtualMarks()
{
    checkMarks("virtual", MapForm::Virtual);
}

// An aliases file larger than any Rostrel writes is not read into memory to
// compare it: it needs -f to be replaced; nor is one of more aliases than
// a table may hold. The bounds are those of 10 aliases (1 MiB of an old
// file), and the default ones for a file of holes past them.
void TestWritePolicy::oversizedOldFile_data()
{
    QTest::addColumn<qsizetype>("maxAliases");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<int>("newAliases"); // k1 to kN
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("refusal");

    // Building such a content in memory would cost as many bytes as the bound allows. The test
    // makes the file itself when it meets this word.
    const QByteArray sparse = "(sparse)"; // holes up to one byte past the size bound
    const qsizetype mebibyte = 1024 * 1024;
    QByteArray filled = oldFile(1);
    // The comment is one "#", the filling and one line end, so 2 bytes are taken off for them:
    // filled.size() + 1 + (1048576 - filled.size() - 2) + 1 = 1048576, exactly the bound. One more
    // line end in the rows below puts it past.
    filled += "#" + QByteArray(mebibyte - filled.size() - 2, 'x') + "\n"; // a comment up to the bound
    const QString past = "Not replacing aliases: it can't be read as an aliases file: it holds more than %1, the "
                         "most Rostrel reads (--max-aliases raises it)";
    QTest::newRow("as many bytes as the bound") << qsizetype(10) << filled << 1 << false << "";
    QTest::newRow("too many bytes") << qsizetype(10) << filled + "\n" << 1 << false
                                    << past.arg("1 MiB");
    QTest::newRow("too many bytes, forced") << qsizetype(10) << filled + "\n" << 1 << true << "";
    // The number in the message is worked out from the bounds, so the row stays right when the
    // default changes.
    QTest::newRow("too many bytes for the default bound") << defaultMaxAliases << sparse << 1 << false
                                                          << past.arg(QString("%1 MiB").arg(readBoundsFor(defaultMaxAliases).oldFileBytes / mebibyte));
    // 10 aliases are within a bound of 10, and 11 are not. The new table has one alias fewer than
    // the old file each time, so the guard against wipes stays out of it.
    QTest::newRow("as many aliases as the bound") << qsizetype(10) << oldFile(10) << 9 << false << "";
    QTest::newRow("too many aliases") << qsizetype(10) << oldFile(11) << 10 << false << past.arg("10 aliases");
    QTest::newRow("too many aliases, forced") << qsizetype(10) << oldFile(11) << 10 << true << "";
    // The name, the colon and the space come on top of the filling, so the line is 3 bytes over
    // the limit. The refusal names the line, unlike those for the size of the whole file.
    QTest::newRow("a line too long")
            << defaultMaxAliases << "a: " + QByteArray(maxAliasesLineBytes, 'x') + "\n" << 1 << false
            << QStringLiteral("Not replacing aliases: it can't be read as an aliases file (aliases:1: the line is "
                              "longer than %1 bytes; the rest of the file is not read)")
                       .arg(maxAliasesLineBytes);
}

void TestWritePolicy::oversizedOldFile()
{
    QFETCH(qsizetype, maxAliases);
    QFETCH(QByteArray, old);
    QFETCH(int, newAliases);
    QFETCH(bool, force);
    QFETCH(QString, refusal);

    // maxAliases reaches the tested code only through this object. It is a local variable of the
    // test, so decideWrite() below runs while it exists.
    const MaxAliasesForCase bounds(maxAliases);
    ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    if (old == "(sparse)") {
        writeFile("aliases", oldFile(1));
        // The file grows by zero bytes. The size has to be looked at before the content: read as
        // text, the first NUL byte would bring the refusal for control characters instead of the
        // expected one.
        QVERIFY(QFile::resize("aliases", maxOldAliasesBytes() + 1)); // no disk space taken
    } else {
        writeFile("aliases", old);
    }
    const WriteDecision decision = decideWrite("t.csv", "aliases", lines(1, newAliases), force);
    QCOMPARE(decision.refusal, refusal);
    // A forced write is allowed, and its row expects no refusal text, so force has to come in here
    // beside the empty refusal.
    QCOMPARE(decision.allowed, force || refusal.isEmpty());
}

void TestWritePolicy::compare_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("summary");

    QTest::newRow("one of each") << QByteArray("a: x\nb: y\nc: z\n") << QByteArray("a: x2\nc: z\nd: w\n")
                                 << "Aliases changed: 1 added (d), 1 removed (b), 1 changed (a)";
    // Root and root, and team and TEAM, are the same names. The indented "y" continues the line
    // above it, so team has the members x and y on both sides.
    QTest::newRow("case of names, spacing and line breaks don't count")
            << QByteArray("Root: ann, bob\nteam:\tx,\n  y\n") << QByteArray("root:\tann,bob\nTEAM:  x, y\n")
            << "Aliases changed: none";
    QTest::newRow("the order of members counts") << QByteArray("a: x, y\n") << QByteArray("a: y, x\n")
                                                 << "Aliases changed: 1 changed (a)";
    QTest::newRow("quotes around a name don't count") << QByteArray("\"john smith\": j\n")
                                                      << QByteArray("john smith: j\n") << "Aliases changed: none";
    // If the bare "a:" counted as an alias, the summary would say that it was removed.
    QTest::newRow("an alias without members is no alias")
            << QByteArray("a:\nb: x\n") << QByteArray("b: x\n") << "Aliases changed: none";
    // "B" is the same name as "b", so it is neither counted nor listed again. The name is shown as
    // it was first written.
    QTest::newRow("a name added twice is added once")
            << QByteArray("a: x\n") << QByteArray("a: x\nb: y\nB: z\n") << "Aliases changed: 1 added (b)";
    // postalias keeps a tab and a CR in a member as a space, in double
    // quotes too (tst_memberreading asks it), and a run of white space
    // outside them as one; spaces in double quotes it keeps.
    QTest::newRow("a tab the mail system reads as a space is no change")
            << QByteArray("a: \"|/bin/x\targ\"\nb: Joe\tUser <joe@example.org>\nc: Ann \t Lee <ann@example.org>\n")
            << QByteArray("a: \"|/bin/x arg\"\nb: Joe User <joe@example.org>\nc: Ann Lee <ann@example.org>\n")
            << "Aliases changed: none";
    // A CR inside a member reads as a space, while the one before a line feed belongs to the line
    // end and to no member.
    QTest::newRow("a CR inside a member of the old file is no change")
            << QByteArray("a: \"|/bin/x\rarg\", b\r\nc: Joe\rUser <joe@example.org>\r\n")
            << QByteArray("a: \"|/bin/x arg\", b\nc: Joe User <joe@example.org>\n") << "Aliases changed: none";
    QTest::newRow("two spaces in double quotes are not one")
            << QByteArray("a: \"|/bin/x  arg\"\n") << QByteArray("a: \"|/bin/x arg\"\n")
            << "Aliases changed: 1 changed (a)";
    // If the later "A: y" took the place of the first, the alias would change from y to x and the
    // summary would show it.
    QTest::newRow("the first of a name is what counts")
            << QByteArray("a: x\nA: y\n") << QByteArray("a: x\n") << "Aliases changed: none";
}

void TestWritePolicy::compare()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, summary);

    // Compares two contents directly, without files and without the guard, so a row may remove
    // whatever it likes.
    const AliasChanges changes = compareAliases(readAliases(before, "old"), readAliases(after, "new"));
    QCOMPARE(describeChanges(changes), summary);
}

void TestWritePolicy::firstNames()
{
    NameTally names;
    // The :: is needed because the test method has the same name and would hide the function
    // inside the class. An empty tally gives an empty text.
    QCOMPARE(::firstNames(names), QString());
    for (const char *name : {"a", "b", "c"})
        names.add(name);
    QCOMPARE(::firstNames(names), QStringLiteral("a, b, c"));
    // Three names are listed in full, and a fourth turns into "...". The tally still counts it,
    // which is how a refusal can say "9 of 10" and list only three names.
    names.add("d");
    QCOMPARE(names.count, 4);
    QCOMPARE(::firstNames(names), QStringLiteral("a, b, c, ..."));
}

QTEST_GUILESS_MAIN(TestWritePolicy)
#include "tst_writepolicy.moc"
