/*
 * Shows the current ledger's account groups in one card per account kind and turns the row buttons
 * into database writes. rebuild redraws from the groups and accounts providers whenever either
 * changes, and keeps the groups it drew in groups_, which move uses to compute a new order. Kind
 * changes and deletions first read the group's account count on the database, then confirm, then
 * write. Every write goes through state_.write, and the redraw follows from the providers.
 */
#include "features/settings/ui/account_groups_tab.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/model/enums.h"
#include "features/account/data/account_group_repository.h"
#include "features/account/providers/account_providers.h"
#include "features/account/ui/account_group_dialogs.h"
#include "features/settings/ui/settings_kit.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {
// The single text shown for every ArgumentError from a rename.
const QString kRefusedName = QStringLiteral("名称重复或与内置大类同名");
}

QString accountKindDescription(AccountKind kind) {
  switch (kind) {
    case AccountKind::cash: return QStringLiteral("计入资产，随时可用的钱");
    case AccountKind::fixedIncome:
    case AccountKind::equity:
    case AccountKind::crypto: return QStringLiteral("计入资产，可录持仓");
    case AccountKind::other: return QStringLiteral("计入资产");
    case AccountKind::liability: return QStringLiteral("计入欠款");
  }
  return {};
}

KindChangeQuestion kindChangeQuestion(AccountKind from, AccountKind to, int64_t accounts) {
  // True exactly when one side is liability and the other is not, e.g. cash to liability is
  // crossing, equity to crypto is not.
  const bool crossing = (from == AccountKind::liability) != (to == AccountKind::liability);
  KindChangeQuestion q;
  q.title = crossing ? QStringLiteral("改性质：资产 ↔ 负债") : QStringLiteral("改性质");
  if (crossing) q.message = QStringLiteral("【注意】这些账户将在资产与负债之间切换，净资产会随之明显变化。\n");
  // The count and the target kind's label are spliced into the message; a crossing change gets the
  // warning line first.
  q.message += QStringLiteral("将把 ") + QString::number(accounts) + QStringLiteral(" 个账户改为计入〈") + labelOf(to) +
               QStringLiteral("〉；资产 / 负债会随之变化，确定？\n历史余额与流水不重算。");
  q.danger = crossing;
  return q;
}

AccountGroupsTab::AccountGroupsTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("accountGroupsTab"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 12, 0, 0);
  col->setSpacing(12);
  auto* header = new QHBoxLayout;
  auto* intro = roleLabel(QStringLiteral("归类挂靠在内置大类下，决定计入资产还是负债"), "bodyMedium", this, true);
  header->addWidget(intro, 1);
  auto* add = variantButton(QStringLiteral("新建归类"), "filled", "newGroupButton", this, QStringLiteral("add"));
  connect(add, &QPushButton::clicked, this, &AccountGroupsTab::createGroup);
  header->addWidget(add);
  col->addLayout(header);
  view_ = new CardList(CardList::Look{QMargins(0, 0, 8, 24), 12}, this);
  view_->setEmptyHint(QStringLiteral("还没有自建归类。归类用于报表与快照按你的口径汇总，如「养老金」「备用金」"),
                      QStringLiteral("inbox"), QStringLiteral("noGroupsHint"));
  col->addWidget(view_, 1);
  // Either provider's change redraws the whole tab; the direct call fills it at construction.
  onProvidersChanged(this, {state_.get(accountGroupsProvider), state_.get(accountsProvider)}, [this] { rebuild(); });
  rebuild();
}

