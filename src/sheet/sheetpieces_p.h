// Reading the rows of a large sheet on several threads (private to
// src/sheet/): the XML reader of one thread does what one reader can do,
// some ten nanoseconds a byte, which for a sheet of a hundred thousand
// rows is most of the time. So the member is cut, between the rows, into
// pieces, each of them a document of its own that another reader parses
// on a thread of a small pool, while the reading thread takes the results
// in order and does with them what it does with the rows it parses itself.
//
// Contract: the file's XML is still parsed only by QXmlStreamReader. The
// cutting follows the tags as BoundedDevice follows them (it never reads
// a name's meaning), and only where the reader of the sheet has named the
// element that holds the rows (takeChildren): a piece is the start tags of
// that element and its ancestors as the file has them, children of it as
// they stand, and the end tags. The reader's own stream ends, with those
// end tags, where the first piece begins (or, to skip the rows, goes on
// after the last one). What the pieces give is taken in the order of the
// file; how the threads are scheduled changes nothing. At most a few
// pieces are held at once, so memory stays bounded; a child longer than
// maxPieceBytes stops the cutting.
//
// Whatever went wrong in a reading that was cut (the file's XML, a bound of
// BoundedDevice, the checksum), the member is read again as a whole, as
// it was before any cutting: the messages are those of one reader going
// through the whole file, and the rows the sink had are not handed again
// (ReplayedSink). A member that is small, or that nothing asks to cut, is
// read through as it is, byte for byte as BoundedDevice gives it.

#ifndef ROSTREL_SHEETPIECES_P_H
#define ROSTREL_SHEETPIECES_P_H

#include "sheet/sheetinput_p.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace rostrel {

// How a member is cut: pieces of about `pieceBytes`, from members of at
// least `minimalMemberBytes` (as the zip's directory gives the size).
struct Cutting
{
    qint64 pieceBytes = qint64(1) << 20;
    qint64 minimalMemberBytes = qint64(4) << 20;
    // The most bytes handed to the sheet's reader at a time before the
    // cut: the reader asks for blocks, and the children it was given
    // whole are read by it; tests hand on a byte at a time (after a first
    // read of 4), so that the children of a tiny sheet are cut out, all
    // but the first, which the reader looks into before it tells of the
    // element that holds it.
    qint64 throughBytes = qint64(1) << 30;
};

// The cutting in force; tests make tiny pieces of tiny sheets with it.
Cutting cutting();
void setCutting(const Cutting &chosen);

// The threads that parse pieces: one less than the machine has, at most 8
// (the reading thread has work of its own), and none on one core.
int pieceThreads();

// The longest piece: a child of the rows' element longer than this is not
// cut out, and the member is read as a whole.
constexpr qint64 maxPieceBytes = qint64(64) << 20;

// The bytes of a member as its reader asks for them; see the top.
class SplittingDevice : public QIODevice
{
public:
    enum class Mode {
        Pieces, // the children are handed out as pieces (nextPiece)
        Skip    // the children are dropped; the stream goes on after them
    };

    explicit SplittingDevice(BoundedDevice &source);
    bool isSequential() const override { return true; }

    // The element whose start tag, named `qualifiedName`, ends at
    // `characterOffset` (as QXmlStreamReader counts, at its StartElement)
    // holds the rows: its children from the next one on are taken out of
    // the stream. False where they can't be (then the stream goes on as it
    // is): the element is deeper than a few levels, or already ended, the
    // XML is not UTF-8, or it was done once already.
    bool takeChildren(qint64 characterOffset, QStringView qualifiedName, Mode mode);

