#pragma once
// The one owner of the window's providers. A provider is reached through a typed key that knows
// how to make it; the first get() makes it (and, through the getters its factory calls, the
// providers it depends on first), so providers are created in dependency order, and the
// registry destroys them in reverse order of creation before the database goes.
//
// Declaring a provider (a few lines, in the feature's providers/ folder):
//   // accounts_providers.h
//   extern const ProviderKey<std::vector<Account>> accountsProvider;
//   // accounts_providers.cpp
//   const ProviderKey<std::vector<Account>> accountsProvider{"accountsProvider", [](AppState& s) {
//     return ledgerScoped<std::vector<Account>>(s, {"accounts"}, [](AppDatabase& db, int64_t ledger) {
//       return AccountRepository(db).listOrdered(ledger);   // on a worker's connection
//     });
//   }};
// Using it:
//   Provider<std::vector<Account>>* p = state.get(accountsProvider);
//   onProvidersChanged(this, {p}, [this] { rebuild(); });
//
// A family makes one provider per argument (settingProvider per key):
//   extern const ProviderFamily<SettingValue> settingProvider;   state.get(settingProvider, "nav_order")
//
// The change pipeline hands every flush to flush(): each provider that reads a written table, or
// whose input changed before it in this flush, computes once, in creation order. A state
// provider set outside a flush settles its dependents at once in the same way.
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shared/state/provider.h"

namespace vellumar {

class AppState;

namespace db {
struct ChangeSet;
}

template <class T>
struct ProviderKey {
  using Value = T;
  const char* name;
  std::unique_ptr<Provider<T>> (*make)(AppState& state);
};

template <class T>
struct ProviderFamily {
  using Value = T;
  const char* name;
  std::unique_ptr<Provider<T>> (*make)(AppState& state, const std::string& arg);
};

class ProviderRegistry : public QObject {
  Q_OBJECT
 public:
  explicit ProviderRegistry(AppState& state);
  ~ProviderRegistry() override;

  template <class T>
  Provider<T>* get(const ProviderKey<T>& key) {
    if (ProviderBase* p = find(key.name)) return static_cast<Provider<T>*>(p);
    return static_cast<Provider<T>*>(adopt(key.name, [&] { return key.make(state_); }));
  }
  template <class T>
  Provider<T>* get(const ProviderFamily<T>& family, const std::string& arg) {
    const std::string name = std::string(family.name) + "(" + arg + ")";
    if (ProviderBase* p = find(name)) return static_cast<Provider<T>*>(p);
    return static_cast<Provider<T>*>(adopt(name, [&] { return family.make(state_, arg); }));
  }

  // The providers in creation order.
  std::vector<ProviderBase*> providers() const;
  ProviderBase* find(const std::string& name) const;

  // Every provider that reads one of the tables, and every one whose input changed meanwhile,
  // computes once, in creation order; then settled() is emitted.
  void flush(const db::ChangeSet& changes);
  // Computes the providers marked by a change made outside a flush (a state provider was set).
  void settle();
  // True while a flush or a settle runs: screens wait for settled() before they rebuild.
  bool busy() const { return busy_; }
  // How many providers wait for a read of the database (their previous values still shown).
  int unsettledCount() const { return unsettled_; }
  // Where the providers' reads run: on the background-work service's read lane (the window's way),
  // or inline on the window's connection, at once (tests written against values ready at once).
  // The same read functions run either way.
  void setReadsOnWorkers(bool on) { readsOnWorkers_ = on; }
  bool readsOnWorkers() const { return readsOnWorkers_; }
  // The mode new registries start in (true unless a test binary says otherwise).
  static void setDefaultReadsOnWorkers(bool on);

 signals:
  // A flush or settle finished: every provider that computes on the window's thread holds its new
  // value (those reading on a worker follow when their reads come back).
  void settled();
  // The last outstanding read of the database came back.
  void readsSettled();

 private:
  friend class ProviderBase;
  template <class F>
  ProviderBase* adopt(const std::string& name, F&& make) {
    begin(name);
    std::unique_ptr<ProviderBase> p;
    try {
      p = make();
    } catch (...) {
      creating_.erase(name);
      throw;
    }
    return finish(name, std::move(p));
  }
  void begin(const std::string& name);
  ProviderBase* finish(const std::string& name, std::unique_ptr<ProviderBase> p);
  void runDirty(const db::ChangeSet* changes);
  // The passes of runDirty over the marked providers (busy is set around it).
  void computeDirty(const db::ChangeSet* changes);
  // Tells the watchers of p; outside a flush they hear of it once its dependents are settled.
  void announce(ProviderBase* p);

  AppState& state_;
  std::vector<std::unique_ptr<ProviderBase>> order_;
  std::map<std::string, ProviderBase*> byName_;
  std::set<std::string> creating_;
  // Runs a provider's read on the background-work service's read lane (ProviderBase::startRead).
  void runRead(ProviderBase* p, std::function<void(AppDatabase&)> work, std::function<void()> done, bool atOnce);
  void pendingChanged(bool pending);

  bool busy_ = false;
  bool tearingDown_ = false;
  int unsettled_ = 0;
  bool readsOnWorkers_;
};

}  // namespace vellumar