void AccountGroupsTab::rebuild() {
  auto* groups = state_.get(accountGroupsProvider);
  // When showStateOf returns false, rebuild stops there and groups_ keeps its former content.
  if (!view_->showStateOf(groups)) return;
  groups_ = *groups->value();
  // Counts from the accounts list; every count is 0 while the accounts load.
  std::map<int64_t, int64_t> counts;
  // Both a value and hasData are required before counting; accounts without a group add nothing.
  if (const auto& accounts = state_.get(accountsProvider)->value(); accounts && state_.get(accountsProvider)->hasData())
    for (const Account& a : *accounts)
      if (a.groupId) ++counts[*a.groupId];
  // One section per kind once there is a group at all; the hint before that.
  std::vector<AccountKind> kinds;
  // With no groups, kinds stays empty and showRows gets no rows, which leaves the empty hint.
  if (!groups_.empty())
    for (AccountKind kind : enums::all<AccountKind>()) kinds.push_back(kind);
  // Each card gets the groups of its kind in the order of groups_; counts is captured by reference
  // and only used during this call.
  view_->showRows(kinds, [this, &counts](AccountKind kind) {
    std::vector<AccountGroup> ofKind;
    for (const AccountGroup& g : groups_)
      if (g.baseKind == kind) ofKind.push_back(g);
    return kindSection(kind, ofKind, counts, nullptr);
  });
}

QWidget* AccountGroupsTab::kindSection(AccountKind kind, const std::vector<AccountGroup>& groups,
                                       const std::map<int64_t, int64_t>& counts, QWidget* parent) {
  QFrame* card = makeCard(parent, 0, 0);
  card->setObjectName(QStringLiteral("kindSection"));
  card->setProperty("kind", labelOf(kind));
  auto* header = new QWidget(card);
  header->setObjectName(QStringLiteral("kindHeader"));
  header->setProperty("role", "cardHeader");
  header->setAttribute(Qt::WA_StyledBackground);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 8, 16, 8);
  auto* title = roleLabel(labelOf(kind) + QStringLiteral("：") + accountKindDescription(kind), "titleMedium", header);
  title->setObjectName(QStringLiteral("kindTitle"));
  headerRow->addWidget(title);
  card->layout()->addWidget(header);
  // A kind with no groups still gets its card, with one muted placeholder row and no buttons.
  if (groups.empty()) {
    auto* none = new SettingsRow(QStringLiteral("暂无自建归类"), {}, card);
    none->setObjectName(QStringLiteral("noGroupRow"));
    none->titleLabel()->setProperty("muted", true);
    card->layout()->addWidget(none);
    return card;
  }
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const AccountGroup& g = groups[i];
    const auto it = counts.find(g.id);
    // A group absent from counts, having no accounts or while the accounts load, shows 0.
    const int64_t n = it == counts.end() ? 0 : it->second;
    auto* row = new SettingsRow(qs(g.name), QString::number(n) + QStringLiteral(" 个账户"), card);
    row->setObjectName(QStringLiteral("groupRow"));
    row->setProperty("groupId", qlonglong(g.id));
    auto* up = iconButton(QStringLiteral("arrow_upward"), QStringLiteral("上移"), "moveUp", row);
    // The first row of a kind cannot move up, the last cannot move down.
    up->setEnabled(i > 0);
    auto* down = iconButton(QStringLiteral("arrow_downward"), QStringLiteral("下移"), "moveDown", row);
    down->setEnabled(i + 1 < groups.size());
    auto* rename = iconButton(QStringLiteral("edit"), QStringLiteral("改名"), "renameGroup", row);
    auto* swap = iconButton(QStringLiteral("swap_horiz"), QStringLiteral("改性质"), "changeKind", row);
    auto* del = iconButton(QStringLiteral("delete_outline"), QStringLiteral("删除"), "deleteGroup", row);
    for (QToolButton* b : {up, down, rename, swap, del}) row->addTrailing(b);
    // g is copied into each slot, so a click acts on the group as it was drawn.
    connect(up, &QToolButton::clicked, this, [this, g] { move(g, -1); });
    connect(down, &QToolButton::clicked, this, [this, g] { move(g, +1); });
    connect(rename, &QToolButton::clicked, this, [this, g] { renameGroup(g); });
    connect(swap, &QToolButton::clicked, this, [this, g] { changeKind(g); });
    connect(del, &QToolButton::clicked, this, [this, g] { confirmDelete(g); });
    card->layout()->addWidget(row);
  }
  return card;
}

void AccountGroupsTab::createGroup() { showNewAccountGroupDialog(this, state_, std::nullopt, AccountKind::other); }

