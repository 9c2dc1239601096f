/*
 * Implements the picker fields: PickField lays out a label, a combo box and a hidden error label.
 * The subclasses fill the combo with entries whose item data is an id, then call finish to select
 * the given id and connect the change handler. value, errorText and validate read the current
 * entry's id; an entry without data stands for no choice.
 */
#include "features/transaction/ui/pick_fields.h"

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

#include "core/money/money.h"

namespace vellumar {

PickField::PickField(const QString& label, QString requiredMessage, IdHandler onChanged, QWidget* parent)
    : QWidget(parent), requiredMessage_(std::move(requiredMessage)), onChanged_(std::move(onChanged)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  auto* l = new QLabel(label, this);
  l->setProperty("role", "fieldLabel");
  col->addWidget(l);
  combo_ = new QComboBox(this);
  combo_->setAccessibleName(label);
  combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo_->setMinimumContentsLength(10);
  combo_->setMaxVisibleItems(12);
  col->addWidget(combo_);
  error_ = new QLabel(this);
  error_->setProperty("role", "fieldError");
  error_->hide();
  col->addWidget(error_);
}

// Must run after the entries are added; the signal is connected after the initial index is set, so
// filling and preselecting call neither validate nor the handler.
void PickField::finish(std::optional<int64_t> selected) {
  int index = -1;
  for (int i = 0; i < combo_->count(); ++i) {
    const QVariant v = combo_->itemData(i);
    // An id matches the entry carrying it; nothing matches the first entry without data, such as
    // the optional account entry.
    if ((selected && v.isValid() && v.toLongLong() == *selected) || (!selected && !v.isValid())) {
      index = i;
      break;
    }
  }
  // A chosen id that is not offered shows as no choice.
  combo_->setCurrentIndex(index);
  connect(combo_, &QComboBox::currentIndexChanged, this, [this] {
    // Re-checks only while a message is shown, so a message first appears through validate().
    if (error_->isVisible()) validate();
    if (onChanged_) onChanged_(value());
  });
}

std::optional<int64_t> PickField::value() const {
  // No current entry (index -1) reads as nothing.
  const QVariant v = combo_->currentIndex() < 0 ? QVariant() : combo_->currentData();
  if (!v.isValid()) return std::nullopt;
  return v.toLongLong();
}

std::optional<QString> PickField::errorText() const {
  // An empty required message makes no choice acceptable.
  if (!requiredMessage_.isEmpty() && !value()) return requiredMessage_;
  return std::nullopt;
}

bool PickField::validate() {
  const auto message = errorText();
  error_->setText(message.value_or(QString()));
  error_->setVisible(message.has_value());
  return !message;
}

void PickField::choose(std::optional<int64_t> id) {
  for (int i = 0; i < combo_->count(); ++i) {
    const QVariant v = combo_->itemData(i);
    // Same matching as finish; the handler runs through finish's connection only when the index
    // actually changes.
    if ((id && v.isValid() && v.toLongLong() == *id) || (!id && !v.isValid())) {
      combo_->setCurrentIndex(i);
      return;
    }
  }
  combo_->setCurrentIndex(-1);
}

CategoryDropdown::CategoryDropdown(const CategoryTree& tree, CategoryType type, std::optional<int64_t> selected,
                                   IdHandler onChanged, const QString& label, QWidget* parent)
    : PickField(label, QStringLiteral("请选择分类"), std::move(onChanged), parent) {
  for (const LedgerCategory& c : tree.pickList(type)) {
    const bool root = !c.parentId;
    // Children sit under their root, indented.
    combo_->addItem(root ? QString::fromStdString(c.name) : QStringLiteral("      ") + QString::fromStdString(c.name),
                    QVariant::fromValue<qlonglong>(c.id));
    if (root) {
      QFont f = combo_->font();
      f.setWeight(QFont::DemiBold);
      combo_->setItemData(combo_->count() - 1, f, Qt::FontRole);
    }
  }
  // Caps the popup's height at 420 pixels when its view is a list view.
  if (auto* view = qobject_cast<QListView*>(combo_->view())) view->setMaximumHeight(420);
  finish(selected);
}

QString AccountDropdown::entryText(const Account& a) {
  QStringList details;
  // An institution shows only when present and non-empty; the currency always does.
  if (a.institution && !a.institution->empty()) details << QString::fromStdString(*a.institution);
  details << QString::fromStdString(a.currency);
  return QString::fromStdString(a.name) + QStringLiteral("（") + details.join(QStringLiteral(" · ")) +
         QStringLiteral("）  ") + QString::fromStdString(Money::format(a.balanceMinor));
}

AccountDropdown::AccountDropdown(const QString& label, const std::vector<Account>& accounts,
                                 std::optional<int64_t> selected, IdHandler onChanged, bool optional, QWidget* parent)
    : PickField(label, optional ? QString() : QStringLiteral("请选择账户"), std::move(onChanged), parent) {
  // The optional entry has no item data, so it reads as no account and is the one a selected
  // nothing matches.
  if (optional) combo_->addItem(QStringLiteral("不关联账户"));
  for (const Account& a : accounts) combo_->addItem(entryText(a), QVariant::fromValue<qlonglong>(a.id));
  // Long entries end in an ellipsis rather than widening the dialog.
  combo_->view()->setTextElideMode(Qt::ElideRight);
  finish(selected);
}

}  // namespace vellumar
