/*
 * Builds the agent set-up prompt from one fixed raw-string template: the template is trimmed, then
 * every placeholder is replaced by the executable path exactly as given, with no quoting or
 * escaping.
 */
#include "features/settings/domain/agent_setup_prompt.h"

#include "core/utils/text.h"

namespace vellumar {

namespace {

// Lines separated by single line feeds; no line feed after the last one.
constexpr std::string_view kTemplate = R"PROMPT(请帮我把「Vellumar」记账软件的内置 MCP 服务接到你自己身上并验证连通。按下面步骤自己完成；遇到问题先看末尾「排错清单」自行纠正，只在需要我动手（重启你、点系统弹窗）时告诉我。

## 1 服务信息
- 传输方式：stdio（本地子进程），不开网络端口，不联网
- 可执行文件：<Vellumar路径>
- 启动参数：--mcp
- 服务器名：vellumar
- 可选环境变量：LEDGER_DB=<另一个账本文件路径>（一般不用设，默认读软件自己的账本）

## 2 请你做
1. 判断你是哪个工具，按对应写法把服务加进你的 MCP 配置。路径原样照抄，有空格或中文整段加引号；Windows 路径在 JSON / toml 里每个反斜杠写两个。配置文件里已有别的 MCP 服务时只增加 vellumar 一项，不动其它；写之前先备份原文件。
   - Claude Code：当前项目根目录 .mcp.json，在 mcpServers 里加 "vellumar": {"command": "<Vellumar路径>", "args": ["--mcp"]}；或执行 claude mcp add --scope user vellumar -- "<Vellumar路径>" --mcp（--scope user 必须放在 vellumar 之前；-- 之后的内容都会当成Vellumar自身参数）。
   - Claude Desktop：macOS 为 ~/Library/Application Support/Claude/claude_desktop_config.json，Windows 为 %APPDATA%\Claude\claude_desktop_config.json，JSON 写法同上；改完让我完全退出并重开 Claude Desktop。
   - Cursor：~/.cursor/mcp.json（Windows 为 C:\Users\<用户名>\.cursor\mcp.json），JSON 写法同上。
   - grok CLI：~/.grok/config.toml 加一段
     [mcp_servers.vellumar]
     command = "<Vellumar路径>"
     args = ["--mcp"]
     enabled = true
   - 其它工具：按它的 MCP stdio 配置格式填 command 与 args。
2. 重新加载 MCP（或让我重启你）后验证：先调 vellumar 的 list_accounts（返回数组，新账本可能是 []），再调 query，sql 填 SELECT id, name, base_currency FROM ledgers（应至少一行）。两个都拿到结果就接通了，把账本 id、名称、本位币告诉我。
3. 以后帮我记账时记住：写入类工具先带 dry_run: true 预演并把结果给我看，我确认后再真写；删除类要 confirm: true；需要 ledger_id 的工具用上一步查到的账本 id；金额单位是「分」（整数），日期用 YYYY-MM-DD。

## 3 排错清单
- 报 spawn / ENOENT / 找不到文件：路径错。macOS 必须是 .app 里面的 Contents/MacOS/Vellumar 这个文件，不是 .app 本身；对照上面的路径逐字核对，整段加引号。
- macOS 第一次启动被系统拦（无法验证开发者）：让我在 Finder 里右键Vellumar → 打开一次，或在「系统设置 → 隐私与安全性」点「仍要打开」，然后重试。
- 连上了但工具列表为空或握手超时：检查 args 里有没有 --mcp；在终端直接运行 "<Vellumar路径>" --mcp，stderr 出现「ledger mcp: 账本已打开，等待客户端」说明程序正常，是你的配置没生效。
- 配置写完不生效：检查 JSON 逗号、括号、引号是否合法（多一个逗号也不行）；Claude Desktop 必须完全退出再开；Claude Code 的 .mcp.json 只对当前项目生效，且首次加载项目级 .mcp.json 会弹一次批准，要选允许。
- 返回「账本不存在」或「账户不属于该账本」：ledger_id 错，用 query 重新查 ledgers 表。
- 返回「缺少汇率：XXX」：让我先在软件里加该币种汇率，或调 update_fx_rate。
- 返回「database is locked」或「busy」：软件正在导入或恢复备份，等几秒重试。
- 用 query 写数据报「attempt to write a readonly database」：query 只读，改用对应的写工具。
- 回滚备份后所有调用都报「已登记恢复…已停止服务」：正常，让我重启Vellumar后你再重连。
- 想读另一个账本文件：在配置里加环境变量 LEDGER_DB 指向那个 .sqlite 文件。)PROMPT";

}  // namespace

std::string agentSetupPrompt(const std::string& executablePath) {
  // Trimming first makes the result begin and end with text, whatever blanks surround the raw
  // literal.
  std::string out = text::trim(kTemplate);
  std::string::size_type at = 0;
  // The search resumes at `at`, which a replacement moves past the inserted path. A path that
  // itself holds the placeholder text is therefore never expanded again, and the loop cannot run
  // forever.
  while ((at = out.find(kAgentPromptPathPlaceholder, at)) != std::string::npos) {
    // The size is the placeholder's length in UTF-8 bytes, not characters: its two Chinese
    // characters take three bytes each, 16 bytes in all.
    out.replace(at, kAgentPromptPathPlaceholder.size(), executablePath);
    // Example: a placeholder found at byte 20 and the path "/opt/v" leave `at` at 26, so the next
    // search starts just after the path. An empty path leaves `at` unchanged, and every
    // placeholder is simply removed.
    at += executablePath.size();
  }
  return out;
}

}  // namespace vellumar
