#include "features/import/domain/bill_parser.h"

#include <algorithm>
#include <ctime>
#include <initializer_list>
#include <span>

#include "core/money/money.h"
#include "core/utils/resident_pages.h"
#include "core/utils/text.h"

namespace vellumar {

std::string billSourceLabel(BillSource source) {
  switch (source) {
    case BillSource::wechat:
      return "微信支付";
    case BillSource::alipay:
      return "支付宝";
    case BillSource::generic:
      return "通用 CSV";
  }
  return "通用 CSV";
}

namespace {

using Row = std::vector<std::string>;
using RowView = std::span<const std::string>;

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool isHeaderRow(RowView row) {
  bool time = false;
  bool amount = false;
  for (const auto& raw : row) {
    const std::string cell = text::trim(raw, true);
    if (cell == "交易时间" || cell == "日期") time = true;
    if (cell == "金额" || cell == "金额(元)" || cell == "金额（元）") amount = true;
  }
  return time && amount;
}

BillSource detectSource(const Row& header) {
  auto any = [&](std::string_view part) {
    return std::any_of(header.begin(), header.end(),
                       [&](const std::string& cell) { return contains(cell, part); });
  };
  if (any("交易单号") && any("支付方式")) return BillSource::wechat;
  if (any("交易订单号")) return BillSource::alipay;
  if (any("收/付款方式")) return BillSource::alipay;
  return BillSource::generic;
}

// Index of the first header cell equal to the first matching name, or -1.
int columnOf(const Row& header, std::initializer_list<std::string_view> names) {
  for (const auto name : names) {
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (header[i] == name) return static_cast<int>(i);
    }
  }
  return -1;
}

struct Columns {
  int time = -1;
  int direction = -1;
  int amount = -1;
  int counterparty = -1;
  int description = -1;
  int category = -1;
  int status = -1;
};

Columns columnsFor(BillSource source, const Row& header) {
  Columns c;
  c.time = columnOf(header, {"交易时间", "日期"});
  c.direction = columnOf(header, {"收/支"}) >= 0 ? columnOf(header, {"收/支"})
                                                  : columnOf(header, {"类型"});
  c.amount = columnOf(header, {"金额(元)", "金额（元）", "金额"});
  switch (source) {
    case BillSource::wechat:
      c.counterparty = columnOf(header, {"交易对方"});
      c.description = columnOf(header, {"商品"});
      c.category = columnOf(header, {"交易类型"});
      c.status = columnOf(header, {"当前状态"});
      break;
    case BillSource::alipay:
      c.counterparty = columnOf(header, {"交易对方"});
      c.description = columnOf(header, {"商品说明"});
      c.category = columnOf(header, {"交易分类"});
      c.status = columnOf(header, {"交易状态"});
      break;
    case BillSource::generic:
      // "交易对象" is the column of this program's own CSV export, read back as it wrote it.
      c.counterparty = columnOf(header, {"交易对方", "对方", "交易对象"});
      c.description = columnOf(header, {"备注", "说明"});
      c.category = columnOf(header, {"分类"});
      break;
  }
  return c;
}

// The trimmed cell, without a copy where the cell is valid UTF-8 (else `scratch` holds it). Cells
// the CSV reader trimmed out of valid text are taken as they are (trimming them again would
// change nothing).
std::string_view cellAt(RowView row, int column, std::string& scratch, bool trimmed) {
  if (column < 0 || static_cast<std::size_t>(column) >= row.size()) return {};
  const std::string& cell = row[static_cast<std::size_t>(column)];
  if (trimmed) return cell;
  if (text::isValidUtf8(cell)) return text::trimValid(cell, true);
  scratch = text::trim(cell, true);
  return scratch;
}

// The amount of a cell of plain digits with at most two decimals ("1250", "12.5", "0.07"), read
// without Money::parse's general path (signs, separators, exponents, rounding), which gives the
// same value for such text; nothing for any other text.
std::optional<int64_t> plainAmount(std::string_view s) {
  constexpr std::size_t kMaxWholeDigits = 16;  // below 10^16 units: hundredths stay below 10^18
  std::size_t i = 0;
  int64_t whole = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') whole = whole * 10 + (s[i++] - '0');
  if (i == 0 || i > kMaxWholeDigits) return std::nullopt;
  int64_t cents = 0;
  if (i < s.size()) {
    if (s[i] != '.') return std::nullopt;
    const std::size_t decimals = s.size() - i - 1;
    if (decimals < 1 || decimals > 2) return std::nullopt;
    for (std::size_t k = i + 1; k < s.size(); ++k) {
      if (s[k] < '0' || s[k] > '9') return std::nullopt;
      cents = cents * 10 + (s[k] - '0');
    }
    if (decimals == 1) cents *= 10;
  }
  return whole * 100 + cents;
}

std::string removeAll(std::string s, std::string_view what) {
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) {
    s.erase(at, what.size());
  }
  return s;
}

