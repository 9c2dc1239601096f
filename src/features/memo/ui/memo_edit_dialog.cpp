/*
 * Builds the add and edit form for one diary entry and writes it through MemoRepository. The
 * constructor seeds kind, account, archived and time from the entry, or from defaults and the
 * current time, fills the fields, then snapshots them in shownValues_; save later sends that
 * snapshot together with the current values, so an edit carries only what changed. Account choices
 * come from the account providers and are rebuilt when those change. When the write reports that
 * the row changed elsewhere, reload fetches it again and shows it, while KeptEdits keeps the
 * person's own choices.
 */
#include "features/memo/ui/memo_edit_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/account/providers/account_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/memo/data/memo_repository.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/date_picker.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/field_parts.h"
#include "shared/widgets/form_text_area.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/segmented_buttons.h"
#include "shared/widgets/time_picker.h"
#include "shared/widgets/switch_box.h"

namespace vellumar {

namespace {

constexpr int kFormWidth = 460;

// Pads to two digits: 7 becomes "07", so 9:05 shows as "09:05".
QString twoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

QPushButton* outlinedButton(const QString& icon, const char* name) {
  auto* b = new QPushButton;
  b->setObjectName(QString::fromLatin1(name));
  b->setProperty("variant", "outlined");
  b->setAutoDefault(false);
  b->setIcon(materialIcon(icon, &ColorScheme::primary, 18));
  return b;
}

}  // namespace

// exec blocks until the dialog closes; the dialog lives on this stack frame.
void showMemoEditor(QWidget* parent, AppState& state, const std::optional<InvestmentMemo>& memo) {
  MemoEditDialog dialog(state, memo, parent);
  dialog.exec();
}

// A new entry starts at the current time in local time; an edited one starts at its stored time
// converted to local.
MemoEditDialog::MemoEditDialog(AppState& state, std::optional<InvestmentMemo> memo, QWidget* parent)
    : FormDialog(parent, memo ? QStringLiteral("编辑日记") : QStringLiteral("写日记"), kFormWidth),
      state_(state),
      memo_(std::move(memo)),
      occurred_(memo_ ? memo_->occurredAt.toLocal() : clock::now().toLocal()) {
  setObjectName(QStringLiteral("memoEditDialog"));
  bodyLayout()->setSpacing(12);
  // For a new entry the remaining state keeps its member defaults.
  if (memo_) {
    kind_ = memo_->kind;
    accountId_ = memo_->accountId;
    archived_ = memo_->archived;
  }

  // 1. The kind.
  QStringList kinds;
  // Button i maps back to enums::all()[i], so the labels and the callback share one order.
  for (InvestmentMemoKind k : enums::all<InvestmentMemoKind>()) kinds << labelOf(k);
  kindButtons_ = new SegmentedButtons(kinds, int(enums::index(kind_)),
                                      [this](int i) { selectKind(enums::all<InvestmentMemoKind>()[i]); });
  kindButtons_->setObjectName(QStringLiteral("kindButtons"));
  bodyLayout()->addWidget(kindButtons_, 0, Qt::AlignLeft);

  // 2. Date and time, side by side.
  dateButton_ = outlinedButton(QStringLiteral("calendar_today"), "dateButton");
  connect(dateButton_, &QPushButton::clicked, this, [this] { pickDate(); });
  timeButton_ = outlinedButton(QStringLiteral("schedule"), "timeButton");
  connect(timeButton_, &QPushButton::clicked, this, [this] { pickTime(); });
  auto* when = new QHBoxLayout;
  when->setSpacing(8);
  when->addWidget(dateButton_);
  when->addWidget(timeButton_);
  when->addStretch(1);
  addLayout(when);

  // 3-4. Title and body, checked as the store checks them.
  title_ = add(new FormTextField(QStringLiteral("标题（可空）"), {}, [](const QString& t) -> std::optional<QString> {
    // The title counts UTF-16 units after trimming, so surrounding spaces never push it over the
    // limit.
    if (text::utf16Length(text::trim(str(t))) > MemoRepository::kMaxTitleUnits) return qs(MemoRepository::kTitleTooLong);
    return std::nullopt;
  }));
  title_->setObjectName(QStringLiteral("titleField"));
  body_ = add(new FormTextArea(QStringLiteral("正文"), 4, 8, {}, [](const QString& t) -> std::optional<QString> {
    // A body of only whitespace counts as empty.
    if (text::trim(str(t)).empty()) return qs(MemoRepository::kEmptyBody);
    return std::nullopt;
  }));
  body_->setObjectName(QStringLiteral("bodyField"));

  // 5. The account.
  auto* accountRow = new QWidget;
  auto* accountCol = fieldColumn(accountRow, QStringLiteral("账户（可空）"));
  account_ = new QComboBox;
  account_->setObjectName(QStringLiteral("accountBox"));
  configureDropdown(account_);
  accountCol->addWidget(account_);
  connect(account_, &QComboBox::activated, this, [this](int i) {
    // Index 0 is "不选", which maps to no account; the bounds check ignores indices not in
    // accountIds_.
    if (i >= 0 && i < int(accountIds_.size())) chooseAccount(accountIds_[i]);
  });
  addRow(accountRow);

  // 6. The symbol; 7. archived.
  symbol_ = add(new FormTextField(QStringLiteral("标的（可空）")));
  symbol_->setObjectName(QStringLiteral("symbolField"));
  archivedSwitch_ = add(new SwitchBox(QStringLiteral("归档")));
  archivedSwitch_->setObjectName(QStringLiteral("archivedSwitch"));
  archivedSwitch_->setChecked(archived_);
  connect(archivedSwitch_, &QCheckBox::toggled, this, [this](bool on) { archived_ = on; });

  // Filled before the snapshot below, so untouched fields compare equal to it.
  if (memo_) {
    title_->setText(qs(memo_->title));
    body_->setText(qs(memo_->body));
    symbol_->setText(qs(memo_->symbol));
  }
  shownValues_ = values();

  addCancelButton();
  save_ = addButton(QStringLiteral("保存"), Primary, "saveButton");
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  // Ctrl+S / Meta+S save from any field, also while a save runs (it then returns at once).
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::META | Qt::Key_S)}) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { save(); });
  }

  updateDateTimeButtons();
  refreshAccounts();
  // Rebuilds the drop-down whenever the accounts or their display names change.
  onProvidersChanged(this, {state_.get(accountsProvider), state_.get(accountDisplayNamesProvider)},
                     [this] { refreshAccounts(); });
  // What the person chose outside the text fields stays chosen over a reload, as typed text does.
  kept_.choice(
      kindButtons_, [this] { return kind_; }, [this](InvestmentMemoKind k) { selectKind(k); },
      [](InvestmentMemoKind k) { return labelOf(k); });
  kept_.choice(
      timeButton_, [this] { return occurred_; },
      [this](const DateTime& at) {
        occurred_ = at;
        updateDateTimeButtons();
      },
      [](const DateTime& at) { return qs(formatDateTime(at)); });
  kept_.choice(
      account_->parentWidget(), [this] { return accountId_; }, [this](std::optional<int64_t> id) { chooseAccount(id); },
      [this](std::optional<int64_t> id) {
        const auto at = std::find(accountIds_.begin(), accountIds_.end(), id);
        return at == accountIds_.end() ? QString() : account_->itemText(int(at - accountIds_.begin()));
      });
  kept_.choice(
      archivedSwitch_, [this] { return archived_; }, [this](bool on) { archivedSwitch_->setChecked(on); },
      [](bool on) { return on ? QStringLiteral("已归档") : QStringLiteral("未归档"); });
  // Called once every choice is registered, after the initial values are in place.
  kept_.markShown();
  refit();
}

