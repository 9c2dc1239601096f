/*
 * Keeps the accounts page's own providers as named direct children of the AppState. Each call
 * either finds the existing child or creates and sets it up once. That lets the state outlive any
 * page, and repeated calls return the same object. The collapsed-sections provider recomputes from
 * the stored setting whenever that setting has data. toggleAccountSection writes the toggled list
 * back through the AppState's setting.
 */
#include "features/account/providers/accounts_page_providers.h"

#include "app/app_state.h"
#include "features/account/domain/account_sections.h"

namespace vellumar {

namespace {
constexpr const char* kCollapsedKey = "collapsed_account_groups";

// Lookup is by object name among direct children only; the created flag tells the caller to run
// its one-time setup.
template <class T>
Provider<T>* childProvider(AppState& state, const char* name, bool* created) {
  if (auto* p = state.findChild<Provider<T>*>(QLatin1String(name), Qt::FindDirectChildrenOnly)) {
    *created = false;
    return p;
  }
  // Parenting to the state ties the provider's lifetime to the AppState.
  auto* p = new Provider<T>({}, &state);
  p->setObjectName(QLatin1String(name));
  *created = true;
  return p;
}
}  // namespace

Provider<bool>* showHiddenAccountsProvider(AppState& state) {
  bool created = false;
  auto* p = childProvider<bool>(state, "showHiddenAccountsProvider", &created);
  if (created) p->set(false);
  return p;
}

Provider<std::vector<std::string>>* collapsedAccountSectionsProvider(AppState& state) {
  bool created = false;
  auto* p = childProvider<std::vector<std::string>>(state, "collapsedAccountSectionsProvider", &created);
  if (created) {
    auto* setting = state.settingProvider(kCollapsedKey);
    p->setCompute([setting]() -> std::vector<std::string> {
      // A setting value that is still absent is passed on as nullopt to the parser.
      const auto parsed = parseCollapsedSections(setting->valueOr(std::nullopt));
      if (!parsed) throw std::runtime_error("collapsed_account_groups is not a JSON array");
      return *parsed;
    });
    // Recomputes only once the setting has data, so its loading or error states leave this
    // provider's last value in place.
    QObject::connect(setting, &ProviderBase::changed, p, [p, setting] {
      if (setting->state() == ProviderBase::State::Data) p->refresh();
    });
    // Covers a setting that already had data before the connection was made.
    if (setting->state() == ProviderBase::State::Data) p->refresh();
  }
  return p;
}

void toggleAccountSection(AppState& state, const std::string& label) {
  auto* p = collapsedAccountSectionsProvider(state);
  std::vector<std::string> current;
  // Outside the Data state the toggle starts from an empty list.
  if (p->state() == ProviderBase::State::Data) current = *p->value();
  state.setSetting(kCollapsedKey, collapsedSectionsJson(toggleCollapsedSection(std::move(current), label)));
}

}  // namespace vellumar
