#pragma once
// The update addresses as settings: the built-in ones unless app_settings names others, so the
// placeholder mirrors can be replaced without a new build and tests point everything at local
// servers.
//
//   UpdateEndpoints where = updateEndpointsFrom(settings);   // update_api_base, update_web_base,
//                                                            // update_mirror_hosts ("a,b,c")
#include "core/db/settings_repository.h"
#include "features/update_check/domain/update_info.h"

namespace vellumar {

inline constexpr const char* kUpdateApiBaseKey = "update_api_base";
inline constexpr const char* kUpdateWebBaseKey = "update_web_base";
inline constexpr const char* kUpdateMirrorHostsKey = "update_mirror_hosts";

// Each address from its setting when that is set and not blank, else the built-in one. A stored
// mirror list may be empty on purpose (" " is blank and keeps the built-in list; "," is none).
UpdateEndpoints updateEndpointsFrom(const SettingsRepository& settings);

}  // namespace vellumar
