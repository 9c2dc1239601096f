#include "shared/widgets/markdown_view.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vellumar {

// One part: its own document, the characters of the source it shows (without what it repeats of
// an open table or code block, or closes), and where it stands in the column.
struct MarkdownView::Part {
  std::unique_ptr<QTextDocument> doc;
  int from = 0, to = 0;
  bool tail = false;  // the unsettled rest of a growing text, laid in again at each draw
  int y = 0;
  int height = 0;
  // The height at the width and font it was laid out at (-1: never laid out).
  int laidHeight = 0;
  int width = -1;
  int fontVersion = -1;
};

namespace {

// Where a part's document stands for the selection's end: its last character.
int endOf(const QTextDocument& doc) { return std::max(0, doc.characterCount() - 1); }

}  // namespace

MarkdownView::MarkdownView(QWidget* parent) : QWidget(parent) {
  setProperty("role", "markdown");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFocusPolicy(Qt::ClickFocus);
  setCursor(Qt::IBeamCursor);
  setFixedHeight(4);
}

MarkdownView::~MarkdownView() = default;

void MarkdownView::restart() {
  parts_.clear();
  source_.clear();
  settled_ = 0;
  open_ = {};
  pending_ = false;
  total_ = 0;
  anchor_ = cursor_ = {};
  selecting_ = false;
}

void MarkdownView::setMarkdownText(const QString& markdown) {
  restart();
  growing_ = false;
  source_ = markdown;
  // The first part at once (a session opens with all its replies in one turn); a long text's
  // further parts in the next turns of the event loop.
  advance(0);
  applyHeight(-1, 0);
  if (pending_) step();
}

void MarkdownView::setGrowingMarkdown(const QString& markdown) {
  if (growing_ && markdown.startsWith(source_)) {
    growFrom(int(source_.size()), QStringView(markdown).mid(source_.size()));
    return;
  }
  restart();
  growing_ = true;
  growFrom(0, markdown);
}

void MarkdownView::growFrom(int keep, QStringView added) {
  keep = std::clamp(keep, 0, int(source_.size()));
  if (!growing_) {
    QString whole = source_.left(keep);
    whole += added;
    restart();
    growing_ = true;
    keep = 0;
    source_ = whole;
  } else if (keep < settled_) {
    // What is settled stays as it was, or the text is shown afresh.
    const int n = settled_ - keep;
    if (added.size() < n || added.left(n) != QStringView(source_).mid(keep, n)) {
      QString whole = source_.left(keep);
      whole += added;
      restart();
      source_ = whole;
      keep = 0;
    } else {
      source_.truncate(keep);
      source_.append(added);
    }
  } else {
    if (keep == source_.size() && added.isEmpty() && !parts_.empty()) return;
    source_.truncate(keep);
    source_.append(added);
  }
  removeTail();
  advance();
  // The unsettled rest is short (less than a part): shown as it is once the settled parts are in.
  if (!pending_) showTail();
  applyHeight(-1, 0);
  if (pending_) step();
}

void MarkdownView::step() {
  if (stepPosted_) return;
  stepPosted_ = true;
  QTimer::singleShot(0, this, [this] {
    stepPosted_ = false;
    if (!pending_) return;
    advance();
    if (!pending_ && growing_) showTail();
    applyHeight(-1, 0);
    if (pending_) step();
  });
}

void MarkdownView::advance(int budgetMs) {
  QElapsedTimer clock;
  clock.start();
  pending_ = false;
  qint64 lastPartNs = 0;
  for (bool first = true;; first = false) {
    const Cut cut = nextCut(source_, settled_, open_, !growing_);
    if (cut.to <= settled_) return;
    // Another part only when one more like the last still fits in the turn's time.
    if (!first && (clock.nsecsElapsed() + lastPartNs) / 1000000 >= budgetMs) {
      pending_ = true;
      return;
    }
    const qint64 before = clock.nsecsElapsed();
    importPart(reopen(open_) + source_.mid(settled_, cut.to - settled_) + cut.close, settled_, cut.to, false);
    lastPartNs = clock.nsecsElapsed() - before;
    settled_ = cut.to;
    open_ = cut.open;
  }
}

