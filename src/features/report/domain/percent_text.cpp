#include "features/report/domain/percent_text.h"

#include <algorithm>

namespace vellumar {

namespace {

using u128 = unsigned __int128;

u128 magnitude(__int128 v) { return v < 0 ? static_cast<u128>(-(v + 1)) + 1 : static_cast<u128>(v); }

std::string digits(u128 v) {
  if (v == 0) return "0";
  std::string out;
  for (; v > 0; v /= 10) out.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

std::string percentText(__int128 part, __int128 whole, bool plus) {
  const bool negative = (part < 0) != (whole < 0) && part != 0;
  // Tenths of a percent: |part| × 1000 ÷ |whole|, the remainder deciding the last digit. A part
  // near the int128 limit cannot occur: parts are sums of int64 amounts.
  const u128 scaled = magnitude(part) * 1000;
  const u128 d = magnitude(whole);
  u128 tenths = scaled / d;
  if ((scaled % d) * 2 >= d) ++tenths;
  std::string out = negative ? "-" : (plus && part != 0 ? "+" : "");
  return out + digits(tenths / 10) + "." + digits(tenths % 10) + "%";
}

}  // namespace vellumar
