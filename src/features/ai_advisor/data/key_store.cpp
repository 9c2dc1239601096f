/*
 * Names each provider's entry in the secure key store by its id.
 */
#include "features/ai_advisor/data/key_store.h"

namespace vellumar {

std::string keyEntryName(int64_t providerId) { return "ai_key_" + std::to_string(providerId); }

}  // namespace vellumar
