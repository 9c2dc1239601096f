#include "shared/widgets/field_parts.h"

#include "shared/widgets/accessible.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <QStyle>
#include <QVBoxLayout>

namespace vellumar {

QLabel* fieldLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setProperty("role", "fieldLabel");
  return l;
}

namespace {

// The column of a field: the first control under its label is the field's input, and the label
// names it for a screen reader (a message or note under it is no input). Named when the column is
// first laid out, once its rows are in, and again when the label reads otherwise.
class FieldColumn : public QVBoxLayout {
 public:
  FieldColumn(QWidget* owner, QLabel* label) : QVBoxLayout(owner), label_(label) {}

  void setGeometry(const QRect& rect) override {
    QVBoxLayout::setGeometry(rect);
    if (!label_ || label_->text() == namedAs_) return;
    for (int i = 0; i < count(); ++i)
      if (QWidget* w = itemAt(i)->widget(); w && w != label_)
        if (QWidget* input = inputIn(w)) {
          nameByLabel(label_, input);
          namedAs_ = label_->text();
          return;
        }
  }

 private:
  // The control a person acts on: the widget itself, or the first within it (a row of a picker
  // and its button).
  static QWidget* inputIn(QWidget* w) {
    if (qobject_cast<QLabel*>(w)) return nullptr;
    if (w->focusPolicy() & Qt::TabFocus) return w;
    for (QWidget* child : w->findChildren<QWidget*>())
      if ((child->focusPolicy() & Qt::TabFocus) && !qobject_cast<QLabel*>(child)) return child;
    return nullptr;
  }

  QPointer<QLabel> label_;
  QString namedAs_;
};

}  // namespace

QVBoxLayout* fieldColumn(QWidget* owner, const QString& label, QLabel** labelOut) {
  QLabel* l = fieldLabel(label, owner);
  auto* col = new FieldColumn(owner, l);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  col->addWidget(l);
  if (labelOut) *labelOut = l;
  return col;
}

QLabel* addFieldError(QWidget* owner, QVBoxLayout* col) {
  auto* error = new QLabel(owner);
  error->setProperty("role", "fieldError");
  // A long message under a narrow field (one of three in a row) wraps instead of being cut.
  error->setWordWrap(true);
  error->hide();
  col->addWidget(error);
  return error;
}

void reserveFieldErrorRoom(QWidget* field) {
  for (auto* error : field->findChildren<QLabel*>()) {
    if (error->property("role") != QLatin1String("fieldError")) continue;
    error->ensurePolished();
    // The height one line of message takes, measured as the label lays it out.
    const QString shown = error->text();
    error->setText(QStringLiteral("请填写"));
    error->setMinimumHeight(error->heightForWidth(1000));
    error->setText(shown);
    QSizePolicy policy = error->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    error->setSizePolicy(policy);
  }
}

void showFieldError(QLabel* error, QWidget* input, const std::optional<QString>& message) {
  // A message that clears leaves its room behind: the fields below stay where they are, so a
  // click aimed at the next field never lands on a label that moved up under the pointer.
  QWidget* owner = error->parentWidget();
  if (!message && !error->isHidden() && owner && owner->isVisible())
    owner->setMinimumHeight(std::max(owner->minimumHeight(), owner->height()));
  error->setText(message.value_or(QString()));
  error->setVisible(message.has_value());
  if (!input) return;
  input->setProperty("invalid", message.has_value());
  input->style()->unpolish(input);
  input->style()->polish(input);
}

}  // namespace vellumar
