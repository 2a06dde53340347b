// What the sheet readers share (declared in sheetinput_p.h).

#include "sheet/sheetinput_p.h"
#include "sheet/sheetpieces_p.h"

#include "files/wholefile.h"
#include "text/text.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <zlib.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <string_view>

namespace rostrel {

BoundedDevice::BoundedDevice(QIODevice *source, qint64 &budget) : source(source), budget(budget)
{
    open(QIODevice::ReadOnly);
}

qint64 BoundedDevice::readData(char *data, qint64 maxSize)
{
    if (overBudget || readFailed)
        return -1;
    // One byte more than the budget allows tells a member that ends right
    // at the bound from one that goes on past it.
    const qint64 got = source->read(data, qMin(maxSize, budget + 1));
    if (got < 0) {
        readFailed = true;
        return -1;
    }
    if (got > budget) {
        overBudget = true;
        return -1;
    }
    budget -= got;
    followRead(data, got);
    return stopped() ? -1 : got;
}

void BoundedDevice::followRead(const char *data, qint64 size)
{
    if (unitBytes == 0 && size > 0) {
        // The first bytes of XML are "<" or a byte order mark (the XML
        // reader reads four bytes first).
        const QByteArrayView head(data, qMin<qint64>(size, 4));
        const bool wide = head == QByteArrayView("\xff\xfe\0\0", 4) || head == QByteArrayView("<\0\0\0", 4);
        const bool wideBig
                = head == QByteArrayView("\0\0\xfe\xff", 4) || head == QByteArrayView("\0\0\0<", 4);
        const bool doubled = head.startsWith("\xff\xfe") || head.startsWith(QByteArrayView("<\0", 2));
        const bool doubledBig = head.startsWith("\xfe\xff") || head.startsWith(QByteArrayView("\0<", 2));
        unitBytes = wide || wideBig ? 4 : doubled || doubledBig ? 2 : 1;
        bigEndian = wideBig || (!wide && doubledBig);
    }
    if (unitBytes == 1) {
        follow(data, size);
        return;
    }
    units.resize(0);
    for (qint64 i = 0; i < size; ++i) {
        cutUnit += data[i];
        if (cutUnit.size() < unitBytes)
            continue;
        quint32 value = 0;
        for (int k = 0; k < unitBytes; ++k)
            value |= quint32(quint8(cutUnit.at(bigEndian ? unitBytes - 1 - k : k))) << (8 * k);
        units += value < 0x80 ? char(value) : 'x';
        cutUnit.resize(0);
    }
    follow(units.constData(), units.size());
}

bool BoundedDevice::endsAt(const char *data, qint64 at, const char *text, int size) const
{
    for (int k = 0; k < size; ++k) {
        const qint64 position = at - (size - 1 - k);
        const char c = position >= 0 ? data[position] : recent[qint64(sizeof recent) + position];
        if (c != text[k])
            return false;
    }
    return true;
}

bool BoundedDevice::grow(qint64 count)
{
    tokenBytes += count;
    if (tokenBytes > maxTokenBytes && following)
        longToken = true;
    return !longToken;
}

void BoundedDevice::refuse(const QString &why, qint64 at)
{
    shapeFault = QStringLiteral(" %1 (at byte %2), which no spreadsheet does")
                         .arg(why, QString::number((followed + at) * unitBytes));
}

bool BoundedDevice::attributeStarts(qint64 at)
{
    if (endTag)
        return true;
    ++tagAttributes;
    if (tagAttributes > maxTagAttributes)
        refuse(QStringLiteral("has an element of more than %1 attributes").arg(maxTagAttributes), at);
    else if (openAttributes + tagAttributes > maxOpenAttributes)
        refuse(QStringLiteral("has more than %1 attributes on an element and the elements it lies in")
                       .arg(maxOpenAttributes),
               at);
    return shapeFault.isEmpty();
}

bool BoundedDevice::tagEnded(const char *data, qint64 at)
{
    if (endTag) {
        // A stray end tag is the XML reader's to refuse.
        if (depth > 0) {
            --depth;
            openAttributes -= openElements[depth].attributes;
            openTagBytes -= openElements[depth].tagBytes;
        }
        return true;
    }
    if (endsAt(data, at, "/>", 2))
        return true; // empty: it opens nothing
    if (depth == maxXmlDepth) {
        refuse(QStringLiteral("nests its elements more than %1 deep").arg(maxXmlDepth), at);
        return false;
    }
    if (openTagBytes + tokenBytes > maxOpenTagBytes) {
        refuse(QStringLiteral("has start tags of more than %1 on an element and the elements it lies in")
                       .arg(byteCount(maxOpenTagBytes)),
               at);
        return false;
    }
    openElements[depth++] = {tagAttributes, tokenBytes};
    openAttributes += tagAttributes;
    openTagBytes += tokenBytes;
    return true;
}

// Follows the XML as far as telling where a token ends: a tag at ">" but
// not inside a quoted attribute value, a comment at "-->", a CDATA section
// at "]]>", a processing instruction at "?>", a text at "<". Runs of text
// and of quoted values are skipped with memchr: a sheet is mostly those.
// A plain tag ("<" and a name, or "</") is a start, end or empty tag; each
// quoted value in a start tag is one attribute's.
void BoundedDevice::follow(const char *data, qint64 size)
{
    const auto find = [&](qint64 from, char c) {
        const void *found = memchr(data + from, c, size_t(size - from));
        return found ? static_cast<const char *>(found) - data : size;
    };
    for (qint64 i = 0; i < size && !stopped();) {
        switch (lexing) {
        case Lexing::Text: {
            // Tags often follow one another: no search for those.
            const qint64 at = data[i] == '<' ? i : find(i, '<');
            if (!grow(at - i) || at == size) {
                i = at;
                break;
            }
            lexing = Lexing::Tag;
            tokenBytes = 1;
            i = at + 1;
            break;
        }
        case Lexing::Quoted: {
            const qint64 at = find(i, quote);
            if (!grow(at - i + (at < size ? 1 : 0)) || at == size) {
                i = at;
                break;
            }
            lexing = Lexing::Tag;
            i = at + 1;
            break;
        }
        case Lexing::Tag: {
            if (tokenBytes == 1) {
                plainTag = data[i] != '!' && data[i] != '?';
                endTag = data[i] == '/';
                tagAttributes = 0;
            }
            if (plainTag || tokenBytes >= 9) {
                // Where "<!--", "<![CDATA[" or "<?" can no longer show:
                // only a quote or the end matter.
                qint64 at = i;
                // A short name ("<a>", "</row>") is found at once.
                while (at < i + 8 && at < size && data[at] != '"' && data[at] != '\'' && data[at] != '>')
                    ++at;
                if (at == i + 8)
                    at = findFirstOf(data, at, size, '"', '\'', '>');
                if (!grow(at - i + (at < size ? 1 : 0)) || at == size) {
                    i = at;
                    break;
                }
                if (data[at] == '>') {
                    if (plainTag && !tagEnded(data, at))
                        break;
                    lexing = Lexing::Text;
                    tokenBytes = 0;
                } else {
                    if (plainTag && !attributeStarts(at))
                        break;
                    lexing = Lexing::Quoted;
                    quote = data[at];
                }
                i = at + 1;
                break;
            }
            const char c = data[i];
            // "<!" opens a comment ("<!--"), a CDATA section ("<![") or
            // a declaration ("<!DOCTYPE"), which the XML reader would
            // parse whole before it says it is there: some of a DTD's, in
            // a time that grows with the square of their count.
            if (tokenBytes == 2 && c != '-' && c != '[') {
                shapeFault = QStringLiteral(": ") + declaresDocumentType();
                break;
            }
            grow(1);
            if (c == '-' && endsAt(data, i, "<!--", 4)) {
                lexing = Lexing::Comment;
            } else if (c == '[' && endsAt(data, i, "<![CDATA[", 9)) {
                lexing = Lexing::CData;
            } else if (c == '?' && endsAt(data, i, "<?", 2)) {
                lexing = Lexing::Instruction;
            } else if (c == '"' || c == '\'') {
                lexing = Lexing::Quoted;
                quote = c;
            } else if (c == '>') {
                lexing = Lexing::Text;
                tokenBytes = 0;
            }
            ++i;
            break;
        }
        case Lexing::Comment:
        case Lexing::CData:
        case Lexing::Instruction: {
            const qint64 at = find(i, '>');
            if (!grow(at - i + (at < size ? 1 : 0)) || at == size) {
                i = at;
                break;
            }
            if (lexing == Lexing::Comment         ? endsAt(data, at, "-->", 3)
                        : lexing == Lexing::CData ? endsAt(data, at, "]]>", 3)
                                                  : endsAt(data, at, "?>", 2)) {
                lexing = Lexing::Text;
                tokenBytes = 0;
            }
            i = at + 1;
            break;
        }
        }
    }
    // The last bytes, for a token that ends in the next read.
    const qint64 keep = qMin<qint64>(size, sizeof recent);
    memmove(recent, recent + keep, sizeof recent - keep);
    memcpy(recent + sizeof recent - keep, data + size - keep, keep);
    followed += size;
}

std::unique_ptr<QIODevice> openSheetFile(const QString &fileName, QString &error)
{
    // A zip is read where its directory says, at the end: a regular file is
    // read in place; anything else is first read whole.
    if (fileName != QLatin1String("-") && QFileInfo(fileName).isFile()) {
        auto file = std::make_unique<QFile>(fileName);
        if (!file->open(QIODevice::ReadOnly)) {
            error = QStringLiteral("can't be opened: ") + file->errorString();
            return nullptr;
        }
        if (file->size() > maxSheetFileBytes) {
            error = QStringLiteral("it holds more than ") + byteCount(maxSheetFileBytes);
            return nullptr;
        }
        return file;
    }
    WholeFile whole = readWholeFile(fileName, maxSheetFileBytes);
    if (!whole.isRead()) {
        error = (whole.opened ? QStringLiteral("can't be read: ") : QStringLiteral("can't be opened: "))
                + whole.error;
        return nullptr;
    }
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(whole.bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

qint64 inflationBound(qint64 fileBytes)
{
    constexpr qint64 mebibyte = qint64(1) << 20;
    if (fileBytes >= maxInflatedBytes / inflationRatio)
        return maxInflatedBytes;
    const qint64 bound = qMax(minInflatedBytes, fileBytes * inflationRatio);
    return (bound + mebibyte - 1) / mebibyte * mebibyte; // a round number, for the message
}

namespace {

// The first member of `zip` whose name an earlier one has already, as a
// member is looked up (without case), or "": every program reads another
// copy of it.
QString memberNamedTwice(QuaZip &zip)
{
    QSet<QString> seen;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        const QString folded = name.toCaseFolded();
        if (seen.contains(folded))
            return escapeControls(name);
        seen.insert(folded);
    }
    return QString();
}

} // namespace

ZipInput::ZipInput(QIODevice *file) : file(file)
{ }

ZipInput::~ZipInput()
{
    if (inflating && inflating->joinable())
        inflating->join();
}

bool ZipInput::open(QString &error)
{
    zip = std::make_unique<QuaZip>(file);
    zip->setAutoClose(false);
    if (!zip->open(QuaZip::mdUnzip)) {
        error = QStringLiteral("it is no zip file, or a damaged or cut-short one");
        return false;
    }
    if (const QString twice = memberNamedTwice(*zip); !twice.isEmpty()) {
        error = QStringLiteral("it holds the member %1 twice, and which copy is the sheet can't be told "
                               "(LibreOffice reads the last one); save it again from the spreadsheet "
                               "program")
                        .arg(twice);
        return false;
    }
    budget = inflationBound(file->size());
    return true;
}

bool ZipInput::has(const QString &member) const
{
    return zip->setCurrentFile(member, QuaZip::csInsensitive);
}

namespace {

// The bytes of a member inflated ahead, read as they would be out of the
// zip: the read fails at their end where inflating failed there.
class MemberBytes : public QIODevice
{
public:
    explicit MemberBytes(const InflatedMember &held) : held(held) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool allGiven() const { return at == held.bytes.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (allGiven())
            return held.damaged ? -1 : 0;
        const qint64 count = qMin(maxSize, held.bytes.size() - at);
        memcpy(data, held.bytes.constData() + at, size_t(count));
        at += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const InflatedMember &held;
    qint64 at = 0;
};

// The bytes of a member as they inflate, for a second thread to read as
// they come: a read waits for more until the last are there. What it
// hands on is summed for the checksum and looked through for a word.
class InflatingBytes : public QIODevice
{
public:
    InflatingBytes(const char *base, const QByteArray &word) : base(base), word(word)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    // `count` bytes are there; `last` where no more follow.
    void inflated(qint64 count, bool last)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ready = count;
        finished = last;
        more.notify_one();
    }

    quint32 crc = 0;
    bool mentioned = false;
    bool longToken = false;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        qint64 available = 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            more.wait(lock, [this] { return finished || ready > at; });
            available = ready - at;
        }
        const qint64 count = qMin(maxSize, available);
        if (count <= 0)
            return 0;
        memcpy(data, base + at, size_t(count));
        crc = quint32(crc32(crc, reinterpret_cast<const Bytef *>(base + at), uInt(count)));
        if (!mentioned && !word.isEmpty()) {
            // From far enough back to find it across two reads.
            const qint64 from = qMax<qint64>(0, at - (word.size() - 1));
            mentioned = std::string_view(base + from, size_t(at + count - from))
                                .find(std::string_view(word.constData(), size_t(word.size())))
                    != std::string_view::npos;
        }
        at += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const char *base;
    const QByteArray word;
    std::mutex mutex;
    std::condition_variable more;
    qint64 ready = 0;
    qint64 at = 0;
    bool finished = false;
};

QString xmlFailure(const QString &what, const QXmlStreamReader &xml)
{
    if (xml.error() == QXmlStreamReader::CustomError)
        return what + QStringLiteral(": ") + xml.errorString();
    return QStringLiteral("%1 is no well-formed XML (line %2, column %3: %4)")
            .arg(what, QString::number(xml.lineNumber()), QString::number(xml.columnNumber()),
                 xml.errorString());
}

// Parses what `device` gives, and says what went wrong, if anything.
QString parseBounded(BoundedDevice &device, QIODevice *readFrom, const QString &what, qint64 bound,
                     const std::function<void(QXmlStreamReader &xml)> &parse)
{
    QXmlStreamReader xml(readFrom);
    if (openDocument(xml))
        parse(xml);
    // Running out of budget or of inflatable data shows in the XML as its
    // premature end; the device tells which it was.
    if (device.exceeded())
        return QStringLiteral("%1 holds more than %2, more than a sheet of this file's size may")
                .arg(what, byteCount(bound));
    if (device.failed())
        return what + QStringLiteral(" is damaged: its data can't be read out of the zip");
    if (device.tokenTooLong())
        return QStringLiteral("%1 holds a piece of XML of more than %2 (a text, a comment or a tag)")
                .arg(what, byteCount(maxTokenBytes));
    if (!device.misshapen().isEmpty())
        return what + device.misshapen();
    if (xml.hasError())
        return xmlFailure(what, xml);
    return QString();
}

} // namespace

bool ZipInput::parse(const QString &member, const std::function<void(QXmlStreamReader &xml)> &parse,
                     QString &error)
{
    if (!has(member)) {
        error = QStringLiteral("it has no %1").arg(member);
        return false;
    }
    QuaZipFileInfo64 info;
    if (zip->getCurrentFileInfo(&info) && info.isEncrypted()) {
        error = QStringLiteral("%1 is encrypted: the file is password-protected").arg(member);
        return false;
    }
    // A large member may be cut into pieces (sheetpieces_p.h); where that
    // went wrong it is read again, as a whole, within the same budget.
    const qint64 budgetBefore = budget;
    const bool mayCut = pieceThreads() > 0 && qint64(info.uncompressedSize) >= cutting().minimalMemberBytes;
    bool again = false;
    error = readMember(member, parse, mayCut, again);
    if (again) {
        budget = budgetBefore;
        error = readMember(member, parse, false, again);
    }
    return error.isEmpty();
}

QString ZipInput::readMember(const QString &member, const std::function<void(QXmlStreamReader &xml)> &parse,
                             bool mayCut, bool &again)
{
    again = false;
    if (!has(member))
        return QStringLiteral("it has no %1").arg(member);
    if (const InflatedMember *held = inflated && inflated->member == member ? prefetched() : nullptr) {
        // Out of memory, the bytes and failures as reading out of the zip gives them.
        MemberBytes in(*held);
        const qint64 bound = inflationBound(file->size());
        BoundedDevice device(&in, budget);
        std::unique_ptr<SplittingDevice> splitter
                = mayCut ? std::make_unique<SplittingDevice>(device) : nullptr;
        QString error = parseBounded(device, splitter ? static_cast<QIODevice *>(splitter.get()) : &device,
                                     member, bound, parse);
        const bool toItsEnd = device.atEnd() && in.allGiven() && held->complete;
        if (error.isEmpty() && toItsEnd && held->checksumWrong)
            error = member + QStringLiteral(" is damaged: its checksum is wrong");
        again = splitter && splitter->anyCut() && (!error.isEmpty() || splitter->failed());
        return error;
    }
    QuaZipFile in(zip.get());
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 can't be read out of the zip: it is damaged").arg(member);
    const qint64 bound = inflationBound(file->size());
    BoundedDevice device(&in, budget);
    std::unique_ptr<SplittingDevice> splitter = mayCut ? std::make_unique<SplittingDevice>(device) : nullptr;
    QString error = parseBounded(device, splitter ? static_cast<QIODevice *>(splitter.get()) : &device,
                                 member, bound, parse);
    const bool toItsEnd = device.atEnd() && in.atEnd();
    in.close();
    // The checksum is checked only where the member was read to its end.
    if (error.isEmpty() && toItsEnd && in.getZipError() != UNZ_OK)
        error = member + QStringLiteral(" is damaged: its checksum is wrong");
    again = splitter && splitter->anyCut() && (!error.isEmpty() || splitter->failed());
    return error;
}

void ZipInput::prefetch(const QString &member, const QByteArray &word)
{
    if (inflating || !has(member))
        return;
    QuaZipFileInfo64 info;
    if (!zip->getCurrentFileInfo(&info) || info.isEncrypted()
        || (info.method != 0 && info.method != Z_DEFLATED) || qint64(info.uncompressedSize) > maxPrefetchBytes
        || qint64(info.compressedSize) > maxPrefetchBytes)
        return;
    QuaZipFile in(zip.get());
    int method = 0;
    int level = 0;
    if (!in.open(QIODevice::ReadOnly, &method, &level, true))
        return; // its reading out of the zip says why
    const QByteArray raw = in.read(qint64(info.compressedSize));
    in.close();
    if (raw.size() != qint64(info.compressedSize))
        return;
    inflated = std::make_unique<InflatedMember>();
    inflated->member = member;
    // Past the budget left now, the reading fails whatever follows.
    const qint64 declared = qint64(info.uncompressedSize);
    const qint64 wanted = qMin(declared, budget + 1);
    const quint32 crc = info.crc;
    InflatedMember *held = inflated.get();
    inflating = std::make_unique<std::thread>([held, raw, declared, wanted, crc, method, word] {
        held->bytes.resize(wanted);
        char *const base = held->bytes.data();
        // Its checksum, the lengths of its pieces of XML (as BoundedDevice
        // follows them) and the word are looked at on a second thread, as
        // the bytes inflate.
        InflatingBytes inflating(base, word);
        std::thread checking([&inflating] {
            qint64 unbounded = std::numeric_limits<qint64>::max() - 1;
            BoundedDevice following(&inflating, unbounded);
            QByteArray block(1 << 20, Qt::Uninitialized);
            while (following.read(block.data(), block.size()) > 0) { }
            inflating.longToken = following.tokenTooLong();
            while (inflating.read(block.data(), block.size()) > 0) { } // the rest, for the checksum
        });
        qint64 got = 0;
        if (method == 0) {
            got = qMin<qint64>(raw.size(), wanted);
            memcpy(base, raw.constData(), size_t(got));
            inflating.inflated(got, true);
        } else {
            z_stream stream{};
            if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
                held->damaged = true;
            } else {
                stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
                stream.avail_in = uInt(raw.size());
                while (got < wanted) {
                    stream.next_out = reinterpret_cast<Bytef *>(base + got);
                    stream.avail_out = uInt(qMin<qint64>(wanted - got, qint64(2) << 20));
                    const int result = inflate(&stream, Z_SYNC_FLUSH);
                    got = qint64(stream.total_out);
                    inflating.inflated(got, false);
                    if (result == Z_STREAM_END)
                        break;
                    if (result != Z_OK) {
                        held->damaged = true;
                        break;
                    }
                }
                inflateEnd(&stream);
            }
            inflating.inflated(got, true);
        }
        checking.join();
        held->bytes.resize(got);
        held->complete = !held->damaged && got == declared;
        held->checksumWrong = held->complete && inflating.crc != crc;
        held->longToken = inflating.longToken;
        held->mentioned = inflating.mentioned;
    });
}

