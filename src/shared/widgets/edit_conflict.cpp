#include "shared/widgets/edit_conflict.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

#include "core/utils/text.h"
#include "shared/state/app_state.h"
#include "shared/widgets/accessible.h"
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

// The highest line under a field scrolled into the editor's view: the conflict is what the person
// reads next, even when it lies below the fold of a long form.
void showTopNote(QWidget* editor) {
  auto* dialog = qobject_cast<FormDialog*>(editor);
  if (!dialog) return;
  // The lines just shown take their place first.
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QLabel* top = nullptr;
  int topY = 0;
  for (QLabel* note : dialog->bodyWidget()->findChildren<QLabel*>(QStringLiteral("storedValueNote"))) {
    if (!note->isVisibleTo(dialog->bodyWidget())) continue;
    const int y = note->mapTo(dialog->bodyWidget(), QPoint(0, 0)).y();
    if (!top || y < topY) top = note, topY = y;
  }
  if (top) dialog->showInBody(top);
}

}  // namespace

std::map<QWidget*, QString> KeptEdits::texts() const {
  std::map<QWidget*, QString> out;
  for (QWidget* w : editor_->findChildren<QWidget*>())
    if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) && typedInto(w)) out[w] = textOf(w);
  return out;
}

std::vector<std::any> KeptEdits::chosen() const {
  std::vector<std::any> out;
  out.reserve(choices_.size());
  for (const Choice& c : choices_) out.push_back(c.read());
  return out;
}

void KeptEdits::markShown() {
  shownTexts_ = openedTexts_ = texts();
  shownChoices_ = openedChoices_ = chosen();
}

void KeptEdits::keepOver(const std::function<void()>& showStored) {
  const std::map<QWidget*, QString> typedTexts = texts();
  const std::vector<std::any> typedChoices = chosen();
  showStored();
  const std::map<QWidget*, QString> storedTexts = texts();
  const std::vector<std::any> storedChoices = chosen();

  // What each field ends with: the person's value where they changed it, the stored one elsewhere.
  auto textChanged = [&](QWidget* input) {
    const auto was = shownTexts_.find(input);
    const auto now = typedTexts.find(input);
    return was != shownTexts_.end() && now != typedTexts.end() && now->second != was->second;
  };
  auto choiceChanged = [&](std::size_t i) {
    return i < shownChoices_.size() && !choices_[i].same(typedChoices[i], shownChoices_[i]);
  };
  // Twice: a choice put back may refill a text (a currency re-prices an amount) and a text put
  // back may move a choice (a type text its kind); the second round settles what the first moved.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < choices_.size(); ++i) {
      const std::any& target = choiceChanged(i) ? typedChoices[i] : storedChoices[i];
      if (!choices_[i].same(choices_[i].read(), target)) choices_[i].put(target);
    }
    for (const auto& [input, stored] : storedTexts) {
      const QString& target = textChanged(input) ? typedTexts.at(input) : stored;
      if (textOf(input) != target) setTextOf(input, target);
    }
  }

  // The stored value under the person's, only where the other program changed that field.
  auto beside = [&](QWidget* field, bool shown, const QString& stored) {
    showStoredBeside(field, shown ? std::optional<QString>(stored) : std::nullopt);
  };
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    const bool theirs = i < openedChoices_.size() && !choices_[i].same(storedChoices[i], openedChoices_[i]);
    const bool differs = !choices_[i].same(typedChoices[i], storedChoices[i]);
    beside(choices_[i].field, choiceChanged(i) && theirs && differs, choices_[i].say(storedChoices[i]));
  }
  for (const auto& [input, stored] : storedTexts) {
    const auto opened = openedTexts_.find(input);
    const bool theirs = opened != openedTexts_.end() && opened->second != stored;
    beside(fieldOf(input), textChanged(input) && theirs && typedTexts.at(input) != stored, stored);
  }
  shownTexts_ = storedTexts;
  shownChoices_ = storedChoices;
  showTopNote(editor_);
}

QString valueLines(std::initializer_list<std::pair<QString, QString>> values) {
  constexpr int kLongest = 80;  // UTF-16 units of one value, as the question shows it
  QStringList lines;
  for (const auto& [label, value] : values) {
    const QString one = value.simplified();
    if (one.isEmpty()) continue;
    if (one.size() <= kLongest) {
      lines << label + QStringLiteral("：") + one;
      continue;
    }
    // Never between the two halves of a character.
    const int cut = one.at(kLongest - 1).isHighSurrogate() ? kLongest - 1 : kLongest;
    lines << label + QStringLiteral("：") + one.left(cut) + QStringLiteral("…");
  }
  return lines.join(QLatin1Char('\n'));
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
  nameByLabel(fieldLabel, field_);
  bodyLayout()->setSpacing(4);
  addCancelButton();
  QPushButton* ok = addButton(QStringLiteral("确定"), FormDialog::Primary, "confirmButton");
  setEnterButton(ok);
  connect(ok, &QPushButton::clicked, this, &EditPrompt::confirm);
  field_->setFocus();
  kept_.markShown();
}

void EditPrompt::confirm() {
  // A blank text goes to the write too: its repository's rule refuses it in words (a toast over the
  // prompt, which stays open), as it refuses an agent's.
  const QString trimmed = QString::fromStdString(text::trim(field_->text().toStdString()));
  saveEdited(state_, this, write_(shown_, trimmed), [this] {
    reload_(this, [this](const QString& stored) {
      kept_.keepOver([&] {
        shown_ = stored;
        field_->setText(stored);
      });
    });
  });
}

}  // namespace vellumar
