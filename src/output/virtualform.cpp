// The lines of a virtual alias table (declared in virtualform.h).

#include "output/virtualform.h"

#include "text/bytes.h"

namespace rostrel {

// Splits a logical line at its first white space without copying: the value is a view into the
// caller's bytes, which must outlive it.
qsizetype virtualKeyEnd(QByteArrayView line)
{
    for (qsizetype i = 0; i < line.size(); ++i)
        if (isItemSpaceByte(line[i]))
            return i;
    return -1;
}

QByteArrayView virtualValue(QByteArrayView line)
{
    const qsizetype end = virtualKeyEnd(line);
    if (end < 0)
        return QByteArrayView();
    QByteArrayView value = line.sliced(end);
    // The slice still begins with the white space that ended the key; for "root " this loop
    // empties it, hence the isEmpty() checks.
    while (!value.isEmpty() && isItemSpaceByte(value.front()))
        value = value.sliced(1);
    while (!value.isEmpty() && isItemSpaceByte(value.back()))
        value.chop(1);
    return value;
}

} // namespace rostrel
