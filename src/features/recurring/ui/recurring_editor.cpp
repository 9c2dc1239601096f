#include "features/recurring/ui/recurring_editor.h"
#include "shared/widgets/field_parts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "shared/state/app_state.h"
#include "core/money/money.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/account/providers/account_providers.h"
#include "features/category/providers/category_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/recurring/data/recurring_repository.h"
#include "features/recurring/domain/recurring_draft.h"
#include "shared/state/provider_watch.h"
#include "features/transaction/ui/tx_form_fields.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/money_field.h"

namespace vellumar {

std::vector<std::string> RecurringEditor::startMonthChoices(const std::string& current) {
  const DateTime thisMonth = monthStart(clock::now());
  std::vector<std::string> keys;
  for (int i = -12; i <= 12; ++i) keys.push_back(monthKey(addMonths(thisMonth, i)));
  if (std::find(keys.begin(), keys.end(), current) == keys.end()) keys.push_back(current);
  std::sort(keys.begin(), keys.end());
  return keys;
}

RecurringEditor::RecurringEditor(AppState& state, std::optional<RecurringRule> rule, QWidget* parent)
    : QDialog(parent), state_(state), rule_(std::move(rule)) {
  setWindowTitle(rule_ ? QStringLiteral("编辑周期规则") : QStringLiteral("添加周期规则"));
  setModal(true);
  if (rule_) {
    type_ = rule_->type;
    categoryId_ = rule_->categoryId;
    accountId_ = rule_->accountId;
    toAccountId_ = rule_->toAccountId;
  }

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 16);
  outer->setSpacing(16);
  auto* title = new QLabel(windowTitle(), this);
  title->setProperty("role", "dialogTitle");
  outer->addWidget(title);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The form sits on the dialog's own surface.
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* form = new QWidget(scroll);
  form->setFixedWidth(460);
  auto* col = new QVBoxLayout(form);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);

  // 1. One segment per type.
  auto* segmentBar = new QWidget(form);
  segmentBar->setObjectName(QStringLiteral("typeSegments"));
  // The chosen segment is filled, like a segmented button.
  segmentBar->setStyleSheet(QStringLiteral(
      "QPushButton { border: 1px solid palette(mid); border-radius: 0; padding: 6px 12px; }"
      "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text); }"));
  auto* segments = new QHBoxLayout(segmentBar);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  typeButtons_ = new QButtonGroup(this);
  typeButtons_->setExclusive(true);
  for (TxType t : enums::all<TxType>()) {
    auto* b = new QPushButton(QString::fromUtf8(enums::label(t).data(), int(enums::label(t).size())), segmentBar);
    b->setCheckable(true);
    b->setChecked(t == type_);
    b->setObjectName(QStringLiteral("type_") + QString::fromUtf8(enums::name(t).data()));
    typeButtons_->addButton(b, static_cast<int>(t));
    segments->addWidget(b);
  }
  connect(typeButtons_, &QButtonGroup::idClicked, this, [this](int id) { setType(static_cast<TxType>(id)); });
  col->addWidget(segmentBar);
  col->addSpacing(4);

  // 2. Name.
  auto* nameBox = new QVBoxLayout;
  nameBox->setSpacing(4);
  nameBox->addWidget(fieldLabel(QStringLiteral("名称"), form));
  name_ = new QLineEdit(form);
  name_->setPlaceholderText(QStringLiteral("如：月薪、房租、基金定投"));
  name_->setAccessibleName(QStringLiteral("名称"));
  if (rule_) name_->setText(QString::fromStdString(rule_->name));
  nameBox->addWidget(name_);
  nameError_ = addFieldError(form, nameBox);
  col->addLayout(nameBox);
  QTimer::singleShot(0, name_, [n = name_] { n->setFocus(); });
  connect(name_, &QLineEdit::textEdited, this, [this] {
    if (nameError_->isVisible()) validateName();
  });

  // 3. Amount.
  amount_ = new MoneyField(QStringLiteral("金额"), MoneyFieldOptions{}, form);
  if (rule_) amount_->setText(QString::fromStdString(Money::format(rule_->amountMinor, true, false, false)));
  col->addWidget(amount_);

  // 4-6. Category and accounts, rebuilt when the type or the lists change.
  pickers_ = new QWidget(form);
  pickersLayout_ = new QVBoxLayout(pickers_);
  pickersLayout_->setContentsMargins(0, 0, 0, 0);
  pickersLayout_->setSpacing(12);
  col->addWidget(pickers_);

  // 7. Day of month and start month, side by side.
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* dayCol = new QVBoxLayout;
  dayCol->setSpacing(4);
  dayCol->addWidget(fieldLabel(QStringLiteral("每月执行日"), form));
  day_ = new QComboBox(form);
  day_->setAccessibleName(QStringLiteral("每月执行日"));
  for (int d = 1; d <= 28; ++d) day_->addItem(QString::number(d) + QStringLiteral(" 日"), d);
  const int day = rule_ ? int(rule_->dayOfMonth) : 1;
  day_->setCurrentIndex(std::max(0, day_->findData(day)));
  dayCol->addWidget(day_);
  auto* startCol = new QVBoxLayout;
  startCol->setSpacing(4);
  startCol->addWidget(fieldLabel(QStringLiteral("从哪个月开始"), form));
  startMonth_ = new QComboBox(form);
  startMonth_->setAccessibleName(QStringLiteral("从哪个月开始"));
  const std::string start = rule_ ? rule_->startMonth : monthKey(clock::now());
  for (const auto& key : startMonthChoices(start)) startMonth_->addItem(QString::fromStdString(key));
  startMonth_->setCurrentText(QString::fromStdString(start));
  startCol->addWidget(startMonth_);
  row->addLayout(dayCol, 1);
  row->addLayout(startCol, 1);
  col->addLayout(row);
  col->addStretch(1);

  scroll->setWidget(form);
  scroll->setMinimumWidth(480);
  outer->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  auto* ok = new QPushButton(QStringLiteral("保存"), this);
  ok->setProperty("variant", "filled");
  for (auto* b : {cancel, ok}) {
    b->setAutoDefault(false);
    b->setDefault(false);
    buttons->addWidget(b);
  }
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, &RecurringEditor::save);
  outer->addLayout(buttons);

  rebuildPickers();
  // The lists follow their providers while the dialog is open.
  onProvidersChanged(this, {state_.get(accountsProvider), state_.get(categoryTreeProvider)}, [this] { rebuildPickers(); });
  resize(520, 560);
}

