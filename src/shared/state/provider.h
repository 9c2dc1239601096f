#pragma once
// A provider: one value of the window's state with loading, error and data states, named after
// the value it holds (accountsProvider, currentLedgerProvider, ...). It computes its value from
// the repositories, and computes again when a flush of the change pipeline touches one of the
// tables it reads or when a provider it depends on changed; then it tells its watchers through
// changed(). Providers live in the ProviderRegistry of the AppState (see provider_registry.h).
//
//   auto p = std::make_unique<Provider<std::vector<Account>>>();
//   p->reads({"accounts"});
//   p->dependsOn(ledgerId);                        // another provider of the registry
//   p->readsWith([ledgerId] {
//     const int64_t id = need(ledgerId);                                    // window's thread
//     return [id](AppDatabase& db) { return AccountRepository(db).listOrdered(id); };   // worker
//   });
//
// A computation returns the value; `need(other)` gives another provider's value and, while that
// one is loading or failed, makes this one loading or failed too (NotReady, ProviderFailed).
// Any other exception becomes the error state with its text. A provider without a computation
// is a state provider: its value is set from outside (set()).
//
// A provider that reads the database never does so on the window's thread: it gathers its inputs
// there and hands a read to a worker's connection (the background-work service's read lane); the
// value comes back on the window's thread. Meanwhile it keeps showing its previous value (only a
// provider that never had one is loading), and a result overtaken by a newer read is dropped.
//   p->readsWith([filter] {
//     TxFilter f = need(filter);                                   // window's thread
//     return [f](AppDatabase& db) { return TransactionRepository(db).list(f); };  // worker
//   });
#include <QObject>
#include <QString>

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/error_text.h"

namespace vellumar {

class ProviderRegistry;
class AppDatabase;

// Thrown by a computation whose input is not there yet: the provider shows loading.
struct NotReady {};

// Thrown by need() for a failed input: the provider fails with the same text.
class ProviderFailed : public std::runtime_error {
 public:
  explicit ProviderFailed(const QString& text) : std::runtime_error(text.toStdString()) {}
};

class ProviderBase : public QObject {
  Q_OBJECT
 public:
  enum class State { Loading, Error, Data };
  explicit ProviderBase(QObject* parent = nullptr) : QObject(parent) {}
  ~ProviderBase() override;

  State state() const { return state_; }
  bool isLoading() const { return state_ == State::Loading; }
  bool hasError() const { return state_ == State::Error; }
  bool hasData() const { return state_ == State::Data; }
  const QString& errorText() const { return error_; }

  // The tables whose writes make it compute again.
  void reads(std::vector<std::string> tables) { tables_ = std::move(tables); }
  const std::vector<std::string>& tables() const { return tables_; }
  // Computes again after `other` changed. `other` must already be in the registry.
  void dependsOn(ProviderBase* other);
  // Computes the value now (no-op for state providers).
  virtual void recompute() {}
  // How many times the value was computed (for tests and diagnostics).
  int computeCount() const { return computeCount_; }
  // How many times the watchers were told of a change: a watch that compares it after a flush
  // cannot miss a change even when another receiver of changed() failed before it was called.
  uint64_t changeCount() const { return changeCount_; }
  ProviderRegistry* registry() const { return registry_; }
  // True while a read of the database is running for it (its value, if any, is the previous one).
  bool refreshing() const { return pending_; }

 signals:
  void changed();

 protected:
  // Marks the dependents for recomputation, tells the watchers and lets the registry settle.
  void announce();
  void enterError(const QString& error);
  void enterLoading();
  // Runs `work` on a worker's reading connection, then `done` on the window's thread (not when
  // this provider is gone). While one is out, refreshing() holds and the registry counts it.
  // One read of a provider runs at a time; a newer one waits behind it and takes the place of any
  // read already waiting (whose result would be stale before it arrived).
  void startRead(std::function<void(AppDatabase&)> work, std::function<void()> done, bool atOnce = false);
  void setPending(bool pending);
  uint64_t generation_ = 0;

  State state_ = State::Loading;
  QString error_;
  int computeCount_ = 0;
  uint64_t changeCount_ = 0;

 private:
  friend class ProviderRegistry;
  std::vector<std::string> tables_;
  std::vector<ProviderBase*> dependents_;
  std::vector<ProviderBase*> dependencies_;
  ProviderRegistry* registry_ = nullptr;
  bool dirty_ = false;
  bool pending_ = false;
  void launchRead(std::function<void(AppDatabase&)> work, std::function<void()> done, bool atOnce);
  bool readOut_ = false;
  std::function<void()> waitingRead_;
};

// A value read for a provider is held until the next read: a list read row by row keeps room
// for up to as many rows again, given back here, on the worker that read it.
template <class T>
void holdTight(T&) {}
template <class E, class A>
void holdTight(std::vector<E, A>& v) {
  if (v.capacity() - v.size() > v.size() / 8) v.shrink_to_fit();
}

template <class T>
class Provider : public ProviderBase {
 public:
  using Value = T;
  using Compute = std::function<T()>;
  // A read run on a worker's connection; it must hold only values (never providers or screens).
  using Read = std::function<T(AppDatabase&)>;
  using Gather = std::function<Read()>;
  explicit Provider(Compute compute = {}, QObject* parent = nullptr)
      : ProviderBase(parent), compute_(std::move(compute)) {}

