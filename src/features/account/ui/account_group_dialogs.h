#pragma once
// Account groups in the window: the new-group dialog, the kind-and-group choice of the account
// editor and the dialog that picks another kind for a group.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/db/tables/all.h"

class QComboBox;

namespace vellumar {

class AppState;

struct NewAccountGroup {
  int64_t id = 0;
  AccountKind kind = AccountKind::other;
};

// "新建归类": a name and its kind ("性质"; only fixedKind, disabled, when given). Creates the group
// in the current ledger; a refused name shows "名称重复或与内置大类同名" and keeps the dialog open.
// Nothing when cancelled.
std::optional<NewAccountGroup> showNewAccountGroupDialog(QWidget* parent, AppState& state,
                                                         std::optional<AccountKind> fixedKind = std::nullopt,
                                                         AccountKind initialKind = AccountKind::other);

// "改为哪个大类": one option per kind, the current one marked "（当前）" and not selectable.
// Nothing when dismissed.
std::optional<AccountKind> pickAccountKind(QWidget* parent, AccountKind current);

// The editor's "归类" drop-down: the kinds, the ledger's groups and "＋ 新建归类…" (which opens the
// new-group dialog and selects the new group).
class AccountGroupField : public QWidget {
  Q_OBJECT
 public:
  using ChangeHandler = std::function<void(AccountKind kind, std::optional<int64_t> groupId)>;

  // Whether the editor shows the field: for a custom type, or when a group of the kind exists.
  static bool shouldShow(bool customType, AccountKind kind, const std::vector<AccountGroup>& groups);

  AccountGroupField(AppState& state, ChangeHandler onChanged, QWidget* parent = nullptr);
  // Rebuilds the entries and the selection from the editor's current values.
  void setValues(AccountKind kind, std::optional<int64_t> groupId, std::vector<AccountGroup> groups,
                 std::optional<AccountKind> fixedKind);

  QComboBox* combo() const { return combo_; }
  // Index of the "＋ 新建归类…" entry.
  int newGroupIndex() const;

 private:
  void rebuild();
  void onActivated(int index);
  void createNew();

  AppState& state_;
  ChangeHandler onChanged_;
  QComboBox* combo_;
  AccountKind kind_ = AccountKind::cash;
  std::optional<int64_t> groupId_;
  std::vector<AccountGroup> groups_;
  std::optional<AccountKind> fixedKind_;
};

}  // namespace vellumar
