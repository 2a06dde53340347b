// The bounds of a run (files/readbounds.h) lowered for one test case, so
// that a table at a bound and one past it stay small: those of `aliases`
// until the case ends, then the default ones again.

#ifndef ROSTREL_TEST_MAXALIASES_H
#define ROSTREL_TEST_MAXALIASES_H

#include "files/readbounds.h"

class MaxAliasesForCase
{
public:
    explicit MaxAliasesForCase(qsizetype aliases) { rostrel::setMaxAliases(aliases); }
    ~MaxAliasesForCase() { rostrel::setMaxAliases(rostrel::defaultMaxAliases); }
    MaxAliasesForCase(const MaxAliasesForCase &) = delete;
    MaxAliasesForCase &operator=(const MaxAliasesForCase &) = delete;
};

#endif // ROSTREL_TEST_MAXALIASES_H
