/*
 * Modal dialog that creates or edits an account. Typing into the type field, or picking a kind or
 * group, updates kind_ and groupId_. refresh() then shows the field sections that the effective
 * kind uses. Each field's message comes from validating an AccountDraft built from the whole form.
 * On an edit, shownForm_ records the form as it was loaded. That snapshot lets validation accept
 * what the account already held, and lets save write only what changed. reload() re-reads the
 * stored row after a concurrent change and loads it through kept_, which also receives the
 * dialog's choice widgets.
 */
#include "features/account/ui/account_editor_dialog.h"
#include "core/db/app_database.h"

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
#include "shared/widgets/choice_fields.h"
#include "shared/widgets/field_parts.h"
#include "shared/widgets/form_rows.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/money_field.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/switch_box.h"

namespace vellumar {

namespace {

// The currencies always offered. showCurrency appends any other code the account has.
const char* const kCurrencies[] = {"CNY", "USD", "HKD", "EUR", "JPY", "GBP", "USDT"};
constexpr int kContentWidth = 480;

// Index 0 is "无" with an invalid QVariant; after it, day d sits at index d with int data d.
QComboBox* dayPicker(const char* objectName) {
  auto* c = named(new QComboBox, objectName);
  c->addItem(QStringLiteral("无"), QVariant());
  for (int d = 1; d <= 31; ++d) c->addItem(QStringLiteral("每月 %1 日").arg(d), d);
  return c;
}

// An unknown value falls back to index 0: "无" in the day pickers, the first listed code in the
// currency box.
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
  // Each field shows the draft's message for it: the rules are the draft's.
  auto text = [this](const char* label, const char* hint, std::optional<AccountField> f, const char* name) {
    FormTextField::Validator rule;
    if (f) rule = [this, f](const QString&) { return messageFor(*f); };
    return named(new FormTextField(qs(label), qs(hint), rule), name);
  };
  // The type is typed freely or picked from the kinds, groups and types in use: a drop-down that
  // takes text, its suggestions narrowing as one types.
  type_ = named(new ComboTextField(QStringLiteral("类型"), {}, {}, QStringLiteral("可自定义，如：货币基金")), "typeField");
  suggestions_ = new QStringListModel(this);
  completer_ = new QCompleter(suggestions_, this);
  // The popup shows the model as it is; refreshSuggestions narrows it, matching case-sensitively.
  completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  completer_->setCaseSensitivity(Qt::CaseSensitive);
  type_->edit()->setCompleter(completer_);
  // Picking a kind or group sets them directly without touching the type text; refresh then
  // re-filters the group field.
  group_ = new AccountGroupField(
      state_,
      [this](AccountKind kind, std::optional<int64_t> groupId) {
        kind_ = kind;
        groupId_ = groupId;
        refresh();
      },
      nullptr);
  name_ = text("名称", "如：工资卡、沪深300", AccountField::name, "nameField");
  institution_ = text("机构（可选）", "如：招商银行", std::nullopt, "institutionField");
  currency_ = named(new QComboBox, "currencyField");
  balance_ = named(new MoneyField(QStringLiteral("当前余额 / 市值")), "balanceField");
  balance_->setFormRule([this] { return messageFor(AccountField::balance); });
  quantity_ = numeric(text("数量", "如 1000", AccountField::quantity, "quantityField"));
  costPrice_ = numeric(text("成本单价", "如 1.25", AccountField::costPrice, "costPriceField"));
  latestPrice_ = numeric(text("最新单价", "如 1.32", AccountField::latestPrice, "latestPriceField"));
  billDay_ = dayPicker("billDayField");
  repayDay_ = dayPicker("repayDayField");
  maturity_ = calendarButton("maturityButton", /*outlined=*/true);
  rate_ = numeric(text("预期年化 %（可选）", "如 2.5", AccountField::rate, "rateField"));
  note_ = text("备注（可选）", "如：尾号 1234、每月 5 日定投", std::nullopt, "noteField");
  include_ = named(new SwitchBox(QStringLiteral("计入资产统计")), "includeInStatsSwitch");

  // From top to bottom: type; kind and group; name and institution; currency and balance;
  // holdings (investments); bill and repayment days (liabilities); maturity; rate; note; statistics.
  add(type_);
  add(group_);
  add(fieldRow({name_, institution_}));
  add(fieldRow({labelled(QStringLiteral("币种"), currency_), balance_}));
  // Returned widgets are kept so refresh can show or hide whole rows by kind.
  holdings_ = add(formSection("holdingSection", {fieldLabel(QStringLiteral("持仓（可选，填数量和最新单价会自动算市值）"), nullptr),
                                                 fieldRow({quantity_, costPrice_, latestPrice_})}));
  days_ = add(fieldRow({labelled(QStringLiteral("账单日（可选）"), billDay_), labelled(QStringLiteral("还款日（可选）"), repayDay_)}));
  maturityRow_ = add(leftAligned(maturity_));
  add(rate_);
  add(note_);
  add(include_);
  addCancelButton();
  QPushButton* ok = addButton(QStringLiteral("保存"), Primary, "saveButton");

