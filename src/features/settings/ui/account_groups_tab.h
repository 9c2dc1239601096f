#pragma once
// The settings tab "账户归类": the current ledger's account groups kind by kind with the number of
// accounts in each; create, rename, reorder, change the base kind and delete.
#include <QWidget>

#include <map>
#include <vector>

#include "core/db/tables/all.h"
#include "features/account/domain/account_group_name.h"
#include "shared/widgets/card_list.h"

namespace vellumar {

class AppState;

// The longest group name the storage holds (UTF-16 units).
inline constexpr int kGroupNameMax = static_cast<int>(kAccountGroupNameMax);

// The line under each kind's heading.
QString accountKindDescription(AccountKind kind);

// The confirmation of a change of base kind for n accounts: title, message and whether it is the
// danger style (exactly when the change crosses between assets and debt).
struct KindChangeQuestion {
  QString title;
  QString message;
  bool danger = false;
};
KindChangeQuestion kindChangeQuestion(AccountKind from, AccountKind to, int64_t accounts);

class AccountGroupsTab : public QWidget {
  Q_OBJECT
 public:
  explicit AccountGroupsTab(AppState& state, QWidget* parent = nullptr);

  void createGroup();
  // Moves the group one place within its kind (-1 up, +1 down).
  void move(const AccountGroup& group, int delta);
  void renameGroup(const AccountGroup& group);
  void changeKind(const AccountGroup& group);
  void confirmDelete(const AccountGroup& group);
  QScrollArea* scroll() const { return view_->scroll(); }

 private:
  void rebuild();
  QWidget* kindSection(AccountKind kind, const std::vector<AccountGroup>& groups,
                       const std::map<int64_t, int64_t>& counts, QWidget* parent);

  AppState& state_;
  CardList* view_;
  std::vector<AccountGroup> groups_;
};

}  // namespace vellumar
