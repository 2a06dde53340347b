// Writes an alias table as CSV to standard output, shaped like a real
// site's, the same for the same seed:
//
//   make_table N [seed] [--beyond-ascii PERCENT] [--old-shape]
//
// N alias rows and N / 15 member lists (R rows) before them (some 115 MiB
// for a million aliases, under the 128 MiB a table may hold):
//  - names and members beyond ASCII (jürgen, δέλτα, дмитрий ...) on about
//    PERCENT per cent of them (default 1): a name's stem, a member's local
//    part, a list's name, each drawn on its own; a person has one address
//    wherever it is a member;
//  - a list holds 3 to 50 people; one list in ten also names a list before
//    it (so lists nest, and never list themselves);
//  - an alias delivers to one to five people (88 in a hundred), to a list
//    and up to three people more (one in ten), to a command written in
//    double quotes as the aliases file needs it, its cell quoted for CSV
//    ("""|/usr/bin/ticketd --queue support"""; one in a hundred), or to an
//    :include: file (one in a hundred);
//  - two names in a thousand hold a space before the number (their cell
//    quoted);
//  - the names are the same for every seed, the members and the kinds of
//    alias are the seed's;
//  - one row in twenty padded with one to three empty cells, as a sheet
//    saved as CSV pads its rows;
//  - after every 200 to 800 aliases a blank row (an empty line, or now and
//    then a B row) and a comment row (now and then a quoted cell with a
//    comma).
// A first comment row says what the table is.
//
// --old-shape writes the earlier table instead, for comparison with the
// figures measured on it: two to five plain ASCII members an alias, one
// list per hundred aliases nested three levels deep, one alias in ten
// using a list, a comment row every fifty rows and a blank row every
// twenty-five; no quoted cell.

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTextStream>

#include <cstdio>

namespace {

// --- the earlier shape, unchanged, so that its tables stay the same ---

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
QStringList referenceRow(int k, QRandomGenerator &random)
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
    return row;
}

void writeOldShape(int aliases, quint32 seed)
{
    QRandomGenerator random(seed);
    const int references = qMax(1, aliases / 100);
    QTextStream out(stdout);
    out << "C,Aliases of example.org,generated\n";
    for (int k = 0; k < references; ++k)
        out << referenceRow(k, random).join(u',') << '\n';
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
}

// --- the shape of a site's table ---

// Stems of names and local parts. No stem is another with one letter more,
// and none ends so that a digit after it would make another stem's look:
// the names differ to the eye as they differ in bytes.
const char *const asciiStems[] = {"anna",  "ben",   "carla", "dev",  "erik", "farah", "greta", "hugo",
                                  "ines",  "jonas", "karim", "lena", "mats", "nadia", "omar",  "petra",
                                  "quinn", "rosa",  "sven",  "tara", "umut", "vera",  "wim",   "yusuf"};
const char *const beyondStems[]
        = {"jürgen", "δέλτα", "zoë", "françois", "søren", "łukasz", "ñandú", "дмитрий", "öztürk", "ángel"};
const char *const listStems[] = {"staff", "sales", "support", "dev", "ops", "board", "all", "team"};
const char *const beyondListStems[] = {"équipe", "команда", "ομάδα", "mitarbeiterinnen-ü"};
const char *const domains[]
        = {"example.org", "example.org", "example.org", "mail.example.org", "example.net"};
const char *const queues[] = {"support", "sales", "billing"};

template <typename T, size_t n>
constexpr int countOf(T (&)[n])
{
    return int(n);
}

class SiteTable
{
public:
    SiteTable(int aliases, quint32 seed, double percentBeyond)
        : aliases(aliases), lists(qMax(1, aliases / 15)), seed(seed), beyondIn10000(int(percentBeyond * 100)),
          random(seed)
    { }

    void write()
    {
        line = "C,Aliases of example.org,generated\n";
        flush();
        for (int k = 0; k < lists; ++k)
            writeList(k);
        int nextBreak = random.bounded(200, 801);
        for (int i = 0; i < aliases; ++i) {
            if (i == nextBreak) {
                writeBreak(i);
                nextBreak = i + random.bounded(200, 801);
            }
            writeAlias(i);
        }
        flushOut();
    }

private:
    // A hash of `value` and `salt`, well mixed: what is drawn from it is
    // the same for the same value, whatever was drawn before.
    static quint32 mixed(quint32 value, quint32 salt)
    {
        quint32 h = value * 2654435761u ^ salt * 40503u;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        return h;
    }

    bool beyond(quint32 hash) const { return int(hash % 10000) < beyondIn10000; }

    template <size_t n, size_t m>
    static const char *stem(quint32 hash, bool far, const char *const (&ascii)[n],
                            const char *const (&other)[m])
    {
        return far ? other[(hash >> 16) % m] : ascii[(hash >> 16) % n];
    }

