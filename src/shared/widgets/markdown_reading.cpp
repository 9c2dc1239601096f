/*
 * Runs md4c over a byte range of Markdown and records its callbacks as a compact byte stream of
 * events, then replays that stream into a QTextDocument. EventWriter stores each text or attribute
 * either as an offset and length into the Markdown or, when md4c made the bytes itself, as an
 * inline copy; EventReader decodes the stream against the same source in the same field order.
 * read() fills a Reading with the stream, its event count and one entry per top-level block, and
 * can be stopped through an atomic flag. Builder is driven by begin(), then feed() once per event,
 * then state(). The State it returns can seed the next document's begin(), so lists, tables, open
 * blocks and raw HTML go on across several documents.
 */
#include "shared/widgets/markdown_reading.h"

#include <QDebug>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <md4c.h>

#include <cstring>

namespace vellumar::markdown {

namespace {

// Zigzag encoding, so that small negative offsets stay small counts: 0 gives 0, -1 gives 1, 1
// gives 2 and -2 gives 3.
std::uint64_t zig(std::int64_t v) { return (std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63); }
// Inverse of zig: 1 gives 0 ^ -1 = -1, and 2 gives 1 ^ 0 = 1.
std::int64_t unzig(std::uint64_t v) { return std::int64_t(v >> 1) ^ -std::int64_t(v & 1); }

}  // namespace

// ---- events as bytes ------------------------------------------------------------------------------

void EventWriter::put(std::string_view s, std::size_t at) {
  // A string is one count, and possibly some bytes after it. The count 0 means empty, so the
  // reader hands back an empty view with no place, whatever `at` was.
  if (s.empty()) {
    putCount(bytes, 0);
    return;
  }
  // md4c's own bytes are copied inline, with the low bit set to tell them apart: "abc" is written
  // as the count (3 << 1) | 1 = 7, then the three bytes.
  if (at == kNowhere) {
    putCount(bytes, (std::uint64_t(s.size()) << 1) | 1);
    bytes.append(s);
    return;
  }
  // Bytes that lie in the Markdown are stored as their distance from the end of the last
  // referenced bytes, and the low bit stays clear. The +1 keeps the count above 0 even when the
  // distance is 0: a string right after the last one gives (zig(0) + 1) << 1 = 2, followed by its
  // size.
  putCount(bytes, (zig(std::int64_t(at) - std::int64_t(last_)) + 1) << 1);
  putCount(bytes, s.size());
  // last_ is one running position, shared by text and attributes, so consecutive pieces cost a
  // distance of 0.
  last_ = at + s.size();
}

void EventWriter::add(const Event& e) {
  // Every event is counted, texts included. read() copies this count into the Reading, and the
  // stop check in Recorder::add tests it.
  ++count;
  if (e.kind == Kind::Text) {
    // A text: its type and how its bytes are found, in one byte. A break's or a NUL's bytes are
    // md4c's own and say nothing Qt reads; a code block's line break is md4c's own "\n".
    const bool own = e.at == kNowhere;
    // The text head byte holds the text flag in its top bit, md4c's text type in bits 4 to 6, and
    // in the low four bits how the bytes are found.
    unsigned char head = 0x80 | std::uint8_t((e.type & 7) << 4);
    // Breaks and NULs keep no bytes. The reader gives "\n" for a break and an empty view for a
    // NUL, and feed() replaces both by their type anyway.
    if (e.type == MD_TEXT_BR || e.type == MD_TEXT_SOFTBR || e.type == MD_TEXT_NULLCHAR) {
      bytes += char(head | kNone);
      return;
    }
    // The code block line break md4c makes costs only this one byte.
    if (own && e.text == "\n") {
      bytes += char(head | kLineBreak);
      return;
    }
    // Other md4c-made text, and empty text, go inline as a length and the bytes; this path leaves
    // last_ where it was.
    if (own || e.text.empty()) {
      bytes += char(head | kOwn);
      putCount(bytes, e.text.size());
      bytes.append(e.text);
      return;
    }
    // Text that starts exactly where the last referenced bytes ended needs only its size.
    // Otherwise the signed distance follows, zigzagged, with no +1 because the head byte already
    // says a distance is present.
    if (e.at == last_) {
      bytes += char(head | kFollows);
    } else {
      bytes += char(head);
      putCount(bytes, zig(std::int64_t(e.at) - std::int64_t(last_)));
    }
    putCount(bytes, e.text.size());
    last_ = e.at + e.text.size();
    return;
  }
  // A non-text event takes its kind in the top three bits and its type in the low five. Its kind
  // must stay below 4 so the top bit stays clear; otherwise EventReader::next reads the byte as
  // text.
  bytes += char((std::uint8_t(e.kind) << 5) | (e.type & 0x1F));
  switch (e.kind) {
    case Kind::Enter:
      switch (e.type) {
        case MD_BLOCK_H:
          // Heading level as a count.
          putCount(bytes, std::uint64_t(e.number));
          break;
        case MD_BLOCK_UL:
          bytes += e.mark;
          break;
        case MD_BLOCK_OL:
          // The list's start number goes through uint32 so that next() gets the same int back
          // after its uint32 cast.
          putCount(bytes, std::uint64_t(std::uint32_t(e.number)));
          bytes += e.mark;
          break;
        case MD_BLOCK_LI:
          // A list item stores its task flag (0 or 1) in one byte, then md4c's task mark.
          bytes += char(e.number);
          bytes += e.mark;
          break;
        case MD_BLOCK_CODE:
          // Code block: the fence character, then the language (placed in the Markdown when it can
          // be), then the info string, always copied inline. The inline copy leaves last_ unmoved;
          // read() keeps the info string's place in the Reading's entry for the block.
          bytes += char(e.number);
          put(e.first, e.firstAt);
          put(e.second, kNowhere);
          break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
          bytes += char(e.number);
          break;
        default:
          break;
      }
      break;
    case Kind::EnterSpan:
      // Links and images carry their target and title. The title is copied inline, as for code
      // info.
      if (e.type == MD_SPAN_A || e.type == MD_SPAN_IMG) {
        put(e.first, e.firstAt);
        put(e.second, kNowhere);
      }
      break;
    default:
      break;
  }
}

// Reverses EventWriter::put. `at` is kNowhere for an empty or inline string, and otherwise the
// string's offset in the Markdown.
std::string_view EventReader::take(std::size_t& at) {
  const std::uint64_t v = takeCount(p_);
  at = kNowhere;
  if (v == 0) return {};
  if (v & 1) {
    const std::size_t size = std::size_t(v >> 1);
    const std::string_view s(p_, size);
    p_ += size;
    return s;
  }
  // (v >> 1) - 1 undoes put's shift and +1. For v = 2 it gives unzig(0) = 0, so at equals last_.
  at = std::size_t(std::int64_t(last_) + unzig((v >> 1) - 1));
  const std::size_t size = std::size_t(takeCount(p_));
  last_ = at + size;
  // source_ holds the Markdown from byte sourceAt_ on, so absolute offsets are shifted back by
  // sourceAt_ before they are used as pointers.
  return {source_ + (at - sourceAt_), size};
}

// Reads one event into `e` and returns false once the stream is used up. Each branch must read the
// same fields, in the same order, as EventWriter::add writes them; a change to one side needs the
// same change in the other.
bool EventReader::next(Event& e) {
  if (p_ >= end_) return false;
  e = Event{};
  const auto head = static_cast<unsigned char>(*p_++);
  // The top bit marks a text, matching the 0x80 in EventWriter::add.
  if (head & 0x80) {
    e.kind = Kind::Text;
    e.type = (head >> 4) & 7;
    switch (head & 0x0F) {
      case EventWriter::kNone:
        // NUL text comes back empty, and a hard or soft break comes back as "\n".
        e.text = e.type == MD_TEXT_NULLCHAR ? std::string_view() : std::string_view("\n");
        return true;
      case EventWriter::kLineBreak:
        e.text = "\n";
        return true;
      case EventWriter::kOwn: {
        const std::size_t size = std::size_t(takeCount(p_));
        e.text = std::string_view(p_, size);
        p_ += size;
        return true;
      }
      case EventWriter::kFollows:
        e.at = last_;
        break;
      // Low bits 0: an explicit zigzagged distance from last_ follows.
      default:
        e.at = std::size_t(std::int64_t(last_) + unzig(takeCount(p_)));
        break;
    }
    const std::size_t size = std::size_t(takeCount(p_));
    // last_ advances exactly as in EventWriter::add, so later distances resolve to the same
    // offsets.
    last_ = e.at + size;
    e.text = std::string_view(source_ + (e.at - sourceAt_), size);
    return true;
  }
  e.kind = Kind(head >> 5);
  e.type = head & 0x1F;
  switch (e.kind) {
    case Kind::Enter:
      switch (e.type) {
        case MD_BLOCK_H:
          e.number = int(takeCount(p_));
          break;
        case MD_BLOCK_UL:
          e.mark = *p_++;
          break;
        case MD_BLOCK_OL:
          e.number = int(std::uint32_t(takeCount(p_)));
          e.mark = *p_++;
          break;
        case MD_BLOCK_LI:
          e.number = static_cast<unsigned char>(*p_++);
          e.mark = *p_++;
          break;
        case MD_BLOCK_CODE: {
          e.number = static_cast<unsigned char>(*p_++);
          e.first = take(e.firstAt);
          std::size_t none = 0;
          e.second = take(none);
          break;
        }
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
          e.number = static_cast<unsigned char>(*p_++);
          break;
        default:
          break;
      }
      break;
    case Kind::EnterSpan:
      if (e.type == MD_SPAN_A || e.type == MD_SPAN_IMG) {
        e.first = take(e.firstAt);
        std::size_t none = 0;
        e.second = take(none);
      }
      break;
    default:
      break;
  }
  return true;
}

// ---- reading ------------------------------------------------------------------------------------

namespace {

// State shared by the md4c callbacks through their `data` pointer, for one call of read().
struct Recorder {
  const char* source;        // the Markdown from its byte sourceAt on
  std::size_t sourceAt;
  const char* begin;         // the bytes md4c reads
  std::size_t size;
  EventWriter writer;
  Reading* reading;
  int depth = 0;
  const std::atomic<bool>* stop;

