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

namespace rostrel {

struct Problem
{
    enum Severity { Warning, Error };

    Severity severity = Error;
    QString message;
    QString source; // the CSV file, where the problem names one

    bool operator==(const Problem &other) const
    {
        return severity == other.severity && message == other.message;
    }
};

// The problems of one table, in the order found. A table that is wrong on
// every row would otherwise fill memory and the cron mail with them: past
// the first maxProblemsKept, each is only counted, in one last problem, an
// error when any of them is one, which also gives the last of those errors:
// "t.csv: 1200 more problems not shown, 3 of them errors; the last: t.csv:1300: ..."
class Problems
{
public:
    static constexpr qsizetype maxProblemsKept = 1000;

    void append(const Problem &problem);

    bool isEmpty() const { return kept.isEmpty(); }
    qsizetype size() const { return kept.size(); }
    const Problem &first() const { return kept.first(); }
    QList<Problem>::const_iterator begin() const { return kept.cbegin(); }
    QList<Problem>::const_iterator end() const { return kept.cend(); }

private:
    QList<Problem> kept;
    qsizetype notShown = 0;
    qsizetype errorsNotShown = 0;
    QString lastErrorNotShown;
};

inline void Problems::append(const Problem &problem)
{
    if (kept.size() < maxProblemsKept) {
        kept.append(problem);
        return;
    }
    if (notShown == 0)
        kept.append({Problem::Warning, QString(), problem.source});
    ++notShown;
    Problem &last = kept.last();
    if (problem.severity == Problem::Error) {
        ++errorsNotShown;
        last.severity = Problem::Error;
        lastErrorNotShown = problem.message;
    }
    last.message = QStringLiteral("%1: %2 more problems not shown").arg(last.source, QString::number(notShown));
    if (errorsNotShown > 0)
        last.message += QStringLiteral(", %1 of them errors; the last: %2")
                                .arg(QString::number(errorsNotShown), lastErrorNotShown);
}

// The problem of the row at index `row` (0-based) of the table read from
// `source`, which stands on line row + 1.
// problemAt(Problem::Error, "t.csv", 2, "no name") gives the message "t.csv:3: no name"
inline Problem problemAt(Problem::Severity severity, const QString &source, qsizetype row,
                         const QString &text)
{
    // One arg() call: successive ones would rescan a file name such as "50%2.csv".
    return {severity, QStringLiteral("%1:%2: %3").arg(source, QString::number(row + 1), text), source};
}

inline bool hasErrors(const Problems &problems)
{
    for (const Problem &problem : problems)
        if (problem.severity == Problem::Error)
            return true;
    return false;
}

} // namespace rostrel

#endif // ROSTREL_PROBLEM_H
