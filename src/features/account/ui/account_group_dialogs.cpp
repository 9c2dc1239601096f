/*
 * Builds the account-group dialogs and the account editor's "归类" drop-down.
 * showNewAccountGroupDialog collects a name and a kind and writes the group on a worker through
 * AppState::write; it returns the new id and kind only after that write succeeds. pickAccountKind
 * returns the kind whose button was clicked. AccountGroupField lists the kinds, then the ledger's
 * groups, then a new-group entry, and gives each entry a pair of optional group id and kind.
 * Choosing an entry reports that pair to the handler; the new-group entry instead opens the
 * dialog, flushes the state, rebuilds the entries and reports the created group.
 */
#include "features/account/ui/account_group_dialogs.h"
#include "core/db/app_database.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/field_parts.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

#include "shared/state/app_state.h"
#include "features/account/data/account_group_repository.h"
#include "features/ledger/providers/ledger_providers.h"
#include "shared/theme/app_theme.h"
#include "core/errors.h"
#include "core/utils/text.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

// A word-wrapped help line in the field-label role. Plain text format keeps the string from being
// read as rich text.
QLabel* helpLine(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setProperty("role", "fieldLabel");
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}


}  // namespace

std::optional<NewAccountGroup> showNewAccountGroupDialog(QWidget* parent, AppState& state,
                                                         std::optional<AccountKind> fixedKind,
                                                         AccountKind initialKind) {
  FormDialog dlg(parent ? parent->window() : nullptr, QStringLiteral("新建归类"), 360);
  dlg.setObjectName(QStringLiteral("newAccountGroupDialog"));
  dlg.bodyLayout()->setSpacing(4);
  QLabel* nameLabel = dlg.add(fieldLabel(QStringLiteral("归类名称"), nullptr));
  auto* name = dlg.add(new QLineEdit);
  nameByLabel(nameLabel, name);
  name->setObjectName(QStringLiteral("groupNameField"));
  name->setPlaceholderText(QStringLiteral("如：养老金、备用金"));
  // Stops at what the storage holds, like every other name field: a 31st character is never typed
  // only to be refused as a duplicate.
  name->setMaxLength(static_cast<int>(AccountGroupRepository::kMaxNameLength));
  dlg.addGap(12);
  QLabel* kindLabel = dlg.add(fieldLabel(QStringLiteral("性质"), nullptr));
  auto* kind = dlg.add(new QComboBox);
  nameByLabel(kindLabel, kind);
  kind->setObjectName(QStringLiteral("groupKindField"));
  configureDropdown(kind);
  // Starts at the fixed kind when one is given, otherwise at initialKind. The combo's activated
  // handler overwrites it, and the create handler reads it. Both lambdas hold it by reference,
  // which holds because exec returns before this function does.
  AccountKind chosen = fixedKind.value_or(initialKind);
  for (AccountKind k : enums::all<AccountKind>()) {
    // With a fixed kind the combo holds only that kind and is disabled below. Either way `chosen`
    // is among the items, so findData never gives -1 here.
    if (fixedKind && k != *fixedKind) continue;
    kind->addItem(labelOf(k), static_cast<int>(k));
  }
  kind->setCurrentIndex(kind->findData(static_cast<int>(chosen)));
  kind->setEnabled(!fixedKind);
  QObject::connect(kind, &QComboBox::activated, &dlg,
                   [&chosen, kind](int i) { chosen = static_cast<AccountKind>(kind->itemData(i).toInt()); });
  dlg.add(helpLine(QStringLiteral("决定计入资产还是负债"), nullptr));

  dlg.addCancelButton();
  QPushButton* create = dlg.addButton(QStringLiteral("创建"), FormDialog::Primary, "createButton");
  // Enter in the name submits, as "创建" does.
  dlg.setEnterButton(create);

  std::optional<NewAccountGroup> result;
  // Runs on each click. A blank or whitespace-only name returns with no message, and no current
  // ledger shows a toast. Otherwise the name is passed on as typed, untrimmed.
  QObject::connect(create, &QPushButton::clicked, &dlg, [&] {
    const std::string typed = str(name->text());
    if (text::trim(typed).empty()) return;  // no message
    const auto& ledger = state.get(currentLedgerProvider)->value();
    if (!ledger) {
      showToast(&dlg, QStringLiteral("没有当前账本"));
      return;
    }
    // Copies the kind at click time, so changing the selection while the write runs alters neither
    // the stored group nor the result.
    const AccountKind kindNow = chosen;
    // The first lambda runs with the database on the worker. The second gets the new id on success
    // and is the only place `result` is set, so a cancelled dialog or a failed write returns
    // nothing.
    state.write<int64_t>(
        &dlg,
        [kindNow, ledgerId = ledger->id, typed](AppDatabase& db) {
          try {
            // Any ArgumentError from the repository is replaced by the one message below; other
            // exceptions pass through unchanged.
            return AccountGroupRepository(db).add(kindNow, ledgerId, typed);
          } catch (const ArgumentError&) {
            // Every refused name reads the same here: the dialog offers one way to fix it.
            throw ArgumentError("名称重复或与内置大类同名");
          }
        },
        [&result, &dlg, kindNow](int64_t id) {
          result = NewAccountGroup{id, kindNow};
          dlg.accept();
        },
        {.busy = dlg.rowButtons()});
  });
  name->setFocus();
  // Blocks until the dialog is accepted or closed, then returns whatever the success callback
  // stored.
  dlg.exec();
  return result;
}

