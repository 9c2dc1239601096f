#include "features/account/ui/account_editor_dialog.h"
#include "core/db/app_database.h"
#include "shared/widgets/field_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>

#include "core/errors.h"
#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/account/data/account_repository.h"
#include "features/account/domain/account_type.h"
#include "features/account/domain/holdings.h"
#include "features/account/providers/account_providers.h"
#include "features/account/ui/account_group_dialogs.h"
#include "features/ledger/providers/ledger_providers.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/date_picker.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/money_field.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/switch_box.h"

namespace vellumar {

namespace {

const char* const kCurrencies[] = {"CNY", "USD", "HKD", "EUR", "JPY", "GBP", "USDT"};
constexpr int kContentWidth = 480;
constexpr int kGap = 12;


QWidget* row(QWidget* parent, std::initializer_list<QWidget*> children) {
  auto* w = new QWidget(parent);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(kGap);
  for (QWidget* c : children) h->addWidget(c, 1, Qt::AlignTop);
  return w;
}

QComboBox* dayPicker(QWidget* parent) {
  auto* c = new QComboBox(parent);
  configureDropdown(c);
  c->addItem(QStringLiteral("无"), QVariant());
  for (int d = 1; d <= 31; ++d) c->addItem(QStringLiteral("每月 %1 日").arg(d), d);
  return c;
}

QWidget* labelled(const QString& label, QWidget* field, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = fieldColumn(w, label);
  field->setParent(w);
  col->addWidget(field);
  return w;
}

void selectData(QComboBox* c, const QVariant& v) {
  const int i = c->findData(v);
  c->setCurrentIndex(i < 0 ? 0 : i);
}

}  // namespace

AccountEditorDialog::AccountEditorDialog(AppState& state, std::optional<Account> account, QWidget* parent)
    : FormDialog(parent, account ? QStringLiteral("编辑账户") : QStringLiteral("新建账户"), kContentWidth),
      state_(state),
      account_(std::move(account)) {
  setObjectName(QStringLiteral("accountEditorDialog"));

  // Starting values: a new account is plain cash in CNY that counts in statistics; an edited one
  // is loaded once every field exists (load).
  const QString initialType = qs(enums::label(AccountKind::cash));

  QWidget* content = bodyWidget();
  QVBoxLayout* col = bodyLayout();
  col->setSpacing(kGap);

  // 1. Type, with suggestions.
  type_ = new QLineEdit(content);
  type_->setObjectName(QStringLiteral("typeField"));
  type_->setPlaceholderText(QStringLiteral("可自定义，如：货币基金"));
  type_->setText(initialType);
  suggestions_ = new QStringListModel(this);
  completer_ = new QCompleter(suggestions_, this);
  completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  completer_->setCaseSensitivity(Qt::CaseSensitive);
  type_->setCompleter(completer_);
  col->addWidget(labelled(QStringLiteral("类型"), type_, content));

  // 2. Kind and group.
  group_ = new AccountGroupField(
      state_,
      [this](AccountKind kind, std::optional<int64_t> groupId) {
        kind_ = kind;
        groupId_ = groupId;
        refresh();
      },
      content);
  col->addWidget(group_);

  // 3. Name and institution.
  // The rules are the draft's: each field shows the draft's message for it.
  name_ = new FormTextField(QStringLiteral("名称"), QStringLiteral("如：工资卡、沪深300"),
                            [this](const QString&) { return messageFor(AccountField::name); });
  name_->setObjectName(QStringLiteral("nameField"));
  institution_ = new FormTextField(QStringLiteral("机构（可选）"), QStringLiteral("如：招商银行"));
  institution_->setObjectName(QStringLiteral("institutionField"));
  col->addWidget(row(content, {name_, institution_}));

  // 4. Currency and balance.
  currency_ = new QComboBox;
  currency_->setObjectName(QStringLiteral("currencyField"));
  configureDropdown(currency_);
  showCurrency();
  connect(currency_, &QComboBox::activated, this, [this](int i) {
    currencyCode_ = currency_->itemData(i).toString().toStdString();
    refresh();
  });
  balance_ = new MoneyField(QStringLiteral("当前余额 / 市值"));
  balance_->setFormRule([this] { return messageFor(AccountField::balance); });
  balance_->setObjectName(QStringLiteral("balanceField"));
  balance_->setText(QStringLiteral("0"));
  col->addWidget(row(content, {labelled(QStringLiteral("币种"), currency_, nullptr), balance_}));

  // 5. Holdings.
  holdings_ = new QWidget(content);
  {
    auto* h = new QVBoxLayout(holdings_);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* caption = new QLabel(QStringLiteral("持仓（可选，填数量和最新单价会自动算市值）"), holdings_);
    caption->setProperty("role", "fieldLabel");
    h->addWidget(caption);
    quantity_ = new FormTextField(QStringLiteral("数量"), {}, [this](const QString&) { return messageFor(AccountField::quantity); });
    costPrice_ = new FormTextField(QStringLiteral("成本单价"), {},
                                   [this](const QString&) { return messageFor(AccountField::costPrice); });
    latestPrice_ = new FormTextField(QStringLiteral("最新单价"), {},
                                     [this](const QString&) { return messageFor(AccountField::latestPrice); });
    quantity_->setObjectName(QStringLiteral("quantityField"));
    costPrice_->setObjectName(QStringLiteral("costPriceField"));
    latestPrice_->setObjectName(QStringLiteral("latestPriceField"));
    h->addWidget(row(holdings_, {quantity_, costPrice_, latestPrice_}));
  }
  col->addWidget(holdings_);

  // 6. Bill and repayment days.
  billDay_ = dayPicker(nullptr);
  repayDay_ = dayPicker(nullptr);
  billDay_->setObjectName(QStringLiteral("billDayField"));
  repayDay_->setObjectName(QStringLiteral("repayDayField"));
  connect(billDay_, &QComboBox::activated, this, [this](int i) {
    const QVariant v = billDay_->itemData(i);
    billDayValue_ = v.isValid() ? std::optional<int64_t>(v.toInt()) : std::nullopt;
  });
  connect(repayDay_, &QComboBox::activated, this, [this](int i) {
    const QVariant v = repayDay_->itemData(i);
    repayDayValue_ = v.isValid() ? std::optional<int64_t>(v.toInt()) : std::nullopt;
  });
  days_ = row(content, {labelled(QStringLiteral("账单日（可选）"), billDay_, nullptr),
                         labelled(QStringLiteral("还款日（可选）"), repayDay_, nullptr)});
  col->addWidget(days_);

  // 7. Maturity date.
  maturity_ = new QPushButton(content);
  maturity_->setObjectName(QStringLiteral("maturityButton"));
  maturity_->setProperty("variant", "outlined");
  maturity_->setAutoDefault(false);
  maturity_->setIcon(materialIcon(QStringLiteral("calendar_today"), currentTheme().scheme.primary, 18));
  connect(maturity_, &QPushButton::clicked, this, &AccountEditorDialog::pickMaturity);
  auto* maturityRow = new QHBoxLayout;
  maturityRow->addWidget(maturity_);
  maturityRow->addStretch(1);
  col->addLayout(maturityRow);

  // 8.–10. Rate, note, statistics.
  rate_ = new FormTextField(QStringLiteral("预期年化 %（可选）"), {},
                            [this](const QString&) { return messageFor(AccountField::rate); }, content);
  rate_->setObjectName(QStringLiteral("rateField"));
  col->addWidget(rate_);
  note_ = new FormTextField(QStringLiteral("备注（可选）"), {}, {}, content);
  note_->setObjectName(QStringLiteral("noteField"));
  col->addWidget(note_);
  include_ = new SwitchBox(QStringLiteral("计入资产统计"), content);
  include_->setObjectName(QStringLiteral("includeInStatsSwitch"));
  include_->setChecked(true);
  col->addWidget(include_);

  addCancelButton();
  QPushButton* ok = addButton(QStringLiteral("保存"), Primary, "saveButton");
  connect(ok, &QPushButton::clicked, this, [this] { save(); });

  // Changes after the starting values are set: the type decides the kind, holdings the balance.
  connect(type_, &QLineEdit::textChanged, this, [this] { onTypeChanged(); });
  connect(type_, &QLineEdit::textEdited, this, [this] {
    refreshSuggestions();
    if (type_->hasFocus()) completer_->complete();
  });
  connect(completer_, qOverload<const QString&>(&QCompleter::activated), this, [this] { onTypeChanged(); });
  for (FormTextField* f : {quantity_, costPrice_, latestPrice_})
    connect(f->edit(), &QLineEdit::textChanged, this, [this] { recalc(); });
  onProvidersChanged(this, {state_.get(accountsProvider)}, [this] { refreshSuggestions(); });
  onProvidersChanged(this, {state_.get(accountGroupsProvider)}, [this] { refresh(); });

  if (account_) load(*account_);
  shownForm_ = form();
  refreshSuggestions();
  refresh();
  typed_.markShown();
  QTimer::singleShot(0, name_->edit(), [e = name_->edit()] { e->setFocus(); });
}

void AccountEditorDialog::showCurrency() {
  const QString code = QString::fromStdString(currencyCode_);
  currency_->clear();
  for (const char* c : kCurrencies) currency_->addItem(QString::fromLatin1(c), QString::fromLatin1(c));
  if (currency_->findData(code) < 0) currency_->addItem(code, code);
  selectData(currency_, code);
}

void AccountEditorDialog::load(const Account& a) {
  account_ = a;
  kind_ = a.kind;
  groupId_ = a.groupId;
  currencyCode_ = a.currency;
  billDayValue_ = a.billDay;
  repayDayValue_ = a.repayDay;
  maturityValue_.reset();
  if (a.maturityDate) {
    const DateTime d = a.maturityDate->toLocal();
    maturityValue_ = QDate(d.year(), d.month(), d.day());
  }
  {
    // The stored type text keeps the stored kind and group: no type change runs for it.
    const QSignalBlocker quiet(type_);
    type_->setText(a.kindLabel ? qs(a.kindLabel) : qs(enums::label(a.kind)));
  }
  showCurrency();
  selectData(billDay_, billDayValue_ ? QVariant(static_cast<int>(*billDayValue_)) : QVariant());
  selectData(repayDay_, repayDayValue_ ? QVariant(static_cast<int>(*repayDayValue_)) : QVariant());
  name_->setText(QString::fromStdString(a.name));
  institution_->setText(qs(a.institution));
  quantity_->setText(qs(a.quantity));
  costPrice_->setText(qs(a.costPrice));
  latestPrice_->setText(qs(a.latestPrice));
  // After the holdings, whose change would put their value in its place: the stored balance shows.
  balance_->setText(editableAmount(a.balanceMinor));
  rate_->setText(qs(a.rate));
  note_->setText(qs(a.note));
  include_->setChecked(a.includeInStats);
  refresh();
}

void AccountEditorDialog::reload() {
  if (!account_) return;
  state_.read<std::optional<Account>>(
      this, [id = account_->id](AppDatabase& db) { return AccountRepository(db).byId(id); },
      [this](std::optional<Account> stored) {
        if (!stored) return;
        typed_.keepOver([&] {
          load(*stored);
          shownForm_ = form();
        });
      });
}

QString AccountEditorDialog::typeText() const { return type_->text(); }

AccountKind AccountEditorDialog::effectiveKind() const {
  return effectiveAccountKind(typeText().toStdString(), kind_);
}

bool AccountEditorDialog::isCustomType() const { return isCustomAccountType(typeText().toStdString()); }

void AccountEditorDialog::onTypeChanged() {
  const auto next = applyAccountTypeChange({kind_, groupId_}, typeText().toStdString());
  kind_ = next.kind;
  groupId_ = next.groupId;
  refresh();
}

void AccountEditorDialog::refreshSuggestions() {
  const auto* accounts = state_.get(accountsProvider)->value() ? &*state_.get(accountsProvider)->value() : nullptr;
  const auto all = accountTypeSuggestions(accounts ? *accounts : std::vector<Account>{});
  QStringList list;
  for (const auto& s : filterAccountTypeSuggestions(all, typeText().toStdString())) list << QString::fromStdString(s);
  if (suggestions_->stringList() != list) suggestions_->setStringList(list);
}

void AccountEditorDialog::refresh() {
  const AccountKind eff = effectiveKind();
  const bool custom = isCustomType();
  const auto* groupsValue = state_.get(accountGroupsProvider)->value() ? &*state_.get(accountGroupsProvider)->value() : nullptr;
  const std::vector<AccountGroup> groups = groupsValue ? *groupsValue : std::vector<AccountGroup>{};

  const bool showGroup = AccountGroupField::shouldShow(custom, eff, groups);
  group_->setVisible(showGroup);
  group_->setValues(eff, groupId_, groups, custom ? std::nullopt : std::optional<AccountKind>(eff));

  const AccountFields fields = accountFieldsFor(eff);
  balance_->setLabel(qs(fields.balanceLabel));
  holdings_->setVisible(fields.holdings);
  days_->setVisible(fields.days);
  maturity_->setVisible(fields.maturity);
  maturity_->setText(maturityValue_ ? QStringLiteral("到期日：") +
                                          QString::fromStdString(formatDate(DateTime::local(
                                              maturityValue_->year(), maturityValue_->month(), maturityValue_->day())))
                                    : QStringLiteral("到期日（可选）"));
  rate_->setLabel(qs(fields.rateLabel));
  rate_->edit()->setPlaceholderText(qs(fields.rateLabel));
  // The dialog fits the fields now shown (FormDialog follows its body).
}

void AccountEditorDialog::recalc() {
  // A market value past the amount bound is not offered: the draft's check names it on save.
  if (const auto v = holdingValueMinor(quantity_->text().toStdString(), latestPrice_->text().toStdString());
      v && amountWithinBound(*v))
    balance_->setText(editableAmount(*v));
}

void AccountEditorDialog::setMaturityDate(const QDate& date) {
  maturityValue_ = date;
  refresh();
}

void AccountEditorDialog::pickMaturity() {
  if (auto day = pickDate(this, maturityValue_.value_or(QDate::currentDate()), QDate(2000, 1, 1), QDate(2100, 1, 1),
                          QStringLiteral("到期日")))
    setMaturityDate(*day);
}

bool AccountEditorDialog::confirmKindConflict() {
  const auto message = accountKindConflictMessage(typeText().toStdString(), kind_);
  if (!message) return true;
  return confirmDialog(this, QStringLiteral("归类与类型不一致"), QString::fromStdString(*message),
                       {QStringLiteral("仍然保存"), false});
}

AccountForm AccountEditorDialog::form() const {
  AccountForm f;
  f.typeText = str(typeText());
  f.kind = kind_;
  f.groupId = groupId_;
  f.name = str(name_->text());
  f.institution = str(institution_->text());
  f.currency = currencyCode_;
  f.balanceText = str(balance_->text());
  f.quantity = str(quantity_->text());
  f.costPrice = str(costPrice_->text());
  f.latestPrice = str(latestPrice_->text());
  f.billDay = billDayValue_;
  f.repayDay = repayDayValue_;
  if (maturityValue_)
    f.maturityDate = DateTime::local(maturityValue_->year(), maturityValue_->month(), maturityValue_->day());
  f.rate = str(rate_->text());
  f.note = str(note_->text());
  f.includeInStats = include_->isChecked();
  return f;
}

AccountDraft AccountEditorDialog::draft() const { return accountDraftFromForm(form()); }

std::optional<QString> AccountEditorDialog::messageFor(AccountField field) const {
  const auto message = messageOf(draft().validate(), field);
  return message ? std::optional<QString>(qs(*message)) : std::nullopt;
}

bool AccountEditorDialog::save() {
  // Every shown field shows its message (the draft's rules); the first failing one takes focus.
  // The days and the currency are chosen from valid entries; the repository checks them too.
  const bool holdings = holdings_->isVisibleTo(this);
  if (!validateFields(name_, balance_, holdings ? quantity_ : nullptr, holdings ? costPrice_ : nullptr,
                      holdings ? latestPrice_ : nullptr, rate_))
    return false;
  if (!confirmKindConflict()) return false;
  const AccountDraft d = draft();
  // A refusal of the repository keeps the dialog open; it is reported, never fatal. An edit writes
  // only what the user changed, and only over the account as it was shown.
  std::optional<std::pair<Account, AccountDraft>> opened;
  std::optional<int64_t> ledgerId;
  if (account_) {
    opened.emplace(*account_, accountDraftFromForm(shownForm_));
  } else {
    const auto& ledger = state_.get(currentLedgerProvider)->value();
    if (!ledger) {
      showToast(this, QStringLiteral("没有当前账本"));
      return false;
    }
    ledgerId = ledger->id;
  }
  state_.write(
      this,
      [opened, ledgerId, d](AppDatabase& db) {
        if (opened) AccountRepository(db).saveEdit(opened->first, opened->second, d);
        else AccountRepository(db).add(*ledgerId, d);
      },
      [this] { accept(); }, {.rowChanged = [this] { reload(); }, .busy = rowButtons()});
  return true;
}

void showAccountEditor(QWidget* context, AppState& state, const std::optional<Account>& account) {
  AccountEditorDialog dlg(state, account, context ? context->window() : nullptr);
  dlg.exec();
}

}  // namespace vellumar
