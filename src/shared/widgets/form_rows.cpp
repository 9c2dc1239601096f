/*
 * Builds the rows and parts of a form as free functions. Each row helper wraps its fields in a new
 * parentless QWidget with a margin-free box layout, ready for FormDialog::add; the add… helpers
 * put their line straight into a dialog's body. Key behaviour is attached by small QObject event
 * filters parented to the widget they serve, so each filter goes when its widget goes: Enter on a
 * focused button, Enter on an input, the next act in a window, and a bare control held to an
 * input's height. The stored-value note is made on first use and found again through a dynamic
 * property on its field, so later calls update or hide that same label.
 */
#include "shared/widgets/form_rows.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariant>

#include <vector>

#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/field_parts.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/form_text_field.h"

namespace vellumar {


namespace {

constexpr int kRowGap = 12;

QVBoxLayout* bareColumn(QWidget* owner, int spacing) {
  auto* col = new QVBoxLayout(owner);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(spacing);
  return col;
}

}  // namespace

// This only hints the input method, which shapes an on-screen keyboard; it does not restrict what
// a hardware keyboard types.
FormTextField* numeric(FormTextField* field, bool wholeNumbers) {
  field->edit()->setInputMethodHints(wholeNumbers ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly);
  return field;
}

// Each share is a stretch factor: {{fee, 1}, {amount, 2}} splits the width left after spacing 1:2.
// AlignTop keeps a field that grows a line under it from pulling its neighbours down to its
// centre.
QWidget* fieldRow(std::initializer_list<std::pair<QWidget*, int>> fields) {
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kRowGap);
  for (const auto& [field, share] : fields) row->addWidget(field, share, Qt::AlignTop);
  return w;
}

// Every field gets stretch 1, so three fields take a third of the width each.
QWidget* fieldRow(std::initializer_list<QWidget*> fields) {
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kRowGap);
  for (QWidget* field : fields) row->addWidget(field, 1, Qt::AlignTop);
  return w;
}

QWidget* labelled(const QString& label, QWidget* control) {
  auto* w = new QWidget;
  auto* col = fieldColumn(w, label);
  if (auto* combo = qobject_cast<QComboBox*>(control)) configureDropdown(combo);
  col->addWidget(control);
  return w;
}

// The top margin of 4 sets the divider a little apart from the row above, and the spacing of 8
// separates it from the title.
QWidget* sectionHeading(const QString& title) {
  auto* w = new QWidget;
  auto* col = bareColumn(w, 8);
  col->setContentsMargins(0, 4, 0, 0);
  auto* line = new QFrame;
  line->setProperty("role", "divider");
  line->setFixedHeight(1);
  col->addWidget(line);
  auto* label = new QLabel(title);
  label->setProperty("role", "titleMedium");
  col->addWidget(label);
  return w;
}

QLabel* fieldNote(const QString& text, const char* objectName) {
  auto* note = new QLabel(text);
  note->setProperty("role", "caption");
  if (objectName) note->setObjectName(QString::fromLatin1(objectName));
  return note;
}

// A spacing of 2, against 12 between rows, keeps the note visibly with the field above it.
QWidget* withNote(QWidget* field, QLabel* note) {
  auto* w = new QWidget;
  auto* col = bareColumn(w, 2);
  col->addWidget(field);
  col->addWidget(note);
  return w;
}

// Hiding the returned widget hides every row at once; callers find it by its object name.
QWidget* formSection(const char* objectName, std::initializer_list<QWidget*> rows) {
  auto* w = new QWidget;
  w->setObjectName(QString::fromLatin1(objectName));
  auto* col = bareColumn(w, kRowGap);
  for (QWidget* row : rows) col->addWidget(row);
  return w;
}

// The trailing stretch takes all spare width, so the widget keeps its hinted width at the left.
QWidget* leftAligned(QWidget* widget) {
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(widget);
  row->addStretch(1);
  return w;
}

// Not auto-default, so the dialog never makes it the default button that Enter in a field would
// press.
QPushButton* calendarButton(const char* objectName, bool outlined) {
  auto* b = new QPushButton;
  b->setObjectName(QString::fromLatin1(objectName));
  if (outlined) b->setProperty("variant", "outlined");
  b->setAutoDefault(false);
  b->setIcon(materialIcon(QStringLiteral("calendar_today"), &ColorScheme::primary, 18));
  return b;
}


namespace {
const char* const kStoredNote = "storedValueNote";
}

// A fixed horizontal policy keeps the button as wide as its icon and text when it shares a row.
// With an empty onPick, a click does nothing.
DateButton::DateButton(std::function<void()> onPick, QWidget* parent) : QPushButton(parent) {
  setProperty("variant", "outlined");
  setProperty("role", "dateButton");
  setAutoDefault(false);
  setIcon(materialIcon(QStringLiteral("calendar_today"), &ColorScheme::primary, 18));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  connect(this, &QPushButton::clicked, this, [onPick = std::move(onPick)] {
    if (onPick) onPick();
  });
}

