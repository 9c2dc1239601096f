// The send dialog: which providers it lists and lets the user tick, the button's count, asking in
// list order, opening the first session, following the providers while open, and a whole send
// against a local stand-in of a model service whose reply streams into the archive.
#include "features/ai_advisor/ui/send_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>

#include "app/pages.h"
#include "features/ai_advisor/data/sse_stand_in.h"
#include "features/ai_advisor/ui/advice_archive_tab.h"
#include "features/ai_advisor/ui/advice_detail.h"
#include "features/ai_advisor/ui/advisor_page.h"
#include "features/ai_advisor/ui/advisor_ui_fixture.h"
#include "shared/widgets/feedback.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using namespace std::chrono_literals;
using testing::AdvisorUiTest;
using testing::onModal;
using testing::openAiDelta;
using testing::sse;
namespace step = vellumar::testing;

class SendDialogTest : public AdvisorUiTest {
 protected:
  // Creates the dialog for a snapshot and drains pending work so its provider and key lists are
  // loaded before any check.
  std::unique_ptr<SendDialog> open(int64_t snapshotId) {
    auto dlg = std::make_unique<SendDialog>(*state, snapshotId, window.get());
    drain();
    return dlg;
  }
  // Lists the fixture ledger's sessions, newest first, which the ordering test relies on.
  std::vector<AdviceSession> sessions() { return archive().sessions(ledger); }
};

TEST_F(SendDialogTest, WithNoEnabledProviderItShowsTheHintAndCannotSend) {
  // Only a disabled provider exists, so the dialog lists nothing and shows the hint line.
  addProvider("停用", false, "m", /*enabled=*/false);
  auto dlg = open(snapshot().id);
  EXPECT_TRUE(dlg->listedIds().empty());
  EXPECT_FALSE(dlg->emptyLine()->isHidden());
  EXPECT_EQ(dlg->emptyLine()->text(), QStringLiteral("还没有启用的 AI 提供商，请先到「AI 模型」标签里设置。"));
  EXPECT_FALSE(dlg->sendButton()->isEnabled());
  // With nothing ticked the button shows the bare label without a count.
  EXPECT_EQ(dlg->sendButton()->text(), QStringLiteral("确认发送"));
  EXPECT_EQ(dlg->titleLabel()->text(), QStringLiteral("发送给 AI"));
}

TEST_F(SendDialogTest, ListsOnlyEnabledProvidersAndEnablesARowOnlyWithAKeyAndAModel) {
  const int64_t keyed = addProvider("有 Key", true, "a,b");
  keys->write(keyed, "sk");
  const int64_t noKey = addProvider("缺 Key", true, "a");
  const int64_t noModel = addProvider("无模型", false, " , ");
  const int64_t local = addProvider("本机", false, "qwen");
  addProvider("停用", false, "m", false);
  auto dlg = open(snapshot().id);
  // The rows come in the order the providers were added, and the disabled provider is left out.
  // Rows without a usable model or a needed key are still listed, just not tickable.
  EXPECT_EQ(dlg->listedIds(), (std::vector<int64_t>{keyed, noKey, noModel, local}));
  EXPECT_TRUE(dlg->emptyLine()->isHidden());
  EXPECT_TRUE(dlg->checkFor(keyed)->isEnabled());
  EXPECT_FALSE(dlg->checkFor(noKey)->isEnabled());
  // A row that needs a key but has none gets a label named "noKey" followed by its id, telling the
  // user why it cannot be ticked.
  EXPECT_NE(dlg->findChild<QLabel*>(QStringLiteral("noKey") + QString::number(noKey)), nullptr);
  EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("noKey") + QString::number(noKey))->text(), QStringLiteral("未设置 API Key"));
  EXPECT_FALSE(dlg->checkFor(noModel)->isEnabled());
  // Spaces around a comma parse to no model, so that row has no model label at all.
  EXPECT_EQ(dlg->modelLabelFor(noModel), nullptr) << "no model to show";
  EXPECT_TRUE(dlg->checkFor(local)->isEnabled());
  EXPECT_EQ(dlg->modelLabelFor(local)->text(), QStringLiteral("qwen"));
  // An unticked row shows its first model as a plain label.
  EXPECT_EQ(dlg->modelLabelFor(keyed)->text(), QStringLiteral("a")) << "not ticked: the first model";
}

