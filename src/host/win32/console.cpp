#include "host/win32/console.h"

#include <windows.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "host/win32/engine.h"

namespace vellumar::host {

namespace {

// Points `stream` at the new console; when that fails, at whatever standard output is.
void ReopenOnConsole(FILE* stream, int descriptor) {
  if (!std::freopen("CONOUT$", "w", stream)) _dup2(_fileno(stdout), descriptor);
}

}  // namespace

void AttachParentConsole() {
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) CreateDebugConsole();
}

void CreateDebugConsole() {
  if (!::AllocConsole()) return;
  ReopenOnConsole(stdout, 1);
  ReopenOnConsole(stderr, 2);
  std::ios::sync_with_stdio();
  const EngineLibrary& lib = Engine();
  if (lib.loaded()) lib.resyncOutputStreams();
}

}  // namespace vellumar::host
