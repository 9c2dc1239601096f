#include "features/account/ui/accounts_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <set>

#include "shared/state/app_state.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "core/money/money.h"
#include "core/utils/text.h"
#include "features/account/domain/account_sections.h"
#include "features/account/data/account_repository.h"
#include "features/account/providers/account_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/settings/providers/settings_providers.h"
#include "shared/state/provider_watch.h"
#include "features/account/ui/account_editor_dialog.h"
#include "features/account/ui/balance_update_dialog.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/page_frame.h"
#include "shared/widgets/stat_tile.h"
#include "shared/widgets/text_style.h"

namespace vellumar {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Runs a handler of a click or a menu entry; nothing may leave a slot.
template <class F>
void guarded(QWidget* context, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumar: accounts page: %s\n", e.what());
    showToast(context, QString::fromUtf8(e.what()));
  }
}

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
  for (auto* t : {assets, liabilities, net}) row->addWidget(t, 1);
}

// ---- account tile -----------------------------------------------------------------------------

AccountTile::AccountTile(AppState& state, const Account& account, const QString& title, const QString& subtitle,
                         QWidget* parent)
    : QFrame(parent), state_(state), account_(account) {
  setObjectName(QStringLiteral("accountTile"));
  setCursor(Qt::PointingHandCursor);
  const auto& scheme = currentTheme().scheme;
  setAttribute(Qt::WA_Hover);
  setProperty("role", "tile");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 6, 8, 6);
  row->setSpacing(12);
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  auto* t = new QLabel(title, this);
  t->setObjectName(QStringLiteral("accountTitle"));
  t->setTextFormat(Qt::PlainText);
  t->setProperty("role", "tileTitle");
  col->addWidget(t);
  subtitle_ = new QLabel(subtitle, this);
  subtitle_->setObjectName(QStringLiteral("accountSubtitle"));
  subtitle_->setTextFormat(Qt::PlainText);
  subtitle_->setProperty("role", "rowSubtitle");
  subtitle_->setVisible(!subtitle.isEmpty());
  col->addWidget(subtitle_);
  row->addLayout(col, 1);
  auto* balance = new QLabel(qs(Money::formatWithCurrency(account.balanceMinor, account.currency)), this);
  balance->setObjectName(QStringLiteral("accountBalance"));
  balance->setTextFormat(Qt::PlainText);
  QFont f = tabularFont(balance->font());
  f.setPixelSize(typescale::kTitleMedium);
  balance->setFont(f);
  row->addWidget(balance);

  auto* more = new QToolButton(this);
  more->setObjectName(QStringLiteral("accountMenuButton"));
  more->setIcon(materialIcon(QStringLiteral("more_vert"), scheme.onSurfaceVariant, 20));
  more->setToolTip(QStringLiteral("更多"));
  more->setPopupMode(QToolButton::InstantPopup);
  more->setProperty("role", "more");
  menu_ = new QMenu(more);
  menu_->addAction(QStringLiteral("盘点 / 更新市值"), this, [this] { post(Action::UpdateBalance); });
  menu_->addAction(QStringLiteral("编辑"), this, [this] { post(Action::Edit); });
  menu_->addAction(account.hidden ? QStringLiteral("取消隐藏") : QStringLiteral("隐藏"), this,
                   [this] { post(Action::ToggleHidden); });
  menu_->addAction(QStringLiteral("删除"), this, [this] { post(Action::Delete); });
  more->setMenu(menu_);
  row->addWidget(more);
}

QString AccountTile::subtitle() const { return subtitle_->text(); }

void AccountTile::trigger(const QString& entry) {
  for (QAction* a : menu_->actions())
    if (a->text() == entry) {
      a->trigger();
      return;
    }
}

void AccountTile::mousePressEvent(QMouseEvent* e) {
  QFrame::mousePressEvent(e);
  pressed_ = e->button() == Qt::LeftButton;
}

void AccountTile::mouseReleaseEvent(QMouseEvent* e) {
  QFrame::mouseReleaseEvent(e);
  const bool tap = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  pressed_ = false;
  if (tap) post(Action::Edit);
}

void AccountTile::post(Action action) {
  // Copies: a dialog's nested event loop may rebuild the page meanwhile; this tile then goes once
  // control is back in the outer loop, never under this call.
  QWidget* host = window();
  run(host, state_, Account(account_), action);
}

void AccountTile::run(QWidget* host, AppState& state, const Account& account, Action action) {
  guarded(host, [&] {
    switch (action) {
      case Action::UpdateBalance: showBalanceUpdate(host, state, account); break;
      case Action::Edit: showAccountEditor(host, state, account); break;
      case Action::ToggleHidden:
        // No toast: the page follows through the watched accounts.
        AccountRepository(state.database()).setHidden(account.id, !account.hidden);
        break;
      case Action::Delete: {
        QPointer<QWidget> mounted(host);
        const bool confirmed = confirmDialog(host, QStringLiteral("删除账户"),
                                             QStringLiteral("确定删除「") + qs(account.name) + QStringLiteral("」？"),
                                             {QStringLiteral("删除"), true});
        if (!confirmed || !mounted) return;
        runWithToast(host, [&] { AccountRepository(state.database()).remove(account.id); }, QStringLiteral("已删除"));
        break;
      }
    }
  });
}

