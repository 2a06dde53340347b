// Skeletons of names (declared in skeletons_p.h).

#include "table/skeletons_p.h"

#include <QList>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <atomic>

namespace rostrel {

namespace {

std::atomic<qint64> checkersOpened = 0;
std::atomic<qint64> skeletonsMade = 0;

const UChar *utf16(const QString &text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

} // namespace

SpoofChecker::SpoofChecker()
{
    UErrorCode status = U_ZERO_ERROR;
    USpoofChecker *opened = uspoof_open(&status);
    ++checkersOpened;
    uspoof_setChecks(opened, USPOOF_RESTRICTION_LEVEL, &status);
    // Latin with Han, kana, Hangul or one other script, as names are
    // written in much of the world, passes; Latin with Cyrillic does not.
    uspoof_setRestrictionLevel(opened, USPOOF_MODERATELY_RESTRICTIVE);
    if (U_SUCCESS(status))
        checker = opened;
    else
        uspoof_close(opened);
}

SpoofChecker::~SpoofChecker()
{
    uspoof_close(checker);
}

QString SpoofChecker::skeleton(const QString &text) const
{
    ++skeletonsMade;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result;
    uspoof_getSkeletonUnicodeString(checker, 0, icu::UnicodeString(false, utf16(text), int32_t(text.size())),
                                    result, &status);
    if (U_FAILURE(status))
        return text;
    return QString(reinterpret_cast<const QChar *>(result.getBuffer()), result.length());
}

bool SpoofChecker::mixesScripts(const QString &name) const
{
    UErrorCode status = U_ZERO_ERROR;
    const int32_t found = uspoof_check2(checker, utf16(name), int32_t(name.size()), nullptr, &status);
    return U_SUCCESS(status) && (found & USPOOF_RESTRICTION_LEVEL) != 0;
}

SpoofChecker::Work SpoofChecker::work()
{
    return {checkersOpened.load(), skeletonsMade.load()};
}

const AsciiSkeletons &AsciiSkeletons::of(const SpoofChecker &spoof)
{
    static const AsciiSkeletons skeletons(spoof);
    return skeletons;
}

AsciiSkeletons::AsciiSkeletons(const SpoofChecker &spoof)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    for (qsizetype c = 0; c < 128; ++c) {
        const QString skeleton = spoof.skeleton(QString{QChar(char16_t(c))});
        // A piece that starts with a character that NFD would move in front
        // of the piece before it, or join to it, is left to ICU.
        const bool starts = skeleton.isEmpty()
                || (U_SUCCESS(status) && nfd->hasBoundaryBefore(UChar32(skeleton.toUcs4().at(0))));
        pieces[c] = {units.size(), skeleton.size(), spoof.isOpen() && starts};
        units += skeleton;
    }
}

std::optional<QString> AsciiSkeletons::skeletonOf(QByteArrayView ascii) const
{
    QString skeleton;
    for (char c : ascii) {
        if (!holds(c))
            return std::nullopt;
        skeleton += of(c);
    }
    return skeleton;
}

} // namespace rostrel
