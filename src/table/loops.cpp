// Mail loops (declared in loops.h).

#include "table/loops.h"

#include "table/names.h"
#include "text/text.h"

#include <QList>

#include <algorithm>

namespace rostrel {

namespace {

// Calls `take` with each member that the mail system reads in `cell`: a
// cell holding commas outside double quotes holds several.
template <typename Take>
void forEachMemberOf(QByteArrayView cell, Take take)
{
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype i = 0; i <= cell.size(); ++i) {
        if (i < cell.size() && cell[i] == '"')
            quoted = !quoted;
        if (i < cell.size() && (cell[i] != ',' || quoted))
            continue;
        QByteArrayView member = cell.sliced(start, i - start);
        while (!member.isEmpty() && isItemWhiteSpace(QLatin1Char(member.front())))
            member = member.sliced(1);
        while (!member.isEmpty() && isItemWhiteSpace(QLatin1Char(member.back())))
            member.chop(1);
        if (!member.isEmpty())
            take(member);
        start = i + 1;
    }
}

// A member that the mail system looks up among the aliases.
bool isLocalName(QByteArrayView member)
{
    const char first = member.front();
    return first != '\\' && first != '|' && first != '/' && first != '"' && first != ':'
            && !member.contains('@');
}

// The aliases that each alias delivers to, as rows, in compressed form.
struct Graph
{
    QList<qsizetype> nodes; // alias rows, in table order
    QList<int> firstEdge;   // per node, into `targets`; one more at the end
    QList<int> targets;
};

// The graph, or nothing when no member names an alias (the usual table,
// whose local names are few): then there is no loop to look for.
Graph graphOf(const AliasTable &table, const NameIndex &aliasRows, const QList<qsizetype> &candidates)
{
    Graph graph;
    QList<std::pair<qsizetype, qsizetype>> edges; // rows, in table order
    for (qsizetype row : candidates)
        for (qsizetype j = 2; j < table.cellCount(row); ++j)
            forEachMemberOf(table.cell(row, j), [&](QByteArrayView member) {
                if (!isLocalName(member))
                    return;
                // An alias that names itself delivers to the user of its
                // name (local(8)): no edge.
                const qsizetype target = aliasRows.find(member);
                if (target >= 0 && target != row)
                    edges.append({row, target});
            });
    if (edges.isEmpty())
        return graph;
    graph.nodes = aliasRows.rows(); // in table order
    QList<int> nodeOfRow(table.size(), -1);
    for (int n = 0; n < graph.nodes.size(); ++n)
        nodeOfRow[graph.nodes.at(n)] = n;
    // Edges come in the order of their rows, which is the order of nodes.
    qsizetype e = 0;
    for (int n = 0; n < graph.nodes.size(); ++n) {
        graph.firstEdge.append(int(graph.targets.size()));
        for (; e < edges.size() && edges.at(e).first == graph.nodes.at(n); ++e)
            graph.targets.append(nodeOfRow.at(edges.at(e).second));
    }
    graph.firstEdge.append(int(graph.targets.size()));
    return graph;
}

// Tarjan's strongly connected components, without recursion: a table may
// chain a million aliases. Hands each component that is a loop (more than
// one alias: the graph has no edge from an alias to itself) to `take`, as
// node numbers.
template <typename Take>
void forEachLoop(const Graph &graph, Take take)
{
    const int count = int(graph.nodes.size());
    QList<int> order(count, -1), low(count, 0);
    QList<bool> onStack(count, false);
    QList<int> stack;
    struct Frame
    {
        int node;
        int edge;
    };
    QList<Frame> calls;
    int next = 0;
    for (int root = 0; root < count; ++root) {
        if (order.at(root) >= 0)
            continue;
        calls.append({root, graph.firstEdge.at(root)});
        order[root] = low[root] = next++;
        stack.append(root);
        onStack[root] = true;
        while (!calls.isEmpty()) {
            Frame &frame = calls.last();
            const int v = frame.node;
            if (frame.edge < graph.firstEdge.at(v + 1)) {
                const int w = graph.targets.at(frame.edge++);
                if (order.at(w) < 0) {
                    order[w] = low[w] = next++;
                    stack.append(w);
                    onStack[w] = true;
                    calls.append({w, graph.firstEdge.at(w)});
                } else if (onStack.at(w)) {
                    low[v] = std::min(low.at(v), order.at(w));
                }
                continue;
            }
            calls.removeLast();
            if (!calls.isEmpty())
                low[calls.last().node] = std::min(low.at(calls.last().node), low.at(v));
            if (low.at(v) != order.at(v))
                continue;
            QList<int> component;
            int w;
            do {
                w = stack.takeLast();
                onStack[w] = false;
                component.append(w);
            } while (w != v);
            if (component.size() > 1)
                take(component);
        }
    }
}

} // namespace

void findLoops(const AliasTable &table, const NameIndex &aliasRows, const QList<qsizetype> &candidates,
               const QString &source, Problems &problems)
{
    const Graph graph = graphOf(table, aliasRows, candidates);
    if (graph.targets.isEmpty())
        return;
    QList<std::pair<qsizetype, QString>> found; // by first row, reported in line order
    forEachLoop(graph, [&](QList<int> component) {
        std::sort(component.begin(), component.end());
        const qsizetype first = graph.nodes.at(component.first());
        QStringList named;
        const qsizetype shown = 10;
        for (qsizetype k = 0; k < component.size() && k < shown; ++k) {
            const qsizetype row = graph.nodes.at(component.at(k));
            named.append(QStringLiteral("%1 (line %2)").arg(table.text(row, 1), QString::number(row + 1)));
        }
        if (component.size() > shown)
            named.append(QStringLiteral("and %1 more").arg(component.size() - shown));
        found.append({first,
                      QStringLiteral("aliases %1 deliver to each other in a loop: mail to them goes "
                                     "round until the mail system gives up")
                              .arg(named.join(QStringLiteral(", ")))});
    });
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[row, text] : std::as_const(found))
        problems.append(problemAt(Problem::Warning, source, row, text));
}

} // namespace rostrel
