#include "shared/widgets/markdown_view.h"

#include "shared/widgets/markdown_reading.h"

#include <md4c.h>

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextLength>
#include <QTextList>
#include <QTextTable>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <map>
#include <optional>

#ifdef __linux__
#include <sys/mman.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vellumar {

namespace {

// ---- the plain text a part shows ----------------------------------------------------------------
//
// A part's plain text is its Markdown without the marks, with a few characters the document puts
// in their place (a line break between a table's cells, a space for a soft line break, an entity's
// character). It is kept as records against the part's Markdown, each: bytes passed over, bytes
// copied, UTF-16 units the document adds there, then those units (two bytes each). A reply's plain
// text then costs a few bytes a line beside its Markdown instead of a second copy of the text.

using markdown::putCount;
using markdown::takeCount;

constexpr char32_t kNoCharacter = 0xFFFFFFFF;

// The character the UTF-8 at s[i] encodes and its bytes; kNoCharacter where the bytes are not well
// formed (the document shows a replacement there, which is then added, never copied).
char32_t utf8At(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  len = 1;
  if (c < 0x80) return c;
  std::size_t n = 0;
  char32_t cp = 0, least = 0;
  if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F, least = 0x80;
  else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F, least = 0x800;
  else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07, least = 0x10000;
  else return kNoCharacter;
  if (i + n > s.size()) return kNoCharacter;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return kNoCharacter;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kNoCharacter;
  len = n;
  return cp;
}

// The character of t at k and its units (a lone surrogate is itself).
char32_t utf16At(QStringView t, qsizetype k, int& units) {
  const char16_t u = t[k].unicode();
  units = 1;
  if (QChar::isHighSurrogate(u) && k + 1 < t.size() && QChar::isLowSurrogate(t[k + 1].unicode())) {
    units = 2;
    return QChar::surrogateToUcs4(u, t[k + 1].unicode());
  }
  return u;
}

// The records of `shown` against `markdown`. Where the two part, the Markdown is passed over up
// to the nearest place (not far on) where the text reads on as the Markdown does; else the
// character is the document's own.
std::string encodeShown(QStringView shown, std::string_view markdown) {
  constexpr std::size_t kLook = 128;  // bytes of marks passed over at once, at most
  constexpr int kAgree = 4;           // characters that must read alike there
  std::string out;
  std::size_t skip = 0, copy = 0;
  std::u16string added;
  const auto flush = [&] {
    if (!skip && !copy && added.empty()) return;
    putCount(out, skip);
    putCount(out, copy);
    putCount(out, added.size());
    for (const char16_t u : added) {
      out += char(u & 0xFF);
      out += char(u >> 8);
    }
    skip = copy = 0;
    added.clear();
  };
  const auto agree = [&](qsizetype k, std::size_t i) {
    for (int m = 0; m < kAgree && k < shown.size(); ++m) {
      int units = 0;
      std::size_t len = 0;
      if (i >= markdown.size() || utf8At(markdown, i, len) != utf16At(shown, k, units)) return false;
      k += units;
      i += len;
    }
    return true;
  };
  std::size_t s = 0;
  for (qsizetype k = 0; k < shown.size();) {
    int units = 0;
    const char32_t c = utf16At(shown, k, units);
    std::size_t len = 0;
    if (s < markdown.size() && utf8At(markdown, s, len) == c) {
      if (!added.empty()) flush();
      copy += len;
      s += len;
      k += units;
      continue;
    }
    std::size_t found = std::string_view::npos;
    for (std::size_t d = s + 1; d < markdown.size() && d - s <= kLook; ++d)
      if ((static_cast<unsigned char>(markdown[d]) & 0xC0) != 0x80 && agree(k, d)) {
        found = d;
        break;
      }
    if (found != std::string_view::npos) {
      if (copy || !added.empty()) flush();
      skip += found - s;
      s = found;
      continue;
    }
    for (int u = 0; u < units; ++u) added += shown[k + u].unicode();
    k += units;
  }
  flush();
  out.shrink_to_fit();
  return out;
}

// Units [from, to) of the plain text the records give against `markdown`, put at `out` (to - from
// of them).
void decodeShown(std::string_view records, std::string_view markdown, int from, int to, char16_t* out) {
  int pos = 0;
  const auto put = [&](char16_t u) {
    if (pos >= from) *out++ = u;
    ++pos;
  };
  const char* p = records.data();
  const char* const end = p + records.size();
  std::size_t s = 0;
  while (p < end && pos < to) {
    s += takeCount(p);
    const std::size_t copy = takeCount(p);
    const std::size_t added = takeCount(p);
    const auto* b = reinterpret_cast<const unsigned char*>(markdown.data()) + s;
    const auto* const e = b + copy;
    s += copy;
    while (b < e && pos < to) {
      const unsigned char c = *b;
      if (c < 0x80) {
        put(c);
        ++b;
        continue;
      }
      char32_t cp;
      if ((c & 0xE0) == 0xC0) {
        cp = char32_t(c & 0x1F) << 6 | (b[1] & 0x3F);
        b += 2;
      } else if ((c & 0xF0) == 0xE0) {
        cp = char32_t(c & 0x0F) << 12 | char32_t(b[1] & 0x3F) << 6 | (b[2] & 0x3F);
        b += 3;
      } else {
        cp = char32_t(c & 0x07) << 18 | char32_t(b[1] & 0x3F) << 12 | char32_t(b[2] & 0x3F) << 6 | (b[3] & 0x3F);
        b += 4;
      }
      if (cp >= 0x10000) {
        put(QChar::highSurrogate(cp));
        if (pos < to) put(QChar::lowSurrogate(cp));
      } else {
        put(char16_t(cp));
      }
    }
    for (std::size_t u = 0; u < added; ++u, p += 2)
      if (pos < to) put(char16_t(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8));
  }
}

}  // namespace

// The columns of a table cut across parts: each part's piece of it gets the same widths (shares of
// the table's width, the table's of the text's), taken from the first piece as Qt laid it out, so
// the pieces read as one grid at any width.
struct MarkdownView::TableColumns {
  QList<QTextLength> widths;
  QTextLength width;
};

// One part: its own document, the events of the reading it is made of, where it stands in the
// column and in the view's text.
struct MarkdownView::Part {
  // Its events (written from 0), the state Qt's reading had before them (null: the text's start),
  // and how its first and last text events are cut: `skip` bytes of the first were the part
  // before's (the part then goes on inside that block: `joined`, no line break between them), and
  // only `keep` bytes of the last are its own (the next part goes on with the rest).
  std::string events;
  std::size_t count = 0;
  // What its events read as (a reading that has them again gives the same); a part whose bytes
  // md4c reads alone as it read them in the whole (most parts: they start and end with top-level
  // blocks) keeps no events and reads its bytes [restart, until) again when it is laid in again.
  std::size_t hash = 0;
  bool reread = false;
  std::size_t until = 0;
  std::shared_ptr<const markdown::Builder::State> state;
  std::size_t skip = 0;
  std::size_t keep = markdown::kNowhere;
  bool joined = false;
  bool cut = false;       // it ended full: the next event begins the next part
  // Where it ended full before a block: the events from its end to that block's start, which a
  // reading must have there too for the part to stay as it is.
  std::string next;
  std::size_t nextCount = 0;
  bool tail = false;      // a growing text's end, whose bytes may still change
  // Its Markdown starts at `from` (the Markdown a copy of whole parts gives) and its events name
  // bytes up to `end`. A reading may start at `restart` and begin with its first event (a
  // top-level block of the type `firstType` whose first text stands at `firstAt`).
  std::size_t from = 0, end = 0;
  std::size_t restart = markdown::kNowhere;
  std::uint8_t firstType = 0;
  std::size_t firstAt = markdown::kNowhere;
  // The table it starts inside, and the one it ends inside (the same where it holds one piece).
  std::shared_ptr<TableColumns> columnsIn, columnsOut;
  bool tableIn = false;   // its first table goes on from the part before
  bool tableOut = false;  // its last table goes on in the next part
  // Null while let go; made again from its events when needed.
  std::unique_ptr<QTextDocument> doc;
  int start = 0;         // the document position where its shown text begins
  int stop = -1;         // and where it ends (-1: the document's end)
  std::vector<std::pair<int, QString>> markers;  // an ordered item's block position, and its number
  // The plain text it shows, as the runs of its Markdown it copies and what the document puts
  // between them; its length in UTF-16 units, and where it starts in the view's text. Read from
  // the Markdown when asked for: the text is held once, however long.
  std::string shown;
  int length = 0;
  bool encoded = false;
  int offset = 0;
  int y = 0;
  int height = 0;
  // The height at the width and font it was laid out at (-1: never laid out).
  int laidHeight = 0;
  int width = -1;
  int fontVersion = -1;
  std::uint64_t used = 0;
  // Its tables' grid lines, drawn by the view (see ownGrid), as laid out at gridWidth and
  // gridFontVersion: found once per width, not on every paint.
  bool ownGrid = false;
  std::vector<std::pair<QBrush, std::vector<QRect>>> grid;
  int gridWidth = -1;
  int gridFontVersion = -1;
};

// A reading being taken in: the parts from `part` on are compared with its events (those that
// read alike stay as they are), then parts are laid in from where they part.
struct MarkdownView::Laying {
  std::shared_ptr<const markdown::Reading> reading;
  std::size_t offset = 0, last = 0, event = 0;  // the next event
  std::size_t top = 0;                          // the next top-level block
  std::size_t skip = 0;                         // bytes of the next event's text already shown
  bool joined = false;                          // the next part goes on inside a block
  std::size_t part = 0;                         // the part compared next
  bool comparing = true;
};

// held the window for tens of milliseconds at a time.
class MarkdownView::GrowingText {
 public:
  GrowingText() = default;
  GrowingText(const GrowingText&) = delete;
  GrowingText& operator=(const GrowingText&) = delete;
  ~GrowingText() { release(); }

  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  void truncate(std::size_t size) { size_ = std::min(size, size_); }
  void append(std::string_view s) {
    if (s.empty()) return;
    reserve(size_ + s.size());
    std::memcpy(data_ + size_, s.data(), s.size());
    size_ += s.size();
  }

