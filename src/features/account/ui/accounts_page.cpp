/*
 * Builds the accounts page: a summary row of asset, liability and net totals above a list of
 * account sections. Each section is a header row followed by its account tiles, unless the section
 * is collapsed. Both parts are rebuilt from app-state providers whenever those change, but only
 * after fill() has run once the window's first frame is shown; until then every rebuild returns at
 * once. The list keeps one model and reuses one view across rebuilds, so the scroll position and
 * the current row survive. Tile clicks, the row menu and trigger() all go through post(), which
 * queues run() to open the balance or edit dialog, flip the hidden flag, or confirm a delete.
 */
#include "features/account/ui/accounts_page.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <set>

#include "core/db/app_database.h"
#include "shared/state/app_state.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "core/money/money.h"
#include "core/utils/text.h"
#include "features/account/domain/account_sections.h"
#include "features/account/data/account_repository.h"
#include "features/account/providers/account_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "shared/state/settings_providers.h"
#include "shared/state/provider_watch.h"
#include "features/account/ui/account_editor_dialog.h"
#include "features/account/ui/account_list.h"
#include "features/account/ui/balance_update_dialog.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/first_frame.h"
#include "shared/widgets/page_frame.h"
#include "shared/widgets/stat_tile.h"
#include "shared/widgets/text_style.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

// Falls back to "CNY" whenever the current ledger has no data yet or failed to load.
std::string baseCurrencyOf(AppState& state) {
  auto* ledger = state.get(currentLedgerProvider);
  return ledger->hasData() ? ledger->value()->baseCurrency : std::string("CNY");
}

}  // namespace

// ---- summary ----------------------------------------------------------------------------------

