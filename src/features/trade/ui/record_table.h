#pragma once
// The trades page's tables: a model of rows described by columns, and a table view that is as
// high as its rows (the page scrolls, not the table) and scrolls sideways when it is wider than
// the page (never making the page wider than the window). Only the rows in view are drawn, so a journal of years stays quick.
//
//   auto* model = new RecordTableModel<TradeRecord>({{"日期", [](const TradeRecord& t, int role) ... }});
//   auto* table = new RecordTable(model);   model->setRows(trades);
#include <QAbstractTableModel>
#include <QTableView>

#include <functional>
#include <utility>
#include <vector>

namespace vellumar {

template <class T>
class RecordTableModel : public QAbstractTableModel {
 public:
  struct Column {
    QString header;
    // The cell's data for a role (Qt::DisplayRole, Qt::ForegroundRole, Qt::DecorationRole,
    // Qt::ToolTipRole, and Qt::AccessibleTextRole for a cell that is only an icon); an invalid
    // QVariant for the others.
    std::function<QVariant(const T& row, int role)> data;
    // Amounts and other figures: right-aligned, heading and cells, so their digits line up.
    bool numeric = false;
  };

  explicit RecordTableModel(std::vector<Column> columns, QObject* parent = nullptr)
      : QAbstractTableModel(parent), columns_(std::move(columns)) {}

  void setRows(std::vector<T> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  // Tells the views that every cell may read differently now (privacy mode changed).
  void refreshAll() {
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  }
  const std::vector<T>& rows() const { return rows_; }
  const T& row(int i) const { return rows_.at(std::size_t(i)); }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(columns_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const Column& column = columns_[std::size_t(index.column())];
    if (role == Qt::TextAlignmentRole) return alignment(column);
    return column.data(rows_[std::size_t(index.row())], role);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return columns_[std::size_t(section)].header;
    if (role == Qt::TextAlignmentRole) return alignment(columns_[std::size_t(section)]);
    return {};
  }
  // The text of a cell as shown (tests, tools).
  QString text(int row, int column) const { return data(index(row, column), Qt::DisplayRole).toString(); }

 private:
  static QVariant alignment(const Column& column) {
    return QVariant::fromValue(Qt::Alignment((column.numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
  }

  std::vector<Column> columns_;
  std::vector<T> rows_;
};

class RecordTable : public QTableView {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 44;
  explicit RecordTable(QAbstractItemModel* model, QWidget* parent = nullptr);
  // As wide as its columns (at most 600), as high as its rows.
  QSize sizeHint() const override;
  // As high as its rows, but narrow: a narrow page shrinks the table, which scrolls its columns
  // sideways itself instead of making the page wider than the window.
  QSize minimumSizeHint() const override;

 private:
  // Columns as wide as their content (looked at in the first rows), height for every row.
  void fit();
};

}  // namespace vellumar
