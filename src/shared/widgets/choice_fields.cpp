/*
 * ComboTextField is a line edit with a trailing drop-down action. Each openPresets call builds a
 * new menu of the presets under the field; the menu deletes itself when closed. Choosing a preset
 * sets the text and emits textEdited, as typing would. OptionalChoice is two checkable buttons.
 * press toggles the value between a side and none, showValue sets the check state and check icon
 * of both buttons, and the change handler is told only through press.
 */
#include "shared/widgets/choice_fields.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"

namespace vellumar {

ComboTextField::ComboTextField(const QString& label, const QStringList& presets, Validator validator, const QString& hint,
                               QWidget* parent)
    : FormTextField(label, hint, std::move(validator), parent), presets_(presets) {
  presetAction_ = edit()->addAction(materialIcon(QStringLiteral("arrow_drop_down"), &ColorScheme::onSurfaceVariant, 24),
                                    QLineEdit::TrailingPosition);
  presetAction_->setObjectName(QStringLiteral("presetAction"));
  presetAction_->setText(QStringLiteral("选择预设"));
  presetAction_->setToolTip(QStringLiteral("选择预设"));
  connect(presetAction_, &QAction::triggered, this, [this] { openPresets(); });
  // As a drop-down opens: Down (or Alt+Down, F4) in the field, and a click into the field while it
  // is still empty. A click into a text that is there places the cursor for editing it.
  edit()->installEventFilter(this);
  // The hint is an example (the label stands above): the shortest preset, unless one was given.
  if (!hint.isEmpty()) return;
  QString example;
  // Strict < keeps the first of equally short presets. For presets "abc", "de", "fg" the example
  // is "de".
  for (const QString& p : presets)
    if (example.isEmpty() || p.size() < example.size()) example = p;
  if (!example.isEmpty()) edit()->setPlaceholderText(QStringLiteral("如：") + example);
}

bool ComboTextField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit()) {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // The keypad flag is masked out, so the Down arrow on the numeric keypad counts too.
      const auto mods = key->modifiers() & ~Qt::KeypadModifier;
      if ((key->key() == Qt::Key_Down && (mods == Qt::NoModifier || mods == Qt::AltModifier)) ||
          (key->key() == Qt::Key_F4 && mods == Qt::NoModifier)) {
        openPresets();
        // Returning true consumes the key, so the line edit does not also handle it.
        return true;
      }
    } else if (event->type() == QEvent::MouseButtonRelease) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton && edit()->text().isEmpty() && edit()->rect().contains(mouse->position().toPoint()))
        QMetaObject::invokeMethod(this, [this] { openPresets(); }, Qt::QueuedConnection);
    }
  }
  return FormTextField::eventFilter(watched, event);
}

void ComboTextField::openPresets() {
  // Closing the earlier menu deletes it through WA_DeleteOnClose, which nulls the QPointer; only
  // one preset menu exists at a time.
  if (menu_) menu_->close();
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("presetMenu"));
  menu_->setAttribute(Qt::WA_DeleteOnClose);
  menu_->setMinimumWidth(edit()->width());
  for (const QString& preset : presets_) {
    QAction* a = menu_->addAction(preset);
    connect(a, &QAction::triggered, this, [this, preset] {
      edit()->setText(preset);
      // The text changed as by typing: a shown message follows it.
      emit edit()->textEdited(preset);
    });
  }
  // popup returns at once and places the menu at the field's bottom-left corner.
  menu_->popup(edit()->mapToGlobal(QPoint(0, edit()->height())));
}

OptionalChoice::OptionalChoice(const QString& yes, const QString& no, std::optional<bool> value,
                               std::function<void(std::optional<bool>)> onChanged, QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto make = [this, row](const QString& text, const char* position, bool which) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(which ? QStringLiteral("yesButton") : QStringLiteral("noButton"));
    b->setCheckable(true);
    b->setAutoDefault(false);
    b->setProperty("role", "segment");
    b->setProperty("position", position);
    // Toggled by press() only, so a click on the chosen segment can clear it.
    connect(b, &QPushButton::clicked, this, [this, which] { press(which); });
    row->addWidget(b);
    return b;
  };
  yes_ = make(yes, "first", true);
  no_ = make(no, "last", false);
  row->addStretch(1);
  // The initial value is shown without calling onChanged.
  showValue(value_);
}

void OptionalChoice::press(bool which) {
  // Pressing the chosen side clears the choice. From true, press(true) gives none and press(false)
  // gives false.
  value_ = value_ == which ? std::nullopt : std::optional<bool>(which);
  showValue(value_);
  if (onChanged_) onChanged_(value_);
}

void OptionalChoice::showValue(std::optional<bool> v) {
  for (QPushButton* b : {yes_, no_}) {
    // A std::optional<bool> compared with a bool is false when empty, so with no value neither
    // button is checked.
    const bool on = v == (b == yes_);
    b->setChecked(on);
    b->setIcon(on ? materialIcon(QStringLiteral("check"), &ColorScheme::onSecondaryContainer, 18) : QIcon());
  }
}

}  // namespace vellumar