// ---- section card -----------------------------------------------------------------------------

AccountSectionCard::AccountSectionCard(AppState& state, const QString& label, int count, const QString& subtotal,
                                       bool collapsed, QWidget* parent)
    : QFrame(parent), state_(state), label_(label), collapsed_(collapsed) {
  setObjectName(QStringLiteral("accountSection"));
  setProperty("role", "card");
  const auto& scheme = currentTheme().scheme;
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 4, 0, 4);
  col->setSpacing(0);

  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("sectionHeader"));
  header_->setCursor(Qt::PointingHandCursor);
  header_->installEventFilter(this);
  auto* h = new QHBoxLayout(header_);
  h->setContentsMargins(16, 8, 12, 8);
  h->setSpacing(8);
  title_ = new QLabel(label + QStringLiteral(" · ") + QString::number(count) + QStringLiteral(" 个"), header_);
  title_->setObjectName(QStringLiteral("sectionTitle"));
  title_->setTextFormat(Qt::PlainText);
  title_->setProperty("role", "sectionTitle");
  h->addWidget(title_, 1);
  subtotal_ = new QLabel(subtotal, header_);
  subtotal_->setObjectName(QStringLiteral("sectionSubtotal"));
  subtotal_->setTextFormat(Qt::PlainText);
  QFont f = tabularFont(subtotal_->font());
  f.setPixelSize(typescale::kTitleMedium);
  f.setWeight(QFont::DemiBold);
  subtotal_->setFont(f);
  h->addWidget(subtotal_);
  auto* chevron = new QLabel(header_);
  chevron->setObjectName(QStringLiteral("sectionChevron"));
  chevron->setPixmap(iconPixmap(collapsed ? QStringLiteral("chevron_right") : QStringLiteral("expand_more"),
                                scheme.onSurfaceVariant, 22, devicePixelRatioF()));
  h->addWidget(chevron);
  col->addWidget(header_);

  body_ = new QWidget(this);
  auto* b = new QVBoxLayout(body_);
  b->setContentsMargins(0, 0, 0, 4);
  b->setSpacing(0);
  body_->setVisible(!collapsed);
  col->addWidget(body_);
}

QString AccountSectionCard::headerText() const { return title_->text(); }
QString AccountSectionCard::subtotalText() const { return subtotal_->text(); }

void AccountSectionCard::addTile(AccountTile* tile) {
  tile->setParent(body_);
  body_->layout()->addWidget(tile);
}

std::vector<AccountTile*> AccountSectionCard::tiles() const {
  std::vector<AccountTile*> out;
  for (auto* t : body_->findChildren<AccountTile*>(QString(), Qt::FindDirectChildrenOnly)) out.push_back(t);
  return out;
}

void AccountSectionCard::toggle() {
  // The page follows through the stored set.
  guarded(this, [this] { toggleAccountSection(state_, label_.toStdString()); });
}

bool AccountSectionCard::eventFilter(QObject* obj, QEvent* ev) {
  if (obj == header_ && ev->type() == QEvent::MouseButtonRelease) {
    auto* me = static_cast<QMouseEvent*>(ev);
    if (me->button() == Qt::LeftButton && header_->rect().contains(me->position().toPoint())) toggle();
    return true;
  }
  return QFrame::eventFilter(obj, ev);
}

// ---- page -------------------------------------------------------------------------------------