const InflatedMember *ZipInput::prefetched()
{
    if (inflating && inflating->joinable())
        inflating->join();
    return inflated.get();
}

bool parseXml(QIODevice *device, qint64 budget, const QString &what,
              const std::function<void(QXmlStreamReader &xml)> &parse, QString &error)
{
    const qint64 bound = budget;
    const bool mayCut
            = pieceThreads() > 0 && !device->isSequential() && device->size() >= cutting().minimalMemberBytes;
    for (bool cut : {mayCut, false}) {
        if (!cut && mayCut && !device->seek(0))
            break;
        qint64 left = bound;
        BoundedDevice bounded(device, left);
        std::unique_ptr<SplittingDevice> splitter
                = cut ? std::make_unique<SplittingDevice>(bounded) : nullptr;
        error = parseBounded(bounded, splitter ? static_cast<QIODevice *>(splitter.get()) : &bounded, what,
                             bound, parse);
        if (!splitter || !splitter->anyCut() || (error.isEmpty() && !splitter->failed()))
            break;
    }
    return error.isEmpty();
}

QString declaresDocumentType()
{
    return QStringLiteral("it declares a document type (DTD), which no spreadsheet does");
}

bool openDocument(QXmlStreamReader &xml)
{
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            xml.raiseError(declaresDocumentType());
            return false;
        }
        if (token == QXmlStreamReader::StartElement)
            return true;
    }
    return false;
}