 private:
  void reserve(std::size_t wanted) {
    if (wanted <= capacity_) return;
    constexpr std::size_t kPage = 64 * 1024;
    std::size_t capacity = (std::max({wanted, capacity_ * 2, kPage}) + kPage - 1) / kPage * kPage;
#ifdef __linux__
    constexpr std::size_t kRange = std::size_t(256) << 20;
    void* p = MAP_FAILED;
    if (!data_) {
      // Addresses only: a page is taken when the text is first written into it.
      if (capacity < kRange) {
        p = mmap(nullptr, kRange, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED) capacity = kRange;
      }
      if (p == MAP_FAILED) p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    } else {
      p = mremap(data_, capacity_, capacity, 0);  // in place: nothing moves
      if (p == MAP_FAILED) p = mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    }
    if (p == MAP_FAILED) throw std::bad_alloc();
#else
    void* p = std::realloc(data_, capacity);
    if (!p) throw std::bad_alloc();
#endif
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
  }
  void release() {
    if (!data_) return;
#ifdef __linux__
    munmap(data_, capacity_);
#else
    std::free(data_);
#endif
    data_ = nullptr;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

// ---- what assistive technology reads ------------------------------------------------------------

// The view's text, caret and selection for assistive technology, as a read-only text field gives
// them: offsets are the view's character offsets.
class MarkdownViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit MarkdownViewAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.editable = false;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    return s;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return view()->toPlainText();
    return QAccessibleWidget::text(t);
  }

  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !view()->hasSelection()) return;
    const auto [anchor, caret] = view()->selectionRange();
    *startOffset = std::min(anchor, caret);
    *endOffset = std::max(anchor, caret);
  }
  int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
  void addSelection(int startOffset, int endOffset) override { view()->setSelectionRange(startOffset, endOffset); }
  void removeSelection(int selectionIndex) override {
    if (selectionIndex == 0) view()->clearSelection();
  }
  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    if (selectionIndex == 0) view()->setSelectionRange(startOffset, endOffset);
  }
  int cursorPosition() const override { return view()->caretPosition(); }
  void setCursorPosition(int position) override { view()->setSelectionRange(position, position); }
  QString text(int startOffset, int endOffset) const override { return view()->textRange(startOffset, endOffset); }
  int characterCount() const override { return view()->textLength(); }
  QRect characterRect(int offset) const override {
    MarkdownView* v = view();
    if (v->parts_.empty()) return {};
    const MarkdownView::Place at = v->placeOf(offset);
    QRect r = v->caretRect(at);
    const QRect next = v->caretRect(v->placeOf(offset + 1));
    r.setWidth(next.top() == r.top() && next.left() > r.left() ? next.left() - r.left() : v->fontMetrics().averageCharWidth());
    return QRect(v->mapToGlobal(r.topLeft()), r.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    MarkdownView* v = view();
    return v->offsetOf(v->placeAt(v->mapFromGlobal(point)));
  }
  void scrollToSubstring(int startIndex, int) override { view()->reveal(view()->placeOf(startIndex)); }
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }
  // The character, word, sentence, line or paragraph at an offset, read from the one part that
  // holds it (as a text edit reads its document), never from the whole text: a screen reader asks
  // line by line.
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const override {
    const auto [from, to] = view()->boundaries(offset, type);
    *startOffset = from;
    *endOffset = to;
    return view()->textRange(from, to);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const override {
    // As a text edit: the item before the one at the offset (at the start, that one).
    const int at = view()->boundaries(offset, type).first;
    const auto [from, to] = view()->boundaries(at > 0 ? at - 1 : offset, type);
    *startOffset = from;
    *endOffset = to;
    return view()->textRange(from, to);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const override {
    const auto [from, to] = view()->boundaries(view()->boundaries(offset, type).second, type);
    *startOffset = from;
    *endOffset = to;
    return view()->textRange(from, to);
  }

 private:
  MarkdownView* view() const { return static_cast<MarkdownView*>(widget()); }
};

MarkdownView::TableColumns MarkdownView::columnsOf(QTextDocument& doc, QTextTable& table) {
  // Each column as laid out: its cells' width, with their padding and a line.
  QAbstractTextDocumentLayout* layout = doc.documentLayout();
  const QTextTableFormat format = table.format();
  std::vector<qreal> widths;
  qreal total = 0;
  for (int c = 0; c < table.columns(); ++c) {
    const qreal w = layout->blockBoundingRect(doc.findBlock(table.cellAt(0, c).firstPosition())).width() +
                    2 * format.cellPadding() + format.border();
    widths.push_back(w);
    total += w;
  }
  TableColumns out;
  for (const qreal w : widths) out.widths << QTextLength(QTextLength::PercentageLength, 100.0 * w / std::max<qreal>(1, total));
  // A little wider than the piece needed, so that the rows of the next pieces (whose cells may be
  // a little longer) do not wrap where the first piece's did not.
  out.width = QTextLength(QTextLength::PercentageLength,
                          std::min<qreal>(100, 100.0 * (total + 24 * qreal(widths.size())) / std::max<qreal>(1, doc.textWidth())));
  return out;
}

void MarkdownView::keepColumns(QTextTable& table, const TableColumns& columns, bool continued) {
  QTextTableFormat format = table.format();
  if (columns.widths.size() == table.columns()) {
    format.setColumnWidthConstraints(columns.widths);
    format.setWidth(columns.width);
  }
  // The pieces meet without a gap (the part before ends on its last row's line, see layOut).
  if (continued)
    format.setTopMargin(0);
  else
    format.setBottomMargin(0);
  table.setFormat(format);
}

// ---- the text --------------------------------------------------------------------------------

namespace {

MarkdownView::PrimarySelection& primarySink() {
  static MarkdownView::PrimarySelection sink;
  return sink;
}

// A part's document: it loads nothing a reply names (an image's file, a style sheet). A reply is
// the model's text, and a name in it can be any file of the machine, one that never ends (a
// device) or never answers (a pipe) among them.
class PartDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

// Where the line that holds byte `at` starts.
std::size_t lineStart(std::string_view t, std::size_t at) {
  if (at == 0 || at > t.size()) return at > t.size() ? t.size() : 0;
  const std::size_t nl = t.rfind('\n', at - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

// Bytes of a text read at once on the window's thread; a longer one is read on a worker (md4c
// reads about 200 MB a second).
constexpr std::size_t kSyncRead = 256 * 1024;
// Of a long text read on a worker, the start read at once, so that the first parts show.
constexpr std::size_t kFirstRead = 32 * 1024;

}  // namespace

// One turn's time of laying in and out, shared by every reply view: a session of many long
// replies lays them in one after another within the turn's time, not each its own turn's worth in
// the same turn of the event loop. The views take turns in the order they asked.
class MarkdownTurns : public QObject {
 public:
  static MarkdownTurns& get() {
    static MarkdownTurns* turns = new MarkdownTurns;
    return *turns;
  }
  // The time the views have taken in this turn of the event loop so far.
  qint64 spent() {
    if (!turnClock_.isValid()) {
      turnClock_.start();
      QMetaObject::invokeMethod(this, [this] { turnClock_.invalidate(); }, Qt::QueuedConnection);
    }
    return turnClock_.elapsed();
  }
  void want(MarkdownView* view) {
    for (const QPointer<MarkdownView>& v : queue_)
      if (v == view) return;
    queue_.emplace_back(view);
    if (posted_) return;
    posted_ = true;
    QMetaObject::invokeMethod(this, [this] { run(); }, Qt::QueuedConnection);
  }

 private:
  void run() {
    posted_ = false;
    std::vector<QPointer<MarkdownView>> now;
    now.swap(queue_);
    bool any = false;
    for (QPointer<MarkdownView>& v : now) {
      if (!v) continue;
      const int left = MarkdownView::kTurnMs - int(spent());
      if (any && left <= 0) {
        // The next turn's (first in line then).
        want(v);
        continue;
      }
      any = true;
      runTurn(*v, std::max(0, left));
    }
  }
  static void runTurn(MarkdownView& view, int budgetMs) { view.takeTurn(budgetMs); }

  std::vector<QPointer<MarkdownView>> queue_;
  bool posted_ = false;
  QElapsedTimer turnClock_;
};

void MarkdownView::setPrimarySelection(PrimarySelection sink) { primarySink() = std::move(sink); }

namespace {
MarkdownView::Limits& limitsNow() {
  static MarkdownView::Limits limits;
  return limits;
}
}  // namespace

const MarkdownView::Limits& MarkdownView::limits() { return limitsNow(); }
void MarkdownView::setLimits(const Limits& limits) { limitsNow() = limits; }

MarkdownView::MarkdownView(QWidget* parent) : QWidget(parent) {
  static const bool accessible = [] {
    QAccessible::installFactory([](const QString& className, QObject* object) -> QAccessibleInterface* {
      if (className == QLatin1String("vellumar::MarkdownView") && object && object->isWidgetType())
        return new MarkdownViewAccessible(static_cast<QWidget*>(object));
      return nullptr;
    });
    return true;
  }();
  (void)accessible;
  setProperty("role", "markdown");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A Tab stop: a keyboard reaches the reply to select and copy it.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::IBeamCursor);
  setFixedHeight(4);
  // The parts stand from the top down: a new height (the parts below the reader laid out, a part
  // added) leaves what is drawn where it was, and only a strip it adds is drawn.
  setAttribute(Qt::WA_StaticContents);
  text_ = std::make_shared<const std::string>();
  scrollTimer_ = new QTimer(this);
  scrollTimer_->setInterval(40);
  connect(scrollTimer_, &QTimer::timeout, this, &MarkdownView::autoScroll);
}

MarkdownView::~MarkdownView() {
  if (job_) job_->store(true);
}

void MarkdownView::restart() {
  parts_.clear();
  states_.clear();
  laying_.reset();
  endState_.reset();
  if (job_) job_->store(true);
  job_.reset();
  readTo_ = 0;
  columns_.reset();
  pending_ = false;
  total_ = 0;
  anchor_ = caret_ = {};
  selecting_ = false;
  caretX_ = -1;
}

void MarkdownView::letGoOfText(std::unique_ptr<GrowingText> text) {
  // Giving megabytes of pages back costs as much as taking them: a long one goes on a worker.
  // The copies a long stream left behind on the way (its buffers as they grew, the archive's
  // write and read of it) are free by now: their pages go back to the system with it.
  if (!text || text->size() < (std::size_t(1) << 20)) return;
  QThreadPool::globalInstance()->start([text = std::shared_ptr<GrowingText>(std::move(text))]() mutable {
    text.reset();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  });
}

void MarkdownView::setSource(std::shared_ptr<const std::string> text, bool growing) {
  restart();
  growing_ = growing;
  letGoOfText(std::move(own_));
  text_ = text ? std::move(text) : std::make_shared<const std::string>();
}

std::string_view MarkdownView::text() const { return own_ ? own_->view() : std::string_view(*text_); }

std::string_view MarkdownView::sourceUtf8() const { return text(); }

QString MarkdownView::source() const {
  const std::string_view t = text();
  return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

void MarkdownView::setMarkdownText(const QString& markdown) {
  setMarkdown(std::make_shared<const std::string>(markdown.toStdString()));
}

void MarkdownView::setMarkdown(std::shared_ptr<const std::string> utf8) {
  if (!utf8) utf8 = std::make_shared<const std::string>();
  // The same text from a new holder: kept from it, nothing laid in again.
  if (!growing_ && !own_ && !parts_.empty() && (utf8 == text_ || *utf8 == *text_)) {
    text_ = std::move(utf8);
    return;
  }
  setSource(std::move(utf8), false);
  readWhole();
  // The first part at once (a session opens with its replies in one turn), while the views
  // together are within a turn's time; the rest, and a long text's further parts, in the next
  // turns of the event loop.
  if (MarkdownTurns::get().spent() < kTurnMs) advance(0);
  applyHeight(-1, 0);
  if (pending_) step();
  update();
}

void MarkdownView::readWhole() {
  const std::string_view t = text();
  if (t.size() <= kSyncRead) {
    take(markdown::read(t.data(), 0, 0, t.size()), 0);
    readTo_ = t.size();
    return;
  }
  // The start now, so that the first parts show at once; the whole on a worker, and what it
  // reads otherwise than the start did laid in again.
  // (At a line's end near there; in a line longer than that, at a character's start: what the
  // start reads otherwise than the whole is laid in again anyway.)
  std::size_t to = t.substr(0, kFirstRead * 2).find('\n', kFirstRead);
  if (to == std::string_view::npos) {
    to = kFirstRead;
    while (to > 0 && (static_cast<unsigned char>(t[to]) & 0xC0) == 0x80) --to;
  } else {
    ++to;
  }
  take(markdown::read(t.data(), 0, 0, to), 0);
  readOnWorker(0, t.size(), 0);
}

void MarkdownView::setGrowingMarkdown(const QString& markdown) {
  const std::string utf8 = markdown.toStdString();
  if (growing_ && own_ && utf8.size() >= own_->size() && std::string_view(utf8).substr(0, own_->size()) == own_->view()) {
    growFrom(own_->size(), std::string_view(utf8).substr(own_->size()));
    return;
  }
  setSource({}, true);
  growFrom(0, utf8);
}

void MarkdownView::growFrom(std::size_t keep, std::string_view added, std::string_view more) {
  if (!growing_ || !own_) {
    std::string joined(added);
    joined += more;
    growFrom(keep, joined);
    return;
  }
  if (keep == own_->size() && added.empty() && more.empty() && !parts_.empty()) return;
  keepUpTo(keep);
  own_->truncate(keep);
  own_->append(added);
  own_->append(more);
  grown();
}

void MarkdownView::growFrom(std::size_t keep, std::string_view added) {
  keep = std::min(keep, text().size());
  if (!growing_ || !own_) {
    auto whole = std::make_unique<GrowingText>();
    whole->append(text().substr(0, keep));
    whole->append(added);
    setSource({}, true);
    text_.reset();
    own_ = std::move(whole);
  } else {
    if (keep == own_->size() && added.empty() && !parts_.empty()) return;
    keepUpTo(keep);
    own_->truncate(keep);
    own_->append(added);
  }
  grown();
}

void MarkdownView::keepUpTo(std::size_t keep) {
  if (keep >= text().size()) return;
  // The bytes from `keep` on change: what was read of them is read again, and the parts laid in
  // from them go (only the unsettled end of a reply: a few bytes held back).
  if (job_) job_->store(true);
  job_.reset();
  laying_.reset();
  readTo_ = std::min(readTo_, keep);
  std::size_t k = parts_.size();
  while (k > 0 && (parts_[k - 1]->end > keep || (parts_[k - 1]->reread && parts_[k - 1]->until > keep))) --k;
  dropParts(k);
}

void MarkdownView::dropParts(std::size_t k) {
  if (k >= parts_.size()) return;
  endState_ = parts_[k]->state;
  columns_ = k > 0 ? parts_[k - 1]->columnsOut : nullptr;
  // A selection that reached into them ends where the parts before end.
  const Place end = k > 0 ? Place{int(k) - 1, parts_[k - 1]->length} : Place{};
  if (anchor_.part >= int(k)) anchor_ = end;
  if (caret_.part >= int(k)) caret_ = end;
  for (std::size_t i = k; i < parts_.size(); ++i) total_ -= parts_[i]->height;
  parts_.resize(k);
}

void MarkdownView::grown() {
  // The first text at once; what comes later is laid in by the next turn of the event loop (one
  // turn's worth, the rest shown as it was meanwhile), so a draw of a fast stream costs the window
  // only the bytes it brings, however many draws come between two turns.
  if (!parts_.empty()) {
    pending_ = true;
    step();
    return;
  }
  settleTurn();
}

void MarkdownView::readGrowing() {
  const std::string_view t = text();
  if (job_ || readTo_ >= t.size()) return;
  // Read again from the start of the last top-level block whose first line is complete (the
  // blocks before it are closed: nothing that follows changes them).
  std::size_t first = 0;
  std::size_t from = 0;
  for (std::size_t i = parts_.size(); i-- > 0;) {
    const Part& p = *parts_[i];
    if (p.restart == markdown::kNowhere || p.restart >= t.size()) continue;
    // (Its first line looked for nearby only: a line that long is read again from an earlier start.)
    if (t.substr(0, p.restart + 64 * 1024).find('\n', p.restart) == std::string_view::npos) continue;
    first = i;
    from = p.restart;
    break;
  }
  if (t.size() - from <= kSyncRead) {
    take(markdown::read(t.data(), 0, from, t.size()), first);
    readTo_ = t.size();
  } else {
    readOnWorker(from, t.size(), first);
  }
}

void MarkdownView::readOnWorker(std::size_t from, std::size_t to, std::size_t first) {
  if (job_) job_->store(true);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  job_ = stop;
  readTo_ = to;
  pending_ = true;
  // The worker reads the holder's text, which never changes, or its own copy of a growing one.
  std::shared_ptr<const std::string> source = text_;
  std::size_t sourceAt = 0;
  if (own_) {
    source = std::make_shared<const std::string>(own_->view().substr(from, to - from));
    sourceAt = from;
  }
  QPointer<MarkdownView> guard(this);
  QThreadPool::globalInstance()->start([guard, source, sourceAt, from, to, first, stop] {
    std::shared_ptr<const markdown::Reading> reading = markdown::read(source->data(), sourceAt, from, to, stop.get());
    QMetaObject::invokeMethod(
        qApp,
        [guard, reading, first, stop, source, sourceAt] {
          if (!guard || stop->load() || reading->stopped || guard->job_ != stop) return;
          guard->job_.reset();
          // A growing text's bytes read must be the view's still.
          if (guard->own_ && (guard->own_->size() < reading->to ||
                              std::memcmp(guard->own_->view().data() + reading->from, source->data() + (reading->from - sourceAt),
                                          reading->to - reading->from) != 0)) {
            guard->readTo_ = std::min(guard->readTo_, reading->from);
            guard->step();
            return;
          }
          // Laid in by the turns the views share (many readings may come in one turn).
          guard->take(reading, first);
          guard->step();
        },
        Qt::QueuedConnection);
  });
}

void MarkdownView::take(std::shared_ptr<const markdown::Reading> reading, std::size_t first) {
  first = std::min(first, parts_.size());
  // A reading from a part's start must begin as that part did, or the place was no top-level
  // block's start: the text is read again from its start.
  if (reading->from > 0 && first < parts_.size()) {
    Part& p = *parts_[first];
    const bool same = !reading->tops.empty() && reading->tops[0].event == 0 && reading->tops[0].type == p.firstType &&
                      reading->tops[0].firstAt == p.firstAt;
    if (!same) {
      p.restart = markdown::kNowhere;
      readTo_ = 0;
      laying_.reset();
      pending_ = true;
      step();
      return;
    }
  }
  laying_ = std::make_unique<Laying>();
  laying_->reading = std::move(reading);
  laying_->last = laying_->reading->from;
  laying_->part = first;
  pending_ = true;
}

void MarkdownView::settleTurn(int budgetMs) {
  if (growing_ && !laying_) readGrowing();
  advance(budgetMs);
  applyHeight(-1, 0);
  if (pending_) step();
  update();
}

void MarkdownView::finishGrowing(std::shared_ptr<const std::string> whole) {
  if (!whole) whole = std::make_shared<const std::string>();
  if (!growing_) {
    setMarkdown(std::move(whole));
    return;
  }
  // What `whole` keeps of the text shown stays (the parts laid in from it, where the whole
  // reading finds them alike); the parts of what it does not keep go.
  const std::string_view shown = text();
  const std::size_t n = std::min(shown.size(), whole->size());
  std::size_t same = 0;
  while (same < n) {
    const std::size_t step = std::min<std::size_t>(n - same, 1 << 16);
    if (std::memcmp(shown.data() + same, whole->data() + same, step) != 0) {
      while (shown[same] == (*whole)[same]) ++same;
      break;
    }
    same += step;
  }
  if (same == 0 && !parts_.empty()) {
    setMarkdown(std::move(whole));
    return;
  }
  keepUpTo(same);
  text_ = std::move(whole);
  letGoOfText(std::move(own_));
  growing_ = false;
  for (auto& p : parts_) p->tail = false;
  // The whole text read once more from its start: a reference whose definition came later, and
  // anything else a reading of the end alone could not know, is laid in as the whole reads it
  // (the parts it reads alike stay as they are).
  laying_.reset();
  if (parts_.empty() || text().size() <= kSyncRead) {
    readWhole();
  } else {
    readOnWorker(0, text().size(), 0);
  }
  advance();
  applyHeight(-1, 0);
  if (pending_) step();
  update();
}

void MarkdownView::takeTurn(int budgetMs) {
  QElapsedTimer clock;
  clock.start();
  if (stepPosted_) {
    stepPosted_ = false;
    if (pending_) settleTurn(budgetMs);
  }
  if (relayoutPosted_) {
    const int left = budgetMs - int(clock.elapsed());
    if (left <= 0 && budgetMs > 0) {
      MarkdownTurns::get().want(this);
      return;
    }
    relayoutStep(std::clamp(left, 0, kRelayoutTurnMs));
  }
}

void MarkdownView::step() {
  if (stepPosted_) return;
  stepPosted_ = true;
  MarkdownTurns::get().want(this);
}

markdown::Builder& MarkdownView::builder() const {
  if (!builder_ || builderFont_ != fontVersion_) {
    builder_ = std::make_unique<markdown::Builder>(font());
    builderFont_ = fontVersion_;
  }
  return *builder_;
}

void MarkdownView::advance(int budgetMs) {
  QElapsedTimer clock;
  clock.start();
  qint64 lastPartNs = 0;
  for (bool first = true; laying_;) {
    Laying& l = *laying_;
    if (l.comparing) {
      if (!compare(l, clock, first ? -1 : budgetMs)) break;
      continue;
    }
    if (l.event >= l.reading->count) {
      laying_.reset();
      break;
    }
    // Another part only when one more like the last still fits in the turn's time.
    if (!first && (clock.nsecsElapsed() + lastPartNs) / 1000000 >= budgetMs) break;
    const qint64 before = clock.nsecsElapsed();
    layPart(l);
    lastPartNs = clock.nsecsElapsed() - before;
    first = false;
  }
  pending_ = laying_ || job_ || (growing_ && readTo_ < text().size());
  letGo();
  // Laid in whole: the parts near the sight that the laying let go come back over the next turns.
  if (!pending_) wantNear();
}

void MarkdownView::wantNear() {
  for (const int i : nearParts())
    if (!parts_[std::size_t(i)]->doc && partLaidOut(i)) {
      postRelayout();
      return;
    }
}

bool MarkdownView::compare(Laying& l, const QElapsedTimer& clock, int budgetMs) {
  const std::string_view src = text();
  const markdown::Reading& r = *l.reading;
  markdown::EventReader reader(r.events, src.data(), 0, r.from);
  int checked = 0;
  while (l.part < parts_.size()) {
    if (budgetMs >= 0 && (++checked & 15) == 0 && clock.elapsed() >= budgetMs) return false;
    const Part& q = *parts_[l.part];
    bool same = !q.tail && q.skip == l.skip && q.joined == l.joined && l.event + q.count <= r.count;
    std::size_t offset = l.offset, last = l.last, event = l.event, skip = 0;
    bool joined = false;
    if (same) {
      reader.seek(l.offset, l.last);
      markdown::EventWriter writer(src.data(), 0);
      markdown::Event e;
      for (std::size_t i = 0; i < q.count; ++i) {
        offset = reader.offset();
        last = reader.last();
        reader.next(e);
        writer.add(e);
      }
      same = std::hash<std::string_view>{}(writer.bytes) == q.hash;
      if (q.keep != markdown::kNowhere) {
        // The next part goes on inside this one's last text.
        event += q.count - 1;
        skip = (q.count == 1 ? q.skip : 0) + q.keep;
        joined = true;
      } else {
        offset = reader.offset();
        last = reader.last();
        event += q.count;
      }
      // A last part that did not end full takes what the reading has more.
      if (same && !q.cut && l.part + 1 == parts_.size() && event < r.count) same = false;
      // One that ended before a block: the reading begins the same block there.
      if (same && q.nextCount) {
        same = event + q.nextCount <= r.count;
        markdown::EventWriter after(src.data(), 0);
        for (std::size_t i = 0; same && i < q.nextCount; ++i) {
          reader.next(e);
          after.add(e);
        }
        same = same && after.bytes == q.next;
      }
    }
    if (!same) break;
    l.offset = offset;
    l.last = last;
    l.event = event;
    l.skip = skip;
    l.joined = joined;
    ++l.part;
  }
  // From here on the parts are laid in from the reading.
  dropParts(l.part);
  l.comparing = false;
  l.top = std::size_t(std::lower_bound(r.tops.begin(), r.tops.end(), l.event,
                                       [](const markdown::Reading::Top& t, std::size_t e) { return t.event < e; }) -
                      r.tops.begin());
  return true;
}

void MarkdownView::layPart(Laying& l) {
  const std::string_view src = text();
  const markdown::Reading& r = *l.reading;
  auto made = std::make_unique<Part>();
  Part& p = *made;
  p.state = endState_;
  p.skip = l.skip;
  p.joined = l.joined;
  if (l.top < r.tops.size() && r.tops[l.top].event == l.event && !l.joined) {
    const markdown::Reading::Top& top = r.tops[l.top];
    p.firstType = top.type;
    p.firstAt = top.firstAt;
    if (top.fenced)
      p.restart = top.infoAt != markdown::kNowhere ? lineStart(src, top.infoAt) : markdown::kNowhere;
    else if (top.firstAt != markdown::kNowhere && top.type != 5 /* a thematic break names no text */)
      p.restart = lineStart(src, top.firstAt);
  }
  p.doc = std::make_unique<PartDocument>();
  prepare(*p.doc);
  markdown::Builder& b = builder();
  QTextCursor edit(p.doc.get());
  edit.beginEditBlock();
  b.begin(p.doc.get(), p.state ? *p.state : markdown::Builder::State{}, p.joined);

  markdown::EventReader reader(r.events, src.data(), 0, r.from);
  reader.seek(l.offset, l.last);
  markdown::EventWriter writer(src.data(), 0);
  // Enter events that change nothing in the document yet wait: where a block begins after them,
  // a part that is full ends before them, so the next part starts where the block does.
  std::vector<markdown::Event> held;
  std::size_t heldOffset = 0, heldLast = 0;
  std::size_t firstPlace = markdown::kNowhere, end = 0;
  const auto note = [&](const markdown::Event& e, std::size_t shownFrom, std::size_t shownSize) {
    if (e.at != markdown::kNowhere) {
      firstPlace = std::min(firstPlace, e.at + shownFrom);
      end = std::max(end, e.at + shownFrom + shownSize);
    }
    if (e.firstAt != markdown::kNowhere) {
      firstPlace = std::min(firstPlace, e.firstAt);
      end = std::max(end, e.firstAt + e.first.size());
    }
  };
  const auto put = [&](const markdown::Event& e) {
    b.feed(e);
    writer.add(e);
    note(e, 0, e.text.size());
    ++p.count;
  };
  const Limits& limit = limits();
  const auto full = [&] {
    return b.bytes() >= std::size_t(limit.bytes) || b.blocks() >= limit.blocks || b.rows() >= limit.rows;
  };
  // Where a part is full it ends before the next top-level block, unless it is half as full
  // again first: then before the next block of any depth (a table's next row at once: a table
  // has no top-level block inside).
  const auto overfull = [&] {
    return b.bytes() >= std::size_t(limit.bytes) * 3 / 2 || b.blocks() >= limit.blocks * 3 / 2 || b.rows() >= limit.rows;
  };
  // A text longer than a part: its block is laid in by pieces, cut inside its text.
  // (Only plain text and code are cut: Qt reads raw HTML and an entity by the piece md4c gives.)
  const auto long_ = [&](const markdown::Event& e, std::size_t size) {
    return e.kind == markdown::Kind::Text && (e.type == MD_TEXT_NORMAL || e.type == MD_TEXT_CODE) &&
           e.at != markdown::kNowhere && !b.inTable() && !b.inImage() && b.bytes() + size > limit.longBlock;
  };
  bool ended = false;
  while (l.event < r.count) {
    const std::size_t offset = reader.offset(), last = reader.last();
    markdown::Event e;
    reader.next(e);
    while (l.top < r.tops.size() && r.tops[l.top].event < l.event - held.size()) ++l.top;
    if (b.holds(e, held)) {
      if (held.empty()) heldOffset = offset, heldLast = last;
      held.push_back(e);
      ++l.event;
      continue;
    }
    const std::size_t skipped = p.count == 0 ? l.skip : 0;
    const std::size_t blockEvent = l.event - held.size();
    const bool atTop = l.top < r.tops.size() && r.tops[l.top].event == blockEvent;
    if (b.begun() && b.beginsBlock(e, held) && ((full() && (atTop || overfull())) || long_(e, e.text.size()))) {
      // The part ends before the block (and the events held before it).
      markdown::EventWriter after(src.data(), 0);
      for (const markdown::Event& h : held) after.add(h);
      after.add(e);
      p.next = std::move(after.bytes);
      p.nextCount = after.count;
      l.offset = held.empty() ? offset : heldOffset;
      l.last = held.empty() ? last : heldLast;
      l.event -= held.size();
      l.skip = 0;
      l.joined = false;
      p.cut = true;
      ended = true;
      break;
    }
    for (const markdown::Event& h : held) put(h);
    held.clear();
    std::string_view piece = e.text;
    if (skipped) piece = piece.substr(std::min(skipped, piece.size()));
    if (long_(e, piece.size())) {
      std::size_t cutAt = std::min(limit.longBlock > b.bytes() ? limit.longBlock - b.bytes() : 0, piece.size());
      // After a space where one is near, never inside a character.
      const std::size_t space = piece.substr(0, cutAt).rfind(' ');
      if (space != std::string_view::npos && space + 1 > cutAt * 3 / 4) cutAt = space + 1;
      while (cutAt > 0 && cutAt < piece.size() && (static_cast<unsigned char>(piece[cutAt]) & 0xC0) == 0x80) --cutAt;
      // A part holds at least one character of a block it begins or goes on with.
      if (!b.begun() || b.beginsBlock(e))
        while (cutAt < piece.size() && (cutAt == 0 || (static_cast<unsigned char>(piece[cutAt]) & 0xC0) == 0x80)) ++cutAt;
      if (cutAt < piece.size()) {
        b.feed(e, piece.substr(0, cutAt));
        writer.add(e);
        note(e, skipped, cutAt);
        ++p.count;
        p.keep = cutAt;
        p.cut = true;
        l.offset = offset;
        l.last = last;
        l.skip = skipped + cutAt;
        l.joined = true;
        ended = true;
        break;
      }
    }
    b.feed(e, piece);
    writer.add(e);
    note(e, skipped, piece.size());
    ++p.count;
    ++l.event;
    l.skip = 0;
    l.joined = false;
    if (b.failed()) {
      // Qt's reading gives up on the rest at a malformed table: so does the view.
      l.event = r.count;
      break;
    }
  }
  if (!ended) {
    // The reading's end: the events held are this part's.
    for (const markdown::Event& h : held) put(h);
    held.clear();
    l.offset = reader.offset();
    l.last = reader.last();
  }
  if (!ended) l.skip = 0, l.joined = false;
  edit.endEditBlock();
  while (l.top < r.tops.size() && r.tops[l.top].event < l.event + (l.joined ? 1 : 0)) ++l.top;
  p.hash = std::hash<std::string_view>{}(writer.bytes);
  p.events = std::move(writer.bytes);
  p.events.shrink_to_fit();
  p.tail = growing_ && l.event >= r.count && r.to >= src.size();

  // Where its Markdown starts: a top-level block's line, the byte a piece goes on from, else the
  // line of the first text it shows.
  const Part* prev = parts_.empty() ? nullptr : parts_.back().get();
  if (!prev)
    p.from = 0;
  else if (p.restart != markdown::kNowhere)
    p.from = p.restart;
  else if (p.joined)
    p.from = firstPlace;
  else
    p.from = firstPlace != markdown::kNowhere ? lineStart(src, firstPlace) : prev->end;
  if (prev) p.from = std::clamp(p.from, prev->from, src.size());
  p.end = std::max(end, p.from);
  p.tableIn = b.continuedTable() != nullptr;
  p.tableOut = b.inTable() && p.cut;
  if (p.tableIn) p.columnsIn = columns_;
  // The state goes with the next part; parts that start alike (most do) share one.
  markdown::Builder::State after = b.state(l.joined);
  endState_.reset();
  if (!(after == markdown::Builder::State{})) {
    for (const auto& known : states_)
      if (*known == after) endState_ = known;
    if (!endState_) {
      endState_ = std::make_shared<const markdown::Builder::State>(std::move(after));
      states_.push_back(endState_);
      if (states_.size() > 16) states_.erase(states_.begin());
    }
  }
  finish(p, b);
  layOut(p);
  if (p.tableOut) {
    // The table goes on in the next part: its columns are taken here where it starts (a part
    // that goes on inside one table keeps the ones it came with).
    QTextDocument& d = *p.doc;
    std::vector<QTextTable*> tables;
    for (QTextFrame* frame : d.rootFrame()->childFrames())
      if (auto* table = qobject_cast<QTextTable*>(frame)) tables.push_back(table);
    if (p.columnsIn && tables.size() == 1) {
      p.columnsOut = p.columnsIn;
    } else if (!tables.empty()) {
      p.columnsOut = std::make_shared<TableColumns>(columnsOf(d, *tables.back()));
      keepColumns(*tables.back(), *p.columnsOut, false);
      p.width = -1;
      layOut(p);
    }
  }
  columns_ = p.columnsOut;
  // The part before ends where this one's top-level block starts: where md4c reads its bytes alone
  // as it read them here, it keeps no events.
  if (prev && p.restart != markdown::kNowhere) forgetEvents(*parts_.back(), p.restart);
  p.y = total_;
  if (prev) p.offset = prev->offset + prev->length + (p.joined ? 0 : 1);
  total_ += p.height;
  parts_.push_back(std::move(made));
}

void MarkdownView::forgetEvents(Part& p, std::size_t until) const {
  if (p.reread || p.restart == markdown::kNowhere || p.joined || p.keep != markdown::kNowhere || until <= p.restart) return;
  const std::string_view src = text();
  const auto alone = markdown::read(src.data(), 0, p.restart, until);
  if (alone->count != p.count) return;
  // Written as the part's were (from 0), the same bytes.
  markdown::EventReader reader(alone->events, src.data(), 0, alone->from);
  markdown::EventWriter writer(src.data(), 0);
  markdown::Event e;
  while (reader.next(e)) writer.add(e);
  if (writer.bytes != p.events) return;
  p.reread = true;
  p.until = until;
  std::string().swap(p.events);
}

void MarkdownView::prepare(QTextDocument& doc) const {
  doc.setDocumentMargin(0);
  // Read-only: an undo history would only keep a second copy of every part laid in.
  doc.setUndoRedoEnabled(false);
  doc.setDefaultFont(font());
}

void MarkdownView::import(Part& p) const {
  const std::string_view src = text();
  p.doc = std::make_unique<PartDocument>();
  prepare(*p.doc);
  p.width = -1;
  p.fontVersion = -1;
  markdown::Builder& b = builder();
  QTextCursor edit(p.doc.get());
  edit.beginEditBlock();
  b.begin(p.doc.get(), p.state ? *p.state : markdown::Builder::State{}, p.joined);
  std::shared_ptr<const markdown::Reading> again;
  if (p.reread) again = markdown::read(src.data(), 0, p.restart, p.until);
  markdown::EventReader reader(again ? std::string_view(again->events) : std::string_view(p.events), src.data(), 0,
                               again ? again->from : 0);
  markdown::Event e;
  for (std::size_t i = 0; i < p.count && reader.next(e); ++i) {
    std::string_view piece = e.text;
    if (i == 0 && p.skip) piece = piece.substr(std::min(p.skip, piece.size()));
    if (i + 1 == p.count && p.keep != markdown::kNowhere) piece = piece.substr(0, p.keep);
    b.feed(e, piece);
  }
  edit.endEditBlock();
  finish(p, b);
}

void MarkdownView::finish(Part& p, const markdown::Builder& b) const {
  QTextDocument* doc = p.doc.get();
  {
    QTextCursor edit(doc);
    edit.beginEditBlock();
    spaceMarkdownBlocks(*doc, 0);
    edit.endEditBlock();
  }
  gridMarkdownTables(*doc, 0);
  // A block that stands for the one before the part's (a table follows it) is not the part's.
  p.start = b.shownFrom();
  for (QTextBlock block = doc->begin(); block.isValid() && block.position() + block.length() <= p.start; block = block.next())
    block.setVisible(false);
  if (p.start > 0) doc->markContentsDirty(0, p.start);
  // A table going on from the part before meets that part's piece: its columns and its borders.
  // One going on in the next part the same.
  QTextTable* lastTable = nullptr;
  for (QTextFrame* frame : doc->rootFrame()->childFrames())
    if (auto* table = qobject_cast<QTextTable*>(frame)) lastTable = table;
  if (QTextTable* first = b.continuedTable(); first && p.columnsIn) keepColumns(*first, *p.columnsIn, true);
  if (p.tableOut && lastTable && p.columnsOut) keepColumns(*lastTable, *p.columnsOut, false);
  if (p.tableOut && lastTable && !p.columnsOut) {
    QTextTableFormat format = lastTable->format();
    format.setBottomMargin(0);
    lastTable->setFormat(format);
  }
  // The part's text ends on the table's last cell where the table goes on: the next part's rows
  // follow it.
  p.stop = p.tableOut && lastTable ? lastTable->lastPosition() : -1;
  // The tables' grid is drawn by the view, at the same pixels: Qt's drawing of a collapsed border
  // asks each cell's neighbours for their formats on every paint, most of what a table's drawing
  // costs. (At another pixel ratio Qt's own rounding is kept.)
  p.ownGrid = devicePixelRatioF() == 1.0;
  p.grid.clear();
  p.gridWidth = -1;
  if (p.ownGrid)
    for (QTextFrame* frame : doc->rootFrame()->childFrames())
      if (auto* table = qobject_cast<QTextTable*>(frame)) {
        QTextTableFormat format = table->format();
        if (!format.borderCollapse() || format.borderStyle() != QTextFrameFormat::BorderStyle_Solid) continue;
        format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
        table->setFormat(format);
      }
  // Ordered items are numbered by the view, so that a list going on from the part before goes on
  // counting (Qt numbers each document's list from 1).
  p.markers.clear();
  for (const auto& [list, before] : b.numbered()) {
    // A list whose every item raw HTML took over is gone from the document.
    if (!list) continue;
    QTextListFormat format = list->format();
    if (format.style() != QTextListFormat::ListDecimal) continue;
    format.setStyle(QTextListFormat::ListStyleUndefined);
    list->setFormat(format);
    const QString suffix = format.hasProperty(QTextFormat::ListNumberSuffix) ? format.numberSuffix() : QStringLiteral(".");
    for (int i = 0; i < list->count(); ++i) {
      const QTextBlock block = list->item(i);
      p.markers.emplace_back(block.position(), format.numberPrefix() + QString::number(before + i + 1) + suffix);
    }
  }
  std::sort(p.markers.begin(), p.markers.end());
  // The plain text is the same each time the part is laid in: it is read once, and kept as where it
  // comes from in the Markdown (a growing end as it is: its bytes may still change).
  if (!p.encoded) {
    const QString all = doc->toPlainText();
    const QStringView shown = QStringView(all).mid(p.start, (p.stop < 0 ? all.size() : p.stop) - p.start);
    p.shown = encodeShown(shown, p.tail ? std::string_view() : markdownOf(p));
    p.length = int(shown.size());
    p.encoded = true;
#ifndef NDEBUG
    QString again;
    appendText(again, p, 0, p.length);
    Q_ASSERT(again == shown);
#endif
  }
  p.used = ++clock_;
}

QTextDocument& MarkdownView::doc(const Part& part) const {
  Part& p = const_cast<Part&>(part);
  if (!p.doc) {
    // Laid in again as it was laid out: its height and place stay (a part laid out at an old
    // width is laid out anew, keeping the reader's place, where every such part is).
    const int width = p.width, version = p.fontVersion, height = p.height, laid = p.laidHeight;
    import(p);
    if (width > 0) {
      p.doc->setTextWidth(width);
      p.width = width;
      p.fontVersion = version;
      p.height = height;
      p.laidHeight = laid;
    } else {
      layOut(p);
    }
  }
  p.used = ++clock_;
  return *p.doc;
}

void spaceMarkdownBlocks(QTextDocument& document, int fromPosition) {
  QTextDocument* doc = &document;
  QTextCursor cursor(doc);
  for (QTextBlock block = doc->findBlock(fromPosition); block.isValid(); block = block.next()) {
    QTextBlockFormat format = block.blockFormat();
    if (format.headingLevel() > 0) {
      format.setTopMargin(block == doc->begin() ? 0 : 12);
      format.setBottomMargin(6);
    } else if (!block.textList() && !QTextCursor(block).currentTable()) {
      format.setBottomMargin(6);
    } else {
      continue;
    }
    cursor.setPosition(block.position());
    cursor.setBlockFormat(format);
  }
}

void gridMarkdownTables(QTextDocument& doc, int fromPosition) {
  // A translucent grey reads as a quiet line on light and on dark alike, so a table drawn before
  // the desktop switched its theme still looks right after it.
  const QColor line(128, 128, 128, 110);
  for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
    if (frame->firstPosition() < fromPosition) continue;
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
      QTextTableFormat format = table->format();
      format.setCellPadding(6);
      format.setCellSpacing(0);
      format.setBorder(1);
      format.setBorderBrush(line);
      format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
      format.setBorderCollapse(true);
      format.setBottomMargin(8);
      table->setFormat(format);
    }
  }
}

// ---- layout ------------------------------------------------------------------------------------

void MarkdownView::layOut(Part& part) const {
  // A part let go is laid in again and laid out once, at the present width.
  if (!part.doc) {
    import(part);
    part.used = ++clock_;
  }
  const int width = width_ > 0 ? width_ : 600;
  if (part.fontVersion != fontVersion_) {
    part.doc->setDefaultFont(font());
    part.fontVersion = fontVersion_;
  }
  if (part.width != width) {
    part.doc->setTextWidth(width);
    part.width = width;
  }
  part.laidHeight = int(std::ceil(part.doc->size().height()));
  // A table going on in the next part ends this one on its last row's line, where the next piece
  // draws its first line: the two meet on one line.
  if (part.tableOut) {
    QTextTable* last = nullptr;
    for (QTextFrame* frame : part.doc->rootFrame()->childFrames())
      if (auto* table = qobject_cast<QTextTable*>(frame)) last = table;
    if (last && last->rows() > 0) {
      QAbstractTextDocumentLayout* layout = part.doc->documentLayout();
      qreal bottom = 0;
      for (int c = 0; c < last->columns(); ++c)
        bottom = std::max(bottom, layout->blockBoundingRect(part.doc->findBlock(last->cellAt(last->rows() - 1, c).lastPosition())).bottom());
      const QTextTableFormat format = last->format();
      part.laidHeight = std::min(part.laidHeight, std::max(1, int(bottom + format.cellPadding() - format.border())));
    }
  }
  part.height = part.laidHeight;
}

bool MarkdownView::partLaidOut(int index) const {
  const Part& p = *parts_.at(std::size_t(index));
  return p.width == (width_ > 0 ? width_ : 600) && p.fontVersion == fontVersion_;
}

bool MarkdownView::partHeld(int index) const { return parts_.at(std::size_t(index))->doc != nullptr; }

int MarkdownView::partTop(int index) const { return parts_.at(std::size_t(index))->y; }

int MarkdownView::partHeight(int index) const { return parts_.at(std::size_t(index))->height; }

QString MarkdownView::partText(int index) const {
  const Part& p = *parts_.at(std::size_t(index));
  QString out;
  appendText(out, p, 0, p.length);
  return out;
}

std::string_view MarkdownView::markdownOf(const Part& p) const {
  const std::string_view t = text();
  const std::size_t from = std::min(p.from, t.size());
  return t.substr(from, std::min(std::max(p.end, p.from), t.size()) - from);
}

void MarkdownView::appendText(QString& out, const Part& p, int from, int to) const {
  from = std::clamp(from, 0, p.length);
  to = std::clamp(to, from, p.length);
  if (to == from) return;
  const qsizetype at = out.size();
  out.resize(at + (to - from));
  decodeShown(p.shown, p.tail ? std::string_view() : markdownOf(p), from, to, reinterpret_cast<char16_t*>(out.data()) + at);
}

QTextDocument* MarkdownView::partDocument(int index) const { return &doc(*parts_.at(std::size_t(index))); }

QString MarkdownView::itemLabel(int part, int blockPosition) const {
  for (const auto& [position, label] : parts_.at(std::size_t(part))->markers)
    if (position == blockPosition) return label;
  return {};
}

void MarkdownView::placeParts() {
  int y = 0;
  for (auto& p : parts_) {
    p->y = y;
    y += p->height;
  }
  total_ = y;
}

int MarkdownView::partAt(int y) const {
  if (parts_.empty()) return -1;
  const auto it = std::upper_bound(parts_.begin(), parts_.end(), y, [](int v, const auto& p) { return v < p->y; });
  return std::max(0, int(it - parts_.begin()) - 1);
}

QRect MarkdownView::seen() const {
  if (!isVisible()) return {};
  return visibleRegion().boundingRect();
}

bool MarkdownView::applyHeight(int anchorPart, int anchorY, bool settling) {
  const int h = total_ + 4;
  const int delta = anchorPart >= 0 && anchorPart < int(parts_.size()) ? parts_[std::size_t(anchorPart)]->y - anchorY : 0;
  // A new height draws the whole conversation around the view again. While parts out of sight
  // still wait for their layout, each turn's would be another such draw for nothing the reader
  // sees: the view keeps its height until the last of them, unless the reader's place moves or
  // the reader is within a sight of the end (where the parts' new height shows).
  bool now = !settling || delta != 0 || !anyStale();
  if (!now) {
    const QRect s = seen();
    now = s.isEmpty() || s.bottom() + s.height() >= std::min(height(), h);
  }
  if (h != height() && now) setFixedHeight(h);
  if (delta == 0) return false;
  // The parts above the reader's place changed height: the conversation scrolls by as much, so
  // what the reader looks at stays where it was.
  if (QAbstractScrollArea* area = scrollArea()) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(bar->value() + delta);
  }
  return true;
}

