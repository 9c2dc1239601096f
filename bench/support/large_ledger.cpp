/*
 * Generates a synthetic multi-year household ledger into a SQLite file for benchmarks, and caches
 * it on disk with a stamp file so later runs can reuse it. A seeded Rng drives the Builder, so the
 * same options always produce the same content. The Builder walks every day from the first month
 * up to now, writes the fixed monthly events plus random filler through a batch insert, and tracks
 * each account's balance in memory as it goes. At the end it writes every balance once and checks
 * it against the database. The free functions pick the cache paths and decide between reusing and
 * rebuilding, then copy or open the result.
 */
#include "support/large_ledger.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/tables/all.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/transaction/data/transaction_repository.h"

namespace fs = std::filesystem;

namespace vellumar::bench {

namespace {

// The version is part of the stamp text, so raising it makes every cached file look stale and
// forces a rebuild.
constexpr int kVersion = 3;  // raise whenever the generated content changes

// One row of the account table. openingMinor becomes both the inserted balance and the baseline
// that the final balance deltas are measured from.
struct AccountPlan {
  const char* name;
  AccountKind kind;
  const char* currency;
  const char* institution;
  int64_t openingMinor;
};

// 50 accounts: 14 liquid, 6 fixed income, 8 equities, 4 crypto, 6 other assets, 12 liabilities.
const AccountPlan kAccounts[] = {
    {"现金钱包", AccountKind::cash, "CNY", nullptr, 80000},
    {"工资卡", AccountKind::cash, "CNY", "工商银行", 2000000},
    {"招商储蓄卡", AccountKind::cash, "CNY", "招商银行", 1500000},
    {"建行储蓄卡", AccountKind::cash, "CNY", "建设银行", 300000},
    {"支付宝余额", AccountKind::cash, "CNY", "支付宝", 200000},
    {"微信零钱", AccountKind::cash, "CNY", "微信", 100000},
    {"余额宝", AccountKind::cash, "CNY", "支付宝", 5000000},
    {"零钱通", AccountKind::cash, "CNY", "微信", 1000000},
    {"美元账户", AccountKind::cash, "USD", "中国银行", 500000},
    {"香港账户", AccountKind::cash, "HKD", "汇丰银行", 1000000},
    {"日元现金", AccountKind::cash, "JPY", nullptr, 5000000},
    {"欧元旅行卡", AccountKind::cash, "EUR", "中国银行", 100000},
    {"交行储蓄卡", AccountKind::cash, "CNY", "交通银行", 50000},
    {"浦发储蓄卡", AccountKind::cash, "CNY", "浦发银行", 50000},
    {"一年定期", AccountKind::fixedIncome, "CNY", "工商银行", 10000000},
    {"三年定期", AccountKind::fixedIncome, "CNY", "建设银行", 20000000},
    {"储蓄国债", AccountKind::fixedIncome, "CNY", "工商银行", 5000000},
    {"银行理财", AccountKind::fixedIncome, "CNY", "招商银行", 0},
    {"大额存单", AccountKind::fixedIncome, "CNY", "招商银行", 20000000},
    {"美元定存", AccountKind::fixedIncome, "USD", "中国银行", 1000000},
    {"A股账户", AccountKind::equity, "CNY", "华泰证券", 3000000},
    {"沪深300基金", AccountKind::equity, "CNY", "天天基金", 0},
    {"中证500基金", AccountKind::equity, "CNY", "天天基金", 0},
    {"港股账户", AccountKind::equity, "HKD", "富途证券", 0},
    {"美股账户", AccountKind::equity, "USD", "富途证券", 0},
    {"纳斯达克100基金", AccountKind::equity, "CNY", "支付宝", 0},
    {"红利基金", AccountKind::equity, "CNY", "支付宝", 0},
    {"公司股票", AccountKind::equity, "USD", nullptr, 0},
    {"比特币", AccountKind::crypto, "USDT", "交易所", 0},
    {"以太坊", AccountKind::crypto, "USDT", "交易所", 0},
    {"稳定币", AccountKind::crypto, "USDC", "交易所", 0},
    {"交易所现货", AccountKind::crypto, "USDT", "交易所", 0},
    {"住房公积金", AccountKind::other, "CNY", "公积金中心", 5000000},
    {"自住房产", AccountKind::other, "CNY", nullptr, 0},
    {"汽车", AccountKind::other, "CNY", nullptr, 0},
    {"黄金积存", AccountKind::other, "CNY", "工商银行", 0},
    {"医保个人账户", AccountKind::other, "CNY", "医保", 300000},
    {"借给朋友", AccountKind::other, "CNY", nullptr, 0},
    {"招行信用卡", AccountKind::liability, "CNY", "招商银行", 0},
    {"工行信用卡", AccountKind::liability, "CNY", "工商银行", 0},
    {"花呗", AccountKind::liability, "CNY", "支付宝", 0},
    {"白条", AccountKind::liability, "CNY", "京东", 0},
    {"房贷", AccountKind::liability, "CNY", "建设银行", 0},
    {"车贷", AccountKind::liability, "CNY", "招商银行", 0},
    {"浦发信用卡", AccountKind::liability, "CNY", "浦发银行", 0},
    {"中信信用卡", AccountKind::liability, "CNY", "中信银行", 0},
    {"广发信用卡", AccountKind::liability, "CNY", "广发银行", 0},
    {"装修贷", AccountKind::liability, "CNY", "招商银行", 0},
    {"美元信用卡", AccountKind::liability, "USD", "中国银行", 0},
    {"亲友借款", AccountKind::liability, "CNY", nullptr, 0},
};

// The weights of all entries add up to exactly 10000, which matches the per-ten-thousand unit;
// randomEvent picks an entry in proportion to its weight.
struct ExpenseKind {
  const char* parent;
  const char* child;  // nullptr: the top-level category itself
  int weight;      // per ten thousand expenses
  int64_t lo, hi;  // minor units
  std::vector<const char*> counterparties;
  std::vector<const char*> notes;
};

// The table is a function-local static, so it is built once on first use and shared by every
// Builder.
const std::vector<ExpenseKind>& expenseKinds() {
  static const std::vector<ExpenseKind> kinds = {
      {"餐饮", "三餐", 3300, 800, 6000, {"公司食堂", "沙县小吃", "兰州拉面", "麦当劳", "肯德基", "老乡鸡", "和府捞面"},
       {"午饭", "晚饭", "早餐", "午饭 加了个蛋", ""}},
      {"餐饮", "外卖", 1500, 1800, 7000, {"美团外卖", "饿了么"}, {"午饭", "晚饭", "夜宵", ""}},
      {"餐饮", "零食饮料", 1600, 400, 4000, {"瑞幸咖啡", "星巴克", "全家便利店", "喜茶", "7-Eleven"}, {"咖啡", "下午茶", ""}},
      {"交通", "公共交通", 2001, 200, 800, {"地铁", "公交"}, {"通勤", ""}},
      {"交通", "打车", 500, 1500, 9000, {"滴滴出行", "高德打车"}, {"加班打车", "去机场", ""}},
      {"交通", "加油停车", 150, 1000, 45000, {"中石化", "停车场"}, {"加油", "停车费", ""}},
      {"交通", "长途出行", 9, 20000, 250000, {"12306", "携程旅行"}, {"回家", "出差", ""}},
      {"购物", "日用品", 700, 900, 25000, {"盒马鲜生", "永辉超市", "京东", "拼多多"}, {"买菜", "日用品", ""}},
      {"购物", "服饰", 35, 9900, 120000, {"优衣库", "淘宝", "天猫"}, {"衣服", "鞋", ""}},
      {"购物", "数码家电", 7, 19900, 900000, {"京东", "苹果官网", "小米之家"}, {"耳机", "手机", "空气净化器", ""}},
      {"居住", "物业水电", 28, 5000, 60000, {"国家电网", "自来水公司", "物业"}, {"电费", "水费", "物业费", ""}},
      {"居住", "家居维修", 5, 5000, 80000, {"58同城", "宜家"}, {"修水管", "家具", ""}},
      {"通讯会员", "话费网费", 14, 5000, 20000, {"中国移动", "中国联通"}, {"话费", "宽带", ""}},
      {"通讯会员", "会员订阅", 14, 1500, 25800, {"爱奇艺", "腾讯视频", "网易云音乐"}, {"会员", ""}},
      {"医疗保险", "看病买药", 14, 2000, 80000, {"社区医院", "大药房"}, {"感冒药", "体检", ""}},
      {"医疗保险", "保险保费", 3, 30000, 600000, {"平安保险"}, {"保费", ""}},
      {"教育学习", "书籍课程", 14, 2000, 50000, {"当当", "得到"}, {"书", "课程", ""}},
      {"教育学习", "子女教育", 5, 20000, 800000, {"幼儿园", "培训班"}, {"学费", ""}},
      {"娱乐旅行", "休闲娱乐", 46, 3000, 40000, {"万达影城", "KTV", "剧本杀"}, {"看电影", "聚会", ""}},
      {"娱乐旅行", "旅行", 7, 20000, 500000, {"携程旅行", "飞猪"}, {"酒店", "机票", "门票", ""}},
      {"人情往来", "红包礼金", 11, 20000, 200000, {"同事", "朋友"}, {"婚礼份子", "满月红包", ""}},
      {"人情往来", "孝敬长辈", 14, 50000, 300000, {"爸妈"}, {"生活费", ""}},
      {"其他支出", nullptr, 23, 500, 30000, {"其他"}, {"杂项", ""}},
  };
  return kinds;
}

// Every draw comes from one mt19937_64 seeded from the options, so the same seed and the same
// order of calls give the same ledger.
class Rng {
 public:
  explicit Rng(uint64_t seed) : gen_(seed) {}
  // Both bounds are inclusive: between(1, 100) returns one of 100 values.
  int64_t between(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(gen_); }
  bool chance(int percent) { return between(1, 100) <= percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    // Picks a uniformly random element. The vector must not be empty, and every vector passed in
    // here has at least one entry.
    return v[static_cast<std::size_t>(between(0, static_cast<int64_t>(v.size()) - 1))];
  }
  // Amounts of everyday spending: mostly whole or half yuan, skewed towards the low end.
  int64_t amount(int64_t lo, int64_t hi) {
    int64_t a = between(lo, hi);
    // With 60% probability the draw is redrawn from the lower half of its range. Example: lo=800
    // and a=5000 give a new draw in [800, 2900].
    if (chance(60)) a = between(lo, lo + (a - lo) / 2);
    // Rounds down to a whole yuan half of the time; otherwise, half of the remaining times, to
    // half a yuan. Example: 2345 becomes 2300, or 2300 as well on the 50 path, and a result below
    // 100 (or 50) is raised to that floor.
    if (chance(50)) a = std::max<int64_t>(100, a / 100 * 100);
    else if (chance(50)) a = std::max<int64_t>(50, a / 50 * 50);
    return a;
  }