qint64 countAttribute(QStringView value, qint64 fallback, qint64 cap)
{
    if (value.isEmpty())
        return fallback;
    bool ok = false;
    const qint64 count = value.toLongLong(&ok);
    if (ok)
        return count >= 1 ? qMin(count, cap) : fallback;
    // Too many digits for a number is still a count: a huge one.
    for (QChar c : value)
        if (!c.isDigit())
            return fallback;
    return cap;
}

QString cellTooLong(const QString &sheet, qint64 row, qint64 column)
{
    return QStringLiteral("%1 holds more than %2 characters")
            .arg(cellAddress(sheet, row, int(qMin(column, qint64(maxSheetColumns)))),
                 QString::number(maxCellCharacters));
}

QString noSuchSheet(const QString &wanted, const QStringList &sheets)
{
    if (sheets.isEmpty())
        return QStringLiteral("no sheet \"%1\"; it has no sheet at all").arg(wanted);
    return QStringLiteral("no sheet \"%1\"; it has \"%2\"")
            .arg(wanted, sheets.join(QStringLiteral("\", \"")));
}

// ---------------------------------------------------------------- rows

namespace {

qint64 saturated(qint64 sum, qint64 cap)
{
    return qMin(sum, cap);
}

} // namespace

RowAssembler::RowAssembler(const QString &sheet, const SheetRowSink &take) : sheet(sheet), take(take)
{ }

