// The advisor's part of the sample data, of the page shots and of the dialog shots.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>

#include <map>
#include <mutex>

#include "core/utils/text.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "features/ai_advisor/ui/advice_archive_tab.h"
#include "features/ai_advisor/ui/advice_detail.h"
#include "features/ai_advisor/ui/archive_dialogs.h"
#include "features/ai_advisor/ui/provider_editor.h"
#include "features/ai_advisor/ui/providers_tab.h"
#include "features/ai_advisor/ui/send_dialog.h"
#include "core/db/table.h"
#include "shared/widgets/form_text_field.h"
#include "shots.h"
#include "window_state.h"
#include "support/state_database.h"

namespace shots {

using namespace vellumar;

namespace {

// The tool never touches a real keyring: its keys live in memory.
class MemoryKeys : public KeyStore {
 public:
  // Every access to the map goes through the mutex; an id never written gives nothing.
  std::optional<std::string> read(int64_t id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = keys_.find(id);
    return it == keys_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void write(int64_t id, const std::string& key) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The key is trimmed before it is stored, so a later read gives the trimmed text, not what was
    // passed in.
    keys_[id] = text::trim(key, true);
  }
  void remove(int64_t id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.erase(id);
  }

 private:
  std::mutex mutex_;
  std::map<int64_t, std::string> keys_;
};

// The main session's first reply and the message editor's text: headings, a table, a numbered
// list, a quote and a checklist with one item already ticked.
const char* kLongReply = R"(## 总体判断

你的**应急金充足**（约 6.2 个月支出），但权益类占比只有 18%，低于“平衡型”偏好的 40%～60% 区间；信用卡每月全额还款，负债结构健康。

## 配置建议

| 资产 | 现在 | 建议 | 通过 |
|---|---|---|---|
| 货币基金 | 45% | 25% | 支付宝 |
| 沪深300 ETF（510300） | 18% | 35% | 券商账户 |
| 纯债基金 | 30% | 30% | 招商银行 |
| 黄金 ETF（518880） | 0% | 10% | 券商账户 |

1. 每月 5 日定投 **3,000 元** 沪深300 ETF，分 6 个月买入，避免一次性追高。
2. 黄金 ETF 一次性配置 2 万元，作为对冲。
3. 房贷利率 3.95%，高于纯债收益，**暂不建议提前还款**，但不再增加新负债。

> 止损纪律：高风险博取仓单只回撤超过 20% 时减半。

## 行动清单

- [ ] 设置每月 5 日定投沪深300 ETF 3,000 元
- [ ] 买入黄金 ETF 2 万元
- [x] 确认应急金保留 6 个月支出
- [ ] 下次复盘：三个月后对照本建议
)";

// A reply longer than one part of the reply view: a table of many rows and a long nested numbered
// list, each cut across parts and read as one.
std::string longTableReply() {
  // Header and alignment row of a five-column table whose three amount columns are right-aligned.
  std::string out = "## 过去四十个月的现金流\n\n| 月份 | 收入 | 支出 | 结余 | 说明 |\n|---|---:|---:|---:|---|\n";
  for (int i = 0; i < 40; ++i) {
    // The month is i % 12 + 1, so the 40 rows repeat month numbers. Row 0 reads 2022-1, 18000.00,
    // 12000.00, 6000.00 and, as 0 % 9 == 0, takes the first note, which recurs at rows 9, 18, 27
    // and 36. Row 39 reads 2022-4, 19443.00, 14067.00, 5376.00.
    out += "| 2022-" + std::to_string(i % 12 + 1) + " | " + std::to_string(18000 + i * 37) + ".00 | " +
           std::to_string(12000 + i * 53) + ".00 | " + std::to_string(6000 - i * 16) + ".00 | " +
           (i % 9 == 0 ? "年终奖到账，多存了一部分" : "日常开支") + " |\n";
  }
  out += "\n## 分步计划\n\n";
  // Fourteen numbered steps, each with a two-item bullet list and a numbered list nested one level
  // deeper.
  for (int i = 1; i <= 14; ++i) {
    out += std::to_string(i) + ". 第 " + std::to_string(i) + " 步：调整一项配置\n";
    out += "   - 先看现在的占比\n   - 再定目标占比\n     1. 分三次买入\n     2. 每次间隔一个月\n";
  }
  return out;
}

// Scans the current ledger's archive list for the session id; a default-constructed item comes
// back when none matches.
AdviceListItem itemOf(AppState& state, int64_t id) {
  for (const AdviceListItem& item : AdviceRepository(testing::stateDb(state)).list(state.get(currentLedgerProvider)->value()->id))
    if (item.session.id == id) return item;
  return {};
}

// Finds a session of the current ledger by its model text; gives 0 when none matches, and the
// callers pass that on as an id.
int64_t sessionNamed(AppState& state, const std::string& model) {
  for (const AdviceSession& s : AdviceRepository(testing::stateDb(state)).sessions(state.get(currentLedgerProvider)->value()->id))
    if (s.model == model) return s.id;
  return 0;
}

void openAdvisorTab(AppState& state, int index) { state.get(advisorTabProvider)->set(index); }

}  // namespace