 private:
  std::mt19937_64 gen_;
};

// secondOfDay is the sort key used to order a day's events; draft.occurredAt carries the same time
// of day.
struct Event {
  int secondOfDay;
  TxDraft draft;
};

// The stamp includes the last month, so a cache built in an earlier month no longer matches once a
// new month begins.
std::string stampText(const LargeLedgerOptions& o, const std::string& lastMonth) {
  std::ostringstream s;
  s << "large-ledger v" << kVersion << " transactions=" << o.transactions << " months=" << o.months
    << " seed=" << o.seed << " last=" << lastMonth << "\n";
  return s.str();
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A missing or unreadable file yields an empty string, which never equals a real stamp, so it
  // leads to a rebuild.
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Holds all generation state. Balances, the moved list and the written count live only in memory
// until build() writes the balances at its end.
class Builder {
 public:
  // rng_ is seeded once here, so a Builder must be used for exactly one build.
  Builder(AppDatabase& db, const LargeLedgerOptions& o) : db_(db), inserts_(db), o_(o), rng_(o.seed) {}

  LargeLedgerInfo build(const DateTime& now) {
    LargeLedgerInfo info;
    // Uses the lowest ledger id, so the database must already contain a ledger (and its default
    // categories) before build() runs.
    ledgerId_ = db_.queryInt("SELECT min(\"id\") FROM \"ledgers\"").value();
    info.ledgerId = ledgerId_;
    loadCategories();
    // Everything from the rates to the balance writes is in one transaction. verifyBalances runs
    // only after the commit.
    db::Transaction tx(db_);
    insertRates(now);
    insertAccounts();
    // Example: with months=120 and now in some month M, first is the start of the month 119 months
    // before M.
    const DateTime first = addMonths(monthStart(now), -(o_.months - 1));
    info.firstMonth = monthKey(first);
    info.lastMonth = monthKey(now);
    // Days from the first of the first month up to today.
    std::vector<DateTime> days;
    // Collects each calendar day from first through today. The day whose start is still at or
    // before now is included.
    for (DateTime d = first; d.seconds() <= now.seconds(); d = d.addDays(1)) days.push_back(d);
    const int64_t total = o_.transactions;
    for (std::size_t i = 0; i < days.size(); ++i) {
      // The cumulative target for day i spreads the total evenly. Example: 100000 transactions
      // over 3650 days give targets 27, 54, 82, …, ending at exactly 100000 on the last day.
      const int64_t target = total * static_cast<int64_t>(i + 1) / static_cast<int64_t>(days.size());
      const bool last = i + 1 == days.size();
      // Only the last day gets a real time limit; every other day passes an empty DateTime, which
      // buildDay treats as no limit.
      buildDay(days[i], static_cast<int>(i), target, last ? now : DateTime{});
    }
    // Each moved account's balance (and its history row) written once, as booking the rows one
    // by one would have left them.
    BalanceDeltas deltas;
    // Accounts are listed in the order they were first moved, and each delta is the final tracked
    // balance minus the opening balance.
    for (const int64_t accountId : moved_) deltas.emplace_back(accountId, balances_[accountId] - openings_[accountId]);
    db_.applyBalanceDeltas(deltas);
    tx.commit();
    // Throws on any mismatch between the stored and tracked balances. The exception leaves the
    // build file unrenamed and without a stamp.
    verifyBalances();
    info.transactions = written_;
    info.accounts = static_cast<int64_t>(ids_.size());
    return info;
  }

 private:
  // Throws std::out_of_range for an account name that is not in kAccounts.
  int64_t id(const char* name) const { return ids_.at(name); }

  // Keys each category as "type/parent/name". A top-level category has an empty parent, so its key
  // is "type//name".
  void loadCategories() {
    auto st = db_.prepare(
        "SELECT c.\"id\", c.\"type\", c.\"name\", p.\"name\" FROM \"categories\" c "
        "LEFT JOIN \"categories\" p ON p.\"id\" = c.\"parent_id\" WHERE c.\"ledger_id\" = ?");
    st.bind(1, ledgerId_);
    while (st.step()) {
      const std::string parent = st.columnOptText(3).value_or("");
      categories_[st.columnText(1) + "/" + parent + "/" + st.columnText(2)] = st.columnInt64(0);
    }
  }
  // Builds the same key shape as loadCategories. Example: ("income", "副业兼职", nullptr) looks up
  // "income//副业兼职". A missing category throws instead of returning a default.
  int64_t category(const char* type, const char* parent, const char* child) const {
    const std::string key = child ? std::string(type) + "/" + parent + "/" + child
                                  : std::string(type) + "//" + parent;
    auto it = categories_.find(key);
    if (it == categories_.end()) throw std::runtime_error("missing default category " + key);
    return it->second;
  }

  // Uses upsert, so rates already present for these currencies are updated instead of duplicated.
  void insertRates(const DateTime& now) {
    const std::pair<const char*, const char*> rates[] = {
        {"USD", "7.2"}, {"HKD", "0.92"}, {"JPY", "0.048"}, {"EUR", "7.8"}, {"USDT", "7.2"}, {"USDC", "7.2"}};
    for (const auto& [code, rate] : rates) {
      db::upsert(db_, FxRatesCompanion()
                          .set(&FxRate::currency, std::string(code))
                          .set(&FxRate::cnyPerUnit, std::string(rate))
                          .set(&FxRate::updatedAt, now));
    }
  }

  // Each account's sortOrder follows its position in kAccounts, starting at 0. Every per-account
  // map is filled here, so later lookups by id cannot miss.
  void insertAccounts() {
    int64_t order = 0;
    for (const auto& a : kAccounts) {
      AccountsCompanion c;
      c.set(&Account::ledgerId, ledgerId_)
          .set(&Account::kind, a.kind)
          .set(&Account::name, std::string(a.name))
          .set(&Account::currency, std::string(a.currency))
          .set(&Account::balanceMinor, a.openingMinor)
          .set(&Account::sortOrder, order++);
      if (a.institution) c.set(&Account::institution, std::string(a.institution));
      // Only liabilities whose name contains "信用卡" get bill day 5 and repay day 25. The repayments
      // in fixedEvents also run on the 5th.
      if (a.kind == AccountKind::liability && std::string(a.name).find("信用卡") != std::string::npos) {
        c.set(&Account::billDay, int64_t{5}).set(&Account::repayDay, int64_t{25});
      }
      const int64_t accountId = db::insert(db_, c);
      ids_[a.name] = accountId;
      kinds_[accountId] = a.kind;
      balances_[accountId] = a.openingMinor;
      openings_[accountId] = a.openingMinor;
      currencies_[accountId] = a.currency;
    }
  }

  TxDraft expense(const DateTime& at, int64_t categoryId, int64_t amount, std::optional<int64_t> account,
                  std::string counterparty, std::string note) {
    TxDraft d;
    d.type = TxType::expense;
    d.amountMinor = amount;
    d.occurredAt = at;
    // Without an account the expense is booked in CNY.
    d.currency = account ? currencies_.at(*account) : "CNY";
    d.categoryId = categoryId;
    d.accountId = account;
    d.counterparty = std::move(counterparty);
    d.note = std::move(note);
    return d;
  }
  // Built as an expense and then retyped, so it shares the currency and field handling of expense.
  TxDraft income(const DateTime& at, int64_t categoryId, int64_t amount, int64_t account,
                 std::string counterparty, std::string note) {
    TxDraft d = expense(at, categoryId, amount, account, std::move(counterparty), std::move(note));
    d.type = TxType::income;
    return d;
  }
  TxDraft transfer(const DateTime& at, int64_t from, int64_t to, int64_t amount,
                   std::optional<int64_t> arriving, std::string note) {
    TxDraft d;
    d.type = TxType::transfer;
    d.amountMinor = amount;
    d.occurredAt = at;
    // A transfer is in the source account's currency. `arriving` is the amount credited in the
    // destination's currency, e.g. 460000 CNY sent arriving as 500000 HKD.
    d.currency = currencies_.at(from);
    d.accountId = from;
    d.toAccountId = to;
    d.toAmountMinor = arriving;
    d.note = std::move(note);
    return d;
  }

  // The monthly and balance-driven events of one day.
  void fixedEvents(const DateTime& day, std::vector<Event>& out) {
    // Months are counted from the first generated month, which buildDay records on day 0. buildDay
    // must therefore handle day 0 before any other day. `year` counts whole years since then.
    const int monthIndex = (day.year() - firstYear_) * 12 + day.month() - firstMonth_;
    const int year = monthIndex / 12;
    auto at = [&](int h, int m) { return DateTime::local(day.year(), day.month(), day.day(), h, m); };
    auto push = [&](int h, int m, TxDraft d) { out.push_back({h * 3600 + m * 60, std::move(d)}); };
    const int dom = day.day();
    // Salary rises 6% of the base per elapsed year. Example: year 2 gives 4500000 × 112 / 100 =
    // 5040000.
    const int64_t salary = 4500000 * (100 + 6 * year) / 100;
    if (dom == 10) {
      push(10, 0, income(at(10, 0), category("income", "工资", "工资"), salary, id("工资卡"), "星河科技有限公司", "工资"));
      push(10, 5, income(at(10, 5), category("income", "副业兼职", nullptr), 300000, id("住房公积金"), "公积金中心", "公积金缴存"));
      if (day.month() == 1)
        push(10, 1, income(at(10, 1), category("income", "工资", "奖金"), salary * 2, id("工资卡"), "星河科技有限公司", "年终奖"));
    }
    if (dom == 5) {
      // Card statements are paid in full from the salary card (the USD card from the USD account).
      int minute = 30;
      for (const char* card : {"招行信用卡", "工行信用卡", "花呗", "白条", "浦发信用卡", "中信信用卡", "广发信用卡", "美元信用卡"}) {
        // Balances here reflect only earlier days, because today's events are inserted after
        // fixedEvents returns. A card with a positive tracked balance is paid off in full; a card
        // at or below zero is skipped.
        const int64_t owed = balances_[id(card)];
        if (owed <= 0) continue;
        // Repayments take consecutive minutes from 9:30, so their order is kept after sorting.
        const int64_t from = std::string(card) == "美元信用卡" ? id("美元账户") : id("工资卡");
        push(9, minute, transfer(at(9, minute), from, id(card), owed, std::nullopt, std::string(card) + "还款"));
        ++minute;
      }
    }
    if (dom == 15) {
      // Rent is paid for the first 36 months. From month 36 the house is bought, and mortgage
      // principal and interest are paid every month.
      if (monthIndex < 36) {
        push(20, 0, expense(at(20, 0), category("expense", "居住", "房租"), 550000, id("工资卡"), "房东", "房租"));
      } else {
        if (monthIndex == 36) {
          // Buying the flat: the down payment and the mortgage drawn at once.
          push(11, 0, transfer(at(11, 0), id("三年定期"), id("自住房产"), 20000000, std::nullopt, "首付"));
          push(11, 1, transfer(at(11, 1), id("房贷"), id("自住房产"), 200000000, std::nullopt, "房贷放款"));
        }
        push(9, 0, transfer(at(9, 0), id("工资卡"), id("房贷"), 680000, std::nullopt, "房贷月供本金"));
        push(9, 1, expense(at(9, 1), category("expense", "居住", "房贷利息"), 300000, id("工资卡"), "建设银行", "房贷利息"));
      }
    }
    // The car loan is drawn in month 24 and repaid monthly through month 83.
    if (dom == 20 && monthIndex >= 24 && monthIndex < 84) {
      if (monthIndex == 24)
        push(14, 0, transfer(at(14, 0), id("车贷"), id("汽车"), 18000000, std::nullopt, "车贷放款"));
      push(9, 0, transfer(at(9, 0), id("工资卡"), id("车贷"), 300000, std::nullopt, "车贷月供"));
    }
    if (dom == 11) {
      push(10, 0, transfer(at(10, 0), id("工资卡"), id("沪深300基金"), 200000, std::nullopt, "定投"));
      push(10, 1, transfer(at(10, 1), id("工资卡"), id("纳斯达克100基金"), 100000, std::nullopt, "定投"));
      // Money is swept to savings only when the salary card holds more than 10000000 minor units
      // on the 11th.
      if (balances_[id("工资卡")] > 10000000)
        push(10, 2, transfer(at(10, 2), id("工资卡"), id("余额宝"), 5000000, std::nullopt, "攒钱"));
    }
    if (dom == 12) {
      // Buying dollars: the rate drifts between 6.4 and 7.3 over the years.
      const int64_t cnyPerHundredUsd = 640 + (monthIndex * 7) % 90;
      // Example: monthIndex 20 gives 640 + 140 % 90 = 690, so 1000.00 USD costs 690000 minor CNY.
      const int64_t cny = 100000 * cnyPerHundredUsd / 100;
      // The quarterly block runs in months 3, 6, 9 and 12. The half-yearly block runs in months 6
      // and 12, and the dividend only in month 6.
      if (day.month() % 3 == 0) {
        push(11, 0, transfer(at(11, 0), id("工资卡"), id("美元账户"), cny, 100000, "换汇"));
        push(11, 5, transfer(at(11, 5), id("美元账户"), id("美股账户"), 100000, std::nullopt, "入金"));
        push(11, 6, transfer(at(11, 6), id("工资卡"), id("香港账户"), 460000, 500000, "换港币"));
        push(11, 7, transfer(at(11, 7), id("香港账户"), id("港股账户"), 500000, std::nullopt, "入金"));
        push(11, 8, income(at(11, 8), category("income", "投资收益", "利息"), 5000 + monthIndex * 50,
                           id("余额宝"), "余额宝", "收益"));
      }
      if (day.month() % 6 == 0) {
        push(11, 10, transfer(at(11, 10), id("美元账户"), id("交易所现货"), 50000, std::nullopt, "买币"));
        push(11, 11, transfer(at(11, 11), id("交易所现货"), id("比特币"), 30000, std::nullopt, "定投比特币"));
      }
      if (day.month() == 6)
        push(15, 0, income(at(15, 0), category("income", "投资收益", "分红"), 80000 + year * 10000,
                           id("A股账户"), "证券公司", "分红"));
    }
    // Wallets, cards and travel money are topped up when they run low, from the salary card, which
    // draws on the money-market fund in turn.
    const std::pair<const char*, int64_t> wallets[] = {
        {"支付宝余额", 300000}, {"微信零钱", 300000}, {"现金钱包", 100000}, {"招商储蓄卡", 500000},
        {"建行储蓄卡", 200000}, {"交行储蓄卡", 200000}, {"浦发储蓄卡", 200000}};
    int minute = 0;
    for (const auto& [wallet, topUp] : wallets) {
      // A wallet is topped up when it falls below a fifth of its top-up amount. Example: a 300000
      // top-up triggers below 60000.
      if (balances_[id(wallet)] < topUp / 5) {
        push(8, minute, transfer(at(8, minute), id("工资卡"), id(wallet), topUp, std::nullopt, "充值"));
        ++minute;
      }
    }
    // The low-balance top-ups use the same rate formula as the quarterly purchase.
    if (balances_[id("美元账户")] < 100000) {
      const int64_t cnyPerHundredUsd = 640 + (monthIndex * 7) % 90;
      push(8, 20, transfer(at(8, 20), id("工资卡"), id("美元账户"), 100000 * cnyPerHundredUsd / 100, 100000, "换汇"));
    }
    if (balances_[id("日元现金")] < 2000000)
      push(8, 21, transfer(at(8, 21), id("工资卡"), id("日元现金"), 200000, 4100000, "换日元"));
    if (balances_[id("欧元旅行卡")] < 20000)
      push(8, 22, transfer(at(8, 22), id("工资卡"), id("欧元旅行卡"), 780000, 100000, "换欧元"));
    // This check uses the balance from before today's other transfers out of the salary card, so
    // it can lag by a day.
    if (balances_[id("工资卡")] < 1000000)
      push(8, 30, transfer(at(8, 30), id("余额宝"), id("工资卡"), 2000000, std::nullopt, "转出备用"));
  }

  // Maps an arbitrary non-negative number onto the weighted account list. The weights sum to 95,
  // so r is the pick modulo 95. Example: a pick of 30 skips the first weight (24), leaving 6,
  // which is below 9, so it returns the second card.
  int64_t spendingAccount(int64_t categoryWeightPick) {
    static const std::vector<std::pair<const char*, int>> accounts = {
        {"招行信用卡", 24}, {"工行信用卡", 9}, {"花呗", 10}, {"白条", 3}, {"浦发信用卡", 3}, {"中信信用卡", 3},
        {"广发信用卡", 3}, {"支付宝余额", 15}, {"微信零钱", 15}, {"现金钱包", 5}, {"招商储蓄卡", 2},
        {"建行储蓄卡", 1}, {"交行储蓄卡", 1}, {"浦发储蓄卡", 1}};
    int64_t sum = 0;
    for (const auto& a : accounts) sum += a.second;
    int64_t r = categoryWeightPick % sum;
    for (const auto& a : accounts) {
      if (r < a.second) return id(a.first);
      r -= a.second;
    }
    // Reached only if the loop falls through, which cannot happen while r stays below the sum of
    // the weights.
    return id("支付宝余额");
  }

  TxDraft randomEvent(const DateTime& at) {
    // A roll of 1–90 gives an expense, 91–95 an income and 96–100 a transfer between the listed
    // account pairs.
    const int roll = static_cast<int>(rng_.between(1, 100));
    if (roll <= 90) {
      const auto& kinds = expenseKinds();
      int64_t sum = 0;
      for (const auto& k : kinds) sum += k.weight;
      // Walks the weights to find the entry that r falls in. front() is only a fallback, since r
      // is always below the total.
      int64_t r = rng_.between(0, sum - 1);
      const ExpenseKind* kind = &kinds.front();
      for (const auto& k : kinds) {
        if (r < k.weight) {
          kind = &k;
          break;
        }
        r -= k.weight;
      }
      std::optional<int64_t> account;
      int64_t amount = rng_.amount(kind->lo, kind->hi);
      // A travel expense goes abroad 40% of the time. Its CNY-scale amount is converted roughly:
      // divided by 7 for USD, multiplied by 20 for JPY or divided by 8 for EUR, with a floor of
      // 100 minor units.
      if (std::string(kind->child ? kind->child : "") == "旅行" && rng_.chance(40)) {
        // Travel abroad, paid in the local currency.
        const int which = static_cast<int>(rng_.between(0, 2));
        if (which == 0) account = id("美元信用卡"), amount = amount / 7;
        else if (which == 1) account = id("日元现金"), amount = amount * 20;
        else account = id("欧元旅行卡"), amount = amount / 8;
        amount = std::max<int64_t>(amount, 100);
      } else if (!rng_.chance(4)) {
        account = spendingAccount(rng_.between(0, 1 << 20));
      }
      return expense(at, category("expense", kind->parent, kind->child), amount, account,
                     rng_.pick(kind->counterparties), rng_.pick(kind->notes));
    }
    if (roll <= 95) {
      struct In {
        const char* parent;
        const char* child;
        int64_t lo, hi;
        const char* account;
        const char* counterparty;
        const char* note;
      };
      static const std::vector<In> incomes = {
          {"副业兼职", nullptr, 20000, 300000, "支付宝余额", "闲鱼", "卖闲置"},
          {"报销退款", nullptr, 1000, 200000, "工资卡", "星河科技有限公司", "差旅报销"},
          {"报销退款", nullptr, 500, 30000, "支付宝余额", "淘宝", "退款"},
          {"红包礼金", nullptr, 600, 20000, "微信零钱", "微信红包", "红包"},
          {"投资收益", "买卖盈亏", 1000, 500000, "A股账户", "证券公司", "卖出盈利"},
          {"其他收入", nullptr, 100, 10000, "微信零钱", "朋友", "AA收款"},
      };
      // Each income template is equally likely. The template's range feeds the same skewed
      // amount() used for spending.
      const In& in = rng_.pick(incomes);
      return income(at, category("income", in.parent, in.child), rng_.amount(in.lo, in.hi), id(in.account),
                    in.counterparty, in.note);
    }
    static const std::vector<std::pair<const char*, const char*>> moves = {
        {"支付宝余额", "余额宝"}, {"余额宝", "支付宝余额"}, {"微信零钱", "零钱通"}, {"零钱通", "微信零钱"},
        {"工资卡", "招商储蓄卡"}, {"招商储蓄卡", "工资卡"}, {"工资卡", "现金钱包"}, {"工资卡", "黄金积存"},
        {"工资卡", "中证500基金"}, {"工资卡", "红利基金"}, {"工资卡", "A股账户"}};
    const auto& [from, to] = rng_.pick(moves);
    return transfer(at, id(from), id(to), rng_.amount(10000, 300000), std::nullopt, "转账");
  }

  // `target` is the cumulative count after this day. `until` limits the times of day only on the
  // last day.
  void buildDay(const DateTime& day, int dayIndex, int64_t target, const DateTime& until) {
    if (dayIndex == 0) {
      firstYear_ = day.year();
      firstMonth_ = day.month();
    }
    std::vector<Event> events;
    fixedEvents(day, events);
    // A non-empty until allows events up to its hour and minute; any other day ends at 23:00.
    const int lastSecond = until.ms ? until.hour() * 3600 + until.minute() * 60 : 23 * 3600;
    // Everything of today must stay in the past of the clock.
    std::erase_if(events, [&](const Event& e) { return e.secondOfDay > lastSecond; });
    // Fixed events count toward the target, and the random filler makes up the rest. If the fixed
    // events (or a surplus from earlier days) already meet it, no filler is added.
    const int64_t missing = std::max<int64_t>(0, target - written_ - static_cast<int64_t>(events.size()));
    for (int64_t i = 0; i < missing; ++i) {
      // Filler times fall between 07:00 and the day's last second. If the clock is earlier than
      // 07:00, every filler event lands exactly at lastSecond.
      const int second = static_cast<int>(rng_.between(std::min(7 * 3600, lastSecond), lastSecond));
      const DateTime at = DateTime::local(day.year(), day.month(), day.day(), 0, 0, second);
      events.push_back({second, randomEvent(at)});
    }
    // A stable sort keeps events with equal seconds in the order they were pushed, which keeps the
    // run deterministic.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.secondOfDay < b.secondOfDay; });
    for (auto& e : events) {
      // Direct inserts through the table's door; balances are kept here meanwhile.
      inserts_.insert(TransactionRepository::companion(ledgerId_, e.draft));
      for (const auto& [accountId, delta] : balanceEffect(e.draft.type, e.draft.amountMinor, e.draft.accountId,
                                                          e.draft.toAccountId, e.draft.toAmountMinor, kinds_)) {
        // balanceEffect may name accounts this Builder does not track; those are skipped.
        if (!balances_.contains(accountId)) continue;
        // The linear search keeps moved_ free of duplicates and in first-moved order.
        if (std::find(moved_.begin(), moved_.end(), accountId) == moved_.end()) moved_.push_back(accountId);
        balances_[accountId] += delta;
      }
      ++written_;
    }
  }

  // Checks every account created here, including ones that never moved, whose stored balance must
  // still equal the opening balance.
  void verifyBalances() {
    for (const auto& [accountId, expected] : balances_) {
      const int64_t stored =
          db_.queryInt("SELECT \"balance_minor\" FROM \"accounts\" WHERE \"id\" = ?", accountId).value();
      if (stored != expected)
        throw std::runtime_error("large ledger: balance of account " + std::to_string(accountId) + " is " +
                                 std::to_string(stored) + ", expected " + std::to_string(expected));
    }
  }

  // Members are initialised in declaration order, so db_ is set before inserts_ is built from it.
  AppDatabase& db_;
  db::BatchInsert<TxRecord> inserts_;
  LargeLedgerOptions o_;
  Rng rng_;
  int64_t ledgerId_ = 0;
  int firstYear_ = 0, firstMonth_ = 1;
  int64_t written_ = 0;
  std::map<std::string, int64_t> categories_;
  std::map<std::string, int64_t> ids_;
  std::map<int64_t, AccountKind> kinds_;
  std::map<int64_t, int64_t> balances_;
  std::map<int64_t, int64_t> openings_;
  std::vector<int64_t> moved_;  // accounts some transaction moved, first moved first
  std::map<int64_t, std::string> currencies_;
};

// Removes the database and its SQLite sidecar files. A missing file is not an error, because the
// error code is captured and ignored.
void removeDatabaseFiles(const fs::path& p) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(p.string() + suffix, ec);
}

}  // namespace

// An environment variable that is set but empty is ignored, and the build-dir or temp-dir default
// is used instead.
fs::path defaultLargeLedgerPath() {
  if (const char* dir = std::getenv("VELLUMAR_BENCH_CACHE"); dir && *dir) return fs::path(dir) / "large-ledger.sqlite";
#ifdef VELLUMAR_BUILD_DIR
  return fs::path(VELLUMAR_BUILD_DIR) / "bench-cache" / "large-ledger.sqlite";
#else
  return fs::temp_directory_path() / "vellumar-bench-cache" / "large-ledger.sqlite";
#endif
}

// Reuse requires both the database file and a stamp that matches byte for byte. Otherwise the
// cache is deleted and built again from scratch.
LargeLedgerInfo ensureLargeLedger(const fs::path& path, const LargeLedgerOptions& options) {
  const DateTime now = clock::now();
  const std::string stamp = stampText(options, monthKey(now));
  const fs::path stampPath = path.string() + ".stamp";
  LargeLedgerInfo info;
  if (fs::exists(path) && readFile(stampPath) == stamp) {
    auto db = AppDatabase::open(path.string());
    info.path = path;
    info.ledgerId = db->queryInt("SELECT min(\"id\") FROM \"ledgers\"").value();
    info.transactions = db->queryInt("SELECT count(*) FROM \"transactions\"").value();
    info.accounts = db->queryInt("SELECT count(*) FROM \"accounts\"").value();
    // On reuse, the months are recomputed from the options and the clock rather than read from the
    // file.
    info.firstMonth = monthKey(addMonths(monthStart(now), -(options.months - 1)));
    info.lastMonth = monthKey(now);
    info.reused = true;
    return info;
  }
  fs::create_directories(path.parent_path());
  std::error_code ec;
  // The stamp is removed first, so a crash later in the rebuild cannot leave an old stamp beside a
  // new or partial file.
  fs::remove(stampPath, ec);
  removeDatabaseFiles(path);
  // Built under another name and renamed, so an interrupted build never looks complete.
  const fs::path building = path.string() + ".building";
  // Clears any leftover partial build from an earlier interrupted run.
  removeDatabaseFiles(building);
  {
    auto db = AppDatabase::open(building.string());
    Builder builder(*db, options);
    info = builder.build(now);
  }
  fs::rename(building, path);
  // The stamp is written only after the rename. A crash between the two leaves no stamp, which
  // causes a rebuild next time.
  std::ofstream(stampPath, std::ios::binary) << stamp;
  info.path = path;
  return info;
}

LargeLedgerInfo ensureLargeLedger() { return ensureLargeLedger(defaultLargeLedgerPath()); }

// Example: 10000 gives "10K", lowercased to "large-ledger-10k.sqlite" beside the default file. The
// default count keeps the base name.
fs::path largeLedgerPath(int transactions) {
  const fs::path base = defaultLargeLedgerPath();
  if (transactions == LargeLedgerOptions{}.transactions) return base;
  std::string name = sizeName(transactions);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return base.parent_path() / ("large-ledger-" + name + ".sqlite");
}

LargeLedgerInfo ensureLargeLedger(int transactions) {
  LargeLedgerOptions options;
  options.transactions = transactions;
  return ensureLargeLedger(largeLedgerPath(transactions), options);
}

// Uses the largest unit that divides exactly. Example: 1500 stays "1500" and 2000000 gives "2M";
// zero gives "0M".
std::string sizeName(int transactions) {
  if (transactions % 1000000 == 0) return std::to_string(transactions / 1000000) + "M";
  if (transactions % 1000 == 0) return std::to_string(transactions / 1000) + "K";
  return std::to_string(transactions);
}

fs::path copyLargeLedger(const fs::path& dir) { return copyLargeLedger(dir, LargeLedgerOptions{}.transactions); }

fs::path copyLargeLedger(const fs::path& dir, int transactions) {
  const LargeLedgerInfo info = ensureLargeLedger(transactions);
  fs::create_directories(dir);
  const fs::path target = dir / "ledger.sqlite";
  // Stale sidecar files are removed first, so SQLite cannot pair them with the freshly copied main
  // file.
  removeDatabaseFiles(target);
  fs::copy_file(info.path, target, fs::copy_options::overwrite_existing);
  return target;
}

// Looks up the ledger, the category and the card account by name in the given database. It expects
// the generated ledger's names to be present.
LunchDraft lunchOnCard(db::Database& db) {
  LunchDraft lunch;
  lunch.ledgerId = db.queryInt("SELECT min(id) FROM ledgers").value();
  TxDraft& d = lunch.draft;
  d.type = TxType::expense;
  // 2350 minor units, the 23.50 lunch.
  d.amountMinor = 2350;
  d.occurredAt = clock::now();
  d.categoryId = db.queryInt("SELECT id FROM categories WHERE name = '三餐'").value();
  d.accountId = db.queryInt("SELECT id FROM accounts WHERE name = '招行信用卡'").value();
  d.note = "午饭";
  d.counterparty = "沙县小吃";
  return lunch;
}

}  // namespace vellumar::bench
