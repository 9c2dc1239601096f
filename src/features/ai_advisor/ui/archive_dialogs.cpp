/*
 * Builds the archive's dialogs and the prompts that write stored rows. The two form dialogs only
 * collect a record: they hand it to an optional callback, or they keep it so record() can return
 * it after exec. The editors over stored rows (storedMessageEditor, sessionRenamePrompt,
 * actionEditPrompt) each keep a shared copy of the row as first shown. A write takes a copy of
 * that row as its base. After a read, the copy and the shown text both become the stored ones, so
 * the next save is measured against what is stored now. actionAddPrompt has no stored row to
 * measure against.
 */
#include "features/ai_advisor/ui/archive_dialogs.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "core/db/app_database.h"
#include "core/utils/text.h"
#include "shared/state/app_state.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/field_parts.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

// Goes through std::string so it can use text::trim. Both dialogs use it to judge whether a field
// is blank, and the archive record keeps its trimmed values.
QString trimmed(const QString& s) { return qs(text::trim(str(s), true)); }

// A multi-line field `lines` high that grows with its text up to `maxLines`.
void growWithText(QPlainTextEdit* edit, int lines, int maxLines) {
  // A QPlainTextEdit's document reports its height in lines, not pixels. The line count is clamped
  // and then multiplied by the line spacing, and the frame width plus 8 pixels is added on each of
  // the two sides. Example: 3 lines of text in a 10-to-20 field still gives 10 lines of height,
  // and 25 lines is capped at 20, with the rest scrolling.
  auto fit = [edit, lines, maxLines] {
    const int line = edit->fontMetrics().lineSpacing();
    const int frame = 2 * (edit->frameWidth() + 8);
    const int wanted = std::clamp(int(edit->document()->size().height()), lines, maxLines);
    edit->setFixedHeight(wanted * line + frame);
  };
  // Fits again each time the layout reports a new document size, that is, when lines are added or
  // removed. The edit is the connection's context, so the connection ends when the edit is
  // destroyed.
  QObject::connect(edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, edit, fit);
  // The first fit, before any change to the text. It counts text that was set before this call,
  // such as the message the edit dialog opens with.
  fit();
}

// The box holds the label column and the edit and is added to the dialog; only the edit is
// returned, for reading its text.
QLineEdit* labelledLine(FormDialog& dlg, const QString& label, const char* name) {
  auto* box = new QWidget;
  auto* col = fieldColumn(box, label);
  auto* edit = new QLineEdit(box);
  edit->setObjectName(QString::fromLatin1(name));
  col->addWidget(edit);
  dlg.add(box);
  return edit;
}

}  // namespace

// The source field starts filled with kWebAiLabel, and the reply box is 10 to 20 lines high. Only
// the reply has to be non-blank.
StandaloneArchiveDialog::StandaloneArchiveDialog(QWidget* parent) : FormDialog(parent, QStringLiteral("新建存档"), 640) {
  setObjectName(QStringLiteral("standaloneArchiveDialog"));
  title_ = labelledLine(*this, QStringLiteral("标题（留空自动用「来源 · 日期」）"), "titleEdit");
  source_ = labelledLine(*this, QStringLiteral("来自哪个 AI（如 DeepSeek 网页版）"), "sourceEdit");
  source_->setText(QString::fromUtf8(kWebAiLabel));
  reply_ = add(new QPlainTextEdit);
  reply_->setObjectName(QStringLiteral("replyEdit"));
  reply_->setAccessibleName(QStringLiteral("AI 的回复"));
  reply_->setPlaceholderText(QStringLiteral("把 AI 的完整回复粘贴到这里；其中「- [ ] 」开头的行会自动变成行动项"));
  reply_->setTabChangesFocus(true);
  growWithText(reply_, 10, 20);
  addCancelButton();
  QPushButton* ok = addButton(QStringLiteral("存档"), Primary, "archiveButton");
  connect(ok, &QPushButton::clicked, this, [this] { archive(); });
  // Focus is set once the event loop turns, after exec has shown the dialog. The reply box gets it
  // because pasting the reply is the main step.
  QTimer::singleShot(0, reply_, [e = reply_] { e->setFocus(); });
}

