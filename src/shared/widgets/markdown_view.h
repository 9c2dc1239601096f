#pragma once
// A Markdown text shown whole or as it grows (a model's reply), laid in by bounded parts so that no
// shape of text, however long, holds the window.
#include <QString>
#include <QTextBrowser>

class QTextDocument;

namespace vellumar {

// What Markdown's importer leaves tight gets the room a reply or a snapshot reads well with: space
// around headings and between paragraphs (from `fromPosition` on, inside the caller's edit block),
// and tables drawn as one grid with room in the cells (after the edit block has ended: inside it the
// document does not list its new tables yet).
void spaceMarkdownBlocks(QTextDocument& doc, int fromPosition = 0);
void gridMarkdownTables(QTextDocument& doc, int fromPosition = 0);

// Markdown drawn by QTextBrowser, selectable, as high as its text (the conversation scrolls).
// Text is laid in by parts of bounded size whatever its shape: a part ends at a blank line where
// one is near, else at a line's end, else inside the line (a megabyte written as one paragraph); a
// table cut between rows goes on under its head repeated, a code block cut between lines is closed
// and opened again. A long text takes a few parts per turn of the event loop, and a reply that grows
// while it streams gets only its new part imported (what is settled stays as it is; only the short
// unsettled rest is laid in again), so the window keeps answering however long the reply is.
class MarkdownView : public QTextBrowser {
  Q_OBJECT
 public:
  explicit MarkdownView(QWidget* parent = nullptr);
  // The whole text (a long one is complete a few turns later).
  void setMarkdownText(const QString& markdown);
  // A text that continues the one shown: only what is new is imported. One that does not continue
  // it is shown afresh.
  void setGrowingMarkdown(const QString& markdown);
  // The text given (what is shown once the parts are in).
  const QString& source() const { return source_; }
  // Parts still to be laid in.
  bool importing() const { return pending_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The most a part holds: characters, lines, and of them a table's rows (a row of cells costs
  // several times a line of text to import and lay out).
  static constexpr int kPartChars = 16 * 1024;
  static constexpr int kPartLines = 150;
  static constexpr int kPartRows = 40;
  // How long one turn of the event loop lays parts in before it lets the window answer.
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
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void restart();
  // Lays in parts for up to budgetMs (at least one); pending_ tells whether more remain.
  void advance(int budgetMs = kTurnMs);
  void importPart(const QString& markdown);
  void removeTail();
  void showTail();
  void step();
  void fitHeight();
  void postFit();

  QString source_;
  int settled_ = 0;       // characters of source_ imported as settled parts
  Open open_;             // what the settled parts leave open
  bool pending_ = false;  // settled parts remain to be laid in
  int tailAt_ = -1;       // document position where the unsettled rest begins (none: -1)
  bool growing_ = false;  // the rest after settled_ is shown as it is (a streaming reply)
  int width_ = 0;
  bool stepPosted_ = false;
  bool widthPosted_ = false;
};

}  // namespace vellumar
