#pragma once
// What the host's tests and the test engine agree on.
#include <windows.h>

namespace vellumar_test {

// A message of the top-level window that the test engine takes itself, answering kEngineAnswer.
inline constexpr UINT kEngineTakesThisMessage = WM_APP + 0x100;
inline constexpr LRESULT kEngineAnswer = 0x5A11;

}  // namespace vellumar_test
