#pragma once
// One advice session in the archive tab: a header of facts and controls (rename, time, action
// count, stop, decision, stars, the snapshot sent, delete), the conversation as bubbles with the
// reply that streams right now, the session's error, a disclaimer, and the follow-up box that asks
// the same model again. The archive tab makes one per shown session (a new session, a new view).
#include <QFrame>
#include <QString>
#include <QTextBrowser>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "features/ai_advisor/data/advice_repository.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vellumar {

class AppState;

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

  // The most a part holds: characters and lines (a table's rows cost more to lay out than text).
  static constexpr int kPartChars = 16 * 1024;
  static constexpr int kPartLines = 150;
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

 private:
  void restart();
  // Lays in parts for up to budgetMs (at least one); pending_ tells whether more remain.
  void advance(int budgetMs = kTurnMs);
  void importPart(const QString& markdown);
  void removeTail();
  void showTail();
  void step();
  void spaceBlocks(int fromPosition);
  void fitHeight(bool widthChanged = false);

  QString source_;
  int settled_ = 0;       // characters of source_ imported as settled parts
  Open open_;             // what the settled parts leave open
  bool pending_ = false;  // settled parts remain to be laid in
  int tailAt_ = -1;       // document position where the unsettled rest begins (none: -1)
  bool growing_ = false;  // the rest after settled_ is shown as it is (a streaming reply)
  int width_ = 0;
  bool stepPosted_ = false;
};

// One turn of the conversation. `message`: the stored message (with its edit button), or none for
// the reply that is streaming.
class AdviceBubble : public QFrame {
  Q_OBJECT
 public:
  AdviceBubble(const QString& role, const QString& text, bool live, const std::optional<AdviceMessage>& message,
               QWidget* parent = nullptr);
  QString labelText() const;
  // The AI's reply as Markdown, else null.
  MarkdownView* markdown() const { return markdown_; }
  // The user's question as typed, else null.
  QLabel* plain() const { return plain_; }
  QToolButton* editButton() const { return edit_; }
  bool editedMark() const { return edited_ != nullptr; }
  void setLiveText(const QString& text);
  // The stored message shown (none for the reply that streams).
  const std::optional<AdviceMessage>& message() const { return message_; }
  // The streaming bubble becomes the stored message's: only text not shown yet is imported.
  void becomeStored(const AdviceMessage& message);
  // The live reply has stopped streaming and waits for the archive.
  void setWaiting(bool waiting);

 signals:
  void editRequested();

 private:
  QLabel* label_;
  QLabel* edited_ = nullptr;
  MarkdownView* markdown_ = nullptr;
  QLabel* plain_ = nullptr;
  QToolButton* edit_ = nullptr;
  QHBoxLayout* head_ = nullptr;
  std::optional<AdviceMessage> message_;
};

// The stars of a rating: " ★★★" for 3, nothing unrated.
QString ratingStars(const std::optional<int64_t>& rating);
// The snapshot dialog's title.
QString snapshotDialogTitle(const FinanceSnapshot& snapshot);

class AdviceDetail : public QWidget {
  Q_OBJECT
 public:
  AdviceDetail(AppState& state, const AdviceListItem& item, QWidget* parent = nullptr);

  int64_t sessionId() const { return item_.session.id; }
  // The same session with new facts (a rename, a rating, a new state).
  void setItem(const AdviceListItem& item);
  // A reply runs, or the session is stored as streaming (and no reply of this program has ended in
  // it, waiting for the archive).
  bool running() const;

  // The parts, for tests and the screenshot tool.
  QWidget* header() const { return header_; }
  QLabel* titleLabel() const { return title_; }
  QPushButton* actionsButton() const { return actions_; }
  QPushButton* stopButton() const { return stop_; }
  QComboBox* decisionCombo() const { return decision_; }
  QToolButton* star(int n) const { return stars_[n - 1]; }
  QPushButton* snapshotButton() const { return snapshotButton_; }
  QToolButton* renameButton() const { return rename_; }
  QToolButton* deleteButton() const { return delete_; }
  QList<AdviceBubble*> bubbles() const;
  AdviceBubble* liveBubble() const { return liveBubble_; }
  QProgressBar* progress() const { return progress_; }
  QLabel* errorLabel() const { return error_; }
  QLineEdit* followUpEdit() const { return followEdit_; }
  QPushButton* followUpButton() const { return followButton_; }
  QLabel* followUpHint() const { return followHint_; }
  // The notice of a reply that waits for the archive, and its button "重试保存".
  QWidget* unsavedNotice() const { return unsaved_; }
  QPushButton* retrySaveButton() const { return retrySave_; }
  QScrollArea* conversationScroll() const { return scroll_; }
  // The follow-up box offers a question (a provider of the session's name exists).
  bool followUpOffered() const;

  // The header's actions (the buttons call them).
  void renameSession();
  void confirmDelete();
  void showSnapshot();
  void setRating(int n);
  void sendFollowUp();
  void retrySave();
  void editMessage(const AdviceMessage& message);

 private:
  void refreshHeader();
  void refreshMessages();
  void refreshLive();
  void refreshFollowUp();
  void dropEnded();
  // Follows a growing reply while the reader is at the end already; `force` goes to the end in
  // any case (a new question, the progress bar, an error line: what the reader waits for).
  void scrollToEnd(bool force = false);

  AppState& state_;
  AdviceListItem item_;
  QWidget* header_;
  QLabel* title_;
  QLabel* time_;
  QToolButton* rename_;
  QPushButton* actions_;
  QPushButton* stop_;
  QComboBox* decision_;
  QToolButton* stars_[5];
  QPushButton* snapshotButton_;
  QToolButton* delete_;
  QWidget* conversation_;
  QVBoxLayout* bubbles_;
  AdviceBubble* liveBubble_ = nullptr;
  // The live bubble of a reply that has ended, kept until the stored messages come (at most
  // kEndedWaitMs): the stored reply takes it over instead of laying its text in again.
  AdviceBubble* ended_ = nullptr;
  static constexpr int kEndedWaitMs = 5000;

  QProgressBar* progress_;
  QLabel* error_;
  QWidget* unsaved_;
  QPushButton* retrySave_;
  bool retrying_ = false;
  // The follow-up question is being stored: the box keeps it, disabled, until it is.
  bool sending_ = false;
  QLineEdit* followEdit_;
  QPushButton* followButton_;
  QLabel* followHint_;
  QScrollArea* scroll_;
  int shownMessages_ = -1;
  bool shownProgress_ = false;
  bool shownError_ = false;
  // The view follows the end of the conversation as it grows, until the reader scrolls.
  bool pinToEnd_ = false;
};

}  // namespace vellumar