namespace {

// A line without up to three spaces of indentation.
QStringView unindented(QStringView line) {
  int i = 0;
  while (i < 3 && i < line.size() && line[i] == u' ') ++i;
  return line.mid(i);
}

// The run of ` or ~ that opens or closes a code block ("```", "~~~~"), else empty.
QStringView fenceMark(QStringView line) {
  const QStringView t = unindented(line);
  if (t.isEmpty() || (t[0] != u'`' && t[0] != u'~')) return {};
  int n = 0;
  while (n < t.size() && t[n] == t[0]) ++n;
  return n >= 3 ? t.left(n) : QStringView();
}

// A table's delimiter row: "|---|:--:|", "--- | ---".
bool isDelimiterRow(QStringView line) {
  const QStringView t = line.trimmed();
  if (t.isEmpty() || !t.contains(u'-')) return false;
  bool pipe = false;
  for (QChar c : t) {
    if (c == u'|') pipe = true;
    else if (c != u'-' && c != u':' && c != u' ' && c != u'\t') return false;
  }
  return pipe || t.count(u'-') >= 3;
}

}  // namespace

QString MarkdownView::reopen(const Open& open) {
  if (!open.fence.isEmpty()) return open.fence + QLatin1Char('\n');
  if (!open.tableHead.isEmpty()) return open.tableHead + QLatin1Char('\n');
  return {};
}

MarkdownView::Cut MarkdownView::nextCut(const QString& text, int from, const Open& open, bool whole) {
  const int n = int(text.size());
  Open state = open;
  int lines = 0;
  int blankCut = -1, lineCut = -1;  // the last ends of a blank line outside code, and of any line
  Open lineOpen;
  bool over = false;
  int pos = from;
  while (pos < n) {
    const int eol = int(text.indexOf(u'\n', pos));
    const int lineEnd = eol < 0 ? n : eol;
    const int next = eol < 0 ? n : eol + 1;
    if (next - from > kPartChars || lines >= kPartLines) {
      over = true;
      break;
    }
    if (eol < 0 && !whole) break;  // a line still arriving
    const QStringView line = QStringView(text).mid(pos, lineEnd - pos);
    bool cutAfter = eol >= 0;
    if (!state.fence.isEmpty()) {
      const QStringView mark = fenceMark(line);
      if (!mark.isEmpty() && mark[0] == fenceMark(state.fence)[0] && mark.size() >= fenceMark(state.fence).size() &&
          unindented(line).mid(mark.size()).trimmed().isEmpty())
        state.fence.clear();
    } else if (!fenceMark(line).isEmpty()) {
      state.fence = line.toString();
      state.tableHead.clear();
    } else if (!state.tableHead.isEmpty()) {
      if (line.trimmed().isEmpty() || !line.contains(u'|')) state.tableHead.clear();
    } else if (line.contains(u'|')) {
      // A table's head when a delimiter row follows; not a place to cut before that row is known.
      const int after = next < n ? int(text.indexOf(u'\n', next)) : -1;
      if (after >= 0 || (whole && next < n)) {
        const QStringView below = QStringView(text).mid(next, (after < 0 ? n : after) - next);
        if (isDelimiterRow(below)) {
          state.tableHead = line.toString() + QLatin1Char('\n') + below.toString();
          cutAfter = false;
        }
      } else if (!whole) {
        cutAfter = false;
      }
    }
    // A row of a table counts as several lines.
    lines += state.tableHead.isEmpty() ? 1 : (kPartLines + kPartRows - 1) / kPartRows;
    if (cutAfter) {
      lineCut = next;
      lineOpen = state;
      if (state.fence.isEmpty() && line.trimmed().isEmpty()) blankCut = next;
    }
    pos = next;
  }
  if (!over) {
    if (whole) return {n, {}, {}};
    // A reply still arriving: what lies before its last blank line outside code is settled.
    if (blankCut > from) return {blankCut, {}, {}};
    return {from, {}, open};
  }
  // A part's worth: at a blank line near enough, else at a line's end.
  if (blankCut > from && blankCut - from >= (pos - from) / 4) return {blankCut, {}, {}};
  if (lineCut > from) {
    const Open left = lineOpen;
    const QString close = left.fence.isEmpty() ? QString() : fenceMark(left.fence).toString() + QLatin1Char('\n');
    return {lineCut, close, left};
  }
  // One line longer than a part (a paragraph without a line break): cut inside it, at a space
  // near the end where there is one, never between the two halves of a character.
  int at = from + kPartChars;
  const int space = int(text.lastIndexOf(u' ', at - 1));
  if (space > from + kPartChars * 3 / 4) at = space + 1;
  if (text[at - 1].isHighSurrogate()) --at;
  Open left = state;
  left.tableHead.clear();
  const QString close = left.fence.isEmpty() ? QString() : QLatin1Char('\n') + fenceMark(left.fence).toString() + QLatin1Char('\n');
  return {at, close, left};
}

