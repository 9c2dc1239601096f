#include "features/account/ui/account_group_dialogs.h"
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
#include "shared/widgets/feedback.h"

namespace vellumar {

namespace {

QString labelOf(AccountKind kind) { return QString::fromUtf8(enums::label(kind).data(), enums::label(kind).size()); }

QLabel* helpLine(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setProperty("role", "fieldLabel");
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}

QLabel* titleLine(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setProperty("role", "dialogTitle");
  l->setTextFormat(Qt::PlainText);
  return l;
}

}  // namespace

std::optional<NewAccountGroup> showNewAccountGroupDialog(QWidget* parent, AppState& state,
                                                         std::optional<AccountKind> fixedKind,
                                                         AccountKind initialKind) {
  QDialog dlg(parent ? parent->window() : nullptr);
  dlg.setObjectName(QStringLiteral("newAccountGroupDialog"));
  dlg.setWindowTitle(QStringLiteral("新建归类"));
  dlg.setModal(true);
  auto* outer = new QVBoxLayout(&dlg);
  outer->setContentsMargins(24, 24, 24, 16);
  outer->setSpacing(16);
  outer->addWidget(titleLine(QStringLiteral("新建归类"), &dlg));

  auto* content = new QWidget(&dlg);
  content->setFixedWidth(360);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  auto* nameLabel = new QLabel(QStringLiteral("归类名称"), content);
  nameLabel->setProperty("role", "fieldLabel");
  col->addWidget(nameLabel);
  auto* name = new QLineEdit(content);
  name->setObjectName(QStringLiteral("groupNameField"));
  name->setPlaceholderText(QStringLiteral("如：养老金、备用金"));
  col->addWidget(name);
  col->addSpacing(12);
  auto* kindLabel = new QLabel(QStringLiteral("性质"), content);
  kindLabel->setProperty("role", "fieldLabel");
  col->addWidget(kindLabel);
  auto* kind = new QComboBox(content);
  kind->setObjectName(QStringLiteral("groupKindField"));
  AccountKind chosen = fixedKind.value_or(initialKind);
  for (AccountKind k : enums::all<AccountKind>()) {
    if (fixedKind && k != *fixedKind) continue;
    kind->addItem(labelOf(k), static_cast<int>(k));
  }
  kind->setCurrentIndex(kind->findData(static_cast<int>(chosen)));
  kind->setEnabled(!fixedKind);
  QObject::connect(kind, &QComboBox::activated, &dlg,
                   [&chosen, kind](int i) { chosen = static_cast<AccountKind>(kind->itemData(i).toInt()); });
  col->addWidget(kind);
  col->addWidget(helpLine(QStringLiteral("决定计入资产还是负债"), content));
  outer->addWidget(content);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("取消"), &dlg);
  auto* create = new QPushButton(QStringLiteral("创建"), &dlg);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  create->setObjectName(QStringLiteral("createButton"));
  create->setProperty("variant", "filled");
  cancel->setAutoDefault(false);
  create->setAutoDefault(false);
  buttons->addWidget(cancel);
  buttons->addWidget(create);
  outer->addLayout(buttons);

  std::optional<NewAccountGroup> result;
  auto submit = [&] {
    const std::string typed = name->text().toStdString();
    if (text::trim(typed).empty()) return;  // no message
    try {
      const auto* ledger = state.get(currentLedgerProvider)->value() ? &*state.get(currentLedgerProvider)->value() : nullptr;
      if (!ledger) throw StateError("没有当前账本");
      const int64_t id = AccountGroupRepository(state.database()).add(chosen, ledger->id, typed);
      result = NewAccountGroup{id, chosen};
      dlg.accept();
    } catch (const ArgumentError&) {
      showToast(&dlg, QStringLiteral("名称重复或与内置大类同名"));
    } catch (const std::exception& e) {
      // Anything else (the table's unique key, an over-long name) is reported, never fatal.
      std::fprintf(stderr, "vellumar: creating an account group failed: %s\n", e.what());
      showToast(&dlg, QString::fromUtf8(e.what()));
    }
  };
  QObject::connect(create, &QPushButton::clicked, &dlg, submit);
  QObject::connect(name, &QLineEdit::returnPressed, &dlg, submit);
  QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
  name->setFocus();
  dlg.exec();
  return result;
}

std::optional<AccountKind> pickAccountKind(QWidget* parent, AccountKind current) {
  QDialog dlg(parent ? parent->window() : nullptr);
  dlg.setObjectName(QStringLiteral("pickAccountKindDialog"));
  dlg.setWindowTitle(QStringLiteral("改为哪个大类"));
  dlg.setModal(true);
  dlg.setMinimumWidth(280);
  auto* outer = new QVBoxLayout(&dlg);
  outer->setContentsMargins(24, 24, 24, 16);
  outer->setSpacing(4);
  outer->addWidget(titleLine(QStringLiteral("改为哪个大类"), &dlg));
  outer->addSpacing(8);
  std::optional<AccountKind> result;
  for (AccountKind k : enums::all<AccountKind>()) {
    const bool isCurrent = k == current;
    auto* option = new QPushButton(isCurrent ? labelOf(k) + QStringLiteral("（当前）") : labelOf(k), &dlg);
    option->setObjectName(QStringLiteral("kindOption"));
    option->setProperty("kind", static_cast<int>(k));
    option->setEnabled(!isCurrent);
    option->setAutoDefault(false);
    const auto& scheme = currentTheme().scheme;
    option->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border-radius: 4px; padding: 10px 16px; color: %1; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(scheme.onSurface.name(), scheme.outline.name()));
    QObject::connect(option, &QPushButton::clicked, &dlg, [&result, &dlg, k] {
      result = k;
      dlg.accept();
    });
    outer->addWidget(option);
  }
  dlg.exec();
  return result;
}

// ---- AccountGroupField ------------------------------------------------------------------------

namespace {
// The entry that opens the new-group dialog carries a pair no real group has.
constexpr int64_t kNewGroupMarker = -1;
}  // namespace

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

int AccountGroupField::newGroupIndex() const { return combo_->count() - 1; }

void AccountGroupField::rebuild() {
  const QSignalBlocker block(combo_);
  combo_->clear();
  int selected = -1;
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
  combo_->addItem(QStringLiteral("＋ 新建归类…"),
                  QVariantList{QVariant::fromValue<qlonglong>(kNewGroupMarker), static_cast<int>(AccountKind::other)});
  combo_->setCurrentIndex(selected);
}

void AccountGroupField::onActivated(int index) {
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
  const auto created = showNewAccountGroupDialog(this, state_, fixedKind_, fixedKind_.value_or(kind_));
  if (!self) return;
  // The new group enters the entry list with the groups' provider: refresh it now, so the group
  // can be selected at once. Then drop the marker's selection whatever the dialog gave.
  if (created) state_.flushChanges();
  if (!self) return;
  rebuild();
  if (created && onChanged_) onChanged_(created->kind, created->id);
}

}  // namespace vellumar
