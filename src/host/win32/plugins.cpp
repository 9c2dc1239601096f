/*
 * Announces each native plugin's channel on the registrar the engine returned for it, through the
 * loaded library. A null registrar or an unloaded library makes registration do nothing.
 */
#include "host/win32/plugins.h"

#include "host/win32/engine.h"

namespace vellumar::host {

namespace {

void AddChannel(VellumarPluginRegistrarRef registrar, const char* channel) {
  const EngineLibrary& lib = Engine();
  if (lib.loaded() && registrar) lib.pluginRegistrarAddChannel(registrar, channel);
}

}  // namespace

void FileDialogPluginRegisterWithRegistrar(VellumarPluginRegistrarRef registrar) {
  AddChannel(registrar, kFileDialogChannel);
}

void SecureStoragePluginRegisterWithRegistrar(VellumarPluginRegistrarRef registrar) {
  AddChannel(registrar, kSecureStorageChannel);
}

}  // namespace vellumar::host