namespace {

// Keeps a control as tall as an input it stands beside, whatever the style makes of either.
class SameHeight : public QObject {
 public:
  // Parented to the control, so the filter goes with it. The input is watched for its size and the
  // control for restyling.
  SameHeight(QWidget* control, QWidget* input) : QObject(control), control_(control), input_(input) {
    input->installEventFilter(this);
    control->installEventFilter(this);
    match();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A new style sheet (a theme switch) sets the control's least height from its own rule again
    // after it is polished: set it back to the input's.
    const bool restyled = watched == control_ && (event->type() == QEvent::StyleChange || event->type() == QEvent::Polish);
    // Returning false lets every event carry on; the filter only observes.
    if ((watched == input_ && event->type() == QEvent::Resize) || restyled) match();
    return false;
  }

 private:
  // A hidden input has no laid-out height yet, so its size hint stands in.
  void match() { control_->setFixedHeight(input_->isVisible() ? input_->height() : input_->sizeHint().height()); }

  QWidget* control_;
  QWidget* input_;
};

}  // namespace

QHBoxLayout* addFieldRow(FormDialog& dialog, std::initializer_list<std::pair<QWidget*, int>> fields) {
  std::vector<QWidget*> bare;
  QWidget* input = nullptr;  // the text field of a field beside them
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  for (const auto& [widget, stretch] : fields) {
    QWidget* cell = widget;
    // A widget with no layout counts as bare. One with a layout is taken as a field with its own
    // label column.
    if (!widget->layout()) {
      // A bare control (a date button) gets a blank label over it, so it stands level with the
      // inputs of the fields beside it, and their height: a text field's, also when a field beside
      // it grows a line under its input (a message, the value stored meanwhile).
      cell = new QWidget;
      cell->setObjectName(widget->objectName() + QStringLiteral("Cell"));
      QVBoxLayout* column = fieldColumn(cell, QStringLiteral(" "));
      column->addWidget(widget);
      // The stretch under it keeps the control at the top of its cell when a neighbour makes the
      // row taller.
      column->addStretch(1);
      bare.push_back(widget);
    }
    row->addWidget(cell, stretch);
    // Only the first line edit inside the first unwrapped field is used as the height to match.
    if (!input && cell == widget)
      for (QWidget* child : widget->findChildren<QLineEdit*>()) {
        input = child;
        break;
      }
  }
  // With no text field in the row, bare controls keep the height their style gives them.
  if (input)
    for (QWidget* control : bare) new SameHeight(control, input);
  dialog.addLayout(row);
  return row;
}

QLabel* addNote(FormDialog& dialog, const QString& text, const char* objectName, bool shown) {
  auto* note = new QLabel(text);
  note->setObjectName(QString::fromLatin1(objectName));
  note->setProperty("role", "bodySmall");
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  dialog.addRow(note);
  // This comes after addRow. Shown while still parentless, the label would open as a window of its
  // own.
  note->setVisible(shown);
  return note;
}

ActionLine addActionLine(FormDialog& dialog, const QString& buttonText, const char* objectName,
                         std::function<void()> onPress) {
  ActionLine out;
  out.line = new QWidget;
  out.line->setObjectName(QString::fromLatin1(objectName));
  auto* row = new QHBoxLayout(out.line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  out.text = new QLabel;
  out.text->setProperty("role", "bodySmall");
  out.text->setTextFormat(Qt::PlainText);
  out.text->setWordWrap(true);
  out.button = new QPushButton(buttonText);
  out.button->setAutoDefault(false);
  // The line is the connection's context, so the callback is dropped with the line.
  QObject::connect(out.button, &QPushButton::clicked, out.line, [onPress = std::move(onPress)] {
    if (onPress) onPress();
  });
  row->addWidget(out.text, 1);
  row->addWidget(out.button, 0, Qt::AlignVCenter);
  dialog.addRow(out.line);
  // This is hidden only after addRow has reparented the line into the body, for the same reason as
  // in addNote.
  out.line->hide();
  return out;
}

// The shortcuts belong to the button's window at call time, so the button must already be in its
// dialog. Each key gets its own QShortcut, and all of them share objectName.
void pressWithKeys(QPushButton* button, const QList<QKeySequence>& keys, const char* objectName, const QString& tip) {
  QWidget* window = button->window();
  for (const QKeySequence& key : keys) {
    auto* shortcut = new QShortcut(key, window);
    shortcut->setObjectName(QString::fromLatin1(objectName));
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
      if (button->isEnabled()) button->click();
    });
  }
  button->setToolTip(tip);
}

