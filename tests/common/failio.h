// The test side of the failio shim (failio.cpp): whether it is loaded, and
// the environment that makes a child process load it.

#ifndef ROSTREL_FAILIO_H
#define ROSTREL_FAILIO_H

#include <QProcessEnvironment>
#include <QString>

#include <dlfcn.h>

inline bool failioLoaded()
{
    return ::dlsym(RTLD_DEFAULT, "rostrel_failio_loaded") != nullptr;
}

// This process's environment, with the shim preloaded and `variable` set to
// `pattern`.
inline QProcessEnvironment withFailio(const QString &variable, const QString &pattern)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", QStringLiteral(ROSTREL_FAILIO));
    environment.insert(variable, pattern);
    return environment;
}

#endif // ROSTREL_FAILIO_H
