#include "shared/widgets/edit_conflict.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "core/utils/text.h"
#include "shared/state/app_state.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/form_rows.h"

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

namespace {

// A text the person types into (not the line of a combo box or spin box, not a read-only one).
bool typedInto(const QWidget* w) {
  const QWidget* parent = w->parentWidget();
  if (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent)) return false;
  if (auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
  if (auto* area = qobject_cast<const QPlainTextEdit*>(w)) return !area->isReadOnly();
  return false;
}

QString textOf(const QWidget* w) {
  if (auto* line = qobject_cast<const QLineEdit*>(w)) return line->text();
  return static_cast<const QPlainTextEdit*>(w)->toPlainText();
}

void setTextOf(QWidget* w, const QString& text) {
  if (auto* line = qobject_cast<QLineEdit*>(w)) return line->setText(text);
  static_cast<QPlainTextEdit*>(w)->setPlainText(text);
}

// Where the stored value goes: the kit field that holds the input (its label over it), else the
// input itself.
QWidget* fieldOf(QWidget* input) {
  QWidget* parent = input->parentWidget();
  if (!parent) return input;
  for (auto* l : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (l->property("role") == "fieldLabel") return parent;
  return input;
}

}  // namespace

std::map<QWidget*, QString> TypedTexts::texts() const {
  std::map<QWidget*, QString> out;
  for (QWidget* w : editor_->findChildren<QWidget*>())
    if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) && typedInto(w)) out[w] = textOf(w);
  return out;
}

void TypedTexts::keepOver(const std::function<void()>& showStored) {
  const std::map<QWidget*, QString> typed = texts();
  showStored();
  const std::map<QWidget*, QString> stored = texts();
  for (const auto& [input, text] : stored) {
    const auto was = shown_.find(input);
    const auto now = typed.find(input);
    const bool changed = was != shown_.end() && now != typed.end() && now->second != was->second;
    if (changed && now->second != text) setTextOf(input, now->second);
    showStoredBeside(fieldOf(input), changed && now->second != text ? std::optional<QString>(text) : std::nullopt);
  }
  shown_ = stored;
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
  typed_.markShown();
}

void EditPrompt::confirm() {
  // A blank text goes to the write too: its repository's rule refuses it in words (a toast over the
  // prompt, which stays open), as it refuses an agent's.
  const QString trimmed = QString::fromStdString(text::trim(field_->text().toStdString()));
  saveEdited(state_, this, write_(shown_, trimmed), [this] {
    reload_(this, [this](const QString& stored) {
      typed_.keepOver([&] {
        shown_ = stored;
        field_->setText(stored);
      });
    });
  });
}

}  // namespace vellumar
