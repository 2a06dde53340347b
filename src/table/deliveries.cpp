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
    if (member.size() >= 9 && QLatin1String(member.first(9).data(), 9).compare(QLatin1String(":include:"),
                                                                              Qt::CaseInsensitive) == 0)
        return Delivery::Include;
    return Delivery::Address;
}

bool isPrivilegedAlias(QStringView name)
{
    static const char *const privileged[]
            = {"root", "postmaster", "abuse", "mailer-daemon", "hostmaster", "webmaster", "security"};
    // Only ASCII letters fold: "ROOT" is root, a look-alike in another
    // script is not (the mail system tells them apart as well).
    for (const char *known : privileged) {
        const QLatin1String knownName(known);
        if (name.size() != knownName.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; i < name.size() && same; ++i) {
            char16_t c = name.at(i).unicode();
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + (u'a' - u'A'));
            same = c == char16_t(knownName.at(i).unicode());
        }
        if (same)
            return true;
    }
    return false;
}

} // namespace rostrel
