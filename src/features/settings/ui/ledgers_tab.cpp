/*
 * Builds the ledger dialog, the ledger editor and the "账本" settings tab. showLedgerDialog and
 * LedgerEditor share addLedgerFields, so both show a name field capped at kLedgerNameMax and a
 * currency combo filled by offerCurrencies. LedgerEditor keeps the ledger as opened (opened_) and
 * the values its fields showed (shown_). save hands both, with the new values, to
 * LedgerRepository::saveEdit through saveEdited, with reload as the refetch; showStored then swaps
 * in the stored row inside kept_.keepOver. LedgersTab rebuilds its card list whenever the ledgers
 * or the current-ledger id change, and its writes go through AppState.
 */
#include "features/settings/ui/ledgers_tab.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "core/db/app_database.h"
#include "core/utils/text.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/ledger/domain/ledger_name.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/settings/domain/currency_choices.h"
#include "features/settings/ui/settings_kit.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/icons.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/card_list.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/form_rows.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

// The widgets addLedgerFields creates, handed back so the caller can read them; currencyColumn is
// the column that kept_ in LedgerEditor registers for the currency choice.
struct LedgerFields {
  QLineEdit* name;
  QComboBox* currency;
  QWidget* currencyColumn;
};

// A field's label over its input in a column of its own, where a stored value can stand under it.
QWidget* labelledColumn(FormDialog& dlg, const QString& label, QWidget* input) {
  auto* field = new QWidget;
  auto* col = new QVBoxLayout(field);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  QLabel* title = roleLabel(label, "fieldLabel", field);
  col->addWidget(title);
  col->addWidget(input);
  nameByLabel(title, input);
  dlg.add(field);
  return field;
}

// The combo is cleared first, so repeated calls never pile up items. If alsoOffered is not already
// an item it is appended. For example, choices for "CNY" that lack "JPY", with alsoOffered "JPY",
// end with "JPY" as the last item, so a code the person chose stays selectable after a reload.
void offerCurrencies(QComboBox* combo, const QString& current, const QString& alsoOffered = {}) {
  combo->clear();
  for (const std::string& c : currencyChoices(str(current))) combo->addItem(qs(c));
  if (!alsoOffered.isEmpty() && combo->findText(alsoOffered) < 0) combo->addItem(alsoOffered);
  combo->setCurrentText(current);
}

// Sets up the whole body: the name column, an 8-pixel gap, then the currency column. Focus goes to
// the name so typing starts there.
LedgerFields addLedgerFields(FormDialog& dlg, const QString& name, const QString& currency) {
  dlg.setObjectName(QStringLiteral("ledgerDialog"));
  dlg.bodyLayout()->setSpacing(4);
  auto* nameEdit = new QLineEdit(name);
  nameEdit->setObjectName(QStringLiteral("nameField"));
  nameEdit->setPlaceholderText(QStringLiteral("如：家庭账本、旅行"));
  // The storage holds at most this many; a longer name is stopped here, never refused silently.
  nameEdit->setMaxLength(static_cast<int>(kLedgerNameMax));
  labelledColumn(dlg, QStringLiteral("名称"), nameEdit);
  dlg.addGap(8);
  auto* combo = new QComboBox;
  combo->setObjectName(QStringLiteral("currencyField"));
  configureDropdown(combo);
  offerCurrencies(combo, currency);
  QWidget* currencyColumn = labelledColumn(dlg, QStringLiteral("本位币"), combo);
  nameEdit->setFocus();
  return {nameEdit, combo, currencyColumn};
}

// Trims through text::trim on the std::string form. save compares this against the stored name
// trimmed the same way.
QString trimmedText(const QLineEdit* edit) { return qs(text::trim(str(edit->text()))); }

}  // namespace

// result is set only by an accepted "确定". Cancelling or closing returns it empty. The lambda may
// capture result and fields by reference because exec blocks until the dialog has closed.
std::optional<LedgerDialogResult> showLedgerDialog(QWidget* parent, const QString& title, const QString& name,
                                                   const QString& currency) {
  FormDialog dlg(parent, title, 360);
  const LedgerFields fields = addLedgerFields(dlg, name, currency);
  dlg.addCancelButton();
  QPushButton* ok = dlg.addButton(QStringLiteral("确定"), FormDialog::Primary, "confirmButton");
  std::optional<LedgerDialogResult> result;
  // A blank trimmed name returns before accept, so the dialog stays open.
  QObject::connect(ok, &QPushButton::clicked, &dlg, [&] {
    const QString trimmed = trimmedText(fields.name);
    if (trimmed.isEmpty()) return;  // stays open, no message
    result = LedgerDialogResult{trimmed, fields.currency->currentText()};
    dlg.accept();
  });
  dlg.exec();
  return result;
}