  const std::optional<T>& value() const { return value_; }
  T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }

  // Sets the value; watchers hear of it only when it differs from the one they have.
  void set(T v) {
    if constexpr (std::equality_comparable<T>) {
      if (state_ == State::Data && value_ && *value_ == v) return;
    }
    value_ = std::move(v);
    state_ = State::Data;
    error_.clear();
    announce();
  }
  void fail(const QString& error) { enterError(error); }
  void setLoading() { enterLoading(); }

  void computes(Compute compute) { compute_ = std::move(compute); }
  // The computation gathers its inputs on the window's thread and gives the read to run on a worker.
  // `firstAtOnce`: the first value is read at once on the window's connection (a small value that
  // screens need from their first frame: a setting, the current ledger); later ones on a worker.
  void readsWith(Gather gather, bool firstAtOnce = false) {
    gather_ = std::move(gather);
    firstAtOnce_ = firstAtOnce;
  }
  bool computed() const { return static_cast<bool>(compute_) || static_cast<bool>(gather_); }

  // Runs the computation; a failure of the computation becomes the error state (never leaves
  // through a slot). The watchers hear of the new value only after the computation's catch: what a
  // screen does with the value, and how it fails, is the screen's, never this provider's error.
  void recompute() override {
    if (gather_) {
      startGathered();
      return;
    }
    if (!compute_) return;
    ++computeCount_;
    std::optional<T> next;
    try {
      next.emplace(compute_());
    } catch (const NotReady&) {
      enterLoading();
      return;
    } catch (const ProviderFailed& e) {
      enterError(QString::fromUtf8(e.what()));
      return;
    } catch (...) {
      enterFailure(std::current_exception());
      return;
    }
    set(std::move(*next));
  }

 private:
  // A computation's failure: its own text on standard error, its words (never SQLite's English)
  // in the error state.
  void enterFailure(const std::exception_ptr& failure) {
    const FailureWords words = failureWords(failure);
    reportFailure((words.original.empty() ? words.text : words.original).c_str());
    enterError(QString::fromStdString(words.text));
  }

  void startGathered() {
    ++computeCount_;
    const uint64_t generation = ++generation_;
    Read read;
    try {
      read = gather_();
    } catch (const NotReady&) {
      setPending(false);
      enterLoading();
      return;
    } catch (const ProviderFailed& e) {
      setPending(false);
      enterError(QString::fromUtf8(e.what()));
      return;
    } catch (...) {
      setPending(false);
      enterFailure(std::current_exception());
      return;
    }
    struct Outcome {
      std::optional<T> value;
      std::exception_ptr failure;
    };
    auto outcome = std::make_shared<Outcome>();
    const bool atOnce = firstAtOnce_ && state_ == State::Loading && computeCount_ == 1;
    startRead(
        [read = std::move(read), outcome](AppDatabase& db) {
          try {
            outcome->value.emplace(read(db));
            holdTight(*outcome->value);
          } catch (...) {
            outcome->failure = std::current_exception();
          }
        },
        [this, generation, outcome] {
          if (generation != generation_) return;  // a newer read is out: this one is stale
          setPending(false);
          if (outcome->failure) {
            enterFailure(outcome->failure);
            return;
          }
          if (!outcome->value) {  // no connection could be opened for it
            enterError(QStringLiteral("账本无法读取"));
            return;
          }
          set(std::move(*outcome->value));
        },
        atOnce);
  }

  void reportFailure(const char* what) const;
  Compute compute_;
  Gather gather_;
  bool firstAtOnce_ = false;
  std::optional<T> value_;
};

// Writes a provider's own failure to standard error (a failed input is not reported again).
void reportProviderFailure(const QString& provider, const char* what);

template <class T>
void Provider<T>::reportFailure(const char* what) const {
  reportProviderFailure(objectName(), what);
}

// The value of an input of a computation: loading or failed inputs stop the computation.
template <class T>
const T& need(const Provider<T>* p) {
  switch (p->state()) {
    case ProviderBase::State::Data: return *p->value();
    case ProviderBase::State::Error: throw ProviderFailed(p->errorText());
    case ProviderBase::State::Loading: break;
  }
  throw NotReady{};
}

}  // namespace vellumar