  // What the controls do: the type decides the kind, holdings the balance.
  connect(ok, &QPushButton::clicked, this, [this] { save(); });
  // activated fires only on the user's choice, so the programmatic selection in showCurrency does
  // not loop back here.
  connect(currency_, &QComboBox::activated, this, [this](int i) {
    currencyCode_ = currency_->itemData(i).toString().toStdString();
    refresh();
  });
  connect(billDay_, &QComboBox::activated, this, [this](int i) {
    const QVariant v = billDay_->itemData(i);
    // The "无" item's invalid data clears the day.
    billDayValue_ = v.isValid() ? std::optional<int64_t>(v.toInt()) : std::nullopt;
  });
  connect(repayDay_, &QComboBox::activated, this, [this](int i) {
    const QVariant v = repayDay_->itemData(i);
    repayDayValue_ = v.isValid() ? std::optional<int64_t>(v.toInt()) : std::nullopt;
  });
  connect(maturity_, &QPushButton::clicked, this, &AccountEditorDialog::pickMaturity);
  // textChanged also fires on setText, which is why the programmatic type texts are set under a
  // QSignalBlocker.
  connect(type_->edit(), &QLineEdit::textChanged, this, [this] { onTypeChanged(); });
  // textEdited is emitted only for typing: the suggestions are narrowed, and the popup opens only
  // while the field has focus.
  connect(type_->edit(), &QLineEdit::textEdited, this, [this] {
    refreshSuggestions();
    if (type_->edit()->hasFocus()) completer_->complete();
  });
  connect(completer_, qOverload<const QString&>(&QCompleter::activated), this, [this] { onTypeChanged(); });
  // Any holding text change may rewrite the balance; see recalc.
  for (FormTextField* f : {quantity_, costPrice_, latestPrice_})
    connect(f->edit(), &QLineEdit::textChanged, this, [this] { recalc(); });
  onProvidersChanged(this, {state_.get(accountsProvider)}, [this] { refreshSuggestions(); });
  onProvidersChanged(this, {state_.get(accountGroupsProvider)}, [this] { refresh(); });

