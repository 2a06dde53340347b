// Problems found in a table, or in an aliases file, while it is read.
//
// Contract: a problem is a value: the file, the line (from 1; 0 for a
// problem of the whole file), the cell where one is named (a sheet's, or
// a CSV file's), its severity and what is wrong. It is put into words only where it is shown,
// by formatted(): "FILE:LINE: what is wrong", or on standard error, where
// no colour or icon tells them apart, by labelled(): "FILE:LINE: error:
// what is wrong". An error means the aliases file would not say what the
// table says, so nothing may be written; a warning is reported and the
// write goes on.

#ifndef ROSTREL_PROBLEM_H
#define ROSTREL_PROBLEM_H

#include <QList>
#include <QString>

namespace rostrel {

struct Problem
{
    enum Severity {
        Warning,
        Error
    };

    Severity severity = Error;
    QString file;       // "" when the problem belongs to no file
    qsizetype line = 0; // from 1; 0 for the whole file
    QString cell;       // "Sheet1!B7" in a sheet, "A2" where a CSV file's cell is named; "" otherwise
    QString text;       // what is wrong

    // "t.csv:3: no name", "t.csv:3: Sheet1!B3: no name", "t.csv: can't be read"
    QString formatted() const;
    // "t.csv:3: error: no name", "t.csv:3: Sheet1!B3: warning: ...",
    // "t.csv: error: can't be read", "error: ..." for a problem of no file
    QString labelled() const;

    bool operator==(const Problem &other) const
    {
        return severity == other.severity && file == other.file && line == other.line && cell == other.cell
                && text == other.text;
    }
};

namespace detail {

// Where `problem` stands: "t.csv:3", "t.csv:3: Sheet1!B3", "t.csv" or "".
inline QString placeOf(const Problem &problem)
{
    QString place = problem.file;
    if (problem.line > 0)
        place += u':' + QString::number(problem.line);
    if (!problem.cell.isEmpty())
        place += QStringLiteral(": ") + problem.cell;
    return place;
}

} // namespace detail

inline QString Problem::formatted() const
{
    const QString place = detail::placeOf(*this);
    return place.isEmpty() ? text : place + QStringLiteral(": ") + text;
}

inline QString Problem::labelled() const
{
    const QString place = detail::placeOf(*this);
    const QString label = severity == Error ? QStringLiteral("error: ") : QStringLiteral("warning: ");
    return (place.isEmpty() ? label : place + QStringLiteral(": ") + label) + text;
}

// The problems of one table, in the order found. A table that is wrong on
// every row would otherwise fill memory and the cron mail with them: past
// the first maxProblemsKept, each is only counted, in one last problem of
// the whole file, an error when any of them is one, which also gives the
// last of those errors:
// "t.csv: 1200 more problems not shown, 3 of them errors; the last: t.csv:1300: ..."
class Problems
{
public:
    static constexpr qsizetype maxProblemsKept = 1000;

    void append(const Problem &problem);
    void append(const Problems &problems);

    bool isEmpty() const { return kept.isEmpty(); }
    qsizetype size() const { return kept.size(); }
    const Problem &first() const { return kept.first(); }
    // The errors among them, those only counted included.
    qsizetype errorCount() const;
    const Problem &at(qsizetype i) const { return kept.at(i); }
    QList<Problem>::const_iterator begin() const { return kept.cbegin(); }
    QList<Problem>::const_iterator end() const { return kept.cend(); }
    // Lets `mend` change each problem kept: where a sheet's problems get
    // their cells once the rows are known.
    template <typename Mend>
    void mendEach(Mend mend)
    {
        for (Problem &problem : kept)
            mend(problem);
    }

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
        kept.append({Problem::Warning, problem.file, 0, QString(), QString()});
    ++notShown;
    Problem &last = kept.last();
    if (problem.severity == Problem::Error) {
        ++errorsNotShown;
        last.severity = Problem::Error;
        lastErrorNotShown = problem.formatted();
    }
    last.text = QStringLiteral("%1 more problems not shown").arg(QString::number(notShown));
    if (errorsNotShown > 0)
        last.text += QStringLiteral(", %1 of them errors; the last: %2")
                             .arg(QString::number(errorsNotShown), lastErrorNotShown);
}

inline qsizetype Problems::errorCount() const
{
    qsizetype errors = 0;
    for (const Problem &problem : kept)
        if (problem.severity == Problem::Error)
            ++errors;
    // The last problem kept counts the errors not shown, and is one itself.
    return errorsNotShown > 0 ? errors - 1 + errorsNotShown : errors;
}

inline void Problems::append(const Problems &problems)
{
    for (const Problem &problem : problems)
        append(problem);
}

// The problem of the row at index `row` (0-based) of the table read from
// `source`, which stands on line row + 1.
// problemAt(Problem::Error, "t.csv", 2, "no name").formatted() == "t.csv:3: no name"
inline Problem problemAt(Problem::Severity severity, const QString &source, qsizetype row,
                         const QString &text)
{
    return {severity, source, row + 1, QString(), text};
}

// The problem of the whole file `source`.
inline Problem problemOf(Problem::Severity severity, const QString &source, const QString &text)
{
    return {severity, source, 0, QString(), text};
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
