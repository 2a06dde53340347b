// Builds a C argument vector (argc, argv) from a list of texts, as a process
// would receive it: each argument encoded in UTF-8.

#ifndef ROSTREL_ARGV_H
#define ROSTREL_ARGV_H

#include <QByteArrayList>
#include <QStringList>
#include <vector>

class Argv
{
public:
    explicit Argv(const QStringList &arguments)
    {
        for (const QString &argument : arguments)
            storage.append(argument.toUtf8());
        for (QByteArray &bytes : storage)
            pointers.push_back(bytes.data());
        pointers.push_back(nullptr);
    }
    int argc() const { return int(storage.size()); }
    char **argv() { return pointers.data(); }

private:
    QByteArrayList storage;
    std::vector<char *> pointers;
};

#endif // ROSTREL_ARGV_H