void RowAssembler::fail(const QString &why)
{
    if (failed.isEmpty())
        failed = why;
}

void RowAssembler::addCell(const SheetCell &cell, qint64 repeat)
{
    if (done())
        return;
    if (cell.type == CellType::Empty) {
        pendingCells = saturated(pendingCells + repeat, qint64(maxSheetColumns) + 1);
        return;
    }
    const qint64 end = nextColumn() + repeat;
    if (end > maxSheetColumns) {
        fail(QStringLiteral("sheet \"%1\" has a cell past column %2, the last one a sheet may have")
                     .arg(sheet, columnName(maxSheetColumns - 1)));
        return;
    }
    if (cellsDone + end > maxSheetCells()) {
        fail(QStringLiteral("sheet \"%1\" has %2")
                     .arg(sheet, pastBound(maxSheetCells(), QStringLiteral("cells"))));
        return;
    }
    if (cell.text.size() * repeat > maxRowCharacters - rowCharacters) {
        fail(QStringLiteral("row %1 of sheet \"%2\" holds more than %3 characters")
                     .arg(QString::number(nextRow() + 1), sheet, QString::number(maxRowCharacters)));
        return;
    }
    rowCharacters += cell.text.size() * repeat;
    if (cells.capacity() < end)
        cells.reserve(qMax(end, 2 * cells.capacity()));
    for (; pendingCells > 0; --pendingCells)
        cells.append(SheetCell());
    for (qint64 i = 0; i < repeat; ++i)
        cells.append(cell);
}

