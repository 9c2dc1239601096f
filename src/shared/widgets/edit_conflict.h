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

#include <any>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <type_traits>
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

// What the person changed in an editor, kept over the reload of a row someone else changed: call
// markShown() once the fields show the row (at opening), declare each value the editor keeps
// outside a text input (a picker, a switch, a segment, a date) with choice(), and reload through
// keepOver(showStored). Every value the person changed since (typed or chosen) stays as they left
// it, with the value stored now under it where the other program changed that field since the
// editor opened; every other field shows the row as stored now, without a word. The editor takes
// its own measure of what was changed (its shown form) inside showStored, before the person's
// values come back, so one more "保存" writes them over the new row. Afterwards the first line
// under a field stands in view.
//   kept_.choice(kindButtons_, [this] { return kind_; }, [this](InvestmentMemoKind k) { selectKind(k); },
//                [](InvestmentMemoKind k) { return labelOf(k); });
//   kept_.keepOver([&] { showStored(*stored); });
class KeptEdits {
 public:
  explicit KeptEdits(QWidget* editor) : editor_(editor) {}
  // A value of the editor's own state: `read` gives it, `put` shows it again as the person's choice
  // (as their own pick does), `say` words a stored one for the line under `field`. Choices come back
  // in the order they are declared, before the texts (a type before its category; a currency that
  // re-prices an amount before the amount typed).
  template <class Read, class Put, class Say>
  void choice(QWidget* field, Read read, Put put, Say say) {
    using T = std::decay_t<std::invoke_result_t<Read>>;
    choices_.push_back({field, [read] { return std::any(T(read())); },
                        [put](const std::any& v) { put(std::any_cast<const T&>(v)); },
                        [](const std::any& a, const std::any& b) { return std::any_cast<const T&>(a) == std::any_cast<const T&>(b); },
                        [say](const std::any& v) { return QString(say(std::any_cast<const T&>(v))); }});
  }
  void markShown();
  void keepOver(const std::function<void()>& showStored);

 private:
  struct Choice {
    QWidget* field;
    std::function<std::any()> read;
    std::function<void(const std::any&)> put;
    std::function<bool(const std::any&, const std::any&)> same;
    std::function<QString(const std::any&)> say;
  };
  std::map<QWidget*, QString> texts() const;
  std::vector<std::any> chosen() const;
  QWidget* editor_;
  std::vector<Choice> choices_;
  // As the editor opened (what the other program's change is measured from), and as it shows the
  // row now (what the person's change is measured from).
  std::map<QWidget*, QString> openedTexts_, shownTexts_;
  std::vector<std::any> openedChoices_, shownChoices_;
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
  // The row's values under the question asked again, so the person sees what they delete now
  // (a balance, a body the other program changed): valueLines of its columns.
  std::function<QString(const Row&)> details = {};
};

// Lines "余额：974.50" of a row's values, one per value; a blank value is left out, a long one cut.
QString valueLines(std::initializer_list<std::pair<QString, QString>> values);

template <class Row>
void confirmRemoveShown(QWidget* context, AppState& state, const Row& shown, RemoveShown<Row> how,
                        bool changed = false) {
  QString message = how.question(shown);
  if (changed) {
    message = how.changedNote + QStringLiteral("\n") + message;
    if (how.details) message += QStringLiteral("\n\n") + how.details(shown);
  }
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
  KeptEdits kept_{this};
};

}  // namespace vellumar
