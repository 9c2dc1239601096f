#include "features/recurring/ui/recurring_editor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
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

}  // namespace

// A label over a drop-down and the form's message under it: the two fields of the day-and-month
// row. Their entries are valid choices, but a rule stored before (day 31, a start month 2026-13)
// shows as it is, with the message, until another entry is chosen.
class RecurringEditor::ChoiceField : public QWidget {
 public:
  ChoiceField(const QString& label, QComboBox* combo) : combo_(combo) {
    auto* col = fieldColumn(this, label);
    combo->setAccessibleName(label);
    configureDropdown(combo);
    col->addWidget(combo);
    error_ = addFieldError(this, col);
    // Once a message shows, it follows each choice.
    connect(combo, &QComboBox::activated, this, [this](int) {
      if (checked_) validate();
    });
  }
  void setFormRule(FormRule rule) { rule_ = std::move(rule); }
  bool validate() {
    checked_ = true;
    const auto message = rule_ ? rule_() : std::nullopt;
    showFieldError(error_, combo_, message);
    return !message;
  }
  QWidget* input() const { return combo_; }
  QLabel* error() const { return error_; }

 private:
  QComboBox* combo_;
  QLabel* error_ = nullptr;
  FormRule rule_;
  bool checked_ = false;
};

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
  showDay(rule_ ? rule_->dayOfMonth : 1);
  startMonth_ = new QComboBox;
  showStartMonth(rule_ ? rule_->startMonth : monthKey(clock::now()));
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  dayField_ = new ChoiceField(QStringLiteral("每月执行日"), day_);
  startField_ = new ChoiceField(QStringLiteral("从哪个月开始"), startMonth_);
  dayField_->setFormRule([this] { return messageFor(RecurringField::dayOfMonth); });
  startField_->setFormRule([this] { return messageFor(RecurringField::startMonth); });
  row->addWidget(dayField_, 1, Qt::AlignTop);
  row->addWidget(startField_, 1, Qt::AlignTop);
  addLayout(row);

  addCancelButton();
  QPushButton* ok = addButton(QStringLiteral("保存"), Primary, "saveButton");
  connect(ok, &QPushButton::clicked, this, &RecurringEditor::save);

  refreshPickers();
  // The lists follow their providers while the dialog is open.
  onProvidersChanged(this, {state_.get(accountsProvider), state_.get(categoryTreeProvider)}, [this] { refreshPickers(); });
  shownForm_ = form();
  sayWhatTheStoredRuleBreaks();
  keepChoices();
  kept_.markShown();
  refit();
}

RecurringEditor::~RecurringEditor() = default;

void RecurringEditor::keepChoices() {
  using Id = std::optional<int64_t>;
  // The type first: choosing one clears the category, which comes back after it.
  kept_.choice(
      typeButtons_, [this] { return type_; }, [this](TxType type) { setType(type); },
      [](TxType type) { return labelOf(type); });
  // The category as its field shows it (an archived one counts as none); one account under two
  // fields (expense and income, or a transfer's source), of which the shown one says it.
  const std::pair<PickerField*, Id*> pickers[] = {
      {category_, &categoryId_}, {account_, &accountId_}, {source_, &accountId_}, {target_, &toAccountId_}};
  for (auto [field, value] : pickers)
    kept_.choice(
        field, [this, field, value] { return field == category_ ? form().categoryId : *value; },
        [this, value](Id id) {
          *value = id;
          refreshPickers();
        },
        [field](Id id) { return field->entryText(id); });
  kept_.choice(
      dayField_, [this] { return day_->currentData().toLongLong(); }, [this](qlonglong day) { showDay(day); },
      [](qlonglong day) { return QString::number(day) + QStringLiteral(" 日"); });
  kept_.choice(
      startField_, [this] { return startMonth_->currentText(); },
      [this](const QString& start) { showStartMonth(str(start)); }, [](const QString& start) { return start; });
}

void RecurringEditor::showDay(int64_t day) {
  // Days 1 to 28, and a stored day outside them in its place, so the rule shows as it is.
  day_->clear();
  for (int64_t d = std::min<int64_t>(day, 1); d <= std::max<int64_t>(day, 28); ++d)
    if ((d >= 1 && d <= 28) || d == day) day_->addItem(QString::number(d) + QStringLiteral(" 日"), qlonglong(d));
  day_->setCurrentIndex(day_->findData(qlonglong(day)));
}

QString RecurringEditor::dayMessage() const { return dayField_->error()->isHidden() ? QString() : dayField_->error()->text(); }
QString RecurringEditor::startMonthMessage() const {
  return startField_->error()->isHidden() ? QString() : startField_->error()->text();
}

void RecurringEditor::sayWhatTheStoredRuleBreaks() {
  if (!rule_) return;
  if (messageFor(RecurringField::dayOfMonth)) dayField_->validate();
  if (messageFor(RecurringField::startMonth)) startField_->validate();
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
        if (stored) kept_.keepOver([&] { showStored(*stored); });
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
  showDay(stored->dayOfMonth);
  showStartMonth(stored->startMonth);
  refreshPickers();
  shownForm_ = form();
  sayWhatTheStoredRuleBreaks();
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
  f.dayOfMonth = day_->currentData().toLongLong();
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
  if (!validateFields(name_, amount_, categoryField(), accountField(), toAccountField(), dayField_, startField_)) return;

  // 2. The current ledger's value must be present.
  auto* ledger = state_.get(currentLedgerProvider);
  if (!ledger->hasData()) return;
  const RecurringDraft draft = recurringDraftFromForm(form(), visibleAccounts(), ledger->value()->baseCurrency);
  // Every rule of the draft has its field above; this stops nothing the fields let through.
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
