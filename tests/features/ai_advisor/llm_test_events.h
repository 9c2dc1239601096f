#pragma once
// Short ways to write the expected events of a reply in tests.
#include <optional>
#include <string>

#include "features/ai_advisor/domain/llm_types.h"

namespace vellumar::testing {

inline LlmEvent delta(std::string text) { return LlmDelta{std::move(text)}; }
inline LlmEvent usage(std::optional<int64_t> in, std::optional<int64_t> out) { return LlmUsage{in, out}; }

}  // namespace vellumar::testing
