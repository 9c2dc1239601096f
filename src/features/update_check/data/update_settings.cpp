#include "features/update_check/data/update_settings.h"

#include "core/utils/text.h"

namespace vellumar {

UpdateEndpoints updateEndpointsFrom(const SettingsRepository& settings) {
  UpdateEndpoints where = UpdateEndpoints::builtIn();
  auto take = [&](const char* key, std::string& field) {
    if (const auto v = settings.get(key); v && !text::trim(*v).empty()) field = text::trim(*v);
  };
  take(kUpdateApiBaseKey, where.apiBase);
  take(kUpdateWebBaseKey, where.webBase);
  take(kUpdateMirrorHostsKey, where.mirrorHostsText);
  return where;
}

}  // namespace vellumar
