// Deliveries and privileged aliases (declared in deliveries.h).

#include "table/deliveries.h"

#include <QLatin1String>

namespace rostrel {

Delivery deliveryOf(QStringView member)
{
    if (member.startsWith(u'"'))
        member = member.sliced(1);
    if (member.startsWith(u'|'))
        return Delivery::Command;
    if (member.startsWith(u'/'))
        return Delivery::File;
    if (member.startsWith(QLatin1String(":include:"), Qt::CaseInsensitive))
        return Delivery::Include;
    return Delivery::Address;
}

Delivery deliveryOf(QByteArrayView member)
{
    if (member.startsWith('"'))
        member = member.sliced(1);
    if (member.startsWith('|'))
        return Delivery::Command;
    if (member.startsWith('/'))
        return Delivery::File;
    if (member.size() >= 9 && member.front() == ':'
        && QLatin1String(member.first(9).data(), 9).compare(QLatin1String(":include:"), Qt::CaseInsensitive)
                == 0)
        return Delivery::Include;
    return Delivery::Address;
}

namespace {

// The names, with their sizes known once.
const QLatin1String privilegedNames[] = {
        QLatin1String("root"),          QLatin1String("postmaster"), QLatin1String("abuse"),
        QLatin1String("mailer-daemon"), QLatin1String("hostmaster"), QLatin1String("webmaster"),
        QLatin1String("security"),
};

// Only ASCII letters fold: "ROOT" is root, a look-alike in another script
// is not (the mail system tells them apart as well). `Char` is char16_t or
// uchar.
template <typename Char>
bool isPrivilegedName(const Char *name, qsizetype size)
{
    for (const QLatin1String known : privilegedNames) {
        if (size != known.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; i < size && same; ++i) {
            char16_t c = name[i];
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + (u'a' - u'A'));
            same = c == char16_t(known.at(i).unicode());
        }
        if (same)
            return true;
    }
    return false;
}

} // namespace

bool isPrivilegedAlias(QStringView name)
{
    return isPrivilegedName(name.utf16(), name.size());
}

bool isPrivilegedAlias(QByteArrayView name)
{
    return isPrivilegedName(reinterpret_cast<const uchar *>(name.data()), name.size());
}

} // namespace rostrel
