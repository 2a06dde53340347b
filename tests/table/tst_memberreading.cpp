// Members as the mail system reads them: the deliveries Rostrel reads in a
// member, and the text it compares, each checked against Postfix itself
// where it runs here (sendmail -bv and postalias -q on an instance of the
// test's own, see postfixinstance.h).

#include "table/deliveries.h"
#include "table/memberreading.h"

#include "postfixinstance.h"

#include <QtTest>

#include <memory>

using namespace rostrel;

namespace {

// The expected deliveries keep the text as written, quotes and display names included, but without
// the comments and white space around them: "(c) joe" gives "joe". An empty list stands for a
// member that delivers to nothing, as "Undisclosed: ;".
struct Case
{
    const char *name;
    QByteArray member;
    QStringList deliveries;
};

// Members and the deliveries Rostrel reads in them; each row is an alias of
// its own to Postfix (c1, c2, ...), whose deliveries sendmail -bv counts.
// The members name no two deliveries alike, which Postfix would count once.
const QList<Case> &deliveryCases()
{
    // A row's place in this list is its identity: the row at index 0 is alias c1 in the aliases
    // file and in Postfix's answers, so initTestCase() and deliveries() must count alike. A member
    // goes into that file as one line, so it may hold no newline. The literal of the no-break
    // space row is split in two because "b" is a hex digit and would otherwise be taken into the
    // escape before it.
    static const QList<Case> cases{
            {"a file and a user", "/var/mail/x  y", {"/var/mail/x", "y"}},
            {"a user and a command", "bob \"|/usr/local/bin/x.sh\"", {"bob", "\"|/usr/local/bin/x.sh\""}},
            {"a display name", "Joe User <joe@example.org>", {"Joe User <joe@example.org>"}},
            {"a quoted display name", "\"Joe\" <joe@example.org>", {"\"Joe\" <joe@example.org>"}},
            {"a display name with a comment", "Joe (the user) User <joe@example.org>",
             {"Joe (the user) User <joe@example.org>"}},
            {"a display name holding a dot and an at", "x@y z <w@example.org>", {"x@y z <w@example.org>"}},
            {"a command with arguments", "\"|/usr/bin/x --a b\"", {"\"|/usr/bin/x --a b\""}},
            {"a quoted file name", "\"/var/mail/a b\"", {"\"/var/mail/a b\""}},
            {"a command quoted after its bar", "|\"/usr/bin/x y\"", {"|\"/usr/bin/x y\""}},
            {"a space after the bar", "| /usr/bin/x", {"| /usr/bin/x"}},
            {"a comment after", "joe (comment)", {"joe"}},
            {"a comment before", "(c) joe", {"joe"}},
            {"a comment after an address", "joe@example.org (Joe User)", {"joe@example.org"}},
            {"a quoted local part", "\"a b\"@example.org", {"\"a b\"@example.org"}},
            {"spaces around a dot", "a . b@example.org", {"a . b@example.org"}},
            {"spaces around an at", "a @ example.org", {"a @ example.org"}},
            {"a dot before a space", "a.b. c", {"a.b. c"}},
            {"operators that join", "a | b", {"a | b"}},
            {"a bang path", "a ! b", {"a ! b"}},
            {"a colon", "a : b", {"a : b"}},
            {"a word before an address", "a b@example.org", {"a", "b@example.org"}},
            {"a name without angle brackets", "Joe User joe@example.org", {"Joe", "User", "joe@example.org"}},
            {"a quoted name without angle brackets", "\"Joe User\" joe@example.org",
             {"\"Joe User\"", "joe@example.org"}},
            {"a word after angle brackets", "Joe User <joe@example.org> extra",
             {"Joe User <joe@example.org>", "extra"}},
            {"a word after an address in angle brackets", "a <b@example.org> c", {"a <b@example.org>", "c"}},
            {"two addresses in angle brackets", "<a@example.org> <b@example.org>",
             {"<a@example.org>", "<b@example.org>"}},
            {"no space around angle brackets", "a<b@example.org>c", {"a<b@example.org>", "c"}},
            {"two addresses", "a@example.org b@example.org", {"a@example.org", "b@example.org"}},
            {"an address literal and a user", "x@[192.0.2.1] y", {"x@[192.0.2.1]", "y"}},
            {"a user and a domain literal", "a [192.0.2.1]", {"a", "[192.0.2.1]"}},
            {"a quoted command and a user", "\"|/usr/bin/x\" y", {"\"|/usr/bin/x\"", "y"}},
            {"a command and its argument", "|/usr/bin/x y", {"|/usr/bin/x", "y"}},
            {"an include and a user", ":include:/etc/x y", {":include:/etc/x", "y"}},
            {"a semicolon", "a;b", {"a", "b"}},
            {"a semicolon between spaces", "a ; b", {"a", "b"}},
            {"dotted names", "a.b c.d", {"a.b", "c.d"}},
            {"an address and a word", "joe@example.org Joe", {"joe@example.org", "Joe"}},
            {"a tab", "a\tb", {"a", "b"}},
            {"a tab in quotes", "\"|/usr/bin/x\ty\"", {"\"|/usr/bin/x\ty\""}},
            {"a word and a quoted word", "x\"y\"", {"x", "\"y\""}},
            {"a comment between words", "a(c)b", {"a", "b"}},
            {"an atom of signs", "a # b", {"a", "#", "b"}},
            {"a slash alone", "a / b", {"a", "/", "b"}},
            {"a word outside ASCII", "a \xc3\xa9 b", {"a", "\xc3\xa9", "b"}},
            {"a no-break space", "a\xc2\xa0" "b", {"a\xc2\xa0" "b"}},
            {"delivery to the user", "\\carl", {"\\carl"}},
            {"white space around", "  bob \t", {"bob"}},
            {"a stray closing angle bracket", "a > \"|/usr/bin/x\"", {"a >", "\"|/usr/bin/x\""}},
            {"a stray closing angle bracket unspaced", "b>c", {"b>", "c"}},
            {"a display name ended by a colon", "\"|/usr/bin/y\": <x>", {"\"|/usr/bin/y\"", "<x>"}},
            {"a display name ended by a closing angle bracket", "< /var/tmp/f1 u2 >\t</var/tmp/f3>",
             {"< /var/tmp/f1 u2 >", "</var/tmp/f3>"}},
            {"the nearest opening angle bracket", "a <b <c> d", {"a <b <c>", "d"}},
            {"a group", "grp: \"|/usr/bin/x\";", {"\"|/usr/bin/x\""}},
            {"a group of two", "g: bob, \"|/usr/bin/y\";", {"bob", "\"|/usr/bin/y\""}},
            {"an empty group", "Undisclosed: ;", {}},
            {"an empty group without a name", "bob:;", {}},
            {"a semicolon alone", ";", {}},
            {"a group and a user after it", "g: a, b; c", {"a", "b", "c"}},
            {"groups in a row", "a: b, c: d;", {"b", "d"}},
            {"a group name of words", "x g: b;", {"b"}},
            {"a group name after a semicolon", "x; g: b;", {"b"}},
            {"the last colon starts the group", "a: b: c;", {"c"}},
            {"a colon without a semicolon after it", "g: bob", {"g: bob"}},
            {"a group before a colon", "a: b; c: d", {"b", "c: d"}},
            {"angle brackets in a group", "g: Joe <\"|/usr/bin/z\">;", {"Joe <\"|/usr/bin/z\">"}},
            {"a group in angle brackets", "joe <g: \"|/usr/bin/w\";>", {"joe <g: \"|/usr/bin/w\";>"}},
            {"a group in a comment", "(g: bob;) carl", {"carl"}},
            {"a semicolon in quotes", "g: \"x;\" b", {"g: \"x;\"", "b"}},
            {"a display name in a group name", "Joe <a>: c;", {"c"}},
            {"a stray closing angle bracket in a group", "g: a > b ;", {"g: a >", "b"}},
    };
    return cases;
}

// Here the text as written and the address taken from it stand side by side, since quotes,
// escapes, comments, display names and group names go: "\"|/bin/echo\ta\"" becomes "|/bin/echo a",
// its tab a space.
struct AddressCase
{
    const char *name;
    QByteArray delivery;
    QByteArray address;
    // The kind follows the address, not the look of the delivery: "Joe </var/tmp/rostrel-f1>" is a
    // file, and an include inside a group loses its ":include:" to the group's name and is a file
    // too.
    Delivery kind;
};

// One delivery each, the address the local delivery agent takes from it
// and what it delivers to; each row is an alias of its own to Postfix (d1,
// d2, ...). The include lists the user listed, in a file of the instance's
// folder, named LIST here.
const QList<AddressCase> &addressCases()
{
    // LIST is replaced by the real path in the aliases file and in what Postfix is expected to
    // say, while Rostrel's own functions are given the word itself. The replacement minds case, so
    // a row must spell it in capitals. In "/LIST" the slash stays in front of the path on both
    // sides, and the two still match.
    static const QList<AddressCase> cases{
            {"a user", "ann", "ann", Delivery::Address},
            {"a command", "|/bin/true", "|/bin/true", Delivery::Command},
            {"a quoted command", "\"|/bin/echo a  b\"", "|/bin/echo a  b", Delivery::Command},
            {"a tab in a quoted command", "\"|/bin/echo\ta\"", "|/bin/echo a", Delivery::Command},
            {"a command behind a display name", "Joe <\"|/bin/echo j\">", "|/bin/echo j", Delivery::Command},
            {"a file behind a display name", "Joe </var/tmp/rostrel-f1>", "/var/tmp/rostrel-f1", Delivery::File},
            {"a command behind a comment", "(away) \"|/bin/echo c\"", "|/bin/echo c", Delivery::Command},
            {"a file after a comment", "(c)/var/tmp/rostrel-f2", "/var/tmp/rostrel-f2", Delivery::File},
            {"a command and a comment", "\"|/bin/echo d\" (note)", "|/bin/echo d", Delivery::Command},
            {"an escaped bar", "\\|/bin/echo", "|/bin/echo", Delivery::Command},
            {"an escaped bar in quotes", "\"\\|/bin/echo\"", "|/bin/echo", Delivery::Command},
            {"an escaped backslash in quotes: a user", "\"\\\\|/bin/echo\"", "\\|/bin/echo", Delivery::Address},
            {"a space before the bar in quotes: a user", "\" |/bin/echo\"", " |/bin/echo", Delivery::Address},
            {"a quoted local part with a domain", "\"|/bin/echo\"@rostrel.test", "|/bin/echo@rostrel.test",
             Delivery::Command},
            {"a quoted file", "\"/var/tmp/rostrel-f3\"", "/var/tmp/rostrel-f3", Delivery::File},
            {"an include in capitals", ":INCLUDE:LIST", ":INCLUDE:LIST", Delivery::Include},
            {"an include in angle brackets", "<:include:LIST>", ":include:LIST", Delivery::Include},
            {"an include with its file quoted", ":include:\"LIST\"", ":include:LIST", Delivery::Include},
            {"a display name of a user", "\"Joe\" <bob>", "bob", Delivery::Address},
            {"a command in a group", "grp: \"|/bin/echo g\";", "|/bin/echo g", Delivery::Command},
            {"a file in a group", "g: /var/tmp/rostrel-f4;", "/var/tmp/rostrel-f4", Delivery::File},
            {"a file in a group without a space", "g:/var/tmp/rostrel-f5;", "/var/tmp/rostrel-f5", Delivery::File},
            {"an include in a group: its file", "g: :include:/LIST;", "/LIST", Delivery::File},
            {"a group in angle brackets: a user", "joe <g: \"|/bin/echo w\";>", "g:|/bin/echo w;", Delivery::Address},
            {"a command after a stray closing angle bracket", "> \"|/bin/echo s\"", "|/bin/echo s", Delivery::Command},
            {"a command before a colon and angle brackets", "\"|/bin/echo y\": <>", "|/bin/echo y", Delivery::Command},
            {"a colon without a group: a user", "g:\"|/bin/echo u\"", "g:|/bin/echo u", Delivery::Address},
    };
    return cases;
}

// The members are those of an alias already split at its commas, and the number before a
// delivery's text is the index, from 0, of the member where it begins. A delivery that runs over a
// comma carries the first member's number: "<\"|/bin/echo l2\"" and "lu>" make the one delivery
// "0: <\"|/bin/echo l2\", lu>".
struct ListCase
{
    const char *name;
    QList<QByteArray> members;
    QStringList deliveries; // each as "member: text"
};

// The members of one alias, read as one list; each row an alias of its
// own to Postfix (l1, l2, ...), whose deliveries sendmail -bv counts.
const QList<ListCase> &listCases()
{
    // What a member means can depend on a later one. "g:" names a group in the first row because
    // "lbob;" closes it, so the name is dropped; "g: lerin" has no semicolon after it in either
    // member and stays whole.
    static const QList<ListCase> cases{
            {"a group over two members", {"g: \"|/bin/echo l1\"", "lbob;"}, {"0: \"|/bin/echo l1\"", "1: lbob"}},
            {"a group's name in the first", {"lann", "g: lcarl", "ldora;"}, {"0: lann", "1: lcarl", "2: ldora"}},
            {"a colon with no group after it", {"g: lerin", "lfred"}, {"0: g: lerin", "1: lfred"}},
            {"angle brackets over a comma", {"<\"|/bin/echo l2\"", "lu>"}, {"0: <\"|/bin/echo l2\", lu>"}},
            {"an empty group among members", {"lgus", "Undisclosed: ;"}, {"0: lgus"}},
    };
    return cases;
}

} // namespace

