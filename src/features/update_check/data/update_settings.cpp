/*
 * Keeps one process-wide optional override of the endpoints behind a single mutex; updateEndpoints
 * returns a copy of it, or of the built-in set when none is set.
 */
#include "features/update_check/data/update_settings.h"

#include <mutex>

namespace vellumar {

namespace {

std::mutex& mutex() {
  static std::mutex m;
  return m;
}

std::optional<UpdateEndpoints>& overridden() {
  static std::optional<UpdateEndpoints> where;
  return where;
}

}  // namespace

UpdateEndpoints updateEndpoints() {
  std::lock_guard<std::mutex> lock(mutex());
  return overridden().value_or(UpdateEndpoints::builtIn());
}

ScopedUpdateEndpoints::ScopedUpdateEndpoints(UpdateEndpoints where) {
  std::lock_guard<std::mutex> lock(mutex());
  // Each scope restores exactly what it found, so nested scopes unwind correctly only when
  // destroyed in reverse order of creation.
  before_ = overridden();
  overridden() = std::move(where);
}

ScopedUpdateEndpoints::~ScopedUpdateEndpoints() {
  std::lock_guard<std::mutex> lock(mutex());
  overridden() = before_;
}

}  // namespace vellumar
