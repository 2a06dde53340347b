// Problems as tests compare them: each message behind its severity.

#ifndef ROSTREL_TEST_PROBLEMS_H
#define ROSTREL_TEST_PROBLEMS_H

#include "table/problem.h"

#include <QStringList>

// {"error: t.csv:2: ...", "warning: t.csv:5: ..."}
inline QStringList described(const rostrel::Problems &problems)
{
    QStringList texts;
    for (const rostrel::Problem &problem : problems)
        texts.append((problem.severity == rostrel::Problem::Error ? QStringLiteral("error: ")
                                                         : QStringLiteral("warning: "))
                     + problem.formatted());
    return texts;
}

// {"t.csv:2: ...", "t.csv:5: ..."}
inline QStringList formatted(const rostrel::Problems &problems)
{
    QStringList texts;
    for (const rostrel::Problem &problem : problems)
        texts.append(problem.formatted());
    return texts;
}

#endif // ROSTREL_TEST_PROBLEMS_H
