// Deliveries and privileged aliases (declared in deliveries.h).

#include "table/deliveries.h"

#include "table/memberreading.h"

#include <QLatin1String>
#include <QList>

#include <algorithm>

namespace rostrel {

namespace {

// The bytes that may make a member more than one delivery, or make its
// address other than its text: white space, a quote, a comment, angle
// brackets (a stray ">" too), a domain literal, an escape and what parts
// addresses.
struct PlainBytes
{
    bool plain[256] = {};

    constexpr PlainBytes()
    {
        for (int b = 0; b < 256; ++b)
            plain[b] = true;
        for (const char c : {' ', '\t', '\n', '\v', '\f', '\r', '"', '(', '<', '>', '[', '\\', ';'})
            plain[uchar(c)] = false;
    }
};

constexpr PlainBytes plainBytes;

bool isPlain(QByteArrayView text)
{
    for (const char c : text)
        if (!plainBytes.plain[uchar(c)])
            return false;
    return true;
}

// What an address delivers to, by how it begins.
Delivery deliveryOfAddress(QByteArrayView address)
{
    if (address.startsWith('|'))
        return Delivery::Command;
    if (address.startsWith('/'))
        return Delivery::File;
    if (address.size() >= 9 && address.front() == ':'
        && QLatin1String(address.first(9).data(), 9).compare(QLatin1String(":include:"), Qt::CaseInsensitive)
                == 0)
        return Delivery::Include;
    return Delivery::Address;
}

} // namespace

Delivery deliveryOf(QStringView delivery)
{
    return deliveryOf(QByteArrayView(delivery.toUtf8()));
}

Delivery deliveryOf(QByteArrayView delivery)
{
    // A plain delivery is its own address.
    if (isPlain(delivery))
        return deliveryOfAddress(delivery);
    return deliveryOfAddress(deliveredAddress(delivery));
}

bool marksDeliveriesOf(MapForm form)
{
    return form == MapForm::Aliases;
}

bool deliversBeyondAddresses(QByteArrayView member)
{
    // A plain member is one delivery, its own address.
    if (isPlain(member))
        return deliveryOfAddress(member) != Delivery::Address;
    const QList<QByteArrayView> deliveries = deliveriesIn(member);
    return std::any_of(deliveries.cbegin(), deliveries.cend(),
                       [](QByteArrayView delivery) { return deliveryOf(delivery) != Delivery::Address; });
}

bool mayDeliverBeyondAddresses(QByteArrayView member)
{
    // A plain member holds no ";" nor angle brackets.
    if (isPlain(member))
        return deliveryOfAddress(member) != Delivery::Address;
    return mayBeReadWithOthers(member) || deliversBeyondAddresses(member);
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

MarkedName markedName(QByteArrayView name, MapForm form)
{
    if (form == MapForm::Virtual) {
        if (name.startsWith('@'))
            return MarkedName::CatchAll;
        name = virtualUserPart(name);
    }
    return isPrivilegedAlias(name) ? MarkedName::Privileged : MarkedName::None;
}

} // namespace rostrel