// Postfix is started and asked about the three tables once, in initTestCase(), and the rows then
// look their alias up in the stored answers. Only memberAsRead() talks to the instance again. Qt
// Test calls each slot ending in _data before the slot it is named after.
class TestMemberReading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void deliveries_data();
    void deliveries();
    void deliveredAddresses_data();
    void deliveredAddresses();
    void listDeliveries_data();
    void listDeliveries();
    void blankMembers();
    void membersIn_data();
    void membersIn();
    void memberAsRead_data();
    void memberAsRead();

private:
    // Null where Postfix could not be started; the tests then check Rostrel's reading alone. Code
    // that uses the pointer must stand after SKIP_UNLESS_POSTFIX.
    std::unique_ptr<PostfixInstance> postfix;
    // Handed to start(), and later to the skip macro beside the null pointer.
    QString postfixWhy;
    // of the aliases c1, c2, ... of deliveryCases(), d1, d2, ... of addressCases() and l1, l2, ... of listCases()
    MailReading postfixReading;
    QString listFile;           // the include of addressCases()
};

// A Postfix that does not start is no failure here, so the function returns quietly. Once it has
// started, any later trouble fails the check, and Qt Test then runs none of the test functions.
void TestMemberReading::initTestCase()
{
    postfix = std::make_unique<PostfixInstance>();
    if (!postfix->start(postfixWhy)) {
        // The object exists even though start() failed, so it has to be dropped for the tests to
        // see a null pointer.
        postfix.reset();
        return;
    }
    // The three tables share one aliases file and one call of verify(); the prefixes c, d and l
    // keep their names apart.
    QByteArray aliases;
    QStringList names;
    for (qsizetype i = 0; i < deliveryCases().size(); ++i) {
        names.append("c" + QString::number(i + 1));
        // The member is appended as raw bytes, so tabs and bytes outside ASCII reach Postfix as
        // the table has them.
        aliases += names.last().toUtf8() + ": " + deliveryCases().at(i).member + "\n";
    }
    listFile = postfix->path() + "/list";
    QFile list(listFile);
    // Seven bytes are the six letters of "listed" and the newline; a short write fails here rather
    // than as a puzzling answer for the include rows.
    QVERIFY(list.open(QIODevice::WriteOnly) && list.write("listed\n") == 7);
    // Closing flushes the buffered text to disk, which must happen before Postfix reads the file.
    list.close();
    for (qsizetype i = 0; i < addressCases().size(); ++i) {
        names.append("d" + QString::number(i + 1));
        // replace() changes the array in place and the table is const, hence the copy.
        aliases += names.last().toUtf8() + ": " + QByteArray(addressCases().at(i).delivery).replace("LIST", listFile.toUtf8())
                + "\n";
    }
    for (qsizetype i = 0; i < listCases().size(); ++i) {
        names.append("l" + QString::number(i + 1));
        // Joining with ", " puts back the commas that the members were split at: the first row
        // becomes l1: g: "|/bin/echo l1", lbob;
        aliases += names.last().toUtf8() + ": " + listCases().at(i).members.join(", ") + "\n";
    }
    QString errors;
    QVERIFY2(postfix->setAliases(aliases, errors), qPrintable(errors));
    // The aliases must be set before this call, as the names asked about exist only through them.
    // An empty answer counts as a failure.
    postfixReading = postfix->verify(names, errors);
    QVERIFY2(!postfixReading.isEmpty(), qPrintable(errors));
}

