// The lines of a virtual alias table (declared in virtualform.h).

#include "output/virtualform.h"

namespace rostrel {

namespace {

bool isSpaceByte(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

qsizetype virtualKeyEnd(QByteArrayView line)
{
    for (qsizetype i = 0; i < line.size(); ++i)
        if (isSpaceByte(line[i]))
            return i;
    return -1;
}

QByteArrayView virtualValue(QByteArrayView line)
{
    const qsizetype end = virtualKeyEnd(line);
    if (end < 0)
        return QByteArrayView();
    QByteArrayView value = line.sliced(end);
    while (!value.isEmpty() && isSpaceByte(value.front()))
        value = value.sliced(1);
    while (!value.isEmpty() && isSpaceByte(value.back()))
        value.chop(1);
    return value;
}

} // namespace rostrel
