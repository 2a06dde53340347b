// Item white space, shared by the files of the text toolkit (not part of its
// interface): tab, line feed, vertical tab, form feed, carriage return and
// space, which is what "\s" matches in a QRegularExpression built without
// Unicode properties. A no-break space is not among them.

#ifndef ROSTREL_ITEMSPACE_P_H
#define ROSTREL_ITEMSPACE_P_H

#include <QString>

namespace rostrel {

inline bool isItemSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// Index of the first character at or after `from` that is (or, with
// `wantSpace` false, is not) item white space; -1 when there is none.
inline qsizetype findItemSpace(const QString &text, qsizetype from, bool wantSpace)
{
    for (qsizetype i = from; i < text.size(); ++i)
        if (isItemSpace(text.at(i)) == wantSpace)
            return i;
    return -1;
}

// Index of the last character that is not item white space; -1 when none.
inline qsizetype lastItemChar(const QString &text)
{
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        if (!isItemSpace(text.at(i)))
            return i;
    return -1;
}

} // namespace rostrel

#endif // ROSTREL_ITEMSPACE_P_H