// The instance is ended here and not left to the destruction of the test object. Without Postfix
// the pointer is null already and reset() does nothing.
void TestMemberReading::cleanupTestCase()
{
    postfix.reset();
}

// The row carries its index, not the case itself, because the test needs the number for the alias
// name as well. The cast to int matches the column's type, which Qt Test checks.
void TestMemberReading::deliveries_data()
{
    QTest::addColumn<int>("index");
    for (qsizetype i = 0; i < deliveryCases().size(); ++i)
        QTest::newRow(deliveryCases().at(i).name) << int(i);
}

// Rostrel's reading is compared text by text and in order; Postfix's answer is compared by count
// alone, since it names recipients in its own form and not as the member was written.
void TestMemberReading::deliveries()
{
    QFETCH(int, index);
    const Case &c = deliveryCases().at(index);

    QStringList read;
    for (const QByteArrayView delivery : deliveriesIn(c.member))
        read.append(QString::fromUtf8(delivery));
    QCOMPARE(read, c.deliveries);

    // The skip comes after Rostrel's own comparison, so that this much is tested on machines
    // without Postfix.
    SKIP_UNLESS_POSTFIX(postfix.get(), postfixWhy);
    // A copy, as it may be emptied below. For "bob:;" no delivery is expected, yet Postfix answers
    // with one entry, whose recipient is the alias itself. The number of entries, the text and the
    // recipient must all fit before that entry is dropped, so that a real delivery is still
    // counted.
    QList<MailDelivery> found = postfixReading.value("c" + QString::number(index + 1));
    // A member that delivers to nothing: the local delivery agent finds no
    // recipient in the alias, and says so of the alias itself.
    if (found.size() == 1 && found.first().what == "alias database unavailable"
        && found.first().recipient == "c" + QString::number(index + 1) + "@" + PostfixInstance::domain)
        found.clear();
    // Gathered for the failure message only.
    QStringList said;
    for (const MailDelivery &delivery : found)
        said.append(delivery.recipient + ": " + delivery.what);
    QVERIFY2(found.size() == c.deliveries.size(), qPrintable(said.join("; ")));
}

