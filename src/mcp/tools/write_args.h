#pragma once
// The argument checks the write tools share: a confirmation before deleting, and the fields a
// partial update is asked to clear.
#include <set>
#include <string>

#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

// requireConfirm (mcp/server/tool_args.h): deleting tools call it before reading anything else.

// The fields to clear, from `clear_fields`: refuses a name outside `allowed` and a name that also
// has a value in this call (`given`).
std::set<std::string> clearFieldsOf(const Args& args, const std::set<std::string>& allowed,
                                    const std::set<std::string>& given);
// The usual case: a field counts as given when the argument of the same name has a value.
std::set<std::string> clearFieldsOf(const Args& args, const std::set<std::string>& allowed);

}  // namespace vellumar::mcp
