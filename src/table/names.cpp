// Alias names (declared in names.h).

#include "table/names.h"

#include <algorithm>

namespace rostrel {

QString aliasKey(const QString &name)
{
    const auto isUpper = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    if (std::none_of(name.begin(), name.end(), isUpper))
        return name;
    QString key = name;
    for (QChar &c : key)
        if (isUpper(c))
            c = QChar(c.unicode() + (u'a' - u'A'));
    return key;
}

} // namespace rostrel
