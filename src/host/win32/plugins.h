#pragma once
// The two native plugins the engine's application code relies on: native file dialogs and the
// per-user secure key store. Each announces its channel on the registrar the engine hands it; the
// services themselves run inside the application library, which has them for its platform.
#include "host/win32/engine_api.h"

namespace vellumar::host {

inline constexpr char kFileDialogPluginName[] = "FileDialogPlugin";
inline constexpr char kSecureStoragePluginName[] = "SecureStoragePlugin";
inline constexpr char kFileDialogChannel[] = "vellumar/file_dialog";
inline constexpr char kSecureStorageChannel[] = "vellumar/secure_storage";

void FileDialogPluginRegisterWithRegistrar(VellumarPluginRegistrarRef registrar);
void SecureStoragePluginRegisterWithRegistrar(VellumarPluginRegistrarRef registrar);

}  // namespace vellumar::host
