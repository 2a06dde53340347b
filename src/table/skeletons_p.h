// Skeletons of names, as ICU's spoof checker makes them: two names whose
// skeletons are equal look alike. Private to table/ (lookalikes.cpp).
//
// Contract: SpoofChecker is the one way to ICU's spoof checker, and counts
// the checkers it opens and the skeletons it makes (work()), so that a
// caller can show that a table of ASCII names costs no ICU at all.
// AsciiSkeletons holds the skeleton of each of the 128 ASCII characters,
// asked of ICU one character at a time, once per process, at first use; an
// ASCII name's skeleton is then those of its characters one after the
// other, the same text as ICU's for the whole name. That holds because ICU
// maps each character of a name's NFD form on its own and puts the result
// in NFD again: pieces that each start where NFD keeps them apart from what
// comes before (a starter) join unchanged. A character whose skeleton
// starts otherwise is not held, and a name with it is ICU's to skeleton.

#ifndef ROSTREL_SKELETONS_P_H
#define ROSTREL_SKELETONS_P_H

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

struct USpoofChecker;

namespace rostrel {

class SpoofChecker
{
public:
    SpoofChecker();
    ~SpoofChecker();
    SpoofChecker(const SpoofChecker &) = delete;
    SpoofChecker &operator=(const SpoofChecker &) = delete;

    bool isOpen() const { return checker != nullptr; }
    // ICU's skeleton of `text`; `text` itself where ICU fails.
    QString skeleton(const QString &text) const;
    // True when `name` is less than moderately restrictive: Latin with Han,
    // kana, Hangul or one other script passes, Latin with Cyrillic does not.
    bool mixesScripts(const QString &name) const;

    // What this process has asked of ICU's spoof checker so far.
    struct Work
    {
        qint64 checkersOpened = 0;
        qint64 skeletonsMade = 0;
    };
    static Work work();

private:
    USpoofChecker *checker = nullptr;
};

class AsciiSkeletons
{
public:
    // The skeletons, made with `spoof` the first time this is asked.
    static const AsciiSkeletons &of(const SpoofChecker &spoof);

    // True when `c`, an ASCII character, has its skeleton here.
    bool holds(char c) const { return pieces[index(c)].held; }
    // The skeleton of `c`, where holds(c).
    QStringView of(char c) const
    {
        return QStringView(units).sliced(pieces[index(c)].start, pieces[index(c)].size);
    }
    // The skeleton of `ascii`, an ASCII name, or none where a character of
    // it is not held.
    std::optional<QString> skeletonOf(QByteArrayView ascii) const;

private:
    explicit AsciiSkeletons(const SpoofChecker &spoof);
    static qsizetype index(char c) { return qsizetype(uchar(c) & 0x7f); }

    struct Piece
    {
        qsizetype start = 0; // into units
        qsizetype size = 0;
        bool held = false;
    };
    QString units;
    Piece pieces[128];
};

} // namespace rostrel

#endif // ROSTREL_SKELETONS_P_H