  // Where md4c's bytes stand in the Markdown (kNowhere: md4c made them).
  std::size_t placeOf(const char* p, std::size_t n) const {
    // Bytes not wholly inside md4c's input are taken as md4c's own, for example a string it built
    // itself. Those become kNowhere and are copied inline.
    if (!p || p < begin || p + n > begin + size) return kNowhere;
    return sourceAt + std::size_t(p - source);
  }
  // A null attribute text gives an empty view and kNowhere.
  std::string_view attribute(const MD_ATTRIBUTE& a, std::size_t& at) const {
    at = placeOf(a.text, a.size);
    return a.text ? std::string_view(a.text, a.size) : std::string_view();
  }
  int add(const Event& e) {
    // The newest top-level entry takes its place from the first event added after it that has a
    // place. An event without one leaves firstAt at kNowhere, so the next event tries again.
    if (!reading->tops.empty() && reading->tops.back().firstAt == kNowhere) reading->tops.back().firstAt = e.place();
    writer.add(e);
    // The stop flag is loaded only when the count is a multiple of 1024, which keeps atomic loads
    // rare. A non-zero return from a callback makes md4c abort the parse, and `stopped` records
    // that the events end early.
    if (stop && (writer.count & 0x3FF) == 0 && stop->load(std::memory_order_relaxed)) {
      reading->stopped = true;
      return 1;
    }
    return 0;
  }
};

// The document block itself is never recorded: enter and leave both skip it, which keeps depth 0
// for top-level blocks.
int enterBlock(MD_BLOCKTYPE type, void* detail, void* data) {
  auto& r = *static_cast<Recorder*>(data);
  if (type == MD_BLOCK_DOC) return 0;
  Event e;
  e.kind = Kind::Enter;
  e.type = std::uint8_t(type);
  switch (type) {
    case MD_BLOCK_H:
      e.number = int(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
      break;
    case MD_BLOCK_UL:
      e.mark = static_cast<MD_BLOCK_UL_DETAIL*>(detail)->mark;
      break;
    case MD_BLOCK_OL: {
      const auto* d = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
      e.number = int(d->start);
      e.mark = d->mark_delimiter;
      break;
    }
    case MD_BLOCK_LI: {
      const auto* d = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
      // For a list item, number holds the task flag and mark holds the task mark.
      e.number = d->is_task ? 1 : 0;
      e.mark = d->task_mark;
      break;
    }
    case MD_BLOCK_CODE: {
      const auto* d = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
      // fence_char is 0 for an indented code block; EventWriter::add and the entry in `tops` both
      // record it.
      e.number = static_cast<unsigned char>(d->fence_char);
      e.first = r.attribute(d->lang, e.firstAt);
      std::size_t infoAt = kNowhere;
      e.second = r.attribute(d->info, infoAt);
      // A top-level code block's entry also keeps where its info string is and whether it was
      // fenced.
      if (r.depth == 0) {
        r.reading->tops.push_back({r.writer.count, e.type, kNowhere, infoAt, d->fence_char != 0});
        ++r.depth;
        return r.add(e);
      }
      break;
    }
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
      e.number = int(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align);
      break;
    default:
      break;
  }
  // A block entered at depth 0 opens a new top-level entry. writer.count, taken before add()
  // increments it, is the index of this event in the stream.
  if (r.depth == 0) r.reading->tops.push_back({r.writer.count, e.type, kNowhere, kNowhere, false});
  ++r.depth;
  return r.add(e);
}

int leaveBlock(MD_BLOCKTYPE type, void*, void* data) {
  auto& r = *static_cast<Recorder*>(data);
  if (type == MD_BLOCK_DOC) return 0;
  // Depth goes down before the event is added, so a top-level block's leave event is written at
  // depth 0.
  --r.depth;
  Event e;
  e.kind = Kind::Leave;
  e.type = std::uint8_t(type);
  return r.add(e);
}

int enterSpan(MD_SPANTYPE type, void* detail, void* data) {
  auto& r = *static_cast<Recorder*>(data);
  Event e;
  e.kind = Kind::EnterSpan;
  e.type = std::uint8_t(type);
  if (type == MD_SPAN_A) {
    const auto* d = static_cast<MD_SPAN_A_DETAIL*>(detail);
    e.first = r.attribute(d->href, e.firstAt);
    std::size_t none = 0;
    e.second = r.attribute(d->title, none);
  } else if (type == MD_SPAN_IMG) {
    const auto* d = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
    e.first = r.attribute(d->src, e.firstAt);
    std::size_t none = 0;
    e.second = r.attribute(d->title, none);
  }
  return r.add(e);
}

int leaveSpan(MD_SPANTYPE type, void*, void* data) {
  auto& r = *static_cast<Recorder*>(data);
  Event e;
  e.kind = Kind::LeaveSpan;
  e.type = std::uint8_t(type);
  return r.add(e);
}

// A null text pointer becomes empty text without a place.
int text(MD_TEXTTYPE type, const MD_CHAR* s, MD_SIZE size, void* data) {
  auto& r = *static_cast<Recorder*>(data);
  Event e;
  e.kind = Kind::Text;
  e.type = std::uint8_t(type);
  e.text = std::string_view(s ? s : "", s ? size : 0);
  e.at = r.placeOf(s, size);
  return r.add(e);
}

}  // namespace

// `source` points at the Markdown's byte sourceAt; from and to are absolute offsets of the range
// parsed, with sourceAt <= from <= to. For example, sourceAt 100 and from 150 make md4c start at
// source + 50.
std::shared_ptr<Reading> read(const char* source, std::size_t sourceAt, std::size_t from, std::size_t to,
                              const std::atomic<bool>* stop) {
  auto reading = std::make_shared<Reading>();
  reading->from = from;
  reading->to = to;
  const char* begin = source + (from - sourceAt);
  Recorder r{source, sourceAt, begin, to - from, EventWriter(source, sourceAt, from), reading.get(), 0, stop};
  // Qt 6.4 hands md4c its GitHub dialect: tables, strike-through, task lists, underline and the
  // permissive autolinks.
  const MD_PARSER parser = {0,
                            unsigned(QTextDocument::MarkdownDialectGitHub),
                            &enterBlock,
                            &leaveBlock,
                            &enterSpan,
                            &leaveSpan,
                            &text,
                            nullptr,
                            nullptr};
  // md_parse's result is not kept; `stopped`, set by Recorder::add, tells whether the parse was
  // cut short.
  md_parse(begin, MD_SIZE(to - from), &parser, &r);
  reading->events = std::move(r.writer.bytes);
  reading->count = r.writer.count;
  // The Reading is handed out through a shared_ptr and may be held a while, so spare capacity is
  // released.
  reading->events.shrink_to_fit();
  return reading;
}

// ---- Qt's reading of the events -------------------------------------------------------------------

namespace {

// Qt's alignment of a table cell.
Qt::Alignment alignmentOf(int align) {
  // md4c's default alignment, and any value not listed, fall back to left.
  switch (align) {
    case MD_ALIGN_LEFT:
      return Qt::AlignLeft | Qt::AlignVCenter;
    case MD_ALIGN_CENTER:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case MD_ALIGN_RIGHT:
      return Qt::AlignRight | Qt::AlignVCenter;
    default:
      return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// A format without the object it named in the document it came from.
template <class F>
F unbound(F format) {
  // ObjectIndex ties a format to a list, table or frame of its own document. Clearing it lets a
  // format saved from one document be applied in another without naming an object there.
  format.clearProperty(QTextFormat::ObjectIndex);
  return format;
}

}  // namespace

Builder::Builder(const QFont& font) : monoFont_(QFontDatabase::systemFont(QFontDatabase::FixedFont)) {
  // Paragraphs get two-thirds of the font's point size above and below: 12 pt gives 8. A
  // pixel-sized font reports -1 points, and -2 / 3 truncates to 0.
  paragraphMargin_ = font.pointSize() * 2 / 3;
  // The monospace font takes the base font's size in whichever unit that font has set.
  if (font.pointSize() != -1)
    monoFont_.setPointSize(font.pointSize());
  else
    monoFont_.setPixelSize(font.pixelSize());
}

// Starts a document with the state the last one ended in. Per-document fields are reset, so one
// Builder can build many documents one after another.
void Builder::begin(QTextDocument* doc, const State& state, bool inBlock) {
  doc_ = doc;
  cursor_ = QTextCursor(doc);
  s_ = state;
  // QTextList pointers in a saved state belong to an earlier document. Clearing them makes the
  // next item of each open list create a new list here (addToTop).
  for (List& l : s_.lists) {
    l.here = false;
    l.list = nullptr;
  }
  fresh_ = true;
  table_ = nullptr;
  tableRowBase_ = 0;
  shownFrom_ = 0;
  numbered_.clear();
  continued_ = nullptr;
  failed_ = false;
  blocks_ = rows_ = 0;
  bytes_ = 0;
  if (inBlock) {
    // The document's first block goes on with the one open where the last document ended.
    fresh_ = false;
    QTextBlockFormat format = unbound(s_.blockFormat);
    if (!s_.lists.empty()) format.setIndent(int(s_.lists.size()));
    cursor_.setBlockFormat(format);
    cursor_.setBlockCharFormat(s_.blockCharFormat);
    cursor_.setCharFormat(s_.charFormat);
  }
}

// Number of items the list had in earlier documents, or 0 for a list first made in this one;
// numbered_ is searched linearly.
int Builder::before(const QTextList* list) const {
  for (const auto& [l, n] : numbered_)
    if (l == list) return n;
  return 0;
}

bool Builder::List::operator==(const List& o) const {
  return format == o.format && lastItem == o.lastItem && items == o.items && here == o.here && list == o.list;
}

bool Builder::State::operator==(const State& o) const {
  return blockType == o.blockType && needsInsertBlock == o.needsInsertBlock && needsInsertList == o.needsInsertList &&
         listItem == o.listItem && codeBlock == o.codeBlock && imageSpan == o.imageSpan && markerType == o.markerType &&
         quoteDepth == o.quoteDepth && codeLanguage == o.codeLanguage && codeFence == o.codeFence &&
         listFormat == o.listFormat && lists == o.lists && spans == o.spans && imageFormat == o.imageFormat &&
         inTable == o.inTable && tableColumnCount == o.tableColumnCount && tableRowCount == o.tableRowCount &&
         tableCol == o.tableCol && tableColumns == o.tableColumns && nonEmptyCells == o.nonEmptyCells &&
         htmlDepth == o.htmlDepth && html == o.html && htmlLength == o.htmlLength && docEmpty == o.docEmpty &&
         blockFormat == o.blockFormat && blockCharFormat == o.blockCharFormat && charFormat == o.charFormat;
}

// State to hand to the next document's begin(). Pass inBlock when that document goes on inside the
// block this one ends in.
Builder::State Builder::state(bool inBlock) const {
  State out = s_;
  for (std::size_t i = 0; i < out.lists.size(); ++i) {
    const List& l = s_.lists[i];
    // A list that exists in this document stores earlier items plus its items here, and its last
    // item's block format, for the next document to continue from.
    if (l.here && l.list) {
      out.lists[i].items = before(l.list.data()) + l.list->count();
      if (l.list->count() > 0) out.lists[i].lastItem = unbound(l.list->item(l.list->count() - 1).blockFormat());
    }
    out.lists[i].here = false;
    out.lists[i].list = nullptr;
  }
  // What Qt's reading no longer reads is left as it starts: a table's counts outside a table, an
  // image's format outside an image, a list's format no list is waiting for. (So the documents
  // of a long reply share a few states.)
  if (!out.inTable) {
    out.tableColumnCount = out.tableRowCount = out.tableColumns = 0;
    out.tableCol = -1;
    out.nonEmptyCells.clear();
  }
  if (!out.imageSpan) out.imageFormat = QTextImageFormat();
  if (!out.needsInsertList) out.listFormat = QTextListFormat();
  // The formats at the cursor matter only to a document that goes on inside its block (or makes
  // a list of it): the others start with a block of their own.
  out.blockFormat = {};
  out.blockCharFormat = out.charFormat = {};
  // fresh_ means this document made no block yet, so the cursor's formats are not its own and stay
  // empty.
  if (!fresh_ && (inBlock || s_.needsInsertList)) {
    out.blockFormat = unbound(cursor_.blockFormat());
    out.blockCharFormat = cursor_.blockCharFormat();
    out.charFormat = cursor_.charFormat();
  }
  return out;
}

// Tells whether `e`, coming after the events in `held`, only changes state and inserts nothing
// into the document yet.
bool Builder::holds(const Event& e, const std::vector<Event>& held) const {
  // A span's start sets only the format the block's text comes in.
  if (e.kind == Kind::EnterSpan) return true;
  if (e.kind != Kind::Enter) return false;
  switch (e.type) {
    case MD_BLOCK_P:
    case MD_BLOCK_LI:
    case MD_BLOCK_QUOTE:
    case MD_BLOCK_CODE:
    case MD_BLOCK_THEAD:
    case MD_BLOCK_TBODY:
    case MD_BLOCK_HTML:
      return true;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL: {
      // Unless a list opened just before is still empty (then this one's start is a block).
      bool needsList = s_.needsInsertList;
      for (const Event& h : held)
        if (h.kind == Kind::Enter && (h.type == MD_BLOCK_UL || h.type == MD_BLOCK_OL)) needsList = true;
      return !needsList;
    }
    default:
      return false;
  }
}

// Tells whether `e`, after the events in `held`, makes a new block. A table row does so only after
// the table's first row, and text inside a table never does.
bool Builder::beginsBlock(const Event& e, const std::vector<Event>& held) const {
  if (e.kind == Kind::Enter)
    return e.type == MD_BLOCK_H || e.type == MD_BLOCK_HR || e.type == MD_BLOCK_TABLE ||
           (e.type == MD_BLOCK_TR && s_.inTable && s_.tableRowCount > 0);
  if (e.kind != Kind::Text || s_.inTable) return false;
  bool needsBlock = s_.needsInsertBlock;
  // A held paragraph, item or code start sets needsInsertBlock in feed(), so the text after it
  // will make a block.
  for (const Event& h : held)
    if (h.kind == Kind::Enter && (h.type == MD_BLOCK_P || h.type == MD_BLOCK_LI || h.type == MD_BLOCK_CODE)) needsBlock = true;
  return needsBlock;
}

// blocks_ counts every block made. The document's initial empty block is reused for the first one;
// calling insertBlock() there would leave an empty first line.
void Builder::newBlock(const QTextBlockFormat& format, const QTextCharFormat& charFormat) {
  ++blocks_;
  if (fresh_) {
    fresh_ = false;
    // What insertBlock() gives the new block, given to the one the document has.
    cursor_.setBlockFormat(unbound(format));
    QTextCharFormat c = charFormat;
    c.clearProperty(QTextFormat::ObjectIndex);
    cursor_.setBlockCharFormat(c);
    return;
  }
  cursor_.insertBlock(format, charFormat);
}

// Format for the next item of `l`. A list of this document gives its last block's format, or an
// empty format if the list was deleted; a list from an earlier document gives its saved lastItem.
QTextBlockFormat Builder::lastItemFormat(const List& l) const {
  if (l.here) {
    if (!l.list) return {};
    if (l.list->count() > 0) return l.list->item(l.list->count() - 1).blockFormat();
  }
  return l.lastItem;
}

void Builder::addToTop() {
  List& l = top();
  if (l.here) {
    if (l.list) l.list->add(cursor_.block());
    return;
  }
  // The list goes on from an earlier document: made here with this item.
  const int before = l.items;
  l.list = cursor_.createList(l.format);
  l.here = true;
  if (l.list) numbered_.emplace_back(l.list, before);
}

// Makes the block the pending text goes into, from the state: span format, list item, quote, code,
// task marker and list depth.
void Builder::insertBlock() {
  QTextCharFormat charFormat;
  if (!s_.spans.empty()) charFormat = s_.spans.back();
  QTextBlockFormat blockFormat;
  // A list item's block copies the format of the list's previous item.
  if (!s_.lists.empty() && !s_.needsInsertList && s_.listItem) {
    const List& l = top();
    if (l.here && !l.list)
      qWarning() << "attempted to insert into a list that no longer exists";
    else
      blockFormat = l.here ? lastItemFormat(l) : unbound(l.lastItem);
  }
  // Each quote level adds 40 to the left margin: depth 2 gives 80 on the left and 40 on the right.
  if (s_.quoteDepth) {
    blockFormat.setProperty(QTextFormat::BlockQuoteLevel, s_.quoteDepth);
    blockFormat.setLeftMargin(40 * s_.quoteDepth);
    blockFormat.setRightMargin(40);
  }
  // Code blocks take the monospace font and no paragraph margins; fenced ones also keep their
  // lines unbroken and record the fence character.
  if (s_.codeBlock) {
    blockFormat.setProperty(QTextFormat::BlockCodeLanguage, s_.codeLanguage);
    if (s_.codeFence) {
      blockFormat.setNonBreakableLines(true);
      blockFormat.setProperty(QTextFormat::BlockCodeFence, QString(QLatin1Char(s_.codeFence)));
    }
    charFormat.setFont(monoFont_);
  } else {
    blockFormat.setTopMargin(paragraphMargin_);
    blockFormat.setBottomMargin(paragraphMargin_);
  }
  if (s_.markerType == int(QTextBlockFormat::MarkerType::NoMarker))
    blockFormat.clearProperty(QTextFormat::BlockMarker);
  else
    blockFormat.setMarker(QTextBlockFormat::MarkerType(s_.markerType));
  // Indent is the list depth; text inside a list resets it to 0 in feed().
  if (!s_.lists.empty()) blockFormat.setIndent(int(s_.lists.size()));
  // The document holds nothing yet: the current block is formatted in place instead of a new one
  // being inserted.
  if (s_.docEmpty) {
    ++blocks_;
    fresh_ = false;
    cursor_.setBlockFormat(blockFormat);
    cursor_.setCharFormat(charFormat);
  } else if (s_.listItem) {
    newBlock(blockFormat, QTextCharFormat());
    cursor_.setCharFormat(charFormat);
  } else {
    newBlock(blockFormat, charFormat);
  }
  s_.docEmpty = false;
  // A list waiting for its first block is created around this block.
  if (s_.needsInsertList) {
    List l;
    l.format = s_.listFormat;
    l.here = true;
    l.list = cursor_.createList(s_.listFormat);
    if (l.list) numbered_.emplace_back(l.list, 0);
    s_.lists.push_back(l);
  } else if (!s_.lists.empty() && s_.listItem && !(top().here && !top().list)) {
    addToTop();
  }
  s_.needsInsertList = false;
  s_.needsInsertBlock = false;
}

// A table is made lazily when this document opens inside one. Its rows then map to the Markdown's
// rows through tableRowBase_.
QTextTable* Builder::table() {
  if (!table_ && s_.inTable) {
    // The table goes on from an earlier document: its rows from here, under its columns.
    fresh_ = false;
    table_ = cursor_.insertTable(1, std::max(1, s_.tableColumns));
    // The row in this document's table is tableRowCount - 1 - tableRowBase_. For example, with 3
    // rows read earlier, the next TR makes the count 4 and the base 3, so it fills row 0.
    tableRowBase_ = s_.tableRowCount - 1;
    continued_ = table_;
    shownFrom_ = table_->cellAt(0, 0).firstPosition();
  }
  return table_;
}

void Builder::feed(const Event& e, std::string_view text) {
  // After a malformed table, the rest of the document's events are ignored.
  if (failed_) return;
  switch (e.kind) {
    case Kind::Enter:
      s_.blockType = e.type;
      switch (e.type) {
        case MD_BLOCK_P:
          s_.needsInsertBlock = true;
          break;
        case MD_BLOCK_QUOTE:
          ++s_.quoteDepth;
          break;
        case MD_BLOCK_CODE:
          s_.codeBlock = true;
          // The language is read as Latin-1 from md4c's bytes.
          s_.codeLanguage = QString::fromLatin1(e.first.data(), qsizetype(e.first.size()));
          s_.codeFence = char(e.number);
          s_.needsInsertBlock = true;
          break;
        case MD_BLOCK_H: {
          QTextBlockFormat blockFormat;
          QTextCharFormat charFormat;
          // The size step is 4 minus the level: h1 gives 3, h3 gives 1 and h6 gives -2.
          charFormat.setProperty(QTextFormat::FontSizeAdjustment, 4 - e.number);
          charFormat.setFontWeight(QFont::Bold);
          blockFormat.setHeadingLevel(e.number);
          // A heading makes its block at once, so no block is left pending for its text.
          s_.needsInsertBlock = false;
          if (s_.docEmpty) {
            ++blocks_;
            fresh_ = false;
            cursor_.setBlockFormat(blockFormat);
            cursor_.setCharFormat(charFormat);
          } else {
            newBlock(blockFormat, charFormat);
          }
          s_.docEmpty = false;
          break;
        }
        case MD_BLOCK_LI:
          s_.needsInsertBlock = true;
          s_.listItem = true;
          // A task item with mark ' ' is unchecked, and any other mark is checked; an item that is
          // not a task has no marker.
          s_.markerType = e.number ? int(e.mark == ' ' ? QTextBlockFormat::MarkerType::Unchecked
                                                        : QTextBlockFormat::MarkerType::Checked)
                                   : int(QTextBlockFormat::MarkerType::NoMarker);
          break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: {
          // A list waiting for its first block, when another list opens inside it, is made at
          // once.
          if (s_.needsInsertList) {
            // A list nested in an empty one: Qt's insertList(), a block like the one at the
            // cursor made the first item of a new list.
            List l;
            l.format = s_.listFormat;
            l.here = true;
            if (fresh_) {
              ++blocks_;
              fresh_ = false;
              cursor_.setBlockFormat(s_.blockFormat);
              cursor_.setBlockCharFormat(s_.charFormat);
              l.list = cursor_.createList(s_.listFormat);
            } else {
              ++blocks_;
              l.list = cursor_.insertList(s_.listFormat);
            }
            s_.docEmpty = false;
            if (l.list) numbered_.emplace_back(l.list, 0);
            s_.lists.push_back(l);
          } else {
            s_.needsInsertList = true;
          }
          QTextListFormat format;
          // A new list indents one level deeper than the lists already open.
          format.setIndent(int(s_.lists.size()) + 1);
          if (e.type == MD_BLOCK_UL) {
            // The bullet character picks the style: '*' gives a circle, '+' a square and anything
            // else a disc. An ordered list keeps md4c's delimiter as the number suffix.
            format.setStyle(e.mark == '*'   ? QTextListFormat::ListCircle
                            : e.mark == '+' ? QTextListFormat::ListSquare
                                            : QTextListFormat::ListDisc);
          } else {
            format.setNumberSuffix(QString(QLatin1Char(e.mark)));
            format.setStyle(QTextListFormat::ListDecimal);
          }
          s_.listFormat = format;
          break;
        }
        case MD_BLOCK_TD: {
          // TR resets tableCol to -1, so the first cell of a row is column 0.
          ++s_.tableCol;
          QTextTable* t = table();
          const QTextTableCell cell = t ? t->cellAt(s_.tableRowCount - 1 - tableRowBase_, s_.tableCol) : QTextTableCell();
          // A cell outside the table (a row longer than the header) marks the document failed.
          if (!cell.isValid()) {
            qWarning("malformed table in Markdown input");
            failed_ = true;
            return;
          }
          cursor_ = cell.firstCursorPosition();
          QTextBlockFormat blockFormat = cursor_.blockFormat();
          blockFormat.setAlignment(alignmentOf(e.number));
          cursor_.setBlockFormat(blockFormat);
          break;
        }
        case MD_BLOCK_TH: {
          // Header cells define the column count; the table grows by one column for each header
          // cell beyond its current width.
          ++s_.tableColumnCount;
          ++s_.tableCol;
          QTextTable* t = table();
          if (t && t->columns() < s_.tableColumnCount) t->appendColumns(1);
          if (t) s_.tableColumns = t->columns();
          const QTextTableCell cell = t ? t->cellAt(s_.tableRowCount - 1 - tableRowBase_, s_.tableCol) : QTextTableCell();
          if (!cell.isValid()) {
            qWarning("malformed table in Markdown input");
            failed_ = true;
            return;
          }
          QTextCharFormat format = cell.format();
          format.setFontWeight(QFont::Bold);
          // `cell` is const, so a copy is used to set the format.
          QTextTableCell(cell).setFormat(format);
          break;
        }
        case MD_BLOCK_TR: {
          ++s_.tableRowCount;
          ++rows_;
          s_.nonEmptyCells.clear();
          // A row past the table's current height appends one row.
          if (QTextTable* t = table(); t && t->rows() < s_.tableRowCount - tableRowBase_) t->appendRows(1);
          s_.tableCol = -1;
          break;
        }
        case MD_BLOCK_TABLE:
          s_.tableColumnCount = 0;
          s_.tableRowCount = 0;
          // A table that opens a document and follows an earlier document's block sits in this
          // document's first block. shownFrom_ records where the table's first cell starts.
          if (fresh_ && !s_.docEmpty) {
            // The table follows the block before it, which is an earlier document's: this
            // document's first block stands for it, and its text is not this document's.
            fresh_ = false;
            table_ = cursor_.insertTable(1, 1);
            shownFrom_ = table_->cellAt(0, 0).firstPosition();
          } else {
            fresh_ = false;
            table_ = cursor_.insertTable(1, 1);
          }
          tableRowBase_ = 0;
          s_.inTable = true;
          s_.tableColumns = 1;
          s_.docEmpty = false;
          ++blocks_;
          break;
        case MD_BLOCK_HR: {
          QTextBlockFormat blockFormat;
          // A horizontal rule is an empty block with a trailing rule of width 1.
          blockFormat.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, 1);
          newBlock(blockFormat, QTextCharFormat());
          s_.docEmpty = false;
          break;
        }
        default:
          break;
      }
      break;
    case Kind::Leave:
      switch (e.type) {
        case MD_BLOCK_P:
          // Leaving a paragraph clears listItem, so a later paragraph in the same item does not
          // become a new list item.
          s_.listItem = false;
          break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
          // A list that closes while still waiting for its first block is created empty, so the
          // pop below removes a list of its own.
          if (s_.needsInsertList) {
            List l;
            l.format = s_.listFormat;
            l.here = true;
            l.list = cursor_.createList(s_.listFormat);
            if (l.list) numbered_.emplace_back(l.list, 0);
            s_.lists.push_back(l);
          }
          if (s_.lists.empty())
            qWarning("list ended unexpectedly");
          else
            s_.lists.pop_back();
          break;
        case MD_BLOCK_TR: {
          // md4c does not tell which cells are merged: Qt merges empty cells with the non-empty
          // one before them.
          QTextTable* t = table();
          // Walks the row's columns right to left. With columns 0 to 3 and only column 0
          // non-empty, column 3 sets mergeEnd to 3, columns 2 and 1 leave mergeBegin at 1, and
          // column 0 merges 3 - 1 + 2 = 4 cells from column 0.
          int mergeEnd = -1, mergeBegin = -1;
          for (int col = s_.tableCol; col >= 0; --col) {
            if (s_.nonEmptyCells.contains(col)) {
              if (mergeEnd >= 0 && mergeBegin >= 0 && t) t->mergeCells(t->rows() - 1, mergeBegin - 1, 1, mergeEnd - mergeBegin + 2);
              mergeEnd = mergeBegin = -1;
            } else if (mergeEnd < 0) {
              mergeEnd = col;
            } else {
              mergeBegin = col;
            }
          }
          break;
        }
        case MD_BLOCK_QUOTE:
          --s_.quoteDepth;
          s_.needsInsertBlock = true;
          break;
        case MD_BLOCK_TABLE:
          table_ = nullptr;
          s_.inTable = false;
          // After a table the cursor goes to the end of the document, past the table.
          cursor_.movePosition(QTextCursor::End);
          break;
        case MD_BLOCK_LI:
          s_.listItem = false;
          break;
        case MD_BLOCK_CODE:
          s_.codeBlock = false;
          s_.codeLanguage.clear();
          s_.codeFence = 0;
          s_.needsInsertBlock = true;
          break;
        case MD_BLOCK_H:
          // The heading's large bold format is dropped so the text after it does not inherit it.
          cursor_.setCharFormat(QTextCharFormat());
          break;
        default:
          break;
      }
      break;
    case Kind::EnterSpan: {
      QTextCharFormat format;
      // Spans nest: each one starts from the format of the span around it.
      if (!s_.spans.empty()) format = s_.spans.back();
      switch (e.type) {
        case MD_SPAN_EM:
          format.setFontItalic(true);
          break;
        case MD_SPAN_STRONG:
          format.setFontWeight(QFont::Bold);
          break;
        case MD_SPAN_U:
          format.setFontUnderline(true);
          break;
        case MD_SPAN_A: {
          const QString title = QString::fromUtf8(e.second.data(), qsizetype(e.second.size()));
          format.setAnchor(true);
          format.setAnchorHref(QString::fromUtf8(e.first.data(), qsizetype(e.first.size())));
          if (!title.isEmpty()) format.setToolTip(title);
          // Links take the link colour of the application palette.
          format.setForeground(QGuiApplication::palette().link());
          break;
        }
        case MD_SPAN_IMG:
          // An image span's inner text becomes the image's alt text (see the Text case).
          s_.imageSpan = true;
          s_.imageFormat = QTextImageFormat();
          s_.imageFormat.setName(QString::fromUtf8(e.first.data(), qsizetype(e.first.size())));
          s_.imageFormat.setProperty(QTextFormat::ImageTitle, QString::fromUtf8(e.second.data(), qsizetype(e.second.size())));
          break;
        case MD_SPAN_CODE:
          format.setFont(monoFont_);
          format.setFontFixedPitch(true);
          break;
        case MD_SPAN_DEL:
          format.setFontStrikeOut(true);
          break;
        default:
          break;
      }
      s_.spans.push_back(format);
      cursor_.setCharFormat(format);
      break;
    }
    case Kind::LeaveSpan: {
      QTextCharFormat format;
      if (!s_.spans.empty()) {
        s_.spans.pop_back();
        if (!s_.spans.empty()) format = s_.spans.back();
      }
      // Leaving a span restores the enclosing span's format, or the plain format at the outermost
      // span.
      cursor_.setCharFormat(format);
      if (e.type == MD_SPAN_IMG) s_.imageSpan = false;
      break;
    }
    case Kind::Text: {
      // The block that text is waiting for is made before any text goes in.
      if (s_.needsInsertBlock) insertBlock();
      bytes_ += text.size();
      QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
      // What raw HTML gathered, shared along its run: a document built again takes its piece of
      // the run instead of gathering it again.
      const auto gather = [this](const QString& piece) {
        if (!s_.html) s_.html = std::make_shared<QString>();
        if (s_.htmlLength == s_.html->size()) {
          s_.html->append(piece);
        } else if (QStringView(*s_.html).mid(s_.htmlLength, piece.size()) != piece) {
          s_.html = std::make_shared<QString>(s_.html->left(s_.htmlLength) + piece);
        }
        s_.htmlLength += piece.size();
      };
      switch (e.type) {
        case MD_TEXT_NORMAL:
          if (s_.htmlDepth) {
            gather(s);
            s.clear();
          }
          break;
        case MD_TEXT_NULLCHAR:
          // A NUL is shown as U+FFFD.
          s = QString(QChar(0xFFFD));
          break;
        case MD_TEXT_BR:
          s = QStringLiteral("\n");
          break;
        case MD_TEXT_SOFTBR:
          s = QStringLiteral(" ");
          break;
        case MD_TEXT_ENTITY:
          if (s_.htmlDepth)
            gather(s);
          else
            cursor_.insertHtml(s);
          s.clear();
          break;
        case MD_TEXT_HTML: {
          // Qt counts the tags a piece opens ("<" and a letter) and closes ("/>" or "</").
          for (qsizetype i = 0; i + 1 < s.size();) {
            const qsizetype at = s.indexOf(QLatin1Char('<'), i);
            if (at < 0 || at + 1 >= s.size()) break;
            const char16_t c = s.at(at + 1).unicode();
            if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
              ++s_.htmlDepth;
              i = at + 2;
            } else {
              i = at + 1;
            }
          }
          for (qsizetype i = 0; i + 1 < s.size();) {
            const qsizetype slash = s.indexOf(QLatin1String("/>"), i), open = s.indexOf(QLatin1String("</"), i);
            const qsizetype at = slash < 0 ? open : open < 0 ? slash : std::min(slash, open);
            if (at < 0) break;
            --s_.htmlDepth;
            i = at + 2;
          }
          gather(s);
          // Once the tags balance, the gathered HTML is inserted and the span format is put back
          // on the cursor.
          if (!s_.htmlDepth) {
            cursor_.insertHtml(s_.html->left(s_.htmlLength));
            cursor_.setCharFormat(s_.spans.empty() ? QTextCharFormat() : s_.spans.back());
            s_.html.reset();
            s_.htmlLength = 0;
          }
          s.clear();
          break;
        }
        default:
          break;
      }
      if (s_.blockType == MD_BLOCK_TD) {
        // Any text in a cell, even empty, marks its column non-empty for the merge when the row
        // ends.
        s_.nonEmptyCells.append(s_.tableCol);
      } else if (s_.blockType == MD_BLOCK_CODE && s == QLatin1String("\n")) {
        // A code block's line break waits for more of the block, so it does not end in an
        // empty line.
        s_.needsInsertBlock = true;
        s.clear();
      }
      // Inside an image, the text is the alt text and the image is inserted in its place.
      if (s_.imageSpan) {
        s_.imageFormat.setProperty(QTextFormat::ImageAltText, s);
        cursor_.insertImage(s_.imageFormat);
        break;
      }
      if (!s.isEmpty()) cursor_.insertText(s);
      // The list's own indent positions its items, so the indent insertBlock() set for the list
      // depth is removed.
      if (cursor_.currentList()) {
        // The list indents its items: the block needs no indent of its own.
        QTextBlockFormat format = cursor_.blockFormat();
        format.setIndent(0);
        cursor_.setBlockFormat(format);
      }
      break;
    }
  }
}

}  // namespace vellumar::markdown
