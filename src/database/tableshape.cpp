/*
 * Judges the description of a table and answers with one refusal message, or an empty string when
 * writing may go on. The small helpers each test one thing and return a piece of a sentence, with
 * an empty string for no problem; tableShapeRefusal() runs them in a fixed order, stops at the
 * first that finds something, and adds the subject and the mend. The result depends on the
 * arguments alone, so a caller must fill the shape completely before asking.
 */
#include "database/tableshape.h"

#include "database/tablebackend_p.h"

#include <utility>

namespace rostrel {

namespace {

// What `storage` does to a text of the column, or "".
QString storageProblem(const ColumnShape &column)
{
    // Type DECIMAL with detail NUMERIC affinity reads "DECIMAL (NUMERIC affinity)". Both texts go
    // in through one arg() call, so a percent sign and digit inside the type is not taken for a
    // place marker.
    const QString type = column.typeDetail.isEmpty()
            ? column.type
            : QStringLiteral("%1 (%2)").arg(column.type, column.typeDetail);
    switch (column.storage) {
    case Storage::KeepsText:
        return QString();
    case Storage::MakesNumbers:
        return QStringLiteral("has type %1, which stores a text that reads as a number as that number: "
                              "007 becomes 7")
                .arg(type);
    case Storage::PadsText:
        return QStringLiteral("has type %1, which pads a text with spaces to its length and ignores "
                              "trailing spaces when it compares")
                .arg(type);
    case Storage::OtherType:
        break;
    }
    return QStringLiteral("has type %1, which does not keep every text as written").arg(type);
}

// How a comparison takes two names as one ("" when it does not), and
// what a statement for a name then does.
struct ComparisonProblem
{
    QString how;
    QString consequence;
};

// The first text starts with a verb, so callers put the column or key in front of it. For an exact
// comparison both texts are empty, and callers test only the first.
ComparisonProblem comparisonProblem(Comparison comparison, const QString &collation)
{
    switch (comparison) {
    case Comparison::Exact:
        return {};
    case Comparison::IgnoresCase:
        return {QStringLiteral("compares without case (%1)").arg(collation),
                QStringLiteral("a statement for ROOT would change root too")};
    case Comparison::IgnoresTrailingSpaces:
        return {QStringLiteral("ignores trailing spaces when it compares (%1)").arg(collation),
                QStringLiteral("a statement for \"root \" would change root too")};
    case Comparison::Loose:
        return {QStringLiteral("compares with %1, which is not deterministic").arg(collation),
                QStringLiteral("a statement for one name could change another that it takes as equal "
                               "(ROOT and root, for one)")};
    case Comparison::Unknown:
        break;
    }
    return {QStringLiteral("compares with %1, which is not known to take only the same text as equal")
                    .arg(collation),
            QStringLiteral("a statement for one name could change another")};
}

// Storage is judged before comparison: if 007 and 7 are both stored as 7, even an exact comparison
// can't tell the two names apart.
QString aliasColumnProblem(const DatabaseTarget &target, const ColumnShape &alias)
{
    const QString column = QStringLiteral("column ") + target.aliasColumn;
    const QString stored = storageProblem(alias);
    if (!stored.isEmpty())
        return column + QLatin1Char(' ') + stored
                + QStringLiteral(", so a statement for one name could change the row of another");
    const ComparisonProblem compared = comparisonProblem(alias.comparison, alias.collation);
    if (!compared.how.isEmpty())
        return column + QLatin1Char(' ') + compared.how + QStringLiteral(", so ") + compared.consequence;
    return QString();
}

// The alias column's key: a unique key on it alone, on every row, that
// compares exactly.
QString keyProblem(const DatabaseTarget &target, const QList<KeyShape> &keys)
{
    // Keeps the first key that fails only by its comparison, so the message can name it. It points
    // into the caller's list, which stays unchanged here.
    const KeyShape *loose = nullptr;
    for (const KeyShape &key : keys) {
        // A unique key on alias and members together still lets one alias stand on two rows, and a
        // partial one does not check the rows it leaves out.
        if (!key.aliasAlone || key.partial)
            continue;
        // One exact key is enough, wherever it stands in the list: a NOCASE index followed by an
        // exact primary key passes.
        if (key.comparison == Comparison::Exact)
            return QString();
        if (!loose)
            loose = &key;
    }
    if (loose)
        return QStringLiteral("the %1 of column %2 %3, so it is no key of the names as written")
                .arg(loose->name, target.aliasColumn,
                     comparisonProblem(loose->comparison, loose->collation).how);
    return QStringLiteral("column %1 is not the table's key (its primary key, or a unique index or "
                          "constraint on it alone, on every row), so a name could stand on two rows and a "
                          "statement for it would change both")
            .arg(target.aliasColumn);
}

// The most row changers a refusal names; the rest are counted.
constexpr qsizetype namedChangers = 5;

// "trigger t", "trigger t and rule r", "trigger a, trigger b, ... and 3 more"
QString changersNamed(const QStringList &changers)
{
    // The list must not be empty, or takeLast() below has nothing to take; rowChangersProblem()
    // returns before that. With six changers, five are named and "1 more" becomes the last entry,
    // after "and".
    QStringList named = changers.mid(0, namedChangers);
    if (changers.size() > namedChangers)
        named.append(QStringLiteral("%1 more").arg(changers.size() - namedChangers));
    const QString last = named.takeLast();
    return named.isEmpty() ? last : named.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// A trigger or a rule changes rows that no statement names, unseen by the
// counts of what each statement changed.
QString rowChangersProblem(const QStringList &changers)
{
    if (changers.isEmpty())
        return QString();
    const bool one = changers.size() == 1;
    return QStringLiteral("it has %1, which can change rows that no statement of Rostrel's names, and "
                          "the counts of the rows each statement changed can't see them; drop %2, or give "
                          "Rostrel a table of its own (--db-table NEW, which Rostrel makes)")
            .arg(changersNamed(changers), one ? QStringLiteral("it") : QStringLiteral("them"));
}

} // namespace

QString tableShapeRefusal(const DatabaseTarget &target, const TableShape &shape)
{
    // Must come before the column checks, which would refuse a missing table for having no alias
    // column.
    if (!shape.exists)
        return QString();
    // Starts with a semicolon because it follows a finished reason. It is left off where the
    // message carries its own remedy: a missing column or a row changer.
    const QString mend
            = QStringLiteral("; give the table the form Rostrel makes, %1, or rename it and Rostrel "
                             "makes it anew")
                      .arg(createTableSql(target));
    if (!shape.notATable.isEmpty())
        return QStringLiteral("%1 is %2, not a table, and has no key of its own, so a statement for one name "
                              "could change any row it shows")
                       .arg(target.table, shape.notATable)
                + mend;
    // A column not found keeps the defaults of ColumnShape, text kept and compared exactly, and
    // would pass the checks below, so this has to come first. When both are missing, the message
    // names the alias column.
    for (const auto &[column, name] :
         {std::pair{&shape.alias, &target.aliasColumn}, std::pair{&shape.members, &target.membersColumn}}) {
        if (!column->found)
            return QStringLiteral("the table has no column %1; name its columns with --db-table "
                                  "%2:ALIAS:MEMBERS")
                    .arg(*name, target.table);
    }
    QString why = aliasColumnProblem(target, shape.alias);
    if (why.isEmpty())
        why = keyProblem(target, shape.uniqueKeys);
    // Only storage matters for the members column: statements find their row by alias, so how
    // members compare changes nothing.
    if (why.isEmpty()) {
        why = storageProblem(shape.members);
        if (!why.isEmpty())
            why = QStringLiteral("column %1 %2, so the mail system would read other members than the "
                                 "sheet's")
                          .arg(target.membersColumn, why);
    }
    // Reached only when the columns and key are sound; an empty answer from here is what permits
    // the write.
    if (why.isEmpty())
        return rowChangersProblem(shape.rowChangers);
    return why + mend;
}

} // namespace rostrel
