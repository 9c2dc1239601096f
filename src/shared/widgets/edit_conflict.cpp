#include "shared/widgets/edit_conflict.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "core/db/row_edit.h"
#include "core/utils/text.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_dialog.h"

namespace vellumar {

bool saveEdited(QWidget* editor, const std::function<void()>& save, const std::function<void()>& reload) {
  return runWithToast(editor, [&] {
    try {
      save();
    } catch (const RowChangedError& e) {
      if (!e.gone()) reload();
      throw;
    }
  });
}

EditPrompt::EditPrompt(QWidget* parent, const QString& title, const QString& initial, const QString& label,
                       Save save, Current current)
    : FormDialog(parent, title, 352), shown_(initial), save_(std::move(save)), current_(std::move(current)) {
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
  const bool saved = saveEdited(
      this, [&] { save_(shown_, trimmed); },
      [&] {
        if (auto now = current_()) {
          shown_ = *now;
          field_->setText(shown_);
        }
      });
  if (saved) accept();
}

bool promptEdit(QWidget* parent, const QString& title, const QString& initial, const QString& label,
                EditPrompt::Save save, EditPrompt::Current current) {
  EditPrompt prompt(parent, title, initial, label, std::move(save), std::move(current));
  return prompt.exec() == QDialog::Accepted;
}

}  // namespace vellumar
