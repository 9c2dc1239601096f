#pragma once
// The accounts page's list as model/view: one model row per section header and per account of an
// open section, drawn by AccountListDelegate as section cards (header "label · N 个", subtotal,
// chevron) holding account tiles (name, subtitle, balance, "更多" menu button). A collapsed
// section keeps only its header row.
#include <QAbstractListModel>

#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/all.h"
#include "shared/widgets/list_rows.h"

namespace vellumar {

inline constexpr int kAccountRowIsSectionRole = Qt::UserRole + 80;  // bool
inline constexpr int kAccountIdRole = Qt::UserRole + 81;             // qint64, account rows
inline constexpr int kSectionLabelRole = Qt::UserRole + 82;          // QString, every row
inline constexpr int kSectionCollapsedRole = Qt::UserRole + 83;      // bool, section rows

struct AccountListRow {
  std::string sectionLabel;    // the section the row belongs to
  QString text;                // a section: "label · N 个"; an account: its display name
  QString subtitle;            // an account's subtitle line
  QString trailing;            // a section's subtotal; an account's balance with its symbol
  bool collapsed = false;      // a section that shows no accounts
  bool firstSection = false;   // the list's first card (no gap above it)
  bool lastInCard = false;     // the card's last row: a collapsed header or a section's last account
  std::optional<Account> account;  // set on account rows
  bool isSection() const { return !account.has_value(); }
};

class AccountListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  void setRows(std::vector<AccountListRow> rows);
  const AccountListRow& row(int index) const { return rows_.at(static_cast<size_t>(index)); }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<AccountListRow> rows_;
};

class AccountListDelegate : public ListRowDelegate {
  Q_OBJECT
 public:
  static constexpr int kSectionGap = 12;
  static constexpr int kCardPadding = 4;
  static constexpr int kHeaderHeight = 40;
  static constexpr int kTileHeight = 48;
  static constexpr int kRightMargin = 4;  // room beside the scroll bar, as the page's other cards

  explicit AccountListDelegate(QObject* parent = nullptr);
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // Where the menu button of the row at `item` (its rectangle in the viewport) is.
  QRect menuButtonOf(const QRect& item, const QModelIndex& index) const;

 signals:
  // A click on a section's header, or on an account's tile outside its menu button.
  void sectionTapped(const QModelIndex& index);
  void tileTapped(const QModelIndex& index);

 protected:
  QRect rowRect(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QRect cardRect(const QRect& item, const QModelIndex& index) const;
  void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                   const QModelIndex& index) const;
};

// The view: rows of different heights, Enter or Space on the current row chooses it (a header
// toggles, a tile edits).
class AccountListView : public RowListView {
  Q_OBJECT
 public:
  explicit AccountListView(QWidget* parent = nullptr);

 signals:
  void rowChosen(const QModelIndex& index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace vellumar
