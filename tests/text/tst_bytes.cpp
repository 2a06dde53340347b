// The byte forms of the text toolkit (text/bytes.h) against its text forms
// (text/text.h): on the same input, as bytes and as the text those bytes
// decode to, they find the same control character, tell ASCII alike and
// quote a CSV cell alike.

#include "text/bytes.h"
#include "text/text.h"

#include <QtTest>

using namespace rostrel;

class TestBytes : public QObject
{
    Q_OBJECT

private slots:
    void formsAgree_data();
    void formsAgree();
    void controlCodes();
};

namespace {

QByteArray byte(int b)
{
    return QByteArray(1, char(b));
}

// The code point of the first control character of `text` that `allowed`
// does not name, as the text form finds it, or -1.
int textControl(const QString &text, QStringView allowed)
{
    const qsizetype at = firstControlCharacter(text, allowed);
    return at < 0 ? -1 : text.at(at).unicode();
}

} // namespace

// `control` is the first control character other than a tab, `ascii`
// whether every byte is below 0x80. A control character stands near the
// start of a long text, in its first word of eight bytes; at the end of
// one of ten, in the last word, which overlaps the first; and alone, in a
// text shorter than a word.
void TestBytes::formsAgree_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("control");
    QTest::addColumn<bool>("ascii");

    QTest::newRow("empty") << QByteArray() << -1 << true;
    QTest::newRow("plain, short") << QByteArray("root") << -1 << true;
    QTest::newRow("an alias line, a tab in it") << QByteArray("postmaster:\troot, ann") << -1 << true;
    for (int c = 0; c < 0x20; ++c) {
        const int found = c == '\t' ? -1 : c;
        QTest::addRow("C0 %02x in a word", c) << "ab" + byte(c) + "cdefghijklmn" << found << true;
        QTest::addRow("C0 %02x last", c) << "abcdefghi" + byte(c) << found << true;
        QTest::addRow("C0 %02x alone", c) << byte(c) << found << true;
    }
    QTest::newRow("DEL in a word") << QByteArray("ab\x7f" "cdefghijklmn") << 0x7f << true;
    QTest::newRow("DEL last") << QByteArray("abcdefghi\x7f") << 0x7f << true;
    QTest::newRow("DEL alone") << QByteArray("\x7f") << 0x7f << true;
    for (int c = 0x80; c < 0xa0; ++c) {
        QTest::addRow("C1 %02x in a word", c) << "ab\xc2" + byte(c) + "cdefghijklmn" << c << false;
        QTest::addRow("C1 %02x last", c) << "abcdefghi\xc2" + byte(c) << c << false;
        QTest::addRow("C1 %02x alone", c) << "\xc2" + byte(c) << c << false;
    }
    QTest::newRow("C1 across two words") << QByteArray("abcdefg\xc2\x85xyzuvw") << 0x85 << false;
    QTest::newRow("two controls: the first") << QByteArray("a\xc2\x9f" "b\x01") << 0x9f << false;
    QTest::newRow("a control after a tab") << QByteArray("a\tb\x1b[0m") << 0x1b << true;
    QTest::newRow("line end") << QByteArray("a\r\n") << 0x0d << true;
    QTest::newRow("just past the controls: no-break space") << QByteArray("a\xc2\xa0" "b") << -1 << false;
    QTest::newRow("C2 before ASCII") << QByteArray("\xc2" "a") << -1 << false;
    QTest::newRow("C2 last") << QByteArray("abc\xc2") << -1 << false;
    QTest::newRow("85 inside another character (U+2005)") << QByteArray("a\xe2\x80\x85" "b") << -1 << false;
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbfroot") << -1 << false;
    QTest::newRow("byte-order mark, then a control") << QByteArray("\xef\xbb\xbf\x01") << 0x01 << false;
    QTest::newRow("beyond ASCII") << QByteArray("\xc5\x81\xc3\xb3" "d\xc5\xba, caf\xc3\xa9") << -1 << false;
    QTest::newRow("beyond the BMP") << QByteArray("\xf0\x9f\x98\x80\x07") << 0x07 << false;
    QTest::newRow("invalid: a lone continuation byte 85") << QByteArray("a\x85" "b") << -1 << false;
    QTest::newRow("invalid: an overlong U+0005") << QByteArray("\xc0\x85") << -1 << false;
    QTest::newRow("invalid: C2 C2 85") << QByteArray("\xc2\xc2\x85") << 0x85 << false;
    QTest::newRow("invalid: a cut three-byte character, C1") << QByteArray("\xe2\xc2\x85") << 0x85 << false;
    QTest::newRow("invalid: a cut character, C0") << QByteArray("\xe2\x82\x01") << 0x01 << false;
    QTest::newRow("invalid: FF FE") << QByteArray("\xff\xfe" "a") << -1 << false;
    QTest::newRow("invalid: an encoded surrogate") << QByteArray("\xed\xa0\x80\x7f") << 0x7f << false;
    QTest::newRow("invalid, then a comma") << QByteArray("\xff,") << -1 << false;
    QTest::newRow("quotes") << QByteArray("say \"hi\"") << -1 << true;
    QTest::newRow("comma") << QByteArray("a,b") << -1 << true;
    QTest::newRow("a quote alone") << QByteArray("\"") << -1 << true;
    QTest::newRow("a comma alone") << QByteArray(",") << -1 << true;
    QTest::newRow("a quote and a comma") << QByteArray("a\"b,c") << -1 << true;
    QTest::newRow("quotes and a comma beyond ASCII") << QByteArray("\xc5\x81\xc3\xb3" "d\xc5\xba, \"\xc3\xa9\"") << -1
                                                    << false;
    QTest::newRow("a quote beside a C1") << QByteArray("\"\xc2\x85\"") << 0x85 << false;
}

void TestBytes::formsAgree()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, control);
    QFETCH(bool, ascii);
    const QString text = decodedUtf8(bytes);

    QCOMPARE(controlCharacterIn(bytes), control);
    QCOMPARE(textControl(text, u"\t"), control);
    QCOMPARE(controlCharacterIn(bytes, ""), textControl(text, u""));
    QCOMPARE(controlCharacterIn(bytes, "\t\n\v\f\r"), textControl(text, u"\t\n\v\f\r"));
    // Not a byte past the view, nor before it.
    const QByteArray padded = "\x01" + bytes + "\x85\x01";
    QCOMPARE(controlCharacterIn(QByteArrayView(padded).sliced(1, bytes.size())), control);

    QCOMPARE(isAscii(bytes), ascii);
    QCOMPARE(isAscii(text), ascii);

    QByteArray csv = "x,";
    appendCsvCell(csv, bytes);
    QCOMPARE(decodedUtf8(csv), "x," + quoteCsvItem(text));
}

// A control character is what Unicode calls one (Cc), in bytes and in text.
void TestBytes::controlCodes()
{
    for (char32_t c = 0; c < 0x110000; ++c)
        if (isControlCode(c) != (QChar::category(c) == QChar::Other_Control))
            QFAIL(qPrintable(QStringLiteral("U+%1").arg(quint32(c), 4, 16, QLatin1Char('0'))));
}

QTEST_APPLESS_MAIN(TestBytes)
#include "tst_bytes.moc"
