#include "features/transaction/ui/tx_editor_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/money/money.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/account/providers/account_providers.h"
#include "features/category/providers/category_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/transaction/data/transaction_repository.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/date_picker.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/field_parts.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/segmented_buttons.h"

namespace vellumar {

namespace {

constexpr int kFormWidth = 460;

const std::vector<TxType>& typeOrder() {
  static const std::vector<TxType> order = {TxType::expense, TxType::income, TxType::transfer};
  return order;
}

template <class W>
W* shown(W* w) {
  return w && !w->isHidden() ? w : nullptr;
}

}  // namespace

void showTxEditor(QWidget* parent, AppState& state, const std::optional<TxRecord>& record) {
  TxEditorDialog dialog(state, record, parent);
  dialog.exec();
}

TxEditorDialog::TxEditorDialog(AppState& state, std::optional<TxRecord> record, QWidget* parent)
    : FormDialog(parent, record ? QStringLiteral("编辑流水") : QStringLiteral("记一笔"), kFormWidth),
      state_(state),
      record_(std::move(record)) {
  setObjectName(QStringLiteral("txEditorDialog"));

  // Initial state: a new expense now, or the stored record.
  form_.occurredAt = clock::now();
  if (record_) takeRecord(*record_);

  QStringList typeLabels;
  for (TxType t : typeOrder()) typeLabels << labelOf(t);
  typeButtons_ = new SegmentedButtons(typeLabels, int(enums::index(form_.type)),
                                      [this](int i) { selectType(typeOrder()[i]); });
  typeButtons_->setObjectName(QStringLiteral("txTypeButtons"));
  bodyLayout()->addWidget(typeButtons_, 0, Qt::AlignLeft);

  amount_ = add(new MoneyField(QStringLiteral("金额"), MoneyFieldOptions{.autofocus = true, .onSubmit = [this] { save(false); }}));
  amount_->setObjectName(QStringLiteral("amountField"));

  // Every field is made once; the type and the chosen accounts decide which are shown.
  category_ = add(new CategoryDropdown(CategoryTree{}, CategoryType::expense, std::nullopt,
                                       [this](auto id) { chooseCategory(id); }, QStringLiteral("分类")));
  account_ = add(new AccountDropdown(QStringLiteral("账户（可不选）"), {}, std::nullopt,
                                     [this](auto id) { chooseAccount(id); }, true));
  account_->setObjectName(QStringLiteral("accountField"));
  source_ = add(new AccountDropdown(QStringLiteral("转出账户"), {}, std::nullopt,
                                    [this](auto id) { chooseAccount(id); }, false));
  source_->setObjectName(QStringLiteral("sourceAccountField"));
  target_ = add(new AccountDropdown(QStringLiteral("转入账户"), {}, std::nullopt,
                                    [this](auto id) { chooseTargetAccount(id); }, false));
  target_->setObjectName(QStringLiteral("targetAccountField"));
  targetAmount_ = add(new MoneyField(QStringLiteral("转入金额")));
  targetAmount_->setObjectName(QStringLiteral("targetAmountField"));
  // An arriving amount stored within one currency (by an earlier build, or before an account's
  // currency changed) is shown as stored, with why it cannot be typed over and when it goes.
  arrivingNote_ = add(new QLabel(QStringLiteral("保留记下时的转入金额，不能修改；改动金额或账户后，按转出金额转入")));
  arrivingNote_->setObjectName(QStringLiteral("storedArrivingNote"));
  arrivingNote_->setProperty("role", "bodySmall");
  arrivingNote_->setWordWrap(true);
  // The stored arriving amount stays only while the amount is the row's: the field follows it.
  connect(amount_->edit(), &QLineEdit::textChanged, this, [this] { showArrivingAmount(offeredAccounts()); });
  // The rules are the draft's: each field shows the draft's message for it.
  amount_->setFormRule([this] { return messageFor(TxField::amount); });
  category_->setFormRule([this] { return messageFor(TxField::category); });
  source_->setFormRule([this] { return messageFor(TxField::account); });
  target_->setFormRule([this] { return messageFor(TxField::toAccount); });
  targetAmount_->setFormRule([this] { return messageFor(TxField::toAmount); });

  // The date button and the counterparty field share one row, the field's label above it.
  auto* line = new QGridLayout;
  line->setHorizontalSpacing(12);
  line->setVerticalSpacing(4);
  dateButton_ = new QPushButton;
  dateButton_->setObjectName(QStringLiteral("dateButton"));
  dateButton_->setProperty("variant", "outlined");
  dateButton_->setProperty("role", "dateButton");
  dateButton_->setAutoDefault(false);
  dateButton_->setIcon(materialIcon(QStringLiteral("calendar_today"), currentTheme().scheme.primary, 18));
  dateButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  connect(dateButton_, &QPushButton::clicked, this, [this] { pickDate(); });
  counterparty_ = new QLineEdit;
  counterparty_->setObjectName(QStringLiteral("counterpartyEdit"));
  counterparty_->setPlaceholderText(QStringLiteral("如：超市、房东"));
  line->addWidget(fieldLabel(QStringLiteral("交易对象（可选）"), nullptr), 0, 1);
  line->addWidget(dateButton_, 1, 0);
  line->addWidget(counterparty_, 1, 1);
  line->setColumnStretch(1, 1);
  addLayout(line);

  auto* noteCol = new QVBoxLayout;
  noteCol->setSpacing(4);
  noteCol->addWidget(fieldLabel(QStringLiteral("备注（可选）"), nullptr));
  note_ = new QLineEdit;
  note_->setObjectName(QStringLiteral("noteEdit"));
  note_->setPlaceholderText(QStringLiteral("如：和同事午饭"));
  connect(note_, &QLineEdit::returnPressed, this, [this] { save(false); });
  noteCol->addWidget(note_);
  addLayout(noteCol);
  if (record_) showRecordTexts(*record_);

  addCancelButton();
  if (!editing()) {
    saveAgain_ = addButton(QStringLiteral("保存并再记一笔"), Text, "saveAgainButton");
    connect(saveAgain_, &QPushButton::clicked, this, [this] { save(true); });
    // Ctrl+Enter from any field: the next entry follows without a reach for the mouse.
    saveAgain_->setToolTip(QStringLiteral("Ctrl+Enter"));
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
      auto* again = new QShortcut(QKeySequence(Qt::CTRL | key), this);
      again->setObjectName(QStringLiteral("saveAgainShortcut"));
      connect(again, &QShortcut::activated, this, [this] { save(true); });
    }
  }
  save_ = addButton(QStringLiteral("保存"), Primary, "saveButton");
  connect(save_, &QPushButton::clicked, this, [this] { save(false); });