void RecurringEditor::setType(TxType type) {
  if (auto* b = typeButtons_->button(static_cast<int>(type))) b->setChecked(true);
  if (type == type_) return;
  type_ = type;
  categoryId_.reset();
  rebuildPickers();
}

std::vector<Account> RecurringEditor::visibleAccounts() const {
  std::vector<Account> out;
  if (const auto& all = state_.get(accountsProvider)->value())
    for (const Account& a : *all)
      if (!a.hidden) out.push_back(a);
  return out;
}

void RecurringEditor::rebuildPickers() {
  // Built from scratch, so a changed type never keeps the previous category list.
  while (auto* item = pickersLayout_->takeAt(0)) {
    if (auto* w = item->widget()) w->deleteLater();
    delete item;
  }
  category_ = nullptr;
  account_ = nullptr;
  toAccount_ = nullptr;
  const bool transfer = type_ == TxType::transfer;
  const auto& tree = state_.get(categoryTreeProvider)->value();
  if (!transfer && tree) {
    const CategoryType ct = type_ == TxType::income ? CategoryType::income : CategoryType::expense;
    category_ = new CategoryDropdown(*tree, ct, categoryId_, [this](auto id) { categoryId_ = id; },
                                     QStringLiteral("分类"), pickers_);
    pickersLayout_->addWidget(category_);
  }
  const auto accounts = visibleAccounts();
  account_ = new AccountDropdown(transfer ? QStringLiteral("转出账户") : QStringLiteral("账户（可不选）"), accounts,
                                 accountId_, [this](auto id) { accountId_ = id; }, !transfer, pickers_);
  pickersLayout_->addWidget(account_);
  if (transfer) {
    toAccount_ = new AccountDropdown(QStringLiteral("转入账户"), accounts, toAccountId_,
                                     [this](auto id) { toAccountId_ = id; }, false, pickers_);
    pickersLayout_->addWidget(toAccount_);
  }
}

bool RecurringEditor::validateName() {
  const bool ok = !text::trim(name_->text().toStdString()).empty();
  nameError_->setText(ok ? QString() : QStringLiteral("请输入名称"));
  nameError_->setVisible(!ok);
  return ok;
}

void RecurringEditor::save() {
  // 1. Every field's validator, each showing its own message.
  bool valid = validateName();
  valid = amount_->validate() && valid;
  if (category_) valid = category_->validate() && valid;
  if (account_) valid = account_->validate() && valid;
  if (toAccount_) valid = toAccount_->validate() && valid;
  if (!valid) return;

  const bool transfer = type_ == TxType::transfer;
  // 2. A transfer needs two different accounts.
  if (transfer && (!accountId_ || !toAccountId_ || *accountId_ == *toAccountId_)) {
    showToast(this, QStringLiteral("转账需要两个不同的账户"));
    return;
  }

  // 3. The chosen (visible) account's currency, else the ledger's base currency.
  const auto& ledger = state_.get(currentLedgerProvider)->value();
  if (!ledger) return;
  std::string currency = ledger->baseCurrency;
  for (const Account& a : visibleAccounts())
    if (accountId_ && a.id == *accountId_) currency = a.currency;

  // 4. The draft.
  RecurringDraft draft;
  draft.name = text::trim(name_->text().toStdString());
  draft.type = type_;
  draft.amountMinor = Money::parse(amount_->text().toStdString()).value_or(0);
  draft.dayOfMonth = day_->currentData().toInt();
  draft.startMonth = startMonth_->currentText().toStdString();
  draft.currency = currency;
  draft.categoryId = transfer ? std::nullopt : categoryId_;
  draft.accountId = accountId_;
  draft.toAccountId = transfer ? toAccountId_ : std::nullopt;

  // 5. The write. A refused write (e.g. a name the table refuses) keeps the dialog open, no message.
  try {
    if (rule_) {
      RecurringRepository(state_.database()).update(rule_->id, ledger->id, draft);
    } else {
      RecurringRepository(state_.database()).add(ledger->id, draft);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumar: saving the recurring rule failed: %s\n", e.what());
    return;
  }
  // 6. Done.
  accept();
}

void showRecurringEditor(QWidget* parent, AppState& state, std::optional<RecurringRule> rule) {
  RecurringEditor dialog(state, std::move(rule), parent);
  dialog.exec();
}

}  // namespace vellumar