    // Whether the reader's stream ended for pieces to follow.
    bool cut() const { return cutDone && mode == Mode::Pieces; }
    // Once the reader's stream ended: the next piece, a document; false
    // after the last one, or where one can't be made (see failed()).
    bool nextPiece(QByteArray &piece);
    // The depth of the rows' element in a piece (1 for the root).
    int piecesDepth() const { return containerDepth; }
    // Reads what is left of the member, for its checksum.
    void drain();
    // Once drained after the last piece: what follows the rows' element,
    // as a document of its own (the start tags of a piece, then the bytes
    // from the element's end tag to the member's end); false where that
    // was not kept (the pieces ended early, a failure, more than
    // maxPieceBytes).
    bool tailDocument(QByteArray &document) const;

    // Whether the member has been cut (pieces made, or children skipped):
    // then any failure means reading it again as a whole.
    bool anyCut() const { return cutDone; }
    // Something that reading again as a whole must decide: a piece that
    // did not parse, or was too long, or a failure of the source.
    bool failed() const
    {
        return failure || source.exceeded() || source.failed() || source.tokenTooLong()
                || !source.misshapen().isEmpty();
    }
    void fail() { failure = true; }
    // The pieces made so far, for tests.
    static qint64 piecesMade() { return made.load(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct Open
    {
        QByteArray startTag; // as the file has it
        QByteArray name;     // qualified, for its end tag
        qint64 characterEnd;
    };
    enum class Lexing {
        Text,
        TagStart,
        StartTag,
        Quoted,
        EndTag,
        Markup, // "<!": a comment, a CDATA section or a declaration
        Comment,
        CData,
        Instruction
    };

    void lex(const char *data, qint64 size, qint64 position);
    void tokenEnded(qint64 end);
    void startTagEnded(bool empty);
    void endTagEnded();
    bool fill(); // reads a block more into `buffer`
    QByteArray closing() const;
    QByteArray prologue() const;
    qint64 fromBuffer(char *data, qint64 maxSize, qint64 end);

    BoundedDevice &source;
    Mode mode = Mode::Pieces;
    bool cutAsked = false;
    bool cutDone = false;
    bool streamEnded = false; // the reader's stream has ended (Pieces)
    bool containerEnded = false;
    bool gaveUp = false;               // the XML is such that no cut is made
    std::atomic<bool> failure = false; // set by the cutting thread and the reader's
    bool sourceEnded = false;

    // The lexer.
    Lexing lexing = Lexing::Text;
    char quote = 0;
    QByteArray markup; // what follows "<!", as far as it tells
    char last[8] = {}; // the last bytes lexed
    qint64 tagStart = -1;
    qint64 tokenStart = 0;
    QByteArray tag; // the start tag being lexed, where it is shallow
    bool keepTag = false;
    QList<Open> opened; // the open elements, but those deeper than keptDepth
    int depth = 0;
    qint64 lexed = 0; // bytes lexed
    qint64 characters = 0;

    // Cutting.
    int containerDepth = 0;
    qint64 askedAt = 0;       // bytes handed on when the cut was asked for
    qint64 firstCut = -1;     // where the first piece begins
    qint64 nextCut = -1;      // where the piece being made begins
    qint64 containerEnd = -1; // where the container's end tag begins
    QList<qint64> cuts;       // child starts lexed, not yet made a piece's end

    // Bytes read, not yet handed on: buffer[0] is at bufferStart.
    QByteArray buffer;
    qint64 bufferStart = 0;
    qint64 handed = 0; // bytes of the member handed to the reader or in pieces
    QByteArray ending; // what the reader is given after the first cut
    qsizetype endingAt = 0;
    QByteArray head; // start tags of the pieces
    QByteArray tail; // what follows the rows' element, from its end tag
    bool tailKept = false;
    static std::atomic<qint64> made;
};

// The results of pieces parsed by a small pool of threads, taken in the
// order the pieces were given; at most `held` pieces given and not taken.
template <typename Result>
class PiecePool
{
public:
    using Parse = std::function<Result(const QByteArray &piece)>;

    PiecePool(Parse parse, int threads, qint64 held) : parse(std::move(parse)), held(held)
    {
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([this] { work(); });
    }
    ~PiecePool()
    {
        stop();
        for (std::thread &worker : workers)
            worker.join();
    }
    PiecePool(const PiecePool &) = delete;
    PiecePool &operator=(const PiecePool &) = delete;

    // Waits for room; false once the pool is stopped.
    bool give(QByteArray piece)
    {
        std::unique_lock<std::mutex> lock(mutex);
        room.wait(lock, [this] { return stopping || given - taken < held; });
        if (stopping)
            return false;
        tasks.push_back({given++, std::move(piece)});
        wake.notify_one();
        return true;
    }
    // No piece follows.
    void finish()
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        ready.notify_all();
    }
    void stop()
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        wake.notify_all();
        room.notify_all();
        ready.notify_all();
    }
    // The result of the first piece not taken yet, once it is there; false
    // when all are taken and no piece follows.
    bool take(Result &result)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock,
                   [this] { return stopping || results.count(taken) > 0 || (finished && taken == given); });
        const auto found = results.find(taken);
        if (found == results.end())
            return false;
        result = std::move(found->second);
        results.erase(found);
        ++taken;
        room.notify_one();
        return true;
    }

