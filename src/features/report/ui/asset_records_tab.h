#pragma once
// The reports page's tab "资产记录": the current ledger's asset records by month (twelve tiles of
// one chosen year) or by year (a tile per year record), each view with its charts and table of the
// records shown; tiles open AssetRecordDialog, the table deletes after a confirmation.
#include <QFrame>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/all.h"
#include "features/report/domain/asset_record_calc.h"

class QPushButton;
class QToolButton;

namespace vellumar {

class AppState;
class AsyncView;
class ElidedLabel;
class SegmentedButtons;

// A card of one period: its label; "未记录" without a record; else the net worth and the change
// against the previous period's record ("较上月 +1,000.00", "较上年 —").
class AssetPeriodTile : public QFrame {
  Q_OBJECT
 public:
  AssetPeriodTile(const QString& label, const AssetPeriodFigures& figures, QWidget* parent = nullptr);
  const std::string& period() const { return period_; }
  QString labelText() const;
  // The net worth, or "未记录".
  QString valueText() const;
  // The comparison line; empty without a record.
  QString compareText() const;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Enter or Space on a focused tile opens it, as a click does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string period_;
  ElidedLabel* label_;
  ElidedLabel* value_;
  ElidedLabel* compare_ = nullptr;
};

// The charts and the table of some records (their lines ascending by period): net worth line,
// surplus bars, then a table of the records newest first with a delete button per row.
class AssetRecordsDetail : public QWidget {
  Q_OBJECT
 public:
  AssetRecordsDetail(const std::vector<AssetRecordLine>& lines, std::function<void(const AssetRecord&)> onDelete,
                     QWidget* parent = nullptr);
  // The table's rows, newest first: 期间, 净资产, 收入, 支出, 结余.
  std::vector<QStringList> rows() const { return rows_; }
  QToolButton* deleteButton(const std::string& period) const;

 private:
  std::vector<QStringList> rows_;
};

struct AssetRecordsView;

// The figures come from assetRecordsViewProvider; a view whose figures cannot be formed shows
// "出错了：…" while the year switcher above it still leads to the other years.
class AssetRecordsTab : public QWidget {
  Q_OBJECT
 public:
  explicit AssetRecordsTab(AppState& state, QWidget* parent = nullptr);

  // Opens the dialog of a period (modal); tests put their own hook here.
  std::function<void(const std::string& period, std::optional<AssetRecord> record)> openRecord;
  // The year chooser (modal); tests put their own hook here.
  std::function<std::optional<int>(int initialYear)> pickYear;

  // "记录某一年": choose a year, then open its record, or a new one.
  void recordYear();
  // Asks, then deletes the record as the table shows it (not one changed since).
  void removeRecord(const AssetRecord& shown);

  SegmentedButtons* modeButtons() const { return mode_; }
  // What the view shows now (null while loading or in the other view).
  std::vector<AssetPeriodTile*> tiles() const;
  QToolButton* previousYearButton() const;
  QToolButton* nextYearButton() const;
  QPushButton* shownYearButton() const;
  QPushButton* recordYearButton() const;
  AssetRecordsDetail* detail() const;
  AsyncView* view() const { return view_; }

 private:
  void rebuild();
  QWidget* yearSwitcher();
  QWidget* monthView(const AssetRecordsView& view);
  QWidget* yearView(const AssetRecordsView& view);
  AssetPeriodTile* tile(const QString& label, const AssetPeriodFigures& figures);

  AppState& state_;
  SegmentedButtons* mode_;
  QWidget* years_;
  QToolButton* previousYear_;
  QPushButton* shownYear_;
  QToolButton* nextYear_;
  AsyncView* view_;
};

}  // namespace vellumar
