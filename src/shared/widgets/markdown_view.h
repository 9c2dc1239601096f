#pragma once
// A Markdown text shown whole or as it grows (a model's reply), laid in by bounded parts so that no
// shape of text, however long, holds the window, and drawn as a column of those parts, each its own
// small document, so that a new width, a new font or a scroll lays out only the parts in sight at
// once and the rest over the next turns of the event loop.
//
// The column reads as one document: the text is read by md4c, the parser Qt's own reading uses (see
// markdown_reading.h), and each part is Qt's document of a run of its events. A part ends only
// before a block md4c begins; where a block is longer than a part (a table of thousands of rows, a
// long nested or numbered list, a long quote or code block) the next part goes on inside it with
// what was open there (the list's numbers and nesting, the table's columns), so the text, a
// selection and a copy read as Qt's own reading of the whole Markdown in one document.
//
// The text is kept once, as UTF-8 (shared with its holder when given shared); a part keeps the plain
// text it shows as the runs of that text it copies (read from it when asked for), and its document
// only while it is near the reader's place (a long reply's laid-out documents, or a second copy of
// its text in UTF-16, would otherwise cost many times its text).
#include <QAccessible>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/widgets/markdown_reading.h"

class QAbstractScrollArea;
class QMimeData;
class QPainter;
class QTextDocument;
class QTextTable;
class QTimer;
class QElapsedTimer;

namespace vellumar {


// What Markdown's importer leaves tight gets the room a reply or a snapshot reads well with: space
// around headings and between paragraphs (from `fromPosition` on, inside the caller's edit block),
// and tables drawn as one grid with room in the cells (after the edit block has ended: inside it the
// document does not list its new tables yet).
void spaceMarkdownBlocks(QTextDocument& doc, int fromPosition = 0);
void gridMarkdownTables(QTextDocument& doc, int fromPosition = 0);

// Markdown drawn selectable, as high as its text (the conversation around it scrolls).
// Text is laid in by parts of bounded size whatever its shape. A long text takes a few parts per
// turn of the event loop (each turn within its time budget), and a reply that grows while it
// streams gets only its new part imported (what is settled stays as it is; only the short unsettled
// rest is laid in again), so the window keeps answering however long the reply is.
//
// At a new width (or font) the parts in sight are laid out at once and the others keep a height
// estimated from their last one until later turns lay them out (in sight first); the reader's place
// stays where it is meanwhile. Selecting everything and copying cost what the text's length costs to
// copy, never a layout: a copy gives the plain text shown and the Markdown as it was given.
//
// Readers without a mouse: the view is a Tab stop with a caret; arrows move it, Shift with them
// selects, Ctrl+A selects all and Ctrl+C copies; assistive technology reads the text, the caret and
// the selection through its accessible text interface.
class MarkdownView : public QWidget {
  Q_OBJECT
 public:
  explicit MarkdownView(QWidget* parent = nullptr);
  ~MarkdownView() override;

  // The whole text (a long one is complete a few turns later).
  void setMarkdownText(const QString& markdown);
  // The whole text as UTF-8, kept shared with its holder (never copied).
  void setMarkdown(std::shared_ptr<const std::string> utf8);
  // A text that continues the one shown: only what is new is imported. One that does not continue
  // it is shown afresh.
  void setGrowingMarkdown(const QString& markdown);
  // The growing text as its first `keep` bytes (UTF-8, of sourceUtf8()) followed by `added`: a draw
  // costs what is new, whatever the length before it. What the view has settled must be kept as it
  // was, else the text is shown afresh.
  void growFrom(std::size_t keep, std::string_view added);
  // The same with what is added in two pieces (taken in place, never joined first).
  void growFrom(std::size_t keep, std::string_view added, std::string_view more);
  // The growing text is complete: `whole`, shared with its holder. When it continues what is shown,
  // only what is new is laid in and the view keeps `whole` in place of its own copy; else it is
  // shown afresh.
  void finishGrowing(std::shared_ptr<const std::string> whole);

  // The text given, as UTF-8 (what is shown once the parts are in).
  std::string_view sourceUtf8() const;
  // The same converted (costs its length).
  QString source() const;
  // Parts still to be laid in.
  bool importing() const { return pending_; }
  // Parts laid out at a width or font that is no longer the view's, still to be laid out again
  // (or a new height still to be taken).
  bool relayouting() const;