void TestMemberReading::deliveredAddresses_data()
{
    QTest::addColumn<int>("index");
    for (qsizetype i = 0; i < addressCases().size(); ++i)
        QTest::newRow(addressCases().at(i).name) << int(i);
}

// Several functions must agree on one text: how many deliveries it holds, the address in it, its
// kind, and whether it goes beyond plain addresses.
void TestMemberReading::deliveredAddresses()
{
    QFETCH(int, index);
    const AddressCase &c = addressCases().at(index);

    QCOMPARE(deliveriesIn(c.delivery).size(), 1);
    QCOMPARE(deliveredAddress(c.delivery), c.address);
    // deliveryOf() is called for bytes and for a string, and both forms must give the same kind.
    QCOMPARE(deliveryOf(QByteArrayView(c.delivery)), c.kind);
    QCOMPARE(deliveryOf(QString::fromUtf8(c.delivery)), c.kind);
    // True for commands, files and includes alike; an include counts even where its file lists
    // nothing but users.
    QCOMPARE(deliversBeyondAddresses(c.delivery), c.kind != Delivery::Address);

    SKIP_UNLESS_POSTFIX(postfix.get(), postfixWhy);
    const QList<MailDelivery> found = postfixReading.value("d" + QString::number(index + 1));
    QStringList said;
    for (const MailDelivery &delivery : found)
        said.append(delivery.recipient + ": " + delivery.what);
    // This must come before first(), which may not be called on an empty list; QVERIFY2 leaves the
    // function when it fails.
    QVERIFY2(found.size() == 1, qPrintable(said.join("; ")));
    const QString what = found.first().what;
    // The same replacement as in initTestCase(), so that the path expected is the one Postfix was
    // given.
    const QString address = QString::fromUtf8(c.address).replace("LIST", listFile);
    switch (c.kind) {
    case Delivery::Command:
        // Postfix names the command without its bar, so "|/bin/echo a  b" is expected as
        // "/bin/echo a  b", both spaces kept.
        QCOMPARE(what, "delivers to command: " + address.mid(1));
        break;
    case Delivery::File:
        QCOMPARE(what, "delivers to file: " + address);
        break;
    case Delivery::Include:
        // An include shows itself by what it lists: the recipient is the user in the list file,
        // which proves that Postfix opened the file.
        QCOMPARE(found.first().recipient, QString("listed@") + PostfixInstance::domain);
        break;
    case Delivery::Address:
        // The wording for a user is left open; what matters is that "\\|/bin/echo", with its
        // backslash kept, is not run as a command.
        QVERIFY2(!what.startsWith("delivers to command") && !what.startsWith("delivers to file"), qPrintable(what));
        break;
    }
}

