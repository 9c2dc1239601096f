#pragma once
// An editor's save over the row it opened (core/db/row_edit.h) as the window shows it: the save
// runs through the window's door on a worker with the editor's buttons held; when someone else
// changed the row meanwhile (an agent, a recurring booking, another window), the editor reads the
// row as it is now (on a worker too), says so in a toast and stays open; nothing was written.
//
//   saveEdited(state, this, [opened, before, after](AppDatabase& db) { Repo(db).saveEdit(opened, before, after); },
//              [this] { reloadAsync(); });                        // closes when the write lands
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/db/row_edit.h"
#include "shared/state/app_state.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_dialog.h"

class QLineEdit;

namespace vellumar {

class AppDatabase;

// Starts `save` through state.write: the editor's buttons are held while it runs, the editor is
// accepted when it lands, every refusal is a toast over the editor, which stays open. On
// RowChangedError for a row that still exists, `reload` runs first (it reads through state.read), so
// the toast stands over the new values. `saved` runs (before the editor closes) after success.
void saveEdited(AppState& state, FormDialog* editor, std::function<void(AppDatabase&)> save,
                std::function<void()> reload, std::function<void()> saved = {});

// What the person typed into an editor, kept over the reload of a row someone else changed: call
// markShown() once the fields show the row (at opening), and reload through keepOver(showStored).
// Every text input the person changed since keeps their text, with the value stored now under it
// where that differs (showStoredBeside); the other inputs show the row as stored now. The editor
// takes its own measure of what was changed (its shown form) inside showStored, before the typed
// texts come back, so one more "保存" writes them over the new row.
//   typed_.keepOver([&] { showStored(*stored); });
class TypedTexts {
 public:
  explicit TypedTexts(QWidget* editor) : editor_(editor) {}
  void markShown() { shown_ = texts(); }
  void keepOver(const std::function<void()>& showStored);

 private:
  std::map<QWidget*, QString> texts() const;
  QWidget* editor_;
  std::map<QWidget*, QString> shown_;
};

// A delete the person confirms over a row as it is shown to them ("删除流水 … 30.00"). The write
// goes through `remove`, a repository's delete over the shown row, which refuses a row changed
// since (RowChangedError, as db::removeOverShown does): nothing is deleted, the refusal is toasted,
// the window takes up the other program's write (every provider reads again), and the question is
// asked again over the row as stored now, `changedNote` on top of it.
//   confirmRemoveShown(this, state, record, {.title = QStringLiteral("删除流水"), .question = ..., .remove = ...});
template <class Row>
struct RemoveShown {
  QString title = {};  // unless titleOf gives it
  std::function<QString(const Row&)> question;
  QString changedNote;  // "这笔流水已被其他程序修改，现在如下。"
  std::function<void(AppDatabase&, const Row&)> remove;
  QString confirmText = QStringLiteral("删除");
  std::optional<QString> success = {};
  std::function<void()> removed = {};  // after the delete (an editor closes)
  // After "删除", before the write starts (a long delete says what it is doing).
  std::function<void(const Row&)> confirmed = {};
  // Held while the write runs; `failed` runs after a refusal has been said.
  std::vector<QPointer<QWidget>> busy = {};
  std::function<void()> failed = {};
  // A title that names the row (in place of `title`), so the question asked again names it as it is now.
  std::function<QString(const Row&)> titleOf = {};
  // The row as stored now, for the question asked again. A shown row that is more than a table's
  // row (a group with the number of its accounts) gives its own read.
  std::function<std::optional<Row>(AppDatabase&, const Row&)> reread = [](AppDatabase& db, const Row& row) {
    return db::reread(db, row);
  };
  // After a refusal over a row that still exists, before the question comes again (an editor
  // shows the row as stored now under it).
  std::function<void()> refused = {};
};

template <class Row>
void confirmRemoveShown(QWidget* context, AppState& state, const Row& shown, RemoveShown<Row> how,
                        bool changed = false) {
  QString message = how.question(shown);
  if (changed) message = how.changedNote + QStringLiteral("\n") + message;
  QPointer<QWidget> ctx(context);
  const QString title = how.titleOf ? how.titleOf(shown) : how.title;
  if (!confirmDialog(context, title, message, {how.confirmText, true}) || !ctx) return;
  auto kept = std::make_shared<RemoveShown<Row>>(std::move(how));
  if (kept->confirmed) kept->confirmed(shown);
  AppState* app = &state;
  state.write(
      context, [kept, shown](AppDatabase& db) { kept->remove(db, shown); },
      [kept] {
        if (kept->removed) kept->removed();
      },
      {.success = kept->success,
       .rowChanged =
           [ctx, app, kept, shown] {
             if (!ctx) return;
             if (kept->refused) kept->refused();
             // Another program wrote: the window takes it up, so the list behind the question
             // shows the row as it is now too.
             app->markAllTablesChanged();
             app->read<std::optional<Row>>(
                 ctx, [kept, shown](AppDatabase& db) { return kept->reread(db, shown); },
                 [ctx, app, kept](std::optional<Row> now) {
                   // Asked once the refusal has been said, outside the write's report.
                   if (ctx && now)
                     QTimer::singleShot(0, ctx.data(), [ctx, app, kept, row = *now] {
                       if (ctx) confirmRemoveShown(ctx.data(), *app, row, *kept, true);
                     });
                 });
           },
       .busy = kept->busy,
       .failed = kept->failed});
}

// The one-line prompt of promptText over a stored text (a title, an action item). "确定" (or
// Enter) hands the text shown when it opened and the trimmed text now to `write`, whose work is
// saved through saveEdited; the prompt closes when it lands. A blank text is the write's to refuse
// (its repository says why, over the prompt, which stays open). When the stored
// text changed meanwhile, `reload` reads it anew and hands it to `shown`: the field keeps what the
// person typed, the stored text stands under it, the prompt stays open, and "确定" once more stores
// the typed text over the new one.
class EditPrompt : public FormDialog {
  Q_OBJECT
 public:
  using Write = std::function<std::function<void(AppDatabase&)>(const QString& before, const QString& after)>;
  using Reload = std::function<void(QWidget* context, std::function<void(const QString& stored)> shown)>;
  EditPrompt(QWidget* parent, AppState& state, const QString& title, const QString& initial, const QString& label,
             Write write, Reload reload);
  QLineEdit* field() const { return field_; }
  void confirm();

 private:
  AppState& state_;
  QLineEdit* field_;
  QString shown_;
  Write write_;
  Reload reload_;
  TypedTexts typed_{this};
};

}  // namespace vellumar
