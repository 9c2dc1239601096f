#pragma once
// One line of the transaction list (TxRow) and the line above each day's rows (DayHeader).
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/db/tables/all.h"
#include "features/category/domain/category_tree.h"
#include "features/transaction/domain/tx_day_groups.h"

class QLabel;
class QToolButton;

namespace vellumar {

using AccountMap = std::map<int64_t, Account>;
using MaskedNames = std::optional<std::map<int64_t, std::string>>;

// What a row shows; computed without a widget so the list knows each row's height beforehand.
struct TxRowText {
  // The masked name when the map has one, else the account's name, else nothing.
  static std::optional<std::string> nameOf(std::optional<int64_t> accountId, const AccountMap& accounts,
                                           const MaskedNames& names);
  // "转账：A → B" ("?" for a name that is missing); else the category's full name ("未分类" when it
  // has none), or empty while there is no tree.
  static std::string title(const TxRecord& r, const CategoryTree* tree, const AccountMap& accounts,
                           const MaskedNames& names);
  // Counterparty, note and (not for transfers) the account's name, the present ones joined by " · ".
  static std::string subtitle(const TxRecord& r, const AccountMap& accounts, const MaskedNames& names);
};

class TxRow : public QWidget {
  Q_OBJECT
 public:
  // Compact: a ledger of daily meals shows two weeks' worth in a window, not two days'.
  static constexpr int kHeightOneLine = 30;
  static constexpr int kHeightTwoLines = 38;

  // `tree` may be null (still loading); it is read only while the row is built.
  TxRow(const TxRecord& record, const CategoryTree* tree, const AccountMap& accounts, const MaskedNames& names,
        std::function<void(const TxRecord&)> onEdit, std::function<void(const TxRecord&)> onDelete,
        QWidget* parent = nullptr);

  const TxRecord& record() const { return record_; }
  QString title() const;
  QString subtitle() const;  // empty: no second line
  QToolButton* menuButton() const { return more_; }
  // What the menu entries do ("edit" or "delete").
  void choose(const QString& value);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TxRecord record_;
  QLabel* title_;
  QLabel* subtitle_ = nullptr;
  QString subtitleText_;
  QToolButton* more_;
  std::function<void(const TxRecord&)> onEdit_, onDelete_;
  bool hover_ = false;
};

class DayHeader : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 26;
  DayHeader(const DateTime& day, const TxTotals& totals, QWidget* parent = nullptr);
  QString label() const;
  // The amount texts shown at the right, in order (income first).
  QStringList amountTexts() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* label_;
};

}  // namespace vellumar
