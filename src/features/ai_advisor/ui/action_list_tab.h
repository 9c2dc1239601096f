#pragma once
// The advisor's tab "行动清单": the current ledger's action items, one card per advice session
// (newest first, items oldest first), filtered to open, all or done items, optionally limited to
// one session (the detail's action count opens it so). Items are ticked off, edited, deleted and
// added here.
#include <QFrame>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "features/ai_advisor/data/advice_repository.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vellumar {

class AppState;
class CardList;
class SegmentedButtons;

enum class ActionFilter { undone, all, done };

bool passesFilter(const AdviceAction& action, ActionFilter filter);

// One session's card: the session, all its items, and those that pass the filter.
struct ActionGroup {
  AdviceListItem item;
  std::vector<AdviceAction> all;
  std::vector<AdviceAction> shown;
};

// The cards in the sessions' order; with a limit only that session's card, kept even when
// nothing of it passes; otherwise only cards with an item that passes.
std::vector<ActionGroup> buildActionGroups(const std::vector<AdviceListItem>& sessions,
                                           const std::vector<AdviceAction>& actions, ActionFilter filter,
                                           const std::optional<int64_t>& limit);

// The chip's text: "只看：" + the session's title, or "#" + its id when it is not listed.
QString limitChipText(const std::vector<AdviceListItem>& sessions, int64_t sessionId);

class ActionSessionCard : public QFrame {
  Q_OBJECT
 public:
  ActionSessionCard(AppState& state, const ActionGroup& group, QWidget* parent = nullptr);
  int64_t sessionId() const { return sessionId_; }
  // "d / n", or nothing when the session has no items.
  QString countText() const;
  // The rows' check boxes, in row order.
  QList<QCheckBox*> checks() const;

 private:
  AppState& state_;
  int64_t sessionId_;
  QLabel* count_ = nullptr;
};

class ActionListTab : public QWidget {
  Q_OBJECT
 public:
  explicit ActionListTab(AppState& state, QWidget* parent = nullptr);

  ActionFilter filter() const { return filter_; }
  void setFilter(ActionFilter filter);
  SegmentedButtons* filterButtons() const { return segments_; }
  // The limit's chip (hidden without a limit).
  QPushButton* limitChip() const { return chip_; }
  QList<ActionSessionCard*> cards() const;
  // The empty hint is shown.
  bool showsEmptyHint() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Builds the cards now when shown; hidden, when it is shown next (the archive tab's reply
  // changes the sessions and their actions many times while this tab is not looked at).
  void rebuild();
  void build();
  void buildIfStale() const;

  AppState& state_;
  bool stale_ = false;
  ActionFilter filter_ = ActionFilter::undone;
  SegmentedButtons* segments_;
  QPushButton* chip_;
  CardList* view_;
};

}  // namespace vellumar
