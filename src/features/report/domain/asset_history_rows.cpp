/*
 * Turns stored daily asset snapshots into table rows and reads one day's accounts back from JSON.
 * It also has two small text helpers, for the account-kind label and the missing-rate line.
 * assetHistoryRows walks the ascending days backwards so rows come out newest first, and it pairs
 * each day with its older neighbour. dayAccounts parses without exceptions and reads each member
 * through helpers that fall back instead of throwing.
 */
#include "features/report/domain/asset_history_rows.h"

#include <nlohmann/json.hpp>

#include "core/model/enums.h"

namespace vellumar {

std::vector<AssetHistoryRow> assetHistoryRows(const std::vector<AssetDay>& days) {
  std::vector<AssetHistoryRow> rows;
  rows.reserve(days.size());
  // Counting down with i-- > 0 means an empty list runs no iterations and the unsigned index never
  // wraps; for three days it visits 2, 1, 0.
  for (std::size_t i = days.size(); i-- > 0;) {
    const AssetDay& d = days[i];
    AssetHistoryRow row{d.day, d.assetsMinor, d.liabilitiesMinor, d.netMinor, std::nullopt};
    int64_t change = 0;
    // days[i - 1] is the older neighbour in the ascending input; when the subtraction overflows,
    // the change stays nullopt.
    if (i > 0 && !__builtin_sub_overflow(d.netMinor, days[i - 1].netMinor, &change)) row.changeMinor = change;
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

std::string textOf(const nlohmann::json& entry, const char* key) {
  auto it = entry.find(key);
  // A member of another type, such as a number or null, reads as empty text rather than throwing
  // in get.
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<int64_t> integerOf(const nlohmann::json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  // An unsigned value above INT64_MAX does not fit int64_t, so it reads as absent; 2^63 gives
  // nullopt.
  if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
  return it->get<int64_t>();
}

}  // namespace

std::vector<DayAccount> dayAccounts(const std::string& accountsJson) {
  // Malformed text parses to a discarded value, which is not an array, so bad JSON yields an empty
  // list.
  const auto parsed = nlohmann::json::parse(accountsJson, nullptr, /*allow_exceptions=*/false);
  std::vector<DayAccount> out;
  if (!parsed.is_array()) return out;
  for (const auto& entry : parsed) {
    if (!entry.is_object()) continue;
    // The id stays nullopt when absent, while the two amounts fall back to 0.
    out.push_back({integerOf(entry, "id"), textOf(entry, "name"), textOf(entry, "kind"), textOf(entry, "currency"),
                   integerOf(entry, "balance_minor").value_or(0), integerOf(entry, "base_minor").value_or(0)});
  }
  return out;
}

std::string accountKindLabel(const std::string& kind) {
  if (auto k = enums::tryFromName<AccountKind>(kind)) return std::string(enums::label(*k));
  return kind;
}

std::string missingRateLine(const std::string& missingFx) {
  if (missingFx.empty()) return {};
  return "以下币种当天缺汇率，按 1:1 计入：" + missingFx;
}

}  // namespace vellumar
