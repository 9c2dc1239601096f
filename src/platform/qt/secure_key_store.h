#pragma once
// The API keys of the model services in the desktop's Secret Service, through QtKeychain: one
// entry per provider named "ai_key_<id>" under the service "Vellumar". There is no plain-text
// fallback of any kind: without a Secret Service every call throws KeyStoreError, whose text the
// window shows.
//
// Usage (from a worker: a call waits for the Secret Service, which may ask the user to unlock):
//   SecureKeyStore keys;
//   keys.write(7, " sk-… ");  keys.read(7);  keys.remove(7);
// The store's jobs run on one thread of the process with an event loop (the Secret Service answers
// through it), started at the first call and stopped with the application object; the calling
// thread only waits for the answer, so even a call from the window's thread never re-enters the
// window's event loop. The object itself holds nothing: make one wherever a KeyStore is needed.

#include "features/ai_advisor/data/key_store.h"

namespace vellumar::platform {

class SecureKeyStore final : public KeyStore {
 public:
  std::optional<std::string> read(int64_t providerId) override;
  void write(int64_t providerId, const std::string& key) override;
  void remove(int64_t providerId) override;

  // The service name under which the entries are kept.
  static const char* serviceName();
};

}  // namespace vellumar::platform
