#pragma once
// The system's light or dark preference, as the platform theme reports it through its palette.
namespace vellumar::platform {

// True when the desktop prefers dark colours. Read before the application's own palette is set.
bool systemPrefersDark();

}  // namespace vellumar::platform
