#pragma once
// Keyword search with LIKE, taken literally.
//
//   const std::string pattern = db::likeContains("50%");   // "%50\%%"
//   sql += " AND (\"note\" LIKE ? ESCAPE '\\')";            // bind pattern
// LIKE would read "%" and "_" in a typed keyword as wildcards; the pattern escapes them (and the
// escape character itself) so the keyword matches only itself, anywhere in the text.
#include <string>
#include <string_view>

namespace vellumar::db {

// "%" + keyword with "\", "%" and "_" each preceded by "\" + "%", for LIKE ... ESCAPE '\'.
std::string likeContains(std::string_view keyword);

}  // namespace vellumar::db