// Sets the key-store provider to a fresh MemoryKeys; a later call replaces any store set before,
// along with its keys.
void prepareAdvisor(AppState& state) { state.get(keyStoreProvider)->set(std::make_shared<MemoryKeys>()); }

void giveSampleKeys(AppState& state) {
  AdvisorServices& s = advisorServices(state);
  ProviderRepository providers(testing::stateDb(state), *s.keys);
  // The preset providers are created first, so listAll has the named ones to give keys to.
  providers.ensurePresets();
  for (const AiProviderConfig& p : providers.listAll())
    if (p.name == "DeepSeek" || p.name == "Claude" || p.name == "通义千问") s.keys->write(p.id, "sk-sample");
  invalidateKeyStatus(state);
}

void fillAdvisorSamples(AppState& state) {
  giveSampleKeys(state);
  AdviceRepository archive(testing::stateDb(state));

  const int64_t ledger = state.get(currentLedgerProvider)->value()->id;
  FinanceSnapshot snap;
  snap.ledgerId = ledger;
  snap.formatVersion = 18;
  snap.maskLevel = MaskLevel::l1;
  snap.templateKey = "general";
  snap.question = "要不要提前还房贷？";
  snap.contentMd = "# 个人财务快照\n\n## 一、理财偏好\n\n- 风险等级：平衡型\n- 投资期限：5 年以上\n\n## 二、资产负债\n\n| 项目 | 金额 |\n|---|---|\n| 流动资金 | 72,000.00 |\n| 房贷 | 850,000.00 |\n";
  snap.sha256 = "3f7a9c0e5b2d41e8a6c7f90b1d2e3c4a5b6c7d8e9f0a1b2c3d4e5f60718293a4";
  // The snapshot row is written straight through the table's companion, and its new id links the
  // sessions created below to it.
  snap.id = db::insert(testing::stateDb(state), SnapshotsCompanion::fromRow(snap));

  // The oldest session: a long reply, read across the parts of the reply view.
  archive.createStandalone(ledger, "长回复示例", longTableReply(), std::string("四十个月的现金流与分步计划"));
  // Sessions are created oldest first: the long standalone reply above, then this failed one, a
  // pasted standalone reply, the main session, and the streaming one last.
  const int64_t failed = archive.createSession(ledger, "moonshot-v1-32k", "Kimi", snap.id);
  // Ends with an empty reply, the failed state and the error text that the failed-session shot
  // shows.
  archive.finishReply(failed, "", AdviceState::failed, "HTTP 401：Invalid Authentication");
  const int64_t pasted = archive.createStandalone(ledger, "网页版 AI", "先把信用卡分期还清。\n\n- [ ] 还清信用卡分期", std::nullopt);
  archive.setDecision(pasted, AdviceDecision::dismissed);
  const int64_t main = archive.createSession(ledger, "deepseek-chat", "DeepSeek", snap.id);
  archive.finishReply(main, kLongReply, AdviceState::done, std::nullopt, 1830, 912);
  archive.addMessage(main, "user", "房贷要不要**提前还**？");
  // A second round on the main session: the question added by addMessage, then its reply finished
  // the same way as the first.
  archive.finishReply(main, "按当前利率 3.95%，**不建议提前还**：\n\n- 纯债基金年化约 3%～4%，与房贷利率接近\n- 保留流动性更重要\n\n- [ ] 每年复核一次房贷利率", AdviceState::done);
  archive.setRating(main, 4);
  archive.setDecision(main, AdviceDecision::adopted);
  const auto actions = archive.actions(main);
  // Marks the third action of the main session as done.
  if (!actions.empty()) archive.setActionDone(actions[2].id, true);
  // A session that streams right now, for the live picture (its text is put in place by the shot).
  archive.createSession(ledger, "claude-sonnet-5-5", "Claude", snap.id);
}

// The streaming session's reply has ended but another program holds the ledger's write lock: it
// waits on screen with 重试保存.
void showUnsavedReply(AppState& s) {
  // Looks the streaming session up by the model it was created with in fillAdvisorSamples.
  const int64_t id = sessionNamed(s, "claude-sonnet-5-5");
  LiveReplies& live = advisorServices(s).live;
  // Registering the reply and at once unregistering it leaves it as a stream that has ended;
  // keepUnsaved then holds its text as not yet written before the session is opened.
  live.registerReply(id, [] {});
  live.unregister(id);
  live.keepUnsaved(id, "## 初步判断\n\n你的应急金约 **6.2 个月**支出，已经充足。\n\n- [ ] 每月定投沪深300 ETF 2000 元");
  openAdviceSession(s, id);
}

