// A Postfix mail system of the tests' own, to ask how the mail system reads
// an alias: `sendmail -bv NAME` on an instance configured in a temporary
// folder, and `postalias -q` on its alias table.
//
// The folder holds main.cf and master.cf (no smtpd: nothing listens), the
// queue, the data directory, the alias table `aliases` (alias_maps =
// hash:FOLDER/aliases, compiled with postalias) and a maildir, `reports`,
// where the delivery reports land. Mail for anything but the local names
// and the reports bounces (default_transport = error): nothing leaves the
// machine. sendmail -bv delivers nothing: the local delivery agent says
// what it would do with each recipient, and Postfix mails that report to
// the sender, report+N@reports.test, which the virtual delivery agent
// writes to the maildir. verify() sends, waits for the report of its own
// number (on a busy machine, asking the queue manager now and then to try
// again) and reads it.
//
// Started with `postfix -c FOLDER start`; as root, as usual, its daemons
// run as the postfix user. It is stopped with `postfix -c FOLDER stop` when
// the object goes, and also when the test process dies before: a watchdog
// child waits for the end of a pipe from the test, which closes with the
// process however it ends, and stops the instance then.
//
// One instance serves a whole test program: make it in initTestCase and
// ask it many names at once. Where Postfix is not installed or can't start
// (it starts only as root), SKIP_UNLESS_POSTFIX skips the test saying why,
// and fails it instead under ROSTREL_NEED_POSTALIAS=1 (scripts/test sets it
// once postfix is installed), but for a test run by another user than root.

#ifndef ROSTREL_POSTFIXINSTANCE_H
#define ROSTREL_POSTFIXINSTANCE_H

#include "runprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

// What the local delivery agent would do with one address that an alias
// leads to, as the delivery report says.
struct MailDelivery
{
    QString recipient; // the final recipient, as "carl@rostrel.test" or "backup@example.org"
    bool deliverable = false;
    // What the agent says it would do: "delivers to mailbox", "delivers to
    // file: /var/mail/x", "delivers to command: /usr/bin/x --a", "forwards
    // to backup@example.org", "unknown user: \"carl\"", "alias database
    // loop for b" and the like.
    QString what;
};

// What mail to each name asked leads to: by the name, in lower case.
using MailReading = QMap<QString, QList<MailDelivery>>;

class PostfixInstance
{
public:
    // The local domain: "carl" is carl@rostrel.test.
    static constexpr const char *domain = "rostrel.test";

    PostfixInstance() = default;
    ~PostfixInstance() { stop(); }
    PostfixInstance(const PostfixInstance &) = delete;
    PostfixInstance &operator=(const PostfixInstance &) = delete;

    static QString program(const QString &name)
    {
        const QString onPath = QStandardPaths::findExecutable(name);
        return onPath.isEmpty() ? QStandardPaths::findExecutable(name, {"/usr/sbin"}) : onPath;
    }

    // A command of Postfix, from the folder of its postfix command: a
    // sendmail on the PATH may be another mail system's.
    static QString command(const QString &name)
    {
        const QString postfix = program("postfix");
        const QString found = postfix.isEmpty() ? QString() : QFileInfo(postfix).dir().filePath(name);
        return QFileInfo(found).isExecutable() ? found : QString();
    }

    static bool installed()
    {
        return !command("sendmail").isEmpty() && !command("postalias").isEmpty() && !command("postqueue").isEmpty();
    }

    // Configures the instance, with an empty alias table, and starts it;
    // false with `why` when it could not.
    bool start(QString &why)
    {
        if (!installed()) {
            why = "Postfix is not installed (scripts/test installs postfix)";
            return false;
        }
        if (::geteuid() != 0) {
            why = "Postfix starts only as root";
            return false;
        }
        const passwd *owner = ::getpwnam("postfix");
        if (!owner) {
            why = "there is no postfix user for the daemons to run as";
            return false;
        }
        if (!folder.isValid()) {
            why = "no temporary folder";
            return false;
        }
        if (!configure(owner, why) || !setAliases("", why))
            return false;
        const Result started = postfix({"start"});
        if (started.exitCode != 0) {
            why = "postfix start failed: " + started.output + started.errors + maillog();
            return false;
        }
        running = true;
        watch();
        return true;
    }

