#include "features/transaction/ui/tx_editor_dialog.h"
#include "shared/widgets/field_parts.h"

#include <QCalendarWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "shared/state/app_state.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "core/errors.h"
#include "core/money/money.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/account/providers/account_providers.h"
#include "features/category/providers/category_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/transaction/data/transaction_repository.h"
#include "shared/state/provider_watch.h"
#include "shared/widgets/segmented_buttons.h"
#include "features/transaction/ui/tx_form_fields.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/money_field.h"

namespace vellumar {

namespace {

constexpr int kFormWidth = 460;
constexpr int kMaxScrollHeight = 560;

const std::vector<TxType>& typeOrder() {
  static const std::vector<TxType> order = {TxType::expense, TxType::income, TxType::transfer};
  return order;
}

QString plainAmount(int64_t minor) { return QString::fromStdString(Money::format(minor, MoneyFormat{.raw = true, .sign = false, .thousands = false})); }

// A label over a line edit, like the other form fields.
QLineEdit* textField(QWidget* parent, QBoxLayout* into, const QString& label, const QString& objectName) {
  auto* col = new QVBoxLayout;
  col->setSpacing(4);
  col->addWidget(fieldLabel(label, parent));
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(objectName);
  edit->setPlaceholderText(label);
  col->addWidget(edit);
  into->addLayout(col, 1);
  return edit;
}

}  // namespace

void showTxEditor(QWidget* parent, AppState& state, const std::optional<TxRecord>& record) {
  TxEditorDialog dialog(state, record, parent);
  dialog.exec();
}

TxEditorDialog::TxEditorDialog(AppState& state, std::optional<TxRecord> record, QWidget* parent)
    : QDialog(parent), state_(state), record_(std::move(record)) {
  setObjectName(QStringLiteral("txEditorDialog"));
  setModal(true);
  const QString title = editing() ? QStringLiteral("编辑流水") : QStringLiteral("记一笔");
  setWindowTitle(title);

  // Initial state: a new expense now, or the stored record.
  occurredAt_ = clock::now();
  if (record_) {
    type_ = record_->type;
    categoryId_ = record_->categoryId;
    accountId_ = record_->accountId;
    targetAccountId_ = record_->toAccountId;
    occurredAt_ = record_->occurredAt;
    if (record_->toAmountMinor) targetAmountText_ = plainAmount(*record_->toAmountMinor);
  }

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 16);
  outer->setSpacing(16);
  auto* titleLabel = new QLabel(title, this);
  titleLabel->setObjectName(QStringLiteral("dialogTitle"));
  titleLabel->setProperty("role", "dialogTitle");
  outer->addWidget(titleLabel);

  auto* scroll = scroll_ = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("txEditorScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* form = form_ = new QWidget(scroll);
  form->setObjectName(QStringLiteral("txEditorForm"));
  form->setFixedWidth(kFormWidth);
  auto* col = new QVBoxLayout(form);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);

  QStringList typeLabels;
  for (TxType t : typeOrder()) typeLabels << QString::fromUtf8(enums::label(t).data(), int(enums::label(t).size()));
  typeButtons_ = new SegmentedButtons(typeLabels, int(enums::index(type_)), [this](int i) { selectType(typeOrder()[i]); }, form);
  typeButtons_->setObjectName(QStringLiteral("txTypeButtons"));
  col->addWidget(typeButtons_, 0, Qt::AlignLeft);

  amount_ = new MoneyField(QStringLiteral("金额"), MoneyFieldOptions{.autofocus = true, .onSubmit = [this] { save(false); }}, form);
  amount_->setObjectName(QStringLiteral("amountField"));
  if (record_) amount_->setText(plainAmount(record_->amountMinor));
  col->addWidget(amount_);

  pickers_ = new QWidget(form);
  pickers_->setObjectName(QStringLiteral("txPickers"));
  pickersLayout_ = new QVBoxLayout(pickers_);
  pickersLayout_->setContentsMargins(0, 0, 0, 0);
  pickersLayout_->setSpacing(12);
  col->addWidget(pickers_);