std::vector<MarkdownView::Drawn> MarkdownView::drawnIn(const QRect& r) const {
  std::vector<Drawn> out;
  if (r.isEmpty()) return out;
  for (int i = std::max(0, partAt(r.top())); i < int(parts_.size()) && parts_[std::size_t(i)]->y <= r.bottom(); ++i) {
    const Part& p = *parts_[std::size_t(i)];
    out.push_back({i, p.y, p.height, p.width, p.fontVersion});
  }
  return out;
}

QAbstractScrollArea* MarkdownView::scrollArea() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(w);
    if (area && area->viewport()->isAncestorOf(this)) return area;
  }
  return nullptr;
}

void MarkdownView::refit() {
  int width = width_ > 0 ? width_ : 600;
  if (isVisible() && this->width() > 10) width = this->width();
  if (width == width_ && !anyStale()) {
    applyHeight(-1, 0);
    return;
  }
  width_ = width;
  const QRect s = seen();
  const std::vector<Drawn> shown = drawnIn(s);
  const int anchorPart = s.isEmpty() ? -1 : partAt(s.top());
  const int anchorY = anchorPart >= 0 ? parts_[std::size_t(anchorPart)]->y : 0;
  // The others below the reader's place keep a height guessed from their last one until a later
  // turn lays them out: text wraps into about as many more lines as the width shrinks. Those above
  // keep theirs meanwhile, so the reader's place stays where it is until they are laid out.
  for (int i = std::max(0, anchorPart); i < int(parts_.size()); ++i) {
    Part& p = *parts_[std::size_t(i)];
    if (p.width > 0 && p.width != width_) p.height = std::max(1, int(qint64(p.laidHeight) * p.width / width_));
  }
  placeParts();
  // The parts in sight now, from the reader's place down to the bottom of the sight.
  if (anchorPart >= 0) {
    const int bottom = anchorY + s.height() + (s.top() - anchorY);
    for (int i = anchorPart; i < int(parts_.size()); ++i) {
      Part& p = *parts_[std::size_t(i)];
      if (!partLaidOut(i)) layOut(p);
      placeParts();
      if (p.y + p.height - (parts_[std::size_t(anchorPart)]->y - anchorY) > bottom) break;
    }
  }
  // What is in sight is drawn again only where it changed: a part laid out anew or moved, or the
  // conversation scrolled to keep the reader's place (what was drawn moves with it). Parts out of
  // sight change nothing the reader sees.
  if (applyHeight(anchorPart, anchorY, true) || drawnIn(s) != shown) update();
  if (anyStale()) postRelayout();
}

