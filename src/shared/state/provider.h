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
//   p->computes([&state, ledgerId] {
//     return AccountRepository(state.database()).listOrdered(need(ledgerId));
//   });
//
// A computation returns the value; `need(other)` gives another provider's value and, while that
// one is loading or failed, makes this one loading or failed too (NotReady, ProviderFailed).
// Any other exception becomes the error state with its text. A provider without a computation
// is a state provider: its value is set from outside (set()).
#include <QObject>
#include <QString>

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vellumar {

class ProviderRegistry;

// The words of a computation's failure for its error state (a locked or damaged database in words,
// never SQLite's English; core/error_text.h).
QString providerErrorText(const std::exception& error);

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

 signals:
  void changed();

 protected:
  // Marks the dependents for recomputation, tells the watchers and lets the registry settle.
  void announce();
  void enterError(const QString& error);
  void enterLoading();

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
};

template <class T>
class Provider : public ProviderBase {
 public:
  using Value = T;
  using Compute = std::function<T()>;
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
  bool computed() const { return static_cast<bool>(compute_); }

  // Runs the computation; a failure of the computation becomes the error state (never leaves
  // through a slot). The watchers hear of the new value only after the computation's catch: what a
  // screen does with the value, and how it fails, is the screen's, never this provider's error.
  void recompute() override {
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
    } catch (const std::exception& e) {
      reportFailure(e.what());
      enterError(providerErrorText(e));
      return;
    } catch (...) {
      reportFailure("unknown error");
      enterError(QStringLiteral("未知错误"));
      return;
    }
    set(std::move(*next));
  }

 private:
  void reportFailure(const char* what) const;
  Compute compute_;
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
