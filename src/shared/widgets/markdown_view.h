#pragma once
// A Markdown text shown whole or as it grows (a model's reply), laid in by bounded parts so that no
// shape of text, however long, holds the window, and drawn as a column of those parts, each its own
// small document, so that a new width, a new font or a scroll lays out only the parts in sight at
// once and the rest over the next turns of the event loop.
#include <QString>
#include <QStringView>
#include <QWidget>

#include <compare>
#include <memory>
#include <utility>
#include <vector>

class QMimeData;
class QTextDocument;

namespace vellumar {

// What Markdown's importer leaves tight gets the room a reply or a snapshot reads well with: space
// around headings and between paragraphs (from `fromPosition` on, inside the caller's edit block),
// and tables drawn as one grid with room in the cells (after the edit block has ended: inside it the
// document does not list its new tables yet).
void spaceMarkdownBlocks(QTextDocument& doc, int fromPosition = 0);
void gridMarkdownTables(QTextDocument& doc, int fromPosition = 0);

// Markdown drawn selectable, as high as its text (the conversation around it scrolls).
// Text is laid in by parts of bounded size whatever its shape: a part ends at a blank line where
// one is near, else at a line's end, else inside the line (a megabyte written as one paragraph); a
// table cut between rows goes on under its head repeated, a code block cut between lines is closed
// and opened again. A long text takes a few parts per turn of the event loop, and a reply that grows
// while it streams gets only its new part imported (what is settled stays as it is; only the short
// unsettled rest is laid in again), so the window keeps answering however long the reply is.
//
// Each part is a document of its own. At a new width (or font) the parts in sight are laid out at
// once and the others keep a height estimated from their last one until later turns lay them out
// (in sight first); the reader's place stays where it is meanwhile. Selecting everything and copying
// cost what the text's length costs to copy, never a layout: a copy of the whole gives the Markdown
// as it was given, and the plain text.
class MarkdownView : public QWidget {
  Q_OBJECT
 public:
  explicit MarkdownView(QWidget* parent = nullptr);
  ~MarkdownView() override;

  // The whole text (a long one is complete a few turns later).
  void setMarkdownText(const QString& markdown);
  // A text that continues the one shown: only what is new is imported. One that does not continue
  // it is shown afresh.
  void setGrowingMarkdown(const QString& markdown);
  // The growing text as its first `keep` characters (of source()) followed by `added`: a draw costs
  // what is new, whatever the length before it. What the view has settled must be kept as it was,
  // else the text is shown afresh.
  void growFrom(int keep, QStringView added);
  // The text given (what is shown once the parts are in).
  const QString& source() const { return source_; }
  // Parts still to be laid in.
  bool importing() const { return pending_; }
  // Parts laid out at a width or font that is no longer the view's, still to be laid out again
  // (or a new height still to be taken).
  bool relayouting() const;

  // The text shown, parts joined by line breaks.
  QString toPlainText() const;
  int partCount() const { return int(parts_.size()); }
  QTextDocument* partDocument(int index) const;
  // Whether the part is laid out at the view's present width and font (else its height is a guess).
  bool partLaidOut(int index) const;
  // The width the text wraps at.
  int wrapWidth() const { return width_; }

  // The selection: a range from one place in a part to another (the same part or a later one).
  void selectAll();
  void clearSelection();
  bool hasSelection() const;
  // The selection as the clipboard gets it: "text/plain" and "text/markdown" (the Markdown given,
  // for whole parts; what the document writes, for the cut ends).
  QMimeData* createMimeDataFromSelection() const;
  QString selectedText() const;
  void copy() const;
  // The selection as offsets into toPlainText(): where it started and where it ends now (both the
  // same when nothing is selected). Set, it is clamped to the text laid in so far.
  std::pair<int, int> selectionRange() const;
  void setSelectionRange(int anchor, int position);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The most a part holds: characters, lines, and of them a table's rows (a row of cells costs
  // several times a line of text to import and lay out).
  static constexpr int kPartChars = 16 * 1024;
  static constexpr int kPartLines = 150;
  static constexpr int kPartRows = 40;
  // How long one turn of the event loop lays parts in (or out) before it lets the window answer.
  static constexpr int kTurnMs = 12;

  // What a part leaves open for the next one: the opening line of a code block, the head and
  // delimiter rows of a table.
  struct Open {
    QString fence;
    QString tableHead;
    bool operator==(const Open&) const = default;
  };
  // Where the part of `text` that starts at `from` (with `open` left by the part before) ends:
  // `to` (== from: nothing to settle yet), the text that closes it (a code block's fence) and what
  // it leaves open. `whole`: the text is complete; else (a reply still arriving) only what cannot
  // change any more is settled: up to a blank line, or a part's worth.
  struct Cut {
    int to = 0;
    QString close;
    Open open;
  };
  static Cut nextCut(const QString& text, int from, const Open& open, bool whole);
  // What a part that continues `open` starts with.
  static QString reopen(const Open& open);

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

 private:
  struct Part;
  struct Place {
    int part = 0;
    int pos = 0;
    auto operator<=>(const Place&) const = default;
  };

  void restart();
  // Lays in parts for up to budgetMs (at least one); pending_ tells whether more remain.
  void advance(int budgetMs = kTurnMs);
  void importPart(const QString& markdown, int from, int to, bool tail);
  void removeTail();
  void showTail();
  void step();
  // Lays the part out at the present width and font; its height changes, the places below move.
  void layOut(Part& part);
  void placeParts();
  int partAt(int y) const;
  // The part of the view a reader sees (empty when none).
  QRect seen() const;
  // Lays out the parts in sight, and later turns the rest, keeping the reader's place.
  void refit();
  void relayoutStep();
  bool anyStale() const;
  void postRelayout();
  void applyHeight(int anchorPart, int anchorY);
  Place placeAt(const QPoint& point) const;
  int offsetOf(const Place& place) const;
  Place placeOf(int offset) const;
  void setClipboardSelection() const;

  std::vector<std::unique_ptr<Part>> parts_;
  QString source_;
  int settled_ = 0;       // characters of source_ imported as settled parts
  Open open_;             // what the settled parts leave open
  bool pending_ = false;  // settled parts remain to be laid in
  bool growing_ = false;  // the rest after settled_ is shown as it is (a streaming reply)
  int width_ = 0;
  int fontVersion_ = 0;
  int total_ = 0;  // the height of all parts
  bool stepPosted_ = false;
  bool fitPosted_ = false;
  bool relayoutPosted_ = false;
  Place anchor_, cursor_;
  bool selecting_ = false;
};

}  // namespace vellumar