    void stop()
    {
        if (!running)
            return;
        running = false;
        // The watchdog stops the instance once its pipe closes.
        watchdog.closeWriteChannel();
        if (watchdog.state() == QProcess::NotRunning || !watchdog.waitForFinished(60000))
            postfix({"stop"});
    }

    QString path() const { return folder.path(); }

    // Makes `content` the instance's alias table; false with postalias's
    // messages in `errors` when it did not compile.
    bool setAliases(const QByteArray &content, QString &errors)
    {
        QFile file(path() + "/aliases");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
            errors = "can't write " + file.fileName();
            return false;
        }
        file.close();
        // A table of its own file each time: the local delivery agent
        // restarts before its next delivery once the file it has open is
        // gone, however soon the new one follows.
        QFile::remove(path() + "/aliases.db");
        // postalias waits a second or two when its input changed just now.
        run(path(), "touch", {"-d", "1 minute ago", "aliases", "conf/main.cf", "conf"});
        const Result compiled = run(path(), command("postalias"), {"-c", configDir(), "aliases"});
        errors = compiled.errors;
        return compiled.exitCode == 0 && compiled.errors.isEmpty();
    }

    // The members of `name` as postalias stored them ("" for no alias).
    QString query(const QString &name) const
    {
        QString members = run(path(), command("postalias"), {"-c", configDir(), "-q", name, "hash:aliases"}).output;
        if (members.endsWith(u'\n'))
            members.chop(1);
        return members;
    }

    // What mail to each of `names` (local names, without "@") leads to, as
    // the report of sendmail -bv says; an empty reading with `error` when
    // no report came within two minutes.
    MailReading verify(const QStringList &names, QString &error)
    {
        const QString sender = QStringLiteral("report+%1@reports.test").arg(++asked);
        const Result sent = run(path(), command("sendmail"), QStringList{"-bv", "-f", sender} + names, environment());
        if (sent.exitCode != 0) {
            error = "sendmail -bv failed: " + sent.output + sent.errors;
            return {};
        }
        QByteArray report;
        QDeadlineTimer kick(5000);
        const bool arrived = QTest::qWaitFor(
                [&] {
                    report = takeReport(sender);
                    if (!report.isEmpty())
                        return true;
                    if (kick.hasExpired()) {
                        // Ask the queue manager to try what it put off.
                        run(path(), command("postqueue"), {"-f"}, environment());
                        kick.setRemainingTime(5000);
                    }
                    return false;
                },
                120000);
        if (!arrived) {
            error = "no delivery report for " + names.join(' ') + " within two minutes: " + maillog();
            return {};
        }
        return readingOf(report);
    }

    // The log of the instance, to show why something failed.
    QString maillog() const { return QString::fromUtf8(readAll(path() + "/maillog")); }