bool MarkdownView::anyStale() const {
  for (int i = 0; i < int(parts_.size()); ++i)
    if (!partLaidOut(i)) return true;
  return false;
}

bool MarkdownView::relayouting() const { return fitPosted_ || relayoutPosted_ || anyStale(); }

void MarkdownView::postRelayout() {
  if (relayoutPosted_) return;
  relayoutPosted_ = true;
  MarkdownTurns::get().want(this);
}

void MarkdownView::relayoutStep(int budgetMs) {
  relayoutPosted_ = false;
  QElapsedTimer clock;
  clock.start();
  const QRect s = seen();
  const std::vector<Drawn> shown = drawnIn(s);
  const int anchorPart = s.isEmpty() ? -1 : partAt(s.top());
  const int anchorY = anchorPart >= 0 ? parts_[std::size_t(anchorPart)]->y : 0;
  // Nearest the reader first: down from the place in sight, then up from it.
  const int n = int(parts_.size());
  const int from = std::max(0, anchorPart);
  qint64 lastNs = 0;
  bool any = false;
  auto visit = [&](int i) {
    if (partLaidOut(i)) return true;
    if (any && (clock.nsecsElapsed() + lastNs) / 1000000 >= budgetMs) return false;
    const qint64 before = clock.nsecsElapsed();
    layOut(*parts_[std::size_t(i)]);
    lastNs = clock.nsecsElapsed() - before;
    any = true;
    return true;
  };
  bool done = true;
  for (int i = from; i < n && done; ++i) done = visit(i);
  for (int i = from - 1; i >= 0 && done; --i) done = visit(i);
  placeParts();
  const bool scrolled = applyHeight(anchorPart, anchorY, true);
  // With every part laid out, the ones near the sight are laid in ahead: a window made larger
  // (maximized) shows them in the turn that resizes it.
  const bool near = done && !anyStale() && holdNear(clock, budgetMs);
  letGo();
  if (scrolled || drawnIn(s) != shown) update();
  if (anyStale() || (done && !near)) postRelayout();
}

