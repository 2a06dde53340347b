// Mail loops (declared in loops.h).

#include "table/loops.h"

#include "table/names.h"
#include "text/text.h"

#include <QList>

#include <algorithm>
#include <set>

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

// A "\name" member: sendmail delivers it to the user name without alias
// expansion; Postfix drops the backslash and looks name up as any other.
bool isBackslashName(QByteArrayView member)
{
    return member.size() > 1 && member.front() == '\\' && member.at(1) != '\\' && member.at(1) != '"';
}

// A member that Postfix looks up among the aliases: the name, or "" for
// none.
QByteArrayView localName(QByteArrayView member)
{
    if (isBackslashName(member))
        member = member.sliced(1);
    const char first = member.front();
    if (first == '\\' || first == '|' || first == '/' || first == '"' || first == ':' || member.contains('@'))
        return QByteArrayView();
    return member;
}

// The aliases that each alias delivers to, as rows, in compressed form.
struct Graph
{
    QList<qsizetype> nodes; // alias rows, in table order
    QList<int> firstEdge;   // per node, into `targets`; one more at the end
    QList<int> targets;
    QList<bool> throughBackslash; // per edge: a \name member, an edge for Postfix alone
};

// The graph, or nothing when no member names an alias (the usual table,
// whose local names are few): then there is no loop to look for.
Graph graphOf(const AliasTable &table, const NameIndex &aliasRows, const QList<qsizetype> &candidates)
{
    Graph graph;
    struct Edge
    {
        qsizetype from, to; // rows, in table order
        bool throughBackslash;
    };
    QList<Edge> edges;
    for (qsizetype row : candidates)
        for (qsizetype j = 2; j < table.cellCount(row); ++j)
            forEachMemberOf(table.cell(row, j), [&](QByteArrayView member) {
                const QByteArrayView name = localName(member);
                if (name.isEmpty())
                    return;
                // An alias that names itself delivers to the user of its
                // name (local(8)): no edge.
                const qsizetype target = aliasRows.find(name);
                if (target >= 0 && target != row)
                    edges.append({row, target, isBackslashName(member)});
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
        for (; e < edges.size() && edges.at(e).from == graph.nodes.at(n); ++e) {
            graph.targets.append(nodeOfRow.at(edges.at(e).to));
            graph.throughBackslash.append(edges.at(e).throughBackslash);
        }
    }
    graph.firstEdge.append(int(graph.targets.size()));
    return graph;
}

// The graph as sendmail follows it: no edge through a \name member.
Graph withoutBackslashEdges(const Graph &graph)
{
    Graph kept;
    kept.nodes = graph.nodes;
    for (int n = 0; n < graph.nodes.size(); ++n) {
        kept.firstEdge.append(int(kept.targets.size()));
        for (int e = graph.firstEdge.at(n); e < graph.firstEdge.at(n + 1); ++e)
            if (!graph.throughBackslash.at(e)) {
                kept.targets.append(graph.targets.at(e));
                kept.throughBackslash.append(false);
            }
    }
    kept.firstEdge.append(int(kept.targets.size()));
    return kept;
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
    const auto named = [&](const QList<int> &component) {
        QStringList names;
        const qsizetype shown = 10;
        for (qsizetype k = 0; k < component.size() && k < shown; ++k) {
            const qsizetype row = graph.nodes.at(component.at(k));
            names.append(QStringLiteral("%1 (line %2)").arg(table.text(row, 1), QString::number(row + 1)));
        }
        if (component.size() > shown)
            names.append(QStringLiteral("and %1 more").arg(component.size() - shown));
        return names.join(QStringLiteral(", "));
    };
    QList<std::pair<qsizetype, QString>> found; // by first row, reported in line order
    // The loops every mail system goes round; Postfix also goes round those
    // that need a \name member, where sendmail delivers to the user.
    const bool backslashes = graph.throughBackslash.contains(true);
    std::set<QList<int>> everywhere;
    forEachLoop(backslashes ? withoutBackslashEdges(graph) : graph, [&](QList<int> component) {
        std::sort(component.begin(), component.end());
        everywhere.insert(component);
        found.append(
                {graph.nodes.at(component.first()),
                 QStringLiteral("aliases %1 deliver to each other in a loop: the mail system bounces mail "
                                "to them as a loop")
                         .arg(named(component))});
    });
    if (backslashes)
        forEachLoop(graph, [&](QList<int> component) {
            std::sort(component.begin(), component.end());
            if (everywhere.count(component))
                return;
            found.append({graph.nodes.at(component.first()),
                          QStringLiteral("aliases %1 deliver to each other in a loop through \\name members: "
                                         "Postfix reads \\name as name and bounces mail to them as a loop "
                                         "(sendmail delivers \\name to the user name)")
                                  .arg(named(component))});
        });
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[row, text] : std::as_const(found))
        problems.append(problemAt(Problem::Warning, source, row, text));
}

} // namespace rostrel