void TestMemberReading::listDeliveries_data()
{
    QTest::addColumn<int>("index");
    for (qsizetype i = 0; i < listCases().size(); ++i)
        QTest::newRow(listCases().at(i).name) << int(i);
}

void TestMemberReading::listDeliveries()
{
    QFETCH(int, index);
    const ListCase &c = listCases().at(index);

    // The views point into the static table, which outlives them; no bytes are copied.
    const QList<QByteArrayView> members(c.members.cbegin(), c.members.cend());
    QStringList read;
    for (const ListedDelivery &delivery : deliveriesInList(members))
        read.append(QString::number(delivery.member) + ": " + QString::fromUtf8(delivery.text));
    QCOMPARE(read, c.deliveries);

    SKIP_UNLESS_POSTFIX(postfix.get(), postfixWhy);
    const QList<MailDelivery> found = postfixReading.value("l" + QString::number(index + 1));
    QStringList said;
    for (const MailDelivery &delivery : found)
        said.append(delivery.recipient + ": " + delivery.what);
    // Deliveries are counted, not members: the row with angle brackets over a comma has two
    // members and expects one answer.
    QVERIFY2(found.size() == c.deliveries.size(), qPrintable(said.join("; ")));
    // What the command in it is, where it has one.
    for (const QString &delivery : c.deliveries) {
        // The cut is at the first ": ", which ends the member's number, so a later one stays in
        // the text: "0: g: lerin" gives "g: lerin". The bytes get a variable of their own because
        // a view is taken of them below.
        const QByteArray text = delivery.mid(delivery.indexOf(": ") + 2).toUtf8();
        if (deliveryOf(QByteArrayView(text)) == Delivery::Command)
            QVERIFY2(said.contains("l" + QString::number(index + 1) + "@" + PostfixInstance::domain
                                   + ": delivers to command: " + QString::fromUtf8(deliveredAddress(text)).mid(1)),
                     qPrintable(said.join("; ")));
    }
}

