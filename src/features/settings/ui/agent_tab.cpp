/*
 * Builds the settings tab that connects outside agent clients to this program, reading the running
 * executable's path once in the constructor so every action below reuses the same path. The copy
 * buttons put a set-up prompt or the generic MCP entry, both built from that path, on the
 * clipboard. Each per-client write button goes through writeConfig, which resolves the target file
 * from the replaceable environment hook, asks for confirmation showing the exact entry, then
 * writes and reports. The reveal button opens the ledger database through the replaceable launcher
 * hook, and failures become StateError messages raised inside runWithToast.
 */
#include "features/settings/ui/agent_tab.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

#include "core/db/app_database.h"
#include "core/error_text.h"
#include "core/errors.h"
#include "features/settings/data/agent_config_writer.h"
#include "features/settings/domain/agent_setup_prompt.h"
#include "features/settings/ui/settings_kit.h"
#include "platform/file_reveal.h"
#include "platform/paths.h"
#include "shared/state/app_state.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/qt_text.h"
#include "shared/state/screen_error.h"

namespace vellumar {

namespace {

// Tries the platform's own program path first; if that throws, the reason goes to standard error
// and Qt's application file path is used instead, so the tab always has some path to show and
// write.
QString runningExecutable() {
  try {
    return qs(platform::programPath());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumar: %s\n", e.what());
    return QCoreApplication::applicationFilePath();
  }
}

}  // namespace

// executable_ is filled in the initialiser list, so it is ready before the path label and the
// buttons below use it.
AgentTab::AgentTab(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), executable_(runningExecutable()) {
  setObjectName(QStringLiteral("agentTab"));
  // Default hooks are the real environment and the system launcher. They are called at the moment
  // of use (environment() in writeConfig, launcher() in revealLedgerFile), so replacing them after
  // construction still takes effect.
  environment = [] { return platform::environmentVariables(); };
  launcher = []() -> platform::ProcessLauncher& { return platform::systemLauncher(); };

  QVBoxLayout* col = scrollingTabColumn(this);
  // The returned layout belongs to the scrolling column widget, and every card and label below is
  // parented to that widget.
  QWidget* column = col->parentWidget();

  QVBoxLayout* intro = nullptr;
  // makeTitledCard fills intro through its out-parameter, so intro is only usable after this call;
  // the same holds for prompt and config below.
  col->addWidget(makeTitledCard(QStringLiteral("AI Agent 接入"), column, &intro));
  intro->addWidget(roleLabel(QStringLiteral("Vellumar 内置 MCP 接口：Claude Desktop、Cursor 等 AI Agent 可以通过它在这台电脑上读写你的账本，数据不经过任何服务器。"),
                             "bodyMedium", column, true));
  intro->addWidget(roleLabel(QStringLiteral("写入前会备份原配置文件，已有其它服务不受影响；写入后重启对应客户端生效。"), "bodyMedium",
                             column, true));

  QVBoxLayout* prompt = nullptr;
  col->addWidget(makeTitledCard(QStringLiteral("让 AI 工具自己配置（推荐）"), column, &prompt));
  prompt->addWidget(roleLabel(QStringLiteral("把这段提示词复制给 Claude Code、Claude Desktop、Cursor、grok 等任意支持 MCP 的 AI 工具，它会自己写配置、验证连通、按清单排错。提示词已带本机路径。"),
                              "bodyMedium", column, true));
  auto* copyPromptButton = variantButton(QStringLiteral("复制配置提示词"), "filled", "copyPromptButton", column,
                                         QStringLiteral("content_copy"));
  connect(copyPromptButton, &QPushButton::clicked, this, &AgentTab::copyPrompt);
  prompt->addWidget(copyPromptButton, 0, Qt::AlignLeft);

  QVBoxLayout* config = nullptr;
  col->addWidget(makeTitledCard(QStringLiteral("写入配置文件"), column, &config));
  config->addWidget(roleLabel(QStringLiteral("写入的入口（本程序路径）："), "bodyMedium", column));
  auto* path = roleLabel(executable_, "rowTitle", column, true);
  path->setObjectName(QStringLiteral("executablePath"));
  path->setTextInteractionFlags(Qt::TextSelectableByMouse);
  config->addWidget(path);
  auto* buttons = new QWidget(column);
  auto* flow = new FlowLayout(buttons, 12, 8);
  flow->setContentsMargins(0, 4, 0, 0);
  // One write button per entry of kAgentClients, in that order; the cursor client gets the object
  // name writeCursorButton and every other client writeClaudeButton.
  for (AgentClient client : kAgentClients) {
    const QString label = qs(agentClientLabel(client));
    auto* write = variantButton(QStringLiteral("写入 ") + label + QStringLiteral(" 配置"), "tonal",
                                client == AgentClient::cursor ? "writeCursorButton" : "writeClaudeButton", buttons);
    // client is captured by value, so each button writes the configuration of its own client.
    connect(write, &QPushButton::clicked, this, [this, client] { writeConfig(client); });
    flow->addWidget(write);
  }
  auto* copyGeneric = variantButton(QStringLiteral("复制通用配置 JSON"), "outlined", "copyGenericButton", buttons);
  connect(copyGeneric, &QPushButton::clicked, this, &AgentTab::copyGenericConfig);
  flow->addWidget(copyGeneric);
  config->addWidget(buttons);

  SettingsRow* fileRow =
      addRowCard(col, QStringLiteral("账本文件"), QStringLiteral("账本数据只在这一个文件里，可自行备份或拷贝。"));
  // The file manager by the name its platform gives it: Windows calls it 资源管理器.
#ifdef Q_OS_WIN
  const QString revealText = QStringLiteral("在资源管理器中打开账本文件");
#else
  const QString revealText = QStringLiteral("在文件管理器中打开账本文件");
#endif
  auto* reveal = variantButton(revealText, "outlined", "revealLedgerButton", fileRow);
  connect(reveal, &QPushButton::clicked, this, &AgentTab::revealLedgerFile);
  fileRow->addTrailing(reveal);
  // The stretch keeps the cards packed at the top when the column is taller than its content.
  col->addStretch(1);
}

void AgentTab::copyPrompt() {
  // The prompt is built fresh on each click from executable_, converted to std::string and back to
  // QString.
  QGuiApplication::clipboard()->setText(qs(agentSetupPrompt(str(executable_))));
  showToast(this, QStringLiteral("已复制配置提示词，粘贴给你的 AI 工具即可"));
}

void AgentTab::copyGenericConfig() {
  QGuiApplication::clipboard()->setText(qs(genericMcpConfig(str(executable_))));
  showToast(this, QStringLiteral("已复制通用配置 JSON"));
}

void AgentTab::writeConfig(AgentClient client) {
  const QString label = qs(agentClientLabel(client));
  // The environment is read once and the same snapshot serves both the path shown in the dialog
  // and the write, so the confirmation names the file that is written.
  const Environment env = environment();
  std::string path;
  // If the config path cannot be resolved, the method stops before any dialog appears.
  if (!runWithToast(this, [&] { path = agentConfigPath(client, env); })) return;
  const QString message = QStringLiteral("目标文件：\n") + qs(path) + QStringLiteral("\n\n将写入的条目：\n") +
                          qs(genericMcpConfig(str(executable_))) +
                          QStringLiteral("\n\n若目标文件已存在，先备份为 .bak-<时间戳> 再写入。");
  // The modal dialog runs its own event loop, so the tab can be destroyed while it is open; self
  // is checked again right after it closes.
  QPointer<AgentTab> self(this);
  if (!confirmDialog(this, QStringLiteral("写入 ") + label + QStringLiteral(" 配置？"), message,
                     ConfirmOptions{QStringLiteral("写入"), false}))
    return;
  if (!self) return;
  std::string written;
  // Errors are mapped before runWithToast sees them: an unparsable file yields a message naming
  // the untouched path, a StateError passes through unchanged, and anything else is logged to
  // standard error and wrapped with errorText.
  const bool ok = runWithToast(this, [&] {
    try {
      written = writeAgentConfig(client, str(executable_), env);
    } catch (const FormatError&) {
      throw StateError("配置文件不是合法 JSON，未修改，请手动处理：" + path);
    } catch (const StateError&) {
      throw;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vellumar: %s\n", e.what());
      throw StateError("写入失败：" + errorText(e));
    }
  });
  // On success the toast names the file that writeAgentConfig returned and the client that must be
  // restarted.
  if (ok) showToast(this, QStringLiteral("已写入 ") + qs(written) + QStringLiteral("，原文件已备份；请重启 ") + label);
}

void AgentTab::revealLedgerFile() {
  // The database path is read on the calling thread before the reveal starts.
  const std::string path = state_.databasePath();
  runWithToast(this, [&] {
    try {
      // A file manager that cannot be started says so, also when that shows only later.
      platform::revealInFileManager(path, launcher(), toastFromAnyThread(this, QStringLiteral("无法打开：") + qs(path)));
    } catch (const std::exception& e) {
      // Any exception from starting the reveal becomes a StateError carrying screenErrorText's
      // wording.
      throw StateError("打开失败：" + screenErrorText(e).toStdString());
    }
  });
}

}  // namespace vellumar
