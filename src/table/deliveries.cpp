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

// Only ASCII letters fold: "ROOT" is root, a look-alike in another script
// is not (the mail system tells them apart as well). `Char` is char16_t or
// uchar.
template <typename Char>
bool isNamed(const Char *name, QLatin1String known)
{
    for (qsizetype i = 0; i < known.size(); ++i) {
        char16_t c = name[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + (u'a' - u'A'));
        if (c != char16_t(known.at(i).unicode()))
            return false;
    }
    return true;
}

// Most names have none of the sizes of the privileged ones; the size picks
// the one or two to compare.
template <typename Char>
bool isPrivilegedName(const Char *name, qsizetype size)
{
    switch (size) {
    case 4:
        return isNamed(name, QLatin1String("root"));
    case 5:
        return isNamed(name, QLatin1String("abuse"));
    case 8:
        return isNamed(name, QLatin1String("security"));
    case 9:
        return isNamed(name, QLatin1String("webmaster"));
    case 10:
        return isNamed(name, QLatin1String("postmaster")) || isNamed(name, QLatin1String("hostmaster"));
    case 13:
        return isNamed(name, QLatin1String("mailer-daemon"));
    default:
        return false;
    }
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
