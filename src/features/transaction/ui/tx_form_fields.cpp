/*
 * Builds the pickers' drop-downs on a QStandardItemModel whose items carry an id under kIdRole, or
 * no data at all for the "不关联账户" entry. CategoryDropdown and AccountDropdown turn their lists into
 * items and pass them to setEntries. setEntries keeps the model when nothing differs, then selects
 * by id through setValue. value, entryIds and entryText read ids back from the same role, so an
 * invalid QVariant always stands for "no id". A user's choice reaches the owner's handler before a
 * shown message is checked again against the form.
 */
#include "features/transaction/ui/tx_form_fields.h"

#include <QComboBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "core/money/money.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/field_parts.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

constexpr int kIdRole = Qt::UserRole;  // findData() looks here by default
constexpr int kChildIndent = 24;

QStandardItem* entry(const QString& text, std::optional<int64_t> id) {
  auto* item = new QStandardItem(text);
  // A missing id stores an invalid QVariant, which value(), setValue and entryIds all read as the
  // none entry; the tooltip gives the full text when the box clips it.
  item->setData(id ? QVariant::fromValue<qlonglong>(*id) : QVariant(), kIdRole);
  item->setToolTip(text);
  return item;
}

}  // namespace

PickerField::PickerField(const QString& label, bool noneEntry, IdHandler onChanged, QWidget* parent)
    : QWidget(parent), noneEntry_(noneEntry), onChanged_(std::move(onChanged)) {
  auto* col = fieldColumn(this, label);
  combo_ = new QComboBox(this);
  combo_->setAccessibleName(label);
  // A hint, not a value: "选择转出账户" in the hint colour until something is chosen.
  combo_->setPlaceholderText(QStringLiteral("选择") + label);
  // combo_ owns the model; setEntries casts combo_->model() back to QStandardItemModel, which
  // holds only while this model stays set.
  combo_->setModel(new QStandardItemModel(combo_));
  configureDropdown(combo_);
  col->addWidget(combo_);
  error_ = addFieldError(this, col);
  connect(combo_, &QComboBox::activated, this, [this](int) {
    // The form takes the choice first: the message that follows it reads the form.
    if (onChanged_) onChanged_(value());
    // Checks again only while a message is shown, so the first message waits for validate() and
    // afterwards follows each choice.
    if (error_->isVisible()) validate();
  });
}

void PickerField::setEntries(std::vector<QStandardItem*> items, std::optional<int64_t> chosen) {
  auto* model = static_cast<QStandardItemModel*>(combo_->model());
  // Equal means the same row count and, row by row, the same text and id; then the model is left
  // untouched and the new items, never added to it, are deleted here because nothing else owns
  // them.
  bool same = model->rowCount() == int(items.size());
  for (int i = 0; same && i < model->rowCount(); ++i) {
    const QStandardItem* old = model->item(i);
    same = old->text() == items[i]->text() && old->data(kIdRole) == items[i]->data(kIdRole);
  }
  if (same) {
    for (QStandardItem* item : items) delete item;
  } else {
    // appendRow gives each item to the model, which deletes it on the next clear().
    model->clear();
    for (QStandardItem* item : items) model->appendRow(item);
  }
  // Runs in both branches and never calls onChanged_, so a refreshed list does not reach the form
  // as a user's choice.
  setValue(chosen);
}

std::optional<int64_t> PickerField::value() const {
  const int i = combo_->currentIndex();
  // currentIndex is -1 while nothing is chosen and the placeholder shows.
  if (i < 0) return std::nullopt;
  const QVariant v = combo_->itemData(i, kIdRole);
  if (!v.isValid()) return std::nullopt;
  return v.toLongLong();
}

void PickerField::setValue(std::optional<int64_t> id) {
  int found = -1;
  for (int i = 0; i < combo_->count() && found < 0; ++i) {
    const QVariant v = combo_->itemData(i, kIdRole);
    // Example: an optional AccountDropdown with entries [none, 7, 9] selects index 2 for
    // setValue(9) and index 0 for setValue(nullopt); a non-optional one with [7, 9] leaves found
    // at -1 for nullopt or for 4, and setCurrentIndex(-1) clears the choice.
    if ((id && v.isValid() && v.toLongLong() == *id) || (!id && !v.isValid() && noneEntry_))
      found = i;
  }
  combo_->setCurrentIndex(found);
}