std::optional<AccountKind> pickAccountKind(QWidget* parent, AccountKind current) {
  FormDialog dlg(parent ? parent->window() : nullptr, QStringLiteral("改为哪个大类"));
  dlg.setObjectName(QStringLiteral("pickAccountKindDialog"));
  dlg.setMinimumWidth(280);
  dlg.bodyLayout()->setSpacing(4);
  std::optional<AccountKind> result;
  // One button per kind. The current kind is labelled "（当前）" and disabled. autoDefault is off, so
  // focusing an option does not make it the dialog's default button.
  for (AccountKind k : enums::all<AccountKind>()) {
    const bool isCurrent = k == current;
    auto* option = dlg.add(new QPushButton(isCurrent ? labelOf(k) + QStringLiteral("（当前）") : labelOf(k)));
    option->setObjectName(QStringLiteral("kindOption"));
    option->setProperty("kind", static_cast<int>(k));
    option->setProperty("role", "option");
    option->setEnabled(!isCurrent);
    option->setAutoDefault(false);
    QObject::connect(option, &QPushButton::clicked, &dlg, [&result, &dlg, k] {
      result = k;
      dlg.accept();
    });
  }
  dlg.exec();
  return result;
}

// ---- AccountGroupField ------------------------------------------------------------------------

namespace {
// The entry that opens the new-group dialog carries a pair no real group has.
constexpr int64_t kNewGroupMarker = -1;
}  // namespace

// A custom type always shows the field. A built-in type shows it only when some group has that
// kind as its base, so an empty group list gives false.
bool AccountGroupField::shouldShow(bool customType, AccountKind kind, const std::vector<AccountGroup>& groups) {
  if (customType) return true;
  for (const auto& g : groups)
    if (g.baseKind == kind) return true;
  return false;
}

AccountGroupField::AccountGroupField(AppState& state, ChangeHandler onChanged, QWidget* parent)
    : QWidget(parent), state_(state), onChanged_(std::move(onChanged)) {
  auto* col = fieldColumn(this, QStringLiteral("归类"));
  combo_ = new QComboBox(this);
  combo_->setObjectName(QStringLiteral("accountGroupCombo"));
  configureDropdown(combo_);
  col->addWidget(combo_);
  col->addWidget(helpLine(QStringLiteral("决定计入资产还是负债；自建归类用于报表 / 快照分组"), this));
  connect(combo_, &QComboBox::activated, this, &AccountGroupField::onActivated);
}

void AccountGroupField::setValues(AccountKind kind, std::optional<int64_t> groupId, std::vector<AccountGroup> groups,
                                  std::optional<AccountKind> fixedKind) {
  kind_ = kind;
  groupId_ = groupId;
  groups_ = std::move(groups);
  fixedKind_ = fixedKind;
  rebuild();
}

// Relies on rebuild always appending the new-group entry last.
int AccountGroupField::newGroupIndex() const { return combo_->count() - 1; }

// The blocker silences the combo's signals while it is cleared, filled and given its selection.
void AccountGroupField::rebuild() {
  const QSignalBlocker block(combo_);
  combo_->clear();
  int selected = -1;
  // Each entry's data is a two-item list: the group id (an invalid QVariant for a bare kind) and
  // the kind as int. An entry is selected when both parts match groupId_ and kind_. For example,
  // kind_ cash with no groupId_ selects the bare cash entry. If nothing matches, `selected` stays
  // -1 and the combo shows no selection.
  auto add = [&](const QString& text, std::optional<int64_t> groupId, AccountKind kind) {
    QVariantList data{groupId ? QVariant::fromValue<qlonglong>(*groupId) : QVariant(), static_cast<int>(kind)};
    if (groupId == groupId_ && kind == kind_) selected = combo_->count();
    combo_->addItem(text, data);
  };
  for (AccountKind k : enums::all<AccountKind>()) {
    if (fixedKind_ && k != *fixedKind_) continue;
    add(labelOf(k), std::nullopt, k);
  }
  for (const auto& g : groups_) {
    if (fixedKind_ && g.baseKind != *fixedKind_) continue;
    add(QString::fromStdString(g.name) + QStringLiteral(" · ") + labelOf(g.baseKind), g.id, g.baseKind);
  }
  // The marker entry carries id -1 with kind `other`. onActivated tests the id before it uses the
  // kind.
  combo_->addItem(QStringLiteral("＋ 新建归类…"),
                  QVariantList{QVariant::fromValue<qlonglong>(kNewGroupMarker), static_cast<int>(AccountKind::other)});
  combo_->setCurrentIndex(selected);
}

void AccountGroupField::onActivated(int index) {
  // An invalid index, or an entry whose data is not a two-item list, is ignored.
  if (index < 0) return;
  const QVariantList data = combo_->itemData(index).toList();
  if (data.size() != 2) return;
  const auto kind = static_cast<AccountKind>(data[1].toInt());
  if (data[0].isValid() && data[0].toLongLong() == kNewGroupMarker) {
    createNew();
    return;
  }
  const std::optional<int64_t> groupId =
      data[0].isValid() ? std::optional<int64_t>(data[0].toLongLong()) : std::nullopt;
  if (onChanged_) onChanged_(kind, groupId);
}

void AccountGroupField::createNew() {
  QPointer<AccountGroupField> self(this);
  // The dialog runs modally and the field may be destroyed meanwhile, so `self` is checked after
  // the dialog and again after flushChanges.
  const auto created = showNewAccountGroupDialog(this, state_, fixedKind_, fixedKind_.value_or(kind_));
  if (!self) return;
  // The new group enters the entry list with the groups' provider: refresh it now, so the group
  // can be selected at once. Then drop the marker's selection whatever the dialog gave.
  if (created) state_.flushChanges();
  if (!self) return;
  rebuild();
  // Reports the created group to the handler. kind_ and groupId_ themselves change here only when
  // the handler calls setValues.
  if (created && onChanged_) onChanged_(created->kind, created->id);
}

}  // namespace vellumar