std::vector<int> MarkdownView::nearParts() const {
  std::vector<int> out;
  const QRect s = seen();
  if (s.isEmpty() || parts_.empty()) return out;
  const int top = partAt(s.top()), last = partAt(s.bottom() + s.height()), first = partAt(s.top() - s.height());
  for (int i = top; i <= last && int(out.size()) < kHeldParts; ++i) out.push_back(i);
  for (int i = top - 1; i >= first && int(out.size()) < kHeldParts; --i) out.push_back(i);
  return out;
}

bool MarkdownView::holdNear(const QElapsedTimer& clock, int budgetMs) {
  for (const int i : nearParts()) {
    Part& p = *parts_[std::size_t(i)];
    if (p.doc || p.tail || !partLaidOut(i)) continue;
    if (clock.elapsed() >= budgetMs) return false;
    doc(p);
  }
  return true;
}

void MarkdownView::letGo() const {
  int held = 0;
  for (const auto& p : parts_) held += p->doc ? 1 : 0;
  if (held <= kHeldParts) return;
  // The parts in sight and the growing rest stay; of the others, those needed longest ago go, and
  // those within a sight of it last: a window made larger shows them next, and laid in again they
  // would cost the turn that resizes it.
  const QRect s = seen();
  const int top = s.isEmpty() ? -1 : partAt(s.top()), bottom = s.isEmpty() ? -2 : partAt(s.bottom());
  std::vector<bool> near(parts_.size(), false);
  for (const int i : nearParts()) near[std::size_t(i)] = true;
  std::vector<std::pair<std::pair<bool, std::uint64_t>, Part*>> candidates;
  for (int i = 0; i < int(parts_.size()); ++i) {
    Part& p = *parts_[std::size_t(i)];
    if (p.doc && !p.tail && (i < top || i > bottom)) candidates.push_back({{near[std::size_t(i)], p.used}, &p});
  }
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [used, p] : candidates) {
    if (held <= kHeldParts) break;
    p->doc.reset();
    p->markers.clear();
    --held;
  }
}

