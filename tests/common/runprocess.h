// Runs a program as a separate process, as a user or cron would, and
// collects what it says.

#ifndef ROSTREL_RUNPROCESS_H
#define ROSTREL_RUNPROCESS_H

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

struct Result
{
    int exitCode = -1; // -1: it did not finish within a minute, or crashed
    QString output;
    QString errors;
};

// Runs `program` with `arguments` in `dir`, in `environment`, with `input`
// on its standard input (a pipe); a null `input` gives it the null device.
inline Result run(const QString &dir, const QString &program, const QStringList &arguments,
                  const QProcessEnvironment &environment, const QByteArray &input = {})
{
    QProcess process;
    process.setWorkingDirectory(dir);
    if (input.isNull())
        process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    Result result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Runs `program` with `arguments` in `dir`; the environment is this test's,
// less the variables named in `unset`.
inline Result run(const QString &dir, const QString &program, const QStringList &arguments,
                  const QStringList &unset = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : unset)
        environment.remove(name);
    return run(dir, program, arguments, environment);
}

#endif // ROSTREL_RUNPROCESS_H
