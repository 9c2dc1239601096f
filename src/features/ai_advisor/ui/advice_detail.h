#pragma once
// One advice session in the archive tab: a header of facts and controls (rename, time, action
// count, stop, decision, stars, the snapshot sent, delete), the conversation as bubbles with the
// reply that streams right now, the session's error, a disclaimer, and the follow-up box that asks
// the same model again. The archive tab makes one per shown session (a new session, a new view).
#include <QFrame>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/data/live_replies.h"
#include "shared/widgets/markdown_view.h"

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

// One turn of the conversation. `message`: the stored message (with its edit button), or none for
// the reply that is streaming.
class AdviceBubble : public QFrame {
  Q_OBJECT
 public:
  // A stored message: a reply's text is the archive's read, shared, never copied.
  explicit AdviceBubble(std::shared_ptr<const AdviceMessage> message, QWidget* parent = nullptr);
  // A turn given by its role and text; `live`: the reply that streams now.
  AdviceBubble(const QString& role, const QString& text, bool live, QWidget* parent = nullptr);
  QString labelText() const;
  // The AI's reply as Markdown, else null.
  MarkdownView* markdown() const { return markdown_; }
  // The user's question as typed, else null.
  QLabel* plain() const { return plain_; }
  QToolButton* editButton() const { return edit_; }
  bool editedMark() const { return edited_ != nullptr; }
  // The live reply's text now: only what it gained since the last draw is converted and laid in.
  void setLiveText(const LiveText& text);
  // The stored message shown (null for the reply that streams).
  const std::shared_ptr<const AdviceMessage>& message() const { return message_; }
  // The streaming bubble becomes the stored message's: only text not shown yet is laid in, and the
  // view keeps the stored text in place of the streamed one.
  void becomeStored(std::shared_ptr<const AdviceMessage> message);
  // The same message as shown, read again (another object): the bubble keeps that one.
  void keepShowing(std::shared_ptr<const AdviceMessage> message);
  // The live reply has stopped streaming and waits for the archive.
  void setWaiting(bool waiting);

 signals:
  void editRequested();

 private:
  void build(const QString& role, const QString& text, bool live);
  void addEditButton();

  QLabel* label_ = nullptr;
  QLabel* edited_ = nullptr;
  MarkdownView* markdown_ = nullptr;
  QLabel* plain_ = nullptr;
  QToolButton* edit_ = nullptr;
  QHBoxLayout* head_ = nullptr;
  std::shared_ptr<const AdviceMessage> message_;
  // The live text last drawn, and the bytes its unsettled rest took in the view.
  LiveText shown_;
  std::size_t shownRest_ = 0;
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