void MarkdownView::postRefit() {
  if (fitPosted_) return;
  fitPosted_ = true;
  QTimer::singleShot(0, this, [this] {
    fitPosted_ = false;
    refit();
  });
}

void MarkdownView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (event->oldSize().width() == event->size().width()) return;
  // The text wraps anew: all of it in sight is drawn again (a new height alone shows only the strip
  // it adds, see the constructor).
  update();
  // The parts in sight are laid out at the new width now, and the reader's place is kept now, in
  // the turn that resizes: a window system paints the new size before the next turn, and a place
  // set back then would draw it all a second time. The rest are laid out over the next turns.
  if (isVisible() && width() > 10) {
    refit();
    return;
  }
  postRefit();
}

void MarkdownView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  postRefit();
}

void MarkdownView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // Every part's lines change: those in sight now, the rest over the next turns.
    ++fontVersion_;
    refit();
  } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    update();
  }
}

void MarkdownView::drawMarkers(QPainter& painter, const Part& part, const QRect& clip) const {
  if (part.markers.empty()) return;
  QTextDocument& d = *part.doc;
  QAbstractTextDocumentLayout* layout = d.documentLayout();
  painter.setPen(palette().color(QPalette::Text));
  for (const auto& [position, label] : part.markers) {
    const QTextBlock block = d.findBlock(position);
    if (!block.isValid() || !block.isVisible() || !block.layout() || block.layout()->lineCount() == 0) continue;
    const QRectF rect = layout->blockBoundingRect(block);
    if (rect.bottom() < clip.top() || rect.top() > clip.bottom()) continue;
    const QTextLine line = block.layout()->lineAt(0);
    const QPointF origin = rect.topLeft();  // the layout's place (its lines keep their own indent)
    QFont font = block.charFormat().font().resolve(d.defaultFont());
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const qreal x = origin.x() + line.naturalTextRect().left() - metrics.horizontalAdvance(QLatin1Char(' ')) -
                    metrics.horizontalAdvance(label);
    painter.drawText(QPointF(x, origin.y() + line.y() + line.ascent()), label);
  }
}

namespace {

// The pixels of `r` as Qt fills an edge of a border without antialiasing: those whose centre it
// holds.
QRect edgePixels(const QRectF& r) {
  const int x1 = int(std::ceil(r.left() - 0.5)), x2 = int(std::ceil(r.right() - 0.5));
  const int y1 = int(std::ceil(r.top() - 0.5)), y2 = int(std::ceil(r.bottom() - 0.5));
  return {QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)};
}

}  // namespace

void MarkdownView::findGrid(Part& p) const {
  p.grid.clear();
  p.gridWidth = p.width;
  p.gridFontVersion = p.fontVersion;
  QTextDocument& d = *p.doc;
  QAbstractTextDocumentLayout* layout = d.documentLayout();
  for (QTextFrame* frame : d.rootFrame()->childFrames()) {
    auto* table = qobject_cast<QTextTable*>(frame);
    if (!table || table->rows() == 0 || table->columns() == 0) continue;
    const QTextTableFormat format = table->format();
    if (!format.borderCollapse() || format.borderStyle() != QTextFrameFormat::BorderStyle_None) continue;
    // Where each row and column stands, from its cells' text and their padding (the text's place
    // is the cell's, a border and the padding in).
    const qreal pad = format.cellPadding(), b = format.border();
    const int rows = table->rows(), columns = table->columns();
    std::vector<qreal> top(static_cast<std::size_t>(rows)), left(static_cast<std::size_t>(columns)),
        right(static_cast<std::size_t>(columns));
    auto textRect = [&](int position) { return layout->blockBoundingRect(d.findBlock(position)); };
    for (int r = 0; r < rows; ++r) top[std::size_t(r)] = textRect(table->cellAt(r, 0).firstPosition()).top() - pad;
    qreal bottom = top.back();
    for (int c = 0; c < columns; ++c) {
      const QRectF first = textRect(table->cellAt(0, c).firstPosition());
      left[std::size_t(c)] = first.left() - pad;
      right[std::size_t(c)] = first.right() + pad;
      bottom = std::max(bottom, textRect(table->cellAt(rows - 1, c).lastPosition()).bottom() + pad);
    }
    // As Qt draws a collapsed border of one brush: each column's edge from the table's top line to
    // its bottom one, each row's edge between them, the inner ones twice (once for each of the
    // cells on either side: a translucent line reads as dark as it did). A column's edge goes in
    // short pieces: Qt hands a fill taller than a few dozen lines to its worker threads, whose
    // waking costs the window's thread more than the fill.
    std::vector<QRect> lines;
    const qreal y0 = top.front() - b, y1 = bottom + b;
    constexpr int kPieceLines = 16;
    for (int c = 0; c <= columns; ++c) {
      const qreal x = c < columns ? left[std::size_t(c)] - b : right.back();
      const QRect line = edgePixels(QRectF(x, y0, b, y1 - y0));
      for (int y = line.top(); y <= line.bottom(); y += kPieceLines) {
        const QRect piece(line.left(), y, line.width(), std::min(kPieceLines, line.bottom() + 1 - y));
        lines.push_back(piece);
        if (c > 0 && c < columns) lines.push_back(piece);
      }
    }
    for (int r = 0; r <= rows; ++r) {
      const qreal y = r < rows ? top[std::size_t(r)] - b : bottom;
      for (int c = 0; c < columns; ++c) {
        const QRect line = edgePixels(QRectF(left[std::size_t(c)], y, right[std::size_t(c)] - left[std::size_t(c)], b));
        lines.push_back(line);
        if (r > 0 && r < rows) lines.push_back(line);
      }
    }
    p.grid.emplace_back(format.borderBrush(), std::move(lines));
  }
}

void MarkdownView::drawGrid(QPainter& painter, Part& p, const QRect& clip) const {
  if (!p.ownGrid) return;
  if (p.gridWidth != p.width || p.gridFontVersion != p.fontVersion) findGrid(p);
  std::vector<QRect> shown;
  for (const auto& [brush, lines] : p.grid) {
    shown.clear();
    for (const QRect& line : lines)
      if (line.intersects(clip)) shown.push_back(line);
    if (shown.empty()) continue;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawRects(shown.data(), int(shown.size()));
    painter.restore();
  }
}