private:
    QString configDir() const { return path() + "/conf"; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("MAIL_CONFIG", configDir());
        return environment;
    }

    Result postfix(const QStringList &arguments) const
    {
        return run(path(), program("postfix"), QStringList{"-c", configDir()} + arguments, environment());
    }

    static QByteArray readAll(const QString &name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool configure(const passwd *owner, QString &why)
    {
        const QString p = path();
        // The daemons, running as postfix, reach the queue through the folder.
        QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                         | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QDir(p).mkpath("conf");
        QDir(p).mkpath("queue");
        QDir(p).mkpath("data");
        QDir(p).mkpath("mail");
        QDir(p).mkpath("reports");
        const QByteArray postfixUid = QByteArray::number(owner->pw_uid);
        const QByteArray postfixGid = QByteArray::number(owner->pw_gid);
        if (::chown(QFile::encodeName(p + "/data").constData(), owner->pw_uid, owner->pw_gid) != 0
            || ::chown(QFile::encodeName(p + "/reports").constData(), owner->pw_uid, owner->pw_gid) != 0) {
            why = "can't give the data and report folders to the postfix user";
            return false;
        }
        const QByteArray dir = QFile::encodeName(p);
        const QByteArray mainCf = "compatibility_level = 3.6\n"
                                  "queue_directory = " + dir + "/queue\n"
                                  "data_directory = " + dir + "/data\n"
                                  "mail_owner = postfix\n"
                                  "setgid_group = postdrop\n"
                                  "myhostname = " + QByteArray(domain) + "\n"
                                  "mydomain = " + QByteArray(domain) + "\n"
                                  "myorigin = $myhostname\n"
                                  "mydestination = $myhostname, localhost\n"
                                  "inet_interfaces = loopback-only\n"
                                  "inet_protocols = ipv4\n"
                                  "alias_maps = hash:" + dir + "/aliases\n"
                                  "alias_database = hash:" + dir + "/aliases\n"
                                  "mail_spool_directory = " + dir + "/mail\n"
                                  "relayhost =\n"
                                  "default_transport = error:no mail leaves this test instance\n"
                                  "relay_transport = error:no mail leaves this test instance\n"
                                  "recipient_delimiter = +\n"
                                  "virtual_mailbox_domains = reports.test\n"
                                  "virtual_mailbox_base = " + dir + "/reports\n"
                                  "virtual_mailbox_maps = inline:{report@reports.test=mail/}\n"
                                  "virtual_minimum_uid = " + postfixUid + "\n"
                                  "virtual_uid_maps = static:" + postfixUid + "\n"
                                  "virtual_gid_maps = static:" + postfixGid + "\n"
                                  // Mail put off is tried again soon.
                                  "queue_run_delay = 1s\n"
                                  "minimal_backoff_time = 1s\n"
                                  "maximal_backoff_time = 2s\n"
                                  "biff = no\n"
                                  "maillog_file = " + dir + "/maillog\n"
                                  "maillog_file_prefixes = " + dir + "\n";
        // What sendmail -bv needs: the pickup from the maildrop, the queue
        // manager, the local and virtual delivery agents, the reports.
        const QByteArray masterCf = "pickup    unix  n       -       n       60      1       pickup\n"
                                    "cleanup   unix  n       -       n       -       0       cleanup\n"
                                    "qmgr      unix  n       -       n       300     1       qmgr\n"
                                    "rewrite   unix  -       -       n       -       -       trivial-rewrite\n"
                                    "bounce    unix  -       -       n       -       0       bounce\n"
                                    "defer     unix  -       -       n       -       0       bounce\n"
                                    "trace     unix  -       -       n       -       0       bounce\n"
                                    "flush     unix  n       -       n       1000?   0       flush\n"
                                    "showq     unix  n       -       n       -       -       showq\n"
                                    "error     unix  -       -       n       -       -       error\n"
                                    "retry     unix  -       -       n       -       -       error\n"
                                    "discard   unix  -       -       n       -       -       discard\n"
                                    "local     unix  -       n       n       -       -       local\n"
                                    "virtual   unix  -       n       n       -       -       virtual\n"
                                    "postlog   unix-dgram n  -       n       -       1       postlogd\n";
        QFile main(configDir() + "/main.cf"), master(configDir() + "/master.cf");
        if (!main.open(QIODevice::WriteOnly) || main.write(mainCf) != mainCf.size() || !master.open(QIODevice::WriteOnly)
            || master.write(masterCf) != masterCf.size()) {
            why = "can't write the configuration in " + configDir();
            return false;
        }
        return true;
    }

    // A child that outlives nothing: it waits for the end of its input,
    // which comes when the test closes it or dies, then stops the
    // instance. It ignores the signals that end a test run, so that it
    // still stops the instance when they end the test with it. It stops it
    // as postfix stop does, by a TERM signal to the master, but looks for
    // the master's end (master -t: its pid file no longer locked) every
    // 10 ms, where postfix stop looks once a second; only a master still
    // there after five seconds is left to postfix stop, which kills it.
    void watch()
    {
        watchdog.setProcessEnvironment(environment());
        watchdog.setProcessChannelMode(QProcess::MergedChannels);
        watchdog.start("sh", {"-c",
                              "trap '' HUP INT TERM; cat >/dev/null; "
                              "master=\"$(\"$1\" -h daemon_directory)/master\"; "
                              "kill $(sed 1q \"$4\") 2>/dev/null; "
                              "for i in $(seq 500); do \"$master\" -c \"$3\" -t 2>/dev/null && exit 0; sleep 0.01; done; "
                              "exec \"$2\" -c \"$3\" stop >/dev/null 2>&1",
                              "watchdog", program("postconf"), program("postfix"), configDir(),
                              path() + "/queue/pid/master.pid"});
        watchdog.waitForStarted();
    }

    // The report mailed to `sender`, taken from the maildir; empty while
    // it has not come.
    QByteArray takeReport(const QString &sender) const
    {
        const QDir arrived(path() + "/reports/mail/new");
        const QByteArray mark = "X-Postfix-Sender: rfc822; " + sender.toUtf8() + "\n";
        for (const QString &name : arrived.entryList(QDir::Files)) {
            const QByteArray report = readAll(arrived.filePath(name));
            if (report.contains(mark)) {
                QFile::remove(arrived.filePath(name));
                return report;
            }
        }
        return {};
    }

    // The report's delivery status (RFC 3464): a block of fields for each
    // final recipient, a field going on in lines that start with white
    // space.
    static MailReading readingOf(const QByteArray &report)
    {
        MailReading reading;
        const qsizetype status = report.indexOf("Content-Type: message/delivery-status");
        if (status < 0)
            return reading;
        const qsizetype end = report.indexOf("\n--", status);
        const QString text = QString::fromUtf8(report.mid(status, end < 0 ? -1 : end - status))
                                     .replace(QRegularExpression("\n[ \t]+"), " ");
        for (const QString &block : text.split("\n\n")) {
            QMap<QString, QString> fields;
            for (const QString &line : block.split(u'\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    fields.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
            }
            if (!fields.contains("final-recipient"))
                continue;
            const auto address = [](QString field) { return field.remove(QRegularExpression("^rfc822;\\s*")); };
            const QString original = address(fields.value("original-recipient"));
            MailDelivery delivery;
            delivery.recipient = address(fields.value("final-recipient"));
            delivery.deliverable = fields.value("action") == "deliverable";
            delivery.what = fields.value("diagnostic-code").remove(QRegularExpression("^X-Postfix;\\s*"));
            delivery.what.remove(QRegularExpression("^delivery via local:\\s*"));
            reading[original.left(original.lastIndexOf(u'@')).toLower()].append(delivery);
        }
        return reading;
    }

    QTemporaryDir folder{QDir::tempPath() + "/rostrel-postfix-XXXXXX"};
    QProcess watchdog;
    bool running = false;
    int asked = 0;
};

// Whether `instance` runs; skips or fails the current test otherwise, as the
// header says, with `why` it did not start.
inline bool postfixAtHand(const PostfixInstance *instance, const QString &why, const char *file, int line)
{
    if (instance)
        return true;
    if (qEnvironmentVariableIsSet("ROSTREL_NEED_POSTALIAS") && ::geteuid() == 0)
        QTest::qFail(qPrintable("Postfix did not start: " + why), file, line);
    else
        QTest::qSkip(qPrintable("Postfix is not at hand (" + why + "): the mail system's own reading is not asked"),
                     file, line);
    return false;
}

#define SKIP_UNLESS_POSTFIX(instance, why) \
    do { \
        if (!postfixAtHand(instance, why, __FILE__, __LINE__)) \
            return; \
    } while (false)

#endif // ROSTREL_POSTFIXINSTANCE_H
