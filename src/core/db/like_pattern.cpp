/*
 * Prefixes "\", "%" and "_" with "\" and wraps the keyword in "%", so "a_b" becomes "%a\_b%".
 */
#include "core/db/like_pattern.h"

namespace vellumar::db {

std::string likeContains(std::string_view keyword) {
  std::string out = "%";
  out.reserve(keyword.size() + 2);
  for (char c : keyword) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

}  // namespace vellumar::db
