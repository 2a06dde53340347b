// The table view's model (declared in aliasmodel.h).

#include "window/aliasmodel.h"

#include "window/problemstyle.h"

#include "run/stagetimer.h"

#include <QFont>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>

namespace rostrel {

namespace {

// Enough to read in a cell; the tooltip shows more.
const qsizetype shownMemberCharacters = 300;
const qsizetype tooltipMemberCharacters = 4000;

// Positions count rows of AliasRows::rows, not of the table: a size of 3 gives 0, 1, 2.
QList<quint32> inFileOrder(qsizetype size)
{
    QList<quint32> order(size);
    for (qsizetype i = 0; i < size; ++i)
        order[i] = quint32(i);
    return order;
}

} // namespace

AliasModel::AliasModel(QObject *parent)
    : QAbstractTableModel(parent), shown(std::make_shared<AliasRows>()),
      newest(std::make_shared<std::atomic<int>>(0))
{
    // Each change of the filter restarts this timer, so letters typed less than 150 ms apart lead
    // to one arrangement, not one for each.
    typingPause.setSingleShot(true);
    typingPause.setInterval(typingPauseMs);
    connect(&typingPause, &QTimer::timeout, this, &AliasModel::arrange);
    connect(&watcher, &QFutureWatcherBase::finished, this, &AliasModel::arrangementComputed);
}

// A running arrangement reads rows of its own: told to stop, and let stop.
AliasModel::~AliasModel()
{
    // The running job compares this counter with the number it was given; once they differ, its
    // next check ends it and the wait below is short.
    ++*newest;
    if (watcher.isRunning())
        watcher.waitForFinished();
}

// The new rows appear in file order at once. A sort or filter still asked for is then arranged on
// another thread, and arranged() comes later; without one it is emitted before this returns.
void AliasModel::setRows(std::shared_ptr<const AliasRows> rows)
{
    beginResetModel();
    shown = std::move(rows);
    // Changed within the same reset as `shown`: positions made for the old rows could lie past the
    // end of the new ones.
    order = inFileOrder(shown->size());
    endResetModel();
    if (asked.sorts() || !asked.filter.isEmpty())
        arrange();
    else
        emit arranged();
}

void AliasModel::setFilter(const QString &text)
{
    if (text == asked.filter)
        return;
    asked.filter = text;
    // Keeps isArranging() true through the pause and has arrangementComputed() drop a result made
    // without the new text.
    pending = true;
    typingPause.start();
}

void AliasModel::sort(int column, Qt::SortOrder sortOrder)
{
    if (column < 0 || column >= aliasColumnCount)
        return;
    asked.column = AliasColumn(column);
    asked.descending = sortOrder == Qt::DescendingOrder;
    arrange();
}

void AliasModel::arrange()
{
    // A sort asked for during the pause takes the new filter text along, so the timer must not
    // start the same arrangement again.
    typingPause.stop();
    pending = false;
    // If the counter goes from 4 to 5, the job that was given 4 sees the difference and stops.
    running = ++*newest;
    arranging = shown;
    // The job works on copies of these pointers and values. A job that was replaced is no longer
    // watched, so its own shares keep the rows and the counter alive until it ends.
    const std::shared_ptr<const AliasRows> rows = shown;
    const Arrangement arrangement = asked;
    const std::shared_ptr<std::atomic<int>> latest = newest;
    const int generation = running;
    watcher.setFuture(QtConcurrent::run([rows, arrangement, latest, generation] {
        StageTimer timer("arrange");
        return arrangeRows(*rows, arrangement, [latest, generation] { return *latest != generation; });
    }));
}

// A cancelled job returns an empty list, which would look like a filter that matches nothing; so
// the result is used only after the checks below.
void AliasModel::arrangementComputed()
{
    // Rows replaced meanwhile start an arrangement of their own.
    if (pending || arranging != shown || running != *newest)
        return;
    StageTimer timer("arranged");
    beginResetModel();
    order = watcher.future().result();
    endResetModel();
    emit arranged();
}

// Two searches: the table row's position by halving, as rows are in file order, then that position
// in `order`, one by one. With rows 0, 2, 5 and order 2, 0, 1, table row 5 has position 2 and view
// row 0; table row 1 gives -1.
int AliasModel::viewRowOf(qsizetype tableRow) const
{
    const auto at = std::lower_bound(shown->rows.cbegin(), shown->rows.cend(), quint32(tableRow));
    if (at == shown->rows.cend() || *at != quint32(tableRow))
        return -1;
    const quint32 position = quint32(at - shown->rows.cbegin());
    const auto found = std::find(order.cbegin(), order.cend(), position);
    return found == order.cend() ? -1 : int(found - order.cbegin());
}

int AliasModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(order.size());
}

int AliasModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : aliasColumnCount;
}

QVariant AliasModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= order.size())
        return {};
    // A position into shown->rows, which the AliasRows methods take, not a table row.
    const qsizetype at = order.at(index.row());
    const auto column = AliasColumn(index.column());
    // Other columns keep -1, so the icon and the colour appear in the problem column alone.
    const int severity = column == AliasColumn::Problem ? shown->severity(at) : -1;
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case AliasColumn::Alias:
            return shown->name(at);
        case AliasColumn::Members:
            return shown->members(at, shownMemberCharacters);
        case AliasColumn::Place:
            return shown->place(at);
        case AliasColumn::Problem:
            return severity < 0 ? QString() : severityName(Problem::Severity(severity));
        }
        break;
    case Qt::ToolTipRole:
        if (column == AliasColumn::Members)
            return shown->members(at, tooltipMemberCharacters);
        if (column == AliasColumn::Problem)
            return shown->problemTexts(at).join(u'\n');
        if (column == AliasColumn::Alias && shown->isList(at))
            return tr("A member list: the rows that name it get its members; it gives no line of its own");
        break;
    case Qt::DecorationRole:
        if (severity >= 0)
            return problemIcon(Problem::Severity(severity));
        break;
    case Qt::ForegroundRole:
        if (severity >= 0)
            return problemColour(Problem::Severity(severity));
        break;
    case Qt::FontRole:
        if (column == AliasColumn::Alias && shown->isList(at)) {
            QFont italic;
            italic.setItalic(true);
            return italic;
        }
        break;
    case Qt::UserRole:
        // The table row, whatever the column: position 2 of rows 0, 2, 5 gives 5.
        return qlonglong(shown->rows.at(at));
    }
    return {};
}

QVariant AliasModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (AliasColumn(section)) {
    case AliasColumn::Alias:
        return tr("Alias");
    case AliasColumn::Members:
        return tr("Members");
    case AliasColumn::Place:
        return shown->origin.format == TableFormat::Csv ? tr("Row") : tr("Cell");
    case AliasColumn::Problem:
        return tr("Problem");
    }
    return {};
}

} // namespace rostrel