// shown_ starts as the opened ledger's own name and base currency, untrimmed, in stored form.
LedgerEditor::LedgerEditor(AppState& state, const Ledger& ledger, QWidget* parent)
    : FormDialog(parent, QStringLiteral("编辑账本"), 360),
      state_(state),
      opened_(ledger),
      shown_{ledger.name, ledger.baseCurrency} {
  const LedgerFields fields = addLedgerFields(*this, qs(ledger.name), qs(ledger.baseCurrency));
  name_ = fields.name;
  currency_ = fields.currency;
  currencyColumn_ = fields.currencyColumn;
  addCancelButton();
  QPushButton* ok = addButton(QStringLiteral("确定"), FormDialog::Primary, "confirmButton");
  connect(ok, &QPushButton::clicked, this, &LedgerEditor::save);
  // A currency the person chose stays chosen over a reload, as typed text does.
  kept_.choice(
      currencyColumn_, [this] { return currency_->currentText(); },
      [this](const QString& code) {
        offerCurrencies(currency_, qs(shown_.baseCurrency), code);
        currency_->setCurrentText(code);
      },
      [](const QString& code) { return code; });
  kept_.markShown();
}

// A name that trims to the shown name trimmed keeps the stored spelling. For example, stored "
// Home " with the field untouched trims to "Home" on both sides, so now.name is " Home " and
// saveEdit sees no name change. Typing "Home2" gives "Home2".
void LedgerEditor::save() {
  const QString trimmed = trimmedText(name_);
  if (trimmed.isEmpty()) return;  // stays open, no message
  // A name left as it was shown is not the person's change, even where the stored one has blanks
  // around it.
  const LedgerValues now{trimmed == qs(text::trim(shown_.name)) ? shown_.name : str(trimmed),
                         str(currency_->currentText())};
  // opened_, shown_ and now are captured by value, so the write uses this press's values even if
  // showStored replaces the members before it runs.
  saveEdited(
      state_, this,
      [opened = opened_, before = shown_, now](AppDatabase& db) { LedgerRepository(db).saveEdit(opened, before, now); },
      [this] { reload(); });
}

// The row is fetched by id on a worker. If it no longer exists (nullopt), the dialog is left as it
// is.
void LedgerEditor::reload() {
  state_.read<std::optional<Ledger>>(
      this, [id = opened_.id](AppDatabase& db) { return LedgerRepository(db).byId(id); },
      [this](std::optional<Ledger> stored) {
        if (stored) showStored(*stored);
      });
}

// opened_ and shown_ move to the stored row, so the next save compares against it. offerCurrencies
// is called without alsoOffered. Running inside keepOver lets kept_ put the person's typed name
// and chosen currency back afterwards.
void LedgerEditor::showStored(const Ledger& stored) {
  kept_.keepOver([&] {
    opened_ = stored;
    shown_ = {stored.name, stored.baseCurrency};
    name_->setText(qs(stored.name));
    offerCurrencies(currency_, qs(stored.baseCurrency));
  });
}

// The progress label starts hidden and is shown only while a confirmed delete runs. Either
// provider changing rebuilds the list.
LedgersTab::LedgersTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("ledgersTab"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  progress_ = roleLabel(QString(), "bodyMedium", this);
  progress_->setObjectName(QStringLiteral("ledgerProgress"));
  progress_->setContentsMargins(0, 12, 0, 0);
  progress_->hide();
  col->addWidget(progress_);
  view_ = new CardList(CardList::Look{QMargins(0, 12, 8, 24), 12}, this);
  col->addWidget(view_);
  onProvidersChanged(this, {state_.get(ledgersProvider), state_.get(currentLedgerIdProvider)}, [this] { rebuild(); });
  rebuild();
}

