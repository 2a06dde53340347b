// Replacing a file whole: what is replaced (files, links), what is refused,
// what the new file keeps of the old one, and failures at each step, none of
// which may change the old file or leave a temporary file behind.

#include "files/filereplacement.h"
#include "failio.h"
#include "scratchfiles.h"

#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace rostrel;

namespace {

// Eighteen bytes here against ten in newContent: new text written over the old in place, without
// cutting the file, would leave a tail that the comparisons catch.
const QByteArray oldContent = "root:\tkeep, these\n";
const QByteArray newContent = "root:\tnew\n";

// The status of `path` itself: lstat does not follow a link, so a link's own mode and inode are
// compared, not those of the file it leads to.
struct stat statusOf(const QString &path)
{
    // Zeroed first because the result of lstat is not looked at: a path that does not exist leaves
    // zeroes, and so compares equal before and after, as /proc/aliases does in refuses().
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

// The names in `dir` (hidden ones too), so that a temporary file left
// behind shows.
QStringList namesIn(const QString &dir)
{
    // QDir::System lists FIFOs, sockets and dangling links, which would otherwise be left out.
    // Sorting by name gives a fixed order, so a result can be compared with a literal such as
    // {"aliases", "mail"}.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// Takes a replacement through its three steps in order; && stops at the first that fails, so
// `error` is that step's message. `file` is destroyed on return, so what a caller then finds in
// the folder is what remains after its clean-up.
bool replace(const QString &path, const QByteArray &content, QString &error)
{
    FileReplacement file(path);
    const bool done = file.open() && file.write(content) && file.commit();
    // Copied while `file` is alive, as the message belongs to it.
    error = file.errorString();
    return done;
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once per row.
// init() and cleanup() go around each such run, so no row sees files of another, and rows may be
// added or moved freely.
class TestFileReplacement : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void replaces_data();
    void replaces();
    void newFileHasTheUmasksMode();
    void keepsTheMode_data();
    void keepsTheMode();
    void keepsOwnerAndGroupAsRoot();
    void refuses_data();
    void refuses();
    void openFolders_data();
    void openFolders();
    void notCommittedKeepsTheOldFile();
    void failedStep_data();
    void failedStep();
    void failedFolderSyncAfterTheRename();

private:
    // Owned by the fixture: made in init(), deleted in cleanup(), and so valid only while a test
    // function runs.
    QTemporaryDir *dir = nullptr;
};

void TestFileReplacement::init()
{
    // The destructor of QTemporaryDir removes the folder with what is in it, so tests need not
    // delete their files.
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    // Present in every test, used or not; this is why the expected listings hold "mail" beside
    // "aliases".
    QVERIFY(QDir(dir->path()).mkdir("mail"));
}

// Qt Test calls this after a failed test as well, so a QVERIFY that returns early leaves no folder
// behind.
void TestFileReplacement::cleanup()
{
    delete dir;
    dir = nullptr;
}

void TestFileReplacement::replaces_data()
{
    QTest::addColumn<QString>("link");   // what "aliases" links to; "" for none
    QTest::addColumn<QString>("target"); // the file that gets the new content
    // Whether `target` is there, with the old content, before the replacement.
    QTest::addColumn<bool>("existing");

    QTest::newRow("a new file") << "" << "aliases" << false;
    QTest::newRow("a regular file") << "" << "aliases" << true;
    // As /etc/aliases linked to /etc/mail/aliases.
    QTest::newRow("a link to a file in another folder") << "mail/aliases" << "mail/aliases" << true;
    // Here aliases leads to second, and second to mail/aliases. The content has to arrive at the
    // end of the chain, with both links still in place.
    QTest::newRow("a link to a link to a file") << "second" << "mail/aliases" << true;
}

// Lays out the files and links of the row, replaces through "aliases", then checks three things:
// where the content went, that the link is still the same link, and that no name was added beyond
// a new file's own.
void TestFileReplacement::replaces()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(bool, existing);

    const QString path = dir->filePath("aliases");
    // The old content goes to the target, not to `path`, which in the link rows becomes a link
    // below.
    if (existing)
        writeFile(dir->filePath(target), oldContent);
    // The link text is relative, and the system resolves it from the folder holding the link:
    // "mail/aliases" in second means mail/aliases in the scratch folder.
    if (link == "second")
        QVERIFY(QFile::link("mail/aliases", dir->filePath("second")));
    // Made after the file it leads to, though a link could be made without one; the text is again
    // relative to the scratch folder.
    if (!link.isEmpty())
        QVERIFY(QFile::link(link, path));
    // Both folders are listed, as a temporary file could be left beside the link or beside its
    // target.
    const QStringList namesBefore = namesIn(dir->path()) + namesIn(dir->filePath("mail"));

    QString error;
    QVERIFY2(replace(path, newContent, error), qPrintable(error));
    QCOMPARE(readFile(dir->filePath(target)), newContent);
    // Renaming the new file over `path` itself would turn the link into a regular file, and the
    // content check above would not show that for every layout.
    QCOMPARE(QFileInfo(path).isSymLink(), !link.isEmpty());
    // symLinkTarget() goes one link further, not to the end of the chain: for the row with two
    // links it gives the path of second, not of mail/aliases.
    if (!link.isEmpty())
        QCOMPARE(QFileInfo(path).symLinkTarget(), QFileInfo(dir->filePath(link)).absoluteFilePath());
    QStringList namesAfter = namesIn(dir->path()) + namesIn(dir->filePath("mail"));
    // For a new file, "aliases" is the one name that should have been added. It is taken out, so
    // that what remains must equal the listing from before.
    if (!existing)
        namesAfter.removeOne("aliases");
    QCOMPARE(namesAfter, namesBefore);
}

// With no old file to take a mode from, the new one gets 0666 less the umask: 0666 without the
// bits of 027 is 0640.
void TestFileReplacement::newFileHasTheUmasksMode()
{
    // The umask belongs to the whole process, so it is set back before the checks: a failing
    // QVERIFY returns at once and would leave 027 to the tests that follow.
    const mode_t previous = ::umask(027);
    QString error;
    const bool done = replace(dir->filePath("aliases"), newContent, error);
    ::umask(previous);
    QVERIFY2(done, qPrintable(error));
    // The mask drops the file type, which st_mode also holds, and keeps the permission, set-id and
    // sticky bits.
    QCOMPARE(statusOf(dir->filePath("aliases")).st_mode & 07777, mode_t(0640));
}

void TestFileReplacement::keepsTheMode_data()
{
    // Unsigned, as the literals are: QFETCH has to name the very type the column was added with.
    QTest::addColumn<uint>("mode");

    QTest::newRow("0644") << 0644u;
    QTest::newRow("0600") << 0600u;
    QTest::newRow("0640") << 0640u;
    QTest::newRow("0604, more than the umask allows") << 0604u;
    // Read-only for everyone: only root may replace it, and keeps it so.
    QTest::newRow("0444") << 0444u;
    QTest::newRow("0400") << 0400u;
}

// Expects success or refusal by the owner's write bit and the user running the test; in both cases
// the mode must come out as it was, and no temporary file may be left.
void TestFileReplacement::keepsTheMode()
{
    QFETCH(uint, mode);
    const QString path = dir->filePath("aliases");
    writeFile(path, oldContent);
    // An explicit chmod, because a mode given when a file is created would be cut by the umask.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);

    QString error;
    const bool done = replace(path, newContent, error);
    // 0200 is the owner's write bit: 0444 and 0400 lack it, so a user other than root must be
    // refused, while 0644, 0600, 0640 and 0604 have it. Root is expected to succeed on all six.
    if (!(mode & 0200) && ::geteuid() != 0) {
        QVERIFY(!done);
        QVERIFY2(error.contains("is not writable"), qPrintable(error));
        QCOMPARE(readFile(path), oldContent);
    } else {
        QVERIFY2(done, qPrintable(error));
        QCOMPARE(readFile(path), newContent);
    }
    // Outside the branches on purpose: a refused file must keep its mode just as a replaced one
    // does.
    QCOMPARE(statusOf(path).st_mode & 07777, mode_t(mode));
    QCOMPARE(namesIn(dir->path()), (QStringList{"aliases", "mail"}));
}

// A file made by root would belong to root, so the new file must be given the old one's user and
// group explicitly; the mode is checked with them, since a rename brings in a new inode with its
// own owner and mode.
void TestFileReplacement::keepsOwnerAndGroupAsRoot()
{
    if (::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    const QString path = dir->filePath("aliases");
    writeFile(path, oldContent);
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(::chown(name.constData(), 65534, 65534) == 0);
    QVERIFY(::chmod(name.constData(), 0640) == 0);

    QString error;
    QVERIFY2(replace(path, newContent, error), qPrintable(error));
    const struct stat status = statusOf(path);
    QCOMPARE(status.st_uid, uid_t(65534));
    QCOMPARE(status.st_gid, gid_t(65534));
    QCOMPARE(status.st_mode & 07777, mode_t(0640));
    QCOMPARE(readFile(path), newContent);
}

void TestFileReplacement::refuses_data()
{
    // `kind` tells refuses() what node to make, in words it matches literally; a new kind needs a
    // branch there.
    QTest::addColumn<QString>("kind");
    // The start of the message, where %1 stands for the scratch folder.
    QTest::addColumn<QString>("error");

    QTest::newRow("a directory") << "directory" << "it is a directory, not a regular file";
    QTest::newRow("a FIFO") << "fifo" << "it is a FIFO, not a regular file";
    QTest::newRow("a socket") << "socket" << "it is a socket, not a regular file";
    QTest::newRow("a link to a device") << "link to /dev/null"
                                        << "it is a link to /dev/null, which is a device, not a "
                                           "regular file";
    QTest::newRow("a link to a link to a device") << "link to a link to /dev/null"
                                                  << "it is a link to /dev/null, which is a device, not "
                                                     "a regular file";
    QTest::newRow("a link to a directory") << "link to mail" << "it is a link to %1/mail, which is a "
                                                                "directory, not a regular file";
    QTest::newRow("a dangling link") << "link to gone" << "it is a link to %1/gone, which does not "
                                                          "exist";
    // The text stops at the bracket, as the system's own reason follows it and refuses() compares
    // only the start.
    QTest::newRow("a folder that can't take a new file")
            << "folder /proc" << "can't make a new file in /proc (";
}

// Each refusal happens before anything is made: the node stays what it was
// (a FIFO is not even opened, which would block), and nothing is added.
void TestFileReplacement::refuses()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    // Filled in only where there is a place for it: QString::arg() on a text without %1 prints a
    // warning into the test's output.
    if (error.contains("%1"))
        error = error.arg(dir->path());

    QString path = dir->filePath("aliases");
    const QByteArray name = QFile::encodeName(path);
    if (kind == "directory") {
        QVERIFY(QDir(dir->path()).mkdir("aliases"));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
    } else if (kind == "socket") {
        // Binding a Unix socket is what makes the node in the folder. Closing the descriptor does
        // not remove it, so the socket is still there to be refused.
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly smaller, so that a terminating zero remains after the copy; `address` was
        // zeroed when it was declared. A long temporary path fails here rather than running past
        // the array.
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::copy(name.begin(), name.end(), address.sun_path);
        QCOMPARE(::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(server);
    } else if (kind == "link to a link to /dev/null") {
        // This kind also begins with "link to ", so it has to be matched before the general branch
        // below, which would take "a link to /dev/null" for a file name.
        QVERIFY(QFile::link("/dev/null", dir->filePath("second")));
        QVERIFY(QFile::link(dir->filePath("second"), path));
    } else if (kind.startsWith("link to ")) {
        // "link to " is 8 characters long, so "link to gone" gives "gone". A name starting with a
        // slash is used as it stands, others are put in the scratch folder.
        const QString linked = kind.mid(8);
        QVERIFY(QFile::link(linked.startsWith('/') ? linked : dir->filePath(linked), path));
    } else if (kind == "folder /proc") {
        // The one case outside the scratch folder: nothing is made beforehand, and the kernel does
        // not let a file be created there.
        path = "/proc/aliases";
    }
    const struct stat before = statusOf(path);
    const QStringList namesBefore = namesIn(dir->path());

    FileReplacement file(path);
    QVERIFY(!file.open());
    // Read before write() and commit() are called, so this is open()'s own message.
    QVERIFY2(file.errorString().startsWith(error), qPrintable(file.errorString()));
    // After a failed open() the later steps must fail too, rather than write to a file that was
    // never made.
    QVERIFY(!file.write(newContent));
    QVERIFY(!file.commit());
    QVERIFY(!file.replaced());

    const struct stat after = statusOf(path);
    QCOMPARE(after.st_mode, before.st_mode);
    // The inode tells a node left alone from one removed and made again with the same type and
    // mode.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(namesIn(dir->path()), namesBefore);
    // As root, a replacement that followed the link would put a regular file in place of the
    // device, for the whole machine.
    QVERIFY(S_ISCHR(statusOf("/dev/null").st_mode));
}

// In a folder its group or others may write without the sticky bit, or
// below one, nothing is replaced: check() and open() say so alike, naming
// the folder, and nothing is made. "mail" gets `mode`; `name` is replaced
// (with `links`); `error` is the start of the refusal, "" when replaced.
void TestFileReplacement::openFolders_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("followed");
    // A regular expression here, unlike in refuses_data(): brackets and plus signs of the message
    // are escaped, and %1 is the scratch folder.
    QTest::addColumn<QString>("error");

    // \S+ stands for the group's name, which depends on who runs the test.
    const QString byGroup = "its folder %1/mail is writable by its group \\S+ and not sticky \\(mode 0775\\): ";
    QTest::newRow("0755") << 0755 << "" << "mail/aliases" << true << "";
    QTest::newRow("0775") << 0775 << "" << "mail/aliases" << true << byGroup;
    QTest::newRow("0775, an old file") << 0775 << "old mail/aliases" << "mail/aliases" << true << byGroup;
    // %1 stands here three times; a single arg() fills every place of the same number. The $ also
    // pins the end, so nothing may follow the advice.
    QTest::newRow("0757") << 0757 << "" << "mail/aliases" << true
                          << "its folder %1/mail is writable by others and not sticky \\(mode 0757\\): .*; chmod "
                             "o-w %1/mail, or chmod \\+t %1/mail$";
    QTest::newRow("0777") << 0777 << "" << "mail/aliases" << true
                          << "its folder %1/mail is writable by its group \\S+ and by others .*; chmod go-w %1/mail,";
    // With the sticky bit, others may add names to the folder but not remove or rename a file they
    // don't own, so the same 0777 bits are accepted.
    QTest::newRow("1777, sticky") << 01777 << "" << "mail/aliases" << true << "";
    // mail/sub is not itself the open folder; its parent is, and whoever may write there could put
    // another folder in place of sub. The message therefore speaks of a folder on the way.
    QTest::newRow("a file below an open folder") << 0775 << "mkdir mail/sub" << "mail/sub/aliases" << true
                                                 << "the folder %1/mail on its way is writable by its group ";
    QTest::newRow("a link to a file in an open folder") << 0775 << "old mail/aliases, aliases -> mail/aliases"
                                                        << "aliases" << true << byGroup;
    // The file's path goes through hop, a link to the open folder. Looking only at the folders
    // spelled out in the link text would miss it.
    QTest::newRow("a link through an open folder") << 0775 << "old mail/aliases, hop -> mail, aliases -> hop/aliases"
                                                   << "aliases" << true << byGroup;
    // A backup's link is replaced, not followed: where it leads is not written.
    QTest::newRow("a backup's link to an open folder") << 0775 << "old mail/aliases, aliases~ -> mail/aliases"
                                                       << "aliases~" << false << "";
}

// Builds the layout from `setup`, opens up "mail", then asks check() and open() on separate
// objects and compares their answers.
void TestFileReplacement::openFolders()
{
    QFETCH(int, mode);
    QFETCH(QString, setup);
    QFETCH(QString, name);
    QFETCH(bool, followed);
    QFETCH(QString, error);

    // Steps are separated by a comma and a space: "old X" writes the old content to X, "mkdir X"
    // makes a folder, and "X -> Y" makes a link X with the text Y. From "hop -> mail", section 0
    // is the link's name and section 1 its target.
    for (const QString &step : setup.split(", ", Qt::SkipEmptyParts)) {
        if (step.startsWith("old "))
            writeFile(dir->filePath(step.mid(4)), oldContent);
        else if (step.startsWith("mkdir "))
            QVERIFY(QDir(dir->path()).mkdir(step.mid(6)));
        else
            QVERIFY(QFile::link(step.section(" -> ", 1), dir->filePath(step.section(" -> ", 0, 0))));
    }
    // Done after the setup and with chmod, so the mode is exactly the row's, whatever the umask.
    QVERIFY(::chmod(QFile::encodeName(dir->filePath("mail")).constData(), mode_t(mode)) == 0);
    const QStringList namesBefore = namesIn(dir->path()) + namesIn(dir->filePath("mail"));
    const auto links = followed ? FileReplacement::Links::Followed : FileReplacement::Links::Replaced;

    // Two objects, so that open() has to find the refusal by itself and can't repeat what an
    // earlier check() left behind.
    FileReplacement checked(dir->filePath(name), links);
    FileReplacement opened(dir->filePath(name), links);
    // For the accepted rows it is enough that both agree. Nothing is committed, and both objects
    // go at the return.
    if (error.isEmpty()) {
        QVERIFY2(checked.check(), qPrintable(checked.errorString()));
        QVERIFY2(opened.open(), qPrintable(opened.errorString()));
        return;
    }
    // The folder's path is escaped, as it may hold characters with a meaning in a pattern, and
    // canonical, as the messages name folders with links resolved. The leading ^ makes it match
    // from the start.
    const QRegularExpression expected('^' + error.arg(QRegularExpression::escape(QDir(dir->path()).canonicalPath())));
    QVERIFY(!checked.check());
    QVERIFY2(expected.match(checked.errorString()).hasMatch(), qPrintable(checked.errorString()));
    QVERIFY(!opened.open());
    QCOMPARE(opened.errorString(), checked.errorString());
    QVERIFY(!opened.write(newContent));
    QVERIFY(!opened.commit());
    QCOMPARE(namesIn(dir->path()) + namesIn(dir->filePath("mail")), namesBefore);
    // Each setup that begins with "old " writes mail/aliases first, so the path can be fixed here.
    if (setup.startsWith("old "))
        QCOMPARE(readFile(dir->filePath("mail/aliases")), oldContent);
}

// Destroying a FileReplacement without commit() is how a replacement is given up: the temporary
// file goes and the old one was never touched.
void TestFileReplacement::notCommittedKeepsTheOldFile()
{
    const QString path = dir->filePath("aliases");
    writeFile(path, oldContent);
    {
        FileReplacement file(path);
        QVERIFY(file.open());
        QVERIFY(file.write(newContent));
        // Three names: aliases, mail and the temporary file, which lies in the same folder as the
        // file it is to replace.
        QCOMPARE(namesIn(dir->path()).size(), 3); // the temporary file is there meanwhile
    }
    QCOMPARE(readFile(path), oldContent);
    QCOMPARE(namesIn(dir->path()), (QStringList{"aliases", "mail"}));
}

void TestFileReplacement::failedStep_data()
{
    // The environment variable that makes the step fail; its value says for which path.
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("error");

    QTest::newRow("sync to disk") << "ROSTREL_FAIL_FSYNC"
                                  << "it could not be synced to disk (Input/output error)";
    QTest::newRow("close") << "ROSTREL_FAIL_CLOSE" << "it could not be closed (Input/output error)";
}

// The temporary file fails as a network file system fails: the old file
// stays, and the temporary one goes.
void TestFileReplacement::failedStep()
{
    // Without the shim nothing would fail, and the test would report a success of replace() as an
    // error.
    if (!failioLoaded())
        QSKIP("needs the failio shim preloaded, as ctest runs this test");
    QFETCH(QString, variable);
    QFETCH(QString, error);

    const QString path = dir->filePath("aliases");
    writeFile(path, oldContent);
    // The target's path followed by ".*", so the failure strikes the temporary file beside the
    // target and not the target itself.
    qputenv(variable.toLatin1(), QFile::encodeName(path + ".*"));
    QString found;
    const bool done = replace(path, newContent, found);
    // Unset before the checks, which return on failure and would otherwise leave the fault
    // switched on for later tests.
    qunsetenv(variable.toLatin1());

    QVERIFY(!done);
    QCOMPARE(found, error);
    QCOMPARE(readFile(path), oldContent);
    QCOMPARE(namesIn(dir->path()), (QStringList{"aliases", "mail"}));
}

// Past the rename there is no way back: commit() returns false although the new file is in place.
// replaced() tells this apart from the earlier failures, so a caller must not read a false
// commit() as "the old file is still there".
void TestFileReplacement::failedFolderSyncAfterTheRename()
{
    if (!failioLoaded())
        QSKIP("needs the failio shim preloaded, as ctest runs this test");
    const QString path = dir->filePath("aliases");
    writeFile(path, oldContent);
    // The folder's own path, with nothing after it, so the sync of the temporary file goes through
    // and the later one of the folder fails.
    qputenv("ROSTREL_FAIL_FSYNC", QFile::encodeName(dir->path()));
    FileReplacement file(path);
    const bool done = file.open() && file.write(newContent) && file.commit();
    qunsetenv("ROSTREL_FAIL_FSYNC");

    QVERIFY(!done);
    QVERIFY(file.replaced());
    QCOMPARE(file.errorString(), QStringLiteral("the new file is in place, but its folder could not be "
                                                "synced (Input/output error), so a crash now may lose it"));
    QCOMPARE(readFile(path), newContent);
    QCOMPARE(namesIn(dir->path()), (QStringList{"aliases", "mail"}));
}

// Gives the tests a QCoreApplication without a GUI. The .moc file has to be included after the
// class, as the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFileReplacement)
#include "tst_filereplacement.moc"