  // The date button and the counterparty field share one row, the field's label above it.
  auto* line = new QGridLayout;
  line->setHorizontalSpacing(12);
  line->setVerticalSpacing(4);
  dateButton_ = new QPushButton(form);
  dateButton_->setObjectName(QStringLiteral("dateButton"));
  dateButton_->setProperty("variant", "outlined");
  dateButton_->setAutoDefault(false);
  dateButton_->setIcon(materialIcon(QStringLiteral("calendar_today"), currentTheme().scheme.primary, 18));
  dateButton_->setStyleSheet(QStringLiteral("QPushButton { padding: 0px 14px; min-height: 0px; border-radius: 10px; }"));
  dateButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  connect(dateButton_, &QPushButton::clicked, this, [this] { pickDate(); });
  auto* counterpartyLabel = new QLabel(QStringLiteral("交易对象（可选）"), form);
  counterpartyLabel->setProperty("role", "fieldLabel");
  counterparty_ = new QLineEdit(form);
  counterparty_->setObjectName(QStringLiteral("counterpartyEdit"));
  counterparty_->setPlaceholderText(QStringLiteral("交易对象（可选）"));
  line->addWidget(counterpartyLabel, 0, 1);
  line->addWidget(dateButton_, 1, 0);
  line->addWidget(counterparty_, 1, 1);
  line->setColumnStretch(1, 1);
  col->addLayout(line);

  auto* noteLine = new QHBoxLayout;
  note_ = textField(form, noteLine, QStringLiteral("备注（可选）"), QStringLiteral("noteEdit"));
  connect(note_, &QLineEdit::returnPressed, this, [this] { save(false); });
  col->addLayout(noteLine);
  col->addStretch(1);
  if (record_) {
    note_->setText(QString::fromStdString(record_->note.value_or("")));
    counterparty_->setText(QString::fromStdString(record_->counterparty.value_or("")));
  }
  scroll->setWidget(form);
  scroll->setFixedWidth(kFormWidth + scroll->verticalScrollBar()->sizeHint().width() + 4);
  outer->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  if (!editing()) {
    saveAgain_ = new QPushButton(QStringLiteral("保存并再记一笔"), this);
    saveAgain_->setObjectName(QStringLiteral("saveAgainButton"));
    saveAgain_->setAutoDefault(false);
    connect(saveAgain_, &QPushButton::clicked, this, [this] { save(true); });
    buttons->addWidget(saveAgain_);
  }
  save_ = new QPushButton(QStringLiteral("保存"), this);
  save_->setObjectName(QStringLiteral("saveButton"));
  save_->setProperty("variant", "filled");
  save_->setAutoDefault(false);
  connect(save_, &QPushButton::clicked, this, [this] { save(false); });
  buttons->addWidget(save_);
  outer->addLayout(buttons);

  updateDateButton();
  refreshFields(true);
  onProvidersChanged(this, {state_.get(accountsProvider)}, [this] { refreshFields(); });
  onProvidersChanged(this, {state_.get(categoryTreeProvider)}, [this] { refreshFields(true); });
  fitToContent();
}

void TxEditorDialog::fitToContent() {
  // The column scrolls only when it is taller than the limit; otherwise the dialog fits it.
  pickersLayout_->activate();
  form_->layout()->activate();
  scroll_->setMinimumHeight(std::min(form_->sizeHint().height(), kMaxScrollHeight));
  if (isVisible()) adjustSize();
}

TxEditorDialog::~TxEditorDialog() = default;

const Account* TxEditorDialog::find(const std::vector<Account>& accounts, std::optional<int64_t> id) {
  if (!id) return nullptr;
  for (const Account& a : accounts)
    if (a.id == *id) return &a;
  return nullptr;
}

std::vector<Account> TxEditorDialog::offeredAccounts() const {
  std::vector<Account> out;
  auto* p = state_.get(accountsProvider);
  if (p->state() != ProviderBase::State::Data) return out;
  for (const Account& a : *p->value())
    if (!a.hidden || a.id == accountId_ || a.id == targetAccountId_) out.push_back(a);
  return out;
}

bool TxEditorDialog::crossCurrency(const std::vector<Account>& accounts) const {
  if (type_ != TxType::transfer) return false;
  const Account* from = find(accounts, accountId_);
  const Account* to = find(accounts, targetAccountId_);
  return from && to && from->currency != to->currency;
}

