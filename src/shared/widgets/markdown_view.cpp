#include "shared/widgets/markdown_view.h"

#include <QElapsedTimer>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>

#include <cmath>


namespace vellumar {

MarkdownView::MarkdownView(QWidget* parent) : QTextBrowser(parent) {
  setProperty("role", "markdown");
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setOpenLinks(false);  // a reply's links are text here, not navigation
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  document()->setDocumentMargin(0);
  // Read-only: an undo history would only keep a second copy of every part laid in.
  document()->setUndoRedoEnabled(false);
  // The view sets the width it wraps at itself (fitHeight): a text edit that follows its own width
  // lays the whole document out again at every width it passes through while the conversation's
  // layout settles, which for a long reply is most of what showing it costs.
  setLineWrapMode(QTextEdit::FixedPixelWidth);
}

void MarkdownView::restart() {
  clear();
  source_.clear();
  settled_ = 0;
  open_ = {};
  pending_ = false;
  tailAt_ = -1;
}

void MarkdownView::setMarkdownText(const QString& markdown) {
  restart();
  growing_ = false;
  source_ = markdown;
  // The first part at once (a session opens with all its replies in one turn); a long text's
  // further parts in the next turns of the event loop.
  advance(0);
  fitHeight();
  if (pending_) step();
}

void MarkdownView::setGrowingMarkdown(const QString& markdown) {
  if (!growing_ || !markdown.startsWith(source_)) {
    restart();
    growing_ = true;
  }
  if (markdown.size() == source_.size() && (settled_ > 0 || tailAt_ >= 0 || pending_)) return;
  source_ = markdown;
  removeTail();
  advance();
  // The unsettled rest is short (less than a part): shown as it is once the settled parts are in.
  if (!pending_) showTail();
  fitHeight();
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
    fitHeight();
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
    importPart(reopen(open_) + source_.mid(settled_, cut.to - settled_) + cut.close);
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

void MarkdownView::importPart(const QString& markdown) {
  QTextDocument* doc = document();
  QTextCursor cursor(doc);
  // One edit: the layout takes the part in once, not again at each block the importer adds (each
  // of those walks the whole document, so a long reply grew slower with every paragraph).
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::End);
  const int start = cursor.position();
  if (start > 0) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
  cursor.insertMarkdown(markdown);
  spaceMarkdownBlocks(*doc, start);
  cursor.endEditBlock();
  gridMarkdownTables(*doc, start);
}

void MarkdownView::removeTail() {
  if (tailAt_ < 0) return;
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  cursor.setPosition(tailAt_);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  cursor.endEditBlock();
  tailAt_ = -1;
}

void MarkdownView::showTail() {
  if (settled_ >= source_.size()) return;
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  tailAt_ = cursor.position();
  importPart(reopen(open_) + source_.mid(settled_));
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

void MarkdownView::fitHeight() {
  // Hidden, the view keeps the width it was last shown at; never shown, it has none of its own yet
  // (a new widget is 100 wide) and lays out at a likely one rather than at one it is never shown at.
  int width = width_ > 0 ? width_ : 600;
  if (isVisible() && viewport()->width() > 10) width = viewport()->width();
  // Setting the width lays the whole document out again: only when it really changes.
  if (width != width_) {
    width_ = width;
    setLineWrapColumnOrWidth(width);
  }
  const int h = int(std::ceil(document()->size().height())) + 2 * frameWidth() + 4;
  if (h != height()) setFixedHeight(h);
}

// The widths a settling layout passes through in one go are laid out once, at the last one.
void MarkdownView::postFit() {
  if (widthPosted_) return;
  widthPosted_ = true;
  QTimer::singleShot(0, this, [this] {
    widthPosted_ = false;
    fitHeight();
  });
}

void MarkdownView::resizeEvent(QResizeEvent* event) {
  QTextBrowser::resizeEvent(event);
  if (event->oldSize().width() != event->size().width()) postFit();
}

void MarkdownView::showEvent(QShowEvent* event) {
  QTextBrowser::showEvent(event);
  postFit();
}

QSize MarkdownView::sizeHint() const { return {QTextBrowser::sizeHint().width(), height()}; }
QSize MarkdownView::minimumSizeHint() const { return {50, height()}; }

}  // namespace vellumar
