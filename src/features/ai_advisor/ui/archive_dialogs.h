#pragma once
// Two small dialogs of the advice archive; neither writes anything itself.
//   - "新建存档": a reply obtained from a web chat AI, with its source and an optional title.
//   - "编辑": the text of one stored message, and whether to take action items from it again.
#include <QString>

#include <optional>

#include "shared/widgets/form_dialog.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace vellumar {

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
  // Closes with the record; does nothing while the reply is blank.
  void archive();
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
  // Closes with the record; does nothing while the text is blank.
  void save();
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

}  // namespace vellumar
