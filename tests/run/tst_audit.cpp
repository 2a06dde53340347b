// How a line of the audit trail is fitted to one datagram of the system
// log: what is cut first, what stays whole, and what the cut says.

#include "run/audit.h"

#include <QtTest>

using rostrel::fittedAuditLine;
using rostrel::maxAuditLineBytes;

// Builds audit lines with fittedAuditLine from three parts (where, what, details) and checks the
// result against the byte limit. The data rows make one part at a time too long, or combine a long
// path with long details, and state how the line must start and which inner piece must survive.
// The test function then checks size, UTF-8 validity, the closing cut note and how well the space
// is used. No state is shared between rows.
class TestAudit : public QObject
{
    Q_OBJECT

private slots:
    void fitted_data();
    void fitted();
};

void TestAudit::fitted_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("starts");  // the line starts so
    // An empty string here checks nothing, since QString::contains finds it in any text.
    QTest::addColumn<QString>("holds");   // and holds this whole
    QTest::addColumn<bool>("cut");

    const QString members = QString(300000, u'm');
    const QString path = "target=/srv/" + QString(5000, u'p') + "/aliases";
    QTest::newRow("short: whole") << "target=aliases" << ": ! privileged alias root changed" << ": ann -> bob"
                                  << "target=aliases: ! privileged alias root changed: ann -> bob" << "" << false;
    QTest::newRow("a member of 300,000 characters") << "target=aliases" << ": ! privileged alias root changed" << ": " + members
                                                    << "target=aliases: ! privileged alias root changed: mmm" << "" << true;
    // Both the path and the details are too long here. The end of the path and the whole event
    // text must survive, with at least the first members after them.
    QTest::newRow("a long path: its middle goes") << path << ": ! privileged alias root changed" << ": " + members
                                                  << "target=/srv/ppp" << "pp/aliases: ! privileged alias root changed: mm" << true;
    QTest::newRow("a name longer than the line: its middle goes") << "target=aliases" << ": ! " + QString(5000, u'n') + " newly delivers to a command"
                                                                   << ": |/bin/x" << "target=aliases: ! nnn" << "nnn newly delivers to a command" << true;
    QTest::newRow("a long reason of a refusal") << "user=root table=t.csv target=aliases" << ": refused" << ": " + members
                                                << "user=root table=t.csv target=aliases: refused: mmm" << "" << true;
    // Each newline takes two characters once escaped, so 1500 of them take 3000 bytes of the line.
    QTest::newRow("control characters count as escaped") << "target=aliases" << ": ! x newly delivers to a command"
                                                         << ": " + QString(1500, u'\n')
                                                         << "target=aliases: ! x newly delivers to a command: \\n\\n" << "" << true;
    // The letter takes two bytes in UTF-8, so a cut at an arbitrary byte could fall inside it.
    QTest::newRow("characters beyond ASCII are not split") << "target=aliases" << ": ! privileged alias root changed"
                                                           << ": " + QString(3000, QChar(0x00e9))
                                                           << "target=aliases: ! privileged alias root changed: \u00e9\u00e9" << "" << true;
}

void TestAudit::fitted()
{
    QFETCH(QString, where);
    QFETCH(QString, what);
    QFETCH(QString, details);
    QFETCH(QString, starts);
    QFETCH(QString, holds);
    QFETCH(bool, cut);

    const QByteArray line = fittedAuditLine(where, what, details);
    QVERIFY2(line.size() <= maxAuditLineBytes, qPrintable(QString::number(line.size())));
    const QString text = QString::fromUtf8(line);
    // fromUtf8 puts U+FFFD in place of a broken sequence, so encoding the text again would give
    // other bytes.
    QCOMPARE(text.toUtf8(), line); // valid UTF-8: no character split
    QVERIFY2(text.startsWith(starts), qPrintable(text.left(200)));
    QVERIFY2(text.contains(holds), qPrintable(text.left(200)));
    // The total counts the uncut text after escaping: for the row of 1500 newlines, 14 + 33 + 2 +
    // 3000 = 3049.
    const QString note = QStringLiteral(" \u2026 (cut: %1 characters in all)")
                                 .arg(QString(where + what + details).replace(u'\n', "\\n").size());
    QCOMPARE(text.endsWith(note), cut);
    // At most 7 bytes may stay unused; a whole escape or multibyte character may not fit the last
    // ones.
    if (cut)
        QVERIFY2(line.size() > maxAuditLineBytes - 8, qPrintable(QString::number(line.size()))); // filled, not wasted
}

QTEST_GUILESS_MAIN(TestAudit)
#include "tst_audit.moc"
