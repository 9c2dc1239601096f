#pragma once
// The two picker fields shared by the editors (transactions, recurring rules, bill import):
// a category of one type from the ledger's tree, and an account of a given list.
//
//   auto* cat = new CategoryDropdown(tree, CategoryType::expense, chosenId, [&](auto id) { ... });
//   auto* acc = new AccountDropdown("转出账户", accounts, chosenId, [&](auto id) { ... }, /*optional=*/false);
//   if (!cat->validate() || !acc->validate()) return;   // shows "请选择分类" / "请选择账户"
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/db/tables/all.h"
#include "features/category/domain/category_tree.h"

class QComboBox;
class QLabel;

namespace vellumar {

using IdHandler = std::function<void(std::optional<int64_t>)>;

// A label, a drop-down and the validation message under it.
class PickField : public QWidget {
  Q_OBJECT
 public:
  std::optional<int64_t> value() const;
  // Runs the rule and shows its message; true when valid.
  bool validate();
  std::optional<QString> errorText() const;
  QComboBox* combo() const { return combo_; }
  // Chooses the entry with this id (nothing: the empty entry or no choice); the handler is called.
  void choose(std::optional<int64_t> id);

 protected:
  PickField(const QString& label, QString requiredMessage, IdHandler onChanged, QWidget* parent);
  void finish(std::optional<int64_t> selected);

  QComboBox* combo_;
  QLabel* error_;
  QString requiredMessage_;  // empty: nothing chosen is fine
  IdHandler onChanged_;
};

class CategoryDropdown : public PickField {
  Q_OBJECT
 public:
  CategoryDropdown(const CategoryTree& tree, CategoryType type, std::optional<int64_t> selected, IdHandler onChanged,
                   const QString& label = QStringLiteral("分类"), QWidget* parent = nullptr);
};

class AccountDropdown : public PickField {
  Q_OBJECT
 public:
  AccountDropdown(const QString& label, const std::vector<Account>& accounts, std::optional<int64_t> selected,
                  IdHandler onChanged, bool optional, QWidget* parent = nullptr);
  // name（institution · currency）  balance
  static QString entryText(const Account& account);
};

}  // namespace vellumar