TEST_F(SendDialogTest, TickingShowsTheModelChoiceAndCountsTheModels) {
  const int64_t two = addProvider("两个模型", false, "m-1,m-2");
  const int64_t one = addProvider("一个模型", false, "solo");
  auto dlg = open(snapshot().id);
  // Ticking a provider with two models swaps its label for a picker set to the first model.
  dlg->checkFor(two)->click();
  drain();
  ASSERT_NE(dlg->modelPickerFor(two), nullptr);
  EXPECT_EQ(dlg->modelPickerFor(two)->currentText(), QStringLiteral("m-1"));
  // The count in the button equals the number of ticked providers, since each sends with exactly
  // one model.
  EXPECT_EQ(dlg->sendButton()->text(), QStringLiteral("确认发送（1 个模型）"));
  dlg->checkFor(one)->click();
  drain();
  EXPECT_EQ(dlg->modelPickerFor(one), nullptr);
  EXPECT_EQ(dlg->modelLabelFor(one)->text(), QStringLiteral("solo")) << "a single model stays a name";
  EXPECT_EQ(dlg->sendButton()->text(), QStringLiteral("确认发送（2 个模型）"));
  EXPECT_TRUE(dlg->sendButton()->isEnabled());
  dlg->modelPickerFor(two)->setCurrentIndex(1);
  // setCurrentIndex alone does not emit activated, which is the signal the dialog follows, so the
  // test emits it to act like a user's pick.
  emit dlg->modelPickerFor(two)->activated(1);
  EXPECT_EQ(dlg->choice().at(two), "m-2");
  dlg->checkFor(two)->click();
  drain();
  EXPECT_EQ(dlg->sendButton()->text(), QStringLiteral("确认发送（1 个模型）"));
  // Unticking removes the provider's entry from choice() and lowers the count again.
  EXPECT_EQ(dlg->choice().count(two), 0u);
}

TEST_F(SendDialogTest, AsksInListOrderAndOpensTheFirstSession) {
  // Both need no key and point nowhere reachable: their replies fail on their own threads, which
  // is not what this test looks at.
  const int64_t first = addProvider("甲", false, "a-1,a-2", true, "http://127.0.0.1:9/v1");
  const int64_t second = addProvider("乙", false, "b-1", true, "http://127.0.0.1:9/v1");
  const FinanceSnapshot snap = snapshot();
  auto dlg = open(snap.id);
  // The provider ticked first is second in the list, so the session order below shows that asking
  // follows list order rather than tick order.
  dlg->checkFor(second)->click();  // ticked first, asked second
  drain();
  dlg->checkFor(first)->click();
  drain();
  dlg->modelPickerFor(first)->setCurrentIndex(1);
  emit dlg->modelPickerFor(first)->activated(1);
  dlg->send();
  // The sessions are created on a worker, one after the other.
  ASSERT_TRUE(waitFor([&] { return dlg->result() == QDialog::Accepted; }));
  const auto list = sessions();  // newest first
  ASSERT_EQ(list.size(), 2u);
  // Because the list is newest first, index 1 holds the first session asked, and its lower id
  // confirms it was created earlier.
  const AdviceSession& asked1 = list[1];
  const AdviceSession& asked2 = list[0];
  EXPECT_LT(asked1.id, asked2.id);
  EXPECT_EQ(asked1.providerName, "甲");
  EXPECT_EQ(asked1.model, "a-2");
  EXPECT_EQ(asked2.providerName, "乙");
  EXPECT_EQ(asked2.model, "b-1");
  EXPECT_EQ(asked1.snapshotId, snap.id);
  // The first session asked becomes the selected one, and the advisor switches to its archive tab.
  EXPECT_EQ(*state->get(selectedSessionProvider)->value(), asked1.id);
  EXPECT_EQ(*state->get(advisorTabProvider)->value(), kArchiveTabIndex);
  // Waits for the failing replies to finish running before the test ends.
  waitFor([&] { return state->get(liveRepliesProvider)->value()->running.empty(); });
}

TEST_F(SendDialogTest, TheListFollowsProvidersAndKeysWhileOpen) {
  const int64_t id = addProvider("DeepSeek", true, "deepseek-chat");
  auto dlg = open(snapshot().id);
  EXPECT_FALSE(dlg->checkFor(id)->isEnabled());
  // A key saved meanwhile (from the models tab) makes the row tickable.
  keys->write(id, "sk");
  invalidateKeyStatus(*state);
  drain();
  EXPECT_TRUE(dlg->checkFor(id)->isEnabled());
  dlg->checkFor(id)->click();
  drain();
  EXPECT_EQ(dlg->sendButton()->text(), QStringLiteral("确认发送（1 个模型）"));
  // A provider added meanwhile joins the list; one disabled meanwhile leaves it with its tick.
  const int64_t added = addProvider("新来的", false, "x");
  drain();
  EXPECT_EQ(dlg->listedIds(), (std::vector<int64_t>{id, added}));
  // Setting enabled to false drops the row together with its tick, so the count disappears and
  // sending is disabled, because the remaining row is not ticked.
  providers().update(id, {"DeepSeek", ProviderProtocol::openai, "https://api.example.com/v1", "deepseek-chat", true, false});
  drain();
  EXPECT_EQ(dlg->listedIds(), (std::vector<int64_t>{added}));
  EXPECT_EQ(dlg->sendButton()->text(), QStringLiteral("确认发送"));
  EXPECT_FALSE(dlg->sendButton()->isEnabled());
}

