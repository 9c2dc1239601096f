#pragma once
// The picker fields of the transaction forms (the transaction editor, the recurring-rule editor and
// the bill import): a category of one type, and an account (optionally none). Each is a label, a
// drop-down and the validation message under it; a choice has no parse error, so the message is the
// form's (setFormRule) and shows only after validate(). The
// entries can be replaced while the field is shown (a list changed, the type changed): the field
// stays, only its entries change.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/db/tables/accounts.h"
#include "features/category/domain/category_tree.h"
#include "shared/widgets/field_parts.h"

class QComboBox;
class QLabel;
class QStandardItem;

namespace vellumar {

using IdHandler = std::function<void(std::optional<int64_t>)>;

// The label, the combo box and the hidden message line shared by both pickers.
class PickerField : public QWidget {
  Q_OBJECT
 public:
  QComboBox* combo() const { return combo_; }
  // The id of the chosen entry, or nothing.
  std::optional<int64_t> value() const;
  // Chooses the entry of this id (nothing chosen when no entry has it); no handler runs.
  void setValue(std::optional<int64_t> id);
  // Chooses the entry of this id as the user would: the change handler runs.
  void choose(std::optional<int64_t> id);
  // The entries' ids in order (nothing for "不关联账户").
  std::vector<std::optional<int64_t>> entryIds() const;
  QStringList entryTexts() const;
  // The text of the entry of this id (empty when none has it).
  QString entryText(std::optional<int64_t> id) const;
  // The form's rule for the choice (nothing is chosen, the same account twice, ...).
  void setFormRule(FormRule rule) { formRule_ = std::move(rule); }
  // Runs the form's rule, shows its message under the field; true when valid. Once shown, the
  // message follows each choice.
  bool validate();
  std::optional<QString> errorText() const;
  QWidget* input() const;

 protected:
  // noneEntry: the entries may hold one without id ("不关联账户"), which choosing nothing selects.
  PickerField(const QString& label, bool noneEntry, IdHandler onChanged, QWidget* parent);
  // Replaces the entries (only when they differ from the ones shown) and chooses `chosen`.
  void setEntries(std::vector<QStandardItem*> items, std::optional<int64_t> chosen);

  QComboBox* combo_;
  QLabel* error_;
  bool noneEntry_;
  FormRule formRule_;
  IdHandler onChanged_;
};

class CategoryDropdown : public PickerField {
  Q_OBJECT
 public:
  // Entries: the tree's pick list of the type (roots semi-bold, children indented by 24).
  CategoryDropdown(const CategoryTree& tree, CategoryType type, std::optional<int64_t> chosen, IdHandler onChanged,
                   const QString& label = QStringLiteral("分类"), QWidget* parent = nullptr);
  void setCategories(const CategoryTree& tree, CategoryType type, std::optional<int64_t> chosen);
};

class AccountDropdown : public PickerField {
  Q_OBJECT
 public:
  // Entries: "不关联账户" first when optional, then each account as accountEntryText.
  AccountDropdown(const QString& label, const std::vector<Account>& accounts, std::optional<int64_t> chosen,
                  IdHandler onChanged, bool optional, QWidget* parent = nullptr);
  void setAccounts(const std::vector<Account>& accounts, std::optional<int64_t> chosen);

 private:
  bool optional_;
};

// "招行卡（招商银行 · CNY）  1,234.00": name, the institution and currency present joined by " · "
// in full-width brackets, two blanks, the balance ("***" in privacy mode).
QString accountEntryText(const Account& account);

}  // namespace vellumar