std::optional<ImportedBill> billFrom(RowView row, const Columns& c, LocalTimeConverter& zone, bool trimmed) {
  std::string scratch;
  const auto time = parseBillTime(cellAt(row, c.time, scratch, trimmed), zone);
  if (!time) return std::nullopt;

  const std::string_view direction = cellAt(row, c.direction, scratch, trimmed);
  TxType type;
  if (direction == "收入") {
    type = TxType::income;
  } else if (direction == "支出") {
    type = TxType::expense;
  } else {
    return std::nullopt;
  }

  const std::string_view status = cellAt(row, c.status, scratch, trimmed);
  if (contains(status, "关闭") || contains(status, "失败") || contains(status, "全额退款")) {
    return std::nullopt;
  }

  const std::string_view amountCell = cellAt(row, c.amount, scratch, trimmed);
  auto amount = plainAmount(amountCell);
  if (!amount) {
    std::string amountText(amountCell);
    amountText = removeAll(std::move(amountText), "¥");
    amountText = removeAll(std::move(amountText), "￥");
    amountText = removeAll(std::move(amountText), " ");
    amount = Money::parse(amountText);
  }
  if (!amount || *amount <= 0) return std::nullopt;

  ImportedBill bill;
  bill.time = *time;
  bill.type = type;
  bill.amountMinor = *amount;
  if (auto v = cellAt(row, c.counterparty, scratch, trimmed); !v.empty()) bill.counterparty = std::string(v);
  if (auto v = cellAt(row, c.description, scratch, trimmed); !v.empty() && v != "/") bill.description = std::string(v);
  if (auto v = cellAt(row, c.category, scratch, trimmed); !v.empty()) bill.category = std::string(v);
  return bill;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Reads between minDigits and maxDigits ASCII digits at pos.
std::optional<int> readNumber(std::string_view s, std::size_t& pos, int minDigits, int maxDigits) {
  int value = 0;
  int count = 0;
  while (pos < s.size() && count < maxDigits && isAsciiDigit(s[pos])) {
    value = value * 10 + (s[pos] - '0');
    ++pos;
    ++count;
  }
  if (count < minDigits) return std::nullopt;
  return value;
}

// Length in bytes of the white-space character at pos, 0 when there is none.
std::size_t spaceAt(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return 0;
  const auto lead = static_cast<unsigned char>(s[pos]);
  const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (pos + len > s.size()) return 0;
  const auto cps = text::toCodePoints(s.substr(pos, len));
  if (cps.size() != 1) return 0;
  return (text::isUnicodeSpace(cps[0]) || cps[0] == 0xFEFF) ? len : 0;
}

}  // namespace

std::optional<DateTime> parseBillTime(std::string_view s) {
  LocalTimeConverter zone;
  return parseBillTime(s, zone);
}

std::optional<DateTime> parseBillTime(std::string_view s, LocalTimeConverter& zone) {
  std::size_t pos = 0;
  const auto year = readNumber(s, pos, 4, 4);
  if (!year || pos >= s.size() || (s[pos] != '-' && s[pos] != '/')) return std::nullopt;
  ++pos;
  const auto month = readNumber(s, pos, 1, 2);
  if (!month || pos >= s.size() || (s[pos] != '-' && s[pos] != '/')) return std::nullopt;
  ++pos;
  const auto day = readNumber(s, pos, 1, 2);
  if (!day) return std::nullopt;

  int hour = 12, minute = 0, second = 0;
  if (pos < s.size()) {
    std::size_t gap = 0;
    for (std::size_t len; (len = spaceAt(s, pos)) > 0; pos += len) gap += len;
    if (gap == 0) return std::nullopt;
    const auto h = readNumber(s, pos, 1, 2);
    if (!h || pos >= s.size() || s[pos] != ':') return std::nullopt;
    ++pos;
    const auto mi = readNumber(s, pos, 1, 2);
    if (!mi) return std::nullopt;
    hour = *h;
    minute = *mi;
    second = 0;
    if (pos < s.size()) {
      if (s[pos] != ':') return std::nullopt;
      ++pos;
      const auto sec = readNumber(s, pos, 1, 2);
      if (!sec) return std::nullopt;
      second = *sec;
    }
    if (pos != s.size()) return std::nullopt;
  }

  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  const DateTime t = zone.local(*year, *month, *day, hour, minute, second);
  // A day the month does not have (2024-02-30) comes back normalised into the next month.
  const int64_t secs = t.ms >= 0 ? t.ms / 1000 : -((-t.ms + 999) / 1000);
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm local{};
  localtime_r(&tt, &local);
  if (local.tm_year + 1900 != *year || local.tm_mon + 1 != *month || local.tm_mday != *day) return std::nullopt;
  return t;
}

