// Whether a run will be on Qt's offscreen platform, told before Qt starts,
// from the environment and the command line as Qt itself reads them.

#include "offscreen.h"

#include <QtTest>

using namespace rostrel;

// Runs rostrel::choosesOffscreen and rostrel::useOffscreenWithoutDisplay against tables of
// environments and command lines. QtTest feeds each row of a _data slot to the slot of the same
// name, which first sets or unsets the platform and display variables and then makes the call. The
// environment belongs to the whole process and nothing puts it back after a row, so a slot has to
// set each variable its result depends on. The main at the end creates no application object, so
// Qt has loaded no platform when the functions are called.
class TestOffscreen : public QObject
{
    Q_OBJECT

private slots:
    void choosesOffscreen_data();
    void choosesOffscreen();
    void useOffscreenWithoutDisplay_data();
    void useOffscreenWithoutDisplay();
};

namespace {

// Sets `name` to `value`, or unsets it when `value` is null.
void setVariable(const char *name, const QString &value)
{
    // Null and empty are told apart: an empty string that is not null would leave the variable
    // set, with nothing in it.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toLocal8Bit());
}

} // namespace

void TestOffscreen::choosesOffscreen_data()
{
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; null: unset
    QTest::addColumn<QString>("display");  // DISPLAY; null: unset
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("offscreen");

    // A default-made QString is null, which setVariable turns into an unset variable.
    const QString none;
    QTest::newRow("nothing chosen") << none << none << QStringList() << false;
    QTest::newRow("QT_QPA_PLATFORM=offscreen") << "offscreen" << none << QStringList() << true;
    QTest::newRow("upper case") << "OFFSCREEN" << none << QStringList() << true;
    QTest::newRow("with options") << "offscreen:fontengine=freetype" << none << QStringList() << true;
    QTest::newRow("xcb") << "xcb" << ":0" << QStringList() << false;
    QTest::newRow("a name that starts like it") << "offscreenx" << none << QStringList() << false;
    // The value may list several platforms. These two rows differ in DISPLAY alone: with none the
    // answer is offscreen, with ":0" it is xcb's turn.
    QTest::newRow("after xcb, no display") << "xcb;offscreen" << none << QStringList() << true;
    QTest::newRow("after xcb, a display") << "xcb;offscreen" << ":0" << QStringList() << false;
    QTest::newRow("first, a display") << "offscreen;xcb" << ":0" << QStringList() << true;
    QTest::newRow("-platform") << none << ":0" << QStringList{"-platform", "offscreen"} << true;
    QTest::newRow("--platform") << none << ":0" << QStringList{"--platform", "Offscreen"} << true;
    QTest::newRow("-platform over the environment") << "offscreen" << ":0" << QStringList{"-platform", "xcb"}
                                                    << false;
    QTest::newRow("the last -platform") << none << ":0"
                                        << QStringList{"-platform", "xcb", "-platform", "offscreen"} << true;
    QTest::newRow("-platform without a value") << "offscreen" << none << QStringList{"-platform"} << true;
    QTest::newRow("offscreen as a table name") << none << ":0" << QStringList{"-r", "offscreen"} << false;
}

void TestOffscreen::choosesOffscreen()
{
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QStringList, arguments);
    QFETCH(bool, offscreen);

    setVariable("QT_QPA_PLATFORM", platform);
    setVariable("DISPLAY", display);
    // Cleared because the rows say nothing of Wayland; a value left from the session running the
    // tests could change the answer.
    qunsetenv("WAYLAND_DISPLAY");
    QList<QByteArray> bytes{"rostrel"};
    for (const QString &argument : arguments)
        bytes.append(argument.toLocal8Bit());
    QList<char *> argv;
    // By reference, since argv keeps pointers into these arrays: from a copy, data() would point
    // into a buffer gone after the step. For the same reason bytes must stay unchanged until the
    // call returns.
    for (QByteArray &argument : bytes)
        argv.append(argument.data());
    QCOMPARE(rostrel::choosesOffscreen(int(argv.size()), argv.data()), offscreen);
}

void TestOffscreen::useOffscreenWithoutDisplay_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<QString>("platformAfter");

    const QString none;
    QTest::newRow("no display") << none << none << none << "offscreen";
    QTest::newRow("X display") << none << ":0" << none << none;
    QTest::newRow("Wayland display") << none << none << "wayland-0" << none;
    QTest::newRow("a platform chosen") << "minimal" << none << none << "minimal";
}

void TestOffscreen::useOffscreenWithoutDisplay()
{
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, waylandDisplay);
    QFETCH(QString, platformAfter);

    setVariable("QT_QPA_PLATFORM", platform);
    setVariable("DISPLAY", display);
    setVariable("WAYLAND_DISPLAY", waylandDisplay);
    rostrel::useOffscreenWithoutDisplay();
    QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM", QString()), platformAfter);
    // QString compares null and empty as equal, so the line above would accept a variable set to
    // nothing where it should be unset.
    QCOMPARE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"), !platformAfter.isNull());
}

QTEST_APPLESS_MAIN(TestOffscreen)
#include "tst_offscreen.moc"