// Text with nothing to deliver to gives an empty list, not a list with an empty delivery. Postfix
// is not asked about these.
void TestMemberReading::blankMembers()
{
    QCOMPARE(deliveriesIn(""), QList<QByteArrayView>());
    QCOMPARE(deliveriesIn(" \t "), QList<QByteArrayView>());
    QCOMPARE(deliveriesIn("(only a comment)"), QList<QByteArrayView>());
}

// Only commas outside quotes, comments and escapes separate members. White space around a member
// is trimmed and empty members vanish, so ",ann,, ," holds just "ann".
void TestMemberReading::membersIn_data()
{
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QStringList>("members");

    QTest::newRow("one") << QByteArray("ann") << QStringList{"ann"};
    QTest::newRow("two") << QByteArray(" ann ,\tbob ") << QStringList{"ann", "bob"};
    QTest::newRow("empty ones") << QByteArray(",ann,, ,") << QStringList{"ann"};
    QTest::newRow("a comma in quotes") << QByteArray("\"a, b\", c") << QStringList{"\"a, b\"", "c"};
    QTest::newRow("a comma in a comment") << QByteArray("bob (Bob, Jr.), c") << QStringList{"bob (Bob, Jr.)", "c"};
    QTest::newRow("an escaped comma") << QByteArray("a\\,b") << QStringList{"a\\,b"};
    // White space does not split a cell into members; that is left to deliveriesIn(), which reads
    // two deliveries in this same text.
    QTest::newRow("white space") << QByteArray("/var/mail/x  y") << QStringList{"/var/mail/x  y"};
}

