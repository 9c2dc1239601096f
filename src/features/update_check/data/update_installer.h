#pragma once
// Handing a verified archive over to the user. The program never runs what it downloaded: on this
// platform the hand-over shows the archive selected in the file manager, and the user unpacks it
// over the installation folder after quitting.
//
//   std::unique_ptr<UpdateInstaller> installer = platformUpdateInstaller();   // may be null
//   if (installer) installer->apply(installer->prepare(archive));
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/process_launcher.h"

namespace vellumar {

enum class InstallKind { reveal };

struct InstallPlan {
  InstallKind kind = InstallKind::reveal;
  std::filesystem::path file;
  std::optional<std::string> note;
  bool operator==(const InstallPlan&) const = default;
};

class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;
  virtual InstallPlan prepare(const std::filesystem::path& file) = 0;
  // Failing to start the file manager passes on to the caller; `failed` (may be empty) hears, later
  // and on another thread, that the hand-over program ended with a failure.
  virtual void apply(const InstallPlan& plan, std::function<void()> failed) = 0;
  void apply(const InstallPlan& plan) { apply(plan, {}); }
};

// Shows the archive in the file manager through the platform's reveal. apply waits for the file
// manager's answer (a few seconds at most): call it from a worker.
class RevealInstaller : public UpdateInstaller {
 public:
  explicit RevealInstaller(platform::ProcessLauncher& launcher = platform::systemLauncher()) : launcher_(launcher) {}
  InstallPlan prepare(const std::filesystem::path& file) override;
  using UpdateInstaller::apply;
  void apply(const InstallPlan& plan, std::function<void()> failed) override;

 private:
  platform::ProcessLauncher& launcher_;
};

// The installer of this platform, or null where there is none (callers then offer no installation).
std::unique_ptr<UpdateInstaller> platformUpdateInstaller();

}  // namespace vellumar
