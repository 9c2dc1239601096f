/*
 * Registers the asset-records tab's providers: two state providers holding the chosen mode and
 * year, and a derived view built from the records, that mode and that year.
 */
#include "features/report/providers/asset_record_providers.h"

#include <memory>

#include "core/utils/clock.h"
#include "features/report/providers/report_providers.h"
#include "shared/state/app_state.h"
#include "shared/state/derived.h"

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

const ProviderKey<AssetRecordsView> assetRecordsViewProvider{"assetRecordsViewProvider", [](AppState& s) {
  auto* records = s.get(assetRecordsProvider);
  auto* mode = s.get(assetModeProvider);
  auto* year = s.get(assetYearProvider);
  return derived<AssetRecordsView>({records, mode, year}, [=] {
    const auto& all = need(records);
    AssetRecordsView v;
    // valueOr falls back to month mode and the clock's current year when a provider holds no
    // value.
    v.mode = mode->valueOr(AssetMode::month);
    v.year = year->valueOr(clock::now().year());
    // Year mode ignores the chosen year; its tiles and detail come from all year records.
    if (v.mode == AssetMode::year) {
      v.tiles = yearTilesOf(all);
      v.detail = recordLinesOf(yearRecordsOf(all));
    } else {
      // Month mode limits both the tiles and the detail to the chosen year.
      v.tiles = monthTilesOf(all, v.year);
      v.detail = recordLinesOf(monthRecordsOf(all, v.year));
    }
    return v;
  });
}};

}  // namespace vellumar