void TxEditorDialog::selectType(TxType type) {
  type_ = type;
  categoryId_.reset();
  typeButtons_->setSelected(int(enums::index(type)));
  refreshFields();
}

void TxEditorDialog::chooseCategory(std::optional<int64_t> id) {
  categoryId_ = id;
  if (categoryField_ && categoryField_->value() != id) categoryField_->setValue(id);
}

void TxEditorDialog::chooseAccount(std::optional<int64_t> id) {
  accountId_ = id;
  for (AccountDropdown* f : {accountField_.data(), sourceField_.data()})
    if (f && f->value() != id) f->setValue(id);
  refreshFields();
}

void TxEditorDialog::chooseTargetAccount(std::optional<int64_t> id) {
  targetAccountId_ = id;
  if (targetField_ && targetField_->value() != id) targetField_->setValue(id);
  refreshFields();
}

void TxEditorDialog::refreshFields(bool force) {
  // The section is built again only when what it shows changes: the type, the accounts offered
  // (a hidden one leaves with its choice; balances change after a save), the cross-currency case.
  const std::vector<Account> offered = offeredAccounts();
  std::string shape = std::string(enums::name(type_)) + "|";
  for (const Account& a : offered) shape += std::to_string(a.id) + ":" + accountEntryText(a).toStdString() + "|";
  if (crossCurrency(offered)) shape += "fx:" + find(offered, targetAccountId_)->currency;
  if (!force && shape == shape_) return;
  shape_ = shape;
  rebuildFields();
}

void TxEditorDialog::rebuildFields() {
  if (targetAmount_) targetAmountText_ = targetAmount_->text();
  while (QLayoutItem* item = pickersLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();  // may be the combo box whose signal brought us here
    }
    delete item;
  }
  categoryField_.clear();
  accountField_.clear();
  sourceField_.clear();
  targetField_.clear();
  targetAmount_.clear();

  const std::vector<Account> offered = offeredAccounts();
  if (type_ != TxType::transfer) {
    auto* tree = state_.get(categoryTreeProvider);
    if (tree->state() == ProviderBase::State::Data) {
      const CategoryType ct = type_ == TxType::income ? CategoryType::income : CategoryType::expense;
      categoryField_ = new CategoryDropdown(*tree->value(), ct, categoryId_, [this](auto id) { chooseCategory(id); },
                                            QStringLiteral("分类"), pickers_);
      pickersLayout_->addWidget(categoryField_);
    }
    accountField_ = new AccountDropdown(QStringLiteral("账户（可不选）"), offered, accountId_,
                                        [this](auto id) { chooseAccount(id); }, true, pickers_);
    accountField_->setObjectName(QStringLiteral("accountField"));
    pickersLayout_->addWidget(accountField_);
  } else {
    sourceField_ = new AccountDropdown(QStringLiteral("转出账户"), offered, accountId_,
                                       [this](auto id) { chooseAccount(id); }, false, pickers_);
    sourceField_->setObjectName(QStringLiteral("sourceAccountField"));
    targetField_ = new AccountDropdown(QStringLiteral("转入账户"), offered, targetAccountId_,
                                       [this](auto id) { chooseTargetAccount(id); }, false, pickers_);
    targetField_->setObjectName(QStringLiteral("targetAccountField"));
    pickersLayout_->addWidget(sourceField_);
    pickersLayout_->addWidget(targetField_);
    if (crossCurrency(offered)) {
      const Account* to = find(offered, targetAccountId_);
      targetAmount_ = new MoneyField(QStringLiteral("转入金额"),
                                     MoneyFieldOptions{.suffix = QString::fromStdString(to->currency)}, pickers_);
      targetAmount_->setObjectName(QStringLiteral("targetAmountField"));
      targetAmount_->setText(targetAmountText_);
      connect(targetAmount_->edit(), &QLineEdit::textChanged, this, [this](const QString& t) { targetAmountText_ = t; });
      pickersLayout_->addWidget(targetAmount_);
    }
  }
  if (form_) fitToContent();
}

std::pair<DateTime, DateTime> TxEditorDialog::selectableDays() {
  const DateTime now = clock::now();
  return {DateTime::local(2000, 1, 1), DateTime::local(now.year(), now.month(), now.day()).addDays(365)};
}

