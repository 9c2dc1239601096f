#pragma once
// A provider: one value of the application state with loading, error and data states. It computes
// its value from the repositories and tells its watchers through changed(); what makes it compute
// again (a change set touching its tables, the current ledger) is wired by AppState.
#include <QObject>
#include <QString>

#include <concepts>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace vellumar {

class ProviderBase : public QObject {
  Q_OBJECT
 public:
  enum class State { Loading, Error, Data };
  explicit ProviderBase(QObject* parent = nullptr) : QObject(parent) {}
  State state() const { return state_; }
  bool isLoading() const { return state_ == State::Loading; }
  bool hasError() const { return state_ == State::Error; }
  const QString& errorText() const { return error_; }
  // Computes the value again (no-op for providers that are only set from outside).
  virtual void refresh() {}

 signals:
  void changed();

 protected:
  State state_ = State::Loading;
  QString error_;
};

template <class T>
class Provider : public ProviderBase {
 public:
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
    emit changed();
  }
  void fail(const QString& error) {
    state_ = State::Error;
    error_ = error;
    emit changed();
  }
  void setLoading() {
    if (state_ == State::Loading) return;
    state_ = State::Loading;
    emit changed();
  }
  void setCompute(Compute compute) { compute_ = std::move(compute); }

  // Runs the computation; a failure becomes the error state (never leaves through a slot).
  void refresh() override {
    if (!compute_) return;
    try {
      set(compute_());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vellumar: %s failed: %s\n", objectName().toUtf8().constData(), e.what());
      fail(QString::fromUtf8(e.what()));
    } catch (...) {
      fail(QStringLiteral("未知错误"));
    }
  }

 private:
  Compute compute_;
  std::optional<T> value_;
};

}  // namespace vellumar
