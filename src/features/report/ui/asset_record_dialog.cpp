/*
 * Edits one period's asset record: net worth, surplus, income, expense and note. Each amount field
 * checks itself with the form's own rule for that field. When opened, the dialog tries to prefill
 * from the ledger, accounts, balance history, the period's transactions and the rates. If an input
 * is not ready, it tries again on each change until it fills or the user types. Saving writes a
 * new record or an edit over the values as shown. A change made elsewhere reloads the stored
 * record, and deleting goes through confirmDeleteAssetRecord.
 */
#include "features/report/ui/asset_record_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "features/account/providers/account_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/report/data/asset_record_repository.h"
#include "features/report/domain/asset_record_calc.h"
#include "features/report/providers/report_providers.h"
#include "shared/state/settings_providers.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

using FieldError = std::optional<std::string> AssetRecordForm::Errors::*;
using FieldText = std::string AssetRecordForm::*;

// A field's message is the form's message for that field alone.
FormTextField::Validator fieldRule(FieldText text, FieldError error) {
  // The field's text is set in an otherwise blank form, so only what validate reports for this
  // field with all other fields empty counts.
  return [text, error](const QString& typed) -> std::optional<QString> {
    AssetRecordForm f;
    f.*text = str(typed);
    const auto e = f.validate();
    if (const auto& m = e.*error) return qs(*m);
    return std::nullopt;
  };
}

FormTextField* amountField(FormDialog* dlg, const QString& label, FieldText text, FieldError error,
                           const char* name) {
  // The "0" is the placeholder; the field starts empty.
  auto* f = dlg->add(new FormTextField(label, QStringLiteral("0"), fieldRule(text, error)));
  f->setObjectName(QString::fromLatin1(name));
  f->edit()->setAccessibleName(label);
  f->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  return f;
}

}  // namespace

AssetRecordDialog::AssetRecordDialog(AppState& state, std::string period, std::optional<AssetRecord> record,
                                     QWidget* parent)
    : FormDialog(parent, qs(assetPeriodLabel(period)) + QStringLiteral("资产记录"), 360),
      state_(state),
      period_(std::move(period)),
      record_(std::move(record)) {
  setObjectName(QStringLiteral("assetRecordDialog"));
  bodyLayout()->setSpacing(8);
  netWorth_ = amountField(this, QStringLiteral("净资产（只算金融资产，不含房产）"), &AssetRecordForm::netWorth,
                          &AssetRecordForm::Errors::netWorth, "netWorthField");
  surplus_ = amountField(this, QStringLiteral("结余（可空）"), &AssetRecordForm::surplus,
                         &AssetRecordForm::Errors::surplus, "surplusField");
  auto* explain = add(new QLabel(QStringLiteral("当年收入减去日常支出，不含买房等大额支出")));
  explain->setProperty("role", "bodySmall");
  explain->setWordWrap(true);
  income_ = amountField(this, QStringLiteral("收入（可空）"), &AssetRecordForm::income,
                        &AssetRecordForm::Errors::income, "incomeField");
  expense_ = amountField(this, QStringLiteral("支出（可空）"), &AssetRecordForm::expense,
                         &AssetRecordForm::Errors::expense, "expenseField");
  note_ = add(new FormTextField(QStringLiteral("备注（可空）"), QStringLiteral("如买房首付、装修")));
  note_->setObjectName(QStringLiteral("noteField"));
  note_->edit()->setAccessibleName(QStringLiteral("备注（可空）"));

  // Only an existing record can be deleted, so a new one gets no delete button.
  if (record_) {
    delete_ = addButton(QStringLiteral("删除"), DangerText, "deleteButton");
    connect(delete_, &QPushButton::clicked, this, &AssetRecordDialog::remove);
  }
  addCancelButton();
  QPushButton* ok = addButton(QStringLiteral("保存"), Primary, "saveButton");
  connect(ok, &QPushButton::clicked, this, &AssetRecordDialog::save);

  tryPrefill();
  // The values after prefilling are the baseline for saveEdit, so only fields changed after this
  // are written.
  if (record_) shownValues_ = form().values();
  // When the first try filled the fields, no watching is set up at all.
  if (!filled_) {
    // Typing before the proposal arrives keeps what was typed: no proposal is filled in then.
    for (FormTextField* f : {netWorth_, surplus_, income_, expense_, note_})
      connect(f->edit(), &QLineEdit::textEdited, this, [this] { filled_ = true; });
    // The proposal waits for its inputs; each arrival tries again until the fields are filled.
    onProvidersChanged(this,
                       {state_.get(currentLedgerProvider), state_.get(accountsProvider),
                        state_.get(balanceHistoryProvider), state_.get(periodTxProvider, period_),
                        state_.get(fxTableProvider)},
                       [this] { tryPrefill(); });
  }
  // Deferred to the event loop, so focus is set once exec has shown the dialog.
  QTimer::singleShot(0, netWorth_->edit(), [e = netWorth_->edit()] { e->setFocus(); });
  kept_.markShown();
  refit();
}