    // Person p's address, the same wherever it is a member; which people
    // are beyond ASCII depends on the seed too.
    QByteArray person(int p) const
    {
        const quint32 h = mixed(quint32(p), seed);
        return stem(h, beyond(h), asciiStems, beyondStems) + QByteArray::number(p) + '@'
                + domains[(h >> 8) % countOf(domains)];
    }

    // The names of alias i and of list k depend on them alone: a table of
    // another seed has the same names with other members.
    QByteArray aliasName(int i) const
    {
        const quint32 h = mixed(quint32(i), 1);
        QByteArray name = stem(h, beyond(h), asciiStems, beyondStems);
        // "anna 12" or "δέλτα 12": a space, in one script still.
        if ((h >> 12) % 1000 < 2)
            name += ' ';
        return name + QByteArray::number(i);
    }

    static QByteArray listName(int k, bool far)
    {
        return stem(mixed(quint32(k), 2), far, listStems, beyondListStems) + ('-' + QByteArray::number(k));
    }

    QByteArray anyPerson() { return person(random.bounded(50000)); }

    void writeList(int k)
    {
        const QByteArray name = listName(k, beyond(mixed(quint32(k), 3)));
        listNames.append(name);
        line = "R," + name;
        const int members = random.bounded(3, 51);
        for (int m = 0; m < members; ++m)
            addCell(anyPerson());
        if (k > 0 && random.bounded(10) == 0)
            addCell(listNames.at(random.bounded(k)));
        endRow();
    }

    void writeAlias(int i)
    {
        const QByteArray name = aliasName(i);
        line = "A,";
        addCell(name, false);
        const int kind = random.bounded(100);
        if (kind == 0) {
            addCell(QByteArray("\"|/usr/bin/ticketd --queue ") + queues[random.bounded(countOf(queues))]
                    + '"');
        } else if (kind == 1) {
            addCell(":include:/etc/mail/lists/desk" + QByteArray::number(i));
        } else if (kind < 12) {
            addCell(listNames.at(random.bounded(lists)));
            for (int m = random.bounded(4); m > 0; --m)
                addCell(anyPerson());
        } else {
            for (int m = random.bounded(1, 6); m > 0; --m)
                addCell(anyPerson());
        }
        if (random.bounded(20) == 0)
            line.append(random.bounded(1, 4), ',');
        endRow();
    }

    // A blank row and a comment, as a site parts its table.
    void writeBreak(int i)
    {
        line = random.bounded(4) == 0 ? "B\n" : "\n";
        switch (random.bounded(3)) {
        case 0:
            line += "C,Section " + QByteArray::number(i) + ",maintained by the mail team\n";
            break;
        case 1:
            line += "C,\"Berlin, 2nd floor\",ask the help desk before a change\n";
            break;
        default:
            line += "C,moved here from the old server\n";
        }
        flush();
    }

    // Appends `cell` after a comma, quoted as CSV quotes it where needed.
    void addCell(const QByteArray &cell, bool comma = true)
    {
        if (comma)
            line += ',';
        if (!cell.contains(',') && !cell.contains('"') && !cell.contains(' ')) {
            line += cell;
            return;
        }
        line += '"';
        for (const char c : cell) {
            if (c == '"')
                line += '"';
            line += c;
        }
        line += '"';
    }

    void endRow()
    {
        line += '\n';
        flush();
    }

    void flush()
    {
        out += line;
        if (out.size() >= 1 << 20)
            flushOut();
    }

    void flushOut()
    {
        fwrite(out.constData(), 1, size_t(out.size()), stdout);
        out.clear();
    }

    const int aliases;
    const int lists;
    const quint32 seed;
    const int beyondIn10000;
    QRandomGenerator random;
    QList<QByteArray> listNames;
    QByteArray line, out;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList positional;
    double percentBeyond = 1;
    bool oldShape = false;
    QStringList arguments = app.arguments().mid(1);
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        bool valid = true;
        if (argument == u"--old-shape")
            oldShape = true;
        else if (argument == u"--beyond-ascii" && !arguments.isEmpty())
            percentBeyond = arguments.takeFirst().toDouble(&valid);
        else
            positional.append(argument);
        if (!valid || percentBeyond < 0 || percentBeyond > 100) {
            fprintf(stderr, "make_table: --beyond-ascii takes a percent from 0 to 100\n");
            return 2;
        }
    }
    bool validCount = false, validSeed = true;
    const int aliases = positional.value(0).toInt(&validCount);
    const quint32 seed = positional.size() > 1 ? positional.at(1).toUInt(&validSeed) : 1;
    if (positional.size() < 1 || positional.size() > 2 || !validCount || aliases < 0 || !validSeed) {
        fprintf(stderr, "usage: make_table N [seed] [--beyond-ascii PERCENT] [--old-shape]\n");
        return 2;
    }
    if (oldShape)
        writeOldShape(aliases, seed);
    else
        SiteTable(aliases, seed, percentBeyond).write();
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
