// PostgreSQL's client library, loaded when a run first needs it: a run that
// writes no PostgreSQL table (every run of an aliases file, SQLite) does not
// pay for binding libpq and the two dozen libraries it brings (Kerberos,
// LDAP, TLS) at every start.
//
// Contract: `pq::load(why)` loads libpq.so.5 once per process (thread-safe)
// and is true when every function below is there; false, with `why` saying
// what is missing. The functions are libpq's own, called through
// `pq::NAME(...)` with libpq's arguments and results (libpq-fe.h); calling
// one before a load that returned true is an error.
//   QString why;
//   if (!pq::load(why)) return fail(why);
//   PGconn *connection = pq::PQconnectStartParams(keywords, values, 1);

#ifndef ROSTREL_LIBPQ_H
#define ROSTREL_LIBPQ_H

#include <QString>

#include <libpq-fe.h>

#include <utility>

namespace rostrel::pq {

// The functions of libpq that Rostrel calls.
struct Library
{
#define ROSTREL_PQ_FUNCTION(name) decltype(&::name) name = nullptr;
#include "database/libpq_functions.inc"
#undef ROSTREL_PQ_FUNCTION
};

// The library as loaded; its functions are null until load() returned true.
const Library &library();

bool load(QString &why);

#define ROSTREL_PQ_FUNCTION(name)                                                                            \
    template <typename... Arguments>                                                                         \
    inline auto name(Arguments &&...arguments)                                                               \
    {                                                                                                        \
        return library().name(std::forward<Arguments>(arguments)...);                                        \
    }
#include "database/libpq_functions.inc"
#undef ROSTREL_PQ_FUNCTION

} // namespace rostrel::pq

#endif // ROSTREL_LIBPQ_H
