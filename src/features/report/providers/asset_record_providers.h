#pragma once
// The asset-records tab's own choices, kept for the whole run so that the view and the year
// survive leaving the reports page.
//
//   state.get(assetModeProvider)->set(AssetMode::year);   // "年资产"
//   state.get(assetYearProvider)->set(2024);              // the year the month view shows
//   state.get(assetRecordsViewProvider)                   // tiles and detail of that view
#include <vector>

#include "features/report/domain/asset_record_calc.h"
#include "shared/state/provider_registry.h"

namespace vellumar {

enum class AssetMode { month, year };

// "月资产" at first.
extern const ProviderKey<AssetMode> assetModeProvider;
// The current year at first (of the clock when the provider is first read).
extern const ProviderKey<int> assetYearProvider;

// What the tab shows in its chosen view, computed from the records: the month view's twelve tiles
// of the chosen year, or the year view's tile per year record (newest first), each with its change
// against the previous period; and the lines of the detail block (ascending; empty: no block).
struct AssetRecordsView {
  AssetMode mode = AssetMode::month;
  int year = 0;  // the year the month view shows
  std::vector<AssetPeriodFigures> tiles;
  std::vector<AssetRecordLine> detail;
  bool operator==(const AssetRecordsView&) const = default;
};
// Loading while the records load; their error when they failed; "金额超出范围" when a change or an
// effective surplus of the view leaves int64 (another year, or the other view, still shows).
extern const ProviderKey<AssetRecordsView> assetRecordsViewProvider;

}  // namespace vellumar
