// Reading the rows of a large sheet on several threads (declared in
// sheetpieces_p.h).

#include "sheet/sheetpieces_p.h"

#include <QThread>

#include <cstring>

namespace rostrel {

namespace {

Cutting current;

// The elements kept with their start tags: the rows' element must be one
// of them (in a sheet it lies two to four levels down).
constexpr int keptDepth = 8;
// The longest start tag kept; all of them together are bounded by
// keptDepth times this.
constexpr qsizetype maxKeptTag = qsizetype(64) << 10;
constexpr qint64 blockBytes = qint64(256) << 10;

// The UTF-16 code units that the UTF-8 bytes `data` decode to, as the XML
// reader counts characters: each byte but a continuation byte starts one,
// and a four-byte sequence stands for two.
qint64 utf16Units(const char *data, qint64 size)
{
    qint64 units = 0;
    for (qint64 i = 0; i < size; ++i) {
        const auto byte = quint8(data[i]);
        units += (byte & 0xc0) != 0x80;
        units += byte >= 0xf0;
    }
    return units;
}

// The qualified name at the start of start tag `tag` ("<table:table-row ...").
QByteArray nameOf(const QByteArray &tag)
{
    qsizetype end = 1;
    while (end < tag.size() && !strchr(" \t\r\n/>", tag.at(end)))
        ++end;
    return tag.mid(1, end - 1);
}

qint64 findByte(const char *data, qint64 from, qint64 size, char c)
{
    const void *found = memchr(data + from, c, size_t(size - from));
    return found ? static_cast<const char *>(found) - data : size;
}

} // namespace

std::atomic<qint64> SplittingDevice::made = 0;

Cutting cutting()
{
    return current;
}

void setCutting(const Cutting &chosen)
{
    current = chosen;
}

int pieceThreads()
{
    const int cores = QThread::idealThreadCount();
    return cores < 2 ? 0 : qMin(cores - 1, 8);
}

SplittingDevice::SplittingDevice(BoundedDevice &source) : source(source)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool SplittingDevice::takeChildren(qint64 characterOffset, QStringView qualifiedName, Mode chosen)
{
    if (cutAsked || gaveUp)
        return false;
    cutAsked = true;
    askedAt = handed;
    mode = chosen;
    const QByteArray name = qualifiedName.toUtf8();
    for (qsizetype i = 0; i < opened.size(); ++i)
        if (opened.at(i).characterEnd == characterOffset && opened.at(i).name == name) {
            containerDepth = int(i) + 1;
            return true;
        }
    cutAsked = false;
    gaveUp = true;
    return false;
}

// Follows the XML as far as telling where each tag begins and ends, and
// whether it is a start, an end or an empty tag: a tag ends at ">" but not
// inside a quoted value, a comment at "-->", a CDATA section at "]]>", a
// processing instruction at "?>". A declaration (<!DOCTYPE) stops it: the
// reader refuses one anyway.
void SplittingDevice::lex(const char *data, qint64 size, qint64 position)
{
    const auto before = [&](qint64 i, int back) {
        return i - back >= 0 ? data[i - back] : last[sizeof last - (back - i)];
    };
    qint64 counted = 0; // characters counted up to data[counted]
    if (position == 0 && size >= 3 && memcmp(data, "\xef\xbb\xbf", 3) == 0)
        counted = 3;
    const auto countTo = [&](qint64 end) {
        if (!cutAsked) {
            characters += utf16Units(data + counted, end - counted);
            counted = end;
        }
    };
    for (qint64 i = 0; i < size && !gaveUp;) {
        switch (lexing) {
        case Lexing::Text:
            i = findByte(data, i, size, '<');
            if (i < size) {
                tagStart = position + i;
                tokenEnded(tagStart);
                lexing = Lexing::TagStart;
                ++i;
            }
            break;
        case Lexing::TagStart: {
            const char c = data[i];
            if (c == '/') {
                lexing = Lexing::EndTag;
                ++i;
            } else if (c == '!') {
                lexing = Lexing::Markup;
                markup.clear();
                ++i;
            } else if (c == '?') {
                lexing = Lexing::Instruction;
                ++i;
            } else {
                lexing = Lexing::StartTag;
                keepTag = !cutAsked && depth < keptDepth;
                tag = keepTag ? QByteArray("<") : QByteArray();
            }
            break;
        }
        case Lexing::StartTag:
        case Lexing::Quoted: {
            const qint64 at = lexing == Lexing::Quoted ? findByte(data, i, size, quote)
                                                       : findFirstOf(data, i, size, '"', '\'', '>');
            if (keepTag)
                tag.append(data + i, at - i + (at < size ? 1 : 0));
            if (keepTag && tag.size() > maxKeptTag)
                gaveUp = true;
            if (at == size) {
                i = size;
                break;
            }
            if (lexing == Lexing::Quoted) {
                lexing = Lexing::StartTag;
            } else if (data[at] != '>') {
                lexing = Lexing::Quoted;
                quote = data[at];
            } else {
                countTo(at + 1);
                startTagEnded(before(at, 1) == '/');
                tokenEnded(position + at + 1);
                lexing = Lexing::Text;
            }
            i = at + 1;
            break;
        }
        case Lexing::EndTag: {
            const qint64 at = findByte(data, i, size, '>');
            if (at < size) {
                endTagEnded();
                tokenEnded(position + at + 1);
                lexing = Lexing::Text;
            }
            i = at + 1;
            break;
        }
        case Lexing::Markup:
            // "<!" and what follows: "--" opens a comment, "[CDATA[" a
            // CDATA section; anything else is a declaration.
            markup += data[i++];
            if (markup == "--")
                lexing = Lexing::Comment;
            else if (markup == "[CDATA[")
                lexing = Lexing::CData;
            else if (markup != "-" && !QByteArrayView("[CDATA[").startsWith(markup))
                gaveUp = true;
            break;
        case Lexing::Comment:
        case Lexing::CData:
        case Lexing::Instruction: {
            const qint64 at = findByte(data, i, size, '>');
            if (at == size) {
                i = size;
                break;
            }
            const bool ends = lexing == Lexing::Comment ? before(at, 1) == '-' && before(at, 2) == '-'
                    : lexing == Lexing::CData           ? before(at, 1) == ']' && before(at, 2) == ']'
                                                        : before(at, 1) == '?';
            // The closing bytes follow the opening ones: "<!-->" ends nothing.
            const qint64 closer = position + at - (lexing == Lexing::Instruction ? 1 : 2);
            const qint64 body = tagStart + (lexing == Lexing::Comment ? 4 : lexing == Lexing::CData ? 9 : 2);
            if (ends && closer >= body) {
                tokenEnded(position + at + 1);
                lexing = Lexing::Text;
            }
            i = at + 1;
            break;
        }
        }
    }
    countTo(size);
    lexed = position + size;
    tokenEnded(-1);
    const qint64 keep = qMin<qint64>(size, sizeof last);
    memmove(last, last + keep, sizeof last - keep);
    memcpy(last + sizeof last - keep, data + size - keep, size_t(keep));
}

// A piece of XML (a text, a tag, a comment) ends at `end`, or goes on past
// what was lexed (-1): one longer than the XML reader may hold fails the
// cutting, and the member is read again as a whole, by a BoundedDevice
// that follows the lengths itself.
void SplittingDevice::tokenEnded(qint64 end)
{
    if ((end < 0 ? lexed : end) - tokenStart > maxTokenBytes) {
        failure = true;
        gaveUp = true;
    }
    if (end >= 0)
        tokenStart = end;
}

void SplittingDevice::startTagEnded(bool empty)
{
    // A child of the container that begins after all that was handed on.
    if (cutAsked && !containerEnded && depth == containerDepth && tagStart >= askedAt) {
        if (firstCut < 0)
            firstCut = nextCut = tagStart;
        else if (mode == Mode::Pieces
                 && tagStart - (cuts.isEmpty() ? nextCut : cuts.last()) >= current.pieceBytes)
            cuts.append(tagStart);
    }
    if (empty)
        return;
    ++depth;
    if (depth <= keptDepth && !cutAsked)
        opened.append({tag, nameOf(tag), characters});
}

void SplittingDevice::endTagEnded()
{
    if (cutAsked && !containerEnded && depth == containerDepth) {
        containerEnded = true;
        containerEnd = tagStart;
    }
    if (depth <= keptDepth && depth == opened.size() && !cutAsked)
        opened.removeLast();
    if (--depth < 0)
        gaveUp = true;
}

bool SplittingDevice::fill()
{
    if (sourceEnded)
        return false;
    const qsizetype at = buffer.size();
    buffer.resize(at + blockBytes);
    const qint64 got = source.read(buffer.data() + at, blockBytes);
    buffer.resize(at + qMax<qint64>(got, 0));
    if (got <= 0) {
        sourceEnded = true;
        return false;
    }
    if (!gaveUp && !containerEnded)
        lex(buffer.constData() + at, got, bufferStart + at);
    else
        lexed = bufferStart + buffer.size();
    return true;
}

QByteArray SplittingDevice::closing() const
{
    QByteArray tags;
    for (int i = containerDepth - 1; i >= 0; --i)
        tags += "</" + opened.at(i).name + '>';
    return tags;
}

QByteArray SplittingDevice::prologue() const
{
    QByteArray tags;
    for (int i = 0; i < containerDepth; ++i)
        tags += opened.at(i).startTag;
    return tags;
}

// Hands on buffered bytes from `handed` up to `end`, dropping them.
qint64 SplittingDevice::fromBuffer(char *data, qint64 maxSize, qint64 end)
{
    const qint64 count = qMin(maxSize, end - handed);
    memcpy(data, buffer.constData() + (handed - bufferStart), size_t(count));
    handed += count;
    return count;
}

qint64 SplittingDevice::readData(char *data, qint64 maxSize)
{
    if (!cutAsked || (cutDone && mode == Mode::Skip && containerEnded) || (cutAsked && !cutDone && gaveUp)) {
        // Through, as the source gives it; what was read ahead first.
        if (handed < bufferStart + buffer.size())
            return fromBuffer(data, maxSize, bufferStart + buffer.size());
        buffer.resize(0);
        bufferStart = handed;
        // The XML reader takes a first read of fewer than 4 bytes for the end.
        const qint64 through = handed == 0 ? qMax<qint64>(current.throughBytes, 4) : current.throughBytes;
        const qint64 got = source.read(data, cutAsked ? maxSize : qMin(maxSize, through));
        if (got > 0) {
            if (!cutAsked)
                lex(data, got, handed);
            handed += got;
            lexed = handed;
        }
        bufferStart = handed;
        return got;
    }
    if (streamEnded) {
        const qint64 count = qMin<qint64>(maxSize, ending.size() - endingAt);
        memcpy(data, ending.constData() + endingAt, size_t(count));
        endingAt += count;
        return count;
    }
    // Read ahead to the first child that follows: the cut.
    while (firstCut < 0 && !containerEnded && !gaveUp && lexed - handed <= maxPieceBytes && fill()) { }
    if (firstCut < 0) {
        gaveUp = true; // no child to cut at: through, as it is
        return readData(data, maxSize);
    }
    if (handed < firstCut)
        return fromBuffer(data, maxSize, firstCut);
    cutDone = true;
    if (mode == Mode::Pieces) {
        // All that follows is read here, and its lengths followed here.
        source.stopFollowing();
        streamEnded = true;
        ending = closing();
        head = prologue();
        buffer.remove(0, firstCut - bufferStart);
        bufferStart = firstCut;
        return readData(data, maxSize);
    }
    // Skip: to the container's end tag, then on from there.
    while (!containerEnded) {
        buffer.resize(0);
        bufferStart = lexed;
        if (!fill())
            return 0; // cut short: the reader says so
    }
    buffer.remove(0, containerEnd - bufferStart);
    bufferStart = containerEnd;
    handed = containerEnd;
    return readData(data, maxSize);
}

bool SplittingDevice::nextPiece(QByteArray &piece)
{
    if (!cut() || failed())
        return false;
    if (containerEnded && cuts.isEmpty() && nextCut >= containerEnd)
        return false;
    while (cuts.isEmpty() && !containerEnded) {
        if (gaveUp || lexed - nextCut > maxPieceBytes || !fill()) {
            failure = true; // a child too long, or the member cut short
            return false;
        }
    }
    const qint64 end = cuts.isEmpty() ? containerEnd : cuts.takeFirst();
    if (end - nextCut > maxPieceBytes) {
        failure = true;
        return false;
    }
    piece = head;
    piece.append(buffer.constData() + (nextCut - bufferStart), end - nextCut);
    piece += ending;
    buffer.remove(0, end - bufferStart);
    bufferStart = end;
    nextCut = end;
    handed = end;
    ++made;
    return true;
}

void SplittingDevice::drain()
{
    // What follows the rows' element, from its end tag on, is kept where
    // all the pieces were made.
    const bool keep = cut() && containerEnded && nextCut == containerEnd && bufferStart == containerEnd;
    if (keep)
        tail = buffer;
    gaveUp = true; // nothing more to follow
    buffer.resize(0);
    bufferStart = lexed;
    while (fill()) {
        if (keep && tail.size() <= maxPieceBytes)
            tail += buffer;
        buffer.resize(0);
    }
    tailKept = keep && tail.size() <= maxPieceBytes && !failed();
}

bool SplittingDevice::tailDocument(QByteArray &document) const
{
    if (!tailKept)
        return false;
    document = prologue() + tail;
    return true;
}

SplittingDevice *splitterOf(QXmlStreamReader &xml)
{
    return dynamic_cast<SplittingDevice *>(xml.device());
}

bool enterPiece(QXmlStreamReader &xml, int depth)
{
    for (int level = 0; level < depth; ++level)
        if (!xml.readNextStartElement())
            return false;
    return true;
}

ReplayedSink::ReplayedSink(const SheetRowSink &take) : take(take)
{
    wrapped = [this](qsizetype row, const QList<SheetCell> &cells) {
        const qint64 call = calls++;
        if (call < handed)
            return !(stopped && call == handed - 1);
        ++handed;
        stopped = !this->take(row, cells);
        return !stopped;
    };
}

} // namespace rostrel
