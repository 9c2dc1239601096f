#include "features/transaction/ui/tx_editor_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/db/app_database.h"
#include "core/error_text.h"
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

QStringList typeLabels() {
  QStringList labels;
  for (TxType t : typeOrder()) labels << labelOf(t);
  return labels;
}

template <class W>
W* shown(W* w) {
  return w && !w->isHidden() ? w : nullptr;
}

// The write with the words of its refusal kept for the dialog, as the person reads them.
std::function<void(AppDatabase&)> keepingWords(std::shared_ptr<QString> words, std::function<void(AppDatabase&)> work) {
  return [words = std::move(words), work = std::move(work)](AppDatabase& db) {
    try {
      work(db);
    } catch (const std::exception& e) {
      *words = qs(errorText(e));
      throw;
    }
  };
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

  typeButtons_ = named(new SegmentedButtons(typeLabels(), int(enums::index(form_.type)),
                                            [this](int i) { selectType(typeOrder()[i]); }),
                       "txTypeButtons");
  bodyLayout()->addWidget(typeButtons_, 0, Qt::AlignLeft);
  amount_ = add(named(new MoneyField(QStringLiteral("金额"), {.autofocus = true, .onSubmit = [this] { save(false); }}),
                      "amountField"));
  // Every field is made once; the type and the chosen accounts decide which are shown.
  category_ = add(new CategoryDropdown(CategoryTree{}, CategoryType::expense, std::nullopt,
                                       [this](auto id) { chooseCategory(id); }));
  account_ = add(named(new AccountDropdown(QStringLiteral("账户（可不选）"), {}, std::nullopt,
                                           [this](auto id) { chooseAccount(id); }, true),
                       "accountField"));
  source_ = add(named(new AccountDropdown(QStringLiteral("转出账户"), {}, std::nullopt,
                                          [this](auto id) { chooseAccount(id); }, false),
                      "sourceAccountField"));
  target_ = add(named(new AccountDropdown(QStringLiteral("转入账户"), {}, std::nullopt,
                                          [this](auto id) { chooseTargetAccount(id); }, false),
                      "targetAccountField"));
  targetAmount_ = add(named(new MoneyField(QStringLiteral("转入金额")), "targetAmountField"));
  // An arriving amount stored within one currency (by an earlier build, or before an account's
  // currency changed) is shown as stored, with why it cannot be typed over and when it goes.
  arrivingNote_ = addNote(*this, QStringLiteral("保留记下时的转入金额，不能修改；改动金额或账户后，按转出金额转入"),
                          "storedArrivingNote");
  dateButton_ = named(new DateButton([this] { pickDate(); }), "dateButton");
  counterparty_ = named(new FormTextField(QStringLiteral("交易对象（可选）"), QStringLiteral("如：超市、房东")),
                        "counterpartyField");
  addFieldRow(*this, {{dateButton_, 0}, {counterparty_, 1}});
  note_ = add(named(new FormTextField(QStringLiteral("备注（可选）"), QStringLiteral("如：和同事午饭")), "noteField"));
  returnedLine_ = addActionLine(*this, QStringLiteral("取回"), "returnedEntry", [this] { takeBackReturned(); });
  // Its line keeps its room while empty, so the buttons stay where they are as saves come and go.
  saving_ = addNote(*this, QString(), "savingNote");
  saving_->setMinimumHeight(saving_->fontMetrics().height());

  addCancelButton();
  if (!editing()) {
    saveAgain_ = addButton(QStringLiteral("保存并再记一笔"), Text, "saveAgainButton");
    // Ctrl+Enter from any field: the next entry follows without a reach for the mouse.
    pressWithKeys(saveAgain_, {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
                  "saveAgainShortcut", QStringLiteral("Ctrl+Enter"));
    connect(saveAgain_, &QPushButton::clicked, this, [this] { save(true); });
  }
  save_ = addButton(QStringLiteral("保存"), Primary, "saveButton");
  pressOnEnterWhenFocused(save_);
  connect(save_, &QPushButton::clicked, this, [this] { save(false); });

  // The rules are the draft's: each field shows the draft's message for it.
  amount_->setFormRule([this] { return messageFor(TxField::amount); });
  category_->setFormRule([this] { return messageFor(TxField::category); });
  source_->setFormRule([this] { return messageFor(TxField::account); });
  target_->setFormRule([this] { return messageFor(TxField::toAccount); });
  targetAmount_->setFormRule([this] { return messageFor(TxField::toAmount); });
  // Each field that can show a message keeps the line for it: no row moves as messages come and go.
  for (QWidget* field : std::initializer_list<QWidget*>{amount_, category_, source_, target_, targetAmount_})
    reserveFieldErrorRoom(field);
  // The stored arriving amount stays only while the amount is the row's: the field follows it.
  connect(amount_->edit(), &QLineEdit::textChanged, this, [this] { showArrivingAmount(offeredAccounts()); });
  // Enter on the account picker saves, as in the amount and the note (an open list takes it first).
  submitOnEnter(account_->combo(), [this] { save(false); });
  counterparty_->edit()->setObjectName(QStringLiteral("counterpartyEdit"));
  note_->edit()->setObjectName(QStringLiteral("noteEdit"));
  connect(note_->edit(), &QLineEdit::returnPressed, this, [this] { save(false); });

  if (record_) showRecordTexts(*record_);
  updateDateButton();
  refreshFields();
  // The lists follow their providers while the dialog is open (a balance after a save, a renamed
  // category); the fields stay, only their entries change.
  onProvidersChanged(this, {state_.get(accountsProvider), state_.get(categoryTreeProvider)}, [this] { refreshFields(); });
  shownForm_ = form();
  if (editing()) {
    keepChoices();
    kept_.markShown();
  }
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
        if (stored) kept_.keepOver([&] { showStored(*stored); });
      });
}