bool RowAssembler::moveToColumn(qint64 column)
{
    if (column < nextColumn())
        return false;
    pendingCells = saturated(pendingCells + (column - nextColumn()), qint64(maxSheetColumns) + 1);
    return true;
}

void RowAssembler::endRow(qint64 repeat)
{
    pendingCells = 0;
    rowCharacters = 0;
    handOn(repeat);
    // The row's room is kept for the next one.
    cells.resize(0);
}

void RowAssembler::handOn(qint64 repeat)
{
    const qsizetype width = cells.size();
    if (done())
        return;
    if (width == 0) {
        pendingRows = saturated(pendingRows + repeat, qint64(maxSheetRows()) + 1);
        return;
    }
    if (nextRow() + repeat > maxSheetRows()) {
        fail(QStringLiteral("sheet \"%1\" has %2")
                     .arg(sheet, pastBound(maxSheetRows(), QStringLiteral("rows"))));
        return;
    }
    if (cellsDone + width * repeat > maxSheetCells()) {
        fail(QStringLiteral("sheet \"%1\" has %2")
                     .arg(sheet, pastBound(maxSheetCells(), QStringLiteral("cells"))));
        return;
    }
    cellsDone += width * repeat;
    const QList<SheetCell> none;
    for (; pendingRows > 0 && !stopped; --pendingRows)
        stopped = !take(rowsDone++, none);
    for (qint64 i = 0; i < repeat && !stopped; ++i)
        stopped = !take(rowsDone++, cells);
}

bool RowAssembler::moveToRow(qint64 row)
{
    if (row < nextRow())
        return false;
    pendingRows = saturated(pendingRows + (row - nextRow()), qint64(maxSheetRows()) + 1);
    return true;
}

} // namespace rostrel