void MarkdownView::importPart(const QString& markdown, int from, int to, bool tail) {
  auto part = std::make_unique<Part>();
  part->doc = std::make_unique<QTextDocument>();
  QTextDocument* doc = part->doc.get();
  doc->setDocumentMargin(0);
  // Read-only: an undo history would only keep a second copy of every part laid in.
  doc->setUndoRedoEnabled(false);
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  cursor.insertMarkdown(markdown);
  spaceMarkdownBlocks(*doc, 0);
  cursor.endEditBlock();
  gridMarkdownTables(*doc, 0);
  part->from = from;
  part->to = to;
  part->tail = tail;
  part->y = total_;
  layOut(*part);
  total_ += part->height;
  parts_.push_back(std::move(part));
}

void MarkdownView::removeTail() {
  if (parts_.empty() || !parts_.back()->tail) return;
  const int last = int(parts_.size()) - 1;
  // A selection that reached into the rest ends where the settled text does.
  const Place end{last, 0};
  if (anchor_ > end) anchor_ = end;
  if (cursor_ > end) cursor_ = end;
  total_ -= parts_.back()->height;
  parts_.pop_back();
}

void MarkdownView::showTail() {
  if (settled_ >= source_.size()) return;
  importPart(reopen(open_) + source_.mid(settled_), settled_, int(source_.size()), true);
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

void MarkdownView::layOut(Part& part) {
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
  part.height = part.laidHeight;
}

bool MarkdownView::partLaidOut(int index) const {
  const Part& p = *parts_.at(std::size_t(index));
  return p.width == (width_ > 0 ? width_ : 600) && p.fontVersion == fontVersion_;
}

QTextDocument* MarkdownView::partDocument(int index) const { return parts_.at(std::size_t(index))->doc.get(); }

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

void MarkdownView::applyHeight(int anchorPart, int anchorY) {
  const int h = total_ + 4;
  if (h != height()) setFixedHeight(h);
  if (anchorPart < 0 || anchorPart >= int(parts_.size())) return;
  const int delta = parts_[std::size_t(anchorPart)]->y - anchorY;
  if (delta == 0) return;
  // The parts above the reader's place changed height: the conversation scrolls by as much, so
  // what the reader looks at stays where it was.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(w);
    if (!area || !area->viewport()->isAncestorOf(this)) continue;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(bar->value() + delta);
    return;
  }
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
  const int anchorPart = s.isEmpty() ? -1 : partAt(s.top());
  const int anchorY = anchorPart >= 0 ? parts_[std::size_t(anchorPart)]->y : 0;
  // The others keep a height guessed from their last one until a later turn lays them out: text
  // wraps into about as many more lines as the width shrinks.
  for (auto& p : parts_)
    if (p->width > 0 && p->width != width_) p->height = std::max(1, int(qint64(p->laidHeight) * p->width / width_));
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
  applyHeight(anchorPart, anchorY);
  update();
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
  QTimer::singleShot(0, this, [this] { relayoutStep(); });
}

void MarkdownView::relayoutStep() {
  relayoutPosted_ = false;
  QElapsedTimer clock;
  clock.start();
  const QRect s = seen();
  const int anchorPart = s.isEmpty() ? -1 : partAt(s.top());
  const int anchorY = anchorPart >= 0 ? parts_[std::size_t(anchorPart)]->y : 0;
  // Nearest the reader first: down from the place in sight, then up from it.
  const int n = int(parts_.size());
  const int from = std::max(0, anchorPart);
  qint64 lastNs = 0;
  bool any = false;
  auto visit = [&](int i) {
    if (partLaidOut(i)) return true;
    if (any && (clock.nsecsElapsed() + lastNs) / 1000000 >= kTurnMs) return false;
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
  applyHeight(anchorPart, anchorY);
  update();
  if (anyStale()) postRelayout();
}

void MarkdownView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (event->oldSize().width() == event->size().width()) return;
  // The widths a settling layout passes through in one go are laid out once, at the last one.
  if (fitPosted_) return;
  fitPosted_ = true;
  QTimer::singleShot(0, this, [this] {
    fitPosted_ = false;
    refit();
  });
}

