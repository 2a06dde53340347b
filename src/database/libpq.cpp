#include "database/libpq.h"

#include <dlfcn.h>

namespace rostrel::pq {

namespace {

// The soname of Debian's libpq5, the one libpq-fe.h was built against.
constexpr const char *libraryName = "libpq.so.5";

struct Loaded
{
    Library functions;
    QString why; // "" once every function was found
};

Loaded loadOnce()
{
    Loaded loaded;
    void *handle = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaded.why = QStringLiteral("PostgreSQL's client library can't be loaded: %1 (install libpq5)")
                             .arg(QString::fromLocal8Bit(dlerror()));
        return loaded;
    }
    Library &functions = loaded.functions;
#define ROSTREL_PQ_FUNCTION(name)                                                                            \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(handle, #name));                       \
    if (!functions.name && loaded.why.isEmpty())                                                             \
        loaded.why = QStringLiteral("PostgreSQL's client library %1 has no %2").arg(libraryName, #name);
#include "database/libpq_functions.inc"
#undef ROSTREL_PQ_FUNCTION
    // The library stays loaded for the rest of the process: libpq keeps
    // state (SSL, the service file) that outlives a connection.
    return loaded;
}

const Loaded &loaded()
{
    static const Loaded once = loadOnce();
    return once;
}

} // namespace

const Library &library()
{
    return loaded().functions;
}

bool load(QString &why)
{
    why = loaded().why;
    return why.isEmpty();
}

} // namespace rostrel::pq
