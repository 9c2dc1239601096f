#include "features/recurring/ui/recurring_editor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/account/providers/account_providers.h"
#include "shared/widgets/form_text_field.h"
#include "features/category/providers/category_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/recurring/data/recurring_repository.h"
#include "features/transaction/ui/tx_form_fields.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/field_parts.h"
#include "shared/widgets/money_field.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/segmented_buttons.h"

namespace vellumar {

namespace {

template <class W>
W* shown(W* w) {
  return w && !w->isHidden() ? w : nullptr;
}

// A label over a drop-down, the two fields of the day-and-month row.
QWidget* labelled(const QString& label, QComboBox* combo) {
  auto* w = new QWidget;
  auto* col = fieldColumn(w, label);
  combo->setAccessibleName(label);
  configureDropdown(combo);
  col->addWidget(combo);
  return w;
}

}  // namespace

std::vector<std::string> RecurringEditor::startMonthChoices(const std::string& current) {
  const DateTime thisMonth = monthStart(clock::now());
  std::vector<std::string> keys;
  for (int i = -12; i <= 12; ++i) keys.push_back(monthKey(addMonths(thisMonth, i)));
  if (std::find(keys.begin(), keys.end(), current) == keys.end()) keys.push_back(current);
  std::sort(keys.begin(), keys.end());
  return keys;
}

RecurringEditor::RecurringEditor(AppState& state, std::optional<RecurringRule> rule, QWidget* parent)
    : FormDialog(parent, rule ? QStringLiteral("编辑周期规则") : QStringLiteral("添加周期规则"), 460),
      state_(state),
      rule_(std::move(rule)) {
  setObjectName(QStringLiteral("recurringEditor"));
  if (rule_) {
    type_ = rule_->type;
    categoryId_ = rule_->categoryId;
    accountId_ = rule_->accountId;
    toAccountId_ = rule_->toAccountId;
  }

  // 1. One segment per type.
  QStringList labels;
  for (TxType t : enums::all<TxType>()) labels << labelOf(t);
  typeButtons_ = new SegmentedButtons(labels, int(enums::index(type_)),
                                      [this](int i) { setType(enums::all<TxType>()[std::size_t(i)]); });
  typeButtons_->setObjectName(QStringLiteral("typeSegments"));
  bodyLayout()->addWidget(typeButtons_, 0, Qt::AlignLeft);
  addGap(4);

  // 2. Name.
  name_ = add(new FormTextField(QStringLiteral("名称"), QStringLiteral("如：月薪、房租、基金定投"), [](const QString& t) {
    const auto message = recurringNameError(text::trim(str(t)));
    return message ? std::optional<QString>(qs(*message)) : std::nullopt;
  }));
  name_->setObjectName(QStringLiteral("nameField"));
  name_->edit()->setAccessibleName(QStringLiteral("名称"));
  if (rule_) name_->setText(qs(rule_->name));
  QTimer::singleShot(0, name_->edit(), [e = name_->edit()] { e->setFocus(); });

  // 3. Amount.
  amount_ = add(new MoneyField(QStringLiteral("金额")));
  amount_->setObjectName(QStringLiteral("amountField"));
  if (rule_) amount_->setText(editableAmount(rule_->amountMinor));

  // 4-6. Category and accounts: made once, shown by type, their entries follow the lists.
  category_ = add(new CategoryDropdown(CategoryTree{}, CategoryType::expense, std::nullopt,
                                       [this](auto id) { categoryId_ = id; }, QStringLiteral("分类")));
  account_ = add(new AccountDropdown(QStringLiteral("账户（可不选）"), {}, std::nullopt,
                                     [this](auto id) { accountId_ = id; }, true));
  source_ = add(new AccountDropdown(QStringLiteral("转出账户"), {}, std::nullopt,
                                    [this](auto id) { accountId_ = id; }, false));
  source_->setObjectName(QStringLiteral("sourceAccountField"));
  target_ = add(new AccountDropdown(QStringLiteral("转入账户"), {}, std::nullopt,
                                    [this](auto id) { toAccountId_ = id; }, false));
  target_->setObjectName(QStringLiteral("targetAccountField"));
  // The rules are the draft's: each field shows the draft's message for it.
  amount_->setFormRule([this] { return messageFor(RecurringField::amount); });
  category_->setFormRule([this] { return messageFor(RecurringField::category); });
  source_->setFormRule([this] { return messageFor(RecurringField::account); });
  target_->setFormRule([this] { return messageFor(RecurringField::toAccount); });

  // 7. Day of month and start month, side by side.
  day_ = new QComboBox;
  for (int d = 1; d <= 28; ++d) day_->addItem(QString::number(d) + QStringLiteral(" 日"), d);
  day_->setCurrentIndex(std::max(0, day_->findData(rule_ ? int(rule_->dayOfMonth) : 1)));
  startMonth_ = new QComboBox;
  showStartMonth(rule_ ? rule_->startMonth : monthKey(clock::now()));
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(labelled(QStringLiteral("每月执行日"), day_), 1);
  row->addWidget(labelled(QStringLiteral("从哪个月开始"), startMonth_), 1);
  addLayout(row);

  addCancelButton();
  QPushButton* ok = addButton(QStringLiteral("保存"), Primary, "saveButton");
  connect(ok, &QPushButton::clicked, this, &RecurringEditor::save);

  refreshPickers();
  // The lists follow their providers while the dialog is open.
  onProvidersChanged(this, {state_.get(accountsProvider), state_.get(categoryTreeProvider)}, [this] { refreshPickers(); });
  shownForm_ = form();
  refit();
}

void RecurringEditor::showStartMonth(const std::string& start) {
  startMonth_->clear();
  for (const auto& key : startMonthChoices(start)) startMonth_->addItem(qs(key));
  startMonth_->setCurrentText(qs(start));
}

void RecurringEditor::reload() {
  if (!rule_) return;
  state_.read<std::optional<RecurringRule>>(
      this, [id = rule_->id](AppDatabase& db) { return RecurringRepository(db).byId(id); },
      [this](std::optional<RecurringRule> stored) {
        if (stored) showStored(*stored);
      });
}

void RecurringEditor::showStored(const RecurringRule& row) {
  const RecurringRule* stored = &row;
  rule_ = row;
  type_ = stored->type;
  categoryId_ = stored->categoryId;
  accountId_ = stored->accountId;
  toAccountId_ = stored->toAccountId;
  typeButtons_->setSelected(int(enums::index(type_)));
  name_->setText(qs(stored->name));
  amount_->setText(editableAmount(stored->amountMinor));
  day_->setCurrentIndex(std::max(0, day_->findData(int(stored->dayOfMonth))));
  showStartMonth(stored->startMonth);
  refreshPickers();
  shownForm_ = form();
}

QLineEdit* RecurringEditor::nameEdit() const { return name_->edit(); }
CategoryDropdown* RecurringEditor::categoryField() const { return shown(category_); }
AccountDropdown* RecurringEditor::accountField() const { return type_ == TxType::transfer ? source_ : account_; }
AccountDropdown* RecurringEditor::toAccountField() const { return shown(target_); }

void RecurringEditor::setType(TxType type) {
  typeButtons_->setSelected(int(enums::index(type)));
  if (type == type_) return;
  type_ = type;
  categoryId_.reset();
  refreshPickers();
}

std::vector<Account> RecurringEditor::visibleAccounts() const {
  std::vector<Account> out;
  if (const auto& all = state_.get(accountsProvider)->value())
    for (const Account& a : *all)
      if (!a.hidden) out.push_back(a);
  return out;
}

void RecurringEditor::refreshPickers() {
  const bool transfer = type_ == TxType::transfer;
  auto* tree = state_.get(categoryTreeProvider);
  if (!transfer && tree->hasData())
    category_->setCategories(*tree->value(), type_ == TxType::income ? CategoryType::income : CategoryType::expense,
                             categoryId_);
  category_->setVisible(!transfer && tree->hasData());
  const auto accounts = visibleAccounts();
  account_->setAccounts(accounts, accountId_);
  source_->setAccounts(accounts, accountId_);
  target_->setAccounts(accounts, toAccountId_);
  account_->setVisible(!transfer);
  source_->setVisible(transfer);
  target_->setVisible(transfer);
}

RecurringForm RecurringEditor::form() const {
  RecurringForm f;
  f.name = str(name_->text());
  f.type = type_;
  f.amountText = str(amount_->text());
  // The category the field shows: no entry offers an archived one, which then counts as none.
  f.categoryId = categoryField() ? category_->value() : categoryId_;
  f.accountId = accountId_;
  f.toAccountId = toAccountId_;
  f.dayOfMonth = day_->currentData().toInt();
  f.startMonth = str(startMonth_->currentText());
  return f;
}

std::optional<QString> RecurringEditor::messageFor(RecurringField field) const {
  // The currency plays no part in the rules: the ledger's may not be read yet.
  const auto message = messageOf(recurringDraftFromForm(form(), visibleAccounts(), "CNY").validate(), field);
  return message ? std::optional<QString>(qs(*message)) : std::nullopt;
}

void RecurringEditor::save() {
  // 1. Every shown field shows its message (the draft's rules); the first failing one takes focus.
  if (!validateFields(name_, amount_, categoryField(), accountField(), toAccountField())) return;

  // 2. The current ledger's value must be present.
  auto* ledger = state_.get(currentLedgerProvider);
  if (!ledger->hasData()) return;
  const RecurringDraft draft = recurringDraftFromForm(form(), visibleAccounts(), ledger->value()->baseCurrency);
  // The day and the start month are chosen from valid entries, so their rules never show under a
  // field; the repository checks only the name, so a broken one still stops here.
  if (auto message = draft.writeError()) {
    showToast(this, qs(*message));
    return;
  }
  // 3. The write. A refusal keeps the dialog open with what was typed. An edit writes only what
  // the user changed, and only over the rule as it was shown.
  const int64_t ledgerId = ledger->value()->id;
  std::optional<std::pair<RecurringRule, RecurringDraft>> opened;
  if (rule_)
    opened.emplace(*rule_, recurringDraftFromForm(shownForm_, visibleAccounts(), ledger->value()->baseCurrency));
  state_.write(
      this,
      [opened, draft, ledgerId](AppDatabase& db) {
        RecurringRepository repo(db);
        if (opened) repo.saveEdit(opened->first, opened->second, draft);
        else repo.add(ledgerId, draft);
      },
      [this] { accept(); }, {.rowChanged = [this] { reload(); }, .busy = rowButtons()});
}

void showRecurringEditor(QWidget* parent, AppState& state, std::optional<RecurringRule> rule) {
  RecurringEditor dialog(state, std::move(rule), parent);
  dialog.exec();
}

}  // namespace vellumar