void hideUnsavedReply(AppState& s) {
  // Undoes showUnsavedReply in turn: the held text is dropped, the selection cleared and the
  // snapshot tab shown again.
  advisorServices(s).live.dropText(sessionNamed(s, "claude-sonnet-5-5"));
  s.get(selectedSessionProvider)->set(std::nullopt);
  openAdvisorTab(s, kSnapshotTabIndex);
}

std::vector<PageShot> advisorPageShots() {
  // Every page shot's teardown ends here, so the next shot starts on the snapshot tab with no
  // session selected.
  auto back = [](AppState& s) {
    openAdvisorTab(s, kSnapshotTabIndex);
    s.get(selectedSessionProvider)->set(std::nullopt);
  };
  return {
      {"page-advisor-models", "/advisor", [](AppState& s) { openAdvisorTab(s, kProvidersTabIndex); }, back},
      {"page-advisor-archive-markdown", "/advisor",
       [](AppState& s) { openAdviceSession(s, sessionNamed(s, "deepseek-chat")); }, back},
      {"page-advisor-archive-streaming", "/advisor",
       [](AppState& s) {
         const int64_t id = sessionNamed(s, "claude-sonnet-5-5");
         LiveReplies& live = advisorServices(s).live;
         // The session is registered as live and given partial text, so the page shows a reply in
         // the middle of streaming.
         live.registerReply(id, [] {});
         live.append(id, "## 初步判断\n\n你的应急金约 **6.2 个月**支出，已经充足。接下来看权益类配置：\n\n- 沪深300 ETF 目前占 18%");
         openAdviceSession(s, id);
       },
       [back](AppState& s) {
         const int64_t id = sessionNamed(s, "claude-sonnet-5-5");
         LiveReplies& live = advisorServices(s).live;
         // Unregisters the session and drops its text, so no live reply is left for the shots that
         // follow.
         live.unregister(id);
         live.dropText(id);
         back(s);
       }},
      {"page-advisor-archive-unsaved", "/advisor", [](AppState& s) { showUnsavedReply(s); },
       [back](AppState& s) {
         hideUnsavedReply(s);
         back(s);
       }},
      {"page-advisor-archive-long-reply", "/advisor", [](AppState& s) { openAdviceSession(s, sessionNamed(s, "长回复示例")); },
       back},
      {"page-advisor-archive-failed", "/advisor", [](AppState& s) { openAdviceSession(s, sessionNamed(s, "moonshot-v1-32k")); },
       back},
      {"page-advisor-actions", "/advisor", [](AppState& s) { openAdvisorTab(s, kActionListTabIndex); }, back},
      {"page-advisor-actions-limited", "/advisor",
       [](AppState& s) { openSessionActions(s, sessionNamed(s, "deepseek-chat")); },
       [back](AppState& s) {
         // Clears the session filter the limited action list was shown with, before the usual
         // reset.
         s.get(actionSessionFilterProvider)->set(std::nullopt);
         back(s);
       }},
  };
}

// The archive's menus are shot over the archive in a dialog of its own, so the tool can grab and
// close them like any other dialog.
static void archiveInDialog(QWidget* w, AppState& s) {
  FormDialog dlg(w, QStringLiteral("建议存档"), 1000);
  auto* tab = dlg.add(new AdviceArchiveTab(s));
  tab->setMinimumHeight(560);
  // The selection is set before exec so the archive opens on the main session, and it is cleared
  // once the dialog closes.
  s.get(selectedSessionProvider)->set(sessionNamed(s, "deepseek-chat"));
  dlg.exec();
  s.get(selectedSessionProvider)->set(std::nullopt);
}