void MarkdownView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (fitPosted_) return;
  fitPosted_ = true;
  QTimer::singleShot(0, this, [this] {
    fitPosted_ = false;
    refit();
  });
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

void MarkdownView::paintEvent(QPaintEvent* event) {
  if (parts_.empty()) return;
  const QRect r = event->rect();
  // A part in sight that a new width or font has not reached yet is laid out now (each is small).
  bool moved = false;
  for (int i = partAt(r.top()); i >= 0 && i < int(parts_.size()) && parts_[std::size_t(i)]->y <= r.bottom(); ++i) {
    if (partLaidOut(i)) continue;
    Part& p = *parts_[std::size_t(i)];
    const int before = p.height;
    layOut(p);
    if (p.height != before) {
      placeParts();
      moved = true;
    }
  }
  if (moved && !fitPosted_) {
    fitPosted_ = true;
    QTimer::singleShot(0, this, [this] {
      fitPosted_ = false;
      refit();
    });
  }
  QPainter painter(this);
  const Place b = std::min(anchor_, cursor_), e = std::max(anchor_, cursor_);
  const bool selected = b != e;
  for (int i = partAt(r.top()); i >= 0 && i < int(parts_.size()) && parts_[std::size_t(i)]->y <= r.bottom(); ++i) {
    const Part& p = *parts_[std::size_t(i)];
    painter.save();
    painter.translate(0, p.y);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = palette();
    ctx.clip = QRectF(r.translated(0, -p.y));
    if (selected && i >= b.part && i <= e.part) {
      QAbstractTextDocumentLayout::Selection sel;
      sel.cursor = QTextCursor(p.doc.get());
      sel.cursor.setPosition(i == b.part ? b.pos : 0);
      sel.cursor.setPosition(i == e.part ? e.pos : endOf(*p.doc), QTextCursor::KeepAnchor);
      sel.format.setBackground(palette().brush(QPalette::Highlight));
      sel.format.setForeground(palette().brush(QPalette::HighlightedText));
      ctx.selections.append(sel);
    }
    painter.setClipRect(ctx.clip);
    p.doc->documentLayout()->draw(&painter, ctx);
    painter.restore();
  }
}

// ---- selection ---------------------------------------------------------------------------------

MarkdownView::Place MarkdownView::placeAt(const QPoint& point) const {
  if (parts_.empty() || point.y() < 0) return {};
  if (point.y() >= total_) {
    const int last = int(parts_.size()) - 1;
    return {last, endOf(*parts_.back()->doc)};
  }
  const int i = partAt(point.y());
  const Part& p = *parts_[std::size_t(i)];
  const int pos = p.doc->documentLayout()->hitTest(QPointF(point.x(), point.y() - p.y), Qt::FuzzyHit);
  return {i, std::clamp(pos, 0, endOf(*p.doc))};
}

void MarkdownView::selectAll() {
  if (parts_.empty()) return;
  anchor_ = {};
  cursor_ = {int(parts_.size()) - 1, endOf(*parts_.back()->doc)};
  update();
}

void MarkdownView::clearSelection() {
  anchor_ = cursor_ = {};
  update();
}

bool MarkdownView::hasSelection() const { return anchor_ != cursor_; }

QString MarkdownView::toPlainText() const {
  QString out;
  for (const auto& p : parts_) {
    if (&p != &parts_.front()) out += QLatin1Char('\n');
    out += p->doc->toPlainText();
  }
  return out;
}

QString MarkdownView::selectedText() const {
  if (!hasSelection()) return {};
  const Place b = std::min(anchor_, cursor_), e = std::max(anchor_, cursor_);
  QString out;
  for (int i = b.part; i <= e.part; ++i) {
    const QTextDocument& doc = *parts_[std::size_t(i)]->doc;
    const int from = i == b.part ? b.pos : 0, to = i == e.part ? e.pos : endOf(doc);
    if (i > b.part) out += QLatin1Char('\n');
    if (from == 0 && to >= endOf(doc)) {
      out += doc.toPlainText();
    } else {
      QTextCursor c(const_cast<QTextDocument*>(&doc));
      c.setPosition(from);
      c.setPosition(to, QTextCursor::KeepAnchor);
      out += c.selection().toPlainText();
    }
  }
  return out;
}