void TxEditorDialog::applyPickedDate(int year, int month, int day) {
  occurredAt_ = DateTime::local(year, month, day, occurredAt_.hour(), occurredAt_.minute());
  updateDateButton();
}

void TxEditorDialog::pickDate() {
  const auto [first, last] = selectableDays();
  QDialog picker(this);
  picker.setObjectName(QStringLiteral("datePicker"));
  picker.setWindowTitle(QStringLiteral("选择日期"));
  auto* col = new QVBoxLayout(&picker);
  auto* calendar = new QCalendarWidget(&picker);
  calendar->setObjectName(QStringLiteral("calendar"));
  calendar->setMinimumDate(QDate(first.year(), first.month(), first.day()));
  calendar->setMaximumDate(QDate(last.year(), last.month(), last.day()));
  calendar->setSelectedDate(QDate(occurredAt_.year(), occurredAt_.month(), occurredAt_.day()));
  calendar->setGridVisible(false);
  col->addWidget(calendar);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("取消"), &picker);
  auto* ok = new QPushButton(QStringLiteral("确定"), &picker);
  cancel->setAutoDefault(false);
  ok->setProperty("variant", "filled");
  row->addWidget(cancel);
  row->addWidget(ok);
  col->addLayout(row);
  connect(cancel, &QPushButton::clicked, &picker, &QDialog::reject);
  connect(ok, &QPushButton::clicked, &picker, &QDialog::accept);
  connect(calendar, &QCalendarWidget::activated, &picker, &QDialog::accept);
  if (picker.exec() != QDialog::Accepted) return;
  const QDate d = calendar->selectedDate();
  applyPickedDate(d.year(), d.month(), d.day());
}

void TxEditorDialog::updateDateButton() {
  dateButton_->setText(QString::fromStdString(formatDate(occurredAt_)));
}

void TxEditorDialog::save(bool again) {
  // Every field shows its message; nothing is saved while one is invalid.
  bool ok = amount_->validate();
  if (type_ != TxType::transfer) {
    if (categoryField_) ok = categoryField_->validate() && ok;
  } else {
    if (sourceField_) ok = sourceField_->validate() && ok;
    if (targetField_) ok = targetField_->validate() && ok;
    if (targetAmount_) ok = targetAmount_->validate() && ok;
  }
  if (!ok) return;
  runWithToast(this, [&] { saveNow(again); });
}

void TxEditorDialog::saveNow(bool again) {
  auto* ledgerProvider = state_.get(currentLedgerProvider);
  if (ledgerProvider->state() != ProviderBase::State::Data) throw StateError("账本尚未读取，请稍后再试");
  const Ledger ledger = *ledgerProvider->value();
  const std::vector<Account> accounts = state_.get(accountsProvider)->valueOr({});
  const Account* account = find(accounts, accountId_);
  const bool transfer = type_ == TxType::transfer;

  TxDraft d;
  d.type = type_;
  d.amountMinor = Money::parse(amount_->text().toStdString()).value_or(0);
  d.occurredAt = occurredAt_;
  d.currency = account ? account->currency : ledger.baseCurrency;
  d.categoryId = transfer ? std::nullopt : categoryId_;
  d.accountId = accountId_;
  d.toAccountId = transfer ? targetAccountId_ : std::nullopt;
  d.toAmountMinor = crossCurrency(accounts) ? Money::parse(targetAmountText_.toStdString()) : std::nullopt;
  d.note = note_->text().toStdString();
  d.counterparty = counterparty_->text().toStdString();
  d.recurringRuleId = record_ ? record_->recurringRuleId : std::nullopt;
  if (auto message = d.validate()) {
    showToast(this, QString::fromStdString(*message));
    return;
  }

  TransactionRepository repo(state_.database());
  if (record_) repo.update(record_->id, d);
  else repo.add(ledger.id, d);

  if (again) {
    amount_->setText(QString());
    note_->clear();
    counterparty_->clear();
    showToast(this, QStringLiteral("已保存，继续记下一笔"));
    amount_->edit()->setFocus();
  } else {
    accept();
  }
}

}  // namespace vellumar
