#pragma once
// An in-memory key store for tests, safe to call from any thread. It counts its calls, and can be
// told to fail like a Secret Service that cannot be reached.
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/utils/text.h"
#include "features/ai_advisor/data/key_store.h"

namespace vellumar::testing {

class MemoryKeyStore : public KeyStore {
 public:
  std::optional<std::string> read(int64_t providerId) override {
    ++reads;
    std::lock_guard<std::mutex> lock(mutex_);
    failIfBroken();
    const auto it = entries_.find(keyEntryName(providerId));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  void write(int64_t providerId, const std::string& key) override {
    std::lock_guard<std::mutex> lock(mutex_);
    failIfBroken();
    entries_[keyEntryName(providerId)] = text::trim(key, true);
  }
  void remove(int64_t providerId) override {
    ++removes;
    std::lock_guard<std::mutex> lock(mutex_);
    failIfBroken();
    entries_.erase(keyEntryName(providerId));
  }

  // Stores a value as it is, without trimming (a store written by someone else).
  void putRaw(int64_t providerId, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[keyEntryName(providerId)] = value;
  }
  std::map<std::string, std::string> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  void breakWith(std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    broken_ = std::move(message);
  }

  std::atomic<int> reads{0};
  std::atomic<int> removes{0};

 private:
  void failIfBroken() const {
    if (broken_) throw KeyStoreError(*broken_);
  }

  std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  std::optional<std::string> broken_;
};

}  // namespace vellumar::testing