void AssetRecordDialog::tryPrefill() {
  if (filled_) return;
  auto* ledger = state_.get(currentLedgerProvider);
  auto* accounts = state_.get(accountsProvider);
  auto* balances = state_.get(balanceHistoryProvider);
  auto* txs = state_.get(periodTxProvider, period_);
  // Each input is passed as a pointer, or null while it has no value.
  auto valueOf = [](auto* p) { return p->hasData() && p->value() ? &*p->value() : nullptr; };
  FxTablePtr fx = state_.get(fxTableProvider)->valueOr(nullptr);
  if (!fx) fx = std::make_shared<FxTable>();
  std::optional<AssetRecordForm> f;
  // A proposal that cannot be computed (an amount beyond range) leaves the fields empty.
  runWithToast(this, [&] {
    f = assetRecordPrefill(period_, record_, valueOf(ledger), valueOf(accounts), valueOf(balances), valueOf(txs), *fx,
                           clock::now());
  });
  // With no proposal the fields stay as they are, and a later provider change tries again.
  if (!f) return;
  netWorth_->setText(qs(f->netWorth));
  surplus_->setText(qs(f->surplus));
  income_->setText(qs(f->income));
  expense_->setText(qs(f->expense));
  note_->setText(qs(f->note));
  filled_ = true;
}

AssetRecordForm AssetRecordDialog::form() const {
  AssetRecordForm f;
  f.netWorth = str(netWorth_->text());
  f.surplus = str(surplus_->text());
  f.income = str(income_->text());
  f.expense = str(expense_->text());
  f.note = str(note_->text());
  return f;
}

void AssetRecordDialog::save() {
  // Every field is validated, with no short-circuit, so each one shows its own message in one
  // press.
  bool valid = netWorth_->validate();
  valid = surplus_->validate() && valid;
  valid = income_->validate() && valid;
  valid = expense_->validate() && valid;
  if (!valid) return;
  auto* ledger = state_.get(currentLedgerProvider);
  // With no current ledger nothing is written and the dialog stays open.
  if (!ledger->hasData() || !ledger->value()) return;
  const AssetRecordValues values = form().values();
  // A new record with every field empty is refused with a toast; an existing one goes to the
  // store, which deletes it.
  if (!record_ && values.isEmpty()) {
    showToast(this, qs(kEmptyAssetRecordMessage));
    return;
  }
  // An existing record saved all empty is deleted by the store. An edit writes only what the user
  // changed, and only over the record as it was shown.
  const int64_t ledgerId = ledger->value()->id;
  state_.write(
      this,
      [opened = record_, shown = shownValues_, values, ledgerId, period = period_](AppDatabase& db) {
        AssetRecordRepository repo(db);
        if (opened) repo.saveEdit(*opened, shown, values);
        else repo.save(ledgerId, period, values);
      },
      [this] { accept(); }, {.rowChanged = [this] { reload(); }, .busy = rowButtons()});
}

void AssetRecordDialog::reload() {
  // Only an opened record can be reloaded; a new one has nothing stored to compare with.
  if (!record_) return;
  state_.read<std::optional<AssetRecord>>(
      this,
      [ledgerId = record_->ledgerId, period = record_->period](AppDatabase& db) {
        return AssetRecordRepository(db).find(ledgerId, period);
      },
      [this](std::optional<AssetRecord> stored) {
        // If the record is gone, nothing changes; keepOver decides how the stored values replace
        // the shown ones.
        if (stored) kept_.keepOver([&] { showStored(*stored); });
      });
}

void AssetRecordDialog::showStored(const AssetRecord& stored) {
  // The stored record becomes the opened one, and its values become the new baseline, so the next
  // save edits over what is now shown.
  record_ = stored;
  const AssetRecordForm f = AssetRecordForm::fromRecord(stored);
  netWorth_->setText(qs(f.netWorth));
  surplus_->setText(qs(f.surplus));
  income_->setText(qs(f.income));
  expense_->setText(qs(f.expense));
  note_->setText(qs(f.note));
  shownValues_ = form().values();
}

void AssetRecordDialog::remove() {
  if (!record_) return;
  confirmDeleteAssetRecord(this, state_, *record_, [this] { accept(); }, [this] { reload(); });
}

void confirmDeleteAssetRecord(QWidget* parent, AppState& state, const AssetRecord& shown, std::function<void()> done,
                              std::function<void()> refused) {
  std::vector<QPointer<QWidget>> busy;
  // Buttons are marked busy only when the parent is a FormDialog; any other parent passes none.
  if (auto* form = qobject_cast<FormDialog*>(parent)) busy = form->rowButtons();
  confirmRemoveShown<AssetRecord>(
      parent, state, shown,
      {.title = QStringLiteral("删除记录"),
       .question =
           [](const AssetRecord& r) {
             return QStringLiteral("删除 ") + qs(assetPeriodLabel(r.period)) + QStringLiteral("资产记录？");
           },
       .changedNote = QStringLiteral("这条资产记录已被其他程序修改，已重新载入。"),
       .remove = [](AppDatabase& db, const AssetRecord& r) { AssetRecordRepository(db).removeShown(r); },
       .removed = std::move(done),
       .busy = std::move(busy),
       .refused = std::move(refused)});
}

void showAssetRecordDialog(QWidget* parent, AppState& state, const std::string& period,
                           std::optional<AssetRecord> record) {
  // Runs modally; the dialog lives only for this call.
  AssetRecordDialog dialog(state, period, std::move(record), parent);
  dialog.exec();
}

}  // namespace vellumar
