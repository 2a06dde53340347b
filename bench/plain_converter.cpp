// The baseline of the conversion benchmark: a streaming converter written
// for speed, in plain C++ without Qt and without any check, that writes the
// same aliases file from the benchmark's tables.
//
//   plain_converter TABLE.csv ALIASES
//
// It does what a conversion must do and nothing else: one read of the
// file; a first walk over it keeps the member lists (R rows), a second
// splits every other row into cells in place (views into the file's bytes;
// a cell with quotes is unquoted into a side buffer) and writes its line
// into one output buffer, looking cells up in an open-addressing hash map
// of the list names (a cell whose length or first byte no name has is not
// looked up), each list expanded once and kept; then write, fsync and
// rename. Rows as Rostrel reads them: commas between cells, a double quote
// toggles quoting, "" inside quotes is a quote, empty cells dropped, a
// cell that begins with # ends the row, lines end at LF, CR LF or CR; R
// rows name member lists, expanded wherever their name is a cell; A rows
// give "name:\tmember, member" (the name in double quotes when it holds a
// space or one of ( ) < > [ ], which the mail system would read otherwise),
// C rows "# cell cell ", a run of B rows one blank line. A cell is written
// as it reads: a command cell written """|command""" in the CSV gives
// "|command". It skips every check: UTF-8, names, members, duplicates,
// lists that list themselves (it would recurse forever), bounds; it keeps
// no table, shows nothing, and reads no old file.

#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Cell = std::string_view;

std::string readAll(const char *name)
{
    std::string text;
    const int fd = open(name, O_RDONLY);
    if (fd < 0)
        return text;
    struct stat status;
    if (fstat(fd, &status) == 0)
        text.resize(size_t(status.st_size));
    size_t size = 0;
    for (ssize_t got; size < text.size() && (got = read(fd, &text[size], text.size() - size)) > 0;)
        size += size_t(got);
    text.resize(size);
    // What a file that grew meanwhile holds past its size.
    char more[65536];
    for (ssize_t got; (got = read(fd, more, sizeof more)) > 0;)
        text.append(more, size_t(got));
    close(fd);
    return text;
}

// Calls take(line) for each line, cut at LF, CR LF and CR.
template <typename Take>
void forEachLine(std::string_view text, Take take)
{
    const char *p = text.data(), *end = p + text.size();
    while (p < end) {
        const char *q = p;
        while (q < end && *q != '\n' && *q != '\r')
            ++q;
        take(std::string_view(p, size_t(q - p)));
        p = q + (q + 1 < end && q[0] == '\r' && q[1] == '\n' ? 2 : 1);
    }
}

std::deque<std::string> unquotedCells; // stable addresses

// The cell between quotes as Rostrel reads it: quotes dropped, "" inside
// a quoted run a quote.
Cell unquoted(Cell cell)
{
    std::string &text = unquotedCells.emplace_back();
    bool quoted = false;
    for (size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] != '"')
            text += cell[i];
        else if (quoted && i + 1 < cell.size() && cell[i + 1] == '"')
            text += cell[++i];
        else
            quoted = !quoted;
    }
    return text;
}

// The cells of `line` into `cells`.
void split(std::string_view line, std::vector<Cell> &cells)
{
    cells.clear();
    size_t start = 0;
    bool quoted = false, hasQuote = false;
    for (size_t i = 0;; ++i) {
        const bool end = i == line.size();
        if (!end) {
            const char c = line[i];
            if (c == '"') {
                quoted = !quoted;
                hasQuote = true;
                continue;
            }
            if (c != ',' || quoted)
                continue;
        }
        Cell cell = line.substr(start, i - start);
        if (hasQuote)
            cell = unquoted(cell);
        if (!cell.empty() && cell[0] == '#')
            break;
        if (!cell.empty())
            cells.push_back(cell);
        start = i + 1;
        hasQuote = false;
        if (end)
            break;
    }
    if (cells.empty())
        cells.push_back("B");
}

uint64_t hashOf(Cell cell)
{
    uint64_t hash = 1469598103934665603ULL;
    for (const char c : cell)
        hash = (hash ^ uint8_t(c)) * 1099511628211ULL;
    return hash;
}

class Lists
{
public:
    void add(std::vector<Cell> row)
    {
        shortest = std::min(shortest, row[1].size());
        longest = std::max(longest, row[1].size());
        firstBytes[uint8_t(row[1][0])] = true;
        rows.push_back(std::move(row));
    }