  updateDateButton();
  refreshFields();
  // The lists follow their providers while the dialog is open (a balance after a save, a renamed
  // category); the fields stay, only their entries change.
  onProvidersChanged(this, {state_.get(accountsProvider), state_.get(categoryTreeProvider)}, [this] { refreshFields(); });
  shownForm_ = form();
  refit();
}

void TxEditorDialog::takeRecord(const TxRecord& r) {
  record_ = r;
  form_.type = r.type;
  form_.categoryId = r.categoryId;
  form_.accountId = r.accountId;
  form_.toAccountId = r.toAccountId;
  form_.occurredAt = r.occurredAt;
  form_.recurringRuleId = r.recurringRuleId;
  form_.stored = TxDraft::fromRecord(r);
}

void TxEditorDialog::showRecordTexts(const TxRecord& r) {
  amount_->setText(editableAmount(r.amountMinor));
  targetAmount_->setText(r.toAmountMinor ? editableAmount(*r.toAmountMinor) : QString());
  note_->setText(qs(r.note));
  counterparty_->setText(qs(r.counterparty));
}

void TxEditorDialog::reload() {
  if (!record_) return;
  state_.read<std::optional<TxRecord>>(
      this, [id = record_->id](AppDatabase& db) { return TransactionRepository(db).byId(id); },
      [this](std::optional<TxRecord> stored) {
        if (stored) showStored(*stored);
      });
}

void TxEditorDialog::showStored(const TxRecord& row) {
  const TxRecord* stored = &row;
  takeRecord(*stored);
  showRecordTexts(*stored);
  typeButtons_->setSelected(int(enums::index(form_.type)));
  updateDateButton();
  refreshFields();
  shownForm_ = form();
}

TxEditorDialog::~TxEditorDialog() = default;

CategoryDropdown* TxEditorDialog::categoryField() const { return shown(category_); }
AccountDropdown* TxEditorDialog::accountField() const { return shown(account_); }
AccountDropdown* TxEditorDialog::sourceAccountField() const { return shown(source_); }
AccountDropdown* TxEditorDialog::targetAccountField() const { return shown(target_); }
MoneyField* TxEditorDialog::targetAmountField() const { return shown(targetAmount_); }
QLabel* TxEditorDialog::storedArrivingNote() const { return shown(arrivingNote_); }

TxForm TxEditorDialog::form() const {
  TxForm f = form_;
  // The category the field shows: no entry offers an archived one, which then counts as none.
  if (categoryField()) f.categoryId = category_->value();
  f.amountText = str(amount_->text());
  f.toAmountText = str(targetAmount_->text());
  f.note = str(note_->text());
  f.counterparty = str(counterparty_->text());
  return f;
}

std::vector<Account> TxEditorDialog::offeredAccounts() const {
  std::vector<Account> out;
  auto* p = state_.get(accountsProvider);
  if (!p->hasData()) return out;
  for (const Account& a : *p->value())
    if (!a.hidden || a.id == form_.accountId || a.id == form_.toAccountId) out.push_back(a);
  return out;
}

void TxEditorDialog::selectType(TxType type) {
  form_.type = type;
  form_.categoryId.reset();
  typeButtons_->setSelected(int(enums::index(type)));
  refreshFields();
}

