/*
 * Exercises TxDraft's two checks, its normalisation and the refusal of a dropped arriving amount,
 * then TxFilter's copy and month helpers. writeError reports only the first broken rule, as one
 * message. validate lists every broken field, each with its own text. normalised strips what the
 * type does not use and, given a TxNormalContext, decides whether a transfer's arriving amount
 * survives. droppedArrivalError turns a silent drop into an error when the writer named that
 * amount itself. Drafts start from one fixed-time base and are changed through small lambdas.
 */
#include "features/transaction/domain/tx_draft.h"

#include <gtest/gtest.h>

#include "core/money/minor_units.h"
#include "features/transaction/domain/tx_filter.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

// Fixes occurredAt to one instant, so drafts compare equal without depending on the clock.
TxDraft draft(TxType type, int64_t amount) {
  TxDraft d;
  d.type = type;
  d.amountMinor = amount;
  d.occurredAt = DateTime::fromSeconds(1700000000);
  return d;
}

TEST(TxDraft, ValidationOrderAndMessages) {
  struct Case {
    const char* name;
    TxDraft d;
    std::optional<std::string> expected;
  };
  // Takes the draft by value, applies the change and returns the copy, so each case builds its own
  // draft.
  auto with = [](TxDraft d, auto f) { f(d); return d; };
  // The order the cases pin: amount above 0 first, then the amount bound, then the transfer's two
  // accounts, their difference, and the arriving amount above 0 and within the bound. The category
  // is required only outside transfers, and it comes after the bound.
  const Case cases[] = {
      {"transfer with 0 and no accounts reports the amount first", draft(TxType::transfer, 0),
       "金额必须大于 0"},
      {"negative amount", with(draft(TxType::expense, -1), [](TxDraft& d) { d.categoryId = 1; }),
       "金额必须大于 0"},
      {"transfer without target", with(draft(TxType::transfer, 100), [](TxDraft& d) { d.accountId = 1; }),
       "转账需要选择转出和转入账户"},
      {"transfer without source", with(draft(TxType::transfer, 100), [](TxDraft& d) { d.toAccountId = 1; }),
       "转账需要选择转出和转入账户"},
      {"same account", with(draft(TxType::transfer, 100), [](TxDraft& d) { d.accountId = d.toAccountId = 4; }),
       "转出和转入不能是同一个账户"},
      {"target amount 0", with(draft(TxType::transfer, 100), [](TxDraft& d) {
         d.accountId = 1; d.toAccountId = 2; d.toAmountMinor = 0; }), "转入金额必须大于 0"},
      {"negative target amount", with(draft(TxType::transfer, 100), [](TxDraft& d) {
         d.accountId = 1; d.toAccountId = 2; d.toAmountMinor = -5; }), "转入金额必须大于 0"},
      {"valid transfer without category", with(draft(TxType::transfer, 100), [](TxDraft& d) {
         d.accountId = 1; d.toAccountId = 2; }), std::nullopt},
      {"income without category", draft(TxType::income, 100), "请选择分类"},
      {"expense without account is valid", with(draft(TxType::expense, 1), [](TxDraft& d) { d.categoryId = 9; }),
       std::nullopt},
      {"expense with target fields is not checked", with(draft(TxType::expense, 1), [](TxDraft& d) {
         // Target fields of an expense are not checked, so toAmountMinor -1 passes here.
         d.categoryId = 9; d.toAccountId = 3; d.toAmountMinor = -1; }), std::nullopt},
      {"amount at the bound", with(draft(TxType::expense, kMaxAmountMinor), [](TxDraft& d) { d.categoryId = 9; }),
       std::nullopt},
      {"amount past the bound, before the category rule", draft(TxType::expense, kMaxAmountMinor + 1),
       "金额超出范围（单笔最多 10,000,000,000,000.00）"},
      {"the largest int64 amount", draft(TxType::income, INT64_MAX), "金额超出范围（单笔最多 10,000,000,000,000.00）"},
      {"target amount past the bound", with(draft(TxType::transfer, 100), [](TxDraft& d) {
         // The arriving amount has its own out-of-range message against the same kMaxAmountMinor.
         // The bound is inclusive: kMaxAmountMinor passes, one more fails, and INT64_MAX gets the
         // same message.
         d.accountId = 1; d.toAccountId = 2; d.toAmountMinor = kMaxAmountMinor + 1; }),
       "转入金额超出范围（单笔最多 10,000,000,000,000.00）"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.d.writeError(), c.expected) << c.name;
}

// The editor's check names every broken field at once, in its own words; the write check above is
// the first of them.
TEST(TxDraft, EditorChecksNameEveryBrokenField) {
  using E = TxFieldError;
  struct Case {
    const char* name;
    TxDraft d;
    std::vector<E> expected;
  };
  auto with = [](TxDraft d, auto f) { f(d); return d; };
  // validate's texts differ from writeError's: a negative amount reads as not negative rather than
  // above 0, and the out-of-range text omits the limit. An empty transfer flags the amount and
  // both accounts but no category.
  const Case cases[] = {
      {"empty transfer", draft(TxType::transfer, 0),
       {{TxField::amount, "金额必须大于 0"}, {TxField::account, "请选择账户"}, {TxField::toAccount, "请选择账户"}}},
      {"negative amount, no category", draft(TxType::expense, -5),
       {{TxField::amount, "不能为负数"}, {TxField::category, "请选择分类"}}},
      {"same account, arriving amount 0", with(draft(TxType::transfer, 100), [](TxDraft& d) {
         d.accountId = d.toAccountId = 4; d.toAmountMinor = 0; }),
       {{TxField::toAccount, "转出和转入不能是同一个账户"}, {TxField::toAmount, "金额必须大于 0"}}},
      {"arriving amount negative", with(draft(TxType::transfer, 100), [](TxDraft& d) {
         d.accountId = 1; d.toAccountId = 2; d.toAmountMinor = -1; }), {{TxField::toAmount, "不能为负数"}}},
      {"amount past the bound", with(draft(TxType::income, kMaxAmountMinor + 1), [](TxDraft& d) { d.categoryId = 9; }),
       {{TxField::amount, "金额超出范围"}}},
      {"valid expense", with(draft(TxType::expense, 1), [](TxDraft& d) { d.categoryId = 9; }), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.d.validate(), c.expected) << c.name;
    // Looks up the toAccount message in the actual list and in the expected list, so the lookup
    // must agree on both, including when the field has no error.
    EXPECT_EQ(messageOf(c.d.validate(), TxField::toAccount), messageOf(c.expected, TxField::toAccount)) << c.name;
  }
}

// The form every writer stores: what the editor would give for the same content.
TEST(TxDraft, NormalisedKeepsOnlyWhatTheTypeUses) {
  auto with = [](TxDraft d, auto f) { f(d); return d; };
  // Sets every optional field and pads the texts: " usd " with spaces, a note with a leading
  // ideographic space, and a counterparty of blanks. Each case then shows what normalised trims,
  // uppercases or clears.
  auto full = [&](TxType type) {
    return with(draft(type, 100), [](TxDraft& d) {
      d.categoryId = 7;
      d.accountId = 1;
      d.toAccountId = 2;
      d.toAmountMinor = 90;
      d.currency = " usd ";
      d.note = "\u3000午饭 ";
      d.counterparty = "  ";
    });
  };
  struct Case {
    const char* name;
    TxDraft given;
    TxNormalContext context;
    TxDraft expected;
  };
  // The cases show the rule: an arriving amount survives only when the target's currency is known
  // and differs from the draft's own. So "across" keeps 90, while "within" and an empty context
  // drop it.
  const TxNormalContext across{"USD", "CNY", std::nullopt}, within{"USD", "USD", std::nullopt};
  // The expected stored form: account 1, currency "USD", note trimmed to its text, no
  // counterparty. Category, target and arriving amount are passed in per case.
  auto stored = [&](TxType type, std::optional<int64_t> category, std::optional<int64_t> target,
                    std::optional<int64_t> arriving) {
    return with(draft(type, 100), [&](TxDraft& d) {
      d.categoryId = category;
      d.accountId = 1;
      d.toAccountId = target;
      d.toAmountMinor = arriving;
      d.currency = "USD";
      d.note = "午饭";
    });
  };
  // Expense and income keep the category and drop the target and arriving amount. A transfer keeps
  // the target and drops the category.
  const Case cases[] = {
      {"expense", full(TxType::expense), across, stored(TxType::expense, 7, std::nullopt, std::nullopt)},
      {"income", full(TxType::income), within, stored(TxType::income, 7, std::nullopt, std::nullopt)},
      {"cross-currency transfer", full(TxType::transfer), across, stored(TxType::transfer, std::nullopt, 2, 90)},
      {"same-currency transfer", full(TxType::transfer), within, stored(TxType::transfer, std::nullopt, 2, std::nullopt)},
      {"accounts not known", full(TxType::transfer), {}, stored(TxType::transfer, std::nullopt, 2, std::nullopt)},
      {"amount in another currency than the target's",
       full(TxType::transfer), {"CNY", "CNY", std::nullopt}, stored(TxType::transfer, std::nullopt, 2, 90)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.given.normalised(c.context), c.expected) << c.name;
    // normalised must be idempotent: applying it to its own result changes nothing.
    EXPECT_EQ(c.expected.normalised(c.context), c.expected) << c.name << " (twice)";
  }
  // A text that is no currency code is left for the write check to name.
  EXPECT_EQ(with(draft(TxType::expense, 1), [](TxDraft& d) { d.currency = "A B"; }).normalised({}).currency, "A B");
}

// A transfer within one currency that an earlier build stored with an arriving amount of its own
// (200.00 sent, 199.00 arriving) keeps it while an edit leaves its money alone, and loses it once
// the amount, an account or the arriving amount is what the edit changes.
TEST(TxDraft, AStoredArrivingAmountStaysUntilTheEditChangesTheMoney) {
  // Transfers in CNY from account 1 to 2; only the amount and the arriving amount vary.
  auto transfer = [](int64_t amount, std::optional<int64_t> arriving) {
    TxDraft d = draft(TxType::transfer, amount);
    d.currency = "CNY";
    d.accountId = 1;
    d.toAccountId = 2;
    d.toAmountMinor = arriving;
    return d;
  };
  const TxDraft old = transfer(20000, 19900);
  auto edited = [&](auto change) {
    TxDraft d = old;
    change(d);
    return d;
  };
  struct Case {
    const char* name;
    TxDraft given;
    TxDraft stored;
    std::optional<int64_t> arriving;
  };
  // Edits to the note, the day or the counterparty keep 19900. Any change to the amount, an
  // account, the arriving amount or the type drops it. An arriving amount equal to the amount is
  // never kept.
  const Case cases[] = {
      {"the note", edited([](TxDraft& d) { d.note = "房租"; }), old, 19900},
      {"the day and the counterparty", edited([](TxDraft& d) { d.occurredAt = d.occurredAt.addDays(1); d.counterparty = "房东"; }), old, 19900},
      {"the amount", edited([](TxDraft& d) { d.amountMinor = 30000; }), old, std::nullopt},
      {"the source account", edited([](TxDraft& d) { d.accountId = 3; }), old, std::nullopt},
      {"the target account", edited([](TxDraft& d) { d.toAccountId = 3; }), old, std::nullopt},
      {"the arriving amount", edited([](TxDraft& d) { d.toAmountMinor = 19800; }), old, std::nullopt},
      {"the arriving amount cleared", edited([](TxDraft& d) { d.toAmountMinor.reset(); }), old, std::nullopt},
      {"the type", edited([](TxDraft& d) { d.type = TxType::expense; d.categoryId = 7; }), old, std::nullopt},
      {"one equal to the amount carries nothing", transfer(20000, 20000), transfer(20000, 20000), std::nullopt},
  };
  // No stored row here, which is the case the inline comment below describes.
  const TxNormalContext within{"CNY", "CNY", std::nullopt};
  for (const Case& c : cases) {
    // With the stored row in the context, normalised compares the edit against it to decide
    // whether 19900 is kept.
    EXPECT_EQ(c.given.normalised({"CNY", "CNY", c.stored}).toAmountMinor, c.arriving) << c.name;
    // A new row, or one read without the stored row, keeps no arriving amount within one currency.
    EXPECT_EQ(c.given.normalised(within).toAmountMinor, std::nullopt) << c.name;
  }
}

// An arriving amount carried over from the stored row goes quietly once the money changes; the same
// value named by the writer (an agent's to_amount_minor) is its own and is refused, not dropped.
TEST(TxDraft, ANamedArrivingAmountIsRefusedWhereItWouldBeDropped) {
  // Stored transfer of 20000 arriving as 19900. given changes only the amount, to 30000, so
  // keeping the carried 19900 is ruled out.
  TxDraft stored = draft(TxType::transfer, 20000);
  stored.accountId = 1;
  stored.toAccountId = 2;
  stored.toAmountMinor = 19900;
  TxDraft given = stored;
  given.amountMinor = 30000;
  TxNormalContext carried{"CNY", "CNY", stored};
  TxNormalContext named = carried;
  // arrivalNamed marks the arriving amount as the writer's own. The same drop then yields
  // kSameCurrencyArrival instead of passing silently.
  named.arrivalNamed = true;
  EXPECT_EQ(droppedArrivalError(given, carried), std::nullopt);
  EXPECT_EQ(droppedArrivalError(given, named), std::string(kSameCurrencyArrival));
  // Named and kept: the money as stored, or across currencies; named as the new amount: nothing dropped.
  EXPECT_EQ(droppedArrivalError(stored, named), std::nullopt);
  // The fourth field is arrivalNamed. With a USD target the currencies differ, so the arriving
  // amount is kept and nothing is dropped.
  EXPECT_EQ(droppedArrivalError(given, TxNormalContext{"CNY", "USD", stored, true}), std::nullopt);
  given.toAmountMinor = 30000;
  EXPECT_EQ(droppedArrivalError(given, named), std::nullopt);
}

// Nullable fields are passed as functions that return the new optional, so a returned empty value
// clears the field. A member left out of the argument keeps its old value.
TEST(TxFilter, CopyWithKeepsSetsAndClears) {
  // Positional order: from, to, type, keyword.
  const TxFilter f{DateTime::fromSeconds(100), DateTime::fromSeconds(200), TxType::income, "午饭"};
  EXPECT_EQ(f.copyWith(), f);
  const TxFilter g = f.copyWith({.to = DateTime::fromSeconds(300),
                                 .keyword = [] { return std::optional<std::string>(); }});
  EXPECT_EQ(g.from, f.from);
  EXPECT_EQ(g.to, DateTime::fromSeconds(300));
  EXPECT_EQ(g.type, TxType::income);
  EXPECT_EQ(g.keyword, std::nullopt);
  const TxFilter h = g.copyWith({.type = [] { return std::optional<TxType>(); },
                                 .keyword = [] { return std::optional<std::string>("   "); }});
  EXPECT_EQ(h.type, std::nullopt);
  EXPECT_EQ(h.keyword, "   ");  // stored as typed; the query ignores blank text
}

// 23:59 on the last day of the year still belongs to December. The range is [1 Dec, 1 Jan of the
// next year), with an exclusive end that crosses the year. Type and keyword stay unset.
TEST(TxFilter, MonthOfIsTheWholeLocalMonth) {
  testing::ScopedTz tz("America/New_York");
  const TxFilter f = TxFilter::monthOf(DateTime::local(2026, 12, 31, 23, 59));
  EXPECT_EQ(f.from, DateTime::local(2026, 12, 1));
  EXPECT_EQ(f.to, DateTime::local(2027, 1, 1));
  EXPECT_EQ(f.type, std::nullopt);
  EXPECT_EQ(f.keyword, std::nullopt);
}

}  // namespace
}  // namespace vellumar
