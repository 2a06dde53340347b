// Alias names (declared in names.h).

#include "table/names.h"

#include "text/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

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

QString foldedName(const QString &name)
{
    if (isAscii(name))
        return aliasKey(name);
    // A character folds to three at most ("\u0390" to "\u03b9\u0308\u0301").
    QString folded(name.size() * 3, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t size = u_strFoldCase(reinterpret_cast<UChar *>(folded.data()), int32_t(folded.size()),
                                       reinterpret_cast<const UChar *>(name.utf16()), int32_t(name.size()),
                                       U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return name.toCaseFolded(); // not expected: the buffer holds the longest fold
    folded.truncate(size);
    return folded;
}

} // namespace rostrel