void TxEditorDialog::chooseCategory(std::optional<int64_t> id) {
  form_.categoryId = id;
  if (category_->value() != id) category_->setValue(id);
}

void TxEditorDialog::chooseAccount(std::optional<int64_t> id) {
  form_.accountId = id;
  refreshFields();
}

void TxEditorDialog::chooseTargetAccount(std::optional<int64_t> id) {
  form_.toAccountId = id;
  refreshFields();
}

void TxEditorDialog::refreshFields() {
  const bool transfer = form_.type == TxType::transfer;
  const std::vector<Account> offered = offeredAccounts();
  auto* tree = state_.get(categoryTreeProvider);
  // The category field waits for the tree; a transfer has none.
  if (!transfer && tree->hasData()) {
    category_->setCategories(*tree->value(),
                             form_.type == TxType::income ? CategoryType::income : CategoryType::expense,
                             form_.categoryId);
  }
  category_->setVisible(!transfer && tree->hasData());
  account_->setAccounts(offered, form_.accountId);
  source_->setAccounts(offered, form_.accountId);
  target_->setAccounts(offered, form_.toAccountId);
  account_->setVisible(!transfer);
  source_->setVisible(transfer);
  target_->setVisible(transfer);
  showArrivingAmount(offered);
}

void TxEditorDialog::showArrivingAmount(const std::vector<Account>& offered) {
  const ArrivingAmountField asked = arrivingAmountField(form(), offered);
  if (const Account* target = findAccount(offered, form_.toAccountId); target && asked != ArrivingAmountField::hidden)
    targetAmount_->setSuffix(qs(target->currency));
  targetAmount_->edit()->setReadOnly(asked == ArrivingAmountField::storedOnly);
  targetAmount_->setVisible(asked != ArrivingAmountField::hidden);
  arrivingNote_->setVisible(asked == ArrivingAmountField::storedOnly);
}

std::pair<DateTime, DateTime> TxEditorDialog::selectableDays() {
  const DateTime now = clock::now();
  return {DateTime::local(2000, 1, 1), DateTime::local(now.year(), now.month(), now.day()).addDays(365)};
}

void TxEditorDialog::applyPickedDate(int year, int month, int day) {
  form_.occurredAt = DateTime::local(year, month, day, form_.occurredAt.hour(), form_.occurredAt.minute());
  updateDateButton();
}

void TxEditorDialog::pickDate() {
  const auto [first, last] = selectableDays();
  const DateTime at = form_.occurredAt.toLocal();
  const auto day = vellumar::pickDate(this, QDate(at.year(), at.month(), at.day()),
                                      QDate(first.year(), first.month(), first.day()),
                                      QDate(last.year(), last.month(), last.day()));
  if (day) applyPickedDate(day->year(), day->month(), day->day());
}

void TxEditorDialog::updateDateButton() { dateButton_->setText(qs(formatDate(form_.occurredAt))); }

std::optional<QString> TxEditorDialog::messageFor(TxField field) const {
  // The currency plays no part in the rules: the ledger's may not be read yet.
  const TxDraft d = txDraftFromForm(form(), state_.get(accountsProvider)->valueOr({}), "CNY");
  const auto message = messageOf(d.validate(), field);
  return message ? std::optional<QString>(qs(*message)) : std::nullopt;
}

void TxEditorDialog::save(bool again) {
  // Enter, or Ctrl+Enter, while the last save is still running starts no second one.
  if (!save_->isEnabled()) return;
  // Every shown field shows its message; nothing is saved while one is invalid.
  if (!validateFields(amount_, categoryField(), sourceAccountField(), targetAccountField(), targetAmountField()))
    return;
  auto* ledgerProvider = state_.get(currentLedgerProvider);
  if (!ledgerProvider->hasData()) {
    showToast(this, QStringLiteral("账本尚未读取，请稍后再试"));
    return;
  }
  const Ledger ledger = *ledgerProvider->value();
  // All accounts, hidden ones included: the currency of a hidden chosen account still counts.
  const std::vector<Account> accounts = state_.get(accountsProvider)->valueOr({});
  const TxDraft d = txDraftFromForm(form(), accounts, ledger.baseCurrency);
  std::optional<std::pair<TxRecord, TxDraft>> opened;
  if (record_) opened.emplace(*record_, txDraftFromForm(shownForm_, accounts, ledger.baseCurrency));
  // An edit that finds the row changed since it was shown writes nothing and shows the new row.
  state_.write(
      this,
      [opened, d, ledgerId = ledger.id](AppDatabase& db) {
        TransactionRepository repo(db);
        if (opened) repo.saveEdit(opened->first, opened->second, d);
        else repo.add(ledgerId, d);
      },
      [this, again] { saved(again); }, {.rowChanged = [this] { reload(); }, .busy = rowButtons()});
}

void TxEditorDialog::saved(bool again) {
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
