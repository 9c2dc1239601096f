#pragma once
// An editor's save over the row it opened (core/db/row_edit.h) as the window shows it: when
// someone else changed the row meanwhile (an agent, a recurring booking, another window), the
// editor loads the row as it is now, says so in a toast and stays open; nothing was written.
//
//   if (saveEdited(this, [&] { repo.saveEdit(opened, before, after); },
//                  [&] { if (auto row = repo.byId(opened.id)) load(*row); }))
//     accept();
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "shared/widgets/form_dialog.h"

class QLineEdit;

namespace vellumar {

// Runs `save` as runWithToast does (every refusal a toast, nothing thrown). When it fails with
// RowChangedError for a row that still exists, `reload` runs first, so the toast stands over the
// new values. True when saved.
bool saveEdited(QWidget* editor, const std::function<void()>& save, const std::function<void()>& reload);

// The one-line prompt of promptText over a stored text (a title, an action item). "确定" (or
// Enter) with a non-blank text hands the text shown when it opened and the trimmed text now to
// `save` through saveEdited and closes when saved. When the stored text changed meanwhile, the
// field shows `current()` (the text as stored now) and the prompt stays open.
class EditPrompt : public FormDialog {
  Q_OBJECT
 public:
  using Save = std::function<void(const QString& before, const QString& after)>;
  using Current = std::function<std::optional<QString>()>;
  EditPrompt(QWidget* parent, const QString& title, const QString& initial, const QString& label, Save save,
             Current current);
  QLineEdit* field() const { return field_; }
  void confirm();

 private:
  QLineEdit* field_;
  QString shown_;
  Save save_;
  Current current_;
};

// Shows an EditPrompt modally; true when saved.
bool promptEdit(QWidget* parent, const QString& title, const QString& initial, const QString& label,
                EditPrompt::Save save, EditPrompt::Current current);

}  // namespace vellumar
