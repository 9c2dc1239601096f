#pragma once
// The page at "/memos" ("日记"): the current ledger's diary entries as cards under a filter
// toolbar (kind chips, a keyword box, a start and an end day, "显示已归档"). "写一条" (and
// Ctrl+N / Meta+N) writes a new entry; each card edits or deletes its entry. The filter lives in
// memoFilterProvider and survives leaving the page; the keyword box shows the kept keyword.
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/history.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vellumar {

class AppState;
class AsyncView;
class LazyList;
class MemoCard;
class ShownPageStack;

class MemoPage : public QWidget {
  Q_OBJECT
 public:
  explicit MemoPage(AppState& state, QWidget* parent = nullptr);

  // ---- controls and contents (for tests and the screenshot tool) ----
  QPushButton* addButton() const { return add_; }
  // "全部", "心态", "决策".
  QPushButton* kindChip(int index) const;
  QLineEdit* keywordBox() const { return keyword_; }
  QPushButton* fromButton() const { return from_; }
  QPushButton* toButton() const { return to_; }
  // Shown only while a start or an end day is set.
  QToolButton* clearDatesButton() const { return clearDates_; }
  QPushButton* archivedChip() const { return archived_; }
  LazyList* list() const { return list_; }
  const std::vector<InvestmentMemo>& entries() const { return entries_; }
  // The card of an entry in view (scrolled to), or null.
  MemoCard* cardAt(int index);
  // The empty hint's text while it is shown, else nothing.
  std::optional<QString> emptyHintText() const;

  // ---- actions ----
  void openEditor(const std::optional<InvestmentMemo>& memo = std::nullopt);
  void deleteMemo(const InvestmentMemo& memo);
  // The start or end day (the filter's from or to) as a picked date would set it.
  void pickFrom();
  void pickTo();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onFilterChanged();
  void refreshList();

  AppState& state_;
  QPushButton* add_;
  QButtonGroup* kinds_;
  QLineEdit* keyword_;
  QPushButton* from_;
  QPushButton* to_;
  QToolButton* clearDates_;
  QPushButton* archived_;
  AsyncView* async_;
  ShownPageStack* content_;
  QWidget* emptyDefault_;
  QWidget* emptyFiltered_;
  LazyList* list_;
  std::vector<InvestmentMemo> entries_;
  std::map<int64_t, std::string> accountNames_;
  int listWidth_ = -1;
};

}  // namespace vellumar