TEST_F(SendDialogTest, ASnapshotThatIsGoneClosesWithAToastAndSendsNothing) {
  addProvider("本机", false, "m");
  const int64_t local = providers().listAll().front().id;
  FinanceSnapshot snap = snapshot();
  auto dlg = open(snap.id);
  dlg->checkFor(local)->click();
  drain();
  // Removes the snapshot after the dialog opened, so only the check made during send can find it
  // missing.
  testing::stateDb(*state).exec("DELETE FROM snapshots");
  // The window is shown again so that the toast which follows appears on a visible window.
  window->show();
  dlg->send();
  // The dialog ends rejected and cancelled, no session is created, and the toast asks the user to
  // make the snapshot again.
  ASSERT_TRUE(waitFor([&] { return dlg->cancelled(); }));
  EXPECT_EQ(dlg->result(), QDialog::Rejected);
  EXPECT_TRUE(sessions().empty());
  EXPECT_EQ(visibleToastText(window.get()).value_or(QString()), QStringLiteral("这份快照已不存在，请重新生成后再发送"));
}

// ---- the whole way, against a local stand-in of a model service --------------------------------

TEST_F(SendDialogTest, ASentSnapshotsReplyStreamsIntoTheArchive) {
  testing::SseStandIn server;
  // The local server answers the chat path with two text deltas and a 600 ms pause between them.
  // The pause leaves room to observe the half-streamed state before the end marker arrives.
  server.play("/v1/chat/completions",
              testing::events({step::send(openAiDelta("## 建议\n")), step::pause(600ms),
                               step::send(openAiDelta("- [ ] 建立应急金\n")), step::send(sse("[DONE]"))}));
  server.start();
  // This provider needs a key, and its base URL ends in /v1 so that requests reach the scripted
  // path.
  const int64_t id = addProvider("本地服务", true, "local-model", true, server.base() + "/v1");
  keys->write(id, "sk-local");
  const FinanceSnapshot snap = snapshot("# 我的快照");
  // The advisor page is built through the app's page table and placed in the shown window, so it
  // reacts to the selected session and tab state the send sets.
  auto* page = static_cast<AdvisorPage*>(pageFor(windowPages(), QStringLiteral("/advisor"), QStringLiteral("AI 顾问"), *state));
  page->setParent(window.get());
  page->resize(window->size());
  window->show();
  auto dlg = open(snap.id);
  dlg->checkFor(id)->click();
  drain();
  dlg->send();
  ASSERT_TRUE(waitFor([&] { return state->get(selectedSessionProvider)->value()->has_value(); }));
  const int64_t session = state->get(selectedSessionProvider)->value()->value();
  EXPECT_EQ(page->tabBar()->currentIndex(), kArchiveTabIndex);
  auto* archiveTab = qobject_cast<AdviceArchiveTab*>(page->tab(kArchiveTabIndex));
  ASSERT_NE(archiveTab, nullptr);
  auto detail = [&] { return archiveTab->detail(); };

  // While it streams: running, the first part shown live, nothing stored yet.
  auto* live = state->get(liveRepliesProvider);
  // Polls until the live text is exactly the first delta, which holds during the server's pause.
  ASSERT_TRUE(waitFor([&] {
    const auto* t = live->value()->textOf(session);
    return t && *t == "## 建议\n";
  }));
  EXPECT_TRUE(live->value()->isRunning(session));
  EXPECT_EQ(archive().session(session)->state, AdviceState::streaming);
  // While streaming, the session's state is streaming and no message is stored yet; the text
  // exists only in the live replies.
  EXPECT_TRUE(archive().messages(session).empty());
  drain();
  ASSERT_NE(detail(), nullptr);
  EXPECT_EQ(detail()->sessionId(), session);
  ASSERT_NE(detail()->liveBubble(), nullptr) << "the archive shows the reply as it arrives";
  EXPECT_EQ(detail()->liveBubble()->labelText(), QStringLiteral("AI（生成中…）"));
  // The live bubble renders the text as markdown, so "## 建议" turns into the plain heading text.
  EXPECT_EQ(detail()->liveBubble()->markdown()->toPlainText(), QStringLiteral("建议"));
  EXPECT_FALSE(detail()->stopButton()->isHidden());

  // Then the stored reply with its action item.
  ASSERT_TRUE(waitFor([&] { return archive().session(session)->state == AdviceState::done; }));
  const auto messages = archive().messages(session);
  ASSERT_EQ(messages.size(), 1u);
  // The stored message is the two deltas joined in order. Its "- [ ] " line becomes one open
  // action item, which is why the button reads 0/1.
  EXPECT_EQ(messages[0].content, "## 建议\n- [ ] 建立应急金\n");
  const auto actions = archive().actions(session);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].content, "建立应急金");
  // Once the message is stored, the live entry is cleared and the detail view switches to a single
  // stored bubble.
  EXPECT_TRUE(waitFor([&] { return live->value()->textOf(session) == nullptr && !live->value()->isRunning(session); }));
  drain();
  EXPECT_EQ(detail()->liveBubble(), nullptr);
  ASSERT_EQ(detail()->bubbles().size(), 1);
  EXPECT_EQ(detail()->bubbles()[0]->labelText(), QStringLiteral("AI"));
  EXPECT_EQ(detail()->actionsButton()->text(), QStringLiteral("行动项 0/1"));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The single request carried the stored key as a bearer token and the snapshot's markdown in its
  // body.
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-local");
  EXPECT_NE(requests[0].body.find("我的快照"), std::string::npos);
}

}  // namespace
}  // namespace vellumar
