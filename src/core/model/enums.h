#pragma once
// The shared enumerations of the ledger, stored in the database by value name.
//
// Usage:
//   enums::name(TxType::expense)            -> "expense"   (the stored text)
//   enums::fromName<TxType>("expense")      -> TxType::expense; throws EnumNameError for any
//                                              other text (strict: case matters, "" fails)
//   enums::tryFromName<TxType>("x")         -> std::nullopt
//   enums::label(AccountKind::cash)         -> "流动资金"  (the Chinese display label)
//   enums::all<TradeMarket>()               -> every value in declaration order
//   enums::toString(CategoryType::income)   -> "CategoryType.income" (text form of rows only)
//   enums::index(e)                         -> position in declaration order
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellumar {

enum class TxType { expense, income, transfer };
enum class CategoryType { expense, income };
enum class AccountKind { cash, fixedIncome, equity, crypto, other, liability };
enum class TradeSide { buy, sell };
enum class TradeMarket { crypto, cnStock, cnFund, hk, us, other };
enum class InvestmentMemoKind { mindset, decision };
enum class AdviceDecision { watching, adopted, dismissed };
enum class AdviceState { streaming, done, failed };
enum class MaskLevel { l0, l1, l2 };
enum class ProviderProtocol { openai, anthropic };

// A stored name that is none of the enumeration's names.
class EnumNameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace enums {

template <class E>
struct Entry {
  E value;
  std::string_view name;
  std::string_view label;
};

// Specialised once per enumeration (in enums.cpp's companion below); `entries` is in declaration order.
template <class E>
struct Info;

#define VELLUMAR_ENUM_INFO(E, N)                      \
  template <>                                         \
  struct Info<E> {                                    \
    static constexpr std::string_view typeName = #E;  \
    static std::span<const Entry<E>> entries();       \
  };
VELLUMAR_ENUM_INFO(TxType, 3)
VELLUMAR_ENUM_INFO(CategoryType, 2)
VELLUMAR_ENUM_INFO(AccountKind, 6)
VELLUMAR_ENUM_INFO(TradeSide, 2)
VELLUMAR_ENUM_INFO(TradeMarket, 6)
VELLUMAR_ENUM_INFO(InvestmentMemoKind, 2)
VELLUMAR_ENUM_INFO(AdviceDecision, 3)
VELLUMAR_ENUM_INFO(AdviceState, 3)
VELLUMAR_ENUM_INFO(MaskLevel, 3)
VELLUMAR_ENUM_INFO(ProviderProtocol, 2)
#undef VELLUMAR_ENUM_INFO

template <class E>
concept Enumeration = requires { Info<E>::typeName; };

template <Enumeration E>
std::size_t index(E e) {
  return static_cast<std::size_t>(e);
}
template <Enumeration E>
std::string_view name(E e) {
  return Info<E>::entries()[index(e)].name;
}
template <Enumeration E>
std::string_view label(E e) {
  return Info<E>::entries()[index(e)].label;
}
template <Enumeration E>
std::string toString(E e) {
  return std::string(Info<E>::typeName) + "." + std::string(name(e));
}
template <Enumeration E>
std::span<const Entry<E>> entries() {
  return Info<E>::entries();
}
template <Enumeration E>
std::vector<E> all() {
  std::vector<E> out;
  for (const auto& en : Info<E>::entries()) out.push_back(en.value);
  return out;
}
template <Enumeration E>
std::optional<E> tryFromName(std::string_view n) {
  for (const auto& en : Info<E>::entries())
    if (en.name == n) return en.value;
  return std::nullopt;
}
template <Enumeration E>
E fromName(std::string_view n) {
  if (auto v = tryFromName<E>(n)) return *v;
  throw EnumNameError("\"" + std::string(n) + "\" is not a value of " + std::string(Info<E>::typeName));
}

}  // namespace enums
}  // namespace vellumar
