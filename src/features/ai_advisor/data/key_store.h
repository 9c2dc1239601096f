#pragma once
// The narrow door to the model services' API keys. Keys never enter the database, its backups or
// the logs: they live in the user's secure key store, one entry per provider named "ai_key_<id>".
// The one implementation over the desktop's Secret Service lives in the window's layer
// (platform/qt/secure_key_store.h); tests use an in-memory stand-in.
//
// Usage (from a worker thread: a call may wait for the desktop's key store, even for a prompt):
//   keys.write(7, "  sk-…\n");        // stored trimmed under ai_key_7, replacing an earlier value
//   keys.read(7);                      // "sk-…"; std::nullopt when there is no entry
//   keys.remove(7);                    // removing a missing entry is no error
// Failures of the store itself (no Secret Service, a locked keyring the user would not open)
// throw KeyStoreError; nobody here catches them.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace vellumar {

// A failure of the secure key store; what() is the text the user sees.
class KeyStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "ai_key_" + the provider's id in decimal digits.
std::string keyEntryName(int64_t providerId);

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The stored text as stored, or nothing when the provider has no entry.
  virtual std::optional<std::string> read(int64_t providerId) = 0;
  // Stores the key trimmed of white space at both ends, replacing any earlier value.
  virtual void write(int64_t providerId, const std::string& key) = 0;
  // Removes the entry; a missing entry is no error ("delete").
  virtual void remove(int64_t providerId) = 0;
};

}  // namespace vellumar