private:
    struct Task
    {
        qint64 index;
        QByteArray piece;
    };
    void work()
    {
        for (;;) {
            Task task;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return stopping || !tasks.empty(); });
                if (stopping)
                    return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            Result result = parse(task.piece);
            task.piece = QByteArray();
            std::lock_guard<std::mutex> lock(mutex);
            results.emplace(task.index, std::move(result));
            ready.notify_all();
        }
    }

    Parse parse;
    const qint64 held;
    std::mutex mutex;
    std::condition_variable wake, room, ready;
    std::deque<Task> tasks;
    std::map<qint64, Result> results;
    qint64 given = 0, taken = 0;
    bool finished = false;
    bool stopping = false;
    std::vector<std::thread> workers;
};

// Gives `device`'s pieces, cut on a thread of their own, to `parse` on the
// pool's threads, and their results to `apply` in order, until it returns
// false or the pieces end; then the rest of the member is read, for its
// checksum. A piece that can't be made fails the device.
template <typename Result>
void readPieces(SplittingDevice &device, const typename PiecePool<Result>::Parse &parse,
                const std::function<bool(Result &result)> &apply)
{
    const int threads = pieceThreads();
    PiecePool<Result> pool(parse, threads, 2 * threads);
    std::thread cutter([&device, &pool] {
        QByteArray piece;
        while (device.nextPiece(piece))
            if (!pool.give(std::move(piece)))
                return;
        if (!device.failed())
            device.drain();
        pool.finish();
    });
    Result result;
    while (pool.take(result)) {
        const bool goOn = apply(result);
        if (!goOn) {
            pool.stop();
            break;
        }
    }
    cutter.join();
}

// Whether the XML is UTF-8 (or says no encoding), which alone is cut.
inline bool isUtf8(const QXmlStreamReader &xml)
{
    return xml.documentEncoding().isEmpty()
            || xml.documentEncoding().compare(u"UTF-8", Qt::CaseInsensitive) == 0;
}

// The reader's SplittingDevice, where it reads through one.
SplittingDevice *splitterOf(QXmlStreamReader &xml);

// Reads on past the start tags of a piece down to its rows' element.
bool enterPiece(QXmlStreamReader &xml, int depth);

// A sink for a member that may be read twice: the second time, the rows
// the sink had are not handed again, and where it stopped, it stops.
class ReplayedSink
{
public:
    explicit ReplayedSink(const SheetRowSink &take);
    // A reading starts over.
    void restart() { calls = 0; }
    const SheetRowSink &sink() const { return wrapped; }

private:
    const SheetRowSink &take;
    SheetRowSink wrapped;
    qint64 calls = 0;
    qint64 handed = 0;    // rows the sink had
    bool stopped = false; // it said stop at the last of them
};

} // namespace rostrel

#endif // ROSTREL_SHEETPIECES_P_H