void MarkdownView::paintEvent(QPaintEvent* event) {
  if (parts_.empty()) return;
  const QRect r = event->rect();
  // A part in sight that a new width or font has not reached yet is laid out now (each is small),
  // and one that was let go is laid in again.
  bool moved = false;
  for (int i = partAt(r.top()); i >= 0 && i < int(parts_.size()) && parts_[std::size_t(i)]->y <= r.bottom(); ++i) {
    Part& p = *parts_[std::size_t(i)];
    const int before = p.height;
    // Laid out at once where it is stale (a part let go is laid in at the present width only).
    if (!partLaidOut(i)) layOut(p);
    doc(p);
    if (p.height != before) {
      placeParts();
      moved = true;
    }
  }
  if (moved) postRefit();
  QPainter painter(this);
  const Place b = std::min(anchor_, caret_), e = std::max(anchor_, caret_);
  const bool selected = b != e;
  const bool caretShown = hasFocus();
  for (int i = partAt(r.top()); i >= 0 && i < int(parts_.size()) && parts_[std::size_t(i)]->y <= r.bottom(); ++i) {
    Part& p = *parts_[std::size_t(i)];
    QTextDocument& d = doc(p);
    painter.save();
    painter.translate(0, p.y);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = palette();
    ctx.clip = QRectF(r.translated(0, -p.y));
    if (selected && i >= b.part && i <= e.part) {
      QAbstractTextDocumentLayout::Selection sel;
      sel.cursor = QTextCursor(&d);
      sel.cursor.setPosition(p.start + (i == b.part ? b.pos : 0));
      sel.cursor.setPosition(p.start + (i == e.part ? e.pos : p.length), QTextCursor::KeepAnchor);
      sel.format.setBackground(palette().brush(QPalette::Highlight));
      sel.format.setForeground(palette().brush(QPalette::HighlightedText));
      ctx.selections.append(sel);
    }
    if (caretShown && i == caret_.part) ctx.cursorPosition = p.start + caret_.pos;
    painter.setClipRect(ctx.clip);
    d.documentLayout()->draw(&painter, ctx);
    drawGrid(painter, p, ctx.clip.toAlignedRect());
    drawMarkers(painter, p, ctx.clip.toAlignedRect());
    painter.restore();
  }
  const_cast<MarkdownView*>(this)->letGo();
  // A new place in the reply (scrolled to): the parts near it are laid in over the next turns.
  if (!pending_) wantNear();
}

// ---- the text shown and the selection -----------------------------------------------------------

int MarkdownView::textLength() const {
  if (parts_.empty()) return 0;
  return parts_.back()->offset + parts_.back()->length;
}

QString MarkdownView::toPlainText() const { return textRange(0, textLength()); }

QString MarkdownView::textRange(int from, int to) const {
  from = std::clamp(from, 0, textLength());
  to = std::clamp(to, from, textLength());
  QString out;
  if (from == to) return out;
  out.reserve(to - from);
  const Place b = placeOf(from), e = placeOf(to);
  for (int i = b.part; i <= e.part; ++i) {
    const Part& p = *parts_[std::size_t(i)];
    const int f = i == b.part ? b.pos : 0, t = i == e.part ? e.pos : p.length;
    if (i > b.part && !p.joined) out += QLatin1Char('\n');
    appendText(out, p, f, t);
  }
  return out;
}

MarkdownView::Place MarkdownView::placeOf(int offset) const {
  if (parts_.empty()) return {};
  offset = std::clamp(offset, 0, textLength());
  const auto it = std::upper_bound(parts_.begin(), parts_.end(), offset, [](int v, const auto& p) { return v < p->offset; });
  const int i = std::max(0, int(it - parts_.begin()) - 1);
  const Part& p = *parts_[std::size_t(i)];
  return {i, std::clamp(offset - p.offset, 0, p.length)};
}

int MarkdownView::offsetOf(const Place& place) const {
  if (parts_.empty()) return 0;
  const Part& p = *parts_[std::size_t(std::clamp(place.part, 0, int(parts_.size()) - 1))];
  return p.offset + std::clamp(place.pos, 0, p.length);
}

MarkdownView::Place MarkdownView::endPlace() const {
  if (parts_.empty()) return {};
  return {int(parts_.size()) - 1, parts_.back()->length};
}

int MarkdownView::docPos(const Place& place) const { return parts_[std::size_t(place.part)]->start + place.pos; }

MarkdownView::Place MarkdownView::fromDocPos(int part, int position) const {
  const Part& p = *parts_[std::size_t(part)];
  return {part, std::clamp(position - p.start, 0, p.length)};
}

MarkdownView::Place MarkdownView::placeAt(const QPoint& point) const {
  if (parts_.empty() || point.y() < 0) return {};
  if (point.y() >= total_) return endPlace();
  const int i = partAt(point.y());
  Part& p = *parts_[std::size_t(i)];
  QTextDocument& d = doc(p);
  const int pos = d.documentLayout()->hitTest(QPointF(point.x(), point.y() - p.y), Qt::FuzzyHit);
  return fromDocPos(i, pos);
}

std::pair<int, int> MarkdownView::boundaries(int offset, QAccessible::TextBoundaryType type) const {
  const int n = textLength();
  if (parts_.empty() || type == QAccessible::NoBoundary) return {0, n};
  offset = std::clamp(offset, 0, n);
  Place at = placeOf(offset);
  // An offset where a part ends and the next goes on inside its block is read in the next one.
  if (at.pos == parts_[std::size_t(at.part)]->length && std::size_t(at.part) + 1 < parts_.size() &&
      parts_[std::size_t(at.part) + 1]->joined)
    at = {at.part + 1, 0};
  const auto within = [&](int part, int position) {
    const Part& p = *parts_[std::size_t(part)];
    return p.offset + std::clamp(position - p.start, 0, p.length);
  };
  const auto inPart = [&](int part, int pos) {
    QTextCursor c(&doc(*parts_[std::size_t(part)]));
    c.setPosition(docPos({part, pos}));
    const auto [a, b] = QAccessible::qAccessibleTextBoundaryHelper(c, type);
    return std::pair<int, int>{within(part, a), within(part, b)};
  };
  auto [from, to] = inPart(at.part, at.pos);
  // A paragraph (a word, a sentence) goes on across the parts a long block is laid in by.
  if (type != QAccessible::LineBoundary && type != QAccessible::CharBoundary) {
    for (int i = at.part; i > 0 && parts_[std::size_t(i)]->joined && from == parts_[std::size_t(i)]->offset; --i)
      from = inPart(i - 1, parts_[std::size_t(i - 1)]->length).first;
    for (int i = at.part; std::size_t(i) + 1 < parts_.size() && parts_[std::size_t(i) + 1]->joined &&
                          to == parts_[std::size_t(i)]->offset + parts_[std::size_t(i)]->length;
         ++i)
      to = inPart(i + 1, 0).second;
  }
  return {from, to};
}

std::pair<int, int> MarkdownView::selectionRange() const { return {offsetOf(anchor_), offsetOf(caret_)}; }

int MarkdownView::caretPosition() const { return offsetOf(caret_); }

void MarkdownView::setSelectionRange(int anchor, int caret) { select(placeOf(anchor), placeOf(caret), false); }

void MarkdownView::select(Place anchor, Place caret, bool toPrimary) {
  const bool changed = anchor != anchor_ || caret != caret_;
  anchor_ = anchor;
  caret_ = caret;
  update();
  if (!changed) return;
  emit selectionChanged();
  if (QAccessible::isActive()) {
    const auto [a, c] = selectionRange();
    QAccessibleTextSelectionEvent selection(this, std::min(a, c), std::max(a, c));
    QAccessible::updateAccessibility(&selection);
    QAccessibleTextCursorEvent moved(this, c);
    QAccessible::updateAccessibility(&moved);
  }
  if (toPrimary) offerPrimary();
}

void MarkdownView::selectAll() {
  if (parts_.empty()) return;
  select({}, endPlace(), false);
}

void MarkdownView::clearSelection() { select(caret_, caret_, false); }

bool MarkdownView::hasSelection() const { return anchor_ != caret_; }

QString MarkdownView::selectedText() const {
  if (!hasSelection()) return {};
  const auto [a, c] = selectionRange();
  return textRange(std::min(a, c), std::max(a, c));
}

namespace {

// A selection as the clipboard holds it: taken at once, made into text only when a program pastes
// it (a copy of a long reply costs nothing more than noting which parts it spans). The text is
// read from the view's Markdown, kept alive, through each part's records (copied: a few bytes a
// line); the Markdown's run is a run of the same text.
class SelectionData : public QMimeData {
 public:
  struct Piece {
    std::string shown;   // the part's plain text as records against its Markdown
    bool own = false;    // the records hold the whole text (a growing rest)
    std::size_t at = 0, bytes = 0;  // the part's Markdown in `source`
    int from = 0, to = 0;
    bool joined = false;  // goes on with the piece before without a line break
  };
  std::vector<Piece> pieces;  // joined by line breaks (but a block's pieces)
  QByteArray markdownHead, markdownTail;  // the Markdown of the cut ends
  std::shared_ptr<const std::string> source;
  std::size_t runFrom = 0, runTo = 0;  // the whole parts' run of the Markdown

  QStringList formats() const override { return {QStringLiteral("text/plain"), QStringLiteral("text/markdown")}; }
  bool hasFormat(const QString& mimeType) const override {
    return mimeType == QLatin1String("text/plain") || mimeType == QLatin1String("text/markdown");
  }

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    if (mimeType == QLatin1String("text/plain")) {
      if (plain_.isNull()) {
        qsizetype size = 0;
        for (const Piece& p : pieces) size += p.to - p.from + (&p != &pieces.front() && !p.joined ? 1 : 0);
        QString out(size, Qt::Uninitialized);
        auto* at = reinterpret_cast<char16_t*>(out.data());
        for (const Piece& p : pieces) {
          if (&p != &pieces.front() && !p.joined) *at++ = u'\n';
          const std::string_view markdown =
              p.own || !source ? std::string_view() : std::string_view(*source).substr(p.at, p.bytes);
          decodeShown(p.shown, markdown, p.from, p.to, at);
          at += p.to - p.from;
        }
        plain_ = out.isNull() ? QString(QLatin1String("")) : out;
      }
      if (type.id() == QMetaType::QByteArray) return plain_.toUtf8();
      return plain_;
    }
    if (mimeType == QLatin1String("text/markdown")) {
      QByteArray out = markdownHead;
      if (source && runTo > runFrom) out += QByteArrayView(source->data() + runFrom, qsizetype(runTo - runFrom));
      out += markdownTail;
      return out;
    }
    return QMimeData::retrieveData(mimeType, type);
  }

 private:
  mutable QString plain_;
};

}  // namespace

