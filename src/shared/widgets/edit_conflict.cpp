#include "shared/widgets/edit_conflict.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "core/utils/text.h"
#include "shared/state/app_state.h"
#include "shared/widgets/form_dialog.h"

namespace vellumar {

void saveEdited(AppState& state, FormDialog* editor, std::function<void(AppDatabase&)> save,
                std::function<void()> reload, std::function<void()> saved) {
  state.write(
      editor, std::move(save),
      [editor, saved = std::move(saved)] {
        if (saved) saved();
        editor->accept();
      },
      {.rowChanged = std::move(reload), .busy = editor->rowButtons()});
}

EditPrompt::EditPrompt(QWidget* parent, AppState& state, const QString& title, const QString& initial,
                       const QString& label, Write write, Reload reload)
    : FormDialog(parent, title, 352), state_(state), shown_(initial), write_(std::move(write)), reload_(std::move(reload)) {
  // Laid out as promptText lays out its prompt.
  setObjectName(QStringLiteral("editPrompt"));
  setMinimumWidth(400);
  auto* fieldLabel = add(new QLabel(label));
  fieldLabel->setProperty("role", "fieldLabel");
  field_ = add(new QLineEdit(initial));
  field_->setObjectName(QStringLiteral("promptField"));
  bodyLayout()->setSpacing(4);
  addCancelButton();
  QPushButton* ok = addButton(QStringLiteral("确定"), FormDialog::Primary, "confirmButton");
  setEnterButton(ok);
  connect(ok, &QPushButton::clicked, this, &EditPrompt::confirm);
  field_->setFocus();
}

void EditPrompt::confirm() {
  const QString trimmed = QString::fromStdString(text::trim(field_->text().toStdString()));
  if (trimmed.isEmpty()) return;  // stays open, no message
  saveEdited(state_, this, write_(shown_, trimmed), [this] {
    reload_(this, [this](const QString& stored) {
      shown_ = stored;
      field_->setText(stored);
    });
  });
}

}  // namespace vellumar
