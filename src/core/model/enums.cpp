/*
 * Supplies the table of stored names and Chinese display labels for each shared enumeration, which
 * the enums:: templates in the header read. Each table is built once as a function-local constant
 * array and handed out as a span. Lookups by name scan the table, and lookups by value index
 * straight into it.
 */
#include "core/model/enums.h"

namespace vellumar::enums {

// Defines Info<E>::entries for one enumeration. The array is static constexpr, so the span it
// returns stays valid for the whole run of the program.
#define VELLUMAR_ENUM_TABLE(E, ...)                                   \
  std::span<const Entry<E>> Info<E>::entries() {                      \
    static constexpr Entry<E> kEntries[] = {__VA_ARGS__};             \
    return kEntries;                                                  \
  }

// List each value in declaration order, because name and label index this array by the value's
// number: TxType::income (1) must sit at position 1. A name changed here no longer matches text
// already stored under the old name, and fromName then throws EnumNameError for it.
VELLUMAR_ENUM_TABLE(TxType, {TxType::expense, "expense", "支出"}, {TxType::income, "income", "收入"},
                    {TxType::transfer, "transfer", "转账"})
VELLUMAR_ENUM_TABLE(CategoryType, {CategoryType::expense, "expense", "支出"},
                    {CategoryType::income, "income", "收入"})
VELLUMAR_ENUM_TABLE(AccountKind, {AccountKind::cash, "cash", "流动资金"},
                    {AccountKind::fixedIncome, "fixedIncome", "固定收益"},
                    {AccountKind::equity, "equity", "权益投资"},
                    {AccountKind::crypto, "crypto", "加密资产"},
                    {AccountKind::other, "other", "其他资产"},
                    {AccountKind::liability, "liability", "负债"})
VELLUMAR_ENUM_TABLE(TradeSide, {TradeSide::buy, "buy", "买入"}, {TradeSide::sell, "sell", "卖出"})
VELLUMAR_ENUM_TABLE(TradeMarket, {TradeMarket::crypto, "crypto", "加密货币"},
                    {TradeMarket::cnStock, "cnStock", "A 股"},
                    {TradeMarket::cnFund, "cnFund", "基金"},
                    {TradeMarket::hk, "hk", "港股"},
                    {TradeMarket::us, "us", "美股"},
                    {TradeMarket::other, "other", "其他"})
VELLUMAR_ENUM_TABLE(InvestmentMemoKind, {InvestmentMemoKind::mindset, "mindset", "心态"},
                    {InvestmentMemoKind::decision, "decision", "决策"})
VELLUMAR_ENUM_TABLE(AdviceDecision, {AdviceDecision::watching, "watching", "观望中"},
                    {AdviceDecision::adopted, "adopted", "已采纳"},
                    {AdviceDecision::dismissed, "dismissed", "已忽略"})
VELLUMAR_ENUM_TABLE(AdviceState, {AdviceState::streaming, "streaming", "生成中"},
                    {AdviceState::done, "done", "已完成"},
                    {AdviceState::failed, "failed", "失败"})
VELLUMAR_ENUM_TABLE(MaskLevel, {MaskLevel::l0, "l0", "L0 原值"},
                    {MaskLevel::l1, "l1", "L1 隐藏机构与备注"},
                    {MaskLevel::l2, "l2", "L2 只给区间与占比"})
VELLUMAR_ENUM_TABLE(ProviderProtocol, {ProviderProtocol::openai, "openai", "OpenAI 兼容"},
                    {ProviderProtocol::anthropic, "anthropic", "Anthropic"})

#undef VELLUMAR_ENUM_TABLE

}  // namespace vellumar::enums