void AccountGroupsTab::move(const AccountGroup& group, int delta) {
  // Collects the ids of the group's kind in the drawn order.
  std::vector<int64_t> ids;
  for (const AccountGroup& g : groups_)
    if (g.baseKind == group.baseKind) ids.push_back(g.id);
  const auto it = std::find(ids.begin(), ids.end(), group.id);
  // A group no longer in groups_ does nothing.
  if (it == ids.end()) return;
  const std::ptrdiff_t index = it - ids.begin();
  const std::ptrdiff_t target = index + delta;
  // A move past either end of its kind does nothing.
  if (target < 0 || target >= static_cast<std::ptrdiff_t>(ids.size())) return;
  // Swaps with the neighbour and writes the full order of that kind, e.g. ids 4, 9, 2 with 9 moved
  // by -1 gives 9, 4, 2.
  std::swap(ids[static_cast<std::size_t>(index)], ids[static_cast<std::size_t>(target)]);
  state_.write(this, [ids](AppDatabase& db) { AccountGroupRepository(db).reorder(ids); });
}

void AccountGroupsTab::renameGroup(const AccountGroup& group) {
  const auto name = promptText(this, QStringLiteral("归类改名"), qs(group.name), QStringLiteral("名称"), kGroupNameMax);
  if (!name) return;
  // Every refusal of the name shows one text; anything else is shown as it is.
  state_.write(this, [id = group.id, text = str(*name), refused = str(kRefusedName)](AppDatabase& db) {
    try {
      AccountGroupRepository(db).rename(id, text);
    } catch (const ArgumentError&) {
      throw ArgumentError(refused);
    }
  });
}

void AccountGroupsTab::changeKind(const AccountGroup& group) {
  // The kind picker waits for the user, so the tab may be gone when it returns; the guard checks
  // for that.
  QPointer<AccountGroupsTab> self(this);
  const auto kind = pickAccountKind(this, group.baseKind);
  if (!kind || !self) return;
  const AccountKind to = *kind;
  state_.read<int64_t>(
      this, [id = group.id](AppDatabase& db) { return AccountGroupRepository(db).countAccounts(id); },
      [this, self, group, to](int64_t n) {
        // With no accounts in the group, the change is written without a question.
        if (n >= 1) {
          const KindChangeQuestion q = kindChangeQuestion(group.baseKind, to, n);
          if (!confirmDialog(this, q.title, q.message, ConfirmOptions{QStringLiteral("确定修改"), q.danger})) return;
          // Checked again because the confirmation dialog also waits for the user.
          if (!self) return;
        }
        state_.write(this, [id = group.id, to](AppDatabase& db) { AccountGroupRepository(db).changeBaseKind(id, to); });
      });
}

// Reads the account count first, so the question can state the number; the deletion snapshot pairs
// the drawn group with that count.
void AccountGroupsTab::confirmDelete(const AccountGroup& group) {
  state_.read<int64_t>(
      this, [id = group.id](AppDatabase& db) { return AccountGroupRepository(db).countAccounts(id); },
      [this, group](int64_t n) {
        // The group as the list shows it, with the number the question states: a delete over
        // either changed since is refused and asked again.
        confirmRemoveShown<AccountGroupDeletion>(
            this, state_, AccountGroupDeletion{group, n},
            {.question =
                 [](const AccountGroupDeletion& d) {
                   // The question states how many accounts go back to the built-in kind.
                   return QString::number(d.accounts) + QStringLiteral(" 个账户将回到内置大类〈") +
                          labelOf(d.group.baseKind) + QStringLiteral("〉，账户与余额不受影响");
                 },
             .changedNote = QStringLiteral("这个归类已被其他程序修改，现在如下。"),
             .remove = [](AppDatabase& db,
                          const AccountGroupDeletion& d) { AccountGroupRepository(db).removeShown(d); },
             .titleOf =
                 [](const AccountGroupDeletion& d) {
                   // The title carries the group's drawn name.
                   return QStringLiteral("删除归类「") + qs(d.group.name) + QStringLiteral("」");
                 },
             .reread = [](AppDatabase& db, const AccountGroupDeletion& d) {
               // Rereads the group's current deletion snapshot by id, for the question asked again
               // after a refused delete.
               return AccountGroupRepository(db).deletion(d.group.id);
             }});
      });
}

}  // namespace vellumar