void TestMemberReading::membersIn()
{
    QFETCH(QByteArray, cell);
    QFETCH(QStringList, members);

    QStringList read;
    // Without the namespace the name would find this test's own slot, which takes no argument.
    for (const QByteArrayView member : rostrel::membersIn(cell))
        read.append(QString::fromUtf8(member));
    QCOMPARE(read, members);
}

// What postalias keeps of a member of an aliases file: Rostrel compares
// what it reads of an old file so.
void TestMemberReading::memberAsRead_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<QByteArray>("read");

    QTest::newRow("as it is") << QByteArray("ann@example.org") << QByteArray("ann@example.org");
    QTest::newRow("a display name") << QByteArray("Joe User <joe@example.org>")
                                    << QByteArray("Joe User <joe@example.org>");
    QTest::newRow("a tab") << QByteArray("a\tb") << QByteArray("a b");
    QTest::newRow("a tab in a display name") << QByteArray("Joe\tUser <joe@example.org>")
                                             << QByteArray("Joe User <joe@example.org>");
    // In quotes a tab turns into a space one for one, so two tabs give two spaces; outside them a
    // whole run of white space shrinks to one space, as "k \t l" to "k l".
    QTest::newRow("a tab in quotes") << QByteArray("\"|/usr/bin/x\ty\"") << QByteArray("\"|/usr/bin/x y\"");
    QTest::newRow("two tabs in quotes") << QByteArray("\"|x\t\ty\"") << QByteArray("\"|x  y\"");
    QTest::newRow("a CR") << QByteArray("a\rb") << QByteArray("a b");
    QTest::newRow("a CR in quotes") << QByteArray("\"|e\rf\"") << QByteArray("\"|e f\"");
    QTest::newRow("a run of white space") << QByteArray("k \t l") << QByteArray("k l");
    QTest::newRow("spaces in quotes kept") << QByteArray("\"|o  p\"") << QByteArray("\"|o  p\"");
    // The escaped quote does not end the quoted text, so the two spaces after it are still inside
    // and are kept.
    QTest::newRow("an escaped quote") << QByteArray("\"a\\\"  b\"") << QByteArray("\"a\\\"  b\"");
}

void TestMemberReading::memberAsRead()
{
    QFETCH(QByteArray, member);
    QFETCH(QByteArray, read);

    // Qualified for the same reason as membersIn() above: the slot hides the function.
    QCOMPARE(rostrel::memberAsRead(member), read);
    // Checked in one direction: mayReadOtherwise() must not miss a member that changes, but for
    // one that stays as it is either answer passes.
    if (member != read)
        QVERIFY(mayReadOtherwise(member));

    SKIP_UNLESS_POSTFIX(postfix.get(), postfixWhy);
    QString errors;
    // Each row sets the aliases anew, with x alone. The other tests do not notice, as they use the
    // answers stored by initTestCase().
    QVERIFY2(postfix->setAliases("x: " + member + "\n", errors), qPrintable(errors));
    QCOMPARE(postfix->query("x"), QString::fromUtf8(read));
}

// The tests need no display, so a main function without a GUI application is enough. The moc file
// is included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestMemberReading)
#include "tst_memberreading.moc"