SummaryRow::SummaryRow(const BalanceSummary& summary, const std::string& baseCurrency, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("summaryRow"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  QString hint;
  // The hint is built only when some currencies lacked a rate. The codes are copied into a vector
  // for text::join, and the hint appears only on the net tile.
  if (!summary.missingFx.empty()) {
    std::vector<std::string> codes(summary.missingFx.begin(), summary.missingFx.end());
    hint = QStringLiteral("缺少汇率：") + qs(text::join(codes, "、")) + QStringLiteral("（按 1:1 计）");
  }
  auto* assets = new StatTile(QStringLiteral("总资产（") + qs(baseCurrency) + QStringLiteral("）"),
                              qs(Money::format(summary.assetsMinor)), std::nullopt, {}, this);
  auto* liabilities = new StatTile(QStringLiteral("总负债"), qs(Money::format(summary.liabilitiesMinor)), std::nullopt, {}, this);
  auto* net = new StatTile(QStringLiteral("净资产"), qs(Money::format(summary.netMinor())), std::nullopt, hint, this);
  assets->setObjectName(QStringLiteral("assetsTile"));
  liabilities->setObjectName(QStringLiteral("liabilitiesTile"));
  net->setObjectName(QStringLiteral("netTile"));
  // A stretch of 1 on each tile gives the three tiles equal shares of the row's width.
  for (auto* t : {assets, liabilities, net}) row->addWidget(t, 1);
}

// ---- page -------------------------------------------------------------------------------------

AccountsPage::AccountsPage(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), model_(new AccountListModel(this)) {
  setObjectName(QStringLiteral("accountsPage"));
  auto* showHidden = state_.get(showHiddenAccountsProvider);

  chip_ = new QPushButton(QStringLiteral("显示已隐藏"));
  chip_->setObjectName(QStringLiteral("showHiddenChip"));
  chip_->setCheckable(true);
  // Starts from the stored switch; while that provider has no data, the chip starts unchecked.
  chip_->setChecked(showHidden->valueOr(false));
  chip_->setAutoDefault(false);
  chip_->setProperty("role", "chip");
  // The check icon marks the on state. It is not tied to the checked state, so it has to be
  // reapplied by hand wherever that state changes.
  auto chipIcon = [this] {
    chip_->setIcon(chip_->isChecked() ? materialIcon(QStringLiteral("check"), &ColorScheme::onSecondaryContainer, 18) : QIcon());
  };
  chipIcon();
  // A user toggle refreshes the icon and writes the switch; the list then rebuilds through its
  // watch on that provider.
  connect(chip_, &QPushButton::toggled, this, [showHidden, chipIcon](bool on) {
    chipIcon();
    showHidden->set(on);
  });

  add_ = new QPushButton(QStringLiteral("新建账户"));
  add_->setObjectName(QStringLiteral("newAccountButton"));
  add_->setProperty("variant", "filled");
  add_->setIcon(materialIcon(QStringLiteral("add"), &ColorScheme::onPrimary, 18));
  add_->setAutoDefault(false);
  connect(add_, &QPushButton::clicked, this, [this] { runWithToast(this, [this] { showAccountEditor(this, state_); }); });

  summary_ = new AsyncView;
  summary_->setObjectName(QStringLiteral("summaryView"));
  // The Maximum vertical policy keeps the summary from growing past its content's height, so the
  // list takes the remaining space.
  summary_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  list_ = new AsyncView;
  list_->setObjectName(QStringLiteral("accountListView"));

  auto* frame = new PageFrame(QStringLiteral("账户"), {chip_, add_}, summary_, list_, this);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(frame);

  // Each part is rebuilt at most once per flush, after every provider holds its new value.
  // A part whose own code fails shows the error in its place; the other part stays.
  onProvidersChanged(
      this, {state_.get(balanceSummaryProvider), state_.get(currentLedgerProvider)}, [this] { rebuildSummary(); },
      [this](const QString& error) { summary_->showError(error); });
  // Besides the sections, the list watches the show-hidden switch, the collapsed set and the
  // display names, since each of these changes which rows or titles appear.
  onProvidersChanged(
      this,
      {showHidden, state_.get(accountSectionsProvider), state_.get(collapsedAccountSectionsProvider),
       state_.get(accountDisplayNamesProvider), state_.get(currentLedgerProvider)},
      [this] { rebuildList(); }, [this](const QString& error) { list_->showError(error); });
  // The chip follows the switch when another copy of the page changes it.
  connect(showHidden, &ProviderBase::changed, this, [this, showHidden, chipIcon] {
    // Blocking the chip's signals keeps setChecked from firing toggled, which would write the same
    // value back into the provider. For the same reason the icon is refreshed by hand on the next
    // line.
    const QSignalBlocker block(chip_);
    chip_->setChecked(showHidden->valueOr(false));
    chipIcon();
  });
  // While the window is starting, its first frame shows the page with both parts loading.
  afterFirstFrame(this, [this] { fill(); });
}

// filled_ is set before the rebuilds because both of them return early while it is false.
void AccountsPage::fill() {
  filled_ = true;
  rebuildSummary();
  rebuildList();
}

void AccountsPage::rebuildSummary() {
  // Before the first frame this does nothing and is not counted.
  if (!filled_) return;
  // Counts every build that gets past the guard, including the loading and error states.
  ++summaryBuilds_;
  auto* p = state_.get(balanceSummaryProvider);
  switch (p->state()) {
    case ProviderBase::State::Loading: summary_->showLoading(); break;
    case ProviderBase::State::Error: summary_->showError(p->errorText()); break;
    case ProviderBase::State::Data: summary_->showData(new SummaryRow(*p->value(), baseCurrencyOf(state_))); break;
  }
}

// Returns the list view. It creates and wires a new view when none exists or when the async view
// no longer shows the current one. The model is shared, so a new view shows the same rows at once.
AccountListView* AccountsPage::ensureList() {
  // A view the empty hint replaced is on its way out: the list gets a new one.
  if (view_ && list_->dataView() == view_) return view_;
  view_ = new AccountListView;
  auto* delegate = new AccountListDelegate(view_);
  view_->setItemDelegate(delegate);
  view_->setModel(model_);
  // A header tap toggles its section. A tile tap opens the editor for that row's account through
  // post, so the editor opens later.
  connect(delegate, &AccountListDelegate::sectionTapped, this, [this](const QModelIndex& i) { toggle(i); });
  connect(delegate, &AccountListDelegate::tileTapped, this, [this](const QModelIndex& i) {
    if (const auto& a = model_->row(i.row()).account) post(*a, Action::Edit);
  });
  connect(delegate, &ListRowDelegate::menuRequested, this,
          [this](const QModelIndex& i, const QPoint& at) { openMenu(i, at); });
  // rowChosen can land on either kind of row: an account row opens the editor, and a header
  // collapses or opens its section.
  connect(view_, &AccountListView::rowChosen, this, [this](const QModelIndex& i) {
    if (const auto& a = model_->row(i.row()).account) post(*a, Action::Edit);
    else toggle(i);
  });
  return view_;
}

QListView* AccountsPage::accountList() const {
  // Null both before any view was made and while the empty hint, a loading state or an error has
  // taken the view's place.
  return view_ && list_->dataView() == view_ ? view_.data() : nullptr;
}

void AccountsPage::rebuildList() {
  if (!filled_) return;
  ++listBuilds_;
  // The sections and their subtotals come computed; a subtotal past int64 is the provider's error.
  auto* shown = state_.get(accountSectionsProvider);
  // A loading or error state replaces the whole list area, while the model keeps its old rows.
  if (shown->state() == ProviderBase::State::Loading) return list_->showLoading();
  if (shown->state() == ProviderBase::State::Error) return list_->showError(shown->errorText());
  const auto& sections = *shown->value();
  if (sections.empty()) {
    // The hint replaces the view; the next build that has accounts gets a new view from
    // ensureList.
    list_->showData(new EmptyHint(QStringLiteral("还没有账户，先建一个储蓄卡或支付宝吧"), QStringLiteral("inbox")));
    return;
  }

  std::set<std::string> collapsed;
  // Without data for the collapsed set, every section is treated as open.
  if (auto* c = state_.get(collapsedAccountSectionsProvider); c->hasData())
    collapsed.insert(c->value()->begin(), c->value()->end());
  // While the display-name provider has no data, names is empty, tiles use the account's own name,
  // and the subtitle is told that no names are in use.
  const AccountNames names = state_.get(accountDisplayNamesProvider)->valueOr(std::nullopt);

  std::vector<AccountListRow> rows;
  for (const auto& [section, subtotal] : sections) {
    AccountListRow header;
    header.sectionLabel = section.label;
    // The count covers every account in the section, so a collapsed header still tells how many
    // accounts it hides; a section of 3 accounts shows its label, " · 3" and the counter suffix.
    header.text = qs(section.label) + QStringLiteral(" · ") + QString::number(section.accounts.size()) +
                  QStringLiteral(" 个");
    header.trailing = qs(Money::format(subtotal));
    header.collapsed = collapsed.count(section.label) > 0;
    // Only the first header sees an empty rows vector, so exactly one header is marked first.
    header.firstSection = rows.empty();
    // A collapsed section ends its card at the header; an open section is closed off after its
    // tiles.
    header.lastInCard = header.collapsed;
    rows.push_back(std::move(header));
    if (collapsed.count(section.label)) continue;
    for (const auto& a : section.accounts) {
      AccountListRow tile;
      tile.sectionLabel = section.label;
      std::string title = a.name;
      // When names exist but have no entry for this id, the tile keeps the account's own name.
      if (names) {
        const auto it = names->find(a.id);
        if (it != names->end()) title = it->second;
      }
      tile.text = qs(title);
      tile.subtitle = qs(text::join(accountSubtitleParts(a, section.label, names.has_value()), " · "));
      tile.trailing = qs(Money::formatWithCurrency(a.balanceMinor, a.currency));
      tile.account = a;
      rows.push_back(std::move(tile));
    }
    // Marks the section's last row: its last tile, or the header itself when an open section lists
    // no accounts. rows is never empty here, because the header was just pushed.
    rows.back().lastInCard = true;
  }

  // The same view is refilled: the reading position and the chosen row stay.
  AccountListView* view = ensureList();
  // The position is read before setRows, because the old indexes no longer point at the same rows
  // after the model is refilled.
  const int scroll = view->verticalScrollBar()->value();
  const QModelIndex current = view->currentIndex();
  // An account row is found again by its id and a header by its label, since row numbers shift
  // when sections collapse or accounts come and go.
  const QVariant currentId = current.isValid() ? current.data(kAccountIdRole) : QVariant();
  const QString currentSection = current.isValid() ? current.data(kSectionLabelRole).toString() : QString();
  const bool wasSection = current.isValid() && current.data(kAccountRowIsSectionRole).toBool();
  model_->setRows(std::move(rows));
  list_->showData(view);
  // Choosing the row again must not scroll to it.
  const bool autoScroll = view->hasAutoScroll();
  view->setAutoScroll(false);
  // The loop stops at the first match. When nothing matches, no row is made current; this happens,
  // for instance, when the account is no longer listed.
  for (int i = 0; current.isValid() && i < model_->rowCount(); ++i) {
    const QModelIndex at = model_->index(i);
    // If account 7 was current at row 3 and a section above it collapsed, the loop finds id 7 at
    // its new row, say row 1, and makes that row current.
    const bool same = wasSection ? at.data(kAccountRowIsSectionRole).toBool() &&
                                       at.data(kSectionLabelRole).toString() == currentSection
                                 : at.data(kAccountIdRole) == currentId;
    if (same) {
      view->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
      break;
    }
  }
  // Restores the view's own setting, so that later changes of the current row scroll as before.
  view->setAutoScroll(autoScroll);
  // Laying out the items first updates the scroll bar's range to the new rows, so the old value is
  // not cut down to the previous range when it is set.
  view->doItemsLayout();
  view->verticalScrollBar()->setValue(scroll);
}

std::vector<QModelIndex> AccountsPage::sections() const {
  std::vector<QModelIndex> out;
  // Empty while the list is not showing, even if the model still holds rows from an earlier build.
  if (!accountList()) return out;
  for (int i = 0; i < model_->rowCount(); ++i)
    if (model_->row(i).isSection()) out.push_back(model_->index(i));
  return out;
}

std::vector<QModelIndex> AccountsPage::tilesOf(const QModelIndex& section) const {
  std::vector<QModelIndex> out;
  if (!section.isValid() || !accountList()) return out;
  // Walks from the row after the header up to the next header or the end. A collapsed section
  // yields nothing, since its tiles were never added.
  for (int i = section.row() + 1; i < model_->rowCount() && !model_->row(i).isSection(); ++i)
    out.push_back(model_->index(i));
  return out;
}

QModelIndex AccountsPage::tileOf(int64_t accountId) const {
  if (!accountList()) return {};
  for (int i = 0; i < model_->rowCount(); ++i)
    if (const auto& a = model_->row(i).account; a && a->id == accountId) return model_->index(i);
  return {};
}

QStringList AccountsPage::menuEntries(const QModelIndex& tile) const {
  // Header rows carry no account, so they have no menu.
  if (!tile.isValid() || !model_->row(tile.row()).account) return {};
  const bool hidden = model_->row(tile.row()).account->hidden;
  // The order of these entries matches the Action enum; trigger and openMenu rely on that when
  // they cast an entry's index to an Action.
  return {QStringLiteral("盘点 / 更新市值"), QStringLiteral("编辑"),
          hidden ? QStringLiteral("取消隐藏") : QStringLiteral("隐藏"), QStringLiteral("删除")};
}

void AccountsPage::trigger(const QModelIndex& tile, const QString& entry) {
  const QStringList entries = menuEntries(tile);
  // An entry that is not in this tile's list, for example the hide text for an account that is
  // already hidden, gives -1 and does nothing.
  const int at = static_cast<int>(entries.indexOf(entry));
  if (at < 0) return;
  post(*model_->row(tile.row()).account, static_cast<Action>(at));
}

void AccountsPage::toggle(const QModelIndex& section) {
  if (!section.isValid()) return;
  const std::string label = section.data(kSectionLabelRole).toString().toStdString();
  // The page follows through the stored set.
  runWithToast(this, [&] { toggleAccountSection(state_, label); });
}

void AccountsPage::openMenu(const QModelIndex& tile, const QPoint& globalPos) {
  const QStringList entries = menuEntries(tile);
  if (entries.isEmpty()) return;
  // The account is copied now, so the menu's actions still have it if the list is rebuilt while
  // the menu is open.
  const Account account = *model_->row(tile.row()).account;
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("accountMenu"));
  // The menu deletes itself once it closes, because no other object keeps it.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (int i = 0; i < entries.size(); ++i)
    menu->addAction(entries[i], this, [this, account, i] { post(account, static_cast<Action>(i)); });
  // The menu stands inside the window (a tile's button sits at the window's right edge): never
  // half over the desktop beside it.
  const QSize size = menu->sizeHint();
  const QRect inside = window()->geometry();
  QPoint at = globalPos;
  // Clamped only when the menu fits in the window. For a window spanning x 100 to 899 (width 800)
  // and a menu 200 wide, the largest x is 899 + 1 − 200 = 700, so a click at 850 opens the menu at
  // 700, flush with the right edge.
  if (inside.width() >= size.width()) at.setX(std::clamp(at.x(), inside.left(), inside.right() + 1 - size.width()));
  if (inside.height() >= size.height()) at.setY(std::clamp(at.y(), inside.top(), inside.bottom() + 1 - size.height()));
  // popup returns at once; the chosen action later runs through post.
  menu->popup(at);
}

