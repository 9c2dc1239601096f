#include "shared/widgets/form_rows.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/field_parts.h"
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

FormTextField* numeric(FormTextField* field, bool wholeNumbers) {
  field->edit()->setInputMethodHints(wholeNumbers ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly);
  return field;
}

QWidget* fieldRow(std::initializer_list<std::pair<QWidget*, int>> fields) {
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kRowGap);
  for (const auto& [field, share] : fields) row->addWidget(field, share, Qt::AlignTop);
  return w;
}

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

QWidget* withNote(QWidget* field, QLabel* note) {
  auto* w = new QWidget;
  auto* col = bareColumn(w, 2);
  col->addWidget(field);
  col->addWidget(note);
  return w;
}

QWidget* formSection(const char* objectName, std::initializer_list<QWidget*> rows) {
  auto* w = new QWidget;
  w->setObjectName(QString::fromLatin1(objectName));
  auto* col = bareColumn(w, kRowGap);
  for (QWidget* row : rows) col->addWidget(row);
  return w;
}

QWidget* leftAligned(QWidget* widget) {
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(widget);
  row->addStretch(1);
  return w;
}

QPushButton* calendarButton(const char* objectName, bool outlined) {
  auto* b = new QPushButton;
  b->setObjectName(QString::fromLatin1(objectName));
  if (outlined) b->setProperty("variant", "outlined");
  b->setAutoDefault(false);
  b->setIcon(materialIcon(QStringLiteral("calendar_today"), currentTheme().scheme.primary, 18));
  return b;
}

}  // namespace vellumar