  // The text shown: each part's, joined by line breaks. Offsets into it are the view's character
  // offsets (selection, caret, accessibility).
  QString toPlainText() const;
  int textLength() const;
  QString textRange(int from, int to) const;
  int partCount() const { return int(parts_.size()); }
  // The part's document (laid in again when it had been let go, at the present width and font).
  QTextDocument* partDocument(int index) const;
  // Whether the part's document is held now.
  bool partHeld(int index) const;
  // Where the part stands in the view and how high it is (a part that ends inside a table ends on
  // its last row's line, which the next part's first row draws: a little less than its document).
  int partTop(int index) const;
  int partHeight(int index) const;
  // Whether the part's height is the one at the view's present width and font (else a guess).
  bool partLaidOut(int index) const;
  // The plain text the part shows (the blocks it opens again to go on inside one are not in it).
  QString partText(int index) const;
  // The number or mark an ordered list's item is drawn with ("3."), for the block of the part's
  // document that starts at `blockPosition`; empty for any other block.
  QString itemLabel(int part, int blockPosition) const;
  // The width the text wraps at.
  int wrapWidth() const { return width_; }

  // The selection: from an anchor to the caret, in character offsets of toPlainText(); they stay
  // valid over a new width, font or theme. Equal offsets: nothing selected (the caret there).
  std::pair<int, int> selectionRange() const;
  // Where the character, word, sentence, line (as laid out) or paragraph at `offset` starts and
  // ends, as a text edit tells assistive technology.
  std::pair<int, int> boundaries(int offset, QAccessible::TextBoundaryType type) const;
  void setSelectionRange(int anchor, int caret);
  int caretPosition() const;
  void selectAll();
  void clearSelection();
  bool hasSelection() const;
  // The selection as the clipboard gets it: "text/plain" (the text shown) and "text/markdown" (the
  // Markdown given, for whole parts; what the document writes, for the cut ends).
  QMimeData* createMimeDataFromSelection() const;
  QString selectedText() const;
  void copy() const;
  // Where a selection made by the mouse or Ctrl+A goes at once (X11's primary selection, for the
  // middle button): the platform's own where it has one. A test puts its own in its place; null
  // gives the platform's back.
  using PrimarySelection = std::function<void(QMimeData*)>;
  static void setPrimarySelection(PrimarySelection sink);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The most a part holds: bytes of the text, lines, and of them a table's rows (a row of cells
  // costs several times a line of text to import and lay out). Small enough that one part's import
  // and layout stays well inside a turn's budget.
  static constexpr int kPartBytes = 2 * 1024;
  static constexpr int kPartLines = 24;
  static constexpr int kPartRows = 8;
  // A block longer than this (one paragraph without an end) is laid in by pieces that meet
  // without a line break: laid out whole it would hold the window for longer than a turn.
  static constexpr std::size_t kLongBlock = 16 * 1024;
  // The limits in force: these, unless a test makes parts end far more often (a part's end then
  // falls on every line of what it reads).
  struct Limits {
    int bytes = kPartBytes;
    int blocks = kPartLines;
    int rows = kPartRows;
    std::size_t longBlock = kLongBlock;
  };
  static const Limits& limits();
  static void setLimits(const Limits& limits);
  // How long one turn of the event loop lays parts in (or out) before it lets the window answer.
  static constexpr int kTurnMs = 8;
  // A turn that lays parts out at a new width in the background stops sooner: a resize that comes
  // meanwhile (a window dragged wider) waits for the turn to end before the window answers it.
  static constexpr int kRelayoutTurnMs = 4;
  // How many parts keep their documents (those nearest the reader's place); the others keep their
  // height and plain text and are laid in again when they come near.
  static constexpr int kHeldParts = 12;

 signals:
  // The selection or the caret moved.
  void selectionChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class MarkdownViewAccessible;
  struct Part;
  struct TableColumns;
  struct Laying;
  struct Place {
    int part = 0;
    int pos = 0;  // in the part's text
    auto operator<=>(const Place&) const = default;
  };