void TxEditorDialog::showStored(const TxRecord& row) {
  takeRecord(row);
  showRecordTexts(row);
  typeButtons_->setSelected(int(enums::index(form_.type)));
  updateDateButton();
  refreshFields();
  shownForm_ = form();  // the row as stored now: what differs from it is the person's change
}

void TxEditorDialog::keepChoices() {
  using Id = std::optional<int64_t>;
  auto entryText = [](const PickerField* field) { return [field](Id id) { return field->entryText(id); }; };
  // The type first: choosing one clears the category, which comes back after it.
  kept_.choice(
      typeButtons_, [this] { return form_.type; },
      [this](TxType type) {
        form_.type = type;
        typeButtons_->setSelected(int(enums::index(type)));
        refreshFields();
      },
      [](TxType type) { return labelOf(type); });
  kept_.choice(
      category_, [this] { return form().categoryId; }, [this](Id id) { chooseCategory(id); }, entryText(category_));
  // One account under two fields (expense and income, or a transfer's source): the shown one says it.
  for (AccountDropdown* field : {account_, source_})
    kept_.choice(field, [this] { return form_.accountId; }, [this](Id id) { chooseAccount(id); }, entryText(field));
  kept_.choice(
      target_, [this] { return form_.toAccountId; }, [this](Id id) { chooseTargetAccount(id); }, entryText(target_));
  kept_.choice(
      dateButton_->parentWidget(), [this] { return form_.occurredAt; },
      [this](const DateTime& at) {
        form_.occurredAt = at;
        updateDateButton();
      },
      [](const DateTime& at) { return qs(formatDate(at)); });
}

void TxEditorDialog::showForm(const TxForm& f) {
  form_.type = f.type;
  form_.categoryId = f.categoryId;
  form_.accountId = f.accountId;
  form_.toAccountId = f.toAccountId;
  form_.occurredAt = f.occurredAt;
  typeButtons_->setSelected(int(enums::index(form_.type)));
  amount_->setText(qs(f.amountText));
  targetAmount_->setText(qs(f.toAmountText));
  note_->setText(qs(f.note));
  counterparty_->setText(qs(f.counterparty));
  updateDateButton();
  refreshFields();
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
  // An edit is one save: its buttons are held while it runs.
  if (editing() && inFlight_ > 0) return;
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
  const TxForm sent = form();
  const TxDraft d = txDraftFromForm(sent, accounts, ledger.baseCurrency);
  ++inFlight_;

  if (editing()) {
    // Nothing can be typed while the edit is stored, so nothing typed is lost when it closes.
    const std::pair<TxRecord, TxDraft> opened{*record_, txDraftFromForm(shownForm_, accounts, ledger.baseCurrency)};
    bodyWidget()->setEnabled(false);
    updateSavingNote();
    auto ended = [this] {
      --inFlight_;
      bodyWidget()->setEnabled(true);
      updateSavingNote();
    };
    // An edit that finds the row changed since it was shown writes nothing and shows the new row.
    auto words = std::make_shared<QString>();
    state_.write(
        this,
        keepingWords(words,
                     [opened, d](AppDatabase& db) { TransactionRepository(db).saveEdit(opened.first, opened.second, d); }),
        [this, ended] {
          ended();
          accept();
        },
        {.rowChanged = [this] { reload(); },
         .busy = rowButtons(),
         .failed =
             [this, ended, words] {
               ended();
               sayWhyStillOpen(*words);
               if (!stillOpen_.isEmpty()) showInBody(saving_);
               save_->setFocus();
             }});
    return;
  }

  // The entry leaves the fields now: the next one is typed while this one is stored, and entries
  // sent meanwhile land one after another in the order they were sent.
  clearEntryTexts();
  if (!again) closeAfterSave_ = true;
  amount_->edit()->setFocus();
  updateSavingNote();
  auto words = std::make_shared<QString>();
  state_.write(
      this, keepingWords(words, [d, ledgerId = ledger.id](AppDatabase& db) { TransactionRepository(db).add(ledgerId, d); }),
      [this, again] { landed(again); },
      {.failed = [this, sent, words] { refused(sent, *words); }});
}

