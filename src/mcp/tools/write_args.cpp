/*
 * Checks the `clear_fields` argument of partial updates. Each listed name must be one of the
 * allowed fields and must not also carry a value in the same call. Refusals name the offending
 * fields sorted and in brackets. The two-argument form takes as given every allowed field whose
 * argument is present.
 */
#include "mcp/tools/write_args.h"

#include <algorithm>
#include <vector>

#include "core/utils/text.h"

namespace vellumar::mcp {

namespace {

// "[a, b]": sorted by UTF-16 code units, joined by ", ", no quotes.
std::string bracketList(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return text::lessUtf16(a, b); });
  return "[" + text::join(names, ", ") + "]";
}

}  // namespace

std::set<std::string> clearFieldsOf(const Args& args, const std::set<std::string>& allowed,
                                    const std::set<std::string>& given) {
  const auto listed = args.strList("clear_fields");
  // Duplicates in the list collapse here, so a name listed twice is checked and returned once.
  const std::set<std::string> names(listed.begin(), listed.end());
  std::vector<std::string> refused, both;
  for (const auto& n : names) {
    if (!allowed.count(n)) refused.push_back(n);
    else if (given.count(n)) both.push_back(n);
  }
  // Unknown names are reported before overlaps, in one message: with allowed {note, tag}, note
  // given and clear_fields [x, note], only [x] is refused.
  if (!refused.empty())
    throw McpArgError("clear_fields 只允许 " + bracketList({allowed.begin(), allowed.end()}) + "，收到：" +
                      bracketList(refused));
  if (!both.empty()) throw McpArgError("字段既传入又在 clear_fields 里：" + bracketList(both));
  return names;
}

std::set<std::string> clearFieldsOf(const Args& args, const std::set<std::string>& allowed) {
  std::set<std::string> given;
  for (const auto& name : allowed)
    if (args.has(name)) given.insert(name);
  return clearFieldsOf(args, allowed, given);
}

}  // namespace vellumar::mcp