QMimeData* MarkdownView::createMimeDataFromSelection() const {
  auto* mime = new QMimeData;
  if (!hasSelection()) return mime;
  const Place b = std::min(anchor_, cursor_), e = std::max(anchor_, cursor_);
  // Whole parts give the Markdown they were laid in from; a cut end what its document writes.
  QString markdown;
  for (int i = b.part; i <= e.part; ++i) {
    const Part& p = *parts_[std::size_t(i)];
    const int from = i == b.part ? b.pos : 0, to = i == e.part ? e.pos : endOf(*p.doc);
    if (from == 0 && to >= endOf(*p.doc)) {
      markdown += QStringView(source_).mid(p.from, p.to - p.from);
    } else {
      QTextCursor c(p.doc.get());
      c.setPosition(from);
      c.setPosition(to, QTextCursor::KeepAnchor);
      markdown += c.selection().toMarkdown();
    }
  }
  mime->setData(QStringLiteral("text/markdown"), markdown.toUtf8());
  mime->setText(selectedText());
  return mime;
}

void MarkdownView::copy() const {
  if (!hasSelection()) return;
  QGuiApplication::clipboard()->setMimeData(createMimeDataFromSelection());
}

// Offsets count each part's characters and the line break that joins it to the next, as
// toPlainText() does (a document's character count is its text and one paragraph end).
int MarkdownView::offsetOf(const Place& place) const {
  int offset = 0;
  for (int i = 0; i < place.part && i < int(parts_.size()); ++i) offset += parts_[std::size_t(i)]->doc->characterCount();
  return offset + place.pos;
}

MarkdownView::Place MarkdownView::placeOf(int offset) const {
  if (parts_.empty()) return {};
  offset = std::max(0, offset);
  for (int i = 0; i < int(parts_.size()); ++i) {
    const int count = parts_[std::size_t(i)]->doc->characterCount();
    if (offset < count) return {i, std::min(offset, endOf(*parts_[std::size_t(i)]->doc))};
    offset -= count;
  }
  return {int(parts_.size()) - 1, endOf(*parts_.back()->doc)};
}

std::pair<int, int> MarkdownView::selectionRange() const { return {offsetOf(anchor_), offsetOf(cursor_)}; }

void MarkdownView::setSelectionRange(int anchor, int position) {
  anchor_ = placeOf(anchor);
  cursor_ = placeOf(position);
  update();
}

void MarkdownView::setClipboardSelection() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!hasSelection() || !clipboard->supportsSelection()) return;
  clipboard->setMimeData(createMimeDataFromSelection(), QClipboard::Selection);
}

void MarkdownView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const Place at = placeAt(event->position().toPoint());
  if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = at;
  cursor_ = at;
  selecting_ = true;
  update();
}

void MarkdownView::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
  const Place at = placeAt(event->position().toPoint());
  if (at == cursor_) return;
  cursor_ = at;
  update();
}

void MarkdownView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !selecting_) return;
  selecting_ = false;
  setClipboardSelection();
}

void MarkdownView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const Place at = placeAt(event->position().toPoint());
  if (parts_.empty()) return;
  QTextCursor c(parts_[std::size_t(at.part)]->doc.get());
  c.setPosition(at.pos);
  c.select(QTextCursor::WordUnderCursor);
  anchor_ = {at.part, c.anchor()};
  cursor_ = {at.part, c.position()};
  update();
  setClipboardSelection();
}

void MarkdownView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (event->matches(QKeySequence::Copy)) {
    copy();
  } else {
    QWidget::keyPressEvent(event);
  }
}

void MarkdownView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copyAction = menu.addAction(QStringLiteral("复制"), this, [this] { copy(); });
  copyAction->setEnabled(hasSelection());
  menu.addAction(QStringLiteral("全选"), this, [this] { selectAll(); });
  menu.exec(event->globalPos());
}

QSize MarkdownView::sizeHint() const { return {400, height()}; }
QSize MarkdownView::minimumSizeHint() const { return {50, height()}; }

}  // namespace vellumar
