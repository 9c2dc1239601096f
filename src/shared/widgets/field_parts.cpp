#include "shared/widgets/field_parts.h"

#include <QLabel>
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

QVBoxLayout* fieldColumn(QWidget* owner, const QString& label, QLabel** labelOut) {
  auto* col = new QVBoxLayout(owner);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  QLabel* l = fieldLabel(label, owner);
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