  class GrowingText;
  void restart();
  void setSource(std::shared_ptr<const std::string> text, bool growing);
  void grown();
  static void letGoOfText(std::unique_ptr<GrowingText> text);
  std::string_view text() const;
  // The Markdown a part's events name (its bytes of the text).
  std::string_view markdownOf(const Part& part) const;
  // Appends characters [from, to) of the plain text the part shows, read from its Markdown.
  void appendText(QString& out, const Part& part, int from, int to) const;
  // Reads the whole text (its start at once where it is long, the whole on a worker).
  void readWhole();
  // Reads a growing text again from the start of its last top-level block.
  void readGrowing();
  void readOnWorker(std::size_t from, std::size_t to, std::size_t first);
  // Takes in a reading: the parts from `first` on are compared with it.
  void take(std::shared_ptr<const markdown::Reading> reading, std::size_t first);
  // The bytes from `keep` on are about to change: the parts laid in from them go.
  void keepUpTo(std::size_t keep);
  void dropParts(std::size_t first);
  // Compares and lays in parts for up to budgetMs (at least one part); pending_ tells whether
  // more remain.
  void advance(int budgetMs = kTurnMs);
  bool compare(Laying& laying, const QElapsedTimer& clock, int budgetMs);
  void layPart(Laying& laying);
  // Lets a part's events go where its bytes [restart, until) read alone as they did.
  void forgetEvents(Part& part, std::size_t until) const;
  markdown::Builder& builder() const;
  void prepare(QTextDocument& doc) const;
  // The part's document made from its events (again, when it had been let go), laid out.
  void import(Part& part) const;
  void finish(Part& part, const markdown::Builder& builder) const;
  QTextDocument& doc(const Part& part) const;
  void step();
  void settleTurn(int budgetMs = kTurnMs);
  // One turn's laying in and out within budgetMs (the views share a turn's time).
  void takeTurn(int budgetMs);
  friend class MarkdownTurns;
  // Lays the part out at the present width and font; its height changes, the places below move.
  void layOut(Part& part) const;
  void placeParts();
  int partAt(int y) const;
  // The part of the view a reader sees (empty when none).
  QRect seen() const;
  // Lays out the parts in sight, and later turns the rest, keeping the reader's place.
  void refit();
  void postRefit();
  void relayoutStep(int budgetMs = kTurnMs);
  bool anyStale() const;
  void postRelayout();
  // Takes the parts' height (`settling`: while parts out of sight wait for their layout, only
  // where the reader would see it); keeps the reader's place (the part `anchorPart` at `anchorY`)
  // by scrolling the conversation, and tells whether it did.
  bool applyHeight(int anchorPart, int anchorY, bool settling = false);
  // Which parts stand in `r` and how: the view draws them again only when this changes.
  struct Drawn {
    int part, y, height, width, fontVersion;
    bool operator==(const Drawn&) const = default;
  };
  std::vector<Drawn> drawnIn(const QRect& r) const;
  // Lets the documents of the parts farthest from the reader's place go.
  void letGo() const;
  // The parts kept nearest the sight, in the order they are kept: those in sight and below it
  // within a sight (a taller window shows them next), then those above; never more than
  // kHeldParts. Empty when nothing is in sight.
  std::vector<int> nearParts() const;
  // Lays in those of them not held, within the turn's `budgetMs`; false when some remain.
  bool holdNear(const QElapsedTimer& clock, int budgetMs);
  // Asks a turn for holdNear() where one of them is not held.
  void wantNear();

  Place placeAt(const QPoint& point) const;
  Place placeOf(int offset) const;
  int offsetOf(const Place& place) const;
  Place endPlace() const;
  int docPos(const Place& place) const;
  Place fromDocPos(int part, int position) const;
  QRect caretRect(const Place& place) const;
  void select(Place anchor, Place caret, bool toPrimary);
  void moveCaret(QKeyEvent* event);
  void reveal(const Place& place);
  QAbstractScrollArea* scrollArea() const;
  void autoScroll();
  void offerPrimary() const;
  void drawMarkers(QPainter& painter, const Part& part, const QRect& clip) const;
  // The part's tables' grid lines (found again at a new width or font), drawn where they meet `clip`.
  void findGrid(Part& part) const;
  void drawGrid(QPainter& painter, Part& part, const QRect& clip) const;
  static TableColumns columnsOf(QTextDocument& doc, QTextTable& table);
  static void keepColumns(QTextTable& table, const TableColumns& columns, bool continued);

  std::vector<std::unique_ptr<Part>> parts_;
  std::shared_ptr<const std::string> text_;  // the whole text, shared with its holder
  std::unique_ptr<GrowingText> own_;          // the growing text, the view's own (text_ is then null)
  std::unique_ptr<Laying> laying_;    // a reading being taken in
  // What Qt's reading holds after the last part (null: the text's start).
  std::shared_ptr<const markdown::Builder::State> endState_;
  // The states made last, which a part that starts alike shares.
  std::vector<std::shared_ptr<const markdown::Builder::State>> states_;
  std::shared_ptr<std::atomic<bool>> job_;  // a reading on a worker (set: no longer wanted)
  std::size_t readTo_ = 0;            // bytes of the text read (or being read)
  mutable std::unique_ptr<markdown::Builder> builder_;
  mutable int builderFont_ = -1;
  // The columns of a table the settled parts end inside, which the next part's rows keep.
  std::shared_ptr<TableColumns> columns_;
  bool pending_ = false;              // settled parts remain to be laid in
  bool growing_ = false;              // the rest after settled_ is shown as it is (a streaming reply)
  int width_ = 0;
  int fontVersion_ = 0;
  int total_ = 0;  // the height of all parts
  bool stepPosted_ = false;
  bool fitPosted_ = false;
  bool relayoutPosted_ = false;
  Place anchor_, caret_;
  bool selecting_ = false;
  int caretX_ = -1;  // the column Up and Down keep to
  // A third click soon after a double click selects the paragraph.
  qint64 doubleClickAt_ = -1;
  QPoint doubleClickPoint_;
  QTimer* scrollTimer_ = nullptr;
  QPoint dragPoint_;  // the mouse's last place while selecting, in global coordinates
  mutable std::uint64_t clock_ = 0;  // marks when a part was last needed
};

}  // namespace vellumar