    void index()
    {
        size_t size = 16;
        while (size < rows.size() * 2)
            size *= 2;
        slots.assign(size, -1);
        for (size_t r = 0; r < rows.size(); ++r) {
            size_t at = hashOf(rows[r][1]) & (size - 1);
            while (slots[at] >= 0)
                at = (at + 1) & (size - 1);
            slots[at] = long(r);
        }
        expanded.resize(rows.size());
        done.assign(rows.size(), false);
    }

    // Appends what `cell` stands for once every list is expanded.
    void expandInto(Cell cell, std::vector<Cell> &out)
    {
        const long list = find(cell);
        if (list < 0) {
            out.push_back(cell);
            return;
        }
        if (!done[size_t(list)]) {
            std::vector<Cell> members;
            for (size_t k = 2; k < rows[size_t(list)].size(); ++k)
                expandInto(rows[size_t(list)][k], members);
            expanded[size_t(list)] = std::move(members);
            done[size_t(list)] = true;
        }
        out.insert(out.end(), expanded[size_t(list)].begin(), expanded[size_t(list)].end());
    }

private:
    long find(Cell cell) const
    {
        if (rows.empty() || cell.size() < shortest || cell.size() > longest || !firstBytes[uint8_t(cell[0])])
            return -1;
        for (size_t at = hashOf(cell) & (slots.size() - 1);; at = (at + 1) & (slots.size() - 1)) {
            if (slots[at] < 0)
                return -1;
            if (rows[size_t(slots[at])][1] == cell)
                return slots[at];
        }
    }

    std::vector<std::vector<Cell>> rows;
    std::vector<long> slots;
    std::vector<std::vector<Cell>> expanded;
    std::vector<bool> done;
    size_t shortest = SIZE_MAX, longest = 0;
    bool firstBytes[256] = {};
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const std::string text = readAll(argv[1]);
    std::string_view bytes = text;
    if (bytes.substr(0, 3) == "\xef\xbb\xbf")
        bytes.remove_prefix(3);

    Lists lists;
    std::vector<Cell> cells;
    forEachLine(bytes, [&](std::string_view line) {
        if (line.size() > 2 && line[0] == 'R' && line[1] == ',') {
            split(line, cells);
            if (cells.size() > 1 && cells[0] == "R")
                lists.add(cells);
        }
    });
    lists.index();

    char date[32];
    const time_t now = time(nullptr);
    strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S", localtime(&now));
    std::string out;
    // Untouched pages of a large reservation take no memory.
    out.reserve(bytes.size() * 2 + 4096);
    out.append("#\n#aliases made by Rostrel\n#   from ")
            .append(argv[1])
            .append("\n#   on   ")
            .append(date)
            .append("\n#\n");
    std::vector<Cell> expanded;
    bool blankWritten = false;
    forEachLine(bytes, [&](std::string_view line) {
        split(line, cells);
        const Cell tag = cells[0];
        expanded.clear();
        for (size_t k = 1; k < cells.size(); ++k) {
            if (tag == "A" && k == 1)
                expanded.push_back(cells[k]);
            else
                lists.expandInto(cells[k], expanded);
        }
        if (tag == "A" && expanded.size() > 1) {
            if (expanded[0].find_first_of(" ()<>[]") == Cell::npos)
                out.append(expanded[0]);
            else
                out.append("\"").append(expanded[0]).append("\"");
            out.append(":\t");
            for (size_t k = 1; k < expanded.size(); ++k) {
                if (k > 1)
                    out.append(", ");
                out.append(expanded[k]);
            }
            out += '\n';
            blankWritten = false;
        } else if (tag == "C") {
            out.append("# ");
            for (const Cell cell : expanded)
                out.append(cell) += ' ';
            out += '\n';
            blankWritten = false;
        } else if (tag == "B" && !blankWritten) {
            out += '\n';
            blankWritten = true;
        }
    });

    const std::string temporary = std::string(argv[2]) + ".plain";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written = fd >= 0 && write(fd, out.data(), out.size()) == ssize_t(out.size()) && fsync(fd) == 0
            && close(fd) == 0;
    return written && rename(temporary.c_str(), argv[2]) == 0 ? 0 : 1;
}