void TxEditorDialog::landed(bool again) {
  --inFlight_;
  updateSavingNote();
  if (again) showToast(this, QStringLiteral("已保存，继续记下一笔"));
  closeWhenDone();
  // Kept open over a next entry typed meanwhile: the save is said all the same.
  if (!again && isVisible()) showToast(this, QStringLiteral("已保存"));
}

void TxEditorDialog::refused(const TxForm& sent, const QString& words) {
  --inFlight_;
  // The person reads why first; nothing closes over a refused entry.
  sayWhyStillOpen(words);
  closeAfterSave_ = false;
  if (!hasTypedEntry() && returned_.empty()) {
    showForm(sent);
    save_->setFocus();
  } else {
    returned_.push_back({sent, words});
  }
  showReturned();
  updateSavingNote();
  // The line that says what waits, or why the dialog stayed, stands in view on a small screen too.
  if (!stillOpen_.isEmpty()) showInBody(saving_);
  else if (!returned_.empty()) showInBody(returnedLine_.line);
}

void TxEditorDialog::takeBackReturned() {
  if (returned_.empty()) return;
  Returned first = std::move(returned_.front());
  returned_.erase(returned_.begin());
  // What the fields hold waits in its place: nothing typed is dropped.
  if (hasTypedEntry()) returned_.push_back({form(), QString()});
  showForm(first.form);
  showReturned();
  save_->setFocus();
}

void TxEditorDialog::showReturned() {
  returnedLine_.line->setVisible(!returned_.empty());
  if (returned_.empty()) return;
  // A refused entry was not saved; one set aside to make room in the fields was never sent.
  returnedLine_.text->setText(
      (returned_.front().words.isEmpty() ? QStringLiteral("未发送：") : QStringLiteral("未保存：")) + waitingEntries());
}

QString TxEditorDialog::waitingEntries() const {
  const Returned& first = returned_.front();
  QString text = qs(first.form.amountText);
  if (!first.form.note.empty()) text += QStringLiteral(" · ") + qs(first.form.note);
  if (!first.words.isEmpty()) text += QStringLiteral("（") + first.words + QStringLiteral("）");
  if (returned_.size() > 1) text += QStringLiteral("，另有 %1 笔").arg(returned_.size() - 1);
  return text;
}

void TxEditorDialog::closeWhenDone() {
  if (inFlight_ > 0) return;
  const bool asked = closeAsked_;
  const bool close = closeAfterSave_ && !hasTypedEntry() && returned_.empty();
  closeAsked_ = closeAfterSave_ = false;
  updateSavingNote();
  if (asked) {
    // The close asked for while the saves ran goes as Escape goes now: entries waiting on their
    // line go only when the person says so. Asked once the save's own call has returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (isVisible()) reject();
        },
        Qt::QueuedConnection);
  } else if (close) {
    accept();
  }
}

void TxEditorDialog::reject() {
  if (inFlight_ > 0) {
    closeAsked_ = true;
    updateSavingNote();
    return;
  }
  // Entries waiting on their line go with the dialog: only when the person says so.
  if (!returned_.empty() &&
      !confirmDialog(this, QStringLiteral("放弃未保存的流水"),
                     QStringLiteral("还有 %1 笔流水没有保存：%2。关闭后不再保留。")
                         .arg(returned_.size())
                         .arg(waitingEntries()),
                     {QStringLiteral("放弃并关闭"), true}))
    return;
  FormDialog::reject();
}

void TxEditorDialog::sayWhyStillOpen(const QString& words) {
  if (!closeAsked_) return;
  closeAsked_ = false;
  // A close asked for while the save ran did not happen: the dialog says why until the person acts.
  stillOpen_ = QStringLiteral("未关闭：保存未成功") + (words.isEmpty() ? QString() : QStringLiteral("（") + words + QStringLiteral("）"));
  QPointer<TxEditorDialog> self(this);
  onNextAct(this, [self] {
    if (!self) return;
    self->stillOpen_.clear();
    self->updateSavingNote();
  });
  updateSavingNote();
}

void TxEditorDialog::updateSavingNote() {
  if (inFlight_ == 0) {
    saving_->setText(stillOpen_);
    return;
  }
  QString text = inFlight_ > 1 ? QStringLiteral("正在保存 %1 笔…").arg(inFlight_) : QStringLiteral("正在保存…");
  if (closeAsked_) text += QStringLiteral("保存后关闭");
  saving_->setText(text);
}

bool TxEditorDialog::hasTypedEntry() const {
  return !amount_->text().trimmed().isEmpty() || !note_->text().trimmed().isEmpty() ||
         !counterparty_->text().trimmed().isEmpty();
}

void TxEditorDialog::clearEntryTexts() {
  amount_->setText(QString());
  note_->setText(QString());
  counterparty_->setText(QString());
}

QLabel* TxEditorDialog::savingNote() const { return saving_->text().isEmpty() ? nullptr : saving_; }
QLabel* TxEditorDialog::returnedNote() const { return returnedLine_.line->isHidden() ? nullptr : returnedLine_.text; }
QPushButton* TxEditorDialog::takeBackButton() const {
  return returnedLine_.line->isHidden() ? nullptr : returnedLine_.button;
}

}  // namespace vellumar
