// The baseline of the conversion benchmark: the plainest converter that
// writes the same aliases file from the benchmark's tables, in standard C++
// without Qt and without any check.
//
//   plain_converter TABLE.csv ALIASES
//
// Rows as Rostrel reads them (commas between cells, a double quote toggles
// quoting, "" inside quotes is a quote, empty cells dropped, a cell that
// begins with # ends the row); R rows name member lists, expanded wherever
// their name is a cell; A rows give "name:\tmember, member", C rows
// "# cell cell ", B rows one blank line for a run. Written like Rostrel
// writes it: to a temporary file beside ALIASES, flushed to the disk, then
// renamed over it.

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using Row = std::vector<std::string>;

static Row splitRow(const std::string &line)
{
    Row row;
    std::string cell;
    bool quoted = false;
    for (size_t i = 0; i <= line.size(); ++i) {
        const char c = i < line.size() ? line[i] : ',';
        if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"')
                cell += line[++i];
            else
                quoted = !quoted;
        } else if (c == ',' && !quoted) {
            if (!cell.empty() && cell[0] == '#')
                break;
            if (!cell.empty())
                row.push_back(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    return row.empty() ? Row{"B"} : row;
}

static std::unordered_map<std::string, Row> lists;

// The cells that `cell` stands for once every list is expanded.
static void expandInto(const std::string &cell, std::vector<const std::string *> &out)
{
    const auto list = lists.find(cell);
    if (list == lists.end()) {
        out.push_back(&cell);
        return;
    }
    for (size_t k = 2; k < list->second.size(); ++k)
        expandInto(list->second[k], out);
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    std::string text = whole.str();
    if (text.compare(0, 3, "\xef\xbb\xbf") == 0)
        text.erase(0, 3);
    std::vector<Row> rows;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        rows.push_back(splitRow(text.substr(start, end - start)));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    for (const Row &row : rows)
        if (row[0] == "R" && row.size() > 1)
            lists.emplace(row[1], row);

    char date[32];
    const time_t now = time(nullptr);
    strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S", localtime(&now));
    std::string out = std::string("#\n#aliases made by Rostrel\n#   from ") + argv[1] + "\n#   on   " + date
            + "\n#\n";
    bool blankWritten = false;
    std::vector<const std::string *> cells;
    for (const Row &row : rows) {
        cells.clear();
        for (size_t k = 1; k < row.size(); ++k)
            if (row[0] == "A" && k == 1)
                cells.push_back(&row[k]);
            else
                expandInto(row[k], cells);
        if (row[0] == "A" && cells.size() > 1) {
            out += *cells[0] + ":\t";
            for (size_t k = 1; k < cells.size(); ++k)
                out += (k > 1 ? ", " : "") + *cells[k];
            out += '\n';
            blankWritten = false;
        } else if (row[0] == "C") {
            out += "# ";
            for (const std::string *cell : cells)
                out += *cell + ' ';
            out += '\n';
            blankWritten = false;
        } else if (row[0] == "B" && !blankWritten) {
            out += '\n';
            blankWritten = true;
        }
    }

    const std::string temporary = std::string(argv[2]) + ".plain";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written = fd >= 0 && write(fd, out.data(), out.size()) == ssize_t(out.size()) && fsync(fd) == 0
            && close(fd) == 0;
    return written && rename(temporary.c_str(), argv[2]) == 0 ? 0 : 1;
}
