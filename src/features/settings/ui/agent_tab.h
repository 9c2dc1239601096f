#pragma once
// The settings tab "AI Agent": how outside agent clients reach this program's server mode. The
// set-up prompt to copy, the configuration files of Claude Desktop and Cursor written after a
// confirmation that shows the entry, the generic configuration to copy, and the ledger file
// revealed in the file manager.
#include <QString>
#include <QWidget>

#include <functional>

#include "features/settings/domain/mcp_config.h"
#include "platform/process_launcher.h"

namespace vellumar {

class AppState;

class AgentTab : public QWidget {
  Q_OBJECT
 public:
  explicit AgentTab(AppState& state, QWidget* parent = nullptr);

  // Read when the tab is built: the running program's executable.
  const QString& executablePath() const { return executable_; }

  void copyPrompt();
  void copyGenericConfig();
  void writeConfig(AgentClient client);
  void revealLedgerFile();

  // What the tab reads and starts; tests replace them.
  std::function<Environment()> environment;
  std::function<platform::ProcessLauncher&()> launcher;

 private:
  AppState& state_;
  QString executable_;
};

}  // namespace vellumar