namespace {

// parseBills one row at a time: rows before the header row are only looked at for it.
class BillReader {
 public:
  // `trimmed`: every cell comes trimmed out of valid UTF-8, as the CSV reader gives valid text's.
  explicit BillReader(std::size_t rowsAtMost = 0, bool trimmed = false) : trimmed_(trimmed) {
    result_.bills.reserve(rowsAtMost);
    makePagesResident(result_.bills.data(), rowsAtMost * sizeof(ImportedBill));
  }
  void add(RowView row) {
    if (!found_) {
      if (!isHeaderRow(row)) return;
      found_ = true;
      header_.reserve(row.size());
      for (const auto& cell : row) header_.push_back(text::trim(cell, true));
      result_.source = detectSource(header_);
      columns_ = columnsFor(result_.source, header_);
      return;
    }
    if (row.size() * 2 < header_.size()) {
      ++result_.skipped;
      return;
    }
    if (auto bill = billFrom(row, columns_, zone_, trimmed_)) {
      result_.bills.push_back(std::move(*bill));
    } else {
      ++result_.skipped;
    }
  }
  BillParseResult finish() {
    if (!found_) throw BillFormatError("没有找到账单表头（需要包含「交易时间」和「金额」列）");
    return std::move(result_);
  }

 private:
  bool trimmed_ = false;
  bool found_ = false;
  Row header_;
  Columns columns_;
  LocalTimeConverter zone_;
  BillParseResult result_;
};

}  // namespace

BillParseResult parseBills(const std::vector<std::vector<std::string>>& rows) {
  BillReader reader(rows.size());
  for (const auto& row : rows) reader.add(row);
  return reader.finish();
}

BillParseResult parseBillsOfCsv(std::string_view text) {
  // Room for a bill per line, made once: a list grown by doubling copies every bill again at each
  // step, each time into fresh memory. Not more than a bill per 64 bytes (a bill's row of a real
  // export is longer), so a file of empty lines takes no memory for bills it cannot hold.
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const bool valid = text::isValidUtf8(text);
  BillReader reader(std::min(lines, text.size() / 64 + 1), valid);
  forEachCsvRow(text, valid, [&](RowView row) { reader.add(row); });
  return reader.finish();
}

namespace {

struct Hit {
  std::vector<std::string_view> keywords;
  std::string_view name;
};

const std::vector<Hit>& incomeHits() {
  static const std::vector<Hit> hits = {
      {{"工资", "薪"}, "工资"},
      {{"奖金"}, "奖金"},
      {{"利息", "收益", "余额宝", "理财"}, "利息"},
      {{"退款", "报销"}, "报销退款"},
      {{"红包"}, "红包礼金"},
  };
  return hits;
}

const std::vector<Hit>& expenseHits() {
  static const std::vector<Hit> hits = {
      {{"美团", "饿了么", "外卖"}, "外卖"},
      {{"餐", "饭", "食堂", "麦当劳", "肯德基"}, "三餐"},
      {{"咖啡", "奶茶", "饮料", "零食"}, "零食饮料"},
      {{"滴滴", "打车", "出租"}, "打车"},
      {{"地铁", "公交"}, "公共交通"},
      {{"12306", "铁路", "航空", "机票"}, "长途出行"},
      {{"加油", "停车", "充电"}, "加油停车"},
      {{"超市", "便利店", "淘宝", "天猫", "京东", "拼多多"}, "日用品"},
      {{"话费", "流量", "宽带", "移动", "联通", "电信"}, "话费网费"},
      {{"会员", "订阅", "视频", "音乐"}, "会员订阅"},
      {{"房租", "租金"}, "房租"},
      {{"水费", "电费", "燃气", "物业"}, "物业水电"},
      {{"医院", "药"}, "看病买药"},
      {{"保险"}, "保险保费"},
      {{"红包"}, "红包礼金"},
      {{"电影", "游戏", "KTV"}, "休闲娱乐"},
  };
  return hits;
}

}  // namespace

std::string suggestCategoryName(const ImportedBill& bill) {
  const std::string haystack = bill.counterparty.value_or("") + bill.description.value_or("") +
                               bill.category.value_or("");
  const bool income = bill.type == TxType::income;
  // UTF-8 is self-synchronising, so a byte substring match is a character substring match.
  for (const auto& hit : income ? incomeHits() : expenseHits()) {
    for (const auto keyword : hit.keywords) {
      if (contains(haystack, keyword)) return std::string(hit.name);
    }
  }
  return income ? "其他收入" : "其他支出";
}

}  // namespace vellumar
