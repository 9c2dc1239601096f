#pragma once
// Markdown read the way Qt reads it: by md4c, the library Qt's own reading runs on this system,
// with the flags Qt gives it. The reading keeps md4c's events compactly, each text by its place
// in the Markdown (never a copy of it), and a builder makes Qt's document of them with the calls
// Qt's reading makes, so the document is Qt's to the character. The builder can end a document
// before any block md4c starts and go on in a fresh one with what was open there (the lists and
// their numbers, a quote's depth, a table's columns, the formats in force), so a long reply
// becomes a column of small documents that read as one.
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QTextListFormat>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QTextDocument;
class QTextList;
class QTextTable;

namespace vellumar::markdown {

constexpr std::size_t kNowhere = std::size_t(-1);

// A count in as few bytes as it needs (seven bits a byte, the last without its high bit).
inline void putCount(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += char(0x80 | (v & 0x7F));
    v >>= 7;
  }
  out += char(v);
}
inline std::uint64_t takeCount(const char*& p) {
  std::uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const auto c = static_cast<unsigned char>(*p++);
    v |= std::uint64_t(c & 0x7F) << shift;
    if (!(c & 0x80)) return v;
  }
}

// What md4c tells, in the order it tells it (the document's own start and end left out).
enum class Kind : std::uint8_t { Enter, Leave, EnterSpan, LeaveSpan, Text };

struct Event {
  Kind kind = Kind::Text;
  std::uint8_t type = 0;         // md4c's block, span or text type
  std::string_view text;         // a text's bytes
  std::size_t at = kNowhere;     // where they stand in the Markdown (kNowhere: md4c's own)
  int number = 0;                // a heading's level, an ordered list's start, a cell's alignment,
                                 // whether an item is a task, a code block's fence character
  char mark = 0;                 // a bullet, an ordered list's delimiter, a task's mark
  std::string_view first, second;  // a code block's language and info, a link's address and title,
                                   // an image's source and title
  std::size_t firstAt = kNowhere;  // where `first` stands in the Markdown
  // The first place in the Markdown the event names (kNowhere: none).
  std::size_t place() const { return at != kNowhere ? at : firstAt; }
};

// Events as bytes: a text by its distance from the end of the text before (a few bytes each), so
// a reading costs a fraction of the text it reads. Each run of events starts afresh (`from` is
// where a text's place is counted from), so a run can stand on its own.
class EventWriter {
 public:
  explicit EventWriter(const char* source, std::size_t sourceAt, std::size_t from = 0)
      : source_(source), sourceAt_(sourceAt), last_(from) {}
  void add(const Event& e);
  std::string bytes;
  std::size_t count = 0;
  std::size_t last() const { return last_; }
  // How a text's bytes are found (the low bits of its first byte).
  static constexpr unsigned char kFollows = 1;    // where the text before ended
  static constexpr unsigned char kOwn = 2;        // md4c's own bytes, written out
  static constexpr unsigned char kNone = 3;       // none Qt reads (a break, a NUL)
  static constexpr unsigned char kLineBreak = 4;  // md4c's own "\n"

 private:
  void put(std::string_view s, std::size_t at);
  const char* source_;
  std::size_t sourceAt_;
  std::size_t last_;
};

class EventReader {
 public:
  // `source` holds the Markdown from its byte `sourceAt` on; `from` as given to the writer.
  EventReader(std::string_view bytes, const char* source, std::size_t sourceAt, std::size_t from = 0)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()), begin_(bytes.data()), source_(source),
        sourceAt_(sourceAt), last_(from) {}
  bool next(Event& e);
  // Goes to the event at byte `offset` of the bytes, `last` as the reader had it there.
  void seek(std::size_t offset, std::size_t last) {
    p_ = begin_ + offset;
    last_ = last;
  }
  std::size_t offset() const { return std::size_t(p_ - begin_); }
  std::size_t last() const { return last_; }

 private:
  std::string_view take(std::size_t& at);
  const char* p_;
  const char* end_;
  const char* begin_;
  const char* source_;
  std::size_t sourceAt_;
  std::size_t last_;
};

// One reading of the Markdown from a place where a top-level block starts to its end.
struct Reading {
  std::size_t from = 0, to = 0;    // the bytes read
  std::string events;              // written from `from`
  std::size_t count = 0;
  // The top-level blocks: the event that opens each, and the first place in the Markdown its
  // events name (a code block's: its info's, on the fence's line).
  struct Top {
    std::size_t event = 0;
    std::uint8_t type = 0;
    std::size_t firstAt = kNowhere;
    std::size_t infoAt = kNowhere;  // a fenced code block's info
    bool fenced = false;
  };
  std::vector<Top> tops;
  bool stopped = false;            // `stop` was set before the end
};

