#include "entry/server_entry.h"

namespace vellumar {

// The server mode answers nothing yet; it exits cleanly so agents see a closed stream, not a crash.
int runServerMode() { return 0; }

}  // namespace vellumar