// A reply that is empty or only whitespace does nothing, and the dialog stays open. A blank source
// falls back to kWebAiLabel, while a blank title stays empty.
void StandaloneArchiveDialog::archive() {
  const QString reply = trimmed(reply_->toPlainText());
  if (reply.isEmpty()) return;
  QString source = trimmed(source_->text());
  if (source.isEmpty()) source = QString::fromUtf8(kWebAiLabel);
  record_ = StandaloneArchive{source, reply, trimmed(title_->text())};
  // The record is stored even when onArchive takes it. The dialog is not accepted here; it stays
  // open until the callback's owner accepts it.
  if (onArchive) return onArchive(*record_);
  accept();
}

// The content is set before growWithText, so the first fit already counts its lines. The
// re-extract box starts unchecked.
MessageEditDialog::MessageEditDialog(const QString& content, QWidget* parent) : FormDialog(parent, QStringLiteral("编辑"), 720) {
  setObjectName(QStringLiteral("messageEditDialog"));
  text_ = add(new QPlainTextEdit);
  text_->setObjectName(QStringLiteral("messageEdit"));
  text_->setAccessibleName(QStringLiteral("消息内容"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(13);
  text_->setFont(mono);
  text_->setTabChangesFocus(true);
  text_->setPlainText(content);
  growWithText(text_, 12, 24);
  reextract_ = add(new QCheckBox(QStringLiteral("重新提取行动项（只追加新的）")));
  reextract_->setObjectName(QStringLiteral("reextractBox"));
  addCancelButton();
  QPushButton* ok = addButton(QStringLiteral("保存"), Primary, "saveButton");
  connect(ok, &QPushButton::clicked, this, [this] { save(); });
  QTimer::singleShot(0, text_, [e = text_] { e->setFocus(); });
}

// Blankness is judged on the trimmed text, but the record keeps the raw text.
void MessageEditDialog::save() {
  const QString text = text_->toPlainText();
  if (trimmed(text).isEmpty()) return;
  // Kept exactly as typed: blank lines around a reply are the user's to keep.
  const MessageEdit edit{text, reextract_->isChecked()};
  // With onSave set, the dialog closes only when the callback calls saved(). Without it, the
  // dialog closes here.
  if (onSave) return onSave(edit);
  saved(edit);
}

// The only place the record is set. After a cancel, record() stays empty.
void MessageEditDialog::saved(const MessageEdit& edit) {
  record_ = edit;
  accept();
}

// Returns nullopt when the dialog is cancelled. With no onArchive set, a non-blank archive sets
// the record and accepts at once.
std::optional<StandaloneArchive> showStandaloneArchiveDialog(QWidget* parent) {
  StandaloneArchiveDialog dlg(parent);
  dlg.exec();
  return dlg.record();
}

// Returns the edit as typed, or nullopt when the dialog is cancelled.
std::optional<MessageEdit> showMessageEditDialog(QWidget* parent, const QString& content) {
  MessageEditDialog dlg(content, parent);
  dlg.exec();
  return dlg.record();
}

// opened is shared by the save callback and the re-read, so each save uses the row as most
// recently shown. typed is created over the dialog and marked at the text first shown, and the
// re-read replaces the text through its keepOver.
std::unique_ptr<MessageEditDialog> storedMessageEditor(QWidget* parent, AppState& state, const AdviceMessage& message) {
  auto dlg = std::make_unique<MessageEditDialog>(qs(message.content), parent);
  auto opened = std::make_shared<AdviceMessage>(message);  // the message as the dialog shows it
  MessageEditDialog* self = dlg.get();
  AppState* app = &state;
  auto typed = std::make_shared<KeptEdits>(self);
  typed->markShown();
  dlg->onSave = [self, app, opened, typed](const MessageEdit& edit) {
    // saveEdited takes three callbacks in this order: the write, the re-read of the stored
    // message, and the close through saved() once the write lands.
    saveEdited(
        *app, self,
        [row = *opened, content = str(edit.content), reextract = edit.reextract](AppDatabase& db) {
          AdviceRepository(db).saveEdit(row, row.content, content, reextract);
        },
        [self, app, opened, typed] {
          // Reads the message again by its id, in the dialog's context.
          app->read<std::optional<AdviceMessage>>(
              self, [id = opened->id](AppDatabase& db) { return AdviceRepository(db).message(id); },
              [self, opened, typed](std::optional<AdviceMessage> stored) {
                // A message that is no longer stored leaves the dialog and the copy as they are.
                if (!stored) return;
                // The copy is replaced first, so the next save is measured against the stored
                // text, and then the edit shows that text.
                typed->keepOver([&] {
                  *opened = *stored;
                  self->textEdit()->setPlainText(qs(stored->content));
                });
              });
        },
        [self, edit] { self->saved(edit); });
  };
  // The caller owns the dialog; editStoredMessage shows it modally.
  return dlg;
}

// True only when saved() accepted the dialog, after the write landed.
bool editStoredMessage(QWidget* parent, AppState& state, const AdviceMessage& message) {
  return storedMessageEditor(parent, state, message)->exec() == QDialog::Accepted;
}

// The prompt shows adviceTitle, which can differ from the stored title. The write, however, uses
// the stored title, or an empty string when there is none.
std::unique_ptr<EditPrompt> sessionRenamePrompt(QWidget* parent, AppState& state, const AdviceSession& session) {
  auto opened = std::make_shared<AdviceSession>(session);
  AppState* app = &state;
  return std::make_unique<EditPrompt>(
      parent, state, QStringLiteral("重命名存档"), qs(adviceTitle(session)), QStringLiteral("标题"),
      // Measured against the stored title: confirming the default title shown stores it.
      [opened](const QString&, const QString& after) -> std::function<void(AppDatabase&)> {
        // The session is copied at write time, as in the message editor, so a later re-read does
        // not change this write.
        return [row = *opened, title = str(after)](AppDatabase& db) {
          AdviceRepository(db).saveEdit(row, row.title.value_or(""), title);
        };
      },
      [app, opened](QWidget* context, std::function<void(const QString&)> shown) {
        // Re-reads the session by id. When it is found, the copy and the shown title both follow
        // the stored session. When it is gone, the prompt is left unchanged.
        app->read<std::optional<AdviceSession>>(
            context, [id = opened->id](AppDatabase& db) { return AdviceRepository(db).session(id); },
            [opened, shown = std::move(shown)](std::optional<AdviceSession> stored) {
              if (!stored) return;
              *opened = *stored;
              shown(qs(adviceTitle(*stored)));
            });
      });
}

// Unlike the rename, the text before the edit comes from the prompt's first argument, not from a
// field of the copy.
std::unique_ptr<EditPrompt> actionEditPrompt(QWidget* parent, AppState& state, const AdviceAction& action) {
  auto opened = std::make_shared<AdviceAction>(action);
  AppState* app = &state;
  return std::make_unique<EditPrompt>(
      parent, state, QStringLiteral("编辑行动项"), qs(action.content), QStringLiteral("要做的事"),
      [opened](const QString& before, const QString& after) -> std::function<void(AppDatabase&)> {
        return [row = *opened, before = str(before), after = str(after)](AppDatabase& db) {
          AdviceRepository(db).saveEdit(row, before, after);
        };
      },
      [app, opened](QWidget* context, std::function<void(const QString&)> shown) {
        // Re-reads the action by id. The copy and the shown text take the stored content; an
        // action that is gone changes nothing.
        app->read<std::optional<AdviceAction>>(
            context, [id = opened->id](AppDatabase& db) { return AdviceRepository(db).action(id); },
            [opened, shown = std::move(shown)](std::optional<AdviceAction> stored) {
              if (!stored) return;
              *opened = *stored;
              shown(qs(stored->content));
            });
      });
}

// The write only adds the typed text under sessionId, and the re-read callback does nothing.
std::unique_ptr<EditPrompt> actionAddPrompt(QWidget* parent, AppState& state, int64_t sessionId) {
  return std::make_unique<EditPrompt>(
      parent, state, QStringLiteral("添加行动项"), QString(), QStringLiteral("要做的事"),
      [sessionId](const QString&, const QString& text) -> std::function<void(AppDatabase&)> {
        return [sessionId, content = str(text)](AppDatabase& db) { AdviceRepository(db).addAction(sessionId, content); };
      },
      // A new item has no stored text another program could have changed.
      [](QWidget*, std::function<void(const QString&)>) {});
}

// True only when the prompt was accepted.
bool renameStoredSession(QWidget* parent, AppState& state, const AdviceSession& session) {
  return sessionRenamePrompt(parent, state, session)->exec() == QDialog::Accepted;
}

// True only when the prompt was accepted.
bool editStoredAction(QWidget* parent, AppState& state, const AdviceAction& action) {
  return actionEditPrompt(parent, state, action)->exec() == QDialog::Accepted;
}

}  // namespace vellumar