MemoEditDialog::~MemoEditDialog() = default;

// Updates the state and the buttons together; the SegmentedButtons callback and kept_ both come
// through here.
void MemoEditDialog::selectKind(InvestmentMemoKind kind) {
  kind_ = kind;
  kindButtons_->setSelected(int(enums::index(kind)));
}

void MemoEditDialog::applyPickedDate(int year, int month, int day) {
  // Keeps hour and minute; for example, 14:30 on the 3rd with the 9th picked gives 14:30 on the
  // 9th.
  occurred_ = DateTime::local(year, month, day, occurred_.hour(), occurred_.minute());
  updateDateTimeButtons();
}

void MemoEditDialog::applyPickedTime(int hour, int minute) {
  occurred_ = DateTime::local(occurred_.year(), occurred_.month(), occurred_.day(), hour, minute);
  updateDateTimeButtons();
}

void MemoEditDialog::pickDate() {
  // The picker opens at the entry's day; cancelling leaves occurred_ unchanged.
  const auto day = vellumar::pickDate(this, QDate(occurred_.year(), occurred_.month(), occurred_.day()),
                                      QDate(2000, 1, 1), QDate(2100, 1, 1));
  if (day) applyPickedDate(day->year(), day->month(), day->day());
}

void MemoEditDialog::pickTime() {
  const auto t = vellumar::pickTime(this, QTime(occurred_.hour(), occurred_.minute()));
  if (t) applyPickedTime(t->hour(), t->minute());
}

void MemoEditDialog::chooseAccount(std::optional<int64_t> id) {
  accountId_ = id;
  // Refreshing reselects the drop-down row that matches the new id.
  refreshAccounts();
}

void MemoEditDialog::updateDateTimeButtons() {
  dateButton_->setText(qs(formatDate(occurred_)));
  timeButton_->setText(twoDigits(occurred_.hour()) + QStringLiteral(":") + twoDigits(occurred_.minute()));
}

