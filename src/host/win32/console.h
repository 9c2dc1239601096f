#pragma once
// The program's standard streams. A GUI program has no console of its own: started from a console
// it writes there; started by an agent client it keeps the pipes it inherited.

namespace vellumar::host {

// Attaches to the parent's console; without one and under a debugger, opens a console of its own.
void AttachParentConsole();

// Gives the process a new console and points standard output and error at it.
void CreateDebugConsole();

}  // namespace vellumar::host
