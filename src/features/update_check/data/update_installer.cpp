/*
 * Makes a reveal plan that carries the archive path with no note, and applies it by asking the
 * platform to show that file in the file manager through the launcher; platformUpdateInstaller
 * here always returns a RevealInstaller.
 */
#include "features/update_check/data/update_installer.h"

#include "platform/file_reveal.h"

namespace vellumar {

InstallPlan RevealInstaller::prepare(const std::filesystem::path& file) {
  return InstallPlan{InstallKind::reveal, file, std::nullopt};
}

void RevealInstaller::apply(const InstallPlan& plan, std::function<void()> failed) {
  platform::revealInFileManager(plan.file.string(), launcher_, std::move(failed));
}

std::unique_ptr<UpdateInstaller> platformUpdateInstaller() { return std::make_unique<RevealInstaller>(); }

}  // namespace vellumar
