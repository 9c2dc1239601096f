/*
 * Declares the app-state providers for the current ledger's accounts. Two providers load the
 * accounts and groups through their repositories, scoped to the ledger. Derived providers combine
 * those with the ledger, the exchange-rate table and page settings into the balance summary, the
 * page's sections and the masked names. A bool provider holds whether hidden accounts are listed.
 * Another provider parses the collapsed-section setting, and toggleAccountSection writes that
 * setting back.
 */
#include "features/account/providers/account_providers.h"

#include <stdexcept>

#include "features/account/data/account_group_repository.h"
#include "features/account/data/account_repository.h"
#include "features/account/domain/account_sections.h"
#include "features/account/domain/privacy_names.h"
#include "features/ledger/providers/ledger_providers.h"
#include "shared/state/derived.h"
#include "shared/state/settings_providers.h"

namespace vellumar {

namespace {
constexpr const char* kCollapsedKey = "collapsed_account_groups";
}  // namespace

// listOrdered returns every account of the ledger, hidden ones included, which the summary and the
// sections then filter.
const ProviderKey<std::vector<Account>> accountsProvider{"accountsProvider", [](AppState& s) {
  return ledgerScoped<std::vector<Account>>(s, {"accounts"}, [](AppDatabase& db, int64_t ledger) {
    return AccountRepository(db).listOrdered(ledger);
  });
}};

const ProviderKey<std::vector<AccountGroup>> accountGroupsProvider{"accountGroupsProvider", [](AppState& s) {
  return ledgerScoped<std::vector<AccountGroup>>(s, {"account_groups"}, [](AppDatabase& db, int64_t ledger) {
    return AccountGroupRepository(db).listAll(ledger);
  });
}};

const ProviderKey<BalanceSummary> balanceSummaryProvider{"balanceSummaryProvider", [](AppState& s) {
  auto* ledger = s.get(currentLedgerProvider);
  auto* accounts = s.get(accountsProvider);
  auto* groups = s.get(accountGroupsProvider);
  auto* fx = s.get(fxTableProvider);
  return derived<BalanceSummary>({ledger, accounts, groups, fx}, [=] {
    // need() is applied to the accounts and groups too, so any one of the three inputs that is not
    // ready or has failed stops the summary.
    if (!ledger->hasData()) throw NotReady{};
    const auto& list = need(accounts);
    std::map<int64_t, AccountGroup> byId;
    // Groups are keyed by id for the lookups in BalanceSummary::of.
    for (const auto& g : need(groups)) byId.emplace(g.id, g);
    // The rates' shared table, so the codes without a rate are collected with everyone else's.
    FxTablePtr table = fx->valueOr(nullptr);
    // While the rates load, a fresh empty table is used; every foreign code is then counted 1:1
    // and listed as missing.
    if (!table) table = std::make_shared<FxTable>();
    return BalanceSummary::of(list, *table, ledger->value()->baseCurrency, byId);
  });
}};

const ProviderKey<std::vector<ShownAccountSection>> accountSectionsProvider{"accountSectionsProvider", [](AppState& s) {
  auto* ledger = s.get(currentLedgerProvider);
  auto* accounts = s.get(accountsProvider);
  auto* groups = s.get(accountGroupsProvider);
  auto* fx = s.get(fxTableProvider);
  auto* showHidden = s.get(showHiddenAccountsProvider);
  return derived<std::vector<ShownAccountSection>>({ledger, accounts, groups, fx, showHidden}, [=] {
    const auto& list = need(accounts);
    std::map<int64_t, AccountGroup> byId;
    // Unlike the summary, groups that are loading or have failed do not stop the sections; they
    // count as an empty map.
    if (groups->hasData())
      for (const auto& g : *groups->value()) byId.emplace(g.id, g);
    // A copy of the rates: the page's sums do not add to the codes the summary reports missing.
    FxTable table;
    // Copying the shared table means conversions here cannot change its missing list.
    if (fx->hasData() && *fx->value()) table = **fx->value();
    // Falls back to "CNY" as the base while the ledger is not loaded.
    const std::string base = ledger->hasData() ? ledger->value()->baseCurrency : std::string("CNY");
    return shownAccountSections(list, byId, showHidden->valueOr(false), table, base);
  });
}};

const ProviderKey<AccountNames> accountDisplayNamesProvider{"accountDisplayNamesProvider", [](AppState& s) {
  auto* privacy = s.get(privacyModeProvider);
  auto* hide = s.get(privacyHideNamesProvider);
  auto* accounts = s.get(accountsProvider);
  return derived<AccountNames>({privacy, hide, accounts}, [=]() -> AccountNames {
    // Both settings must be true; a setting that is still loading counts as false.
    if (!privacy->valueOr(false) || !hide->valueOr(false)) return std::nullopt;
    // Every account of the current ledger, hidden ones included; none while they are loading.
    std::vector<int64_t> ids;
    if (accounts->hasData())
      for (const Account& a : *accounts->value()) ids.push_back(a.id);
    return privacyAccountNames(std::move(ids));
  });
}};

// A plain provider set once at creation; nothing else in this file writes it.
const ProviderKey<bool> showHiddenAccountsProvider{"showHiddenAccountsProvider", [](AppState&) {
  auto p = std::make_unique<Provider<bool>>();
  p->set(false);
  return p;
}};

const ProviderKey<std::vector<std::string>> collapsedAccountSectionsProvider{
    "collapsedAccountSectionsProvider", [](AppState& s) {
      auto* setting = s.get(settingProvider, kCollapsedKey);
      return derived<std::vector<std::string>>({setting}, [setting]() -> std::vector<std::string> {
        // need() passes the setting's loading or error state on; only a parse failure becomes this
        // provider's own error.
        const auto parsed = parseCollapsedSections(need(setting));
        if (!parsed) throw std::runtime_error("collapsed_account_groups is not a JSON array");
        return *parsed;
      });
    }};

void toggleAccountSection(AppState& state, const std::string& label, QWidget* context) {
  auto* p = state.get(collapsedAccountSectionsProvider);
  std::vector<std::string> current;
  // While the setting is loading or in error, the toggle starts from an empty set, so the written
  // value holds just this label.
  if (p->hasData()) current = *p->value();
  // Shown folded at once (the next toggle starts from it), stored on a worker.
  storeSetting(state, context, kCollapsedKey, collapsedSectionsJson(toggleCollapsedSection(std::move(current), label)));
}

}  // namespace vellumar