QMimeData* MarkdownView::createMimeDataFromSelection() const {
  auto* mime = new SelectionData;
  if (!hasSelection()) return mime;
  const Place b = std::min(anchor_, caret_), e = std::max(anchor_, caret_);
  // A growing text changes in place: the run of it the selection spans is taken now.
  const std::string_view all = text();
  // Where each part's Markdown ends: where the next one's starts (the last one's at the text's end).
  const auto upTo = [&](int i) {
    return std::size_t(i) + 1 < parts_.size() ? std::max(parts_[std::size_t(i) + 1]->from, parts_[std::size_t(i)]->end)
                                              : all.size();
  };
  const std::size_t base = own_ ? std::min(parts_[std::size_t(b.part)]->from, all.size()) : 0;
  mime->source = own_ ? std::make_shared<const std::string>(all.substr(base, std::min(upTo(e.part), all.size()) - base))
                      : text_;
  for (int i = b.part; i <= e.part; ++i) {
    const Part& p = *parts_[std::size_t(i)];
    const std::size_t at = std::min(p.from - std::min(p.from, base), mime->source->size());
    mime->pieces.push_back({p.shown, p.tail, at, std::min(std::max(p.end, p.from) - p.from, mime->source->size() - at),
                            i == b.part ? b.pos : 0, i == e.part ? e.pos : p.length, i > b.part && p.joined});
  }
  // Whole parts give the Markdown they were laid in from (one run of the text); a cut end what its
  // document writes.
  const auto cutEnd = [&](int i) -> QByteArray {
    const Part& p = *parts_[std::size_t(i)];
    const int from = i == b.part ? b.pos : 0, to = i == e.part ? e.pos : p.length;
    if (to <= from) return {};
    QTextCursor c(&doc(p));
    c.setPosition(p.start + from);
    c.setPosition(p.start + to, QTextCursor::KeepAnchor);
    return c.selection().toMarkdown().toUtf8();
  };
  const bool firstWhole = b.pos == 0;
  const bool lastWhole = e.pos >= parts_[std::size_t(e.part)]->length && (e.part > b.part || firstWhole);
  const int wholeFrom = firstWhole ? b.part : b.part + 1, wholeTo = lastWhole ? e.part : e.part - 1;
  if (!firstWhole) mime->markdownHead = cutEnd(b.part);
  if (!lastWhole && e.part != b.part) mime->markdownTail = cutEnd(e.part);
  if (wholeFrom <= wholeTo) {
    mime->runFrom = std::min(parts_[std::size_t(wholeFrom)]->from - base, mime->source->size());
    mime->runTo = std::min(upTo(wholeTo) - base, mime->source->size());
  }
  return mime;
}

void MarkdownView::copy() const {
  if (!hasSelection()) return;
  QGuiApplication::clipboard()->setMimeData(createMimeDataFromSelection());
}

void MarkdownView::offerPrimary() const {
  if (!hasSelection()) return;
  if (primarySink()) {
    primarySink()(createMimeDataFromSelection());
    return;
  }
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->supportsSelection()) clipboard->setMimeData(createMimeDataFromSelection(), QClipboard::Selection);
}

// ---- the mouse -------------------------------------------------------------------------------

void MarkdownView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const QPoint point = event->position().toPoint();
  const Place at = placeAt(point);
  caretX_ = -1;
  // A third click where the second was: the paragraph.
  if (doubleClickAt_ >= 0 && QDateTime::currentMSecsSinceEpoch() - doubleClickAt_ < QApplication::doubleClickInterval() &&
      (point - doubleClickPoint_).manhattanLength() <= QApplication::startDragDistance() && !parts_.empty()) {
    doubleClickAt_ = -1;
    QTextCursor c(&doc(*parts_[std::size_t(at.part)]));
    c.setPosition(docPos(at));
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    select(fromDocPos(at.part, c.anchor()), fromDocPos(at.part, c.position()), true);
    return;
  }
  doubleClickAt_ = -1;
  selecting_ = true;
  dragPoint_ = event->globalPosition().toPoint();
  select((event->modifiers() & Qt::ShiftModifier) ? anchor_ : at, at, false);
}

void MarkdownView::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
  dragPoint_ = event->globalPosition().toPoint();
  const QPoint point = event->position().toPoint();
  select(anchor_, placeAt(point), false);
  // Held past the top or the bottom of what is in sight: the conversation scrolls on its own.
  const QRect s = seen();
  if (!s.isEmpty() && (point.y() < s.top() || point.y() > s.bottom()) && scrollArea()) {
    if (!scrollTimer_->isActive()) scrollTimer_->start();
  } else {
    scrollTimer_->stop();
  }
}

void MarkdownView::autoScroll() {
  QAbstractScrollArea* area = scrollArea();
  const QRect s = seen();
  if (!selecting_ || !area || s.isEmpty()) {
    scrollTimer_->stop();
    return;
  }
  const QPoint point = mapFromGlobal(dragPoint_);
  int beyond = 0;
  if (point.y() < s.top())
    beyond = point.y() - s.top();
  else if (point.y() > s.bottom())
    beyond = point.y() - s.bottom();
  if (beyond == 0) {
    scrollTimer_->stop();
    return;
  }
  // Faster the farther the mouse is past the edge.
  const int step = (beyond < 0 ? -1 : 1) * std::clamp(std::abs(beyond), 8, std::max(8, s.height() / 2));
  QScrollBar* bar = area->verticalScrollBar();
  bar->setValue(bar->value() + step);
  select(anchor_, placeAt(mapFromGlobal(dragPoint_)), false);
}

void MarkdownView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !selecting_) return;
  selecting_ = false;
  scrollTimer_->stop();
  offerPrimary();
}

void MarkdownView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || parts_.empty()) return;
  selecting_ = false;
  const QPoint point = event->position().toPoint();
  const Place at = placeAt(point);
  QTextCursor c(&doc(*parts_[std::size_t(at.part)]));
  c.setPosition(docPos(at));
  c.select(QTextCursor::WordUnderCursor);
  doubleClickAt_ = QDateTime::currentMSecsSinceEpoch();
  doubleClickPoint_ = point;
  select(fromDocPos(at.part, c.anchor()), fromDocPos(at.part, c.position()), true);
}

// ---- the keyboard ------------------------------------------------------------------------------

QRect MarkdownView::caretRect(const Place& place) const {
  if (parts_.empty()) return {};
  const Part& p = *parts_[std::size_t(place.part)];
  QTextDocument& d = doc(p);
  const int position = docPos(place);
  const QTextBlock block = d.findBlock(position);
  QTextLayout* layout = block.layout();
  if (!layout || layout->lineCount() == 0) return {0, p.y, 1, fontMetrics().height()};
  const int inBlock = position - block.position();
  QTextLine line = layout->lineForTextPosition(inBlock);
  if (!line.isValid()) line = layout->lineAt(layout->lineCount() - 1);
  const QRectF rect = d.documentLayout()->blockBoundingRect(block);
  const QPointF origin = rect.topLeft();  // the layout's place (its lines keep their own indent)
  return QRect(int(origin.x() + line.cursorToX(inBlock)), p.y + int(origin.y() + line.y()), 1, std::max(1, int(line.height())));
}

void MarkdownView::reveal(const Place& place) {
  auto* area = qobject_cast<QScrollArea*>(scrollArea());
  if (!area || !area->widget()) return;
  const QRect r = caretRect(place);
  const QPoint at = mapTo(area->widget(), r.center());
  area->ensureVisible(at.x(), at.y(), 20, r.height());
}

void MarkdownView::moveCaret(QKeyEvent* event) {
  using K = QKeySequence::StandardKey;
  struct Move {
    K move, select;
    int kind;
  };
  // kind: 0 character, 1 word, 2 line, 3 line's start, 4 line's end, 5 text's start, 6 text's end, 7 page
  static const Move moves[] = {
      {K::MoveToNextChar, K::SelectNextChar, 0},          {K::MoveToPreviousChar, K::SelectPreviousChar, -0 - 100},
      {K::MoveToNextWord, K::SelectNextWord, 1},          {K::MoveToPreviousWord, K::SelectPreviousWord, -1 - 100},
      {K::MoveToNextLine, K::SelectNextLine, 2},          {K::MoveToPreviousLine, K::SelectPreviousLine, -2 - 100},
      {K::MoveToStartOfLine, K::SelectStartOfLine, 3},    {K::MoveToEndOfLine, K::SelectEndOfLine, 4},
      {K::MoveToStartOfDocument, K::SelectStartOfDocument, 5}, {K::MoveToEndOfDocument, K::SelectEndOfDocument, 6},
      {K::MoveToNextPage, K::SelectNextPage, 7},          {K::MoveToPreviousPage, K::SelectPreviousPage, -7 - 100},
  };
  const Move* found = nullptr;
  bool extend = false;
  for (const Move& m : moves) {
    if (event->matches(m.select)) {
      found = &m;
      extend = true;
      break;
    }
    if (event->matches(m.move)) {
      found = &m;
      break;
    }
  }
  if (!found || parts_.empty()) {
    QWidget::keyPressEvent(event);
    return;
  }
  const bool back = found->kind < -50;
  const int kind = back ? -(found->kind + 100) : found->kind;
  Place to = caret_;
  // Without Shift, a selection collapses to its end on that side first.
  if (!extend && hasSelection() && (kind == 0)) {
    to = back ? std::min(anchor_, caret_) : std::max(anchor_, caret_);
  } else if (kind == 0 || kind == 1) {
    const Part& p = *parts_[std::size_t(to.part)];
    QTextCursor c(&doc(p));
    c.setPosition(docPos(to));
    const auto op = kind == 0 ? (back ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter)
                              : (back ? QTextCursor::PreviousWord : QTextCursor::NextWord);
    const bool atEdge = back ? to.pos == 0 : to.pos >= p.length;
    if (atEdge) {
      // Across the line break between two parts.
      if (back && to.part > 0)
        to = {to.part - 1, parts_[std::size_t(to.part - 1)]->length};
      else if (!back && to.part + 1 < int(parts_.size()))
        to = {to.part + 1, 0};
    } else {
      c.movePosition(op);
      to = fromDocPos(to.part, c.position());
    }
  } else if (kind == 2) {
    const QRect r = caretRect(to);
    if (caretX_ < 0) caretX_ = r.left();
    const Part& p = *parts_[std::size_t(to.part)];
    QTextCursor c(&doc(p));
    c.setPosition(docPos(to));
    c.setVerticalMovementX(caretX_);
    const int was = c.position();
    const bool moved = c.movePosition(back ? QTextCursor::Up : QTextCursor::Down) && c.position() != was && c.position() >= p.start;
    if (moved) {
      to = fromDocPos(to.part, c.position());
    } else if (back && to.part > 0) {
      // Into the last line of the part above, or the first of the one below.
      const Part& above = *parts_[std::size_t(to.part - 1)];
      to = placeAt(QPoint(caretX_, above.y + above.height - 2));
    } else if (!back && to.part + 1 < int(parts_.size())) {
      to = placeAt(QPoint(caretX_, parts_[std::size_t(to.part + 1)]->y + 1));
      const QRect first = caretRect(to);
      if (first.top() < parts_[std::size_t(to.part)]->y) to = placeAt(QPoint(caretX_, first.bottom() + 1));
    } else {
      to = back ? Place{} : endPlace();
    }
  } else if (kind == 7) {
    const QRect r = caretRect(to);
    if (caretX_ < 0) caretX_ = r.left();
    const int page = std::max(r.height(), seen().height() - r.height());
    to = placeAt(QPoint(caretX_, back ? r.top() - page : r.bottom() + page));
  } else if (kind == 3 || kind == 4) {
    QTextCursor c(&doc(*parts_[std::size_t(to.part)]));
    c.setPosition(docPos(to));
    c.movePosition(kind == 3 ? QTextCursor::StartOfLine : QTextCursor::EndOfLine);
    to = fromDocPos(to.part, c.position());
  } else if (kind == 5) {
    to = {};
  } else if (kind == 6) {
    to = endPlace();
  }
  if (kind != 2 && kind != 7) caretX_ = -1;
  select(extend ? anchor_ : to, to, extend);
  reveal(to);
}

void MarkdownView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll)) {
    select({}, endPlace(), true);
  } else if (event->matches(QKeySequence::Copy)) {
    copy();
  } else {
    moveCaret(event);
  }
}

void MarkdownView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void MarkdownView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void MarkdownView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copyAction = menu.addAction(QStringLiteral("复制"), this, [this] { copy(); });
  copyAction->setEnabled(hasSelection());
  menu.addAction(QStringLiteral("全选"), this, [this] { select({}, endPlace(), true); });
  menu.exec(event->globalPos());
}

QSize MarkdownView::sizeHint() const { return {400, height()}; }
QSize MarkdownView::minimumSizeHint() const { return {50, height()}; }

}  // namespace vellumar
