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
#include "shared/widgets/card_list.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

std::optional<LedgerDialogResult> showLedgerDialog(QWidget* parent, const QString& title, const QString& name,
                                                   const QString& currency) {
  FormDialog dlg(parent, title, 360);
  dlg.setObjectName(QStringLiteral("ledgerDialog"));
  dlg.bodyLayout()->setSpacing(4);
  dlg.add(roleLabel(QStringLiteral("名称"), "fieldLabel", nullptr));
  auto* nameEdit = dlg.add(new QLineEdit(name));
  nameEdit->setObjectName(QStringLiteral("nameField"));
  nameEdit->setPlaceholderText(QStringLiteral("如：家庭账本、旅行"));
  // The storage holds at most this many; a longer name is stopped here, never refused silently.
  nameEdit->setMaxLength(static_cast<int>(kLedgerNameMax));
  dlg.addGap(8);
  dlg.add(roleLabel(QStringLiteral("本位币"), "fieldLabel", nullptr));
  auto* combo = dlg.add(new QComboBox);
  combo->setObjectName(QStringLiteral("currencyField"));
  configureDropdown(combo);
  for (const std::string& c : currencyChoices(str(currency))) combo->addItem(qs(c));
  combo->setCurrentText(currency);
  dlg.addCancelButton();
  QPushButton* ok = dlg.addButton(QStringLiteral("确定"), FormDialog::Primary, "confirmButton");
  std::optional<LedgerDialogResult> result;
  QObject::connect(ok, &QPushButton::clicked, &dlg, [&] {
    const QString trimmed = qs(text::trim(str(nameEdit->text())));
    if (trimmed.isEmpty()) return;  // stays open, no message
    result = LedgerDialogResult{trimmed, combo->currentText()};
    dlg.accept();
  });
  nameEdit->setFocus();
  dlg.exec();
  return result;
}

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
  if (!view_->showStateOf(ledgers)) return;
  auto* current = state_.get(currentLedgerIdProvider);
  const std::optional<int64_t> currentId = current->hasData() ? current->value() : std::nullopt;

  auto* add = variantButton(QStringLiteral("新建账本"), "filled", "newLedgerButton", nullptr, QStringLiteral("add"));
  connect(add, &QPushButton::clicked, this, &LedgersTab::createLedger);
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
    mark->setPixmap(iconPixmap(isCurrent ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"),
                               isCurrent ? palette().color(QPalette::Highlight) : palette().color(QPalette::Dark), 22,
                               devicePixelRatioF()));
    row->setLeading(mark);
    auto* edit = iconButton(QStringLiteral("edit"), QStringLiteral("编辑"), "editLedger", row);
    auto* del = iconButton(QStringLiteral("delete_outline"), QStringLiteral("删除"), "deleteLedger", row);
    row->addTrailing(edit);
    row->addTrailing(del);
    row->setClickable(true);
    const int64_t id = ledger.id;
    connect(row, &SettingsRow::clicked, this, [this, id] {
      state_.write(this, [id](AppDatabase& db) { LedgerRepository(db).switchTo(id); });
    });
    connect(edit, &QToolButton::clicked, this, [this, ledger] { editLedger(ledger); });
    connect(del, &QToolButton::clicked, this, [this, ledger] { confirmDelete(ledger); });
    card->layout()->addWidget(row);
    return card;
  }, add);
}

void LedgersTab::createLedger() {
  const auto result = showLedgerDialog(this, QStringLiteral("新建账本"));
  if (!result) return;
  state_.write(this, [name = str(result->name), currency = str(result->currency)](AppDatabase& db) {
    LedgerRepository(db).create(name, currency);
  });
}

void LedgersTab::editLedger(const Ledger& ledger) {
  const auto result = showLedgerDialog(this, QStringLiteral("编辑账本"), qs(ledger.name), qs(ledger.baseCurrency));
  if (!result) return;
  state_.write(this, [id = ledger.id, name = str(result->name), currency = str(result->currency)](AppDatabase& db) {
    LedgerRepository(db).rename(id, name, currency);
  });
}

void LedgersTab::confirmDelete(const Ledger& ledger) {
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
       .failed = finished});
}

}  // namespace vellumar
