// Lines of a file as the mail system and settings files cut them: at each
// line feed, the line feed itself not part of the line.

#ifndef ROSTREL_LINES_H
#define ROSTREL_LINES_H

#include <QByteArrayView>

namespace rostrel {

// Calls `take(line, number)` with each line of `content`, without its line
// feed, numbered from 1, until `take` returns false. A line feed at the
// very end adds no empty line; a carriage return stays in its line.
// forEachLine("a\nb\n", take) calls take("a", 1) and take("b", 2)
template <typename Take>
void forEachLine(QByteArrayView content, Take take)
{
    int number = 0;
    for (qsizetype start = 0; start < content.size();) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
        if (!take(content.sliced(start, end - start), ++number))
            return;
        start = end + 1;
    }
}

} // namespace rostrel

#endif // ROSTREL_LINES_H