// Reads bytes [from, to) of `source` (which holds the Markdown from its byte `sourceAt` on).
std::shared_ptr<Reading> read(const char* source, std::size_t sourceAt, std::size_t from, std::size_t to,
                              const std::atomic<bool>* stop = nullptr);

// Qt's reading of md4c's events into a document, call for call, able to stop before a block and
// go on in another document.
class Builder {
 public:
  // A list open where a document ends: its format, its last item's block format, how many items it
  // has had, and its object in the document being built (null where it was in an earlier one).
  struct List {
    QTextListFormat format;
    QTextBlockFormat lastItem;
    int items = 0;
    bool here = false;            // made in the document being built
    QPointer<QTextList> list;
    bool operator==(const List& o) const;
  };
  // Everything Qt's reading holds between two events, and the formats at its cursor.
  struct State {
    int blockType = 0;
    bool needsInsertBlock = false, needsInsertList = false, listItem = false, codeBlock = false, imageSpan = false;
    int markerType = 0;
    int quoteDepth = 0;
    QString codeLanguage;
    char codeFence = 0;
    QTextListFormat listFormat;
    std::vector<List> lists;
    std::vector<QTextCharFormat> spans;
    QTextImageFormat imageFormat;
    bool inTable = false;
    int tableColumnCount = 0, tableRowCount = 0, tableCol = -1, tableColumns = 0;
    QList<int> nonEmptyCells;
    int htmlDepth = 0;
    std::shared_ptr<QString> html;  // what raw HTML gathered (shared along its run)
    qsizetype htmlLength = 0;
    bool docEmpty = true;           // the whole document is still empty
    QTextBlockFormat blockFormat;   // the block at the cursor (kept where a document goes on inside it)
    QTextCharFormat blockCharFormat, charFormat;
    bool operator==(const State& o) const;
  };

  // `font`: the document's default font (Qt takes the paragraph margin and the code's size from it).
  explicit Builder(const QFont& font);

  // Builds into `doc` (empty) going on from `state`; `inBlock`: its first text goes on inside the
  // block open there (a block longer than a document is laid in by pieces).
  void begin(QTextDocument* doc, const State& state, bool inBlock = false);
  // Whether `e`, after the events `held` (held by holds()), is one Qt's reading takes without a
  // change to the document yet (the start of a paragraph, an item, a quote): a document may end
  // before it where a block begins after it.
  bool holds(const Event& e, const std::vector<Event>& held) const;
  // Whether Qt's reading of `e` after `held` begins a new block of the document.
  bool beginsBlock(const Event& e, const std::vector<Event>& held = {}) const;
  // Feeds one event (a text as `text`: all of it or a piece).
  void feed(const Event& e, std::string_view text);
  void feed(const Event& e) { feed(e, e.text); }
  // What is open now, for the next document (`inBlock`: it goes on inside the block at the cursor).
  State state(bool inBlock = false) const;
  // Qt's reading stopped on a malformed table (it gives up on the rest).
  bool failed() const { return failed_; }

  // What the document built holds beside Qt's text: where its own text starts (after a block that
  // stands for the one before it in the whole document), the ordered lists and how many items of
  // each came before, the table it goes on with, and whether it ends inside a table.
  int shownFrom() const { return shownFrom_; }
  const std::vector<std::pair<QPointer<QTextList>, int>>& numbered() const { return numbered_; }
  QTextTable* continuedTable() const { return continued_; }
  bool inTable() const { return s_.inTable; }
  bool inImage() const { return s_.imageSpan; }
  // Whether the document has a block of its own yet.
  bool begun() const { return !fresh_; }
  // Blocks and table rows begun, and bytes of text fed, since begin().
  int blocks() const { return blocks_; }
  int rows() const { return rows_; }
  std::size_t bytes() const { return bytes_; }

 private:
  void insertBlock();
  void newBlock(const QTextBlockFormat& format, const QTextCharFormat& charFormat);
  QTextTable* table();
  List& top() { return s_.lists.back(); }
  void addToTop();
  QTextBlockFormat lastItemFormat(const List& l) const;

  QFont monoFont_;
  int paragraphMargin_ = 0;
  QTextDocument* doc_ = nullptr;
  QTextCursor cursor_;
  State s_;
  bool fresh_ = true;  // the document has no block of its own yet
  QTextTable* table_ = nullptr;
  int tableRowBase_ = 0;
  int shownFrom_ = 0;
  std::vector<std::pair<QPointer<QTextList>, int>> numbered_;
  int before(const QTextList* list) const;
  QTextTable* continued_ = nullptr;
  bool failed_ = false;
  int blocks_ = 0, rows_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace vellumar::markdown
