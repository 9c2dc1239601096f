#include "features/report/providers/asset_record_providers.h"

#include <memory>

#include "core/utils/clock.h"

namespace vellumar {

const ProviderKey<AssetMode> assetModeProvider{"assetModeProvider", [](AppState&) {
  auto p = std::make_unique<Provider<AssetMode>>();
  p->set(AssetMode::month);
  return p;
}};

const ProviderKey<int> assetYearProvider{"assetYearProvider", [](AppState&) {
  auto p = std::make_unique<Provider<int>>();
  p->set(clock::now().year());
  return p;
}};

}  // namespace vellumar
