// Writes a realistic alias table as CSV to standard output:
//
//   make_table N [seed]
//
// N alias rows of two to five members, one reference row per hundred aliases
// (references nest three levels deep: people, lists of lists, lists of those),
// one alias in ten using a reference, a comment row every fifty rows and a
// blank row every twenty-five.

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTextStream>

#include <cstdio>

namespace {

QString person(QRandomGenerator &random)
{
    return QStringLiteral("user%1@example.org").arg(random.bounded(50000));
}

QString reference(int index)
{
    return QStringLiteral("list-%1").arg(index);
}

// Reference k sits on level k % 3 + 1 and lists people (level 1) or two
// references of the level below.
QStringList referenceRow(int k, int references, QRandomGenerator &random)
{
    QStringList row{QStringLiteral("R"), reference(k)};
    const int level = k % 3 + 1;
    if (level == 1) {
        for (int m = 0; m < 5; ++m)
            row.append(person(random));
        return row;
    }
    // References of the level below: k - 1 and k - 4 have level - 1.
    for (int below : {k - 1, k - 4})
        row.append(below >= 0 ? reference(below) : person(random));
    row.append(person(random));
    Q_UNUSED(references);
    return row;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        fprintf(stderr, "usage: make_table N [seed]\n");
        return 2;
    }
    const int aliases = arguments.at(1).toInt();
    QRandomGenerator random(arguments.size() > 2 ? arguments.at(2).toUInt() : 1);
    const int references = qMax(1, aliases / 100);

    QTextStream out(stdout);
    out << "C,Aliases of example.org,generated\n";
    for (int k = 0; k < references; ++k)
        out << referenceRow(k, references, random).join(u',') << '\n';
    for (int i = 0; i < aliases; ++i) {
        if (i % 50 == 0)
            out << "C,Section " << i / 50 << '\n';
        if (i % 25 == 24)
            out << '\n';
        QStringList row{QStringLiteral("A"), QStringLiteral("alias%1").arg(i)};
        const int members = random.bounded(2, 6);
        for (int m = 0; m < members; ++m)
            row.append(person(random));
        if (i % 10 == 0)
            row.append(reference(random.bounded(references)));
        out << row.join(u',') << '\n';
    }
    return 0;
}
