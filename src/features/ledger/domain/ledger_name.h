#pragma once
// The rule of a ledger's name, shared by the ledger dialog and LedgerRepository: the column holds
// 1 to 50 UTF-16 code units.
//
//   if (auto message = ledgerNameError(name)) ...   // "请输入名称" / "账本名最多 50 个字"
#include <cstddef>
#include <optional>
#include <string>

namespace vellumar {

inline constexpr std::size_t kLedgerNameMax = 50;
inline constexpr const char* kLedgerNameTooLong = "账本名最多 50 个字";

// The name as it is stored: "请输入名称" when blank, kLedgerNameTooLong past the limit.
std::optional<std::string> ledgerNameError(const std::string& name);

}  // namespace vellumar
