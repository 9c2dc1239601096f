#pragma once
// Two small dialogs of the advice archive; neither writes anything itself.
//   - "新建存档": a reply obtained from a web chat AI, with its source and an optional title.
//   - "编辑": the text of one stored message, and whether to take action items from it again.
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/db/tables/advice.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/form_dialog.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace vellumar {

class AppState;
class FormTextField;

// The source a reply is archived under when the field is left blank.
inline constexpr const char* kWebAiLabel = "网页版 AI";

struct StandaloneArchive {
  QString modelLabel;  // the source, trimmed, or "网页版 AI"
  QString reply;       // trimmed
  QString title;       // trimmed, possibly empty
};

struct MessageEdit {
  QString content;  // exactly as typed
  bool reextract = false;
};

class StandaloneArchiveDialog : public FormDialog {
  Q_OBJECT
 public:
  explicit StandaloneArchiveDialog(QWidget* parent = nullptr);
  // Closes with the record; does nothing while the reply is blank. With `onArchive` set, the record
  // is handed to it instead, and the dialog stays open (with what was pasted) until it is accepted.
  void archive();
  std::function<void(const StandaloneArchive&)> onArchive;
  const std::optional<StandaloneArchive>& record() const { return record_; }

  QLineEdit* titleEdit() const { return title_; }
  QLineEdit* sourceEdit() const { return source_; }
  QPlainTextEdit* replyEdit() const { return reply_; }

 private:
  QLineEdit* title_;
  QLineEdit* source_;
  QPlainTextEdit* reply_;
  std::optional<StandaloneArchive> record_;
};

class MessageEditDialog : public FormDialog {
  Q_OBJECT
 public:
  MessageEditDialog(const QString& content, QWidget* parent = nullptr);
  // Closes with the record; does nothing while the text is blank. With `onSave` set, the record is
  // handed to it instead, and the dialog closes when it calls saved() (a stored message edited
  // through the archive, which may reload the text instead and stay open).
  void save();
  std::function<void(const MessageEdit&)> onSave;
  // Closes with the record.
  void saved(const MessageEdit& edit);
  const std::optional<MessageEdit>& record() const { return record_; }

  QPlainTextEdit* textEdit() const { return text_; }
  QCheckBox* reextractBox() const { return reextract_; }

 private:
  QPlainTextEdit* text_;
  QCheckBox* reextract_;
  std::optional<MessageEdit> record_;
};

std::optional<StandaloneArchive> showStandaloneArchiveDialog(QWidget* parent);
std::optional<MessageEdit> showMessageEditDialog(QWidget* parent, const QString& content);

// The edit dialog over a stored message: "保存" writes the text through the window's door when the
// user changed it (and extracts action items again when asked), but never over a message that
// changed since the dialog showed it: the dialog then shows the stored text and stays open. It
// closes when the write lands; true when saved.
bool editStoredMessage(QWidget* parent, AppState& state, const AdviceMessage& message);
std::unique_ptr<MessageEditDialog> storedMessageEditor(QWidget* parent, AppState& state, const AdviceMessage& message);
// "重命名存档" over the session's display title, and "编辑行动项" over an item's text, as prompts that
// write only a changed text and never over a session or item that changed since they showed it
// (they then show the stored text and stay open). True when saved.
bool renameStoredSession(QWidget* parent, AppState& state, const AdviceSession& session);
bool editStoredAction(QWidget* parent, AppState& state, const AdviceAction& action);
std::unique_ptr<EditPrompt> sessionRenamePrompt(QWidget* parent, AppState& state, const AdviceSession& session);
std::unique_ptr<EditPrompt> actionEditPrompt(QWidget* parent, AppState& state, const AdviceAction& action);
// "添加行动项" for a session: the item is added through the window's door and the prompt closes when
// it lands; a blank item is refused in words over the prompt, which stays open.
std::unique_ptr<EditPrompt> actionAddPrompt(QWidget* parent, AppState& state, int64_t sessionId);

}  // namespace vellumar