void PickerField::choose(std::optional<int64_t> id) {
  setValue(id);
  // The handler gets value() read back, not id, so an id that no entry has reaches it as nothing.
  if (onChanged_) onChanged_(value());
}

std::vector<std::optional<int64_t>> PickerField::entryIds() const {
  std::vector<std::optional<int64_t>> ids;
  for (int i = 0; i < combo_->count(); ++i) {
    const QVariant v = combo_->itemData(i, kIdRole);
    ids.push_back(v.isValid() ? std::optional<int64_t>(v.toLongLong()) : std::nullopt);
  }
  return ids;
}

QStringList PickerField::entryTexts() const {
  QStringList texts;
  for (int i = 0; i < combo_->count(); ++i) texts << combo_->itemText(i);
  return texts;
}

QString PickerField::entryText(std::optional<int64_t> id) const {
  const auto ids = entryIds();
  for (int i = 0; i < int(ids.size()) && i < combo_->count(); ++i)
    if (ids[i] == id) return combo_->itemText(i);
  return {};
}

// Without a form rule the field always counts as valid.
std::optional<QString> PickerField::errorText() const { return formRule_ ? formRule_() : std::nullopt; }

QWidget* PickerField::input() const { return combo_; }

bool PickerField::validate() {
  const auto err = errorText();
  showFieldError(error_, combo_, err);
  return !err;
}

CategoryDropdown::CategoryDropdown(const CategoryTree& tree, CategoryType type, std::optional<int64_t> chosen,
                                   IdHandler onChanged, const QString& label, QWidget* parent)
    : PickerField(label, false, std::move(onChanged), parent) {
  setObjectName(QStringLiteral("categoryField"));
  setCategories(tree, type, chosen);
}

void CategoryDropdown::setCategories(const CategoryTree& tree, CategoryType type, std::optional<int64_t> chosen) {
  std::vector<QStandardItem*> items;
  for (const LedgerCategory& c : tree.pickList(type)) {
    auto* item = entry(qs(c.name), c.id);
    // A category without parentId is a root: it gets a semi-bold font and the bold role flag;
    // every other entry gets the indent of 24 under the indent role.
    if (!c.parentId) {
      QFont f = combo_->font();
      f.setWeight(QFont::DemiBold);
      item->setFont(f);
      item->setData(true, kDropdownBoldRole);
    } else {
      item->setData(kChildIndent, kDropdownIndentRole);
    }
    items.push_back(item);
  }
  setEntries(std::move(items), chosen);
}

QString accountEntryText(const Account& account) {
  std::string text = account.name + "（";
  // The institution and its " · " appear only when it is present and non-empty; e.g. "现金" with no
  // institution in CNY gives "现金（CNY）  " followed by the formatted balance.
  if (account.institution && !account.institution->empty()) text += *account.institution + " · ";
  text += account.currency + "）  " + Money::format(account.balanceMinor);
  return qs(text);
}

AccountDropdown::AccountDropdown(const QString& label, const std::vector<Account>& accounts,
                                 std::optional<int64_t> chosen, IdHandler onChanged, bool optional, QWidget* parent)
    : PickerField(label, optional, std::move(onChanged), parent),
      optional_(optional) {
  setObjectName(QStringLiteral("accountField"));
  setAccounts(accounts, chosen);
}

void AccountDropdown::setAccounts(const std::vector<Account>& accounts, std::optional<int64_t> chosen) {
  std::vector<QStandardItem*> items;
  // The none entry goes first, so in an optional picker it always sits at index 0.
  if (optional_) items.push_back(entry(QStringLiteral("不关联账户"), std::nullopt));
  for (const Account& a : accounts) items.push_back(entry(accountEntryText(a), a.id));
  setEntries(std::move(items), chosen);
}

}  // namespace vellumar