namespace {

// Enter on the button it watches presses it. (An auto-default button would do the same, but a
// dialog makes the first such button its default, and Enter in every field would press it.)
class EnterPresses : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    auto* button = qobject_cast<QPushButton*>(watched);
    // A button that is not a QPushButton, or any key other than Enter, passes through unhandled.
    if (!button || (key != Qt::Key_Return && key != Qt::Key_Enter)) return false;
    if (button->isEnabled()) button->click();
    // Enter is consumed even on a disabled button, so it never falls through to a default button.
    return true;
  }
};

}  // namespace

void pressOnEnterWhenFocused(QPushButton* button) { button->installEventFilter(new EnterPresses(button)); }

namespace {

class EnterSubmits : public QObject {
 public:
  EnterSubmits(QObject* parent, std::function<void()> submit) : QObject(parent), submit_(std::move(submit)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Plain Enter and keypad Enter pass. Ctrl+Enter, Shift+Enter and the like are left alone for
    // shortcuts such as those pressWithKeys sets.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & ~Qt::KeypadModifier)
      return false;
    if (submit_) submit_();
    return true;
  }

 private:
  std::function<void()> submit_;
};

// Watches the whole application once, for the first key or click that lands in its window.
class NextAct : public QObject {
 public:
  // Parented to the window, so it is freed if the window closes first. An application-wide filter
  // sees each event before its target does.
  NextAct(QWidget* window, std::function<void()> act) : QObject(window), window_(window), act_(std::move(act)) {
    qApp->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // Events in other windows pass untouched. A popup is a window of its own, so it does not count
    // either.
    if (!w || w->window() != window_) return false;
    // The filter comes off and act is moved out before it runs, so act fires only once even if it
    // delivers more events. deleteLater waits until this call has returned.
    qApp->removeEventFilter(this);
    auto act = std::move(act_);
    deleteLater();
    if (act) act();
    // The key or click still does its own work.
    return false;
  }

 private:
  QWidget* window_;
  std::function<void()> act_;
};

}  // namespace

void submitOnEnter(QWidget* input, std::function<void()> submit) {
  input->installEventFilter(new EnterSubmits(input, std::move(submit)));
}

void onNextAct(QWidget* window, std::function<void()> act) { new NextAct(window, std::move(act)); }

namespace {

// The box layout that holds `w` directly, searched from `layout` down, and where.
QBoxLayout* boxHolding(QLayout* layout, QWidget* w, int* index) {
  // This searches nested layouts depth-first. index is written only when the widget is found.
  if (!layout) return nullptr;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == w) {
      *index = i;
      return qobject_cast<QBoxLayout*>(layout);
    }
    if (QBoxLayout* inner = boxHolding(item->layout(), w, index)) return inner;
  }
  return nullptr;
}

QLabel* storedNoteOf(const QWidget* field) {
  // The label is kept as a QObject* in the property, and the cast gives it back as a QLabel, or
  // null when none was set.
  return qobject_cast<QLabel*>(field->property(kStoredNote).value<QObject*>());
}

}  // namespace

void showStoredBeside(QWidget* field, const std::optional<QString>& stored) {
  QLabel* note = storedNoteOf(field);
  if (!stored) {
    // Nothing stored only hides the line; the label stays attached for the next call to show
    // again.
    if (note) note->hide();
    return;
  }
  if (!note) {
    note = new QLabel;
    note->setObjectName(QString::fromLatin1(kStoredNote));
    note->setProperty("role", "bodySmall");
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    // A kit field's own column takes it last; a bare input gets it right under itself.
    int index = -1;
    // A field with a box layout of its own takes the note at its foot. Otherwise the note goes
    // right after the field in the parent's box layout that holds it, such as the cell addFieldRow
    // made.
    if (auto* column = qobject_cast<QBoxLayout*>(field->layout())) {
      column->addWidget(note);
    } else if (QBoxLayout* holder = field->parentWidget() ? boxHolding(field->parentWidget()->layout(), field, &index)
                                                          : nullptr) {
      holder->insertWidget(index + 1, note);
    } else {
      // With nowhere to stand, the note is dropped and no property is set, so the next call tries
      // again.
      delete note;
      return;
    }
    field->setProperty(kStoredNote, QVariant::fromValue(static_cast<QObject*>(note)));
  }
  // An empty stored value reads as （空）, so the line never ends bare after the colon.
  note->setText(QStringLiteral("其他程序已存为：") + (stored->isEmpty() ? QStringLiteral("（空）") : *stored));
  note->show();
}

std::optional<QString> storedBeside(const QWidget* field) {
  QLabel* note = storedNoteOf(field);
  if (!note || note->isHidden()) return std::nullopt;
  // The text includes the prefix, not only the stored value.
  return note->text();
}

}  // namespace vellumar
