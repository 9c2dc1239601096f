#pragma once
// The settings page's tab "周期记账": the current ledger's rules with their switches, deletion,
// the editor, and "立即检查", which books what is due now.
#include <QFrame>
#include <QWidget>

#include <optional>

#include "core/db/tables/all.h"
#include "features/category/domain/category_tree.h"
#include "features/recurring/data/recurring_repository.h"
#include "shared/widgets/list_card.h"

class QCheckBox;
class QVBoxLayout;

namespace vellumar {

class AppState;
class CardList;

// The card's texts.
QString recurringRuleTitle(const RecurringRule& rule);
// tree: nothing while the category tree is loading.
QString recurringRuleSubtitle(const RecurringRule& rule, const CategoryTree* tree);

class RecurringRuleCard : public ListCard {
  Q_OBJECT
 public:
  RecurringRuleCard(const RecurringRule& rule, const CategoryTree* tree, QWidget* parent = nullptr);
  QCheckBox* activeSwitch() const { return active_; }

 signals:
  void activeToggled(bool active);

 private:
  QCheckBox* active_;
};

class RecurringTab : public QWidget {
  Q_OBJECT
 public:
  explicit RecurringTab(AppState& state, QWidget* parent = nullptr);

  // "立即检查": books the due months on a worker and tells how many.
  void checkNow();
  void confirmDelete(const RecurringRule& rule);
  // Opens the editor (modal); the hook lets tests see the call instead.
  std::function<void(std::optional<RecurringRule>)> openEditor;

 private:
  void rebuild();
  void showDueRun(const RecurringRepository::DueRun& run);

  AppState& state_;
  CardList* view_;
};

}  // namespace vellumar