void MemoEditDialog::refreshAccounts() {
  // Falls back to no accounts while the provider holds no value.
  const std::vector<Account> accounts = state_.get(accountsProvider)->valueOr({});
  const auto masked = state_.get(accountDisplayNamesProvider)->valueOr(std::nullopt);
  // Slot 0 is always "不选" with no id, so ids and names line up with the drop-down's rows. Example:
  // accounts 5 and 9 give ids {none, 5, 9}; with accountId_ 9 the chosen row is 2.
  std::vector<std::optional<int64_t>> ids{std::nullopt};
  QStringList names{QStringLiteral("不选")};
  for (const Account& a : accounts) {
    ids.push_back(a.id);
    // The default iterator is never compared, since masked is checked first.
    auto m = masked ? masked->find(a.id) : decltype(masked->end()){};
    names << qs(masked && m != masked->end() ? m->second : a.name);
  }
  // Built anew whenever the entries change (the accounts arrived, one was renamed), keeping the
  // chosen account when it is still there.
  const auto found = std::find(ids.begin(), ids.end(), accountId_);
  // No account, or one no longer listed, selects row 0.
  const int chosen = accountId_ && found != ids.end() ? int(found - ids.begin()) : 0;
  QStringList shown;
  for (int i = 0; i < account_->count(); ++i) shown << account_->itemText(i);
  // Clearing only on a real change avoids resetting the drop-down when the providers fire with the
  // same data.
  if (ids != accountIds_ || names != shown) {
    accountIds_ = ids;
    account_->clear();
    account_->addItems(names);
  }
  account_->setCurrentIndex(chosen);
}

// Only the flag is set here; save() reads it to ignore repeated calls.
void MemoEditDialog::setSaving(bool on) {
  // The write holds the buttons (and gives the focus back to "保存" when it ends).
  saving_ = on;
}

MemoValues MemoEditDialog::values() const {
  return {.occurredAt = occurred_,
          .kind = kind_,
          .body = str(body_->text()),
          .title = str(title_->text()),
          .accountId = accountId_,
          .symbol = str(symbol_->text()),
          .archived = archived_};
}

void MemoEditDialog::reload() {
  // A new entry has no stored row to reload.
  if (!memo_) return;
  state_.read<std::optional<InvestmentMemo>>(
      this, [id = memo_->id](AppDatabase& db) { return MemoRepository(db).byId(id); },
      [this](std::optional<InvestmentMemo> stored) {
        // A row that is gone leaves the fields as they are; otherwise the stored row is shown
        // inside keepOver, so the person's kept choices are put back over it.
        if (stored) kept_.keepOver([&] { showStored(*stored); });
      });
}

void MemoEditDialog::showStored(const InvestmentMemo& row) {
  const InvestmentMemo* stored = &row;
  // memo_ becomes the stored row, so the next save edits over it and not over the entry first
  // opened.
  memo_ = row;
  occurred_ = stored->occurredAt.toLocal();
  kind_ = stored->kind;
  accountId_ = stored->accountId;
  archived_ = stored->archived;
  kindButtons_->setSelected(int(enums::index(kind_)));
  title_->setText(qs(stored->title));
  body_->setText(qs(stored->body));
  symbol_->setText(qs(stored->symbol));
  archivedSwitch_->setChecked(archived_);
  updateDateTimeButtons();
  refreshAccounts();
  // A new baseline: the next save compares against the row as it is now shown.
  shownValues_ = values();
}

void MemoEditDialog::save() {
  // Repeated calls while a write is in flight, from the button or a shortcut, return here.
  if (saving_) return;
  bool ok = title_->validate();
  // Written so the body is validated even when the title fails, and both fields show their errors.
  ok = body_->validate() && ok;
  if (!ok) return;
  auto* ledger = state_.get(currentLedgerProvider);
  // Without a loaded current ledger nothing is saved and no message is shown.
  if (!ledger->hasData()) return;
  // saving_ is cleared only on failure; on success accept closes the dialog, and a changed row
  // calls reload.
  setSaving(true);
  // The values are captured now and passed by copy into the write.
  const MemoValues now = values();
  const int64_t ledgerId = ledger->value()->id;
  // An edit writes only what the user changed, and only over the entry as it was shown.
  state_.write(
      this,
      [opened = memo_, shown = shownValues_, now, ledgerId](AppDatabase& db) {
        // The lambda holds copies only, so the database side never touches the dialog.
        MemoRepository repo(db);
        // opened is the entry as first opened or last reloaded; shown and now let saveEdit write
        // only the differences.
        if (opened) repo.saveEdit(*opened, shown, now);
        else repo.add(ledgerId, now);
      },
      [this] { accept(); },
      {.rowChanged = [this] { reload(); }, .busy = rowButtons(), .failed = [this] { setSaving(false); }});
}

}  // namespace vellumar
