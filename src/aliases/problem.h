// Problems found in a table while it is loaded and converted.
//
// Contract: every problem names the CSV file and the line of the row
// concerned, "FILE:LINE: what is wrong". An error means the aliases file
// would not say what the table says, so nothing may be written; a warning is
// reported and the write goes on.

#ifndef ROSTREL_PROBLEM_H
#define ROSTREL_PROBLEM_H

#include <QList>
#include <QString>

struct Problem
{
    enum Severity { Warning, Error };

    Severity severity = Error;
    QString message;

    bool operator==(const Problem &other) const
    {
        return severity == other.severity && message == other.message;
    }
};

using Problems = QList<Problem>;

// The problem of the row at index `row` (0-based) of the table read from
// `source`, which stands on line row + 1.
// problemAt(Problem::Error, "t.csv", 2, "no name") gives the message "t.csv:3: no name"
inline Problem problemAt(Problem::Severity severity, const QString &source, qsizetype row,
                         const QString &text)
{
    // One arg() call: successive ones would rescan a file name such as "50%2.csv".
    return {severity, QStringLiteral("%1:%2: %3").arg(source, QString::number(row + 1), text)};
}

inline bool hasErrors(const Problems &problems)
{
    for (const Problem &problem : problems)
        if (problem.severity == Problem::Error)
            return true;
    return false;
}

#endif // ROSTREL_PROBLEM_H
