// Reading a file whole: regular files, pipes, /proc files, bounds and
// errors.

#include "scratchfiles.h"
#include "files/wholefile.h"

#include <QtTest>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace rostrel;

namespace {

// Bytes that show where each block came from, so that a dropped or repeated
// block shows.
QByteArray numberedBytes(int blocks)
{
    // Each block is ten bytes, nine digits and a line end: block 7 is "000000007\n". So 50,000
    // blocks are 500,000 bytes, well within the bound of 1 MiB that the tests pass.
    QByteArray bytes;
    for (int i = 0; i < blocks; ++i)
        bytes += QByteArray::number(i).rightJustified(9, '0') + '\n';
    return bytes;
}

} // namespace

// Each test checks a WholeFile on both sides: what was read, and what its flags and error say. A
// file that could not be read whole must give no bytes at all.
class TestWholeFile : public QObject
{
    Q_OBJECT

private slots:
    void regularFile_data();
    void regularFile();
    void procFileHasNoSize();
    void fifoInSmallWrites();
    void bound_data();
    void bound();
    void failures_data();
    void failures();
};

void TestWholeFile::regularFile_data()
{
    QTest::addColumn<QByteArray>("content");

    // An empty file counts as read: isRead() must be true though there are no bytes.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one line") << QByteArray("A,root,ann\n");
    QTest::newRow("larger than the first chunk") << numberedBytes(50'000);
}

void TestWholeFile::regularFile()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString name = dir.filePath("t.csv");
    writeFile(name, content);

    const WholeFile file = readWholeFile(name, 1 << 20);
    QVERIFY(file.isRead());
    QCOMPARE(file.bytes, content);
}

// A /proc file says it is empty until it is read.
void TestWholeFile::procFileHasNoSize()
{
    // Checks the premise first: the size reported is 0, so a reader that trusted it would return
    // nothing.
    QCOMPARE(QFileInfo("/proc/self/cmdline").size(), 0);
    const WholeFile file = readWholeFile("/proc/self/cmdline", 1 << 20);
    QVERIFY(file.isRead());
    // The kernel gives the arguments one after another, each ended by a zero byte, which is
    // rebuilt here from the application's own list.
    QByteArray expected;
    for (const QString &argument : QCoreApplication::arguments())
        expected += argument.toLocal8Bit() + '\0';
    QCOMPARE(file.bytes, expected);
}

// The writer sends the content in pieces, pausing between them, so that
// the reader sees many short reads before the end.
void TestWholeFile::fifoInSmallWrites()
{
    QTemporaryDir dir;
    const QByteArray name = dir.filePath("fifo").toLocal8Bit();
    QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    const QByteArray content = numberedBytes(30'000);

    // A second thread is needed: opening a FIFO for writing waits for a reader and the other way
    // round, so a single thread would wait for ever.
    std::thread writer([&] {
        QFile fifo(QString::fromLocal8Bit(name));
        if (!fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        // 300,000 bytes in pieces of 4000 make 75 writes. Unbuffered, each goes to the pipe by
        // itself rather than being gathered by QFile.
        for (qsizetype at = 0; at < content.size(); at += 4000)
            fifo.write(content.mid(at, 4000));
    });
    const WholeFile file = readWholeFile(QString::fromLocal8Bit(name), 1 << 20);
    // Joined before the checks: a failing QVERIFY returns, and destroying a thread not yet joined
    // ends the whole program.
    writer.join();
    QVERIFY(file.isRead());
    // Compared first, as a difference in length is easier to read than one in 300,000 bytes.
    QCOMPARE(file.bytes.size(), content.size());
    QCOMPARE(file.bytes, content);
}

void TestWholeFile::bound_data()
{
    QTest::addColumn<QString>("name"); // "" for a file of `size` bytes
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("maxBytes");
    QTest::addColumn<QString>("error");

    // The bound is inclusive: 1000 bytes pass a bound of 1000, and 1001 do not.
    QTest::newRow("exactly the bound") << "" << qsizetype(1000) << qsizetype(1000) << "";
    QTest::newRow("one byte past it") << "" << qsizetype(1001) << qsizetype(1000)
                                      << "it holds more than 1000 bytes";
    QTest::newRow("past a bound in MiB")
            << "" << qsizetype(3 << 20) << qsizetype(2 << 20) << "it holds more than 2 MiB";
    // Reading has to stop by itself at the bound, as this device never reports an end. The size
    // column plays no part, since a name is given.
    QTest::newRow("a file without end") << "/dev/zero" << qsizetype(0) << qsizetype(1 << 20)
                                        << "it holds more than 1 MiB";
}

void TestWholeFile::bound()
{
    QFETCH(QString, name);
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, maxBytes);
    QFETCH(QString, error);

    QTemporaryDir dir;
    if (name.isEmpty()) {
        name = dir.filePath("t.csv");
        writeFile(name, QByteArray(size, 'x'));
    }
    const WholeFile file = readWholeFile(name, maxBytes);
    QVERIFY(file.opened);
    QCOMPARE(file.error, error);
    // Of the two outcomes here, an error always means too large, so the flag and the message must
    // agree.
    QCOMPARE(file.tooLarge, !error.isEmpty());
    // Past the bound nothing is kept, not even the part that would have fitted.
    QCOMPARE(file.bytes.size(), error.isEmpty() ? size : 0);
}

void TestWholeFile::failures_data()
{
    QTest::addColumn<QString>("name");
    // Tells a file that could not be opened from one that failed while being read.
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("error");

    QTest::newRow("missing") << "/no/such/file" << false << "No such file or directory";
    QTest::newRow("no name") << "" << false << "no file name";
    // An empty error means the text is not compared; failures() still insists that there is one.
    QTest::newRow("a directory") << "/" << false << "";
    // Reading the process's own memory from address 0 is a real EIO.
    QTest::newRow("a read error") << "/proc/self/mem" << true << "Input/output error";
}

void TestWholeFile::failures()
{
    QFETCH(QString, name);
    QFETCH(bool, opened);
    QFETCH(QString, error);

    const WholeFile file = readWholeFile(name, 1 << 20);
    QCOMPARE(file.opened, opened);
    QVERIFY(!file.isRead());
    QVERIFY(!file.error.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(file.error, error);
    // Holds for the read error too, where the file had been opened.
    QVERIFY(file.bytes.isEmpty());
}

// The /proc test needs the QCoreApplication made here for its list of arguments.
QTEST_GUILESS_MAIN(TestWholeFile)
#include "tst_wholefile.moc"