std::vector<DialogShot> advisorDialogShots() {
  // Gives a default config when no provider has that name.
  auto providerNamed = [](AppState& s, const std::string& name) {
    for (const AiProviderConfig& p : ProviderRepository(testing::stateDb(s), *advisorServices(s).keys).listAll())
      if (p.name == name) return p;
    return AiProviderConfig{};
  };
  auto latestSnapshot = [](AppState& s) {
    // The main session's snapshot id, or the id of a default snapshot when the session has none.
    return itemOf(s, sessionNamed(s, "deepseek-chat")).snapshot.value_or(FinanceSnapshot{}).id;
  };
  return {
      {"dialog-provider-editor-add", [](QWidget* w, AppState& s) { showProviderEditor(w, s, std::nullopt); }},
      {"dialog-provider-editor-edit",
       [providerNamed](QWidget* w, AppState& s) { showProviderEditor(w, s, providerNamed(s, "Claude")); }},
      {"dialog-provider-editor-messages", [](QWidget* w, AppState& s) { showProviderEditor(w, s, std::nullopt); },
       [](QWidget* dlg) {
         auto* e = qobject_cast<ProviderEditorDialog*>(dlg);
         e->nameField()->setText(QString(41, QChar(u'名')));  // past the name's 40 characters
         e->baseUrlField()->setText(QStringLiteral("ftp://models.example.com"));
         e->save();
         return true;
       }},
      {"menu-provider-editor-protocol", [](QWidget* w, AppState& s) { showProviderEditor(w, s, std::nullopt); },
       [](QWidget* dlg) {
         openMenuOf(need(qobject_cast<ProviderEditorDialog*>(dlg), "provider editor")->protocolCombo());
         return true;
       }},
      {"dialog-api-key", [](QWidget* w, AppState&) { askApiKey(w); },
       [](QWidget* dlg) {
         need(dlg->findChild<QLineEdit*>(QStringLiteral("apiKeyEdit")), "key field")->setText(QStringLiteral("sk-0123456789abcdef"));
         return true;
       }},
      {"dialog-send", [latestSnapshot](QWidget* w, AppState& s) { showSendDialog(w, s, latestSnapshot(s)); },
       [providerNamed](QWidget* dlg) {
         auto* d = qobject_cast<SendDialog*>(dlg);
         // A step that returns false is run again later; with no rows listed yet there is nothing
         // to tick.
         if (d->listedIds().empty()) return false;
         for (int64_t id : d->listedIds()) {
           auto* check = d->checkFor(id);
           // Ticks at most one enabled, unchecked box per run and stops once two models are
           // chosen, so the shot shows a choice of two.
           if (check && check->isEnabled() && d->choice().size() < 2 && !check->isChecked()) {
             check->click();
             return false;  // again once the rows are rebuilt
           }
         }
         return true;
       }},
      {"menu-send-models", [latestSnapshot](QWidget* w, AppState& s) { showSendDialog(w, s, latestSnapshot(s)); },
       [](QWidget* dlg) {
         auto* d = qobject_cast<SendDialog*>(dlg);
         for (int64_t id : d->listedIds()) {
           // Opens the model menu of the first row that has one; a row without a picker gets its
           // box ticked, and the step waits for the rebuilt rows.
           if (QComboBox* models = d->modelPickerFor(id)) {
             openMenuOf(models);
             return true;
           }
           auto* check = d->checkFor(id);
           if (check && check->isEnabled() && !check->isChecked()) {
             check->click();
             return false;
           }
         }
         // No row offered a picker or a box to tick on this run; the step is tried again.
         return false;
       }},
      {"dialog-standalone-archive", [](QWidget* w, AppState&) { showStandaloneArchiveDialog(w); },
       [](QWidget* dlg) {
         qobject_cast<StandaloneArchiveDialog*>(dlg)->replyEdit()->setPlainText(
             QStringLiteral("## 建议\n\n先建立 6 个月应急金。\n\n- [ ] 每月存 3,000 元到货币基金"));
         return true;
       }},
      {"dialog-message-edit", [](QWidget* w, AppState&) { showMessageEditDialog(w, QString::fromUtf8(kLongReply)); }},
      {"dialog-archive-rename",
       [](QWidget* w, AppState& s) {
         if (const auto session = AdviceRepository(testing::stateDb(s)).session(sessionNamed(s, "deepseek-chat")))
           renameStoredSession(w, s, *session);
       }},
      {"dialog-action-edit",
       [](QWidget* w, AppState& s) {
         const auto actions = AdviceRepository(testing::stateDb(s)).actions(sessionNamed(s, "deepseek-chat"));
         if (!actions.empty()) editStoredAction(w, s, actions.front());
       }},
      {"dialog-advice-snapshot",
       [](QWidget* w, AppState& s) {
         AdviceDetail detail(s, itemOf(s, sessionNamed(s, "deepseek-chat")), w);
         detail.showSnapshot();
       }},
      {"menu-archive-picker",
       archiveInDialog,
       [](QWidget* dlg) {
         auto* tab = dlg->findChild<AdviceArchiveTab*>();
         // Waits until the archive tab and its toolbar are shown before opening the picker.
         if (!tab || !tab->toolbar()->isVisible()) return false;
         openMenuOf(tab->toolbar()->picker());
         return true;
       }},
      {"menu-advice-decision",
       archiveInDialog,
       [](QWidget* dlg) {
         auto* tab = dlg->findChild<AdviceArchiveTab*>();
         // Waits for the detail view to exist and be visible before opening its decision menu.
         if (!tab || !tab->detail() || !tab->detail()->isVisible()) return false;
         openMenuOf(tab->detail()->decisionCombo());
         return true;
       }},
  };
}

}  // namespace shots