void LedgersTab::rebuild() {
  auto* ledgers = state_.get(ledgersProvider);
  // When showStateOf returns false, no rows are built.
  if (!view_->showStateOf(ledgers)) return;
  auto* current = state_.get(currentLedgerIdProvider);
  // If the current-ledger id has no data, currentId is empty and no card gets the checked mark.
  const std::optional<int64_t> currentId = current->hasData() ? current->value() : std::nullopt;

  auto* add = variantButton(QStringLiteral("新建账本"), "filled", "newLedgerButton", nullptr, QStringLiteral("add"));
  connect(add, &QPushButton::clicked, this, &LedgersTab::createLedger);
  // Each ledger becomes a card: its name, its base currency (plus "默认账本" for the default), a radio
  // mark and edit/delete buttons. The "新建账本" button is passed to showRows with the rows.
  view_->showRows(*ledgers->value(), [this, currentId](const Ledger& ledger) {
    QFrame* card = makeCard(nullptr, 0, 0);
    card->setObjectName(QStringLiteral("ledgerCard"));
    QString subtitle = QStringLiteral("本位币 ") + qs(ledger.baseCurrency);
    if (ledger.isDefault) subtitle += QStringLiteral(" · 默认账本");
    auto* row = new SettingsRow(qs(ledger.name), subtitle, card);
    row->setProperty("ledgerId", qlonglong(ledger.id));
    const bool isCurrent = currentId && *currentId == ledger.id;
    auto* mark = new QLabel;
    mark->setObjectName(QStringLiteral("currentMark"));
    mark->setProperty("current", isCurrent);
    setIconPicture(mark, isCurrent ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"),
                   isCurrent ? &ColorScheme::primary : &ColorScheme::outline, 22);
    row->setLeading(mark);
    auto* edit = iconButton(QStringLiteral("edit"), QStringLiteral("编辑"), "editLedger", row);
    auto* del = iconButton(QStringLiteral("delete_outline"), QStringLiteral("删除"), "deleteLedger", row);
    row->addTrailing(edit);
    row->addTrailing(del);
    row->setClickable(true);
    const int64_t id = ledger.id;
    // A click only writes the switch. The radio marks change when a rebuild runs, not here.
    connect(row, &SettingsRow::clicked, this, [this, id] {
      state_.write(this, [id](AppDatabase& db) { LedgerRepository(db).switchTo(id); });
    });
    // The ledger is captured by value, so each handler works on the row as it was when the card
    // was built.
    connect(edit, &QToolButton::clicked, this, [this, ledger] { editLedger(ledger); });
    connect(del, &QToolButton::clicked, this, [this, ledger] { confirmDelete(ledger); });
    card->layout()->addWidget(row);
    return card;
  }, add);
}

// The strings are converted to std::string before the write, so the worker holds its own copies.
void LedgersTab::createLedger() {
  const auto result = showLedgerDialog(this, QStringLiteral("新建账本"));
  if (!result) return;
  state_.write(this, [name = str(result->name), currency = str(result->currency)](AppDatabase& db) {
    LedgerRepository(db).create(name, currency);
  });
}

// Modal: the editor lives on the stack until exec returns.
void LedgersTab::editLedger(const Ledger& ledger) {
  LedgerEditor editor(state_, ledger, this);
  editor.exec();
}

void LedgersTab::confirmDelete(const Ledger& ledger) {
  // self guards callbacks that may run after the tab is gone. finished hides the progress line on
  // both success and failure.
  QPointer<LedgersTab> self(this);
  const auto finished = [self] {
    if (self) self->progress_->hide();
  };
  confirmRemoveShown<Ledger>(
      this, state_, ledger,
      {.title = QStringLiteral("删除账本"),
       .question =
           [](const Ledger& l) {
             return QStringLiteral("删除「") + qs(l.name) +
                    QStringLiteral("」会同时删除其中全部账户、流水、预算，且无法恢复。建议先备份。");
           },
       .changedNote = QStringLiteral("这个账本已被其他程序修改，现在如下。"),
       .remove = [](AppDatabase& db, const Ledger& l) { LedgerRepository(db).removeShown(l); },
       .success = QStringLiteral("已删除"),
       .removed = finished,
       // A large ledger takes a while to go: the list is held and the tab says what it is doing.
       .confirmed =
           [self](const Ledger& l) {
             if (!self) return;
             self->progress_->setText(QStringLiteral("正在删除「") + qs(l.name) + QStringLiteral("」…"));
             self->progress_->show();
           },
       .busy = {view_},
       .failed = finished,
       .details = [](const Ledger& l) { return valueLines({{QStringLiteral("本位币"), qs(l.baseCurrency)}}); }});
}

}  // namespace vellumar
