/*
 * Builds a large Alipay-style bill export and a matching hledger rules file from a real GBK
 * sample. readSample decodes the sample to UTF-8, drops line ends and trailing blank lines, finds
 * the header as the line starting with 交易时间, and splits each later non-blank line on commas. Both
 * public builders start from that result. alipayExportGbk keeps the preamble and header, cycles
 * through the sample rows rewriting time, amount and order number with replaceValue so padding
 * survives, and encodes the text back to GBK.
 */
#include "support/alipay_export.h"

#include <iconv.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vellumar::bench {

namespace fs = std::filesystem;

namespace {

std::string convert(const std::string& text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  // The buffer is twice the input plus 16 bytes and is trimmed to what iconv wrote; if the buffer
  // runs out or a byte cannot be mapped, iconv returns -1 and this throws.
  std::string out(text.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error(std::string("cannot convert to ") + to);
  out.resize(out.size() - dstLeft);
  return out;
}

std::string stamp(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // Uses the local time zone, so the same second gives different text on machines in different
  // zones.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Letting i reach s.size() closes the last field, so empty fields survive: "a,,b" gives three
  // cells, a trailing comma adds one empty cell, and an empty string gives one empty cell.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      out.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// The sample as UTF-8 lines (line ends dropped), the header's index and the data rows after it.
struct Sample {
  std::vector<std::string> lines;
  std::size_t header = 0;
  std::vector<std::vector<std::string>> rows;
};

Sample readSample(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  Sample s;
  for (auto& line : split(convert(bytes.str(), "UTF-8", "GBK"), '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    s.lines.push_back(std::move(line));
  }
  while (!s.lines.empty() && s.lines.back().empty()) s.lines.pop_back();
  for (s.header = 0; s.header < s.lines.size(); ++s.header) {
    if (s.lines[s.header].rfind("交易时间", 0) == 0) break;
  }
  if (s.header == s.lines.size()) throw std::runtime_error("no header row in " + path.string());
  for (std::size_t i = s.header + 1; i < s.lines.size(); ++i) {
    if (!s.lines[i].empty()) s.rows.push_back(split(s.lines[i], ','));
  }
  if (s.rows.empty()) throw std::runtime_error("no data rows in " + path.string());
  return s;
}

// Replaces the text of a padded cell and keeps its padding (blanks and tabs after the value).
void replaceValue(std::string& cell, const std::string& value) {
  std::size_t end = cell.size();
  while (end > 0 && (cell[end - 1] == ' ' || cell[end - 1] == '\t')) --end;
  cell = value + cell.substr(end);
}

}  // namespace

fs::path alipaySamplePath() {
  fs::path shared;
  // A variable that is set but empty counts as unset and falls back to the build-time folder; with
  // neither, or when the file is missing, the result is an empty path, and the error_code keeps
  // the check from throwing.
  if (const char* env = std::getenv("VELLUMAR_SHARED_DIR"); env && *env) {
    shared = env;
  } else {
#ifdef VELLUMAR_SHARED_DIR
    shared = VELLUMAR_SHARED_DIR;
#endif
  }
  if (shared.empty()) return {};
  const fs::path path = shared / "testdata" / "bills" / "alipay-2023-gbk.csv";
  std::error_code ec;
  return fs::is_regular_file(path, ec) ? path : fs::path();
}

std::string alipayExportGbk(const fs::path& samplePath, int rows, int64_t newestSecond) {
  const Sample sample = readSample(samplePath);
  std::string s;
  s.reserve(static_cast<std::size_t>(rows) * 240 + 4096);
  for (std::size_t i = 0; i <= sample.header; ++i) (s += sample.lines[i]) += '\n';
  for (int i = 0; i < rows; ++i) {
    // Row i reuses sample row i modulo the row count; with a 3-row sample, rows 0 to 5 use sample
    // rows 0, 1, 2, 0, 1, 2.
    std::vector<std::string> cells = sample.rows[static_cast<std::size_t>(i) % sample.rows.size()];
    // Minor units run from 100 to 50099. For example, i = 1 gives 8019, written as 80.19, and i =
    // 7 gives 100 + 55433 % 50000 = 5533, written as 55.33. The zero padding turns 105 into 1.05
    // rather than 1.5.
    const int64_t minor = 100 + (static_cast<int64_t>(i) * 7919) % 50000;
    std::string amount = std::to_string(minor / 100) + "." + (minor % 100 < 10 ? "0" : "") + std::to_string(minor % 100);
    // Columns of the layout: 0 time, 6 amount, 9 order number (the others kept as they are).
    if (cells.size() > 0) replaceValue(cells[0], stamp(newestSecond - static_cast<int64_t>(i) * 3600));
    // A row too short for a column keeps its cells unchanged; no cells are added.
    if (cells.size() > 6) replaceValue(cells[6], amount);
    // The order number is 2023 followed by 100000000 + i, so row 5 gets 2023100000005 and every
    // row gets a distinct number.
    if (cells.size() > 9) replaceValue(cells[9], "2023" + std::to_string(100000000 + i));
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c) s += ',';
      s += cells[c];
    }
    s += '\n';
  }
  return convert(s, "GBK", "UTF-8");
}

std::string alipayHledgerRules(const fs::path& samplePath) {
  const Sample sample = readSample(samplePath);
  std::string rules;
  // The header index counts every earlier line, blank ones included, so skipping header + 1 lines
  // passes the preamble and the header itself.
  rules += "skip " + std::to_string(sample.header + 1) + "\n";
  rules +=
      // Names of hledger's own fields (status, description, payee) are avoided for cells of ours.
      "fields date, kind, counterparty, counterparty_account, goods, direction, amount_abs, method, trade_status, "
      "order_no, merchant_order_no, remark, rest\n"
      "date-format %Y-%m-%d %H:%M:%S\n"
      "currency CNY\n"
      "account1 assets:alipay\n"
      "account2 expenses:unknown\n"
      "description %counterparty %goods\n"
      "if %direction 支出\n amount -%amount_abs\n"
      "if %direction 收入\n amount %amount_abs\n account2 income:unknown\n"
      "if %direction 不计收支\n skip\n"
      "if %trade_status (关闭|失败|全额退款)\n skip\n";
  return rules;
}

}  // namespace vellumar::bench
