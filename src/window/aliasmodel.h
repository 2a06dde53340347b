// AliasModel: the table view's model of a loaded table (aliasrows.h): one
// row per alias or member list, the columns alias, members (as the line
// writes them), the row or cell in the file, and the problem mark.
//
// Contract: rows are served on demand from the loaded table; the model
// keeps only the order it shows them in, four bytes a row. Sorting
// (sort(), which a view calls from its header) and the filter
// (setFilter, after a short pause in typing) are arranged on another
// thread, so that the window answers while a million rows are sorted or
// searched; until then the view shows the last arrangement, and arranged()
// says when the new one is shown. Only the newest arrangement asked for is
// shown; an older one still running is cancelled.

#ifndef ROSTREL_ALIASMODEL_H
#define ROSTREL_ALIASMODEL_H

#include "window/aliasrows.h"

#include <QAbstractTableModel>
#include <QFutureWatcher>
#include <QTimer>

#include <atomic>
#include <memory>

namespace rostrel {

class AliasModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int typingPauseMs = 150;

    explicit AliasModel(QObject *parent = nullptr);
    ~AliasModel() override;

    void setRows(std::shared_ptr<const AliasRows> rows);
    const AliasRows *rows() const { return shown.get(); }
    void setFilter(const QString &text);
    QString filter() const { return asked.filter; }
    bool isArranging() const { return pending || watcher.isRunning(); }
    // The row of the view that shows table row `tableRow`, or -1.
    int viewRowOf(qsizetype tableRow) const;
    // The table row that view row `row` shows.
    qsizetype tableRowAt(int row) const { return shown->rows.at(order.at(row)); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // The arrangement last asked for is shown.
    void arranged();

private:
    void arrange();
    void arrangementComputed();

    std::shared_ptr<const AliasRows> shown;
    QList<quint32> order; // positions into shown->rows
    Arrangement asked;    // what the view is to show
    bool pending = false; // asked, not yet started
    QTimer typingPause;
    QFutureWatcher<QList<quint32>> watcher;
    std::shared_ptr<const AliasRows> arranging; // the rows the running arrangement reads
    // The newest arrangement asked for, which a running one compares with
    // its own to tell that it is no longer wanted.
    std::shared_ptr<std::atomic<int>> newest;
    int running = 0;
};

} // namespace rostrel

#endif // ROSTREL_ALIASMODEL_H