AccountsPage::AccountsPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("accountsPage"));
  const auto& scheme = currentTheme().scheme;
  auto* showHidden = state_.get(showHiddenAccountsProvider);

  chip_ = new QPushButton(QStringLiteral("显示已隐藏"));
  chip_->setObjectName(QStringLiteral("showHiddenChip"));
  chip_->setCheckable(true);
  chip_->setChecked(showHidden->valueOr(false));
  chip_->setAutoDefault(false);
  chip_->setProperty("role", "chip");
  auto chipIcon = [this, scheme] {
    chip_->setIcon(chip_->isChecked() ? materialIcon(QStringLiteral("check"), scheme.onSecondaryContainer, 18) : QIcon());
  };
  chipIcon();
  connect(chip_, &QPushButton::toggled, this, [showHidden, chipIcon](bool on) {
    chipIcon();
    showHidden->set(on);
  });

  add_ = new QPushButton(QStringLiteral("新建账户"));
  add_->setObjectName(QStringLiteral("newAccountButton"));
  add_->setProperty("variant", "filled");
  add_->setIcon(materialIcon(QStringLiteral("add"), scheme.onPrimary, 18));
  add_->setAutoDefault(false);
  connect(add_, &QPushButton::clicked, this, [this] { guarded(this, [this] { showAccountEditor(this, state_); }); });

  summary_ = new AsyncView;
  summary_->setObjectName(QStringLiteral("summaryView"));
  summary_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  list_ = new AsyncView;
  list_->setObjectName(QStringLiteral("accountListView"));

  auto* frame = new PageFrame(QStringLiteral("账户"), {chip_, add_}, summary_, list_, this);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(frame);

  // Each part is rebuilt at most once per flush, after every provider holds its new value.
  onProvidersChanged(this, {state_.get(balanceSummaryProvider), state_.get(currentLedgerProvider)},
                     [this] { rebuildSummary(); });
  onProvidersChanged(this,
                     {showHidden, state_.get(fxTableProvider), state_.get(accountGroupsProvider),
                      state_.get(accountsProvider), state_.get(collapsedAccountSectionsProvider),
                      state_.get(accountDisplayNamesProvider), state_.get(currentLedgerProvider)},
                     [this] { rebuildList(); });
  // The chip follows the switch when another copy of the page changes it.
  connect(showHidden, &ProviderBase::changed, this, [this, showHidden, chipIcon] {
    const QSignalBlocker block(chip_);
    chip_->setChecked(showHidden->valueOr(false));
    chipIcon();
  });
  rebuildSummary();
  rebuildList();
}

void AccountsPage::rebuildSummary() {
  ++summaryBuilds_;
  auto* p = state_.get(balanceSummaryProvider);
  switch (p->state()) {
    case ProviderBase::State::Loading: summary_->showLoading(); break;
    case ProviderBase::State::Error: summary_->showError(p->errorText()); break;
    case ProviderBase::State::Data: summary_->showData(new SummaryRow(*p->value(), baseCurrencyOf(state_))); break;
  }
}

void AccountsPage::rebuildList() {
  ++listBuilds_;
  auto* accounts = state_.get(accountsProvider);
  if (accounts->state() == ProviderBase::State::Loading) return list_->showLoading();
  if (accounts->state() == ProviderBase::State::Error) return list_->showError(accounts->errorText());

  // Keep the reading position across rebuilds.
  if (auto* old = qobject_cast<QScrollArea*>(list_->dataView())) scrollValue_ = old->verticalScrollBar()->value();

  const bool showHidden = state_.get(showHiddenAccountsProvider)->valueOr(false);
  std::map<int64_t, AccountGroup> groups;
  if (auto* g = state_.get(accountGroupsProvider); g->hasData())
    for (const auto& group : *g->value()) groups.emplace(group.id, group);
  const auto sections = buildAccountSections(*accounts->value(), groups, showHidden);
  if (sections.empty()) {
    list_->showData(new EmptyHint(QStringLiteral("还没有账户，先建一个储蓄卡或支付宝吧"), QStringLiteral("inbox")));
    return;
  }

  const std::string base = baseCurrencyOf(state_);
  FxTable fx;
  if (auto* f = state_.get(fxTableProvider); f->hasData() && *f->value()) fx = **f->value();
  std::set<std::string> collapsed;
  if (auto* c = state_.get(collapsedAccountSectionsProvider); c->hasData())
    collapsed.insert(c->value()->begin(), c->value()->end());
  const AccountNames names = state_.get(accountDisplayNamesProvider)->valueOr(std::nullopt);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("accountScroll"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("accountSections"));
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 4, 0);
  col->setSpacing(12);
  for (const auto& section : sections) {
    const QString label = qs(section.label);
    auto* card = new AccountSectionCard(state_, label, static_cast<int>(section.accounts.size()),
                                        qs(Money::format(groupSubtotalMinor(section.accounts, fx, base))),
                                        collapsed.count(section.label) > 0, content);
    if (!card->collapsed()) {
      for (const auto& a : section.accounts) {
        std::string title = a.name;
        if (names) {
          const auto it = names->find(a.id);
          if (it != names->end()) title = it->second;
        }
        const auto parts = accountSubtitleParts(a, section.label, names.has_value());
        card->addTile(new AccountTile(state_, a, qs(title), qs(text::join(parts, " · "))));
      }
    }
    col->addWidget(card);
  }
  col->addStretch(1);
  scroll->setWidget(content);
  list_->showData(scroll);
  scroll->verticalScrollBar()->setValue(scrollValue_);
}

std::vector<AccountSectionCard*> AccountsPage::sections() const {
  std::vector<AccountSectionCard*> out;
  if (auto* scroll = qobject_cast<QScrollArea*>(list_->dataView()))
    for (auto* c : scroll->widget()->findChildren<AccountSectionCard*>(QString(), Qt::FindDirectChildrenOnly))
      out.push_back(c);
  return out;
}

AccountTile* AccountsPage::tileOf(int64_t accountId) const {
  for (auto* section : sections())
    for (auto* t : section->tiles())
      if (t->account().id == accountId) return t;
  return nullptr;
}

}  // namespace vellumar
