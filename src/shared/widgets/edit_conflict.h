#pragma once
// An editor's save over the row it opened (core/db/row_edit.h) as the window shows it: the save
// runs through the window's door on a worker with the editor's buttons held; when someone else
// changed the row meanwhile (an agent, a recurring booking, another window), the editor reads the
// row as it is now (on a worker too), says so in a toast and stays open; nothing was written.
//
//   saveEdited(state, this, [opened, before, after](AppDatabase& db) { Repo(db).saveEdit(opened, before, after); },
//              [this] { reloadAsync(); });                        // closes when the write lands
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "shared/widgets/form_dialog.h"

class QLineEdit;

namespace vellumar {

class AppDatabase;
class AppState;

// Starts `save` through state.write: the editor's buttons are held while it runs, the editor is
// accepted when it lands, every refusal is a toast over the editor, which stays open. On
// RowChangedError for a row that still exists, `reload` runs first (it reads through state.read), so
// the toast stands over the new values. `saved` runs (before the editor closes) after success.
void saveEdited(AppState& state, FormDialog* editor, std::function<void(AppDatabase&)> save,
                std::function<void()> reload, std::function<void()> saved = {});

// The one-line prompt of promptText over a stored text (a title, an action item). "确定" (or
// Enter) with a non-blank text hands the text shown when it opened and the trimmed text now to
// `write`, whose work is saved through saveEdited; the prompt closes when it lands. When the stored
// text changed meanwhile, `reload` reads it anew and hands it to `shown`: the field shows it and the
// prompt stays open.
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
};

}  // namespace vellumar