void AccountsPage::post(const Account& account, Action action) {
  // Later, on a copy: a dialog's nested event loop may rebuild the list meanwhile, and nothing of
  // the view's own click handling may run on a list refilled under it.
  QMetaObject::invokeMethod(this, [this, account, action] { run(account, action); }, Qt::QueuedConnection);
}

void AccountsPage::run(const Account& account, Action action) {
  // Dialogs and toasts are hosted by the top-level window rather than by the page.
  QWidget* host = window();
  runWithToast(host, [&] {
    switch (action) {
      case Action::UpdateBalance: showBalanceUpdate(host, state_, account); break;
      case Action::Edit: showAccountEditor(host, state_, account); break;
      case Action::ToggleHidden:
        // No toast: the page follows through the watched accounts.
        state_.write(host, [id = account.id, hide = !account.hidden](AppDatabase& db) {
          AccountRepository(db).setHidden(id, hide);
        });
        break;
      case Action::Delete:
        // The confirmation is given the account as it was shown, and the remove callback passes
        // that same shown row to removeShown.
        confirmRemoveShown<Account>(
            host, state_, account,
            {.title = QStringLiteral("删除账户"),
             .question = [](const Account& a) { return QStringLiteral("确定删除「") + qs(a.name) + QStringLiteral("」？"); },
             .changedNote = QStringLiteral("这个账户已被其他程序修改，现在如下。"),
             .remove = [](AppDatabase& db, const Account& a) { AccountRepository(db).removeShown(a); },
             .success = QStringLiteral("已删除"),
             .details =
                 [](const Account& a) {
                   // The kind row shows the account's own kind label when it has one; otherwise it
                   // shows the built-in label of its kind.
                   return valueLines(
                       {{QStringLiteral("类型"), a.kindLabel ? qs(a.kindLabel) : labelOf(a.kind)},
                        {QStringLiteral("余额"), qs(Money::format(a.balanceMinor)) + QStringLiteral(" ") + qs(a.currency)},
                        {QStringLiteral("机构"), qs(a.institution)},
                        {QStringLiteral("备注"), qs(a.note)}});
                 }});
        break;
    }
  });
}

}  // namespace vellumar