  // The values: a new account is plain cash in CNY that counts in statistics.
  {
    const QSignalBlocker quiet(type_->edit());  // the kind is cash already
    type_->setText(qs(enums::label(AccountKind::cash)));
  }
  balance_->setText(QStringLiteral("0"));
  include_->setChecked(true);
  showCurrency();
  // load runs before the snapshot, so shownForm_ is the account as opened; for a new account it is
  // the defaults.
  if (account_) load(*account_);
  shownForm_ = form();
  refreshSuggestions();
  refresh();
  // Registered after the values are set, so kept_ receives the initial choices before markShown.
  keepChoices();
  kept_.markShown();
  // Deferred to the event loop so the focus lands once the dialog is on screen.
  QTimer::singleShot(0, name_->edit(), [e = name_->edit()] { e->setFocus(); });
}

// Registers each choice control with kept_ along with three functions: one reads the current
// value, one writes a value back and updates the widget, and one gives its display text.
void AccountEditorDialog::keepChoices() {
  using Day = std::optional<int64_t>;
  auto dayText = [](Day d) { return d ? QStringLiteral("每月 %1 日").arg(*d) : QStringLiteral("无"); };
  kept_.choice(
      group_, [this] { return std::pair(kind_, groupId_); },
      [this](const std::pair<AccountKind, std::optional<int64_t>>& v) {
        kind_ = v.first;
        groupId_ = v.second;
        refresh();
      },
      [this](const std::pair<AccountKind, std::optional<int64_t>>& v) {
        // A group's name comes from the loaded groups; while they load, or if the id is gone, the
        // kind's label is shown.
        if (v.second)
          if (const auto& groups = state_.get(accountGroupsProvider)->value())
            for (const AccountGroup& g : *groups)
              if (g.id == *v.second) return qs(g.name);
        return qs(enums::label(v.first));
      });
  kept_.choice(
      currency_->parentWidget(), [this] { return currencyCode_; },
      [this](const std::string& code) {
        currencyCode_ = code;
        showCurrency();
        refresh();
      },
      [](const std::string& code) { return qs(code); });
  // Both day pickers share one registration shape; value points at the member that the picker
  // mirrors.
  for (auto [picker, value] : {std::pair(billDay_, &billDayValue_), std::pair(repayDay_, &repayDayValue_)})
    kept_.choice(
        picker->parentWidget(), [value] { return *value; },
        [picker, value](Day d) {
          *value = d;
          // The int QVariant matches the data dayPicker stored, so the day's own item is selected.
          selectData(picker, d ? QVariant(static_cast<int>(*d)) : QVariant());
        },
        dayText);
  kept_.choice(
      maturity_, [this] { return maturityValue_; },
      [this](const std::optional<QDate>& d) {
        maturityValue_ = d;
        refresh();
      },
      [](const std::optional<QDate>& d) {
        return d ? qs(formatDate(DateTime::local(d->year(), d->month(), d->day()))) : QString();
      });
  kept_.choice(
      include_, [this] { return include_->isChecked(); }, [this](bool on) { include_->setChecked(on); },
      [](bool on) { return on ? QStringLiteral("计入") : QStringLiteral("不计入"); });
}

// Rebuilds the list on each call. A code outside kCurrencies is appended as its own item, so a
// stored code stays selectable.
void AccountEditorDialog::showCurrency() {
  const QString code = QString::fromStdString(currencyCode_);
  currency_->clear();
  for (const char* c : kCurrencies) currency_->addItem(QString::fromLatin1(c), QString::fromLatin1(c));
  if (currency_->findData(code) < 0) currency_->addItem(code, code);
  selectData(currency_, code);
}

// Loading order matters: the type text is set with signals blocked, and the balance is set after
// the holdings.
void AccountEditorDialog::load(const Account& a) {
  account_ = a;
  kind_ = a.kind;
  groupId_ = a.groupId;
  currencyCode_ = a.currency;
  billDayValue_ = a.billDay;
  repayDayValue_ = a.repayDay;
  // Cleared first, so reloading a row whose maturity was removed shows none.
  maturityValue_.reset();
  if (a.maturityDate) {
    const DateTime d = a.maturityDate->toLocal();
    maturityValue_ = QDate(d.year(), d.month(), d.day());
  }
  {
    // The stored type text keeps the stored kind and group: no type change runs for it.
    const QSignalBlocker quiet(type_->edit());
    // A stored custom label wins over the kind's own label.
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
  // Holdings an earlier build stored on a kind without them stay in sight, to be seen and cleared.
  keptHoldings_ = !accountFieldsFor(a.kind).holdings && (a.quantity || a.costPrice || a.latestPrice);
  // After the holdings, whose change would put their value in its place: the stored balance shows.
  balance_->setText(editableAmount(a.balanceMinor));
  rate_->setText(qs(a.rate));
  note_->setText(qs(a.note));
  include_->setChecked(a.includeInStats);
  // Brings the visible sections in line with the loaded kind and keptHoldings_.
  refresh();
}

// No-op for a new account. When the row no longer exists, the dialog keeps what it shows.
void AccountEditorDialog::reload() {
  if (!account_) return;
  state_.read<std::optional<Account>>(
      this, [id = account_->id](AppDatabase& db) { return AccountRepository(db).byId(id); },
      [this](std::optional<Account> stored) {
        if (!stored) return;
        kept_.keepOver([&] {
          load(*stored);
          // The snapshot follows the reloaded row, so later edits and checks compare against it.
          shownForm_ = form();
        });
      });
}

QString AccountEditorDialog::typeText() const { return type_->text(); }

QLineEdit* AccountEditorDialog::typeEdit() const { return type_->edit(); }

AccountKind AccountEditorDialog::effectiveKind() const {
  // effectiveAccountKind decides from the type text, with kind_ as its fallback.
  return effectiveAccountKind(typeText().toStdString(), kind_);
}

bool AccountEditorDialog::isCustomType() const { return isCustomAccountType(typeText().toStdString()); }

void AccountEditorDialog::onTypeChanged() {
  // applyAccountTypeChange maps the new text and the current kind and group to the next kind and
  // group.
  const auto next = applyAccountTypeChange({kind_, groupId_}, typeText().toStdString());
  kind_ = next.kind;
  groupId_ = next.groupId;
  refresh();
}

void AccountEditorDialog::refreshSuggestions() {
  // While the accounts load, suggestions come from an empty list.
  const auto* accounts = state_.get(accountsProvider)->value() ? &*state_.get(accountsProvider)->value() : nullptr;
  const auto all = accountTypeSuggestions(accounts ? *accounts : std::vector<Account>{});
  QStringList list;
  for (const auto& s : filterAccountTypeSuggestions(all, typeText().toStdString())) list << QString::fromStdString(s);
  // The model is replaced only when the list differs, because resetting it disturbs an open popup.
  if (suggestions_->stringList() != list) suggestions_->setStringList(list);
  // The arrow offers them all, whatever is typed.
  QStringList every;
  for (const auto& s : all) every << QString::fromStdString(s);
  type_->setPresets(every);
}

void AccountEditorDialog::refresh() {
  const AccountKind eff = effectiveKind();
  const bool custom = isCustomType();
  const auto* groupsValue = state_.get(accountGroupsProvider)->value() ? &*state_.get(accountGroupsProvider)->value() : nullptr;
  const std::vector<AccountGroup> groups = groupsValue ? *groupsValue : std::vector<AccountGroup>{};

  // The group row's visibility depends on the custom flag, the kind and the loaded groups; groups
  // that are still loading count as none.
  const bool showGroup = AccountGroupField::shouldShow(custom, eff, groups);
  group_->setVisible(showGroup);
  // A custom type passes no kind filter to the group field.
  group_->setValues(eff, groupId_, groups, custom ? std::nullopt : std::optional<AccountKind>(eff));

  const AccountFields fields = accountFieldsFor(eff);
  balance_->setLabel(qs(fields.balanceLabel));
  // keptHoldings_ keeps the holdings row visible for a kind without holdings when stored values
  // exist.
  holdings_->setVisible(fields.holdings || keptHoldings_);
  days_->setVisible(fields.days);
  maturityRow_->setVisible(fields.maturity);
  maturity_->setText(maturityValue_ ? QStringLiteral("到期日：") +
                                          QString::fromStdString(formatDate(DateTime::local(
                                              maturityValue_->year(), maturityValue_->month(), maturityValue_->day())))
                                    : QStringLiteral("到期日（可选）"));
  rate_->setLabel(qs(fields.rateLabel));
  // The dialog fits the fields now shown (FormDialog follows its body).
}

// Only quantity and latest price feed the balance; cost price does not. If either text fails to
// parse, the balance is left as typed.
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
  // Opens on the current date when none is set, within 2000-01-01 to 2100-01-01.
  if (auto day = pickDate(this, maturityValue_.value_or(QDate::currentDate()), QDate(2000, 1, 1), QDate(2100, 1, 1),
                          QStringLiteral("到期日")))
    setMaturityDate(*day);
}

bool AccountEditorDialog::confirmKindConflict() {
  // Compares the typed type with kind_; no message means they agree and saving proceeds.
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
  // isVisibleTo works before the dialog is shown, unlike isVisible.
  f.holdingsShown = holdings_->isVisibleTo(this);
  return f;
}

AccountDraft AccountEditorDialog::draft() const { return accountDraftFromForm(form()); }

std::optional<QString> AccountEditorDialog::messageFor(AccountField field) const {
  // What the account held when the editor opened passes as it is (an earlier build's quantity
  // below 0 can be left, or changed).
  const std::optional<AccountDraft> opened = account_ ? std::optional(accountDraftFromForm(shownForm_)) : std::nullopt;
  // The whole draft is validated, and only this field's message is picked out.
  const auto message = messageOf(draft().validate(opened ? &*opened : nullptr), field);
  return message ? std::optional<QString>(qs(*message)) : std::nullopt;
}

bool AccountEditorDialog::save() {
  // Every shown field shows its message (the draft's rules); the first failing one takes focus.
  // The days and the currency are chosen from valid entries; the repository checks them too.
  const bool holdings = holdings_->isVisibleTo(this);
  // Hidden holdings fields are passed as null and are not checked.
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
    // The stored account and the draft of the form as shown let saveEdit write only the changed
    // fields.
    opened.emplace(*account_, accountDraftFromForm(shownForm_));
  } else {
    const auto& ledger = state_.get(currentLedgerProvider)->value();
    // A new account needs a current ledger. Without one, a toast is shown and nothing is written.
    if (!ledger) {
      showToast(this, QStringLiteral("没有当前账本"));
      return false;
    }
    ledgerId = ledger->id;
  }
  // The job captures copies, not the dialog's members. true means the write was started; accept
  // runs only in its success callback.
  state_.write(
      this,
      [opened, ledgerId, d](AppDatabase& db) {
        if (opened) AccountRepository(db).saveEdit(opened->first, opened->second, d);
        else AccountRepository(db).add(*ledgerId, d);
      },
      [this] { accept(); }, {.rowChanged = [this] { reload(); }, .busy = rowButtons()});
  return true;
}

// exec blocks until the dialog closes; the dialog's parent is the context's top-level window when
// there is one.
void showAccountEditor(QWidget* context, AppState& state, const std::optional<Account>& account) {
  AccountEditorDialog dlg(state, account, context ? context->window() : nullptr);
  dlg.exec();
}

}  // namespace vellumar
