// Mail loops (declared in loops.h).

#include "table/loops.h"

#include "table/names.h"
#include "text/text.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace rostrel {

namespace {

// Calls `take` with each member that the mail system reads in `cell`: a
// cell holding commas outside double quotes holds several. Most cells hold
// no comma, and are one member found without a look at each byte.
template <typename Take>
void forEachMemberOf(QByteArrayView cell, Take take)
{
    const auto takeTrimmed = [&take](QByteArrayView member) {
        while (!member.isEmpty() && isItemWhiteSpace(QLatin1Char(member.front())))
            member = member.sliced(1);
        while (!member.isEmpty() && isItemWhiteSpace(QLatin1Char(member.back())))
            member.chop(1);
        if (!member.isEmpty())
            take(member);
    };
    if (!cell.contains(',')) {
        takeTrimmed(cell);
        return;
    }
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype i = 0; i <= cell.size(); ++i) {
        if (i < cell.size() && cell[i] == '"')
            quoted = !quoted;
        if (i < cell.size() && (cell[i] != ',' || quoted))
            continue;
        takeTrimmed(cell.sliced(start, i - start));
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

// The aliases that lead to another alias, each with the ones it delivers
// to that lead on too: an alias that leads nowhere is in no loop.
struct Graph
{
    QList<qint32> aliases;        // per node, its number in the index; in table order
    QList<qint32> firstEdge;      // per node, into `targets`; one more at the end
    QList<qint32> targets;        // nodes
    QList<bool> throughBackslash; // per edge: a \name member, an edge for Postfix alone
    bool anyThroughBackslash = false;
};

// The graph of the aliases whose member cells are `candidates` (in table
// order), each member looked up in the index the checks made: empty when
// no member names an alias that leads on (the usual table, whose local
// names are few). Linear in those cells, and in the aliases once an edge
// is found.
Graph graphOf(const AliasTable &table, const NameIndex &aliasRows, const QList<LocalMemberCell> &candidates)
{
    Graph graph;
    struct Edge
    {
        qint32 from; // a node
        qint32 to;   // an alias, as its number
        bool throughBackslash;
    };
    QList<Edge> edges;
    for (qsizetype c = 0; c < candidates.size();) {
        const qint32 alias = candidates.at(c).alias;
        const qsizetype row = aliasRows.rowOf(alias);
        const auto node = qint32(graph.aliases.size());
        const qsizetype before = edges.size();
        for (; c < candidates.size() && candidates.at(c).alias == alias; ++c)
            forEachMemberOf(table.cell(row, candidates.at(c).cell), [&](QByteArrayView member) {
                const QByteArrayView name = localName(member);
                if (name.isEmpty())
                    return;
                // An alias that names itself delivers to the user of its
                // name (local(8)): no edge.
                const qsizetype target = aliasRows.idOf(name);
                if (target >= 0 && target != alias)
                    edges.append({node, qint32(target), isBackslashName(member)});
            });
        if (edges.size() > before)
            graph.aliases.append(alias);
    }
    if (edges.isEmpty())
        return graph;
    QList<qint32> nodeOf(aliasRows.size(), -1);
    for (qsizetype n = 0; n < graph.aliases.size(); ++n)
        nodeOf[graph.aliases.at(n)] = qint32(n);
    // Edges come in the order of their nodes.
    graph.firstEdge.reserve(graph.aliases.size() + 1);
    qsizetype e = 0;
    for (qint32 n = 0; n < graph.aliases.size(); ++n) {
        graph.firstEdge.append(qint32(graph.targets.size()));
        for (; e < edges.size() && edges.at(e).from == n; ++e) {
            const qint32 to = nodeOf.at(edges.at(e).to);
            if (to < 0)
                continue;
            graph.targets.append(to);
            graph.throughBackslash.append(edges.at(e).throughBackslash);
            graph.anyThroughBackslash = graph.anyThroughBackslash || edges.at(e).throughBackslash;
        }
    }
    graph.firstEdge.append(qint32(graph.targets.size()));
    return graph;
}

// Tarjan's strongly connected components, without recursion: a table may
// chain a million aliases. Follows the edges for which `follows(edge)` is
// true, and hands each component, one node or more, to `take` as its
// nodes; a loop is a component of more than one (the graph has no edge from
// an alias to itself).
template <typename Follows, typename Take>
void forEachComponent(const Graph &graph, Follows follows, Take take)
{
    const auto count = qint32(graph.aliases.size());
    QList<qint32> order(count, -1), low(count, 0);
    QList<bool> onStack(count, false);
    QList<qint32> stack, component;
    struct Frame
    {
        qint32 node;
        qint32 edge;
    };
    QList<Frame> calls;
    qint32 next = 0;
    for (qint32 root = 0; root < count; ++root) {
        if (order.at(root) >= 0)
            continue;
        calls.append({root, graph.firstEdge.at(root)});
        order[root] = low[root] = next++;
        stack.append(root);
        onStack[root] = true;
        while (!calls.isEmpty()) {
            Frame &frame = calls.last();
            const qint32 v = frame.node;
            if (frame.edge < graph.firstEdge.at(v + 1)) {
                const qint32 edge = frame.edge++;
                if (!follows(edge))
                    continue;
                const qint32 w = graph.targets.at(edge);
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
            component.clear();
            qint32 w;
            do {
                w = stack.takeLast();
                onStack[w] = false;
                component.append(w);
            } while (w != v);
            take(component);
        }
    }
}

} // namespace

void findLoops(const AliasTable &table, const NameIndex &aliasRows, const QList<LocalMemberCell> &candidates,
               const QString &source, Problems &problems)
{
    const Graph graph = graphOf(table, aliasRows, candidates);
    if (graph.targets.isEmpty())
        return;
    const auto rowOf = [&](qint32 node) { return aliasRows.rowOf(graph.aliases.at(node)); };
    // "a (line 1), b (line 2)", the nodes in table order.
    const auto named = [&](QList<qint32> component) {
        std::sort(component.begin(), component.end());
        QStringList names;
        const qsizetype shown = 10;
        for (qsizetype k = 0; k < component.size() && k < shown; ++k) {
            const qsizetype row = rowOf(component.at(k));
            names.append(QStringLiteral("%1 (line %2)").arg(table.text(row, 1), QString::number(row + 1)));
        }
        if (component.size() > shown)
            names.append(QStringLiteral("and %1 more").arg(component.size() - shown));
        return std::pair{rowOf(component.first()), names.join(QStringLiteral(", "))};
    };
    QList<std::pair<qsizetype, QString>> found; // by first row, reported in line order
    // The loops every mail system goes round; Postfix also goes round those
    // that need a \name member, where sendmail delivers to the user.
    QList<qint32> everywhere(graph.aliases.size(), -1); // per node, its component there
    qint32 components = 0;
    forEachComponent(
            graph, [&](qint32 edge) { return !graph.throughBackslash.at(edge); },
            [&](const QList<qint32> &component) {
                for (const qint32 node : component)
                    everywhere[node] = components;
                ++components;
                if (component.size() < 2)
                    return;
                const auto [row, names] = named(component);
                found.append(
                        {row,
                         QStringLiteral("aliases %1 deliver to each other in a loop: the mail system bounces "
                                        "mail to them as a loop")
                                 .arg(names)});
            });
    // Those components are each within one of the graph that Postfix
    // follows: one all of whose nodes are in one of them is that one, said.
    if (graph.anyThroughBackslash)
        forEachComponent(
                graph, [](qint32) { return true; },
                [&](const QList<qint32> &component) {
                    const qint32 first = everywhere.at(component.first());
                    if (std::all_of(component.begin(), component.end(),
                                    [&](qint32 node) { return everywhere.at(node) == first; }))
                        return;
                    const auto [row, names] = named(component);
                    found.append(
                            {row,
                             QStringLiteral(
                                     "aliases %1 deliver to each other in a loop through \\name members: "
                                     "Postfix reads \\name as name and bounces mail to them as a loop "
                                     "(sendmail delivers \\name to the user name)")
                                     .arg(names)});
                });
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[row, text] : std::as_const(found))
        problems.append(problemAt(Problem::Warning, source, row, text));
}

} // namespace rostrel
