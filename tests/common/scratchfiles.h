// Files for tests: writing and reading whole files, and a temporary folder
// that is the working directory while it lives (the program writes
// "aliases" and its settings and log files there).

#ifndef ROSTREL_SCRATCHFILES_H
#define ROSTREL_SCRATCHFILES_H

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

inline void writeFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(name));
    file.write(content);
}

// The whole content of `name`; empty when it can't be read.
inline QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ScratchWorkingDir
{
public:
    ScratchWorkingDir() : previous(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
    ~ScratchWorkingDir() { QDir::setCurrent(previous); }
    ScratchWorkingDir(const ScratchWorkingDir &) = delete;
    ScratchWorkingDir &operator=(const ScratchWorkingDir &) = delete;

    bool isValid() const { return dir.isValid() && QDir::currentPath() == QDir(dir.path()).canonicalPath(); }
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
    QString previous;
};

#endif // ROSTREL_SCRATCHFILES_H
